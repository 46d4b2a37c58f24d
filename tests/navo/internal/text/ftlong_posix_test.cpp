// The Linux engine on long paragraphs and long clusters: HarfBuzz shaping in pieces gives the
// glyphs of shaping whole, a line holds only its own glyphs, an overlong grapheme is shaped up to
// the cap, and laying out a long line holds memory in proportion to its text.
#include <gtest/gtest.h>
#include <hb.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "linux_engine.h"
#include "navo/internal/text/ftengine_posix.h"
#include "navo/internal/text/system.h"

namespace navo::text {
namespace {

using testing::ExpectSameLines;
using testing::MakeEngine;

ft::engine& Linux(Engine& e) {
  auto* f = dynamic_cast<ft::engine*>(&e);
  EXPECT_NE(f, nullptr);
  return *f;
}

std::u32string Repeat(std::u32string_view s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// A style of family at 13 px unless told.
Style At(const std::string& family, float size = 13) { return testing::S(family, size); }

// Paragraphs of many scripts shaped with small pieces, and whole: the same lines, runs and glyphs.
// The pieces cut through ligatures' neighbourhoods, Arabic joining, Indic clusters, emoji
// sequences, bidi runs and marks.
TEST(LinuxEngineLong, ShapingInPiecesMatchesShapingWhole) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  struct Case {
    const char* name;
    std::u32string text;
    Style style;
  } cases[] = {
      {"latin ligatures and kerning", Repeat(U"office ffi flow AVAVA To Ta Wa. ", 60),
       At("DejaVu Serif", 20)},
      {"arabic",
       Repeat(U"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 "
              U"\u0648\u0631\u062d\u0645\u0629 ",
              80),
       At("DejaVu Sans")},
      {"devanagari",
       Repeat(U"\u0939\u093f\u0928\u094d\u0926\u0940 \u0915\u094d\u0937\u093f \u0936\u094d\u0930\u0940 ",
              120),
       At("Noto Sans Devanagari")},
      {"bidi with digits", Repeat(U"abc \u05e9\u05dc\u05d5\u05dd 123 \u05e2\u05d5\u05dc\u05dd def ", 100),
       At("DejaVu Sans")},
      {"emoji and CJK",
       Repeat(U"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u76f4\u76f4 \U0001F1EB\U0001F1F7 x ", 100),
       At("")},
      {"marks", Repeat(U"e\u0301a\u0308\u0323 o\u0302\u0303 ", 200), At("DejaVu Sans")},
      {"no spaces", Repeat(U"abcdefghij", 300), At("DejaVu Sans Mono")},
  };
  auto shape = [&](const Case& c, int64_t chunk, float width) {
    e.shapeChunk = chunk;
    return e.shape(c.text, c.style, {}, width, false, false);
  };
  for (const Case& c : cases) {
    for (float width : {0.0f, 300.0f}) {
      SCOPED_TRACE(std::string(c.name) + (width > 0 ? " wrapped" : ""));
      auto whole = shape(c, int64_t{1} << 40, width);
      for (int64_t chunk : {16, 100, 1000}) {
        SCOPED_TRACE(chunk);
        auto pieces = shape(c, chunk, width);
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t l = 0; l < whole.size(); l++) {
          EXPECT_EQ(pieces[l].start, whole[l].start);
          EXPECT_EQ(pieces[l].end, whole[l].end);
          ASSERT_EQ(pieces[l].runs.size(), whole[l].runs.size()) << "line " << l;
          for (size_t r = 0; r < whole[l].runs.size(); r++) {
            const shapedRun &a = pieces[l].runs[r], &b = whole[l].runs[r];
            EXPECT_EQ(a.font, b.font);
            EXPECT_EQ(a.start, b.start);
            EXPECT_EQ(a.end, b.end);
            ASSERT_EQ(a.glyphs.size(), b.glyphs.size()) << "line " << l << " run " << r;
            for (size_t i = 0; i < a.glyphs.size(); i++) {
              const Glyph &x = a.glyphs[i], &y = b.glyphs[i];
              ASSERT_EQ(std::tie(x.ID, x.X, x.Y, x.Advance, x.Cluster, x.RTL),
                        std::tie(y.ID, y.X, y.Y, y.Advance, y.Cluster, y.RTL))
                  << "line " << l << " run " << r << " glyph " << i;
            }
          }
        }
      }
    }
  }
}

// A long paragraph shaped again after an edit at its start, middle or end, and after the edit is
// undone: the pieces the edit did not reach come from the engine's piece cache, the rest is
// shaped again, and the glyphs equal those of an engine that never saw the paragraph. Plain
// text (one line), wrapped text, marks, ligatures and right-to-left runs.
TEST(LinuxEngineLong, EditedParagraphsReusePiecesAndMatchAFreshEngine) {
  struct Case {
    const char* name;
    std::u32string text;
    Style style;
    float width;
    bool rtl = false;
  } cases[] = {
      {"plain", Repeat(U"int value = compute(alpha, beta); // note ", 1200), At("DejaVu Sans Mono"), 0},
      {"no spaces", std::u32string(50000, U'a'), At("DejaVu Sans Mono"), 0},
      {"ligatures and marks wrapped", Repeat(U"office ffi e\u0301a\u0308\u0323 flow AVAVA To ", 1600),
       At("DejaVu Serif", 20), 500},
      // Hebrew letters with a point: one right-to-left item, shaped from its end.
      {"right to left", Repeat(U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d0\u05b8 ", 4000),
       At("DejaVu Sans"), 0, true},
  };
  auto warm = MakeEngine();
  ft::engine& e = Linux(*warm);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.text.size();
    ASSERT_GT(n, size_t(10 * e.shapeChunk));
    std::vector<std::pair<const char*, std::u32string>> edits = {
        {"original", c.text},
        {"typed at the end", c.text + U"x"},
        {"typed at the start", U"y" + c.text},
        {"typed in the middle", c.text.substr(0, n / 2) + U"z" + c.text.substr(n / 2)},
        {"deleted in the middle", c.text.substr(0, n / 2) + c.text.substr(n / 2 + 3)},
        {"undone", c.text},
    };
    (void)e.shape(c.text, c.style, {}, c.width, c.rtl, false);  // the cache warm with the text
    for (const auto& [what, text] : edits) {
      SCOPED_TRACE(what);
      const int64_t hits = e.pieces.hits, misses = e.pieces.misses;
      auto got = e.shape(text, c.style, {}, c.width, c.rtl, false);
      const int64_t hit = e.pieces.hits - hits, missed = e.pieces.misses - misses;
      auto fresh = MakeEngine();
      auto want = Linux(*fresh).shape(text, c.style, {}, c.width, c.rtl, false);
      ExpectSameLines(got, want, /*sameEngine=*/false);
      // Most pieces come from the cache: an edit reaches the piece it falls in and, at times, the
      // one after it before the cuts meet the earlier ones again.
      std::printf("%s, %s: %lld pieces from the cache, %lld shaped\n", c.name, what, (long long)hit,
                  (long long)missed);
      EXPECT_GE(hit, 6) << what;
      EXPECT_LE(missed, 4) << what;
      if (std::string_view(what) == "undone") {
        EXPECT_EQ(missed, 0);
      }
    }
  }
}

// A line holds its own glyphs: none of its storage is sized by the paragraph it came from.
TEST(LinuxEngineLong, LinesHoldOnlyTheirGlyphs) {
  System sys(MakeEngine());
  Params p;
  for (int i = 0; i < 4000; i++) p.Text += "word" + std::to_string(i) + " ";
  p.Style = At("DejaVu Sans");
  p.Width = 400;
  auto l = sys.Shape(p);
  ASSERT_GT(l->Lines.size(), 100u);
  for (size_t i = 0; i < l->Lines.size(); i++) {
    const Line& line = l->Lines[i];
    EXPECT_LE(line.Glyphs.capacity(), 2 * line.Glyphs.size() + 16) << "line " << i;
  }
}

// A grapheme over the cap: its first kMaxClusterRunes code points are shaped as they would be
// alone, the rest stands as one U+FFFD in the same cluster; the layout still covers every rune.
TEST(LinuxEngineLong, OverlongClustersAreCapped) {
  auto owned = MakeEngine();
  Engine& e = *owned;
  const Style style = At("DejaVu Sans", 20);
  auto shapeAll = [&](const std::u32string& text) {
    std::vector<Glyph> out;
    for (const shapedLine& l : e.shape(text, style, {}, 0, false, false))
      for (const shapedRun& r : l.runs) out.insert(out.end(), r.glyphs.begin(), r.glyphs.end());
    return out;
  };
  const int64_t cap = ft::kMaxClusterRunes;
  std::u32string atCap = U"a" + Repeat(U"\u0301", size_t(cap - 1));
  std::u32string replaced = atCap + U"\uFFFD";
  // At the cap a grapheme is shaped as it is: no U+FFFD.
  const uint32_t replacement = shapeAll(U"\uFFFD").at(0).ID;
  auto same = shapeAll(atCap + U" b");
  EXPECT_EQ(same.size(), shapeAll(atCap).size() + 2);
  for (const Glyph& g : same) EXPECT_NE(g.ID, replacement);
  for (int64_t marks : {int64_t(cap), int64_t{100000}}) {
    SCOPED_TRACE(marks);
    std::u32string text = U"a" + Repeat(U"\u0301", size_t(marks)) + U" b";
    auto gs = shapeAll(text);
    auto want = shapeAll(replaced);
    ASSERT_EQ(gs.size(), want.size() + 2);
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(gs[i].ID, want[i].ID) << i;
      EXPECT_EQ(gs[i].Cluster, 0) << i;
    }
    EXPECT_EQ(gs[want.size() - 1].ID, replacement);
    EXPECT_EQ(gs[want.size()].Cluster, marks + 1);      // the space
    EXPECT_EQ(gs[want.size() + 1].Cluster, marks + 2);  // b
  }

  // An emoji sequence of 90,000 code points is one grapheme; the layout covers it with carets
  // only at its ends.
  System sys(MakeEngine());
  Params p;
  p.Text = "\U0001F468";
  for (int i = 0; i < 45000; i++) p.Text += "\u200D\U0001F469";
  p.Text += " b";
  p.Style = At("", 20);
  auto l = sys.Shape(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  const auto& line = l->Lines[0];
  EXPECT_LT(line.Glyphs.size(), size_t(cap + 4));
  int64_t n = int64_t(l->Runes.size());
  EXPECT_EQ(line.End, n);
  EXPECT_EQ(line.Glyphs.front().Cluster, 0);
  EXPECT_EQ(line.Glyphs.front().Runes, n - 2);
  EXPECT_EQ(l->MoveCaret({0, Downstream}, 1).Index, n - 2);
  EXPECT_LT(l->Caret(0).x, l->Caret(n - 2).x);
}

// HarfBuzz's glyph offsets (marks over their letters, below them) reach every line of a long
// wrapped paragraph: each glyph stands at its pen position plus the offsets HarfBuzz gives the
// same word shaped alone, on every line and whatever piece it was shaped in.
TEST(LinuxEngineLong, WrappedLinesKeepHarfBuzzOffsets) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  const std::u32string word = U"x\u0301q\u0323\u0308k\u0302 ";
  const std::u32string text = Repeat(word, 3000);
  Style st = At("DejaVu Sans", 20);
  for (int64_t chunk : {int64_t{100}, int64_t{1} << 40}) {
    SCOPED_TRACE(chunk);
    e.shapeChunk = chunk;
    auto lines = e.shape(text, st, {}, 300, false, false);
    ASSERT_GT(lines.size(), 100u);
    ASSERT_FALSE(lines[0].runs.empty());
    // The word alone, through HarfBuzz with the run's own font.
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(word.data()), int(word.size()), 0,
                        int(word.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(static_cast<const ft::font*>(lines[0].runs[0].font.get())->hb, buf, nullptr, 0);
    unsigned m = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &m);
    std::vector<hb_glyph_position_t> want(pos, pos + m);
    hb_buffer_destroy(buf);
    int moved = 0;
    for (const hb_glyph_position_t& p : want) moved += p.x_offset != 0 || p.y_offset != 0;
    ASSERT_GE(moved, 3);  // the marks
    for (size_t l = 0; l < lines.size(); l++) {
      float pen = 0;
      size_t i = 0;
      for (const shapedRun& r : lines[l].runs)
        for (const Glyph& g : r.glyphs) {
          const hb_glyph_position_t& p = want[i++ % m];
          ASSERT_FLOAT_EQ(g.X, pen + float(p.x_offset) / 64) << "line " << l << " glyph " << i - 1;
          ASSERT_FLOAT_EQ(g.Y, -float(p.y_offset) / 64) << "line " << l << " glyph " << i - 1;
          pen += g.Advance;
        }
      ASSERT_EQ(i % m, l + 1 < lines.size() ? 0u : i % m) << "line " << l << " ends mid-word";
    }
  }
}

// A paragraph long enough that the engine hands its lines over one by one and lets the shaped
// glyphs behind them go, laid out through the System into compact lines: every glyph keeps
// HarfBuzz's own offsets (x from the pen, y from the line's baseline), its cluster and rune count.
TEST(LinuxEngineLong, StreamedLinesKeepHarfBuzzOffsets) {
  const std::u32string word = U"x\u0301q\u0323\u0308k\u0302 ";
  const size_t words = 12000;  // 96,000 runes: past the long-paragraph mark
  std::u32string text32 = Repeat(word, words);
  std::string text;
  for (char32_t c : text32) {
    if (c < 0x80) {
      text += char(c);
    } else {
      text += char(0xC0 | (c >> 6));
      text += char(0x80 | (c & 0x3F));
    }
  }
  for (int64_t chunk : {int64_t{100}, int64_t{4096}}) {
    SCOPED_TRACE(chunk);
    auto owned = MakeEngine();
    ft::engine& e = Linux(*owned);
    e.shapeChunk = chunk;
    // HarfBuzz on the word alone, with the font the engine picks for it.
    auto alone = e.shape(word, At("DejaVu Sans", 20), {}, 0, false, false);
    ASSERT_FALSE(alone.empty());
    ASSERT_FALSE(alone[0].runs.empty());
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(word.data()), int(word.size()), 0,
                        int(word.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(static_cast<const ft::font*>(alone[0].runs[0].font.get())->hb, buf, nullptr, 0);
    unsigned m = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &m);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &m);
    std::vector<hb_glyph_info_t> infos(info, info + m);
    std::vector<hb_glyph_position_t> want(pos, pos + m);
    hb_buffer_destroy(buf);

    System sys(std::move(owned));
    Params p;
    p.Text = text;
    p.Style = At("DejaVu Sans", 20);
    p.Width = 300;
    auto l = sys.Shape(p);
    ASSERT_GT(l->Lines.size(), 1000u);
    int64_t next = 0;  // where the next line starts
    for (size_t li = 0; li < l->Lines.size(); li++) {
      const Line& line = l->Lines[li];
      const GlyphList& gs = line.Glyphs;
      ASSERT_GE(gs.size(), m - 1) << "line " << li;
      float pen = gs.x(0) - float(want[0].x_offset) / 64;
      for (size_t i = 0; i < gs.size(); i++) {
        const hb_glyph_info_t& gi = infos[i % m];
        const hb_glyph_position_t& gp = want[i % m];
        ASSERT_EQ(gs.id(i), gi.codepoint) << "line " << li << " glyph " << i;
        ASSERT_FLOAT_EQ(gs.x(i), pen + float(gp.x_offset) / 64) << "line " << li << " glyph " << i;
        ASSERT_FLOAT_EQ(gs.y(i), line.Baseline - float(gp.y_offset) / 64) << "line " << li << " glyph " << i;
        ASSERT_EQ(gs.cluster(i), line.Start + int64_t(i / m * word.size()) + int64_t(gi.cluster))
            << "line " << li << " glyph " << i;
        ASSERT_GE(gs.runes(i), 1);
        pen += gs.advance(i);
      }
      // The line ends with a word, its space dropped; the next begins the next word.
      ASSERT_EQ(gs.size() % m, li + 1 < l->Lines.size() ? m - 1 : gs.size() % m) << "line " << li;
      ASSERT_EQ(line.Start, next) << "line " << li;
      next = line.Start + int64_t(gs.size() / m + 1) * int64_t(word.size());
    }
    EXPECT_EQ(next, int64_t(text32.size()));
  }
}

// Peak resident memory of laying out one 4 MiB line wrapped at 400 px, measured in a child
// process, per byte of text. The finished layout itself holds about 29 bytes a byte (a 20-byte
// glyph record for each character, its 4-byte rune, the lines); the shaping's working memory
// behind the lines is let go as they are made (bench/text measures the heap's peak: about 29
// bytes a byte). Resident size adds the allocator's slack. Before, the whole was 256.
TEST(LinuxEngineLong, LongLinesHoldMemoryInProportion) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine and shadows the rest; resident size "
                  "says nothing here";
#endif
  std::string text;
  while (text.size() < (size_t{4} << 20))
    text += "lorem ipsum dolor sit amet, consectetur 12345 adipiscing elit ";
  text.resize(size_t{4} << 20);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    System sys(MakeEngine());
    Params p;
    p.Text = "warm";
    p.Style = At("DejaVu Sans");
    p.Width = 400;
    sys.Shape(p);  // fonts and fallback lists made before the measure
    p.Text = text;
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    long before = r.ru_maxrss;
    size_t lines = sys.Shape(p)->Lines.size();
    getrusage(RUSAGE_SELF, &r);
    std::string out = std::to_string((r.ru_maxrss - before) * 1024) + " " + std::to_string(lines);
    _exit(write(fds[1], out.data(), out.size()) == ssize_t(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  double rise = std::stod(got.substr(0, got.find(' ')));
  EXPECT_GT(std::stoll(got.substr(got.find(' ') + 1)), 10000);
  std::printf("4 MiB line: peak +%.0f MiB, %.1f bytes per byte\n", rise / (1 << 20),
              rise / double(text.size()));
  EXPECT_LE(rise / double(text.size()), 48.0);
}

}  // namespace
}  // namespace navo::text
