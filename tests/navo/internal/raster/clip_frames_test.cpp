// Random frames that insert and remove clip pairs: after every frame the damage-tracked image
// must equal a fresh full drawing of the same scene.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Kind;
using scene::Op;
using scene::Scene;

class Frames {
 public:
  explicit Frames(uint32_t seed) : rng_(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Op RandomFill() {
    Op op = FillOp(static_cast<float>(Int(0, 110)) + Int(0, 3) * 0.25f,
                   static_cast<float>(Int(0, 110)) + Int(0, 3) * 0.25f,
                   static_cast<float>(Int(2, 16)), static_cast<float>(Int(2, 16)),
                   Color{static_cast<uint8_t>(Int(0, 255)), static_cast<uint8_t>(Int(0, 255)),
                         static_cast<uint8_t>(Int(0, 255)), static_cast<uint8_t>(Int(128, 255))});
    if (Int(0, 3) == 0) op.Radii = {4, 4, 4, 4};
    return op;
  }

  Op RandomClip() {
    Op op = PushClip(static_cast<float>(Int(0, 100)), static_cast<float>(Int(0, 100)),
                     static_cast<float>(Int(8, 40)), static_cast<float>(Int(8, 40)));
    int style = Int(0, 3);
    if (style == 1) op.Radii = {6, 6, 6, 6};
    if (style == 2) {
      op.Radii = {8, 8, 8, 8};
      op.Continuous = true;
    }
    return op;
  }

  void Mutate(std::vector<Op>* ops) {
    int n = static_cast<int>(ops->size());
    switch (Int(0, 6)) {
      case 0: {  // wrap a range in a new clip pair
        int a = Int(0, n), b = Int(a, n);
        ops->insert(ops->begin() + b, PopClip());
        ops->insert(ops->begin() + a, RandomClip());
        break;
      }
      case 1:  // insert a lone push or pop
        ops->insert(ops->begin() + Int(0, n), Int(0, 1) ? PopClip() : RandomClip());
        break;
      case 2: {  // remove a push or pop
        std::vector<int> clips;
        for (int i = 0; i < n; i++) {
          if ((*ops)[i].Kind == Kind::kPushClip || (*ops)[i].Kind == Kind::kPopClip) clips.push_back(i);
        }
        if (!clips.empty()) ops->erase(ops->begin() + clips[Int(0, static_cast<int>(clips.size()) - 1)]);
        break;
      }
      case 3:  // insert a clip pair while removing other operations
        if (n > 2) {
          int a = Int(0, n - 2);
          ops->erase(ops->begin() + a, ops->begin() + a + Int(1, 2));
        }
        ops->insert(ops->begin() + Int(0, static_cast<int>(ops->size())), PopClip());
        ops->insert(ops->begin() + Int(0, static_cast<int>(ops->size())), RandomClip());
        break;
      case 4:  // add a fill
        ops->insert(ops->begin() + Int(0, n), RandomFill());
        break;
      case 5:  // remove an operation
        if (n > 0) ops->erase(ops->begin() + Int(0, n - 1));
        break;
      default:  // move a fill a little
        if (n > 0) {
          Op& op = (*ops)[Int(0, n - 1)];
          if (op.Kind == Kind::kFill) op.Rect.X += static_cast<float>(Int(-3, 3));
        }
        break;
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(ClipFramesTest, DamageTrackedFramesEqualFreshDrawings) {
  int partial = 0;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    Frames f(seed);
    std::vector<Op> ops;
    for (int i = 0; i < 12; i++) ops.push_back(f.RandomFill());
    Renderer r;
    for (int frame = 0; frame < 60; frame++) {
      Scene s;
      s.Reset(128, 128, kWhite);
      s.Ops = ops;
      const std::vector<PixRect>& d = r.Render(s);
      if (d.size() != 1 || !(d[0] == PixRect{0, 0, 128, 128})) partial++;
      Image fresh = NewImage(128, 128);
      Render(&fresh, s);
      ASSERT_EQ(r.Image.Pix, fresh.Pix) << "seed " << seed << " frame " << frame;
      f.Mutate(&ops);
    }
  }
  EXPECT_GT(partial, 300);  // most frames took the partial path
}

// The case that motivated comparing clip contexts: a pop inserted before an unchanged operation
// that the common suffix would otherwise match.
TEST(ClipFramesTest, PopInsertedBeforeUnchangedOperation) {
  Scene a;
  a.Reset(128, 128, kWhite);
  a.Ops = {PushClip(0, 0, 40, 40), FillOp(10, 10, 10, 10, kRed), FillOp(30, 30, 30, 30, kBlue),
           PopClip()};
  Scene b = a;
  b.Ops = {PushClip(0, 0, 40, 40), FillOp(10, 10, 10, 10, kRed), PopClip(),
           FillOp(100, 100, 4, 4, kGreen), FillOp(30, 30, 30, 30, kBlue), PopClip()};
  Renderer r;
  r.Render(a);
  r.Render(b);
  Image fresh = NewImage(128, 128);
  Render(&fresh, b);
  EXPECT_EQ(r.Image.Pix, fresh.Pix);
}

}  // namespace
}  // namespace navo::raster
