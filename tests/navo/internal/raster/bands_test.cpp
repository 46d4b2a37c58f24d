// Large frames are drawn in bands by the worker team: the result must equal one pass over the
// whole area on the calling thread.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Op;
using scene::Scene;

// Builds 405 operations: a rounded outer clip, 400 fills and shadows, then a gradient inside a
// nested clip. The seed fixes the random numbers, and both drawings of a comparison share the same
// scene.
Scene Big(uint32_t seed) {
  Scene s;
  s.Reset(1024, 768, Color{20, 20, 24, 255});
  std::mt19937 rng(seed);
  // The upper bound is exclusive: f(2, 120) gives 2 to 119, so sizes are never zero.
  auto f = [&](int lo, int hi) { return static_cast<float>(lo + static_cast<int>(rng() % (hi - lo))); };
  s.Ops.push_back(PushClip(10, 10, 1000, 740, {24, 24, 24, 24}));
  for (int i = 0; i < 400; i++) {
    // The quarter-pixel shift puts the left and right edges inside pixels, so partial coverage is
    // compared too.
    Op op = FillOp(f(0, 1000) + 0.25f, f(0, 740), f(2, 120), f(2, 60),
                   Color{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()), static_cast<uint8_t>(128 + rng() % 128)});
    if (i % 7 == 0) op.Radii = {-10, -10, -10, -10};
    if (i % 11 == 0) {
      op.Kind = scene::Kind::kShadow;
      op.Blur = 8;
      op.Color = Color{0, 0, 0, 160};
    }
    s.Ops.push_back(op);
  }
  Op cont = PushClip(300, 200, 400, 300, {60, 60, 60, 60});
  cont.Continuous = true;
  s.Ops.push_back(cont);
  Op grad = FillOp(0, 0, 1024, 768, Color{255, 0, 0, 200});
  grad.Paint = scene::Paint::kLinearOklab;
  grad.Color2 = Color{0, 0, 255, 200};
  // The gradient runs between opposite corners of the nested clip: 300 + 400 = 700 and 200 + 300 =
  // 500.
  grad.Gradient = {300, 200, 700, 500};
  s.Ops.push_back(grad);
  s.Ops.push_back(PopClip());
  s.Ops.push_back(PopClip());
  return s;
}

std::vector<uint8_t> OnePass(const Scene& s) {
  Image img = NewImage(s.Width, s.Height);
  std::vector<PixRect> bounds, clips;
  // RenderArea takes these bounds, so they must be computed first.
  OpBounds(s, &bounds, &clips);
  BandRenderer r;
  r.RenderArea(&img, &s, PixRect{0, 0, s.Width, s.Height}, 0,
               static_cast<int64_t>(s.Ops.size()), bounds);
  return img.Pix;
}

TEST(BandsTest, BandsEqualOnePass) {
  for (uint32_t seed : {1u, 2u}) {
    Scene s = Big(seed);
    // Both frames use one Renderer, since a new one would have no earlier frame to compare with
    // and would redraw everything.
    Renderer r;
    r.Render(s);
    EXPECT_EQ(r.Image.Pix, OnePass(s)) << seed;
    // A partial frame drawn in bands: move a few operations.
    Scene t = s;
    // This moves operations 5, 102, 199, 296 and 393, all between the outer push and the nested
    // one, so the clips stay unchanged. Number 199 is a shadow.
    for (size_t i = 5; i < t.Ops.size(); i += 97) t.Ops[i].Rect.Y += 3;
    r.Render(t);
    EXPECT_EQ(r.Image.Pix, OnePass(t)) << seed;
  }
}

}  // namespace
}  // namespace navo::raster
