// Layout transitions in a head-less window on a fake clock stepped irregularly: glides of moved
// and resized elements, enter motions, window resizes, reduced motion and declarations, checked
// against values worked out from the curve formulas, on boxes and on painted pixels.
#include "navo/ui/motion/layout_transition.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "clock_window.h"
#include "pixels.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

// The default curve: cubic ease-out, 1 - (1 - p)^3, ending at p = 1.
using testing::ease;

using Window = testing::ClockWindow;

// Rasterises the scene the engine last painted, at the scene's own size, so that pixel checks
// cover the paint step as well as the layout boxes.
raster::Image render(Engine& e) {
  raster::Image img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
  raster::Render(&img, e.painting.scene);
  return img;
}

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;

// A row: a spacer of width pad, then a 50 x 50 red box with a transition.
struct Mover {
  // Tests change this between frames. The view reads it through this in the next build, which
  // moves the red box right by the same amount.
  float pad = 0;
  ElementTransition t;
  // Written again by each build, so a test reads it after the frame it wants to check.
  Node* box = nullptr;
  // The returned function keeps a pointer to this Mover, so the Mover has to outlive the window
  // that runs it. The tests declare it first for that reason.
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      Box(c).Row().Size(400, 100).Background(kWhite).Children([&] {
        Box(c).Width(pad).Height(10);
        box = Box(c).Size(50, 50).Background(kRed).Transition(t).resolve();
      });
    };
  }
};

// Follows one glide through the element's box, its committed state and the painted pixels, which
// must agree in each frame.
TEST(LayoutTransition, MoveGlidesOnBoxesAndPixels) {
  Mover m;
  Window w(m.view());
  // The first frame only gives the box a place to glide from: a box with no earlier place has
  // nothing to animate.
  w.frame();
  EXPECT_EQ(m.box->x, 0);
  m.pad = 100;
  // The 16.7 ms of this step are not part of the glide. Its clock starts in the frame that sees
  // the new target, so t below starts at 0.
  w.step(16.7);
  EXPECT_EQ(m.box->x, 0);  // the glide starts in this frame
  EXPECT_TRUE(w.e.schedule.animating);
  EXPECT_TRUE(m.box->st->trec != nullptr);
  double t = 0;
  for (double dt : {8.0, 16.7, 33.0, 16.7, 50.0}) {
    t += dt;
    w.step(dt);
    // With the default 200 ms, the first step of 8 ms gives p = 0.04 and 1 - 0.96^3 = 0.115, so x
    // is about 11.5.
    double want = 100 * ease(t);
    EXPECT_NEAR(m.box->x, want, 1e-3) << t;
    EXPECT_NEAR(m.box->st->x, want, 1e-3) << t;  // committed too
    // The painted box: red from x on, the white row before it.
    raster::Image img = render(w.e);
    // Rounding up gives the first column that lies wholly inside the red box. Column x + 48 is
    // then still inside the right edge at want + 50, and x + 52 is beyond it, so no sample hits a
    // partly covered edge pixel.
    int x = int(std::ceil(want));
    testing::ExpectNear(img, x + 25, 25, {255, 0, 0, 255});
    testing::ExpectNear(img, x + 48, 25, {255, 0, 0, 255});
    testing::ExpectNear(img, x + 52, 25, {255, 255, 255, 255});
    // Near the start of a glide the column three to the left could be negative, outside the image.
    if (x >= 3) testing::ExpectNear(img, x - 3, 25, {255, 255, 255, 255});
  }
  EXPECT_TRUE(m.box->Transitioning());
  // Far past the 200 ms, the glide must land on the target itself, hence the exact comparison, and
  // stop asking for frames.
  w.step(10000);
  EXPECT_EQ(m.box->x, 100);
  EXPECT_FALSE(w.e.schedule.animating);
  EXPECT_FALSE(m.box->Transitioning());
  raster::Image img = render(w.e);
  // At rest the box covers columns 100 to 150, so 98 is still the row's white and 101 is red.
  testing::ExpectNear(img, 98, 25, {255, 255, 255, 255});
  testing::ExpectNear(img, 101, 25, {255, 0, 0, 255});
}

// Changes the target during a glide. The box must not jump back to 0 or on to 100, but go on from
// where it is shown.
TEST(LayoutTransition, SecondMoveContinuesFromTheCurrentValue) {
  Mover m;
  Window w(m.view());
  w.frame();
  m.pad = 100;
  w.step(10);
  // The glide began in the 10 ms step, so it is now 57.7 ms old and x is about 64.
  w.step(57.7);
  double from = 100 * ease(57.7);
  EXPECT_NEAR(m.box->x, from, 1e-3);
  m.pad = 200;
  // The old curve still advances by these 8 ms before the new one takes over: 65.7 ms give about
  // 69.7, the start of the way to 200.
  w.step(8);
  // The new curve starts where the old one is at this frame's time.
  double start = 100 * ease(65.7);
  EXPECT_NEAR(m.box->x, start, 1e-3);
  double t = 0;
  for (double dt : {16.7, 33.0, 8.0, 100.0}) {
    t += dt;
    w.step(dt);
    // The second glide has a full 200 ms of its own, counted from the frame that saw the new
    // target, and covers only the distance left.
    EXPECT_NEAR(m.box->x, start + (200 - start) * ease(t), 1e-3) << t;
  }
  w.step(100);
  EXPECT_EQ(m.box->x, 200);
}

// A change of the window's size ends running glides and starts no new ones, so that content does
// not trail behind the window edge.
TEST(LayoutTransition, WindowResizeSnaps) {
  Mover m;
  Window w(m.view());
  w.frame();
  m.pad = 100;
  w.step(16);
  w.step(30);
  EXPECT_LT(m.box->x, 100);
  // The row is 400 wide in either window and pad stays the same, so only the window's size can be
  // what ends the glide here.
  w.width = 500;
  w.step(16);
  EXPECT_EQ(m.box->x, 100);
  EXPECT_FALSE(w.e.schedule.animating);
  // A move in the resizing frame does not animate either.
  m.pad = 150;
  w.width = 520;
  w.step(16);
  EXPECT_EQ(m.box->x, 150);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(LayoutTransition, InstantFrameAndReducedMotionApplyMovesAtOnce) {
  Mover m;
  bool instant = false;
  Window w([&](Context& c) {
    // Asked for inside the build, so it applies to the frame being built and has to be repeated
    // for the next one.
    if (instant) c.DisableAnimations();
    m.view()(c);
  });
  w.frame();
  m.pad = 100;
  instant = true;
  w.step(16);
  EXPECT_EQ(m.box->x, 100);
  // Animations are allowed again, so the second jump can only come from the reduced motion
  // preference.
  instant = false;
  w.e.themeState.prefs.ReduceMotion = true;
  m.pad = 30;
  w.step(16);
  EXPECT_EQ(m.box->x, 30);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(LayoutTransition, LaterDeclarationWins) {
  Mover m;
  Window w([&](Context& c) {
    Box(c).Row().Size(400, 100).Children([&] {
      Box(c).Width(m.pad).Height(10);
      m.box = Box(c)
                  .Size(50, 50)
                  .Transition({.Duration = 100ms, .Ease = Linear})
                  .Transition({.Duration = 400ms, .Ease = Linear})
                  .resolve();
    });
  });
  w.frame();
  m.pad = 100;
  w.step(16);
  w.step(100);
  // 100 ms of a linear 400 ms are a quarter of the way, so 25. The first declaration, with 100 ms,
  // would already have arrived at 100.
  EXPECT_NEAR(m.box->x, 25, 1e-3);
  EXPECT_EQ(m.box->st->trec->duration(), Duration(400ms));
}

// Checks which setting decides a record's duration. An unset or negative Duration gives 200 ms,
// and an Animation goes before the plain Duration: 50 ms next to a spring with only a Bounce still
// gives 500 ms. A spring uses its own Duration, or its natural period when given a stiffness.
TEST(LayoutTransition, Durations) {
  struct Case {
    ElementTransition t;
    Duration want;
  } cases[] = {
      {{}, 200ms},
      {{.Duration = -5ms}, 200ms},
      {{.Duration = 300ms}, 300ms},
      {{.Animation = Animation{.Duration = 120ms}}, 120ms},
      {{.Duration = 50ms, .Animation = Animation{.Spring = {.Bounce = 0.3}}}, 500ms},
      {{.Animation = Animation{.Spring = {.Duration = 250ms}}}, 250ms},
      // 2·pi·sqrt(m / k) seconds: m 1, k 100 → 628.3 ms.
      {{.Animation = Animation{.Spring = {.Stiffness = 100, .Damping = 10}}}, Duration(628318531)},
  };
  for (const Case& c : cases) {
    TransitionRec r;
    r.t = c.t;
    // Compared in nanoseconds with a tolerance of 2, because the period of the stiffness case
    // comes from a square root and is rounded.
    EXPECT_NEAR(double(r.duration().count()), double(c.want.count()), 2) << c.want.count();
  }
  TransitionRec r;
  // With no property named, all of them animate, which is 7 as a bit set. Naming one switches to
  // just the named ones: Position is 1, and adding Colors brings 4 more.
  EXPECT_EQ(r.properties(), 7);
  r.t.Position = true;
  EXPECT_EQ(r.properties(), 1);
  r.t.Colors = true;
  EXPECT_EQ(r.properties(), 5);
}

TEST(LayoutTransition, SpringTransitionOvershoots) {
  Mover m;
  m.t = {.Animation = Animation{.Spring = {.Bounce = 0.3}}};
  Window w(m.view());
  w.frame();
  m.pad = 100;
  w.step(16);
  float most = 0;
  // Sixty uneven steps add up to 990 ms, well past the spring's 500 ms. The peak may fall between
  // two frames, so the largest x seen is kept instead of testing one moment.
  for (int i = 0; i < 60; i++) {
    w.step(i % 2 == 0 ? 8 : 25);
    most = std::max(most, m.box->x);
  }
  // The default ease-out never passes its target, so a value above 101 shows that the spring
  // drives the glide.
  EXPECT_GT(most, 101);
  w.step(5000);
  EXPECT_EQ(m.box->x, 100);
}

// A parent with an optional new child given enter motions; the parent lays out a row, a column
// or a grid.
struct Enterer {
  // Column is the layout when the view calls neither Row() nor Grid().
  int layout = 0;  // 0 row, 1 column, 2 grid
  // Starts false so that the parent is shown for a frame without the child. The child added later
  // is then new under an old parent, which is what makes it enter.
  bool child = false;
  float pad = 0;
  float size = 80;
  // Only Collapse is set here. Tests that want no fade set Opacity to 1 themselves.
  ElementTransition t{.Enter = Motion{.Collapse = true}};
  // box and text stay null until a frame has been built with child set.
  Node *parent = nullptr, *box = nullptr, *text = nullptr;
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      Element p = Box(c).Size(400, 200);
      if (layout == 0) p.Row();
      if (layout == 2) p.Grid().Columns(2);
      parent = p.Children([&] {
                  Box(c).Size(10 + pad, 10);
                  if (child) {
                    box = Box(c.Key("new"))
                              .Size(size, size)
                              .Transition(t)
                              .Children([&] { text = Text(c, "one two three four five").resolve(); })
                              .resolve();
                  }
                }).resolve();
    };
  }
};

// A row grows the entering box in width, a column and a grid in height, while the other side has
// its full size from the first frame.
TEST(LayoutTransition, CollapseEnterGrowsAlongTheMainAxisWithContentClipped) {
  for (int layout : {0, 1, 2}) {
    SCOPED_TRACE(layout);
    Enterer s;
    s.layout = layout;
    Window w(s.view());
    w.frame();
    s.child = true;
    w.step(16);
    // Taken in the first enter frame, when the box has no extent along the growing axis. A text
    // size above 0 shows that the content was laid out for the final size and not for the shown
    // one.
    float textW = s.text->w, textH = s.text->h;
    EXPECT_GT(textW, 0);
    double t = 0;
    // The leading 0.0 checks the frame that started the enter, without running another one:
    // ease(0) is 0, so both the extent and the opacity are 0.
    for (double dt : {0.0, 8.0, 16.7, 33.0, 50.0}) {
      if (dt > 0) w.step(dt);
      t += dt;
      // The enter also fades in from the zero opacity.
      double grow = 80 * ease(t), alpha = ease(t);
      if (layout == 0) {
        EXPECT_NEAR(s.box->w, grow, 1e-3) << t;
        EXPECT_EQ(s.box->h, 80);
      } else {
        EXPECT_EQ(s.box->w, 80);
        EXPECT_NEAR(s.box->h, grow, 1e-3) << t;
      }
      if (alpha < 1) {
        EXPECT_NEAR(s.box->opacity, alpha, 1e-5) << t;
      }
      // Both axes are clipped, whichever one grows, because the content is larger than the box
      // until the end.
      EXPECT_EQ(s.box->flags & (flagClipX | flagClipY), flagClipX | flagClipY);
      // The content keeps its layout.
      EXPECT_EQ(s.text->w, textW);
      EXPECT_EQ(s.text->h, textH);
    }
    w.step(1000);
    EXPECT_EQ(s.box->w, 80);
    EXPECT_EQ(s.box->h, 80);
    // When the enter ends its opacity is removed from the element, not left behind as a set value
    // of 1.
    EXPECT_FALSE(s.box->opacitySet);
    EXPECT_FALSE(w.e.schedule.animating);
  }
}

TEST(LayoutTransition, EnterFromOffsetScaleAndRotation) {
  Enterer s;
  s.layout = 1;
  s.t = {.Enter = Motion{.X = -40, .Y = 20, .Opacity = 0.5f, .Scale = 0.5f, .Rotate = 90}};
  Window w(s.view());
  w.frame();
  s.child = true;
  w.step(16);
  float x0 = 0, y0 = 10;  // the laid-out corner under the spacer
  EXPECT_NEAR(s.box->x, x0 - 40, 1e-3);
  EXPECT_NEAR(s.box->y, y0 + 20, 1e-3);
  EXPECT_NEAR(s.box->opacity, 0.5f, 1e-6);
  EXPECT_TRUE(s.box->transform.set());
  w.step(50);
  double k = ease(50);
  // At 50 ms p is 0.25 and k = 1 - 0.75^3 = 0.578, so x is about -16.9, y about 18.4 and the
  // opacity about 0.79.
  EXPECT_NEAR(s.box->x, x0 - 40 + 40 * k, 1e-3);
  EXPECT_NEAR(s.box->y, y0 + 20 - 20 * k, 1e-3);
  EXPECT_NEAR(s.box->opacity, 0.5 + 0.5 * k, 1e-5);
  w.step(500);
  EXPECT_EQ(s.box->x, x0);
  // The scale and rotation leave no transform on the element once they reach rest.
  EXPECT_FALSE(s.box->transform.set());
}

// Reduced motion drops what moves or resizes the element but keeps a fade, which moves nothing.
TEST(LayoutTransition, ReducedMotionEnterFadesWithoutOffsetAndSkipsCollapse) {
  Enterer s;
  s.layout = 0;
  s.t = {.Enter = Motion{.X = -40, .Opacity = 0}};
  Window w(s.view());
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  s.child = true;
  w.step(16);
  // 10 is the spacer's width, so the box stands at its laid-out place from its first frame,
  // without the offset of -40.
  EXPECT_EQ(s.box->x, 10);
  EXPECT_NEAR(s.box->opacity, 0, 1e-6);
  w.step(100);
  EXPECT_EQ(s.box->x, 10);
  EXPECT_NEAR(s.box->opacity, ease(100), 1e-5);
  // A collapsing enter does not run at all.
  Enterer s2;
  Window w2(s2.view());
  w2.e.themeState.prefs.ReduceMotion = true;
  w2.frame();
  s2.child = true;
  w2.step(16);
  EXPECT_EQ(s2.box->w, 80);
  // The fade that comes with a collapse is skipped along with it, so the box shows complete at
  // once.
  EXPECT_FALSE(s2.box->opacitySet);
  EXPECT_FALSE(w2.e.schedule.animating);
}

TEST(LayoutTransition, SizeOnlyCarriesAnEnterAlongAMove) {
  Enterer s;
  s.layout = 0;
  // Naming only Size leaves position changes without a glide. Opacity 1 turns the fade off, so the
  // offset is all that the enter animates.
  s.t = {.Size = true, .Enter = Motion{.X = -40, .Opacity = 1}};
  Window w(s.view());
  w.frame();
  s.child = true;
  w.step(16);
  w.step(30);
  // The spacer grows by 100: the move is not animated, the running enter follows it.
  s.pad = 100;
  w.step(20);
  // The enter is 50 ms old, so 40 * 0.422 = 16.9 of its offset is left, now counted from the new
  // place: 110 - 16.9 = 93.1. A restarted enter would show 70.
  EXPECT_NEAR(s.box->x, 110 - 40 * (1 - ease(50)), 1e-3);
  w.step(33);
  EXPECT_NEAR(s.box->x, 110 - 40 * (1 - ease(83)), 1e-3);
  w.step(500);
  EXPECT_EQ(s.box->x, 110);
}

TEST(LayoutTransition, RunningCollapseKeepsItsProportionWhenTheSizeChanges) {
  Enterer s;
  s.layout = 1;
  // Naming only Position keeps the later change of size from gliding, so the collapse alone
  // decides the height.
  s.t = {.Position = true, .Enter = Motion{.Opacity = 1, .Collapse = true}};
  Window w(s.view());
  w.frame();
  s.child = true;
  w.step(16);
  w.step(40);
  EXPECT_NEAR(s.box->h, 80 * ease(40), 1e-3);
  s.size = 160;
  w.step(25);
  // The collapse goes on as a share of the current size: at 65 ms the share is 0.692, so the
  // height is about 110.8 of 160, after 39 of 80 in the frame before.
  EXPECT_NEAR(s.box->h, 160 * ease(65), 1e-2);
  EXPECT_EQ(s.box->w, 160);
}

// A glide that resizes an element lays its subtree out again in each frame, after the layout
// pass gave the unchanged parts of that subtree their kept boxes: every frame places each element
// where an engine laying the whole tree out in each frame places it.
TEST(LayoutTransition, AResizingGlideOverKeptSubtreesLaysOutAsAFullPass) {
  // Both windows' views capture this one variable, so a change reaches the two engines in the same
  // step.
  float size = 120;
  auto view = [&](Context& c) {
    Box(c).Row().Size(400, 300).Children([&] {
      Box(c.Key("panel")).Column().Size(size, size).Gap(2).Transition({}).Children([&] {
        for (int i = 0; i < 3; i++) {
          Row(c.Key(i)).Height(20).Gap(4).Children([&] {
            Box(c).Size(10, 10);
            Box(c).Grow(1).Height(8);
          });
        }
        Row(c.Key("fixed")).Width(60).Height(12).Children([&] { Box(c).Size(6, 6); });
      });
    });
  };
  Window kept(view), full(view);
  // Without kept layouts this engine lays the whole tree out in each frame, which makes it the
  // reference for the other one.
  full.e.layout.memos = false;
  kept.frame();
  full.frame();
  // Let the tree come to rest first, so that there are unchanged parts to keep when the glide
  // begins.
  for (double dt : {16.0, 16.0}) {
    kept.step(dt);
    full.step(dt);
  }
  size = 200;
  int frames = 0;
  bool midway = false;
  // The first step starts the glide and the others add 213.7 ms, so the last frame compared is
  // past the 200 ms end.
  for (double dt : {16.7, 8.0, 33.0, 16.7, 50.0, 90.0, 16.0}) {
    kept.step(dt);
    full.step(dt);
    const std::vector<std::array<float, 4>> a = testing::treeBoxes(kept.e.build.root);
    EXPECT_EQ(a, testing::treeBoxes(full.e.build.root)) << frames;
    // Without this the comparison would also pass if the panel jumped from 120 to 200 with no
    // frame in between.
    midway = midway || (a[2][2] > 120 && a[2][2] < 200);
    frames++;
  }
  // The glide ran through the frames compared, and ended.
  EXPECT_TRUE(midway);
  EXPECT_EQ(testing::treeBoxes(kept.e.build.root)[2][2], 200);
}

TEST(LayoutTransition, OnlyTheTopOfANewSubtreeEnters) {
  bool show = false;
  Node *outer = nullptr, *inner = nullptr;
  // Opacity 1 leaves only the offset to animate. Both boxes declare the same enter, so an inner
  // one that also ran would stand at -80.
  ElementTransition t{.Enter = Motion{.X = -40, .Opacity = 1}};
  Window w([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      if (show) {
        outer = Box(c.Key("outer"))
                    .Size(100, 100)
                    .Transition(t)
                    .Children([&] { inner = Box(c).Size(50, 50).Transition(t).resolve(); })
                    .resolve();
      }
    });
  });
  w.frame();
  show = true;
  w.step(16);
  EXPECT_NE(outer->st->trec->moving, 0);
  EXPECT_EQ(inner->st->trec->moving, 0);
  EXPECT_EQ(outer->x, -40);
  EXPECT_EQ(inner->x, -40);  // carried by its parent only
}

// Parents have to come before their children, and uses of the same depth keep the order they were
// declared in.
TEST(LayoutTransition, ByDepthPutsParentsFirstAndKeepsOrder) {
  std::vector<Node> nodes(6);
  int depths[] = {3, 1, 2, 1, 3, 0};
  Transitions tr;
  std::vector<TransitionUse> uses;
  for (int i = 0; i < 6; i++) {
    nodes[size_t(i)].depth = depths[i];
    // The id is the input position, so the expected list reads as positions: depth 0 is at 5,
    // depth 1 at 1 and 3, depth 2 at 2, depth 3 at 0 and 4.
    nodes[size_t(i)].id = uint64_t(i);
    uses.push_back({&nodes[size_t(i)], {}, nullptr});
  }
  std::vector<uint64_t> order;
  for (const TransitionUse& u : tr.byDepth(uses)) order.push_back(u.e->id);
  EXPECT_EQ(order, (std::vector<uint64_t>{5, 1, 3, 2, 0, 4}));
  // The scratch is reused: a second, shorter sort gives only its own uses.
  uses.resize(2);
  order.clear();
  for (const TransitionUse& u : tr.byDepth(uses)) order.push_back(u.e->id);
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 0}));
}

TEST(LayoutTransition, FirstElementOfAnIdWins) {
  Node *first = nullptr, *second = nullptr;
  Window w([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      // The twins differ in both size and duration, so the checks on the record tell which of them
      // it belongs to.
      first = Box(c.Key("twin")).Size(10, 10).Transition({.Duration = 100ms}).resolve();
      second = Box(c.Key("twin")).Size(20, 20).Transition({.Duration = 300ms}).resolve();
    });
  });
  w.frame();
  TransitionRec* r = w.rec(first->id);
  ASSERT_NE(r, nullptr);
  // The second twin has the same id but must not take over the record's element, target box or
  // settings.
  EXPECT_EQ(r->elem, first);
  EXPECT_EQ(r->next.w, 10);
  EXPECT_EQ(r->duration(), Duration(100ms));
}

TEST(LayoutTransition, NotTransitioningWithoutMotionOrAfterClose) {
  Mover m;
  Window w(m.view());
  w.frame();
  EXPECT_FALSE(m.box->Transitioning());
  m.pad = 40;
  w.step(16);
  // The step before started the glide, and this one takes it part of the way, so closing happens
  // in mid-motion.
  w.step(16);
  EXPECT_TRUE(m.box->Transitioning());
  w.e.close();
  EXPECT_FALSE(m.box->Transitioning());
}

}  // namespace
}  // namespace navo::ui
