// Edge cases of the drawing routines: clips, borders, holes, shadows, transformed drawing.
#include <gtest/gtest.h>

#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Kind;
using scene::Op;
using scene::Rect;
using scene::Scene;

// A band renderer left with the scene's clip stack pushed.
struct ClipProbe {
  Scene s;
  Image img;
  BandRenderer r;
  explicit ClipProbe(std::vector<Op> ops) {
    s = BlankScene(64, 64);
    s.Ops = std::move(ops);
    img = NewImage(64, 64);
    std::vector<PixRect> bounds, clips;
    OpBounds(s, &bounds, &clips);
    r.RenderArea(&img, &s, PixRect{0, 0, 64, 64}, 0, static_cast<int64_t>(s.Ops.size()), bounds);
  }
};

TEST(ClipTest, CoverageAndSolidSpan) {
  ClipProbe p({PushClip(10.25f, 10, 20, 20)});
  for (int64_t y = 10; y < 30; y++) {
    EXPECT_FLOAT_EQ(p.r.ClipCoverage(10, y), 0.75f);
    EXPECT_FLOAT_EQ(p.r.ClipCoverage(30, y), 0.25f);
    EXPECT_FLOAT_EQ(p.r.ClipCoverage(20, y), 1.0f);
    EXPECT_EQ(p.r.ClipSolid(y), (std::pair<int64_t, int64_t>{11, 30}));
  }
  EXPECT_EQ(p.r.ClipCoverage(20, 30), 0.0f);
  // The drawing box is the clip's pixel bounds.
  EXPECT_EQ(p.r.x0, 10);
  EXPECT_EQ(p.r.x1, 31);
}

TEST(ClipTest, NestedClipsMultiply) {
  ClipProbe p({PushClip(10.5f, 0, 40, 64), PushClip(0, 0, 20.5f, 64)});
  EXPECT_FLOAT_EQ(p.r.ClipCoverage(10, 5), 0.5f);
  EXPECT_FLOAT_EQ(p.r.ClipCoverage(20, 5), 0.5f);
  ClipProbe q({PushClip(10.5f, 0, 40, 64), PushClip(10.5f, 0, 40, 64)});
  EXPECT_FLOAT_EQ(q.r.ClipCoverage(10, 5), 0.25f);
}

TEST(ClipTest, SingularTransformClipsEverything) {
  Op clip = PushClip(0, 0, 64, 64);
  clip.Transform = scene::Scaling(0, 1);
  Scene s = BlankScene(64, 64);
  s.Ops = {clip, FillOp(0, 0, 64, 64, kRed), PopClip(), FillOp(0, 0, 4, 4, kBlue)};
  Image img = Draw(s);
  EXPECT_EQ(At(img, 30, 30), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(At(img, 1, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST(ClipTest, PopWithoutPushChangesNothing) {
  Scene a = BlankScene(64, 64);
  a.Ops = {FillOp(5, 5, 20, 20, kRed)};
  Scene b = a;
  b.Ops.insert(b.Ops.begin(), PopClip());
  b.Ops.push_back(PopClip());
  EXPECT_EQ(Draw(a).Pix, Draw(b).Pix);
}

TEST(FillTest, Borders) {
  // A border colour with alpha 0 draws no border even with widths.
  Scene a = BlankScene(64, 64);
  Op plain = FillOp(10, 10, 30, 30, kRed);
  a.Ops = {plain};
  Scene b = a;
  b.Ops[0].Border = {3, 3, 3, 3};
  b.Ops[0].BorderColor = Color{0, 0, 255, 0};
  EXPECT_EQ(Draw(a).Pix, Draw(b).Pix);
  // A border as wide as the rectangle covers it entirely, over the fill.
  Scene c = BlankScene(64, 64);
  Op all = FillOp(10, 10, 30, 30, kRed);
  all.Border = {15, 15, 15, 15};
  all.BorderColor = kBlue;
  c.Ops = {all};
  Image img = Draw(c);
  for (int64_t y = 10; y < 40; y += 3) {
    for (int64_t x = 10; x < 40; x += 3) EXPECT_EQ(At(img, x, y), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  }
  // A transparent fill with a border draws only the border.
  Scene d = BlankScene(64, 64);
  Op ring = FillOp(10, 10, 30, 30, Color{0, 0, 0, 0});
  ring.Border = {2, 2, 2, 2};
  ring.BorderColor = kBlue;
  d.Ops = {ring};
  Image rimg = Draw(d);
  EXPECT_EQ(At(rimg, 25, 25), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(At(rimg, 25, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(At(rimg, 25, 11), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(At(rimg, 25, 12), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(FillTest, Hole) {
  Scene s;
  s.Reset(64, 64, kRed);
  Op hole;
  hole.Kind = Kind::kHole;
  hole.Rect = Rect{10, 10, 20, 20};
  hole.Radii = {6, 6, 6, 6};
  s.Ops = {hole};
  Image img = Draw(s);
  EXPECT_EQ(At(img, 20, 20), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(At(img, 5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // Along the rounded outline pixels fade partway, keeping premultiplied colour.
  auto edge = At(img, 11, 11);
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255);
  EXPECT_EQ(edge[0], edge[3]);
  // With a transform the hole is erased by the transformed path.
  Scene t = s;
  t.Ops[0].Transform = scene::Translation(20, 20);
  t.Ops[0].Radii = {};
  Image timg = Draw(t);
  EXPECT_EQ(At(timg, 40, 40), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(At(timg, 20, 20), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(FillTest, Transformed) {
  Scene s = BlankScene(64, 64);
  Op op = FillOp(5, 5, 10, 10, kBlue);
  op.Transform = scene::Scaling(2, 2);
  s.Ops = {op};
  Image img = Draw(s);
  EXPECT_EQ(At(img, 20, 20), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(At(img, 10, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(At(img, 9, 20), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(At(img, 30, 20), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // A transform that cannot be inverted draws nothing.
  s.Ops[0].Transform = scene::Scaling(0, 2);
  Image none = Draw(s);
  for (size_t i = 0; i < none.Pix.size(); i++) ASSERT_EQ(none.Pix[i], 255);
}

TEST(ShadowTest, SharpShadowWithoutCasterIsAFill) {
  Scene a = BlankScene(64, 64);
  Op sh;
  sh.Kind = Kind::kShadow;
  sh.Rect = Rect{10.5f, 10.25f, 30, 20};
  sh.Radii = {6, 6, 6, 6};
  sh.Blur = 0.9f;
  sh.Color = Color{0, 0, 0, 200};
  sh.Opacity = 0.5f;
  a.Ops = {sh};
  Scene b = BlankScene(64, 64);
  Op f = FillOp(10.5f, 10.25f, 30, 20, Color{0, 0, 0, 200});
  f.Radii = {6, 6, 6, 6};
  f.Opacity = 0.5f;
  b.Ops = {f};
  EXPECT_EQ(Draw(a).Pix, Draw(b).Pix);
}

TEST(ShadowTest, BlurredShadowRoundsEveryCornerWithTheLargestRadius) {
  Scene s = BlankScene(64, 64);
  Op sh;
  sh.Kind = Kind::kShadow;
  sh.Rect = Rect{12, 12, 40, 40};
  sh.Radii = {2, 8, 2, 2};
  sh.Blur = 4;
  sh.Color = kBlack;
  s.Ops = {sh};
  Image img = Draw(s);
  // The picture is symmetric: every corner looks like the radius-8 one.
  for (int64_t y = 0; y < 64; y++) {
    for (int64_t x = 0; x < 64; x++) {
      ASSERT_EQ(At(img, x, y), At(img, 63 - x, y)) << x << "," << y;
      ASSERT_EQ(At(img, x, y), At(img, x, 63 - y)) << x << "," << y;
    }
  }
  // It reaches 3 sigma = 6 pixels beyond the box and no further.
  EXPECT_EQ(At(img, 5, 32), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_NE(At(img, 7, 32), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(ShadowTest, CasterInteriorIsNeverTouched) {
  Scene s;
  s.Reset(64, 64, Color{0, 0, 0, 0});
  Op sh;
  sh.Kind = Kind::kShadow;
  sh.Rect = Rect{12, 12, 40, 40};
  sh.Cast = Rect{12, 12, 40, 40};
  sh.Blur = 6;
  sh.Color = kBlack;
  s.Ops = {sh};
  Image img = Draw(s);
  EXPECT_EQ(At(img, 30, 30), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_GT(At(img, 10, 30)[3], 0);
}

TEST(ShadowTest, InsetWithEmptyHoleFillsTheCast) {
  Scene s = BlankScene(64, 64);
  Op in;
  in.Kind = Kind::kShadow;
  in.Inset = true;
  in.Cast = Rect{10, 10, 30, 30};
  in.Blur = 8;
  in.Color = kGreen;
  s.Ops = {in};
  Image img = Draw(s);
  EXPECT_EQ(At(img, 25, 25), (std::array<uint8_t, 4>{0, 160, 0, 255}));
  EXPECT_EQ(At(img, 10, 10), (std::array<uint8_t, 4>{0, 160, 0, 255}));
  EXPECT_EQ(At(img, 9, 10), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT

// Known bounds are taken for the head and tail operations (the tail mapped from the end of a list
// of another length), the rest measured inside the clips that the known clip operations open.
TEST(OpBoundsKnownTest, TakesHeadAndTailAndMeasuresTheRestInTheirClips) {
  scene::Scene s = BlankScene(200, 100);
  s.Glyphs.push_back(GlyphAt(50, 10, 0, 0, 8, 8, kRed));
  s.Ops = {FillOp(0, 0, 10, 10, kRed),
           PushClip(20, 0, 40, 100),
           FillOp(10, 10, 100, 10, kBlue),
           GlyphsOp(0, 1),
           PopClip(),
           FillOp(150, 50, 10, 10, kRed)};
  std::vector<PixRect> want, clips;
  OpBounds(s, &want, &clips);
  ASSERT_EQ(want[2], (PixRect{19, 9, 61, 21})) << "the fill is cut by the clip";
  // Marker bounds show where each entry came from; the known list is one longer than the scene's.
  std::vector<PixRect> known;
  for (int64_t i = 0; i < 7; i++) known.push_back(PixRect{i, i, i + 1, i + 1});
  struct Case {
    size_t head, tail;
  } cases[] = {{0, 0}, {2, 0}, {2, 2}, {0, 3}, {6, 0}, {4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.head << "+" << c.tail);
    std::vector<PixRect> got;
    OpBoundsKnown(s, known, c.head, c.tail, &got, &clips);
    ASSERT_EQ(got.size(), s.Ops.size());
    size_t tail = std::min(c.tail, s.Ops.size() - std::min(c.head, s.Ops.size()));
    for (size_t i = 0; i < got.size(); i++) {
      if (i < c.head) {
        EXPECT_EQ(got[i], known[i]) << i;
      } else if (i >= s.Ops.size() - tail) {
        EXPECT_EQ(got[i], known[known.size() - (s.Ops.size() - i)]) << i;
      } else {
        EXPECT_EQ(got[i], want[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace navo::raster
