// Pointer input through scripted surface events: hit and hover chains, capture, clicks counted
// per target, double and right clicks, the window blur, movement and release velocities, and
// the one-pass lifetime of click results.
#include <gtest/gtest.h>

#include "input_harness.h"

namespace navo::ui::testing {
namespace {

using K = platform::SurfaceEventKind;

// ---- hit chains ----

TEST(PointerHit, TopmostOfOverlappingTransformedAndClippedElementsWins) {
  uint64_t under = 0, over = 0, turned = 0, clipper = 0, clipped = 0, through = 0;
  InputHarness h([&](Context& c) {
    under = Box(c).Absolute().Left(0).Top(0).Size(100, 100).ID();
    over = Box(c).Absolute().Left(50).Top(50).Size(100, 100).ID();
    // 100 x 20 at (300, 100) turned a quarter about its centre: covers x 340..360, y 60..160.
    turned = Box(c).Absolute().Left(300).Top(100).Size(100, 20).Rotate(90).ID();
    // A clipping parent at (500, 0), 50 x 50, whose child reaches to (600, 100).
    clipper = Box(c)
                  .Absolute()
                  .Left(500)
                  .Top(0)
                  .Size(50, 50)
                  .Clip()
                  .Children([&] { clipped = Box(c).Size(100, 100).ID(); })
                  .ID();
    // A pass-through element on top of `under` takes no pointer.
    through = Box(c).Absolute().Left(0).Top(0).Size(40, 40).PassThrough().ID();
  });
  h.frame();
  (void)through;
  uint64_t root = h.e.build.root->id;
  struct Case {
    float x, y;
    uint64_t want;
  } cases[] = {
      {10, 10, under},    {60, 60, over},     {99, 99, over},   {149, 149, over},   {150, 150, root},
      {350, 65, turned},  {350, 155, turned}, {310, 110, root}, {345, 110, turned}, {520, 20, clipped},
      {549, 49, clipped}, {560, 20, root},    {520, 60, root},
  };
  for (const Case& k : cases) {
    h.move(k.x, k.y);
    EXPECT_EQ(h.hovered(), k.want) << k.x << "," << k.y;
  }
  // The chain runs innermost first up to the root.
  h.move(520, 20);
  EXPECT_EQ(h.e.pointer.hover, (std::vector<uint64_t>{clipped, clipper, root}));
  // Outside the window nothing is hit.
  h.move(900, 10);
  EXPECT_TRUE(h.e.pointer.hover.empty());
}

TEST(PointerHover, FramesOnlyWhenATrackingElementEntersOrLeavesTheChain) {
  bool disabledHover = true;
  InputHarness h([&](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(50, 50);
    Box(c).Absolute().Left(100).Top(0).Size(50, 50).Hovered();
    disabledHover = Box(c).Absolute().Left(200).Top(0).Size(50, 50).Disabled(true).Hovered();
  });
  h.frame();
  struct Step {
    float x;
    bool frame;
  } steps[] = {{10, false}, {20, false}, {110, true}, {120, false}, {10, true}, {300, false}, {210, true}};
  for (const Step& s : steps) {
    int before = h.host.frameRequests;
    h.move(s.x, 10);
    EXPECT_EQ(h.host.frameRequests > before, s.frame) << s.x;
  }
  h.frame();
  EXPECT_FALSE(disabledHover);  // in the chain, but disabled
}

TEST(PointerEvents, OnlyInputThatWasTakenAnswersTrue) {
  InputHarness h([&](Context& c) { Box(c).Absolute().Left(0).Top(0).Size(50, 50).Clicked(); });
  h.frame();
  for (K k : {K::Resized, K::PointerMove, K::PointerDown, K::PointerUp, K::PointerLeave, K::Scroll, K::KeyUp,
              K::ModifiersChanged, K::FocusIn, K::FocusOut, K::Visible, K::FileDragLeave, K::DataDragLeave}) {
    EXPECT_FALSE(h.send(k, 10, 10)) << int(k);
  }
  EXPECT_FALSE(h.send(K::Paint));
  // A resize asks for a frame; a frame event runs one.
  int before = h.host.frameRequests;
  h.send(K::Resized);
  EXPECT_EQ(h.host.frameRequests, before + 1);
  int passes = h.passes;
  h.send(K::Paint);
  EXPECT_GT(h.passes, passes);
}

// ---- hover and capture ----

TEST(PointerPress, HoverFrozenWhileCapturedAndReleaseOutsideCountsNoClick) {
  uint64_t aid = 0, bid = 0;
  bool aHover = false, bHover = false, aPressed = false;
  InputHarness h([&](Context& c) {
    Element a = Box(c).Absolute().Left(0).Top(0).Size(100, 100);
    Element b = Box(c).Absolute().Left(200).Top(0).Size(100, 100);
    aid = a.ID();
    bid = b.ID();
    aHover = a.Hovered();
    bHover = b.Hovered();
    aPressed = a.Pressed();
    a.Clicked();
    b.Clicked();
  });
  h.frame();
  h.move(50, 50);
  h.down(50, 50);
  h.frame();
  EXPECT_TRUE(aHover);
  EXPECT_TRUE(aPressed);
  h.move(250, 50);  // over b: the chain stays frozen on a
  EXPECT_EQ(h.hovered(), aid);
  h.frame();
  EXPECT_TRUE(aHover);  // the element holding the pointer stays hovered
  EXPECT_FALSE(bHover);
  EXPECT_FALSE(aPressed);
  h.up(250, 50);
  EXPECT_EQ(h.hovered(), bid);  // the release recomputes the chain
  EXPECT_EQ(h.st(aid)->clicks, 0);
  EXPECT_EQ(h.st(bid)->clicks, 0);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
  h.frame();
  EXPECT_TRUE(bHover);
}

TEST(PointerPress, CapturingCallbackGetsMovesAndReleaseOutsideTheWindow) {
  InputLog log;
  uint64_t id = 0;
  InputHarness h(
      [&](Context& c) { id = Box(c).Absolute().Left(10).Top(10).Size(50, 50).HandleInput(log.take()).ID(); });
  h.frame();
  h.move(20, 20);
  h.down(20, 20, 0, 1, platform::kModCtrl);
  h.move(500, 20);
  h.move(-30, 700);
  h.up(-30, 700, 0, platform::kModCtrl);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"move b-1", "down b0 c1 m2", "move b0", "move b0", "up b0 c1 m2"}));
  EXPECT_EQ(h.st(id)->clicks, 0);

  // A release inside counts a click, but a double press counts no double click.
  log.events.clear();
  h.move(20, 20);
  h.down(20, 20, 0, 2);
  h.up(20, 20);
  EXPECT_EQ(h.st(id)->clicks, 1);
  EXPECT_EQ(h.st(id)->doubleClicks, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"move b-1", "down b0 c2 m0", "up b0 c2 m0"}));
}

TEST(PointerPress, MoveToTheSamePlaceDeliversNothing) {
  InputLog log;
  InputHarness h([&](Context& c) { Box(c).Absolute().Left(0).Top(0).Size(50, 50).HandleInput(log.take()); });
  h.frame();
  h.move(10, 10);
  int frames = h.host.frameRequests;
  h.move(10, 10);
  EXPECT_EQ(log.events.size(), 1u);
  EXPECT_EQ(h.host.frameRequests, frames);  // nothing tracks hover: no frame either
}

TEST(PointerPress, MovesWhilePressedAskForFramesOnlyAtHoverEdges) {
  InputHarness h([&](Context& c) {
    Element p = Box(c).Absolute().Left(0).Top(0).Size(200, 200);
    p.Hovered();
    p.Children([&] { Box(c).Size(50, 50).Clicked(); });
  });
  h.frame();
  h.down(10, 10);
  int frames = h.host.frameRequests;
  h.move(20, 20);  // still inside the hover-tracking parent
  h.move(150, 150);
  EXPECT_EQ(h.host.frameRequests, frames);
  h.move(300, 150);  // leaves it
  EXPECT_EQ(h.host.frameRequests, frames + 1);
  h.up(300, 150);
}

// ---- click counting ----

TEST(PointerClicks, CountedPerTarget) {
  std::vector<int> counts;
  auto take = [&](InputEvent& ev) {
    if (ev.Kind == InputKind::kPointerDown) counts.push_back(ev.Clicks);
    return false;
  };
  InputHarness h([&](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(50, 50).HandleInput(take);
    Box(c).Absolute().Left(100).Top(0).Size(50, 50).HandleInput(take);
  });
  h.frame();
  struct Press {
    float x;
    int platform, want;
  } presses[] = {
      {10, 1, 1},  {10, 2, 2},  {10, 3, 3},  // one target: the platform's count stands
      {110, 4, 1},                           // a new target restarts at 1
      {110, 5, 2}, {110, 6, 3}, {10, 1, 1},  // a new series
      {110, 3, 1},                           // a platform triple on a new target is 1
      {110, 4, 2},
  };
  for (const Press& p : presses) {
    counts.clear();
    h.down(p.x, 10, 0, p.platform);
    h.up(p.x, 10);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], p.want) << p.x << " platform " << p.platform;
  }
}

TEST(PointerClicks, DoubleClickSeenBeforeTheReleaseAndClickAfter) {
  // Passes of the last frame that saw each result.
  int clicked = 0, doubled = 0, clicks = 0;
  InputHarness h([&](Context& c) {
    Element b = Box(c).Absolute().Left(0).Top(0).Size(50, 50);
    clicked += b.Clicked();
    doubled += b.DoubleClicked();
    clicks += b.Clicks();
  });
  auto frame = [&] {
    clicked = doubled = clicks = 0;
    h.frame();
  };
  frame();
  h.click(10, 10);
  h.click(10, 10);  // two presses of separate series before a frame
  frame();
  EXPECT_EQ(clicks, 2);  // both clicks waited for this pass
  EXPECT_EQ(clicked, 1);
  h.click(10, 10);
  frame();
  h.down(10, 10, 0, 2);
  frame();
  EXPECT_EQ(doubled, 1);
  EXPECT_EQ(clicked, 0);
  h.up(10, 10);
  frame();
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubled, 0);
  frame();
  EXPECT_EQ(clicked, 0);
}

TEST(PointerClicks, EachResultSeenByExactlyOneBuildPass) {
  int seen = 0, rightSeen = 0;
  bool build = true;
  uint64_t id = 0;
  InputHarness h([&](Context& c) {
    if (!build) return;
    Element b = Box(c).Absolute().Left(0).Top(0).Size(50, 50);
    id = b.ID();
    if (b.Clicked()) seen++;
    if (b.RightClicked()) rightSeen++;
  });
  h.frame();
  h.click(10, 10);
  h.click(10, 10, 1);
  h.passes = 0;
  h.frame();
  EXPECT_EQ(h.passes, 2);  // the consumed click asks for one more pass
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(rightSeen, 1);
  h.frame();
  EXPECT_EQ(seen, 1);

  // An element that is not built keeps its click until a pass builds it.
  h.click(10, 10);
  build = false;
  h.e.states.find(id)->seen = h.e.frame + 1;  // keep the state alive across the unbuilt frame
  h.e.runFrame();
  build = true;
  h.frame();
  EXPECT_EQ(seen, 2);
}

TEST(PointerClicks, DisabledElementsHoldThePressButCountNothing) {
  bool clicked = false, pressed = false;
  uint64_t parent = 0;
  int parentClicks = 0;
  InputHarness h([&](Context& c) {
    Element p = Box(c).Absolute().Left(0).Top(0).Size(100, 100);
    parent = p.ID();
    p.Children([&] {
      Element d = Box(c).Size(50, 50).Disabled(true);
      clicked = d.Clicked();
      pressed = d.Pressed();
    });
    parentClicks = p.Clicks();
  });
  h.frame();
  h.down(10, 10);
  h.frame();
  EXPECT_FALSE(pressed);
  h.up(10, 10);
  h.frame();
  EXPECT_FALSE(clicked);
  EXPECT_EQ(parentClicks, 0);  // the press did not fall through to the parent
  EXPECT_EQ(h.st(parent)->clicks, 0);
}

// ---- buttons ----

TEST(PointerButtons, RightPressWhilePrimaryHolds) {
  InputLog log;
  uint64_t id = 0;
  InputHarness h([&](Context& c) {
    id = Box(c)
             .Absolute()
             .Left(0)
             .Top(0)
             .Size(50, 50)
             .HandleInput(log.take([](const InputEvent& ev) { return ev.Button == 0; }))
             .ID();
  });
  h.frame();
  h.down(10, 10);
  h.down(10, 10, 1);
  h.up(10, 10, 1);
  EXPECT_EQ(h.e.pointer.pressed, h.st(id));  // the secondary release leaves the capture alone
  EXPECT_EQ(h.e.pointer.pressButton, 0);
  h.up(12, 10);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
  EXPECT_EQ(log.events, (std::vector<std::string>{"move b-1", "down b0 c1 m0", "down b1 c1 m0", "up b1 c1 m0",
                                                  "move b0", "up b0 c1 m0"}));
  EXPECT_EQ(h.st(id)->clicks, 1);
  EXPECT_EQ(h.st(id)->rightClicks, 0);
}

TEST(PointerButtons, SecondPressElsewhereReleasesTheFirstHolder) {
  uint64_t aid = 0, bid = 0;
  InputHarness h([&](Context& c) {
    Element a = Box(c).Absolute().Left(0).Top(0).Size(50, 50);
    Element b = Box(c).Absolute().Left(100).Top(0).Size(50, 50);
    aid = a.ID();
    bid = b.ID();
    a.Clicked();
    b.RightClicked();
  });
  h.frame();
  h.down(10, 10);
  h.down(110, 10, 1);
  h.up(110, 10, 1);
  h.up(110, 10);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
  EXPECT_FALSE(h.st(aid)->pressed);
  EXPECT_FALSE(h.st(bid)->pressed);
  EXPECT_EQ(h.st(bid)->rightClicks, 1);
  EXPECT_EQ(h.st(aid)->clicks, 0);
}

TEST(PointerButtons, WindowDragAreaMovesTheWindow) {
  InputHarness h([&](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(100, 30).DragWindow();
    Box(c).Absolute().Left(0).Top(50).Size(100, 30).DragWindow().Focusable();
  });
  h.frame();
  h.down(10, 10);
  h.up(10, 10);
  EXPECT_EQ(h.host.windowDrags, 1);
  h.down(10, 10, 0, 2);
  h.up(10, 10);
  EXPECT_EQ(h.host.titleBarDoubleClicks, 1);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
  h.down(10, 60);  // a drag area that takes other input is pressed as usual
  EXPECT_EQ(h.host.windowDrags, 1);
  EXPECT_NE(h.e.pointer.pressed, nullptr);
  h.up(10, 60);
}

TEST(PointerFocus, PressMovesOrClearsTheFocus) {
  uint64_t field = 0, keeper = 0;
  InputHarness h([&](Context& c) {
    field = Box(c).Absolute().Left(0).Top(0).Size(50, 50).Focusable().ID();
    keeper = Box(c)
                 .Absolute()
                 .Left(100)
                 .Top(0)
                 .Size(50, 50)
                 .KeepFocus()
                 .Children([&] { Box(c).Size(10, 10); })
                 .ID();
  });
  h.frame();
  h.click(10, 10);
  EXPECT_EQ(h.e.focusState.focused, field);
  h.click(105, 5);  // inside an element that keeps the focus
  EXPECT_EQ(h.e.focusState.focused, field);
  h.click(10, 10, 1);  // the secondary button leaves the focus
  EXPECT_EQ(h.e.focusState.focused, field);
  h.click(400, 400);  // empty space
  EXPECT_EQ(h.e.focusState.focused, 0u);
  (void)keeper;
}

// ---- blur ----

TEST(PointerBlur, BlurDuringAPressEndsItWithoutAClick) {
  InputLog log;
  uint64_t handled = 0, plain = 0;
  bool pressed = true;
  InputHarness h([&](Context& c) {
    handled = Box(c).Absolute().Left(0).Top(0).Size(50, 50).HandleInput(log.take()).ID();
    Element p = Box(c).Absolute().Left(100).Top(0).Size(50, 50);
    plain = p.ID();
    pressed = p.Pressed();
    p.Clicked();
  });
  h.frame();
  h.down(10, 10, 0, 1, platform::kModShift);
  h.send(K::FocusOut);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
  EXPECT_EQ(h.e.mods, Modifiers::kNone);
  h.up(10, 10);
  EXPECT_EQ(log.events, (std::vector<std::string>{"move b-1", "down b0 c1 m1", "up b0 c1 m0"}));
  EXPECT_EQ(h.st(handled)->clicks, 0);

  h.down(110, 10);
  h.send(K::FocusOut);
  h.up(110, 10);
  h.frame();
  EXPECT_FALSE(pressed);
  EXPECT_EQ(h.st(plain)->clicks, 0);
  EXPECT_FALSE(h.e.focusState.windowFocused);
  h.send(K::FocusIn);
  EXPECT_TRUE(h.e.focusState.windowFocused);
}

// ---- movement ----

TEST(PointerDrag, DraggedOffsetsAndReleaseVelocity) {
  std::vector<DragDelta> deltas;  // per pass of the last frame
  std::vector<DragRelease> ends;
  Velocity velocity;
  InputHarness h([&](Context& c) {
    Element d = Box(c).Absolute().Left(0).Top(0).Size(100, 100);
    deltas.push_back(d.Dragged());
    velocity = d.DragVelocity();
    ends.push_back(d.DragEnded());
  });
  auto frame = [&] {
    deltas.clear();
    ends.clear();
    h.frame();
  };
  frame();
  h.down(10, 10);
  for (int i = 1; i <= 4; i++) {
    h.advance(10);
    h.move(10 + 5 * i, 10);
  }
  frame();
  // The movement is seen by the first pass; it asks for a second, which sees none.
  EXPECT_EQ(deltas, (std::vector<DragDelta>{{20, 0, true}, {0, 0, true}}));
  EXPECT_NEAR(velocity.VX, 500, 1e-3);  // 20 units in 40 ms
  frame();
  EXPECT_EQ(deltas, (std::vector<DragDelta>{{0, 0, true}}));
  h.up(30, 10);
  frame();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Ended);
  EXPECT_NEAR(ends[0].VX, 500, 1e-3);
  EXPECT_FALSE(ends[1].Ended);
  EXPECT_EQ(deltas[0], DragDelta{});
  EXPECT_EQ(velocity, Velocity{});

  // A press without movement ends no drag.
  h.down(10, 10);
  h.up(10, 10);
  frame();
  EXPECT_FALSE(ends[0].Ended);
}

// Moves and the release can come in one batch between two frames (a busy machine, a fast
// flick): the pass after the release still sees those moves, once, so the drag lands where the
// pointer was let go.
TEST(PointerDrag, MovesBatchedWithTheReleaseAreSeenOnce) {
  std::vector<DragDelta> deltas;
  InputHarness h(
      [&](Context& c) { deltas.push_back(Box(c).Absolute().Left(0).Top(0).Size(100, 100).Dragged()); });
  h.frame();
  h.down(10, 10);
  h.advance(10);
  h.move(20, 10);
  deltas.clear();
  h.frame();
  ASSERT_FALSE(deltas.empty());
  EXPECT_EQ(deltas[0], (DragDelta{10, 0, true}));
  h.advance(10);
  h.move(40, 12);
  h.up(50, 14);
  deltas.clear();
  h.frame();
  ASSERT_FALSE(deltas.empty());
  EXPECT_EQ(deltas[0], (DragDelta{30, 4, true}));
  for (size_t i = 1; i < deltas.size(); i++) EXPECT_EQ(deltas[i], DragDelta{}) << i;
  deltas.clear();
  h.frame();
  for (const DragDelta& d : deltas) EXPECT_EQ(d, DragDelta{});
}

TEST(PointerDrag, MovementIsLocalToTheTransformedElement) {
  std::vector<DragDelta> deltas;
  InputHarness h([&](Context& c) {
    deltas.push_back(Box(c).Absolute().Left(100).Top(100).Size(100, 100).Scale(2, 2).Dragged());
  });
  h.frame();
  h.down(150, 150);
  h.move(170, 150);
  deltas.clear();
  h.frame();
  ASSERT_FALSE(deltas.empty());
  EXPECT_NEAR(deltas[0].DX, 10, 1e-4);  // 20 window units are 10 local ones at scale 2
}

TEST(DragTrackVelocity, Windows) {
  using std::chrono::milliseconds;
  const Time t0{std::chrono::seconds(1000)};
  struct Move {
    int at;  // ms after t0
    float dx;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    int nowAt;
    float want;
  } cases[] = {
      {"steady 1000 px/s", {{10, 10}, {20, 10}, {30, 10}}, 30, 1000},
      {"taken 50 ms after the last move", {{10, 10}, {20, 10}}, 70, 1000},
      {"taken 51 ms after the last move", {{10, 10}, {20, 10}}, 71, 0},
      {"only samples up to 100 ms before the newest", {{10, 100}, {150, 10}, {200, 10}}, 200, 200},
      {"the press sample alone", {}, 0, 0},
      {"zero movement adds no sample", {{10, 0}}, 10, 0},
      {"ring keeps the last 8",
       {{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, {70, 1}, {80, 1}, {90, 1}},
       90,
       100},
  };
  for (const Case& c : cases) {
    DragTrack t;
    t.reset(5, 5);
    t.add(t0);
    for (const Move& m : c.moves) t.move(t0 + milliseconds(m.at), m.dx, 0, m.dx, 0);
    DragTrack::Velocities v = t.velocities(t0 + milliseconds(c.nowAt));
    EXPECT_NEAR(v.vx, c.want, 1e-2) << c.name;
    EXPECT_NEAR(v.wx, c.want, 1e-2) << c.name;
  }
  DragTrack far;
  far.reset(0, 0);
  far.move(t0, 2.8f, 2.8f, 2.8f, 2.8f);
  EXPECT_FALSE(far.far);  // 15.68 < 16
  far.move(t0, 0.1f, 0.1f, 0.1f, 0.1f);
  EXPECT_TRUE(far.far);
}

TEST(PointerPosition, LocalPointAndInside) {
  PointerAt at;
  InputHarness h(
      [&](Context& c) { at = Box(c).Absolute().Left(100).Top(50).Size(40, 20).PointerPosition(); });
  h.frame();
  int frames = h.host.frameRequests;
  h.move(110, 55);
  EXPECT_GT(h.host.frameRequests, frames);  // a tracked position asks for a frame on moves
  h.frame();
  EXPECT_EQ(at, (PointerAt{10, 5, true}));
  h.move(10, 5);
  h.frame();
  EXPECT_EQ(at, (PointerAt{-90, -45, false}));
  h.send(K::PointerLeave);
  h.frame();
  EXPECT_FALSE(at.Inside);
}

// ---- zero elements ----

TEST(PointerQueries, ZeroElementAnswersNothing) {
  Element z;
  EXPECT_FALSE(z.Clicked());
  EXPECT_EQ(z.Clicks(), 0);
  EXPECT_FALSE(z.DoubleClicked());
  EXPECT_FALSE(z.RightClicked());
  EXPECT_EQ(z.ClickModifiers(), Modifiers::kNone);
  EXPECT_FALSE(z.Hovered());
  EXPECT_FALSE(z.Pressed());
  EXPECT_EQ(z.PointerPosition(), PointerAt{});
  EXPECT_EQ(z.Dragged(), DragDelta{});
  EXPECT_EQ(z.DragVelocity(), Velocity{});
  EXPECT_EQ(z.DragEnded(), DragRelease{});
  EXPECT_FALSE(z.InView());
  EXPECT_EQ(z.LayoutBounds(), Rect{});
  EXPECT_EQ(z.LocalToWindow(1, 2), Point{});
  EXPECT_EQ(z.WindowToLocal(1, 2), LocalPoint{});
  EXPECT_EQ(z.Focus(), Element{});
}

TEST(PointerQueries, BoundsInWindowAndLayoutCoordinates) {
  Rect bounds, layout;
  bool inView = false;
  InputHarness h([&](Context& c) {
    Element e = Box(c).Absolute().Left(100).Top(50).Size(40, 20).Scale(2, 2);
    bounds = e.Bounds();
    layout = e.LayoutBounds();
    inView = e.InView();
  });
  h.frame();
  h.frame();  // the second frame answers from the first one's layout
  EXPECT_EQ(bounds, (Rect{80, 40, 80, 40}));
  EXPECT_EQ(layout, (Rect{100, 50, 40, 20}));
  EXPECT_TRUE(inView);
}

TEST(PointerQueries, ClickModifiersComeFromThePress) {
  Modifiers m = Modifiers::kNone;
  InputHarness h([&](Context& c) {
    Element b = Box(c).Absolute().Left(0).Top(0).Size(50, 50);
    b.Clicked();
    m = b.ClickModifiers();
  });
  h.frame();
  h.down(10, 10, 0, 1, platform::kModCtrl | platform::kModShift);
  h.up(10, 10, 0, 0);
  h.frame();
  EXPECT_EQ(m, Modifiers::kCtrl | Modifiers::kShift);
}

// ---- the inspector's picking ----

TEST(InspectorPicking, MovesMarkPressesSelectAndTheReleaseIsSwallowed) {
  uint64_t a = 0, b = 0;
  int clicks = 0;
  InputHarness h([&](Context& c) {
    auto ea = Box(c).Absolute().Left(0).Top(0).Size(100, 100);
    a = ea.ID();
    clicks += ea.Clicked();
    b = Box(c).Absolute().Left(100).Top(0).Size(100, 100).ID();
  });
  h.e.insp.enabled = true;
  h.frame();
  uint64_t root = h.e.build.root->id;
  // Ctrl+Shift+C opens the panel (which takes the right part of the window) and starts picking.
  ASSERT_TRUE(h.e.keyboard.inspectKey(Modifiers::kCtrl | Modifiers::kShift, Key::kC));
  EXPECT_TRUE(h.e.insp.open);
  EXPECT_TRUE(h.e.insp.picking);
  h.frame();
  ASSERT_GT(h.e.insp.appW, 200);
  struct Move {
    float x, y;
    uint64_t hovered;
  } moves[] = {{10, 10, a}, {150, 10, b}, {150, 150, root}};
  for (const Move& m : moves) {
    EXPECT_TRUE(h.send(K::PointerMove, m.x, m.y));
    EXPECT_EQ(h.e.insp.hovered, m.hovered) << m.x << "," << m.y;
  }
  // Over the panel the pointer is not the picker's.
  EXPECT_FALSE(h.send(K::PointerMove, h.e.insp.appW + 5, 10));
  // A press selects the element under it, ends picking and swallows its release: no click.
  EXPECT_TRUE(h.send(K::PointerDown, 10, 10, 0, 1));
  EXPECT_EQ(h.e.insp.selected, a);
  EXPECT_TRUE(h.e.insp.reveal);
  EXPECT_FALSE(h.e.insp.picking);
  EXPECT_EQ(h.e.insp.hovered, 0u);
  EXPECT_TRUE(h.send(K::PointerUp, 10, 10));
  h.frame();
  EXPECT_EQ(clicks, 0);
  // Picking over: the next click reaches the application.
  h.click(10, 10);
  h.frame();
  EXPECT_EQ(clicks, 1);
  // A press that hits nothing ends picking and keeps the selection; its release is swallowed
  // wherever it happens.
  ASSERT_TRUE(h.e.keyboard.inspectKey(Modifiers::kCtrl | Modifiers::kShift, Key::kC));
  EXPECT_TRUE(h.e.insp.open);
  ASSERT_TRUE(h.e.insp.picking);
  h.e.insp.reveal = false;
  EXPECT_TRUE(h.send(K::PointerDown, -20, -20, 0, 1));
  EXPECT_EQ(h.e.insp.selected, a);
  EXPECT_FALSE(h.e.insp.reveal);
  EXPECT_FALSE(h.e.insp.picking);
  EXPECT_TRUE(h.send(K::PointerUp, 10, 10));
  // Escape while picking ends it.
  ASSERT_TRUE(h.e.keyboard.inspectKey(Modifiers::kCtrl | Modifiers::kShift, Key::kC));
  EXPECT_TRUE(h.send(K::PointerMove, 150, 10));
  EXPECT_TRUE(h.e.keyboard.inspectKey(Modifiers::kNone, Key::kEscape));
  EXPECT_FALSE(h.e.insp.picking);
  EXPECT_EQ(h.e.insp.hovered, 0u);
  EXPECT_FALSE(h.send(K::PointerMove, 10, 10));
}

}  // namespace
}  // namespace navo::ui::testing
