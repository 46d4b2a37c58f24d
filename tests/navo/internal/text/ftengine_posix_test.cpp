// The Linux engine on real fonts (DejaVu, Noto, Noto CJK, Noto Color Emoji) under a fontconfig
// file that lists only those folders: structure, fallback, complex scripts, bidi, line breaks,
// emoji, rasterisation and the lifetime of fonts held past the engine's font flush.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "font_answers.h"
#include "linux_engine.h"
#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/ftengine_posix.h"
#include "navo/internal/text/system.h"

// fontconfig keeps a few hundred bytes of its own from parsing the system's configuration files
// (System::Shared loads them); the leak checker is told to let that library's leaks be.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace navo::text {
namespace {

using testing::DataFile;
using testing::ExpectSameLines;
using testing::MakeEngine;
using testing::S;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// All glyphs of all runs of a shaped paragraph.
std::vector<Glyph> All(const std::vector<shapedLine>& lines) {
  std::vector<Glyph> out;
  for (const shapedLine& l : lines)
    for (const shapedRun& r : l.runs) out.insert(out.end(), r.glyphs.begin(), r.glyphs.end());
  return out;
}

// The glyphs of one cluster.
std::vector<Glyph> Cluster(const std::vector<Glyph>& gs, int64_t c) {
  std::vector<Glyph> out;
  for (const Glyph& g : gs)
    if (g.Cluster == c) out.push_back(g);
  return out;
}

// Checks what the System relies on: lines cover the paragraph in order, each run has one font
// and its glyphs lie within the run, a cluster's glyphs are adjacent.
void ExpectStructure(const std::vector<shapedLine>& lines, int64_t n) {
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().start, 0);
  EXPECT_EQ(lines.back().end, n);
  for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i].start, lines[i - 1].end);
  for (const shapedLine& l : lines) {
    std::set<int64_t> done;
    for (const shapedRun& r : l.runs) {
      int64_t prev = -1;
      for (const Glyph& g : r.glyphs) {
        EXPECT_EQ(g.Font, r.font);
        EXPECT_GE(g.Cluster, r.start);
        EXPECT_LT(g.Cluster, r.end);
        EXPECT_GE(g.Cluster, l.start);
        EXPECT_LT(g.Cluster, l.end);
        if (g.Cluster != prev) {
          EXPECT_FALSE(done.count(g.Cluster)) << "cluster " << g.Cluster << " split";
          done.insert(g.Cluster);
          prev = g.Cluster;
        }
      }
    }
  }
}

std::vector<shapedLine> Shape(Engine& e, std::u32string text, Style s = S(), float width = 0,
                              bool rtl = false, bool whole = false, std::vector<Span> spans = {}) {
  return e.shape(text, s, spans, width, rtl, whole);
}

// The paragraph shaped with the engine's plain way turned off: every paragraph the general way.
std::vector<shapedLine> ShapeGeneral(Engine& e, std::u32string text, Style s = S(), float width = 0,
                                     bool rtl = false, bool whole = false, std::vector<Span> spans = {}) {
  auto& eng = dynamic_cast<ft::engine&>(e);
  eng.generalOnly = true;
  auto out = e.shape(text, s, spans, width, rtl, whole);
  eng.generalOnly = false;
  return out;
}

uint64_t PlainParagraphs(Engine& e) { return dynamic_cast<ft::engine&>(e).plainParagraphs; }

class LinuxEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared = MakeEngine().release(); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  static Engine* shared;
  Engine& e = *shared;
};
Engine* LinuxEngine::shared = nullptr;

TEST_F(LinuxEngine, LinesCoverTheParagraphWithTrailingSpaceInside) {
  std::u32string text = U"The quick brown fox jumps over the lazy dog  ";
  for (float width : {0.0f, 90.0f, 150.0f}) {
    auto lines = Shape(e, text, S(), width);
    ExpectStructure(lines, int64_t(text.size()));
    if (width == 0) {
      EXPECT_EQ(lines.size(), 1u);
    }
    if (width > 0) {
      EXPECT_GT(lines.size(), 1u);
      for (size_t i = 0; i + 1 < lines.size(); i++)
        EXPECT_EQ(text[size_t(lines[i].end - 1)], U' ') << "line " << i << " ends inside a word";
    }
  }
  auto lines = Shape(e, U"ab");
  auto gs = All(lines);
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_NE(gs[0].ID, 0u);
  EXPECT_EQ(gs[0].X, 0);
  EXPECT_EQ(gs[1].X, gs[0].Advance);
  EXPECT_FALSE(gs[0].RTL);
  EXPECT_TRUE(Shape(e, U"").empty());
}

TEST_F(LinuxEngine, TabsAreObjectGlyphsAtFourTimesTheSize) {
  auto gs = All(Shape(e, U"a\tb\t\tc", S("", 10)));
  ASSERT_EQ(gs.size(), 6u);
  float a = gs[0].Advance;
  EXPECT_TRUE(gs[1].Object);
  EXPECT_EQ(gs[1].Cluster, 1);
  EXPECT_EQ(gs[1].ID, 0u);
  EXPECT_NE(gs[1].Font, nullptr);
  EXPECT_FLOAT_EQ(gs[1].X, a);
  EXPECT_FLOAT_EQ(gs[1].Advance, 40 - a);
  EXPECT_FLOAT_EQ(gs[2].X, 40);
  EXPECT_FLOAT_EQ(gs[3].X, 40 + gs[2].Advance);  // the tab after b reaches the next stop
  EXPECT_FLOAT_EQ(gs[3].Advance, 40 - gs[2].Advance);
  EXPECT_FLOAT_EQ(gs[4].X, 80);  // a second tab takes a whole stop
  EXPECT_FLOAT_EQ(gs[4].Advance, 40);
  EXPECT_FLOAT_EQ(gs[5].X, 120);
}

// Plain ASCII paragraphs take a shorter way through the engine, with or without a span that
// changes nothing; the general way must give the same lines, runs and glyphs.
TEST_F(LinuxEngine, PlainParagraphsShapeAsTheGeneralWay) {
  struct Case {
    std::u32string text;
    Style style;
  } cases[] = {
      {U"ab", S()},
      {U"The quick brown fox  ", S("DejaVu Sans Mono", 13)},
      {U"\tint x = 1;\t// tab", S("DejaVu Sans Mono", 13)},
      {U"a\tb\t\tc\t", S("", 10)},
      {U"   ", S()},
      {U"\t\t", S()},
      {U"x\x01y", S()},
      {U"  lead and trail \t ", S("DejaVu Sans Mono", 13)},
      {U"int x;", S("DejaVu Sans Mono", 13)},
      {U"office ffi", S("DejaVu Serif", 40)},
      {U"office ffi",
       [] {
         Style s = S("DejaVu Serif", 40, "en");
         s.Features = "liga=0";
         s.LetterSpacing = 1.5f;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    int64_t n = int64_t(c.text.size());
    Span same;
    same.End = n;
    uint64_t plain = PlainParagraphs(e);
    auto fast = Shape(e, c.text, c.style);
    auto idle = Shape(e, c.text, c.style, 0, false, false, {same});
    EXPECT_EQ(PlainParagraphs(e), plain + 2);
    auto general = ShapeGeneral(e, c.text, c.style, 0, false, false, {same});
    ExpectStructure(fast, n);
    ExpectSameLines(fast, general);
    ExpectSameLines(idle, general);
    ExpectSameLines(ShapeGeneral(e, c.text, c.style), general);
  }
}

Span FontSpan(int64_t end, int64_t weight = 0, std::string family = "", float size = 0, bool italic = false) {
  Span s;
  s.End = end;
  s.Weight = weight;
  s.Family = std::move(family);
  s.Size = size;
  s.Italic = italic;
  return s;
}

// ASCII paragraphs whose spans change only the font (a word diff's bold words, a family, size or
// slant) take the plain way too, one run per span's piece between tabs, and give the lines, runs
// and glyphs of the general way, unwrapped and wrapped to a width they fit; spans that change
// more, text the plain way cannot take and a width the text does not fit go the general way.
TEST_F(LinuxEngine, PlainParagraphsWithFontSpansShapeAsTheGeneralWay) {
  struct Case {
    std::u32string text;
    Style style;
    std::vector<Span> spans;
    bool plain;  // whether the plain way takes it
  } cases[] = {
      {U"\tvalue12 := measure(alpha, beta, 7, 12)",
       S("DejaVu Sans Mono", 12),
       {FontSpan(15), FontSpan(22, 700), FontSpan(40)},
       true},
      {U"bold word here", S("DejaVu Sans Mono", 13), {FontSpan(5), FontSpan(9, 700)}, true},
      {U"alike spans split runs", S("DejaVu Sans Mono", 13), {FontSpan(6), FontSpan(12), FontSpan(22)}, true},
      {U"a\tb\t\tc\td",
       S("", 10),
       {FontSpan(3, 700), FontSpan(6, 0, "", 14), FontSpan(9, 0, "", 0, true)},
       true},
      {U"office ffi and serif", S("DejaVu Sans", 20), {FontSpan(10, 0, "DejaVu Serif"), FontSpan(99)}, true},
      {U"ends past and before", S(), {FontSpan(4), FontSpan(2, 700), FontSpan(0), FontSpan(99, 300)}, true},
      {U"liga off on base",
       [] {
         Style s = S("DejaVu Serif", 30);
         s.Features = "liga=0";
         s.LetterSpacing = 0.5f;
         return s;
       }(),
       {FontSpan(5, 700), FontSpan(16, 0, "", 0, true)},
       true},
      {U"features on a span",
       S("DejaVu Serif", 20),
       {[] {
         Span s = FontSpan(8);
         s.Features = "liga=0";
         return s;
       }()},
       false},
      {U"spacing on a span",
       S(),
       {[] {
         Span s = FontSpan(7, 700);
         s.LetterSpacing = 2;
         return s;
       }()},
       false},
      {U"caf\u00e9 bold", S("DejaVu Sans Mono", 13), {FontSpan(5), FontSpan(9, 700)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const int64_t n = int64_t(c.text.size());
    uint64_t plain = PlainParagraphs(e);
    auto fast = Shape(e, c.text, c.style, 0, false, false, c.spans);
    EXPECT_EQ(PlainParagraphs(e), plain + (c.plain ? 1 : 0));
    auto general = ShapeGeneral(e, c.text, c.style, 0, false, false, c.spans);
    ExpectStructure(fast, n);
    ExpectSameLines(fast, general);
    if (c.plain) {
      size_t pieces = 0;
      for (const shapedRun& r : fast[0].runs) pieces += r.glyphs.empty() ? 0 : 1;
      EXPECT_GE(pieces, 2u);
    }
    float ink = 0;
    for (const Glyph& g : All(fast))
      if (c.text[size_t(g.Cluster)] != U' ' && c.text[size_t(g.Cluster)] != U'\t')
        ink = std::max(ink, g.X + g.Advance);
    for (float width : {ink + 40, ink + 1, ink * 0.6f}) {
      SCOPED_TRACE(width);
      auto wrapped = Shape(e, c.text, c.style, width, false, false, c.spans);
      ExpectStructure(wrapped, n);
      ExpectSameLines(wrapped, ShapeGeneral(e, c.text, c.style, width, false, false, c.spans));
    }
  }
}

// A wrapped paragraph whose ink fits its width is one line, shaped as the paragraph unwrapped;
// at a width just past its ink (where the breaker decides) and below it, the breaker's lines.
// Plain text fits the short way and, under a span that changes nothing, the general way.
TEST_F(LinuxEngine, WrappedParagraphsThatFitAreOneLine) {
  struct Case {
    std::u32string text;
    Style style;
    std::vector<Span> spans;
  } cases[] = {
      {U"    value17 := compute(alpha, beta, 1234, 17)", S("DejaVu Sans Mono", 13), {}},
      {U"\tint x = 1;\t// tab  ", S("DejaVu Sans Mono", 13), {}},
      {U"office ffi, trailing   ", S("DejaVu Serif", 20), {}},
      {U"caf\u00e9 e\u0301 \u2014 \u0627\u0644\u0633\u0644\u0627\u0645 abc", S("DejaVu Sans", 13), {}},
      {U"bold word here",
       S("DejaVu Sans Mono", 13),
       {[] {
          Span plain;
          plain.End = 5;
          return plain;
        }(),
        [] {
          Span bold;
          bold.End = 9;
          bold.Weight = 700;
          return bold;
        }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    int64_t n = int64_t(c.text.size());
    auto unwrapped = Shape(e, c.text, c.style, 0, false, false, c.spans);
    ASSERT_EQ(unwrapped.size(), 1u);
    // The unwrapped line's ink: its glyphs but the trailing white space.
    float ink = 0;
    for (const Glyph& g : All(unwrapped))
      if (g.Cluster < n && c.text[size_t(g.Cluster)] != U' ' && c.text[size_t(g.Cluster)] != U'\t')
        ink = std::max(ink, g.X + g.Advance);
    ASSERT_GT(ink, 40);
    for (float width : {ink + 40, ink + 1, ink + 0.01f}) {
      SCOPED_TRACE(width);
      auto wrapped = Shape(e, c.text, c.style, width, false, false, c.spans);
      ExpectStructure(wrapped, n);
      ExpectSameLines(wrapped, unwrapped);
      if (c.spans.empty()) {
        Span same;
        same.End = n;
        ExpectSameLines(Shape(e, c.text, c.style, width, false, false, {same}), unwrapped);
      }
    }
    auto narrow = Shape(e, c.text, c.style, ink - 20, false, false, c.spans);
    ExpectStructure(narrow, n);
    EXPECT_GT(narrow.size(), 1u);
  }
}

// Two layouts are alike in every line and glyph.
void ExpectSameLayout(const Layout& fast, const Layout& general) {
  EXPECT_EQ(fast.Width, general.Width);
  EXPECT_EQ(fast.Height, general.Height);
  ASSERT_EQ(fast.Lines.size(), general.Lines.size());
  for (size_t l = 0; l < fast.Lines.size(); l++) {
    const Line &a = fast.Lines[l], &b = general.Lines[l];
    EXPECT_EQ(std::tie(a.X, a.Y, a.Width, a.Height, a.Baseline, a.Ascent, a.Descent, a.Start, a.End, a.RTL),
              std::tie(b.X, b.Y, b.Width, b.Height, b.Baseline, b.Ascent, b.Descent, b.Start, b.End, b.RTL));
    ASSERT_EQ(a.Glyphs.size(), b.Glyphs.size());
    for (size_t i = 0; i < a.Glyphs.size(); i++) {
      const Glyph &x = a.Glyphs[i], &y = b.Glyphs[i];
      EXPECT_EQ(x.Font, y.Font);
      EXPECT_EQ(std::tie(x.ID, x.Size, x.X, x.Y, x.Advance, x.Cluster, x.Runes, x.RTL, x.Object),
                std::tie(y.ID, y.Size, y.X, y.Y, y.Advance, y.Cluster, y.Runes, y.RTL, y.Object))
          << "line " << l << " glyph " << i;
    }
  }
}

// Lines without spans (the fast paths of shaping and line building) lay out exactly as the same
// text under one span that changes nothing sent the general way; such a span, dropped as the
// System does by default, lays out the same too.
TEST(LinuxEngineLayout, LinesWithoutSpansLayOutAsTheGeneralWay) {
  System sys(MakeEngine());
  struct Case {
    std::string text;
    std::string family = "DejaVu Sans Mono";
    float width = 0;
    bool keepSpaces = false;
    uint8_t align = AlignStart;
  } cases[] = {
      {"int main() { return 0; }"},
      {"    indented  // and trailing spaces   "},
      {"\tint x = 1;\t// tab", "", 0, true},
      {"a\tb\t\tc\t"},
      {"   "},
      {"two\nparagraphs\t\n\nthree"},
      {"office ffi", "DejaVu Serif"},
      {"\u0301a combining mark first, caf\u00e9 e\u0301 \u2014 done"},
      {"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 abc", "DejaVu Sans"},
      {"\u0939\u093f\u0928\u094d\u0926\u0940 \u0915\u094d\u0937\u093f  ", "Noto Sans Devanagari"},
      {"\u0939\u093f\u0928\u094d\u0926\u0940 \u0915\u094d\u0937\u093f", "Noto Sans Devanagari"},
      {"flag \U0001F1EB\U0001F1F7 family \U0001F468\u200D\U0001F469\u200D\U0001F467 end"},
      {"The quick brown fox jumps over the lazy dog", "DejaVu Sans", 80},
      {"centred text  ", "DejaVu Sans", 300, false, AlignCenter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Params p;
    p.Text = c.text;
    p.Style.Family = c.family;
    p.Style.Size = 13;
    p.Width = c.width;
    p.NoWrap = c.width <= 0;
    p.KeepSpaces = c.keepSpaces;
    p.Align = Align(c.align);
    Params q = p;
    Span same;
    same.End = int64_t(decodeRunes(c.text).size());
    q.Spans = EncodeSpans({same});
    sys.DropIdleSpans(false);
    auto general = sys.Layout(q);
    sys.DropIdleSpans(true);
    auto fast = sys.Layout(p), dropped = sys.Layout(q);
    {
      SCOPED_TRACE("no spans");
      ExpectSameLayout(*fast, *general);
    }
    {
      SCOPED_TRACE("the idle span dropped");
      ExpectSameLayout(*dropped, *general);
    }
  }
}

// Spans are dropped only when dropping them changes nothing: idle spans that split the text (the
// engine shapes each part apart, so "ffi" across the split makes no ligature) and spans that set a
// weight, a size or an object lay out as they do the general way, not as the text alone does.
TEST(LinuxEngineLayout, SpansThatChangeTheTextAreKept) {
  System sys(MakeEngine());
  auto span = [](int64_t end, auto&& set) {
    Span s;
    s.End = end;
    set(s);
    return s;
  };
  auto idle = [](Span&) {};
  const std::string text = "office ffi";
  const int64_t n = int64_t(text.size());
  const std::vector<std::vector<Span>> lists = {
      {span(2, idle), span(n, idle)},
      {span(0, idle), span(2, idle), span(3, idle), span(n, idle)},
      {span(n, [](Span& s) { s.Weight = 700; })},
      {span(n, [](Span& s) { s.Size = 20; })},
      {span(n, [](Span& s) { s.Italic = true; })},
      {span(n, [](Span& s) { s.LetterSpacing = 2; })},
      {span(n, [](Span& s) { s.Features = "liga=0"; })},
      {span(4, idle), span(5, [](Span& s) { s.ObjectWidth = 20, s.ObjectHeight = 10; }), span(n, idle)},
  };
  Params p;
  p.Text = text;
  p.Style.Family = "DejaVu Serif";
  p.Style.Size = 40;
  p.NoWrap = true;
  auto alone = sys.Layout(p);
  for (size_t i = 0; i < lists.size(); i++) {
    SCOPED_TRACE(i);
    Params q = p;
    q.Spans = EncodeSpans(lists[i]);
    sys.DropIdleSpans(false);
    auto general = sys.Layout(q);
    sys.DropIdleSpans(true);
    auto kept = sys.Layout(q);
    ASSERT_NE(kept, general);  // made again: turning the dropping clears the cache
    ExpectSameLayout(*kept, *general);
  }
  // The second list parts every letter of the "ffi" in "office", which the text alone shapes with
  // a ligature: its glyphs show that the spans were kept.
  Params q = p;
  q.Spans = EncodeSpans(lists[1]);
  EXPECT_NE(sys.Layout(q)->Lines[0].Glyphs.size(), alone->Lines[0].Glyphs.size());
}

TEST_F(LinuxEngine, InlineObjectsTakeTheirWidthInVisualOrder) {
  Span text;
  text.End = 2;
  Span obj;
  obj.End = 4;
  obj.ObjectWidth = 20;
  obj.ObjectHeight = 10;
  auto lines = Shape(e, U"abXYcd", S(), 0, false, false, {text, obj});
  ExpectStructure(lines, 6);
  auto gs = All(lines);
  auto x = Cluster(gs, 2), y = Cluster(gs, 3);
  ASSERT_EQ(x.size(), 1u);
  ASSERT_EQ(y.size(), 1u);
  EXPECT_EQ(x[0].Font, nullptr);
  EXPECT_EQ(x[0].Advance, 20);
  EXPECT_FLOAT_EQ(y[0].X, x[0].X + 20);
  EXPECT_FLOAT_EQ(Cluster(gs, 4)[0].X, y[0].X + 20);
}

TEST_F(LinuxEngine, FamilyResolution) {
  struct Case {
    const char* asked;
    const char* same;
  };
  const Case cases[] = {
      {"", "DejaVu Sans"},
      {"system-ui", "DejaVu Sans"},
      {"BlinkMacSystemFont", "DejaVu Sans"},
      {"sans-serif", "DejaVu Sans"},
      {"serif", "DejaVu Serif"},
      {"UI-MONOSPACE", "DejaVu Sans Mono"},
      {"No Such Family, serif", "DejaVu Serif"},
      {"No Such Family", "DejaVu Sans"},
      {"'Noto Serif', monospace", "Noto Serif"},
      {"No Such Family, \"Noto Serif\"", "Noto Serif"},
      {"dejavu serif", "DejaVu Serif"},
  };
  for (const Case& c : cases) {
    FontRef a = e.font(S(c.asked)), b = e.font(S(c.same));
    ASSERT_NE(a, nullptr) << c.asked;
    EXPECT_EQ(a, b) << c.asked;
  }
  EXPECT_NE(e.font(S("serif")), e.font(S("sans-serif")));
  // The same face at the same size is the same record; another size is another.
  EXPECT_EQ(e.font(S("", 12)), e.font(S("", 12)));
  EXPECT_NE(e.font(S("", 12)), e.font(S("", 12.5f)));
  Style bold = S();
  bold.Weight = 1200;
  Style b999 = S();
  b999.Weight = 999;
  EXPECT_EQ(e.font(bold), e.font(b999));
  EXPECT_NE(e.font(bold), e.font(S()));
  Style w0 = S();
  w0.Weight = -5;
  EXPECT_EQ(e.font(w0), e.font(S()));
}

// DejaVu Sans: 2048 units per em, Windows ascent 1901 and descent 483, no extra hhea gap,
// underline top at -40 with 90 units thickness (post).
TEST_F(LinuxEngine, FontMetricsAsTheFileSays) {
  FontRef f = e.font(S("DejaVu Sans", 2048));
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->Size, 2048);
  EXPECT_FLOAT_EQ(f->Ascent, 1901);
  EXPECT_FLOAT_EQ(f->Descent, 483);
  EXPECT_FLOAT_EQ(f->LineGap, 0);
  EXPECT_FLOAT_EQ(f->underlineTop, -40);
  EXPECT_FLOAT_EQ(f->underlineThick, 90);
  EXPECT_FALSE(f->shaded);
  EXPECT_FALSE(f->thickens);
  EXPECT_FALSE(f->thin);
  FontRef half = e.font(S("DejaVu Sans", 1024));
  EXPECT_FLOAT_EQ(half->Ascent, 950.5f);
}

TEST(LinuxEngineFonts, RegisterFontFromBytes) {
  System sys(MakeEngine());
  auto empty = sys.RegisterFont("", "X");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "navo: no font data");
  auto junk = sys.RegisterFont("this is not a font file at all", "X");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().Message(), "navo: cannot add font: not a font DirectWrite reads");

  std::string bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
  ASSERT_FALSE(bytes.empty());
  uint64_t gen = sys.Generation();
  ASSERT_TRUE(sys.RegisterFont(bytes, "Mine Mono").has_value());
  EXPECT_GT(sys.Generation(), gen);
  bytes.assign(bytes.size(), '\0');  // the engine keeps its own copy

  auto families = sys.FontFamilies();
  int mine = 0;
  for (const FontFamily& f : families) {
    if (f.Name == "Mine Mono") {
      mine++;
      EXPECT_TRUE(f.Registered);
      EXPECT_TRUE(f.Monospaced);
    }
    if (f.Name == "DejaVu Sans Mono") {
      EXPECT_FALSE(f.Registered);
    }
  }
  EXPECT_EQ(mine, 1);
  Params p;
  p.Text = "iii";
  p.Style.Family = "mine mono";
  p.Style.Size = 20;
  auto l = sys.Layout(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  // A bold monospaced face: all three advances equal and the glyphs drawn from the registered file.
  const auto& gs = l->Lines[0].Glyphs;
  ASSERT_EQ(gs.size(), 3u);
  EXPECT_FLOAT_EQ(gs[0].Advance, gs[2].Advance);
  EXPECT_NEAR(gs[0].Advance, 12.04f, 0.05f);
  sys.BeginFrame();
  EXPECT_TRUE(sys.Glyph(gs[0].Font, gs[0].ID, 1, 0, 0, false).OK);
}

TEST_F(LinuxEngine, PerGraphemeFallback) {
  // CJK in a DejaVu style comes from Noto CJK, in the language's regional face.
  auto sc = All(Shape(e, U"a直b", S("DejaVu Sans", 20, "zh-Hans")));
  auto ja = All(Shape(e, U"a直b", S("DejaVu Sans", 20, "ja")));
  ASSERT_EQ(sc.size(), 3u);
  ASSERT_EQ(ja.size(), 3u);
  EXPECT_EQ(sc[0].Font, e.font(S("DejaVu Sans")));
  EXPECT_EQ(sc[1].Font, e.font(S("Noto Sans CJK SC")));
  EXPECT_EQ(ja[1].Font, e.font(S("Noto Sans CJK JP")));
  EXPECT_NE(sc[1].ID, ja[1].ID);
  EXPECT_NE(sc[1].ID, 0u);
  EXPECT_EQ(sc[2].Font, sc[0].Font);

  // The next family of the list comes before fontconfig's choice.
  auto dev = All(Shape(e, U"aक", S("DejaVu Sans, Noto Serif Devanagari")));
  ASSERT_EQ(dev.size(), 2u);
  EXPECT_EQ(dev[1].Font, e.font(S("Noto Serif Devanagari")));
  auto dev2 = All(Shape(e, U"aक", S("DejaVu Sans")));
  EXPECT_NE(dev2[1].Font, e.font(S("DejaVu Sans")));
  EXPECT_NE(dev2[1].ID, 0u);

  // A character no font has: the primary's .notdef.
  auto none = All(Shape(e, U"a\u0378b", S("DejaVu Sans")));
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[1].Font, e.font(S("DejaVu Sans")));
  EXPECT_EQ(none[1].ID, 0u);
}

TEST_F(LinuxEngine, ArabicJoiningFormsRightToLeft) {
  auto iso = All(Shape(e, U"\u0628", S(), 0, true));
  auto word = All(Shape(e, U"\u0628\u0628\u0628", S(), 0, true));
  ASSERT_EQ(iso.size(), 1u);
  ASSERT_EQ(word.size(), 3u);
  auto init = Cluster(word, 0), medi = Cluster(word, 1), fina = Cluster(word, 2);
  ASSERT_EQ(init.size(), 1u);
  ASSERT_EQ(medi.size(), 1u);
  ASSERT_EQ(fina.size(), 1u);
  std::set<uint32_t> ids = {iso[0].ID, init[0].ID, medi[0].ID, fina[0].ID};
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_GT(init[0].X, medi[0].X);
  EXPECT_GT(medi[0].X, fina[0].X);
  EXPECT_TRUE(init[0].RTL);
}

TEST_F(LinuxEngine, HebrewMarksArePositionedOnTheirLetter) {
  // Shin with shin dot and qamats, lamed, vav with holam, final mem.
  std::u32string text = U"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD";
  auto lines = Shape(e, text, S(), 0, true);
  ExpectStructure(lines, int64_t(text.size()));
  auto gs = All(lines);
  auto shin = Cluster(gs, 0);
  ASSERT_GE(shin.size(), 2u);  // the letter and its marks, or a precomposed form with a mark
  // The marks take no advance and sit over the letter's own box.
  const Glyph* letter = nullptr;
  for (const Glyph& g : shin)
    if (g.Advance > 0) letter = &g;
  ASSERT_NE(letter, nullptr);
  int marks = 0;
  for (const Glyph& g : shin) {
    if (&g == letter || g.Advance != 0) continue;
    marks++;
    EXPECT_GE(g.X, letter->X - 1);
    EXPECT_LE(g.X, letter->X + letter->Advance + 1);
  }
  EXPECT_GE(marks, 1);
  for (const Glyph& g : gs) EXPECT_TRUE(g.RTL);
}

TEST_F(LinuxEngine, MixedDirectionsInBidiOrder) {
  // "abc " then Hebrew then " 123" in a left-to-right paragraph: visually abc 123 and the Hebrew
  // word reversed to its right.
  std::u32string text = U"abc \u05E9\u05DC\u05D5\u05DD 123";
  auto lines = Shape(e, text);
  ExpectStructure(lines, int64_t(text.size()));
  auto gs = All(lines);
  auto x = [&](int64_t c) { return Cluster(gs, c).at(0).X; };
  EXPECT_LT(x(0), x(2));
  EXPECT_LT(x(2), x(9));
  EXPECT_LT(x(9), x(10));
  EXPECT_LT(x(10), x(11));
  EXPECT_LT(x(11), x(7));  // the last Hebrew letter is left of the first
  EXPECT_LT(x(7), x(4));
  EXPECT_TRUE(Cluster(gs, 4)[0].RTL);
  EXPECT_FALSE(Cluster(gs, 9)[0].RTL);
  // The same text in a right-to-left paragraph puts the Latin word on the right.
  auto r = All(Shape(e, text, S(), 0, true));
  auto rx = [&](int64_t c) { return Cluster(r, c).at(0).X; };
  EXPECT_GT(rx(0), rx(4));
}

TEST(LinuxEngineLayout, DevanagariClustersAndCaretStops) {
  System sys(MakeEngine());
  Params p;
  p.Text = "\u0915\u094D\u0937\u093F";  // ka virama ssa, vowel sign i (drawn before)
  p.Style.Size = 20;
  auto l = sys.Layout(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  const auto& gs = l->Lines[0].Glyphs;
  ASSERT_FALSE(gs.empty());
  for (const Glyph& g : gs) EXPECT_EQ(g.Cluster, 0);
  // Caret stops only at grapheme boundaries.
  for (int64_t i = 0; i <= 4; i++) {
    CaretPosition next = l->MoveCaret({i, Downstream}, 1);
    EXPECT_TRUE(next.Index == 0 || next.Index == l->Boundaries()[1] || next.Index == 4) << i;
  }
  EXPECT_EQ(l->MoveCaret({0, Downstream}, 1).Index, l->Boundaries()[1]);
}

TEST(LinuxEngineLayout, LigaturesAndTheirCaretStops) {
  System sys(MakeEngine());
  Params p;
  p.Text = "ffi";
  p.Style.Size = 40;
  p.Style.Family = "DejaVu Serif";
  auto on = sys.Layout(p);
  p.Style.Features = "liga=0";
  auto off = sys.Layout(p);
  ASSERT_EQ(on->Lines.size(), 1u);
  EXPECT_LT(on->Lines[0].Glyphs.size(), 3u);
  EXPECT_EQ(off->Lines[0].Glyphs.size(), 3u);
  // Caret stops split the ligature.
  float x0 = on->Caret(0).x, x1 = on->Caret(1).x, x3 = on->Caret(3).x;
  EXPECT_GT(x1, x0);
  EXPECT_LT(x1, x3);
}

TEST_F(LinuxEngine, LineBreaks) {
  // Whole words: an over-long word stays on its line.
  auto whole = Shape(e, U"abcdefghijkl mn", S("", 20), 40, false, true);
  ExpectStructure(whole, 15);
  EXPECT_EQ(whole[0].end, 13);
  // Otherwise it breaks between graphemes (the accented letter stays whole).
  std::u32string word = U"abcde\u0301fghijkl";
  auto broken = Shape(e, word, S("", 20), 40);
  ExpectStructure(broken, int64_t(word.size()));
  EXPECT_GT(broken.size(), 2u);
  for (const shapedLine& l : broken) EXPECT_NE(word[size_t(l.start)], U'\u0301');
  // CJK breaks between ideographs.
  std::u32string cjk = U"日本語の文章を折り返す";
  auto lines = Shape(e, cjk, S("", 20, "ja"), 65);
  ExpectStructure(lines, int64_t(cjk.size()));
  EXPECT_GE(lines.size(), 3u);
  for (const shapedLine& l : lines) EXPECT_LE(l.end - l.start, 3);
  // A hard break inside a paragraph (line separator) ends a line even without wrapping.
  auto hard = Shape(e, U"ab\u2028cd");
  ASSERT_EQ(hard.size(), 2u);
  EXPECT_EQ(hard[0].end, 3);
  // Every mandatory break character does so (vertical tab, form feed, carriage return, next line,
  // paragraph separator); break opportunities alone do not.
  for (char32_t c : {U'\v', U'\f', U'\r', U'\u0085', U'\u2029'}) {
    std::u32string t = U"ab";
    t += c;
    t += U"cd";
    auto lines = Shape(e, t);
    ExpectStructure(lines, 5);
    ASSERT_EQ(lines.size(), 2u) << uint32_t(c);
    EXPECT_EQ(lines[0].end, 3) << uint32_t(c);
  }
  auto one = Shape(e, U"one two-three \u65E5\u672C four");
  EXPECT_EQ(one.size(), 1u);
}

TEST_F(LinuxEngine, EmojiSequencesAreOneColourGlyph) {
  const std::u32string seqs[] = {
      U"\U0001F468\u200D\U0001F469\u200D\U0001F467",  // family (ZWJ)
      U"\U0001F44D\U0001F3FD",                        // thumbs up, medium skin tone
      U"\U0001F1EB\U0001F1F7",                        // flag of France
      U"1\uFE0F\u20E3",                               // keycap one
      U"\u2764\uFE0F",                                // red heart, emoji presentation
  };
  for (const std::u32string& s : seqs) {
    std::u32string text = U"a" + s + U"b";
    auto lines = Shape(e, text);
    ExpectStructure(lines, int64_t(text.size()));
    auto gs = All(lines);
    ASSERT_EQ(gs.size(), 3u) << "sequence of " << s.size();
    EXPECT_EQ(gs[1].Cluster, 1);
    EXPECT_EQ(gs[2].Cluster, int64_t(s.size()) + 1);
    bitmap b = e.glyph(gs[1].Font, gs[1].ID, 1, 0, 0, false);
    EXPECT_TRUE(b.color) << "sequence of " << s.size();
    // The bitmap font's metrics are read in its own units per em, like any other font's.
    EXPECT_GT(gs[1].Font->Ascent, 10);
    EXPECT_LT(gs[1].Font->Ascent + gs[1].Font->Descent, 40);
    // Scaled to the em size (20 px), premultiplied.
    EXPECT_GE(b.h, 16);
    EXPECT_LE(b.h, 26);
    for (size_t i = 0; i + 3 < b.pix.size(); i += 4) {
      ASSERT_LE(b.pix[i], b.pix[i + 3]);
      ASSERT_LE(b.pix[i + 1], b.pix[i + 3]);
      ASSERT_LE(b.pix[i + 2], b.pix[i + 3]);
    }
  }
  // Text presentation picks a text font.
  auto text = All(Shape(e, U"\u2764\uFE0E"));
  ASSERT_FALSE(text.empty());
  bitmap b = e.glyph(text[0].Font, text[0].ID, 1, 0, 0, false);
  EXPECT_FALSE(b.color);
  EXPECT_GT(b.w, 0);
}

TEST_F(LinuxEngine, GreyMasksAtFourDistinctPositions) {
  FontRef f = e.font(S("DejaVu Sans", 13));
  auto gs = All(Shape(e, U"a", S("DejaVu Sans", 13)));
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(e.positions(f, 1, false), (std::pair<int, bool>{4, true}));
  std::set<std::vector<uint8_t>> images;
  for (float off : {0.0f, 0.25f, 0.5f, 0.75f}) {
    bitmap b = e.glyph(f, gs[0].ID, 1, off, 0, true);
    EXPECT_FALSE(b.color);
    EXPECT_FALSE(b.subpixel);  // grey configuration: no per-channel masks
    EXPECT_EQ(b.pix.size(), size_t(b.w * b.h));
    EXPECT_GE(b.h, 6);
    EXPECT_LT(b.top, 0);
    images.insert(b.pix);
  }
  EXPECT_EQ(images.size(), 4u);
  EXPECT_FALSE(e.textParams().second);
  // A space has no ink.
  auto sp = All(Shape(e, U" ", S("DejaVu Sans", 13)));
  EXPECT_EQ(e.glyph(f, sp[0].ID, 1, 0, 0, false).w, 0);
}

TEST(LinuxEngineRaster, SubpixelMasksWhenFontconfigAsks) {
  auto e = MakeEngine("fonts-bgr.conf");
  EXPECT_TRUE(e->textParams().second);
  Style s = S("DejaVu Sans", 13);
  FontRef f = e->font(s);
  auto gs = All(e->shape(std::u32string(U"W"), s, {}, 0, false, false));
  bitmap b = e->glyph(f, gs[0].ID, 1, 0, 0, true);
  ASSERT_TRUE(b.subpixel);
  ASSERT_EQ(b.pix.size(), size_t(b.w * b.h * 4));
  bool fringe = false;
  for (size_t i = 0; i < b.pix.size(); i += 4) {
    int mean = (b.pix[i] + b.pix[i + 1] + b.pix[i + 2]) * 10 / 3;
    EXPECT_NEAR(b.pix[i + 3] * 10, mean, 10);
    fringe = fringe || b.pix[i] != b.pix[i + 2];
  }
  EXPECT_TRUE(fringe);
  // Without the caller's permission the same glyph is grey.
  bitmap g = e->glyph(f, gs[0].ID, 1, 0, 0, false);
  EXPECT_FALSE(g.subpixel);
  EXPECT_EQ(g.pix.size(), size_t(g.w * g.h));
}

// A glyph as FreeType draws it when asked directly: loaded and hinted (light) with the subpixel
// offset as the face's transform, then rendered in its slot.
struct DirectGlyph {
  std::vector<uint8_t> pix;  // rows of the bitmap's width in bytes
  int64_t left = 0, top = 0, width = 0, rows = 0;
};
DirectGlyph Direct(FT_Face face, uint32_t id, float pixels, float offset, FT_Render_Mode mode) {
  DirectGlyph d;
  EXPECT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72), 0);
  FT_Vector delta{FT_Pos(std::lround(double(offset) * 64)), 0};
  FT_Set_Transform(face, nullptr, &delta);
  FT_Error err = FT_Load_Glyph(face, id, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT);
  FT_Set_Transform(face, nullptr, nullptr);
  EXPECT_EQ(err, 0);
  if (err != 0 || FT_Render_Glyph(face->glyph, mode) != 0) return d;
  const FT_Bitmap& bm = face->glyph->bitmap;
  d.left = face->glyph->bitmap_left, d.top = -int64_t(face->glyph->bitmap_top);
  d.width = bm.width, d.rows = bm.rows;
  for (unsigned y = 0; y < bm.rows; y++)
    d.pix.insert(d.pix.end(), bm.buffer + y * bm.pitch, bm.buffer + y * bm.pitch + bm.width);
  return d;
}

// The engine loads and hints a glyph's outline once per size and renders its subpixel positions
// from that outline, with the pixels FreeType gives when each position is loaded on its own:
// hinted (DejaVu), autohinted (unhinted Noto) and CFF (Noto CJK) faces, grey and per-channel.
TEST(LinuxEngineRaster, SubpixelPositionsRenderFromOneOutline) {
  for (const char* conf : {"fonts-grey.conf", "fonts-bgr.conf"}) {
    auto owned = MakeEngine(conf);
    auto& eng = dynamic_cast<ft::engine&>(*owned);
    bool lcd = eng.textParams().second;
    // A face without hinting instructions, which FreeType's autohinter hints.
    std::string bytes = ReadFile(DataFile("colr-test.ttf"));
    ASSERT_TRUE(eng.registerFont(bytes, "").has_value());
    const std::pair<const char*, std::u32string> texts[] = {
        {"Navo Colr Test", U"A"},
        {"DejaVu Sans", U"0123456789 Wiggly@%"},
        {"DejaVu Sans Mono", U"0123456789 -+{}"},
        {"Noto Sans", U"0123456789 Wag"},
        {"Noto Sans CJK SC", U"\u4E2D\u6587\u5B57"},
    };
    int64_t checked = 0;
    for (const auto& [family, text] : texts) {
      for (float size : {10.0f, 11.0f, 13.0f}) {
        Style s = S(family, size);
        auto gs = All(eng.shape(text, s, {}, 0, false, false));
        ASSERT_FALSE(gs.empty());
        std::set<std::pair<const Font*, uint32_t>> distinct;
        for (const Glyph& g : gs) distinct.insert({g.Font.get(), g.ID});
        int64_t loads = eng.outlineLoads, renders = eng.outlineRenders;
        int64_t inked = 0;
        for (auto [font, id] : distinct) {
          FontRef f;
          for (const Glyph& g : gs)
            if (g.Font.get() == font && g.ID == id) f = g.Font;
          FT_Face face = static_cast<const ft::font*>(f.get())->f->ft;
          bool ink = false;
          for (float off : {0.0f, 0.25f, 0.5f, 0.75f}) {
            bitmap b = eng.glyph(f, id, 1, off, 0, true);
            if (b.w == 0) continue;  // a space
            ink = true;
            DirectGlyph d = Direct(face, id, size, off, lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL);
            ASSERT_EQ(b.subpixel, lcd);
            ASSERT_EQ(std::tie(b.left, b.top), std::tie(d.left, d.top))
                << family << " " << id << " at " << off;
            ASSERT_EQ(b.w * (lcd ? 3 : 1), d.width);
            ASSERT_EQ(b.h, d.rows);
            for (int64_t y = 0; y < b.h; y++)
              for (int64_t x = 0; x < d.width; x++) {
                // Per-channel masks come back as RGBA in the configuration's channel order.
                int64_t at = lcd ? (y * b.w + x / 3) * 4 + (2 - x % 3) : y * b.w + x;
                ASSERT_EQ(b.pix[size_t(at)], d.pix[size_t(y * d.width + x)])
                    << family << " " << size << " glyph " << id << " at " << off << " pixel " << x << ","
                    << y;
              }
            checked++;
          }
          inked += ink;
        }
        // One outline load per glyph at this size, one render per inked position.
        EXPECT_EQ(eng.outlineLoads - loads, int64_t(distinct.size())) << family << " " << size;
        EXPECT_EQ(eng.outlineRenders - renders, 4 * inked) << family << " " << size;
        // Drawn again at every position: no load, the renders only.
        loads = eng.outlineLoads, renders = eng.outlineRenders;
        for (auto [font, id] : distinct)
          for (const Glyph& g : gs)
            if (g.Font.get() == font && g.ID == id) {
              for (float off : {0.0f, 0.25f, 0.5f, 0.75f}) eng.glyph(g.Font, id, 1, off, 0, true);
              break;
            }
        EXPECT_EQ(eng.outlineLoads, loads);
        EXPECT_EQ(eng.outlineRenders - renders, 4 * inked);
      }
    }
    EXPECT_GT(checked, 200);
  }
}

TEST_F(LinuxEngine, HugeZoomIsRefusedBeforeRasterising) {
  FontRef f = e.font(S("DejaVu Sans", 20));
  auto gs = All(Shape(e, U"W\U0001F600", S("DejaVu Sans", 20)));
  ASSERT_EQ(gs.size(), 2u);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.glyph(f, gs[0].ID, 200, 0, 0, false).w, 0);  // 4000-pixel em
  EXPECT_EQ(e.glyph(gs[1].Font, gs[1].ID, 200, 0, 0, false).w, 0);
  EXPECT_GT(e.glyph(f, gs[0].ID, 40, 0, 0, false).w, 0);  // 800-pixel em still draws
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(LinuxEngine, DecorationsAndBaseline) {
  System sys(MakeEngine());
  Params p;
  p.Text = "ab";
  p.Style.Size = 20;
  p.Style.Family = "DejaVu Sans";
  auto l = sys.Layout(p);
  FontRef f = l->Lines[0].Glyphs[0].Font;
  auto u = sys.Decorate(l.get(), 0, 0, 2, 0, 0, 1, Underline, 0);
  ASSERT_EQ(u.size(), 1u);
  float y1 = l->Lines[0].Baseline;
  float top = std::round(y1) + std::round(-f->underlineTop);
  EXPECT_FLOAT_EQ(u[0].Top, std::ceil(8 * top - 0.5f) / 8);
  EXPECT_FLOAT_EQ(u[0].Bottom, float(std::ceil(8 * double(top + f->underlineThick) - 0.5) / 8));
  EXPECT_FLOAT_EQ(u[0].X0, 0);
  EXPECT_EQ(e.baseline(2.5f), 3);
  EXPECT_EQ(e.baseline(-2.5f), -3);
  EXPECT_EQ(e.baseline(2.4f), 2);
  EXPECT_FALSE(e.join());
}

TEST(LinuxEngineLayout, DecorationsFollowEachFontOfTheRange) {
  System sys(MakeEngine());
  Span small;
  small.End = 2;
  Span big;
  big.End = 4;
  big.Size = 30;
  Span back;
  back.End = 6;
  Params p;
  p.Text = "abcdef";
  p.Style.Size = 15;
  p.Spans = EncodeSpans({small, big, back});
  auto l = sys.Layout(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  auto strikes = sys.Decorate(l.get(), 0, 0, 6, 0, 0, 1, StrikeThrough, 0);
  ASSERT_EQ(strikes.size(), 3u);  // a font change and back
  EXPECT_EQ(strikes[0].X1, strikes[1].X0);
  EXPECT_GT(strikes[1].Bottom - strikes[1].Top, strikes[0].Bottom - strikes[0].Top);
  EXPECT_LT(strikes[1].Top, strikes[0].Top);  // the larger font strikes higher
  EXPECT_EQ(strikes[0].Top, strikes[2].Top);
  auto under = sys.Decorate(l.get(), 0, 1, 3, 0, 0, 1, Underline, 0);
  EXPECT_EQ(under.size(), 2u);
}

// A Font keeps its face alive: layouts held across the engine's font flush still draw.
TEST(LinuxEngineLifetime, FontsOutliveTheFlush) {
  System sys(MakeEngine());
  Params p;
  p.Text = "held";
  p.Style.Size = 20;
  auto held = sys.Layout(p);
  for (int i = 0; i < 520; i++) {
    Style s;
    s.Size = 8 + float(i) / 8;
    sys.Metrics(s);
  }
  sys.EndFrame();  // more than 512 fonts: tables dropped
  EXPECT_EQ(sys.cachedGlyphs(), 0u);
  sys.BeginFrame();
  for (const Glyph& g : held->Lines[0].Glyphs) EXPECT_TRUE(sys.Glyph(g.Font, g.ID, 1, g.X, 0, false).OK);
  auto again = sys.Layout(p);
  EXPECT_NE(again->Lines[0].Glyphs[0].Font, held->Lines[0].Glyphs[0].Font);
}

TEST(LinuxEngineSystem, SharedUsesTheLinuxEngine) {
  // The stub's fixed metrics (0.8 and 0.2 of the size) are not what DejaVu Sans has.
  Style s;
  s.Size = 10;
  auto m = System::Shared().Metrics(s);
  EXPECT_NE(m, (System::LineMetrics{8, 2, 10}));
  EXPECT_GT(m.ascent, 5);
  auto reg = System::Shared().RegisterFont("", "x");
  ASSERT_FALSE(reg.has_value());
  EXPECT_EQ(reg.error().Message(), "navo: no font data");
}

// ---- untrusted text: bounded time, no crash ----

TEST(LinuxEngineUntrusted, HostileParagraphs) {
  System sys(MakeEngine());
  auto timed = [&](const std::string& text, float width) {
    Params p;
    p.Text = text;
    p.Style.Size = 13;
    p.Width = width;
    auto t0 = std::chrono::steady_clock::now();
    auto l = sys.Shape(p);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(20)) << text.size();
    return l;
  };
  // A 1 MB line.
  std::string big;
  while (big.size() < (1 << 20)) big += "word\xD7\xA9 12 \xE7\x9B\xB4 ";
  auto l1 = timed(big, 0);
  EXPECT_EQ(l1->Lines.size(), 1u);
  auto l2 = timed(big.substr(0, 200000), 300);
  EXPECT_GT(l2->Lines.size(), 100u);
  // 10,000 combining marks on one letter.
  std::string marks = "a";
  for (int i = 0; i < 10000; i++) marks += "\xCC\x81";
  auto l3 = timed(marks + " b", 0);
  EXPECT_EQ(l3->Lines.size(), 1u);
  // 200 nested bidi embeddings.
  std::string nest;
  for (int i = 0; i < 200; i++) nest += (i % 2) ? "\xE2\x80\xAB" : "\xE2\x80\xAA";  // RLE, LRE
  nest += "abc \xD7\xA9\xD7\x9C";
  for (int i = 0; i < 200; i++) nest += "\xE2\x80\xAC";  // PDF
  timed(nest, 0);
  timed(nest, 10);
}

TEST_F(LinuxEngine, UnpairedSurrogatesAndOutOfRangeValues) {
  std::u32string text = U"a";
  text += char32_t(0xD800);
  text += U"b";
  text += char32_t(0xDFFF);
  text += char32_t(0x110000);
  text += char32_t(0xFFFFFFFF);
  auto lines = Shape(e, text, S(), 30);
  ExpectStructure(lines, int64_t(text.size()));
}

}  // namespace
}  // namespace navo::text

namespace navo::text {
namespace {

// The same table the DirectWrite engine's test checks under Wine.
TEST(LinuxEngineFonts, AgreesWithTheDirectWriteEngineOnTheSameFiles) {
  auto e = MakeEngine();
  for (const fontAnswer& a : fontAnswers()) {
    SCOPED_TRACE(a.family);
    ASSERT_TRUE(e->registerFont(ReadFile(a.file), "").has_value());
    FontRef f = e->font(S(a.family, 20));
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->Ascent, a.ascent, kAnswerTolerance);
    EXPECT_NEAR(f->Descent, a.descent, kAnswerTolerance);
    EXPECT_NEAR(f->LineGap, a.lineGap, kAnswerTolerance);
    EXPECT_NEAR(f->underlineTop, a.underlineTop, kAnswerTolerance);
    EXPECT_NEAR(f->underlineThick, a.underlineThick, kAnswerTolerance);
    std::u32string hello = U"Hello";
    auto lines =
        e->shape(std::span<const char32_t>(hello.data(), hello.size()), S(a.family, 20), {}, 0, false, false);
    std::vector<float> adv;
    for (const Glyph& g : All(lines)) adv.push_back(g.Advance);
    ASSERT_EQ(adv.size(), a.hello.size());
    for (size_t i = 0; i < adv.size(); i++) EXPECT_NEAR(adv[i], a.hello[i], kAnswerTolerance) << i;
  }
}

}  // namespace
}  // namespace navo::text
