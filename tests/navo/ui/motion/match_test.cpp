// Shared-element matches: a new element taking the match key of one that was shown in the frame
// before starts at the old element's box and colours and glides to its own, in a head-less
// window on a fake clock, checked on boxes and on painted pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/layout_transition.h"
#include "harness.h"
#include "pixels.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;
using testing::At;
using testing::ExpectNear;

using testing::kBlue;
using testing::kRed;
using testing::kWhite;

// Which element holds the key "card": 0 none, 1 the small red A, 2 the large blue B.
struct MatchScene {
  int holder = 1;
  bool instant = false;
  float bw = 100, bh = 80;  // B's size
  bool nested = false;      // B holds a fixed-size box with a child of its own too
  Node *a = nullptr, *b = nullptr, *child = nullptr;
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      if (instant) c.DisableAnimations();
      a = b = child = nullptr;
      ElementTransition t{.Animation = Animation{.Duration = 200ms, .Ease = Linear},
                          .Match = motionKey("card")};
      Box(c).Absolute().Left(0).Top(0).Size(400, 300).Background(kWhite).Children([&] {
        if (holder == 1) {
          a = Box(c.Key("a"))
                  .Absolute()
                  .Left(10)
                  .Top(10)
                  .Size(40, 40)
                  .Background(kRed)
                  .Transition(t)
                  .resolve();
        }
        if (holder == 2) {
          Element e =
              Box(c.Key("b")).Absolute().Left(200).Top(100).Size(bw, bh).Background(kBlue).Transition(t);
          e.Children([&] {
            child = Box(c).Height(10).FillWidth().resolve();
            if (nested) Box(c).Size(30, 20).Padding(3).Children([&] { Box(c).Size(6, 6); });
          });
          b = e.resolve();
        }
      });
    };
  }
};

struct SceneWindow {
  base::FakeClock clock;
  MatchScene s;
  Engine e{[this](Context& c) { s.view()(c); }, nullptr, &clock};
  SceneWindow() { e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true; }
  void step(double ms) {
    clock.Advance(Duration(int64_t(std::llround(ms * 1e6))));
    e.runFrame(400, 300);
  }
  raster::Image render() {
    raster::Image img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
    raster::Render(&img, e.painting.scene);
    return img;
  }
};

void expectBox(const Node* n, float x, float y, float w, float h) {
  ASSERT_NE(n, nullptr);
  EXPECT_NEAR(n->x, x, 1e-3);
  EXPECT_NEAR(n->y, y, 1e-3);
  EXPECT_NEAR(n->w, w, 1e-3);
  EXPECT_NEAR(n->h, h, 1e-3);
}

// The glide lays B out at each size it shows, after the layout pass and the placement: the box
// inside B keeps its size and its kept layout, and every element lies where an engine laying the
// whole tree out in each frame puts it.
TEST(Match, AGlideOverAKeptSubtreePlacesItAsAFullLayout) {
  SceneWindow kept, full;
  full.e.layout.memos = false;
  for (SceneWindow* w : {&kept, &full}) {
    w->s.nested = true;
    w->step(16);
    w->step(16);
    w->s.holder = 2;
  }
  bool gliding = false;
  for (double dt : {16.0, 16.0, 30.0, 40.0, 16.0, 100.0}) {
    kept.step(dt);
    full.step(dt);
    const std::vector<std::array<float, 4>> a = testing::treeBoxes(kept.e.build.root);
    EXPECT_EQ(a, testing::treeBoxes(full.e.build.root)) << dt;
    gliding = gliding || (kept.s.b != nullptr && kept.s.b->w > 40 && kept.s.b->w < 100);
  }
  EXPECT_TRUE(gliding);
}

TEST(Match, NewElementFliesFromTheOldBoxAndColours) {
  SceneWindow w;
  w.step(16);
  w.step(16);
  w.s.holder = 2;
  w.step(16);
  // B shows at A's box, in A's red.
  expectBox(w.s.b, 10, 10, 40, 40);
  EXPECT_TRUE(w.e.schedule.animating);
  raster::Image img = w.render();
  ExpectNear(img, 30, 30, {255, 0, 0, 255});
  ExpectNear(img, 250, 140, {255, 255, 255, 255});
  // Half way: box and colour half way (linear, 200 ms), the child laid out at the new width.
  w.step(100);
  expectBox(w.s.b, 105, 55, 70, 60);
  EXPECT_NEAR(w.s.child->w, 70, 1e-3);
  EXPECT_NEAR(w.s.child->x, 105, 1e-3);
  img = w.render();
  ExpectNear(img, 140, 85, {128, 0, 128, 255}, 2);
  // The end: B's own box and colour.
  w.step(100);
  w.step(16);
  expectBox(w.s.b, 200, 100, 100, 80);
  EXPECT_FALSE(w.s.b->st->trec->matching);
  img = w.render();
  ExpectNear(img, 250, 140, {0, 0, 255, 255});
  ExpectNear(img, 30, 30, {255, 255, 255, 255});
}

TEST(Match, SameSizeMovesTheSubtreeWithoutLayout) {
  SceneWindow w;
  w.s.bw = w.s.bh = 40;
  w.step(16);
  w.s.holder = 2;
  w.step(16);
  expectBox(w.s.b, 10, 10, 40, 40);
  EXPECT_NEAR(w.s.child->x, 10, 1e-3);
  EXPECT_NEAR(w.s.child->y, 10, 1e-3);
  w.step(50);
  expectBox(w.s.b, 57.5f, 32.5f, 40, 40);
  EXPECT_NEAR(w.s.child->x, 57.5f, 1e-3);
  EXPECT_NEAR(w.s.child->y, 32.5f, 1e-3);
}

TEST(Match, NoMatchWithoutAnEndingHolderOrWithoutMotion) {
  struct Case {
    const char* name;
    bool skip, reduce, instant;
  } cases[] = {
      {"a frame without the key", true, false, false},
      {"reduced motion", false, true, false},
      {"an instant frame", false, false, true},
  };
  for (const Case& c : cases) {
    SceneWindow w;
    w.step(16);
    if (c.skip) {
      w.s.holder = 0;
      w.step(16);
    }
    w.e.themeState.prefs.ReduceMotion = c.reduce;
    w.s.instant = c.instant;
    w.s.holder = 2;
    w.step(16);
    expectBox(w.s.b, 200, 100, 100, 80);
    EXPECT_FALSE(w.s.b->st->trec->matching) << c.name;
    ExpectNear(w.render(), 250, 140, {0, 0, 255, 255});
  }
}

TEST(Match, KeepingTheKeyNeverMatchesItself) {
  SceneWindow w;
  w.step(16);
  w.step(16);
  w.step(16);
  expectBox(w.s.a, 10, 10, 40, 40);
  EXPECT_FALSE(w.s.a->st->trec->matching);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Match, ReducedMotionStopsARunningMatch) {
  SceneWindow w;
  w.step(16);
  w.s.holder = 2;
  w.step(16);
  w.step(50);
  EXPECT_TRUE(w.s.b->st->trec->matching);
  EXPECT_LT(w.s.b->x, 200);
  w.e.themeState.prefs.ReduceMotion = true;
  w.step(16);
  expectBox(w.s.b, 200, 100, 100, 80);
  EXPECT_FALSE(w.s.b->st->trec->matching);
}

}  // namespace
}  // namespace navo::ui
