// The raster's shortcuts against its general loops, byte for byte: corrected mask glyphs drawn
// from per-thread blocks or the memo, and bands walking their own operation lists, on a table of
// scenes (one background under a glyph or several, overlapping glyphs, faint and thin text, band
// edges, the image's edges, clips, the atlas's transient area, a changed atlas, many frames).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;

// Large enough to be drawn in several bands by more than one worker.
constexpr int64_t kW = 800, kH = 400;
constexpr uint16_t kGW = 9, kGH = 17;  // glyph size; cells are 10 x 20

// Glyph shapes in an atlas's persistent area: every mask value from 0 to 255 appears, with runs of
// 0 and 255 as real glyphs have.
struct Font {
  std::shared_ptr<scene::Atlas> atlas = std::make_shared<scene::Atlas>(256, 256, 1);
  std::vector<std::array<uint16_t, 2>> at;  // atlas corner of each shape

  explicit Font(int shapes, uint32_t seed, bool transient = false) {
    std::mt19937 rng(seed);
    for (int i = 0; i < shapes; i++) {
      std::vector<uint8_t> px(kGW * kGH);
      for (size_t k = 0; k < px.size(); k++) {
        uint32_t r = rng() % 4;
        px[k] = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>((k * 37 + i * 11 + rng()) % 256);
      }
      int64_t x = 0, y = 0;
      bool ok = transient ? atlas->AllocTransient(kGW, kGH, &x, &y) : atlas->Alloc(kGW, kGH, &x, &y);
      EXPECT_TRUE(ok);
      atlas->Put(x, y, kGW, kGH, px.data(), kGW);
      at.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
    }
  }
};

scene::Glyph GlyphOf(const Font& f, int shape, float x, float y, Color c) {
  const auto& a = f.at[static_cast<size_t>(shape) % f.at.size()];
  return GlyphAt(x, y, a[0], a[1], kGW, kGH, c);
}

struct Case {
  std::string name;
  std::function<void(scene::Scene&, const Font&)> build;
  bool transient = false;
};

// A terminal's screen: rows of cells with background runs of a few colours and one glyph per
// cell, in colours that repeat; `dx` moves every glyph off its cell (neighbours overlap).
void Screen(scene::Scene& s, const Font& f, float dx, uint8_t alpha, bool thin, uint32_t seed) {
  std::mt19937 rng(seed);
  const Color bgs[] = {{18, 52, 86, 255}, {157, 51, 230, 255}, {57, 188, 244, 255}, {255, 255, 255, 255}};
  const Color fgs[] = {
      {0, 0, 0, alpha}, {230, 219, 116, alpha}, {249, 38, 114, alpha}, {255, 255, 255, alpha}};
  s.Ops.push_back(FillOp(0, 0, kW, kH, kWhite));
  for (int row = 0; row < kH / 20; row++) {
    for (int col = 0; col < kW / 10;) {
      int n = 1 + static_cast<int>(rng() % 12);
      s.Ops.push_back(FillOp(col * 10.0f, row * 20.0f, n * 10.0f, 20, bgs[rng() % 4]));
      col += n;
    }
  }
  for (int row = 0; row < kH / 20; row++) {
    int32_t start = static_cast<int32_t>(s.Glyphs.size());
    for (int col = 0; col < kW / 10; col++) {
      if (rng() % 5 == 0) continue;
      scene::Glyph g =
          GlyphOf(f, static_cast<int>(rng() % 8), col * 10.0f + dx, row * 20.0f + 2, fgs[rng() % 4]);
      g.Thin = thin && rng() % 2 == 0;
      s.Glyphs.push_back(g);
    }
    s.Ops.push_back(GlyphsOp(start, static_cast<int32_t>(s.Glyphs.size())));
  }
}

void Corrected(scene::Scene& s) {
  s.Text.Contrast = 1;
  s.Text.GammaRatios = {0.148054f, -0.894595f, 1.47591f, -0.324668f};
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"cells on one background each",
       [](scene::Scene& s, const Font& f) { Screen(s, f, 0, 255, false, 1); }},
      {"overlapping neighbours", [](scene::Scene& s, const Font& f) { Screen(s, f, 4.6f, 255, false, 2); }},
      {"faint text", [](scene::Scene& s, const Font& f) { Screen(s, f, 0, 128, false, 3); }},
      {"thin text", [](scene::Scene& s, const Font& f) { Screen(s, f, 0, 255, true, 4); }},
      {"off the image's edges",
       [](scene::Scene& s, const Font& f) {
         Screen(s, f, 0, 255, false, 5);
         int32_t start = static_cast<int32_t>(s.Glyphs.size());
         for (float y : {-8.0f, 60.0f, 120.0f, 390.0f}) {
           for (float x : {-5.0f, 795.0f, 400.0f}) s.Glyphs.push_back(GlyphOf(f, 3, x, y, kBlack));
         }
         s.Ops.push_back(GlyphsOp(start, static_cast<int32_t>(s.Glyphs.size())));
       }},
      {"glyphs over a gradient and over a border between backgrounds",
       [](scene::Scene& s, const Font& f) {
         s.Ops.push_back(FillOp(0, 0, kW, kH, kWhite));
         scene::Op grad = FillOp(0, 0, 400, kH, kWhite);
         grad.Paint = scene::Paint::kLinear;
         grad.Color2 = kBlue;
         grad.Gradient = {0, 0, 400, 0};
         s.Ops.push_back(grad);
         s.Ops.push_back(FillOp(400, 0, 3, kH, kRed));
         for (int i = 0; i < 80; i++) {
           s.Glyphs.push_back(
               GlyphOf(f, i, static_cast<float>(i * 10), static_cast<float>(i * 5 % 380), kBlack));
           s.Glyphs.push_back(GlyphOf(f, i, 396, static_cast<float>(i * 5), kGreen));
         }
         s.Ops.push_back(GlyphsOp(0, static_cast<int32_t>(s.Glyphs.size())));
       }},
      {"under clips",
       [](scene::Scene& s, const Font& f) {
         Screen(s, f, 0, 255, false, 6);
         s.Ops.insert(s.Ops.begin() + 1, PushClip(33.5f, 47, 500, 300, {12, 12, 12, 12}));
         s.Ops.push_back(PopClip());
         s.Ops.push_back(PushClip(100, 100, 200, 100));
         s.Ops.push_back(GlyphsOp(0, 40));
         s.Ops.push_back(PopClip());
       }},
      {"the atlas's transient area", [](scene::Scene& s, const Font& f) { Screen(s, f, 0, 255, false, 7); },
       true},
  };
  return cases;
}

scene::Scene Build(const Case& c, const Font& f) {
  scene::Scene s = BlankScene(kW, kH, kWhite);
  s.MaskAtlas = f.atlas;
  Corrected(s);
  c.build(s, f);
  return s;
}

Image Drawn(const scene::Scene& s, bool general) {
  SetGeneralPaths(general);
  Image img = Draw(s);
  SetGeneralPaths(false);
  return img;
}

TEST(ShortcutsTest, CorrectedGlyphsAndBandListsDrawTheGeneralLoopsBytes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Font f(8, 11, c.transient);
    scene::Scene s = Build(c, f);
    Image general = Drawn(s, true);
    // Twice: the first draw makes the thread's blocks, the second takes them.
    Image first = Drawn(s, false), second = Drawn(s, false);
    EXPECT_TRUE(first.Pix == general.Pix);
    EXPECT_TRUE(second.Pix == general.Pix);
  }
}

// The bounds of glyph runs from their extremes equal the union of every glyph's, and runs they
// cannot stand for (transformed, negative or NaN sizes, coordinates far out) keep the general way.
TEST(ShortcutsTest, GlyphRunBoundsEqualTheUnionOfTheGlyphs) {
  scene::Scene s = BlankScene(kW, kH, kWhite);
  std::mt19937 rng(5);
  auto add = [&](std::vector<scene::Glyph> run) {
    int32_t start = static_cast<int32_t>(s.Glyphs.size());
    s.Glyphs.insert(s.Glyphs.end(), run.begin(), run.end());
    s.Ops.push_back(GlyphsOp(start, static_cast<int32_t>(s.Glyphs.size())));
  };
  for (int k = 0; k < 20; k++) {
    std::vector<scene::Glyph> run;
    for (int i = 0; i < 30; i++) {
      float x = static_cast<float>(rng() % 900) - 50 + static_cast<float>(rng() % 100) / 37.0f;
      float y = static_cast<float>(rng() % 500) - 50 + static_cast<float>(rng() % 100) / 41.0f;
      scene::Glyph g = GlyphAt(x, y, 0, 0, kGW, kGH, kBlack);
      g.W = static_cast<float>(rng() % 300) / 23.0f;
      run.push_back(g);
    }
    add(run);
  }
  scene::Glyph odd = GlyphAt(10.5f, 20.25f, 0, 0, kGW, kGH, kBlack);
  scene::Glyph wide = odd, nan = odd, far = odd, turned = odd;
  wide.W = -30;
  nan.H = std::nanf("");
  far.X = 3.0e7f;
  turned.TransformAt = s.AddGlyphTransform(scene::Scaling(2, 2));
  for (const scene::Glyph& g : {wide, nan, far, turned}) add({odd, g});
  add({odd});
  std::vector<PixRect> fast, general, clips;
  OpBounds(s, &fast, &clips);
  SetGeneralPaths(true);
  OpBounds(s, &general, &clips);
  SetGeneralPaths(false);
  EXPECT_EQ(fast, general);
}

// The window's renderer over frames that change a row, the text colours and then the atlas itself
// (a reset atlas holds other shapes at the same places): every frame equals the general loops'.
TEST(ShortcutsTest, WindowFramesEqualTheGeneralLoopsAcrossAtlasChanges) {
  Font f(8, 21);
  const Case& screen = Cases()[0];
  Renderer fast;
  for (int frame = 0; frame < 4; frame++) {
    SCOPED_TRACE(frame);
    if (frame == 3) {
      // Other shapes where the old ones were, in a new generation.
      f.atlas->Reset();
      Font other(8, 99);
      f.atlas->Pix = other.atlas->Pix;
      for (int i = 0; i < 8; i++) {
        int64_t x = 0, y = 0;
        ASSERT_TRUE(f.atlas->Alloc(kGW, kGH, &x, &y));
      }
    }
    scene::Scene s = Build(screen, f);
    if (frame >= 1) s.Ops[5].Color = kRed;
    if (frame >= 2) {
      for (scene::Glyph& g : s.Glyphs) g.Color.G = static_cast<uint8_t>(g.Color.G ^ 0x40);
    }
    const std::vector<PixRect>& damage = fast.Render(s);
    EXPECT_FALSE(damage.empty());
    Image general = Drawn(s, true);
    EXPECT_TRUE(fast.Image.Pix == general.Pix);
  }
}

}  // namespace
}  // namespace navo::raster
