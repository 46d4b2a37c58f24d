// Bars paint (dotted and dashed lines as one operation) against the same bars filled one by one:
// the same bytes for opaque and translucent colours, under square and rounded clips, whatever
// the origin, period, bar width and cut of the last bar; a shifted phase shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "navo/internal/raster/paint.h"
#include "navo/internal/raster/raster.h"

namespace navo::raster {
namespace {

using scene::Kind;
using scene::Op;

struct BarRun {
  float x0, x1, y, h;  // whole device pixels
  float period, width;
  scene::Color c;
};

Op BarsSolid(scene::Rect r, scene::Color c) {
  Op op;
  op.Kind = Kind::kFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

Op BarsOp(const BarRun& b, float phase = 0) {
  Op op = BarsSolid({b.x0, b.y, b.x1 - b.x0, b.h}, b.c);
  op.Paint = scene::Paint::kBars;
  op.Gradient = {b.x0 + phase, b.period, b.width, 0};
  return op;
}

// The scene of a backdrop, an optional clip and the bars, either as one operation or one fill
// per bar.
scene::Scene BarsScene(const BarRun& b, bool one, const Op* clip, float phase = 0) {
  scene::Scene s;
  s.Reset(96, 24, scene::Color{10, 20, 30, 255});
  s.Ops.push_back(BarsSolid({0, 0, 96, 24}, scene::Color{200, 180, 40, 255}));
  s.Ops.push_back(BarsSolid({0, 12, 96, 12}, scene::Color{30, 90, 200, 160}));
  if (clip != nullptr) s.Ops.push_back(*clip);
  if (one) {
    s.Ops.push_back(BarsOp(b, phase));
  } else {
    for (float a = b.x0; a < b.x1; a += b.period)
      s.Ops.push_back(BarsSolid({a, b.y, std::min(b.width, b.x1 - a), b.h}, b.c));
  }
  if (clip != nullptr) {
    Op pop;
    pop.Kind = Kind::kPopClip;
    s.Ops.push_back(pop);
  }
  return s;
}

std::vector<uint8_t> BarsDraw(const scene::Scene& s) {
  Image img = NewImage(s.Width, s.Height);
  Render(&img, s);
  return img.Pix;
}

TEST(BarsTest, OneOperationPaintsTheBytesOfEachBarFilledAlone) {
  Op square;
  square.Kind = Kind::kPushClip;
  square.Rect = {7, 0, 50, 24};
  Op rounded = square;
  rounded.Rect = {5.5f, 9.25f, 61.3f, 12.5f};
  rounded.Radii = {6, 6, 6, 6};
  const Op* clips[] = {nullptr, &square, &rounded};
  const scene::Color colours[] = {{250, 250, 250, 255}, {250, 40, 40, 128}, {0, 0, 0, 77}};
  struct Geometry {
    float x0, x1, period, width;
  } shapes[] = {
      {21, 22, 2, 1},  // one dot
      {3, 40, 2, 1},   // odd length: the last dot whole
      {4, 41, 4, 2},   // the last dot cut to one pixel
      {1, 60, 9, 4},   // dashes
      {2, 77, 7, 3},   // the last dash cut short
      {0, 96, 3, 3},   // no gaps: a solid line
  };
  int cases = 0;
  for (const Op* clip : clips)
    for (const scene::Color& c : colours)
      for (const Geometry& g : shapes) {
        SCOPED_TRACE(::testing::Message() << "bars " << g.x0 << ".." << g.x1 << " every " << g.period
                                          << " width " << g.width << " alpha " << int{c.A} << " clip "
                                          << (clip == nullptr   ? 0
                                              : clip == &square ? 1
                                                                : 2));
        BarRun b{g.x0, g.x1, 10, 3, g.period, g.width, c};
        std::vector<uint8_t> one = BarsDraw(BarsScene(b, true, clip)),
                             each = BarsDraw(BarsScene(b, false, clip));
        EXPECT_EQ(one, each);
        if (g.period > g.width) {
          EXPECT_NE(BarsDraw(BarsScene(b, true, clip, 1)), each) << "a shifted phase paints other columns";
        }
        ++cases;
      }
  EXPECT_EQ(cases, 54);
}

// Under a transform each column is painted where its local point falls in a bar.
TEST(BarsTest, TheColourAtAPointFollowsTheBars) {
  BarRun b{5, 50, 0, 2, 6, 2, scene::Color{255, 255, 255, 255}};
  Op op = BarsOp(b);
  Painter p(op, {}, 1);
  EXPECT_TRUE(p.IsBars());
  EXPECT_FALSE(p.IsSolid());
  EXPECT_EQ(p.At(5.5f, 1)[3], 1);
  EXPECT_EQ(p.At(6.5f, 1)[3], 1);
  EXPECT_EQ(p.At(7.5f, 1)[3], 0);
  EXPECT_EQ(p.At(10.5f, 1)[3], 0);
  EXPECT_EQ(p.At(11.5f, 1)[3], 1);
  EXPECT_EQ(p.At(4.5f, 1)[3], 0) << "before the origin the pattern goes on backwards";
  EXPECT_EQ(p.At(0.5f, 1)[3], 1);
  Op none = op;
  none.Gradient = {5, 0, 2, 0};
  EXPECT_EQ(Painter(none, {}, 1).At(5.5f, 1)[3], 0) << "no period: nothing painted";
}

}  // namespace
}  // namespace navo::raster
