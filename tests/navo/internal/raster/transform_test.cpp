// Projective drawing of images, glyphs and holes, `Contains`, and clip masks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Rect;
using scene::Scene;

TEST(TransformTest, QuarterTurnOnPixelEdgesIsExact) {
  Scene s;
  s.Reset(40, 20, kWhite);
  scene::Op op = FillOp(0, 0, 10, 20, kRed);
  // The right-hand factor applies first: (x, y) turns to (-y, x) and then moves to (30 - y, 5 +
  // x). The 10 x 20 fill therefore covers columns 10 to 29 and rows 5 to 14, with no partly
  // covered pixels.
  op.Transform = scene::Translation(30, 5).Mul(scene::Rotation(90));
  s.Ops.push_back(op);
  Image img = Draw(s);
  for (int64_t y = 0; y < 20; y++) {
    for (int64_t x = 0; x < 40; x++) {
      bool in = x >= 10 && x < 30 && y >= 5 && y < 15;
      Rgba want = in ? Rgba{255, 0, 0, 255} : Rgba{255, 255, 255, 255};
      EXPECT_EQ(At(img, x, y), want) << x << "," << y;
    }
  }
}

TEST(TransformTest, PixelsBehindTheEyeAreUntouched) {
  // w = 1 + 0.05 x: device columns right of 20 map to local points behind the eye.
  Scene s;
  s.Reset(64, 8, kWhite);
  scene::Op op = FillOp(-1000, -1000, 2000, 2000, kRed);
  op.Transform = scene::Projective(1, 0, 0, 1, 0, 0, 0.05f, 0);
  s.Ops.push_back(op);
  Image img = Draw(s);
  for (int64_t y = 0; y < 8; y++) {
    // A device column centre d comes from local x = d / (1 - 0.05 d): 14.5 gives about 52.7, well
    // inside the fill. Columns 15 to 20, close to where w changes sign, are left unchecked.
    for (int64_t x = 0; x < 15; x++) EXPECT_EQ(At(img, x, y), (Rgba{255, 0, 0, 255})) << x;
    // Centre 21.5 maps back to about -286.7, which lies within the fill's bounds; only the
    // negative w there, about -13.3, keeps the pixel white.
    for (int64_t x = 21; x < 64; x++) EXPECT_EQ(At(img, x, y), (Rgba{255, 255, 255, 255})) << x;
  }
}

TEST(TransformTest, TransformedSubpixelGlyphsAreGrey) {
  Scene s;
  s.Reset(16, 4, kWhite);
  auto atlas = std::make_shared<scene::Atlas>(8, 8, 4);
  // The fourth byte holds the mean of the three coverages, 255 / 3 = 85, and it is what the grey
  // result depends on: 255 x (1 - 1/3) = 170.
  const uint8_t t[4] = {255, 0, 0, 85};  // red coverage only
  atlas->Put(0, 0, 1, 1, t, 4);
  s.ColorAtlas = atlas;
  scene::Glyph g = GlyphAt(2, 1, 0, 0, 1, 1, kBlack);
  g.Subpixel = true;
  s.Glyphs.push_back(g);
  scene::Op op = GlyphsOp(0, 1);
  op.Transform = scene::Translation(3, 0);
  s.Ops.push_back(op);
  // The mean coverage 1/3 of black over white, equal in every channel.
  EXPECT_EQ(At(Draw(s), 5, 1), (Rgba{170, 170, 170, 255}));
  // Under a transform the subpixel contrast applies (k = 0.5: c = 0.4286), not Contrast.
  s.Text.SubpixelContrast = 0.5f;
  // Contrast gets a different value from SubpixelContrast, so that using the wrong one would show.
  // The expected grey is 255 x (1 - 0.4286) = 145.7, rounded to 146.
  s.Text.Contrast = 0.9f;
  EXPECT_EQ(At(Draw(s), 5, 1), (Rgba{146, 146, 146, 255}));
  // A glyph's own transform sends the run down the same path.
  s.Ops[0].Transform = {};
  // The op is back to no transform and the glyph refers to the same shift by the index that
  // AddGlyphTransform returns, so the same pixel with the same grey is expected.
  s.Glyphs[0].TransformAt = s.AddGlyphTransform(scene::Translation(3, 0));
  EXPECT_EQ(At(Draw(s), 5, 1), (Rgba{146, 146, 146, 255}));
}

TEST(TransformTest, TransformedColourAndMaskGlyphs) {
  Scene s;
  s.Reset(16, 4, Color{});
  auto colour = std::make_shared<scene::Atlas>(8, 8, 4);
  const uint8_t t[4] = {200, 100, 50, 255};
  colour->Put(0, 0, 1, 1, t, 4);
  s.ColorAtlas = colour;
  auto mask = std::make_shared<scene::Atlas>(8, 8, 1);
  const uint8_t m[2] = {255, 128};
  mask->Put(0, 0, 2, 1, m, 2);
  s.MaskAtlas = mask;
  // For a coloured glyph the texel supplies the colour and this colour's alpha scales it: 200 x
  // 128 / 255 gives 100, and 255 becomes 128. The black itself must not darken the result.
  scene::Glyph c = GlyphAt(0, 0, 0, 0, 1, 1, Color{0, 0, 0, 128});
  c.Colored = true;
  s.Glyphs.push_back(c);
  // A mask glyph works the other way round: the atlas byte is the coverage of the glyph's colour.
  // Coverage 128 of opaque blue gives 128 in both blue and alpha, as the pixels are premultiplied.
  s.Glyphs.push_back(GlyphAt(4, 0, 0, 0, 2, 1, Color{0, 0, 255, 255}));
  scene::Op op = GlyphsOp(0, 2);
  op.Transform = scene::Translation(1, 2);
  s.Ops.push_back(op);
  Image img = Draw(s);
  EXPECT_EQ(At(img, 1, 2), (Rgba{100, 50, 25, 128}));
  EXPECT_EQ(At(img, 5, 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(img, 6, 2), (Rgba{0, 0, 128, 128}));
  // A singular transform skips the glyphs.
  s.Ops[0].Transform = scene::Scaling(0, 1);
  // Scaling x by 0 has no inverse to map pixels back with, so the drawing must equal a fresh,
  // empty image.
  EXPECT_EQ(Draw(s).Pix, NewImage(16, 4).Pix);
}

TEST(TransformTest, TransformedHoleClears) {
  Scene s;
  s.Reset(20, 20, Color{90, 90, 90, 255});
  scene::Op hole;
  hole.Kind = scene::Kind::kHole;
  // The turn takes (x, y) to (-y, x), so local y from -10 to 0 becomes device x from 0 to 10.
  // Inside, the backdrop must be replaced by zero in all four channels, alpha included.
  hole.Rect = Rect{0, -10, 10, 10};
  hole.Transform = scene::Rotation(90);  // covers device [0, 10) x [0, 10)
  s.Ops.push_back(hole);
  Image img = Draw(s);
  for (int64_t y = 0; y < 20; y++) {
    for (int64_t x = 0; x < 20; x++) {
      bool in = x < 10 && y < 10;
      Rgba want = in ? Rgba{0, 0, 0, 0} : Rgba{90, 90, 90, 255};
      EXPECT_EQ(At(img, x, y), want) << x << "," << y;
    }
  }
}

TEST(TransformTest, TransformedImagesSampleAndMirror) {
  auto img = MakeRGBA(4, 1, [](int64_t x, int64_t) {
    const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    return c[x];
  });
  Scene s;
  s.Reset(8, 4, Color{});
  // A source that starts at 4 with width -4 is read from right to left, so device column 2 + x
  // shows texel 3 - x.
  scene::Op op = ImageOp(s, img, Rect{0, 0, 4, 1}, Rect{4, 0, -4, 1});
  op.Transform = scene::Translation(2, 1);
  s.Ops.push_back(op);
  Image out = Draw(s);
  const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int64_t x = 0; x < 4; x++) EXPECT_EQ(At(out, 2 + x, 1), c[3 - x]) << x;
  EXPECT_EQ(At(out, 1, 1), (Rgba{0, 0, 0, 0}));
  // Turned a quarter, the column becomes a row.
  s.Ops[0].Src = Rect{0, 0, 4, 1};
  // The source is unmirrored again. The transform takes (x, y) to (3 - y, x), so the picture's
  // single row stands in device column 2 with texel x at row x.
  s.Ops[0].Transform = scene::Translation(3, 0).Mul(scene::Rotation(90));
  Image turned = Draw(s);
  for (int64_t y = 0; y < 4; y++) EXPECT_EQ(At(turned, 2, y), c[y]) << y;
}

TEST(TransformTest, CoverageUnderTransforms) {
  Shape sq = NewShape(Rect{10, 10, 20, 20}, {0, 0, 0, 0});
  scene::Affine none;
  // Without a transform the result must be the very value of the plain Coverage, so the two are
  // compared for equality even at a fractional point.
  EXPECT_EQ(TransformedCoverage(sq, none, none, 10.25f, 20.5f), Coverage(sq, 10.25f, 20.5f));
  scene::Affine t = scene::Rotation(30), inv;
  ASSERT_TRUE(t.Inverse(&inv));
  // The shape spans 10 to 30 on both axes: (20, 20) is its centre, (50, 50) is far outside, and
  // (10, 20), used below, is the middle of its left edge. Each goes through t because the function
  // takes device coordinates.
  auto far_in = t.Point(20, 20);
  auto far_out = t.Point(50, 50);
  EXPECT_EQ(TransformedCoverage(sq, t, inv, far_in[0], far_in[1]), 1.0f);
  EXPECT_EQ(TransformedCoverage(sq, t, inv, far_out[0], far_out[1]), 0.0f);
  auto edge = t.Point(10, 20);
  float c = TransformedCoverage(sq, t, inv, edge[0], edge[1]);
  EXPECT_GT(c, 0);
  EXPECT_LT(c, 1);
  // Partial coverage is a number of sixteenths, and floats hold those exactly, so sixteen times
  // the value must be whole.
  EXPECT_EQ(c * 16, std::floor(c * 16));
}

// The edge coverage of a turned or sheared rectangle, square or rounded, is the share of its
// 4 x 4 samples whose distance to the shape is at or below 0, exactly as counted one by one.
TEST(TransformTest, EdgeCoverageCountsEverySample) {
  struct Case {
    Rect r;
    std::array<float, 4> radii;
    scene::Affine t;
  };
  // The shapes are a plain rectangle, one with four different radii, a circle under a shear, and a
  // strip one unit wide whose radii take up its whole width.
  const Case cases[] = {
      {Rect{10, 10, 120, 80}, {0, 0, 0, 0}, scene::Rotation(30)},
      {Rect{-40.5f, 3.25f, 70, 90}, {12, 0, 30, 5}, scene::Rotation(-17)},
      {Rect{0, 0, 64, 64}, {32, 32, 32, 32}, scene::Matrix(0.37f, 0.2f, -0.4f, 1.3f, 7.5f, -3)},
      {Rect{5, 5, 1, 300}, {0.5f, 0.5f, 0.5f, 0.5f}, scene::Matrix(2.7f, 0, 0, 0.37f, 0, 0)},
  };
  for (const Case& k : cases) {
    Shape s = NewShape(k.r, k.radii);
    scene::Affine inv;
    ASSERT_TRUE(k.t.Inverse(&inv));
    int partial = 0;
    // Steps of 1.75 and 1.25 move the point through different fractions of a pixel, so edges are
    // met at many offsets.
    for (float y = -200.5f; y < 300; y += 1.75f) {
      for (float x = -200.5f; x < 300; x += 1.25f) {
        int count = 0;
        for (int i = 0; i < 4; i++) {
          for (int j = 0; j < 4; j++) {
            // The samples lie at -0.375, -0.125, 0.125 and 0.375 from (x, y) on each axis, a 4 x 4
            // grid centred on the point, and are taken back into the shape's own space.
            auto p = inv.Point(x + (j + 0.5f) * 0.25f - 0.5f, y + (i + 0.5f) * 0.25f - 0.5f);
            if (scene::SDRoundRect(s.r, p[0], p[1], s.radii) <= 0) count++;
          }
        }
        float c = TransformedCoverage(s, k.t, inv, x, y);
        // Only partial values are compared with the count; points reported as fully in or out are
        // passed over. 0.0625 is 1/16 and exact in a float, so the comparison needs no tolerance.
        if (c > 0 && c < 1) {
          partial++;
          ASSERT_EQ(c, count * 0.0625f) << x << ", " << y;
        }
      }
    }
    // Keeps the test from passing without having compared a fair number of edge points.
    EXPECT_GT(partial, 40);
  }
}

TEST(ContainsTest, HalfOpenWithRoundCorners) {
  Rect r{10, 10, 20, 20};
  struct Case {
    float x, y;
    bool want;
  };
  // The box runs from 10 to 30. Its left and top edges belong to it and its right and bottom edges
  // do not, so boxes that share an edge never both contain a point on it.
  for (Case c : {Case{10, 10, true}, Case{29.99f, 29.99f, true}, Case{30, 15, false}, Case{15, 30, false},
                 Case{9.99f, 15, false}, Case{20, 20, true}}) {
    EXPECT_EQ(Contains(r, {0, 0, 0, 0}, false, c.x, c.y), c.want) << c.x << "," << c.y;
  }
  scene::Radii round{5, 5, 5, 5};
  // The corner's centre is (15, 15): this point is 4.5 away on each axis, a distance of 6.36
  // against the radius 5. The next one is 3 away on each axis, a distance of 4.24.
  EXPECT_FALSE(Contains(r, round, false, 10.5f, 10.5f));  // inside the box, outside the arc
  EXPECT_TRUE(Contains(r, round, false, 12, 12));         // inside the arc
  EXPECT_TRUE(Contains(r, round, false, 10, 15));         // on the straight left edge
  // On the arc: centre (15, 15), radius 5, at 45 degrees.
  float d = 5 / std::sqrt(2.0f);
  // d is about 3.54, so the arc crosses the diagonal at about 11.46 and the added 0.01 puts the
  // point just inside.
  EXPECT_TRUE(Contains(r, round, false, 15 - d + 0.01f, 15 - d + 0.01f));
  // Radii are fitted: 100 on a 20 x 20 box acts as 10.
  EXPECT_TRUE(Contains(r, {100, 100, 100, 100}, false, 20, 10.5f));
  // With radius 10 the box is a circle around (20, 20). This point is 11.3 from the centre, while
  // (20, 10.5) above is 9.5 from it.
  EXPECT_FALSE(Contains(r, {100, 100, 100, 100}, false, 12, 12));
  // A continuous corner hugs the edges longer than the arc of the same radius.
  EXPECT_FALSE(Contains(r, round, true, 10.3f, 10.3f));
  EXPECT_TRUE(Contains(r, round, true, 20, 20));
}

// Clip masks ---------------------------------------------------------------------------------

uint8_t Alpha(const scene::Image& m, int64_t x, int64_t y) {
  // Masks have four bytes to a pixel and no padding between rows, so the width alone gives the row
  // step; alpha is the fourth byte.
  return m.Pix[static_cast<size_t>((y * m.W + x) * 4 + 3)];
}

TEST(ClipMaskTest, NoShapesIsOpaque) {
  // The area is given by its corners, not by a size: columns 5 to 25 and rows 5 to 15 make a mask
  // of 20 x 10.
  auto m = ClipMask(nullptr, {}, PixRect{5, 5, 25, 15});
  ASSERT_EQ(m->W, 20);
  ASSERT_EQ(m->H, 10);
  for (size_t i = 0; i < m->Pix.size(); i += 4) {
    EXPECT_EQ(m->Pix[i], 0);
    EXPECT_EQ(m->Pix[i + 3], 255);
  }
}

TEST(ClipMaskTest, FractionalRectangle) {
  scene::ClipShape c;
  // The sides lie at 10.25 and 30.25. Column 10 is covered by 0.75, which gives 191.25 and so 191;
  // column 30 is covered by 0.25, which gives 63.75 and so 64.
  c.Rect = Rect{10.25f, 10, 20, 20};
  auto m = ClipMask(nullptr, {c}, PixRect{0, 0, 40, 40});
  for (int64_t y = 0; y < 40; y++) {
    for (int64_t x = 0; x < 40; x++) {
      uint8_t want = 0;
      if (y >= 10 && y < 30) {
        if (x == 10) want = 191;
        if (x > 10 && x < 30) want = 255;
        if (x == 30) want = 64;
      }
      EXPECT_EQ(Alpha(*m, x, y), want) << x << "," << y;
    }
  }
  // The area is an offset into device pixels.
  auto off = ClipMask(nullptr, {c}, PixRect{10, 10, 20, 20});
  // Mask pixel 0 is now device column 10, so it carries the partial edge of the shape.
  EXPECT_EQ(Alpha(*off, 0, 0), 191);
  EXPECT_EQ(Alpha(*off, 1, 0), 255);
}

TEST(ClipMaskTest, SingularTransformHidesEverything) {
  scene::ClipShape c;
  c.Rect = Rect{0, 0, 40, 40};
  // The rectangle would cover the whole area, but x scaled by 0 cannot be inverted; such a shape
  // must hide everything rather than be left out of the stack.
  c.Transform = scene::Scaling(0, 1);
  auto m = ClipMask(nullptr, {c}, PixRect{0, 0, 16, 16});
  for (uint8_t b : m->Pix) EXPECT_EQ(b, 0);
}

TEST(ClipMaskTest, ImagesAreReusedAndVersioned) {
  scene::ClipShape c;
  c.Rect = Rect{2, 2, 10, 10};
  auto m = ClipMask(nullptr, {c}, PixRect{0, 0, 16, 16});
  // The version is copied here because the calls below draw into this same image and raise it.
  uint64_t v = m->Version();
  uint64_t id = m->ID();
  auto again = ClipMask(m, {c}, PixRect{0, 0, 16, 16});
  EXPECT_EQ(again.get(), m.get());
  EXPECT_EQ(again->ID(), id);
  EXPECT_EQ(again->Version(), v + 1);
  auto bigger = ClipMask(m, {c}, PixRect{0, 0, 32, 32});
  EXPECT_EQ(bigger.get(), m.get());
  // Redrawing at the same size raised the version by one; this call also changes the size and
  // raises it by two more. The ID names the image across redraws and the version tells that its
  // contents changed.
  EXPECT_EQ(bigger->Version(), v + 3);
  EXPECT_EQ(bigger->W, 32);
  EXPECT_EQ(Alpha(*bigger, 5, 5), 255);
  EXPECT_EQ(Alpha(*bigger, 20, 20), 0);
  // An area without columns still yields an image, with no pixels in it.
  auto empty = ClipMask(nullptr, {c}, PixRect{0, 0, 0, 8});
  EXPECT_TRUE(empty->Pix.empty());
}

TEST(ClipMaskTest, ShapesIntersectAndMatchTheRenderersClips) {
  // Rounded, continuous, rotated and perspective shapes: the mask equals the renderer's clip
  // coverage of the same stack.
  std::vector<scene::ClipShape> shapes(4);
  shapes[0].Rect = Rect{4, 4, 90, 80};
  shapes[0].Radii = {12, 12, 12, 12};
  shapes[1].Rect = Rect{10, 6, 80, 70};
  shapes[1].Radii = {20, 20, 20, 20};
  shapes[1].Continuous = true;
  shapes[2].Rect = Rect{-30, -30, 60, 60};
  shapes[2].Transform = scene::Translation(50, 45).Mul(scene::Rotation(20));
  shapes[3].Rect = Rect{0, 0, 100, 100};
  shapes[3].Transform = scene::Projective(1, 0, 0, 1, 0, 0, 0.002f, 0.001f);
  // The stack grows by one shape a round, so the n in a failure message shows which shape brought
  // the difference in.
  for (size_t n = 1; n <= shapes.size(); n++) {
    std::vector<scene::ClipShape> stack(shapes.begin(), shapes.begin() + static_cast<long>(n));
    auto m = ClipMask(nullptr, stack, PixRect{0, 0, 100, 90});
    Scene s;
    s.Reset(100, 90, Color{});
    for (const auto& c : stack) {
      scene::Op op = PushClip(c.Rect.X, c.Rect.Y, c.Rect.W, c.Rect.H, c.Radii);
      op.Continuous = c.Continuous;
      op.Transform = c.Transform;
      s.Ops.push_back(op);
    }
    // Opaque black over an empty target leaves the clip coverage itself in the alpha channel,
    // which can then be compared byte for byte with the mask.
    s.Ops.push_back(FillOp(0, 0, 100, 90, kBlack));
    Image img = Draw(s);
    int64_t partial = 0;
    for (int64_t y = 0; y < 90; y++) {
      for (int64_t x = 0; x < 100; x++) {
        ASSERT_EQ(Alpha(*m, x, y), At(img, x, y)[3]) << n << ": " << x << "," << y;
        uint8_t a = Alpha(*m, x, y);
        partial += a > 0 && a < 255;
      }
    }
    // Without partly covered pixels the comparison would say nothing about how edges are computed
    // and multiplied together.
    EXPECT_GT(partial, 0);
  }
}

TEST(ClipMaskTest, LargeMasksSplitOverWorkersGiveTheSameRows) {
  scene::ClipShape c;
  // The sides at 100.5 and 800.5 leave half covered columns. The rows picked below lie just
  // outside and just inside the top at 50 and the bottom at 550, in a round corner, in the middle,
  // and at both ends of the mask.
  c.Rect = Rect{100.5f, 50, 700, 500};
  c.Radii = {40, 40, 40, 40};
  auto big = ClipMask(nullptr, {c}, PixRect{0, 0, 1000, 1000});
  for (int64_t y : {0, 49, 50, 60, 300, 549, 550, 999}) {
    // A mask of one row is computed on its own from a different origin, so a row lost, repeated or
    // shifted where the large mask is divided would differ from it.
    auto row = ClipMask(nullptr, {c}, PixRect{0, y, 1000, y + 1});
    for (int64_t x = 0; x < 1000; x++) ASSERT_EQ(Alpha(*big, x, y), Alpha(*row, x, 0)) << x << "," << y;
  }
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// The drawing of transformed fills skips pixels its shape certainly misses and takes full
// coverage where it certainly covers; every pixel must still be what the coverage says.
TEST(TransformTest, SpansAgreeWithPerPixelCoverage) {
  // Opaque texels over a backdrop take their bytes as they are.
  auto opaque = MakeRGBA(60, 40, [](int64_t x, int64_t y) {
    return Rgba{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>((x * y) % 256),
                255};
  });
  struct Case {
    scene::Affine t;
    scene::Radii radii;
    bool continuous;
  };
  const Case cases[] = {
      {scene::Translation(40, 30).Mul(scene::Rotation(30)), {0, 0, 0, 0}, false},
      {scene::Translation(40, 30).Mul(scene::Rotation(7)), {6, 0, 12, 3}, false},
      {scene::Translation(40, 30).Mul(scene::Rotation(-45)), {10, 10, 10, 10}, true},
      {scene::Translation(40.3f, 30.7f).Mul(scene::Rotation(90)).Mul(scene::Scaling(0.37f, 0.37f)),
       {0, 0, 0, 0},
       false},
      {scene::Matrix(1.3f, 0.4f, -0.2f, 0.8f, 41, 29), {8, 8, 8, 8}, false},
      {scene::Translation(40, 30).Mul(scene::Scaling(2.5f, 0.6f)), {0, 0, 0, 0}, false},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Scene s;
    s.Reset(80, 64, Color{});
    // The rectangle is centred on the origin, so each transform turns or scales it about its
    // middle and then moves it into the 80 x 64 target. White over an empty target makes alpha
    // equal to the coverage.
    scene::Op op = FillOp(-25, -18, 50, 36, kWhite);
    op.Radii = c.radii;
    op.Continuous = c.continuous;
    op.Transform = c.t;
    s.Ops.push_back(op);
    Image img = Draw(s);
    // Corners reads the op, so the shape can be made only after Radii and Continuous have been
    // set.
    Shape shape = NewShape(op.Rect, scene::Corners(op));
    scene::Affine inv;
    ASSERT_TRUE(c.t.Inverse(&inv));
    for (int64_t y = 0; y < 64; y++) {
      for (int64_t x = 0; x < 80; x++) {
        float cov = TransformedCoverage(shape, c.t, inv, x + 0.5f, y + 0.5f);
        // Coverage is rounded to the nearest byte: 3/16 gives 47.8 and so 48.
        uint8_t want = cov <= 0 ? 0 : cov >= 1 ? 255 : static_cast<uint8_t>(cov * 255 + 0.5f);
        ASSERT_EQ(At(img, x, y)[3], want) << "case " << i << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// Transformed pictures drawn four pixels at a time inside their shape equal the per-pixel
// sampling and blending, over a background that varies.
TEST(TransformTest, PictureRunsAgreeWithPerPixelSampling) {
  auto pic = MakeRGBA(60, 40, [](int64_t x, int64_t y) {
    // Alpha runs from 100 to 255, and the colours are taken modulo a + 1 so that none exceeds it,
    // as premultiplied texels require.
    uint8_t a = static_cast<uint8_t>(100 + (x * 3 + y * 5) % 156);
    return Rgba{static_cast<uint8_t>((x * 37 + y) % (a + 1)), static_cast<uint8_t>((y * 11) % (a + 1)),
                static_cast<uint8_t>((x * y) % (a + 1)), a};
  });
  // Opaque texels over a backdrop take their bytes as they are.
  auto opaque = MakeRGBA(60, 40, [](int64_t x, int64_t y) {
    return Rgba{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>((x * y) % 256),
                255};
  });
  struct Case {
    scene::Affine t;
    bool grey;
    Color tint;
    // 0 stands for full opacity, as the sum below repeats.
    float opacity;
    Rect src;
    bool backdrop = true;  // over a gradient, or else over an empty target
    bool opaque = false;
  };
  const Case cases[] = {
      {scene::Translation(48, 40).Mul(scene::Rotation(23)), false, Color{}, 0, Rect{0, 0, 60, 40}},
      {scene::Translation(48, 40).Mul(scene::Rotation(-61)), true, Color{255, 128, 0, 200}, 0.7f,
       Rect{5, 3, 40, 30}},
      {scene::Matrix(1.7f, 0.3f, -0.4f, 1.2f, 50, 38), false, Color{}, 0.5f, Rect{60, 0, -60, 40}},
      {scene::Translation(48.3f, 40.6f).Mul(scene::Scaling(0.37f, 0.5f)), true, Color{}, 0,
       Rect{0, 40, 60, -40}},
      // Scaled down and turned as a photograph is, opaque and translucent texels over nothing.
      {scene::Translation(48, 40).Mul(scene::Rotation(30)).Mul(scene::Scaling(1.1f, 1.1f)), false, Color{}, 0,
       Rect{0, 0, 60, 40}, false},
      {scene::Translation(47.7f, 40.2f).Mul(scene::Rotation(-135)), false, Color{}, 0, Rect{0, 0, 60, 40},
       false},
      // Quarter and half turns, mirrored both ways.
      {scene::Translation(48, 40).Mul(scene::Rotation(90)), false, Color{}, 0, Rect{60, 40, -60, -40}},
      {scene::Translation(48.5f, 40.5f).Mul(scene::Rotation(180)), false, Color{}, 0, Rect{0, 40, 60, -40},
       false},
      // Enlarged: the weights take many values between two texels.
      {scene::Translation(40, 36).Mul(scene::Rotation(7)).Mul(scene::Scaling(3.1f, 2.3f)), false, Color{}, 0,
       Rect{20, 12, 12, 10}, false},
      {scene::Translation(48, 40).Mul(scene::Scaling(1.5f, 1.9f)), false, Color{}, 0.9f,
       Rect{3.5f, 2.25f, 11, 9}},
      // Sources at and past the picture's edges clamp to its border texels.
      {scene::Translation(48, 40).Mul(scene::Rotation(12)).Mul(scene::Scaling(1.4f, 1.8f)), false, Color{}, 0,
       Rect{-8, -6, 76, 52}, false},
      {scene::Matrix(-0.8f, 0.6f, 0.6f, 0.8f, 48, 40), false, Color{}, 0, Rect{50, 30, 10, 10}, false},
      {scene::Translation(48, 40).Mul(scene::Rotation(60)), true, Color{40, 90, 255, 255}, 0,
       Rect{58.5f, 0, -58.5f, 39.5f}, false},
      {scene::Translation(48, 40).Mul(scene::Rotation(30)).Mul(scene::Scaling(0.9f, 0.9f)), false, Color{}, 0,
       Rect{0, 0, 60, 40}, true, true},
      {scene::Translation(48.2f, 39.9f).Mul(scene::Rotation(-30)).Mul(scene::Scaling(1.2f, 1.2f)), false,
       Color{}, 0, Rect{60, 0, -60, 40}, true, true},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Scene s;
    s.Reset(96, 80, Color{});
    // The gradient varies in alpha as well as colour, from 180 to 255, so that an error in how the
    // old pixel is weighted shows.
    scene::Op bg = FillOp(0, 0, 96, 80, Color{20, 200, 90, 180});
    bg.Paint = scene::Paint::kLinear;
    bg.Color2 = Color{250, 10, 60, 255};
    bg.Gradient = {0, 0, 96, 80};
    if (c.backdrop) s.Ops.push_back(bg);
    // Drawn before the picture is added to the scene: want starts as the background alone, and the
    // picture is then blended into it by hand.
    Image want = Draw(s);
    scene::Op op = ImageOp(s, c.opaque ? opaque : pic, Rect{-30, -20, 60, 40}, c.src);
    op.Transform = c.t;
    op.Grayscale = c.grey;
    op.Color = c.tint;
    op.Opacity = c.opacity;
    s.Ops.push_back(op);
    Image got = Draw(s);
    Shape shape = NewShape(op.Rect, scene::Corners(op));
    scene::Affine inv;
    ASSERT_TRUE(c.t.Inverse(&inv));
    // Texels per local unit, negative for a mirrored source: a source width of -60 over a
    // rectangle 60 wide gives -1.
    float isx = op.Src.W / op.Rect.W, isy = op.Src.H / op.Rect.H;
    // The local steps that one device pixel to the right and one down make. The transforms here
    // have no perspective, so the steps taken at the origin hold for the whole picture.
    auto vp = inv.VectorAt(0, 0, 1, 0), vq = inv.VectorAt(0, 0, 0, 1);
    // How many texels one device pixel spans along each source axis, always positive. A picture
    // scaled by 0.37 and 0.5 gives about 2.7 and 2.
    float fx = (std::fabs(vp[0]) + std::fabs(vq[0])) * std::fabs(isx);
    float fy = (std::fabs(vp[1]) + std::fabs(vq[1])) * std::fabs(isy);
    float o = c.opacity == 0 ? 1 : c.opacity;
    int64_t inside = 0;
    for (int64_t y = 0; y < 80; y++) {
      for (int64_t x = 0; x < 96; x++) {
        float cx = x + 0.5f, cy = y + 0.5f;
        float cov = TransformedCoverage(shape, c.t, inv, cx, cy);
        // Pixels the shape misses keep the background in want, so the final comparison also
        // catches drawing outside the shape.
        if (cov <= 0) continue;
        inside += cov == 1;
        auto l = inv.Point(cx, cy);
        // The local point is measured from the rectangle's corner and scaled into the source. With
        // the mirrored source from 60 to 0, local x = -30 reads at 60 and x = 30 at 0.
        Color4 smp =
            SampleOp(op, (l[0] - op.Rect.X) * isx + op.Src.X, (l[1] - op.Rect.Y) * isy + op.Src.Y, fx, fy);
        // Blends in place into want, where Stride counts bytes; opacity and coverage together form
        // the weight.
        Blend(want.Pix.data() + y * want.Stride + x * 4, o * cov * 1.0f, smp);
      }
    }
    // Makes sure that enough fully covered pixels were compared. The smallest picture, 60 x 40
    // scaled by 0.37 and 0.5, covers about 444 pixels.
    EXPECT_GT(inside, 300);
    for (int64_t y = 0; y < 80; y++) {
      for (int64_t x = 0; x < 96; x++) {
        // The bytes must be equal with no tolerance, so a change to the sampling or rounding of
        // the fast path has to be made in SampleOp and Blend as well.
        ASSERT_EQ(At(got, x, y), At(want, x, y)) << "case " << i << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace navo::raster
