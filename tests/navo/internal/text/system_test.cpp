#include <gtest/gtest.h>

#include "fake_engine.h"
#include "navo/internal/text/system.h"

namespace navo::text {
namespace {

using testing::FakeEngine;

Params SizedParams(std::string text, float size = 10) {
  Params p;
  p.Text = std::move(text);
  p.Style.Size = size;
  return p;
}

TEST(System, StubEngineMetrics) {
  System sys(std::make_unique<stubEngine>());
  auto l = sys.Layout(SizedParams("abc"));
  ASSERT_EQ(l->Lines.size(), 1u);
  EXPECT_EQ(l->Lines[0].Width, 15);
  EXPECT_EQ(l->Lines[0].Ascent, 8);
  EXPECT_EQ(l->Lines[0].Descent, 2);
  EXPECT_EQ(l->Width, 15);
  EXPECT_EQ(l->Height, 10);
  ASSERT_EQ(l->Lines[0].Glyphs.size(), 3u);
  EXPECT_EQ(l->Lines[0].Glyphs[2].X, 10);
  EXPECT_EQ(l->Lines[0].Glyphs[2].Y, 8);
  EXPECT_EQ(l->Lines[0].Glyphs[2].Runes, 1);
  EXPECT_EQ(l->Lines[0].Glyphs[2].Size, 10);
  Style s;
  s.Size = 10;
  EXPECT_EQ(sys.Metrics(s), (System::LineMetrics{8, 2, 10}));
  s.Size = 20;
  EXPECT_EQ(sys.Metrics(s), (System::LineMetrics{16, 4, 20}));
  s.LineHeight = 1.5f;
  EXPECT_EQ(sys.Metrics(s).lineHeight, 30);

  uint64_t gen = sys.Generation();
  auto reg = sys.RegisterFont("font bytes", "Mine");
  ASSERT_FALSE(reg.has_value());
  EXPECT_EQ(reg.error().Message(), "navo: this system has no text engine to add fonts to");
  EXPECT_EQ(sys.Generation(), gen);
  EXPECT_TRUE(sys.FontFamilies().empty());
  EXPECT_EQ(sys.MaskAtlas->W, 256);
  EXPECT_EQ(sys.MaskAtlas->BPP, 1);
  EXPECT_EQ(sys.ColorAtlas->W, 1);
  EXPECT_EQ(sys.ColorAtlas->BPP, 4);
  EXPECT_EQ(&System::Shared(), &System::Shared());
}

TEST(System, CacheHitsAndShape) {
  System sys(std::make_unique<stubEngine>());
  auto a = sys.Layout(SizedParams("hello"));
  auto b = sys.Layout(SizedParams("hello"));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(sys.LayoutsMade(), 1u);
  Params neg = SizedParams("hello");
  neg.Width = -0.0f;  // 0 and -0 are one key
  EXPECT_EQ(sys.Layout(neg).get(), a.get());
  auto c = sys.Shape(SizedParams("hello"));
  auto d = sys.Shape(SizedParams("hello"));
  EXPECT_NE(c.get(), d.get());
  EXPECT_NE(c.get(), a.get());
  EXPECT_EQ(sys.LayoutsMade(), 3u);
}

TEST(System, GenerationRules) {
  System sys(std::make_unique<stubEngine>());
  auto a = sys.Layout(SizedParams("x"));
  uint64_t g = sys.Generation();
  sys.SetLanguage("");
  EXPECT_EQ(sys.Generation(), g);
  sys.SetLanguage("de");
  EXPECT_EQ(sys.Generation(), g + 1);
  EXPECT_EQ(sys.Language(), "de");
  EXPECT_NE(sys.Layout(SizedParams("x")).get(), a.get());
  EXPECT_EQ(sys.LayoutsMade(), 2u);
  sys.SetUIFamily("Segoe UI");
  sys.SetFontRendering("a", "b", "c");
  EXPECT_EQ(sys.Generation(), g + 1);  // neither engine takes these
  EXPECT_EQ(a->Params.Style.Lang, "");

  // An engine holding too many fonts is told to forget them at the end of a frame.
  auto eng = std::make_unique<FakeEngine>();
  FakeEngine* fake = eng.get();
  System fs(std::move(eng));
  fs.Layout(SizedParams("y"));
  fake->heldFonts = 513;
  uint64_t fg = fs.Generation();
  fs.EndFrame();
  EXPECT_EQ(fake->forgets, 1);
  EXPECT_EQ(fs.Generation(), fg + 1);
  EXPECT_EQ(fs.cachedLayouts(), 0u);
  fake->heldFonts = 512;
  fs.EndFrame();
  EXPECT_EQ(fake->forgets, 1);
}

TEST(System, AgeOut) {
  System sys(std::make_unique<stubEngine>());
  sys.Layout(SizedParams("old"));
  for (int i = 0; i < 240; i++) sys.EndFrame();
  EXPECT_EQ(sys.cachedLayouts(), 1u);
  sys.EndFrame();
  EXPECT_EQ(sys.cachedLayouts(), 0u);
  sys.Layout(SizedParams("old"));
  EXPECT_EQ(sys.LayoutsMade(), 2u);
}

TEST(System, SoftBudgetEvictsIdleEntriesOnly) {
  System sys(std::make_unique<stubEngine>());
  // About 1 MiB each: nine of them exceed the 8 MiB soft budget.
  std::vector<Params> ps;
  for (int i = 0; i < 9; i++) ps.push_back(SizedParams(std::string(9700, char('a' + i))));
  for (auto& p : ps) sys.Layout(p);
  int64_t one = System::layoutBytes(*sys.Shape(ps[0]));
  ASSERT_GT(one * 9, int64_t(8 << 20));
  ASSERT_LT(one * 8, int64_t(8 << 20));
  EXPECT_EQ(sys.cachedLayouts(), 9u);  // none idle yet: all kept
  for (int i = 0; i < 7; i++) sys.EndFrame();
  EXPECT_EQ(sys.cachedLayouts(), 9u);
  sys.EndFrame();  // now 8 frames idle: evict the oldest while above 8 MiB
  EXPECT_EQ(sys.cachedLayouts(), 8u);
  EXPECT_LE(sys.cachedBytes(), int64_t(8 << 20));
  for (int i = 0; i < 100; i++) sys.EndFrame();
  EXPECT_EQ(sys.cachedLayouts(), 8u);  // below the soft budget idle entries stay
  uint64_t made = sys.LayoutsMade();
  sys.Layout(ps[0]);  // the evicted one was the oldest
  EXPECT_EQ(sys.LayoutsMade(), made + 1);
  sys.Layout(ps[8]);
  EXPECT_EQ(sys.LayoutsMade(), made + 1);
}

TEST(System, HugeLayoutIsNotCached) {
  System sys(std::make_unique<stubEngine>());
  Params p = SizedParams(std::string(90000, 'z'));
  auto a = sys.Layout(p);
  EXPECT_GT(System::layoutBytes(*a), int64_t(8 << 20));
  auto b = sys.Layout(p);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(sys.LayoutsMade(), 2u);
  EXPECT_EQ(sys.cachedLayouts(), 0u);
}

TEST(System, EntryLimitEvictsLeastRecentlyUsed) {
  System sys(std::make_unique<stubEngine>());
  for (int i = 0; i < 4096; i++) sys.Layout(SizedParams(std::to_string(i)));
  EXPECT_EQ(sys.cachedLayouts(), 4096u);
  sys.Layout(SizedParams("0"));  // a hit makes entry 0 the newest; entry 1 is now the oldest
  uint64_t made = sys.LayoutsMade();
  sys.Layout(SizedParams("new"));
  EXPECT_EQ(sys.cachedLayouts(), 4096u);
  sys.Layout(SizedParams("0"));
  EXPECT_EQ(sys.LayoutsMade(), made + 1);
  sys.Layout(SizedParams("1"));
  EXPECT_EQ(sys.LayoutsMade(), made + 2);
}

TEST(System, KeptLayoutOutlivesEviction) {
  System sys(std::make_unique<stubEngine>());
  auto l = sys.Layout(SizedParams("keep me"));
  for (int i = 0; i < 300; i++) sys.EndFrame();
  EXPECT_EQ(sys.cachedLayouts(), 0u);
  EXPECT_EQ(l->Runes.size(), 7u);
  EXPECT_EQ(l->Caret(7).x, 35);
}

TEST(System, HardBudgetEvictsEvenFreshEntries) {
  System sys(std::make_unique<stubEngine>());
  // About 7.3 MiB each: cached (below 8 MiB), but nine exceed the 64 MiB hard budget.
  std::vector<Params> ps;
  for (int i = 0; i < 9; i++) ps.push_back(SizedParams(std::string(73600, char('a' + i))));
  for (int i = 0; i < 8; i++) sys.Layout(ps[size_t(i)]);
  EXPECT_EQ(sys.cachedLayouts(), 8u);
  sys.Layout(ps[8]);
  EXPECT_EQ(sys.cachedLayouts(), 8u);
  EXPECT_LE(sys.cachedBytes(), int64_t(64 << 20));
  uint64_t made = sys.LayoutsMade();
  sys.Layout(ps[8]);
  sys.Layout(ps[1]);
  EXPECT_EQ(sys.LayoutsMade(), made);  // the newest and the second oldest stayed
}

TEST(System, FontFamiliesOrderAndMerge) {
  auto eng = std::make_unique<FakeEngine>();
  FakeEngine* fake = eng.get();
  fake->app = {{"Zeta Sans", false, false}, {"zeta sans", true, false}, {"", true, false}};
  fake->system = {{"beta", false, false},
                  {"ZETA SANS", true, false},
                  {"Alpha", true, false},
                  {"alpha", false, false},
                  {"Beta", false, false}};
  System sys(std::move(eng));
  auto fams = sys.FontFamilies();
  // Names repeat ignoring case: the first spelling stays and takes the others' Monospaced.
  EXPECT_EQ(fams, (std::vector<FontFamily>{
                      {"Zeta Sans", true, true}, {"Alpha", true, false}, {"beta", false, false}}));
  sys.FontFamilies();
  EXPECT_EQ(fake->listings, 1);  // the system list is kept until a font is registered
  ASSERT_TRUE(sys.RegisterFont("bytes", "Mine").has_value());
  sys.FontFamilies();
  EXPECT_EQ(fake->listings, 2);
}

TEST(Decorate, ChecksAndThickness) {
  System stub(std::make_unique<stubEngine>());
  auto sl = stub.Layout(SizedParams("abc"));
  EXPECT_TRUE(stub.Decorate(sl.get(), 0, 0, 3, 0, 0, 1, Underline, 0).empty());

  auto eng = std::make_unique<FakeEngine>();
  FakeEngine* fake = eng.get();
  System sys(std::move(eng));
  auto l = sys.Layout(SizedParams("abcd"));
  EXPECT_TRUE(sys.Decorate(l.get(), 0, 2, 1, 0, 0, 1, Underline, 0).empty());
  EXPECT_TRUE(sys.Decorate(l.get(), 1, 0, 2, 0, 0, 1, Underline, 0).empty());
  EXPECT_TRUE(sys.Decorate(nullptr, 0, 0, 2, 0, 0, 1, Underline, 0).empty());
  auto s = sys.Decorate(l.get(), 0, -3, 99, 0, 0, 1, Underline, 0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(fake->decoratedEnds.back(), 4);  // the end index is cut to the glyph count
  EXPECT_EQ(s[0].X0, 0);
  EXPECT_EQ(s[0].X1, 40);
  // Baseline 8: the engine's stroke is [9.3, 10.1]; thickness 0.2 at scale 1 makes 1 pixel.
  auto t = sys.Decorate(l.get(), 0, 0, 4, 0, 0, 1, Underline, 0.2f);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Top, 9);
  EXPECT_EQ(t[0].Bottom, 10);
  // Thickness 2 at scale 1.5 makes 3 pixels: baseline 12, stroke [13.3, 14.1] -> top round(12.2).
  auto u = sys.Decorate(l.get(), 0, 0, 4, 0, 0, 1.5f, StrikeThrough, 2);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].Bottom - u[0].Top, 3);
  EXPECT_EQ(u[0].Top, 12);
}

}  // namespace
}  // namespace navo::text
