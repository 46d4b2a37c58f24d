// The DirectWrite engine on real fonts. Under Wine the Debian fonts (Liberation, DejaVu, Noto;
// fonts-liberation and fonts-dejavu-core in scripts/install-deps.sh) are system fonts without
// any set-up: Wine 8 lists what fontconfig finds. Wine rasterises with FreeType, so images are
// checked for bounds and ink, never bytes. Wine 8 answers no hit tests, so positions there come
// from the draw callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "font_answers.h"
#include "navo/internal/text/dwengine_windows.h"
#include "navo/internal/text/system.h"

namespace navo::text::dw {
namespace {

std::unique_ptr<Engine> Make(const dwriteOptions& o = {}) {
  auto made = newDWriteEngine(o);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().Message());
  return made ? std::move(*made) : nullptr;
}

engine& DW(const std::unique_ptr<Engine>& e) { return dynamic_cast<engine&>(*e); }

// A Linux path as Wine sees it (drive Z: is the root).
std::string ReadFile(const std::string& path) {
  std::string out;
  std::string wine = path.starts_with("/") ? "Z:" + path : path;
  FILE* f = std::fopen(wine.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

std::string DataFile(const std::string& name) {
  const char* src = std::getenv("PELKO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/data/text/" + name;
}

Style S(std::string family, float size = 20) {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  return s;
}

std::vector<shapedLine> Shape(Engine& e, const std::u32string& text, const Style& s,
                              std::vector<Span> spans = {}, float width = 0, bool rtl = false,
                              bool whole = false) {
  return e.shape(std::span<const char32_t>(text.data(), text.size()), s, spans, width, rtl, whole);
}

std::vector<Glyph> All(const std::vector<shapedLine>& lines) {
  std::vector<Glyph> out;
  for (const shapedLine& l : lines)
    for (const shapedRun& r : l.runs) out.insert(out.end(), r.glyphs.begin(), r.glyphs.end());
  return out;
}

void ExpectCovers(const std::vector<shapedLine>& lines, int64_t n) {
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().start, 0);
  EXPECT_EQ(lines.back().end, n);
  for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i].start, lines[i - 1].end);
}

bool Inked(const bitmap& b) {
  return std::any_of(b.pix.begin(), b.pix.end(), [](uint8_t v) { return v != 0; });
}

TEST(DWriteEngine, StartsWithTheFactoryAndItsViews) {
  auto e = Make();
  ASSERT_TRUE(e);
  engine& d = DW(e);
  EXPECT_TRUE(d.factory2);
  EXPECT_TRUE(d.factory3);
  EXPECT_TRUE(d.factory5);
  EXPECT_TRUE(d.system);
  EXPECT_FALSE(d.locale.empty());
  EXPECT_FALSE(e->join());
  EXPECT_EQ(e->baseline(2.5f), 3);
  EXPECT_EQ(e->baseline(-2.5f), -3);
}

TEST(DWriteEngine, AMissingLibraryGivesTheStubAndOneLogLine) {
  auto direct = newDWriteEngine({.library = "navo-missing-dwrite.dll"});
  ASSERT_FALSE(direct.has_value());
  EXPECT_NE(direct.error().Message().find("navo-missing-dwrite.dll"), std::string::npos)
      << direct.error().Message();

  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  base::SetLogStream(log);
  setPlatformEngineOptions({.library = "navo-missing-dwrite.dll"});
  System sys;
  System::LineMetrics m = sys.Metrics(S("Liberation Sans", 10));
  setPlatformEngineOptions({});
  base::SetLogStream(stderr);
  // The stub's metrics: ascent 0.8 and descent 0.2 of the size.
  EXPECT_FLOAT_EQ(m.ascent, 8);
  EXPECT_FLOAT_EQ(m.descent, 2);
  std::rewind(log);
  std::string text;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
  std::fclose(log);
  EXPECT_NE(text.find("navo: cannot load navo-missing-dwrite.dll"), std::string::npos) << text;
  EXPECT_NE(text.find(": text will not show"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(DWriteEngine, FamiliesResolveOverWinesFamilies) {
  auto e = Make();
  engine& d = DW(e);
  ASSERT_TRUE(d.hasSystem("Liberation Sans"));
  ASSERT_TRUE(d.hasSystem("dejavu sans"));
  EXPECT_EQ(d.familyOf("Nope, 'Liberation Sans'"), (family{"Liberation Sans", false}));
  // Wine has none of the generic candidates, so the generic entries fall through.
  bool windowsFonts = d.hasSystem("Segoe UI") || d.hasSystem("Tahoma") || d.hasSystem("Arial");
  if (!windowsFonts) {
    EXPECT_EQ(d.familyOf(""), (family{"Segoe UI", false}));
    EXPECT_EQ(d.familyOf("monospace, DejaVu Sans Mono"), (family{"DejaVu Sans Mono", false}));
  }
  // A name holding a zero code point is asked for as the empty string and never exists.
  EXPECT_FALSE(d.hasSystem(std::string("Liberation\0Sans", 16)));
  // A one-family list gets no chain, remembered as none; a two-family list gets one.
  EXPECT_EQ(d.fallback("Liberation Sans"), nullptr);
  EXPECT_EQ(d.fallbacks.count("Liberation Sans"), 1u);
  EXPECT_NE(d.fallback("Liberation Sans, DejaVu Sans"), nullptr);
  // Listing.
  auto list = e->systemFamilies();
  ASSERT_TRUE(list);
  std::vector<FontFamily> fams = list();
  auto find = [&](const std::string& n) {
    return std::find_if(fams.begin(), fams.end(), [&](const FontFamily& f) { return f.Name == n; });
  };
  ASSERT_NE(find("Liberation Sans"), fams.end());
  ASSERT_NE(find("DejaVu Sans Mono"), fams.end());
  EXPECT_FALSE(find("Liberation Sans")->Monospaced);
  EXPECT_TRUE(find("DejaVu Sans Mono")->Monospaced);
}

TEST(DWriteEngine, FormatsEmptyAtTheBoundAndFontsComePerSize) {
  auto e = Make();
  engine& d = DW(e);
  for (int i = 0; i < 256; i++) ASSERT_NE(d.format(S("Liberation Sans", 10 + float(i) / 4)), nullptr);
  EXPECT_EQ(d.formats.size(), 256u);
  ASSERT_NE(d.format(S("Liberation Sans", 99)), nullptr);
  EXPECT_EQ(d.formats.size(), 1u);

  FontRef a = e->font(S("Liberation Sans", 12));
  FontRef b = e->font(S("Liberation Sans", 12.5f));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->native, b->native);
  EXPECT_EQ(e->font(S("Liberation Sans", 12)), a);
  EXPECT_EQ(DW(e).fontCount(), 2);
  // Weights and sizes are normalised before matching.
  Style w = S("Liberation Sans", 12);
  w.Weight = -5;
  EXPECT_EQ(e->font(w), a);
  w.Weight = 1200;
  Style w999 = S("Liberation Sans", 12);
  w999.Weight = 999;
  EXPECT_EQ(e->font(w), e->font(w999));
  EXPECT_EQ(e->font(S("Liberation Sans", 0))->Size, 14);
  // A list of missing families resolves like the empty list (the system-ui family).
  FontRef missing = e->font(S("No Such Family Anywhere", 12)), ui = e->font(S("", 12));
  EXPECT_EQ(missing ? missing->native : nullptr, ui ? ui->native : nullptr);
  d.forgetFonts();
  EXPECT_EQ(d.fontCount(), 0);
  FontRef again = e->font(S("Liberation Sans", 12));
  EXPECT_NE(again, a);
}

// A Font keeps its face for its whole life: layouts that still hold fonts after the engine
// forgot them, or after registrations dropped the application faces, still draw.
TEST(DWriteEngine, FontsOutliveForgetFontsAndRegistrations) {
  auto e = Make();
  engine& d = DW(e);
  std::string mono = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_FALSE(mono.empty());
  ASSERT_TRUE(e->registerFont(mono, "Held Mono").has_value());
  FontRef app = e->font(S("Held Mono", 30));
  FontRef sys = e->font(S("Liberation Sans", 30));
  ASSERT_TRUE(app && sys);
  auto lines = Shape(*e, U"A", S("Held Mono", 30));
  std::vector<Glyph> gs = All(lines);
  ASSERT_EQ(gs.size(), 1u);
  d.forgetFonts();
  ASSERT_TRUE(e->registerFont(ReadFile("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"), "")
                  .has_value());
  ASSERT_TRUE(e->registerFont(mono, "Other Mono").has_value());
  for (int i = 0; i < 3; i++) e->font(S("Other Mono", float(10 + i)));
  d.forgetFonts();
  bitmap held = e->glyph(gs[0].Font, gs[0].ID, 1, 0, 0, false);
  EXPECT_GT(held.w, 0);
  EXPECT_TRUE(Inked(held));
  bitmap s = e->glyph(sys, 36, 1, 0, 0, false);  // Liberation's "A"
  EXPECT_TRUE(Inked(s));
}

TEST(DWriteEngine, RegistersApplicationFontsAndRefusesWhatIsNotOne) {
  auto e = Make();
  engine& d = DW(e);
  std::string bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_FALSE(bytes.empty());
  auto empty = e->registerFont("", "X");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "navo: no font data");
  std::string junk(4096, '\0');
  uint32_t x = 12345;
  for (char& c : junk) c = char((x = x * 1103515245 + 12345) >> 16);
  auto bad = e->registerFont(junk, "Junk");
  ASSERT_FALSE(bad.has_value());
  // Wine's font set builder refuses the file itself (DWRITE_E_FILEFORMAT); a builder that takes
  // it finds no family in it.
  EXPECT_TRUE(bad.error().Message() == "navo: cannot add font (HRESULT 0x88985000)" ||
              bad.error().Message() == "navo: cannot add font: not a font DirectWrite reads")
      << bad.error().Message();
  EXPECT_TRUE(e->appFamilies().empty());
  EXPECT_TRUE(d.aliases.empty());
  EXPECT_TRUE(d.files.empty());
  EXPECT_FALSE(d.custom);

  ASSERT_TRUE(e->registerFont(bytes, "").has_value());
  EXPECT_EQ(e->appFamilies(), (std::vector<FontFamily>{{"DejaVu Sans Mono", true, false}}));
  EXPECT_EQ(d.familyOf("dejavu SANS mono"), (family{"DejaVu Sans Mono", true}));
  FontRef f = e->font(S("DEJAVU SANS MONO"));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->thin);
  ASSERT_TRUE(e->registerFont(bytes, "Mine Mono").has_value());
  auto fams = e->appFamilies();
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[1], (FontFamily{"Mine Mono", true, false}));
  EXPECT_EQ(d.familyOf("MINE mono"), (family{"DejaVu Sans Mono", true}));
  EXPECT_TRUE(e->font(S("mine mono")));
  // Junk after success changes nothing.
  ASSERT_FALSE(e->registerFont(junk, "Junk").has_value());
  EXPECT_EQ(e->appFamilies().size(), 2u);
  EXPECT_EQ(d.files.size(), 2u);
}

// A registered "Courier New" is an application font and never thin.
TEST(DWriteEngine, ApplicationCourierNewIsNotThin) {
  auto e = Make();
  ASSERT_TRUE(e->registerFont(ReadFile("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"),
                              "Courier New")
                  .has_value());
  FontRef f = e->font(S("Courier New"));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->thin);
  EXPECT_EQ(DW(e).familyOf("courier new"), (family{"Liberation Mono", true}));
}

TEST(DWriteEngine, HidingTheNewerFactoriesRunsTheOlderPaths) {
  auto e = Make({.library = "", .hideFactory2 = true, .hideFactory3 = true, .hideFactory5 = true});
  engine& d = DW(e);
  EXPECT_FALSE(d.factory2);
  auto st = e->registerFont(ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), "");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "navo: adding fonts needs Windows 10 version 1703 or later");
  EXPECT_EQ(d.fallback("Liberation Sans, DejaVu Sans"), nullptr);
  FontRef f = e->font(S("Liberation Sans", 30));
  ASSERT_TRUE(f);
  // Grey coverage from the first-generation analysis and its ClearType texture.
  bitmap b = e->glyph(f, 36, 1, 0, 0, false);
  EXPECT_GT(b.w, 0);
  EXPECT_EQ(b.pix.size(), size_t(b.w * b.h));
  EXPECT_FALSE(b.subpixel);
  EXPECT_TRUE(Inked(b));
  auto lines = Shape(*e, U"Hello", S("Liberation Sans"));
  EXPECT_EQ(All(lines).size(), 5u);
  auto [n, round] = e->positions(f, 1, false);
  EXPECT_GE(n, 1);
  EXPECT_TRUE(round);
}

TEST(DWriteEngine, LinesCoverTheParagraphInEveryWrapMode) {
  auto e = Make();
  std::u32string text = U"The quick brown fox jumps over the lazy dog   ";
  Style s = S("Liberation Sans");
  auto one = Shape(*e, text, s);
  ExpectCovers(one, int64_t(text.size()));
  EXPECT_EQ(one.size(), 1u);
  auto wrapped = Shape(*e, text, s, {}, 120);
  ExpectCovers(wrapped, int64_t(text.size()));
  EXPECT_GT(wrapped.size(), 2u);
  // Trailing spaces stay on the line they end.
  for (size_t i = 0; i + 1 < wrapped.size(); i++) EXPECT_EQ(text[size_t(wrapped[i].end - 1)], U' ');
  EXPECT_EQ(wrapped.back().end, int64_t(text.size()));
  // Whole words: the same text breaks only between words, never inside one.
  auto whole = Shape(*e, text, s, {}, 120, false, true);
  ExpectCovers(whole, int64_t(text.size()));
  EXPECT_GT(whole.size(), 2u);
  for (const shapedLine& l : whole)
    EXPECT_TRUE(l.end == int64_t(text.size()) || text[size_t(l.end - 1)] == U' ');
  // A word longer than the width stays whole with WHOLE_WORD. (WRAP breaks it on Windows; Wine 8
  // has no emergency breaks, so that is not asked of it.)
  std::u32string word = U"Incomprehensibilities";
  auto kept = Shape(*e, word, s, {}, 60, false, true);
  ExpectCovers(kept, int64_t(word.size()));
  EXPECT_EQ(kept.size(), 1u);
  ExpectCovers(Shape(*e, word, s, {}, 60, false, false), int64_t(word.size()));
  EXPECT_TRUE(Shape(*e, U"", s).empty());
}

TEST(DWriteEngine, HebrewRunsRightToLeft) {
  auto e = Make();
  std::u32string text = U"\u05E9\u05DC\u05D5\u05DD";
  auto lines = Shape(*e, text, S("DejaVu Sans"), {}, 0, true);
  ExpectCovers(lines, 4);
  std::vector<Glyph> gs = All(lines);
  ASSERT_EQ(gs.size(), 4u);
  std::sort(gs.begin(), gs.end(), [](const Glyph& a, const Glyph& b) { return a.Cluster < b.Cluster; });
  for (size_t i = 0; i < gs.size(); i++) {
    EXPECT_TRUE(gs[i].RTL);
    EXPECT_NE(gs[i].ID, 0u);
    if (i) {
      EXPECT_LT(gs[i].X, gs[i - 1].X);
    }
  }
}

TEST(DWriteEngine, ATabIsOneObjectGlyph) {
  auto e = Make();
  auto lines = Shape(*e, U"a\tb", S("Liberation Sans"));
  ASSERT_EQ(lines.size(), 1u);
  std::vector<Glyph> gs = All(lines);
  int tabs = 0;
  for (const Glyph& g : gs) {
    if (g.Cluster != 1) continue;
    tabs++;
    EXPECT_TRUE(g.Object);
    EXPECT_GT(g.Advance, 0);
    EXPECT_EQ(g.Font, e->font(S("Liberation Sans")));
  }
  if (tabs == 0 && gs.size() == 2 && gs[1].X == gs[0].Advance)
    GTEST_SKIP()
        << "Wine 8 lays a tab out with no width (no tab stops), so there is no tab to turn into a glyph";
  EXPECT_EQ(tabs, 1);
}

TEST(DWriteEngine, ObjectRunesBecomeOneRunEach) {
  auto e = Make();
  std::u32string text = U"x\uFFFC\uFFFC\uFFFCy";
  std::vector<Span> spans(3);
  spans[0].End = 1;
  spans[1].End = 4;
  spans[1].ObjectWidth = 20;
  spans[1].ObjectHeight = 10;
  spans[2].End = 5;
  auto lines = Shape(*e, text, S("Liberation Sans"), spans);
  ASSERT_EQ(lines.size(), 1u);
  std::vector<const shapedRun*> objects;
  for (const shapedRun& r : lines[0].runs)
    if (!r.font) objects.push_back(&r);
  ASSERT_EQ(objects.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(objects[i]->start, int64_t(i) + 1);
    EXPECT_EQ(objects[i]->end, int64_t(i) + 2);
    ASSERT_EQ(objects[i]->glyphs.size(), 1u);
    EXPECT_EQ(objects[i]->glyphs[0].Advance, 20);
    if (i) {
      EXPECT_NEAR(objects[i]->glyphs[0].X - objects[i - 1]->glyphs[0].X, 20, 0.01);
    }
  }
  // What each object reports to DirectWrite.
  inlineObject box(20, 10);
  DWRITE_INLINE_OBJECT_METRICS m{};
  ASSERT_EQ(box.GetMetrics(&m), S_OK);
  EXPECT_EQ(m.width, 20);
  EXPECT_EQ(m.height, 10);
  EXPECT_EQ(m.baseline, 10);
  EXPECT_FALSE(m.supportsSideways);
}

TEST(DWriteEngine, SpacingAndFeatures) {
  auto e = Make();
  Style s = S("DejaVu Sans");
  auto plain = All(Shape(*e, U"office", s));
  s.LetterSpacing = 1.5f;
  auto spaced = All(Shape(*e, U"office", s));
  ASSERT_EQ(plain.size(), spaced.size());
  for (size_t i = 0; i < plain.size(); i++) EXPECT_NEAR(spaced[i].Advance, plain[i].Advance + 1.5f, 0.01);
  // DejaVu Sans ligates "ffi"; liga=0 keeps three glyphs.
  Style lig = S("DejaVu Sans");
  size_t with = All(Shape(*e, U"ffi", lig)).size();
  lig.Features = "liga=0";
  size_t without = All(Shape(*e, U"ffi", lig)).size();
  EXPECT_LT(with, without);
  EXPECT_EQ(without, 3u);
  // Span weights apply to their range; 0 keeps the base weight. (Weights above 999 are set as
  // 999, which Wine 8's layout matches to the regular face, so 700 is asked here.)
  std::vector<Span> spans(2);
  spans[0].End = 1;
  spans[0].Weight = 700;
  spans[1].End = 2;
  auto weighted = All(Shape(*e, U"ab", S("Liberation Sans"), spans));
  ASSERT_EQ(weighted.size(), 2u);
  auto weightOf = [&](const FontRef& f) {
    comPtr<IDWriteFont> font;
    if (FAILED(DW(e).system->GetFontFromFontFace(static_cast<IDWriteFontFace*>(f->native), font.put())))
      return 0;
    return int(font->GetWeight());
  };
  EXPECT_EQ(weightOf(weighted[0].Font), 700);
  EXPECT_EQ(weightOf(weighted[1].Font), 400);
}

TEST(DWriteEngine, AFamilyListChainBringsInALaterFamily) {
  auto e = Make();
  // The chess king: DejaVu Sans has it, Liberation Sans does not.
  auto gs = All(Shape(*e, U"a\u2654", S("Liberation Sans, DejaVu Sans")));
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(gs[0].Font, e->font(S("Liberation Sans")));
  EXPECT_EQ(gs[1].Font->native, e->font(S("DejaVu Sans"))->native);
  EXPECT_NE(gs[1].ID, 0u);
  auto single = All(Shape(*e, U"a\u2654", S("Liberation Sans")));
  ASSERT_EQ(single.size(), 2u);
  // Without the chain the king does not come from DejaVu Sans (Wine leaves it to Liberation's
  // missing glyph; Windows finds it in its own fallback fonts).
  EXPECT_NE(single[1].Font->native, e->font(S("DejaVu Sans"))->native);
}

TEST(DWriteEngine, GlyphImages) {
  auto e = Make();
  engine& d = DW(e);
  FontRef f = e->font(S("Liberation Sans", 20));
  ASSERT_TRUE(f);
  UINT32 chars[2] = {'A', ' '};
  UINT16 ids[2] = {0, 0};
  ASSERT_EQ(static_cast<IDWriteFontFace*>(f->native)->GetGlyphIndices(chars, 2, ids), S_OK);
  std::vector<Glyph> gs(2);
  gs[0].ID = ids[0], gs[1].ID = ids[1];
  ASSERT_NE(ids[0], 0);
  bitmap a = e->glyph(f, gs[0].ID, 1, 0, 0, false);
  EXPECT_GT(a.w, 5);
  EXPECT_GT(a.h, 10);
  EXPECT_LT(a.top, 0);
  EXPECT_EQ(a.pix.size(), size_t(a.w * a.h));
  EXPECT_FALSE(a.subpixel);
  EXPECT_FALSE(a.color);
  EXPECT_TRUE(Inked(a));
  EXPECT_EQ(e->glyph(f, gs[1].ID, 1, 0, 0, false).w, 0);  // a space has no ink
  bitmap high = e->glyph(f, gs[0].ID + 0x10000, 1, 0, 0, false);
  EXPECT_EQ(high.w, a.w);
  EXPECT_EQ(high.pix, a.pix);
  // The ClearType path: four bytes per pixel.
  d.settings();
  d.rendering.clearType = true;
  d.rendering.aliased = false;
  bitmap ct = e->glyph(f, gs[0].ID, 1, 0, 0, true);
  EXPECT_TRUE(ct.subpixel);
  EXPECT_GT(ct.w, 0);
  EXPECT_EQ(ct.pix.size(), size_t(ct.w * ct.h * 4));
  EXPECT_TRUE(Inked(ct));
  // Smoothing off: grey coverage from an aliased analysis, whatever the wish.
  d.rendering.aliased = true;
  bitmap mono = e->glyph(f, gs[0].ID, 1, 0, 0, true);
  EXPECT_FALSE(mono.subpixel);
  EXPECT_EQ(mono.pix.size(), size_t(mono.w * mono.h));
  EXPECT_EQ(e->positions(f, 1, true).first, 1);
}

// A glyph beyond the cache's 2048 pixels is refused from its bounds: no texture is made and the
// scratch buffer never grows to hold one.
TEST(DWriteEngine, HugeGlyphsAreRefusedBeforeTextures) {
  auto e = Make();
  engine& d = DW(e);
  FontRef f = e->font(S("Liberation Sans", 20));
  d.settings();
  d.rendering.clearType = true;
  d.rendering.aliased = false;
  EXPECT_EQ(e->glyph(f, 36, 200, 0, 0, true).w, 0);
  EXPECT_EQ(e->glyph(f, 36, 200, 0, 0, false).w, 0);
  EXPECT_EQ(d.scratch.capacity(), 0u);
  bitmap fits = e->glyph(f, 36, 40, 0, 0, true);
  EXPECT_GT(fits.w, 0);
  EXPECT_LE(d.scratch.size(), size_t(3 * fits.w * fits.h));
}

TEST(DWriteEngine, DecorationsUseTheFontsMetrics) {
  auto e = Make();
  FontRef f = e->font(S("Liberation Sans", 20));
  Line line;
  line.Baseline = 18.4f;
  for (const Glyph& g : All(Shape(*e, U"Hello", S("Liberation Sans", 20)))) line.Glyphs.push_back(g);
  decoRange r{.line = &line, .i = 0, .j = 5, .font = f, .x = 0, .y = 0, .scale = 1, .d = Underline};
  auto under = e->decorate(r);
  ASSERT_EQ(under.size(), 1u);
  // round(18.4) + round(-underlineTop) with Liberation's underline 0.65 below the baseline.
  EXPECT_EQ(under[0].Top, 18 + std::round(-f->underlineTop));
  EXPECT_NEAR(under[0].Bottom - under[0].Top, f->underlineThick, 0.13);
  EXPECT_EQ(under[0].X0, 0);
  r.d = StrikeThrough;
  auto strike = e->decorate(r);
  ASSERT_EQ(strike.size(), 1u);
  EXPECT_LT(strike[0].Top, 18.4f);
}

TEST(DWriteEngine, AgreesWithTheLinuxEngineOnTheSameFiles) {
  auto e = Make();
  for (const fontAnswer& a : fontAnswers()) {
    SCOPED_TRACE(a.family);
    FontRef f = e->font(S(a.family, 20));
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->Ascent, a.ascent, kAnswerTolerance);
    EXPECT_NEAR(f->Descent, a.descent, kAnswerTolerance);
    EXPECT_NEAR(f->LineGap, a.lineGap, kAnswerTolerance);
    EXPECT_NEAR(f->underlineTop, a.underlineTop, kAnswerTolerance);
    EXPECT_NEAR(f->underlineThick, a.underlineThick, kAnswerTolerance);
    std::vector<float> adv;
    for (const Glyph& g : All(Shape(*e, U"Hello", S(a.family, 20)))) adv.push_back(g.Advance);
    ASSERT_EQ(adv.size(), a.hello.size());
    for (size_t i = 0; i < adv.size(); i++) EXPECT_NEAR(adv[i], a.hello[i], kAnswerTolerance) << i;
  }
}

// Two Systems shaping paragraphs with inline objects at the same time: each call keeps its own
// objects and recorded runs, so neither sees the other's.
TEST(DWriteEngine, TwoSystemsShapeAtOnce) {
  System a, b;
  std::atomic<int> wrong{0};
  auto work = [&](System& sys, float width) {
    for (int i = 0; i < 60; i++) {
      Params p;
      p.Text = "ab\xEF\xBF\xBC\xEF\xBF\xBC cd " + std::to_string(i);
      p.Style = S("Liberation Sans", 20);
      std::vector<Span> spans(3);
      spans[0].End = 2;
      spans[1].End = 4;
      spans[1].ObjectWidth = width;
      spans[1].ObjectHeight = 10;
      spans[2].End = 100;
      p.Spans = EncodeSpans(spans);
      auto l = sys.Layout(p);
      int objects = 0;
      float second = -1, after = -1;
      for (const Line& line : l->Lines)
        for (const Glyph& g : line.Glyphs) {
          if (g.Cluster == 2 || g.Cluster == 3) {
            objects++;
            if (g.Advance != width) wrong++;
          }
          if (g.Cluster == 3) second = g.X;
          if (g.Cluster == 4) after = g.X;
        }
      if (objects != 2) wrong++;
      // The text after the objects stands where DirectWrite placed it after this call's boxes.
      if (std::abs(after - (second + width)) > 0.01f) wrong++;
    }
  };
  std::thread ta([&] { work(a, 20); });
  std::thread tb([&] { work(b, 33); });
  ta.join();
  tb.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A tiny font whose one glyph has two colour layers (tools/make_colr_font.py).
TEST(DWriteEngine, ColourLayersUnderWine) {
  std::string bytes = ReadFile(DataFile("colr-test.ttf"));
  ASSERT_FALSE(bytes.empty()) << "tests/data/text/colr-test.ttf is made by tools/make_colr_font.py";
  auto e = Make();
  ASSERT_TRUE(e->registerFont(bytes, "").has_value());
  FontRef f = e->font(S("Navo Colr Test", 40));
  ASSERT_TRUE(f);
  auto gs = All(Shape(*e, U"A", S("Navo Colr Test", 40)));
  ASSERT_EQ(gs.size(), 1u);
  ASSERT_NE(gs[0].ID, 0u);
  engine& d = DW(e);
  if (!d.isColor(static_cast<IDWriteFontFace*>(f->native)))
    GTEST_SKIP() << "Wine's DirectWrite does not report the COLR font as a colour font";
  bitmap b = e->glyph(f, gs[0].ID, 1, 0, 0, false);
  if (!b.color) GTEST_SKIP() << "Wine's DirectWrite gives no colour layers for the COLR glyph";
  EXPECT_GT(b.w, 0);
  EXPECT_EQ(b.pix.size(), size_t(b.w * b.h * 4));
  EXPECT_TRUE(Inked(b));
}

// A long wrapped paragraph of tabs and inline objects: every tab becomes one object glyph and
// every object one run, each on the line that holds it. (Under Wine, where hit tests fail, both
// are placed from the drawing, looked up once per paragraph rather than walked per tab.)
TEST(DWriteEngine, ALongParagraphKeepsEveryTabAndObjectOnItsLine) {
  auto e = Make();
  const std::u32string piece = U"static\tint value(const char* name) {\treturn \uFFFC lookup(name); } ";
  std::u32string text;
  std::vector<Span> spans;
  auto textTo = [&](size_t end) {
    Span s;
    s.End = int64_t(end);
    spans.push_back(s);
  };
  int64_t tabs = 0, objects = 0;
  while (text.size() < 16000) {
    for (char32_t c : piece) {
      if (c == U'\uFFFC') {
        if (spans.empty() || spans.back().End != int64_t(text.size())) textTo(text.size());
        Span o;
        o.End = int64_t(text.size()) + 1;
        o.ObjectWidth = 12;
        o.ObjectHeight = 8;
        spans.push_back(o);
        objects++;
      }
      tabs += c == U'\t';
      text.push_back(c);
    }
  }
  textTo(text.size());
  auto lines = Shape(*e, text, S("DejaVu Sans", 13), spans, 400);
  ExpectCovers(lines, int64_t(text.size()));
  EXPECT_GT(lines.size(), 100u);
  int64_t tabGlyphs = 0, objectRuns = 0;
  for (const shapedLine& l : lines) {
    for (const shapedRun& r : l.runs) {
      if (!r.font) {
        objectRuns++;
        EXPECT_EQ(text[size_t(r.start)], U'\uFFFC');
        EXPECT_TRUE(r.start >= l.start && r.end <= l.end) << r.start;
        continue;
      }
      for (const Glyph& g : r.glyphs) {
        if (!g.Object) continue;
        tabGlyphs++;
        EXPECT_EQ(text[size_t(g.Cluster)], U'\t') << g.Cluster;
        EXPECT_TRUE(g.Cluster >= l.start && g.Cluster < l.end) << g.Cluster;
      }
    }
  }
  EXPECT_EQ(objectRuns, objects);
  if (tabGlyphs == 0) GTEST_SKIP() << "Wine 8 lays a tab out with no width (no tab stops)";
  EXPECT_EQ(tabGlyphs, tabs);
}

}  // namespace
}  // namespace navo::text::dw
