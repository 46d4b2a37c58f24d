// Display lists may carry any float: NaN, infinities and huge values must draw something
// sensible or nothing, never crash or convert an unrepresentable float to an integer.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Kind;
using scene::Op;
using scene::Rect;
using scene::Scene;

TEST(HostileTest, NonFiniteAndHugeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f};
  Scene s;
  s.Reset(96, 96, kWhite);
  for (float v : values) {
    for (int field = 0; field < 10; field++) {
      Op op = FillOp(10, 10, 40, 40, kRed);
      op.Border = {2, 2, 2, 2};
      op.BorderColor = kBlue;
      switch (field) {
        case 0: op.Rect.X = v; break;
        case 1: op.Rect.W = v; break;
        case 2: op.Radii = {v, v, -v, v}; break;
        case 3: op.Border = {v, 1, v, 1}; op.Dashed = true; break;
        case 4: op.Paint = scene::Paint::kStripes; op.Gradient = {1, 0, v, v}; break;
        case 5: op.Paint = scene::Paint::kConicStops; op.Gradient = {v, v, v, 0}; break;
        case 6:
          op.Kind = Kind::kShadow;
          op.Blur = v;
          op.Cast = Rect{12, 12, v, 20};
          break;
        case 7:
          op.Kind = Kind::kShadow;
          op.Inset = true;
          op.Cast = Rect{0, 0, 60, 60};
          op.Rect = Rect{v, 5, 20, v};
          op.Blur = 4;
          break;
        case 8: op.Transform = scene::Projective(1, 0, 0, 1, v, 0, 0.001f, v); break;
        default: op.Opacity = v; break;
      }
      s.Ops.push_back(op);
      Op clip = PushClip(v, 0, 50, v, {v, 0, 0, 0});
      s.Ops.push_back(clip);
      s.Ops.push_back(FillOp(0, 0, 96, 96, scene::Color{0, 0, 0, 40}));
      s.Ops.push_back(PopClip());
    }
  }
  Image img = NewImage(96, 96);
  Render(&img, s);
  Renderer r;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, img.Pix);
  // Damage tracking with hostile operations added and removed.
  Scene t = s;
  t.Ops.erase(t.Ops.begin() + 7, t.Ops.begin() + 40);
  r.Render(t);
  Image fresh = NewImage(96, 96);
  Render(&fresh, t);
  EXPECT_EQ(r.Image.Pix, fresh.Pix);
}

}  // namespace
}  // namespace navo::raster
