// Scrolling input through scripted surface events: wheel chaining, a callback that takes the
// wheel, sideways wheels in right-to-left containers, the scrolling keys, track paging and
// thumb drags whose content grows.
#include <gtest/gtest.h>

#include "input_harness.h"
#include "navo/ui/paint/images.h"

namespace navo::ui::testing {
namespace {

using K = platform::SurfaceEventKind;

TEST(ScrollWheel, ChainsOutwardFromAContainerAtItsEnd) {
  uint64_t outer = 0, inner = 0;
  InputHarness h([&](Context& c) {
    outer =
        Scroll(c)
            .Absolute()
            .Left(0)
            .Top(0)
            .Size(200, 200)
            .Children([&] {
              // Shrink(0) keeps the 300 high child from being squeezed into the 100 high
              // container, so inner can scroll by 300 - 100 = 200. Outer holds 100 + 400 = 500 in
              // a height of 200 and can scroll by 300.
              inner =
                  Scroll(c).Size(200, 100).Shrink(0).Children([&] { Box(c).Size(200, 300).Shrink(0); }).ID();
              Box(c).Size(200, 400).Shrink(0);
            })
            .ID();
  });
  h.frame();
  ASSERT_EQ(h.st(inner)->contentH, 300);
  ASSERT_EQ(h.st(outer)->contentH, 500);
  // One wheel event moves one container: the innermost that can still go that way. The excess is
  // dropped, not handed on: 100 at inner offset 150 stops at 200 and leaves outer at 0. Only the
  // next 50, with inner already at its end, moves outer. Upward is the same: -500 brings inner
  // from 170 to 0 while outer stays at 50.
  struct Step {
    double dy;
    double inner, outer;
  } steps[] = {{150, 150, 0}, {100, 200, 0}, {50, 200, 50}, {-30, 170, 50},
               {-500, 0, 50}, {-10, 0, 40},  {-100, 0, 0}};
  for (const Step& s : steps) {
    // The count is cumulative, so each step compares with the value just before its own wheel.
    int frames = h.host.frameRequests;
    h.wheel(50, 50, 0, s.dy);
    EXPECT_EQ(h.st(inner)->scrollY, s.inner) << s.dy;
    EXPECT_EQ(h.st(outer)->scrollY, s.outer) << s.dy;
    EXPECT_GT(h.host.frameRequests, frames);
  }
  // Nothing moves at the very top: no frame is asked for.
  int frames = h.host.frameRequests;
  h.wheel(50, 50, 0, -100);
  EXPECT_EQ(h.host.frameRequests, frames);
}

TEST(ScrollWheel, CallbackThatTakesTheWheelStopsScrolling) {
  InputLog log;
  bool take = true;
  uint64_t box = 0;
  InputHarness h([&](Context& c) {
    box = Scroll(c)
              .Absolute()
              .Left(0)
              .Top(0)
              .Size(100, 100)
              .Children([&] {
                // The callback sits on the content, inside the container, so it sees the wheel
                // first. Its return value decides whether the container scrolls at all.
                Box(c).Size(100, 300).Shrink(0).HandleInput(
                    log.take([&](const InputEvent& ev) { return take && ev.Kind == InputKind::kScroll; }));
              })
              .ID();
  });
  h.frame();
  h.move(50, 50);
  // Drops whatever the pointer move logged, so the comparison below sees only the wheel.
  log.events.clear();
  h.wheel(50, 50, 0, 40, platform::kModShift, true);
  EXPECT_EQ(h.st(box)->scrollY, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"scroll b0"}));
  // The callback reads this variable by reference, so the next wheel is refused without building
  // another frame. The container could scroll by 200, so the whole 40 arrives.
  take = false;
  h.wheel(50, 50, 0, 40);
  EXPECT_EQ(h.st(box)->scrollY, 40);
}

TEST(ScrollWheel, DeliversAmountsAndFlagsToTheCallback) {
  InputEvent got;
  InputHarness h([&](Context& c) {
    // The event is copied out because the checks run after the callback has returned. Scale(2, 2)
    // makes one element unit cover two window units, so a wheel of 40 is expected as 40 / 2 = 20.
    Box(c).Absolute().Left(0).Top(0).Size(100, 100).Scale(2, 2).HandleInput([&](InputEvent& ev) {
      got = ev;
      return true;
    });
  });
  h.frame();
  h.wheel(50, 50, 0, 40, platform::kModAlt, true);
  EXPECT_EQ(got.Kind, InputKind::kScroll);
  EXPECT_NEAR(got.DY, 20, 1e-4);  // in the element's units at scale 2
  EXPECT_EQ(got.Mods, Modifiers::kAlt);
  EXPECT_TRUE(got.Precise);
}

TEST(ScrollWheel, SidewaysWheelInBothDirections) {
  // scrollX counts from the logical start, so it grows toward the left in a right-to-left
  // container. A real horizontal amount therefore changes sign there: -30 gives +30, and +30 would
  // give -30 and is clamped to 0. A vertical amount turned sideways by shift keeps its sign in
  // both directions. If both amounts are present, the horizontal one wins: 20, not 30.
  struct Case {
    const char* name;
    bool rtl;
    double dx, dy;
    uint8_t mods;
    double want;
  } cases[] = {
      {"shift and a downward wheel, left to right", false, 0, 30, platform::kModShift, 30},
      {"shift and a downward wheel, right to left: toward the logical end", true, 0, 30, platform::kModShift,
       30},
      {"a horizontal wheel to the right, left to right", false, 30, 0, 0, 30},
      {"a horizontal wheel to the left, right to left: toward the logical end", true, -30, 0, 0, 30},
      {"a horizontal wheel to the right, right to left: already at the start", true, 30, 0, 0, 0},
      {"shift with a horizontal amount stays horizontal", false, 20, 30, platform::kModShift, 20},
  };
  for (const Case& k : cases) {
    uint64_t id = 0;
    // A new harness for each case starts scrollX at 0, so one case's offset cannot leak into the
    // next.
    InputHarness h([&](Context& c) {
      Element s = ScrollHorizontal(c).Absolute().Left(0).Top(0).Size(100, 50);
      if (k.rtl) s.Direction(RightToLeft);
      id = s.Children([&] { Box(c).Size(300, 50).Shrink(0); }).ID();
    });
    h.frame();
    h.wheel(50, 25, k.dx, k.dy, k.mods);
    EXPECT_EQ(h.st(id)->scrollX, k.want) << k.name;
  }
}

TEST(ScrollKeys, KeyTable) {
  // The page step is 60 at height 100 and 30 at height 60, which fits the larger of height - 40
  // and half the height. Arrows move by 40. End stops at content minus height: 1000 - 100 = 900,
  // or 1000 - 60 = 940. Shift reverses Space but makes PageDown refused, and Ctrl is accepted with
  // Home and End alone. A refused key returns false and leaves the offset at 500.
  struct Case {
    float height;
    Modifiers mods;
    Key key;
    bool taken;
    double want;  // from 500
  } cases[] = {
      {100, Modifiers::kNone, Key::kPageDown, true, 560},
      {60, Modifiers::kNone, Key::kPageDown, true, 530},
      {100, Modifiers::kNone, Key::kSpace, true, 560},
      {100, Modifiers::kShift, Key::kSpace, true, 440},
      {100, Modifiers::kNone, Key::kPageUp, true, 440},
      {60, Modifiers::kNone, Key::kPageUp, true, 470},
      {100, Modifiers::kNone, Key::kDown, true, 540},
      {100, Modifiers::kNone, Key::kUp, true, 460},
      {100, Modifiers::kNone, Key::kHome, true, 0},
      {100, Modifiers::kNone, Key::kEnd, true, 900},
      {60, Modifiers::kNone, Key::kEnd, true, 940},
      {100, Modifiers::kCtrl, Key::kHome, true, 0},
      {100, Modifiers::kCtrl, Key::kEnd, true, 900},
      {100, Modifiers::kAlt, Key::kHome, false, 500},
      {100, Modifiers::kCtrl, Key::kDown, false, 500},
      {100, Modifiers::kShift, Key::kPageDown, false, 500},
      {100, Modifiers::kCtrl | Modifiers::kShift, Key::kEnd, false, 500},
      {100, Modifiers::kNone, Key::kA, false, 500},
  };
  for (const Case& k : cases) {
    uint64_t box = 0, child = 0;
    InputHarness h([&](Context& c) {
      box = Scroll(c)
                .Absolute()
                .Left(0)
                .Top(0)
                .Size(100, k.height)
                .Children([&] { child = Box(c).Size(100, 1000).Shrink(0).Focusable().ID(); })
                .ID();
    });
    h.frame();
    // The focus is on the child, which does not scroll itself, so the key has to find the
    // container by going up from it. No pointer event has been sent that could supply another
    // target.
    h.e.focusState.focused = child;
    // Starting at 500 leaves room on both sides, so page and arrow steps show their full size
    // instead of a clamped one.
    h.st(box)->scrollY = 500;
    EXPECT_EQ(h.e.scrolling.key(k.mods, k.key), k.taken) << k.height << " " << int(k.key);
    EXPECT_EQ(h.st(box)->scrollY, k.want) << k.height << " " << int(k.key);
  }
}

TEST(ScrollKeys, TargetsFocusChainThenPointer) {
  uint64_t left = 0, right = 0, plain = 0;
  InputHarness h([&](Context& c) {
    left = Scroll(c)
               .Absolute()
               .Left(0)
               .Top(0)
               .Size(100, 100)
               .Children([&] { Box(c).Size(100, 1000).Shrink(0); })
               .ID();
    right = Scroll(c)
                .Absolute()
                .Left(200)
                .Top(0)
                .Size(100, 100)
                .Children([&] { Box(c).Size(100, 1000).Shrink(0); })
                .ID();
    plain = Box(c).Absolute().Left(400).Top(0).Size(50, 50).Focusable().ID();
  });
  h.frame();
  h.move(250, 50);  // the pointer over the right container
  // Focus and pointer now point at different containers, so the result shows which one is asked
  // first.
  h.e.focusState.focused = left;
  EXPECT_TRUE(h.e.scrolling.key(Modifiers::kNone, Key::kDown));
  EXPECT_EQ(h.st(left)->scrollY, 40);
  EXPECT_EQ(h.st(right)->scrollY, 0);
  h.e.focusState.focused = plain;  // a focus chain that does not scroll: the pointer's chain
  EXPECT_TRUE(h.e.scrolling.key(Modifiers::kNone, Key::kDown));
  EXPECT_EQ(h.st(right)->scrollY, 40);
  // The focus is still on the plain box, so with the pointer gone neither chain holds a container
  // that scrolls.
  h.send(K::PointerLeave);  // without the pointer nothing scrolls
  EXPECT_FALSE(h.e.scrolling.key(Modifiers::kNone, Key::kDown));
  EXPECT_EQ(h.st(right)->scrollY, 40);
}

// The vertical bar of a 100 x 100 container at the window's origin, as the painter draws it.
ScrollBarGeometry barsOf(const State* st) {
  // The thumb's place depends on scrollY and contentH as they are at the call, so the geometry
  // must be computed again after either changes.
  return scrollBars(false, true, false, st->x, st->y, st->w, st->h, static_cast<float>(st->contentW),
                    static_cast<float>(st->contentH), 0, static_cast<float>(st->scrollY), 6, st->barInset);
}

TEST(ScrollBars, TrackPressPagesOnceAndThePressGoesNoFurther) {
  uint64_t box = 0;
  int clicks = 0;
  InputHarness h([&](Context& c) {
    Element s = Scroll(c).Absolute().Left(0).Top(0).Size(100, 100);
    box = s.ID();
    // Clicks are added up while the content is built, so a click caused by a press shows only
    // after a later frame. That is why the test builds one more frame before it checks the count.
    s.Children([&] { clicks += Box(c).Size(100, 1000).Shrink(0).Clicks(); });
  });
  h.frame();
  State* st = h.st(box);
  // A track press moves by 90 in this 100 high container, unlike the 60 of the page keys: 200 - 90
  // = 110 and 500 + 90 = 590. The outer two cases hit the limits: 50 - 90 stops at 0, and 880 + 90
  // stops at 1000 - 100 = 900.
  struct Case {
    double from;
    bool above;
    double want;
  } cases[] = {{50, true, 0}, {200, true, 110}, {500, false, 590}, {880, false, 900}};
  for (const Case& k : cases) {
    st->scrollY = k.from;
    ScrollBarGeometry g = barsOf(st);
    ASSERT_TRUE(g.vertical);
    float x = g.vHit.X + g.vHit.W / 2;
    // One unit beyond the thumb's edge is on the track but off the thumb; on the thumb itself the
    // press would start a drag. The assertion below makes sure the point still lies within the
    // bar.
    float y = k.above ? g.vThumb.Y - 1 : g.vThumb.Y + g.vThumb.H + 1;
    ASSERT_TRUE(g.vHit.Contains(x, y)) << k.from;
    h.down(x, y);
    h.up(x, y);
    EXPECT_NEAR(st->scrollY, k.want, 1e-3) << k.from;
  }
  h.frame();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(h.e.pointer.pressed, nullptr);
}

TEST(ScrollBars, ThumbDragFollowsThePointerWhileContentGrows) {
  uint64_t box = 0;
  float content = 1000;
  ScrollState track;
  InputHarness h([&](Context& c) {
    box = Scroll(c)
              .Absolute()
              .Left(0)
              .Top(0)
              .Size(100, 100)
              .TrackScroll(&track)
              .Children([&] { Box(c).Size(100, content).Shrink(0); })
              .ID();
  });
  h.frame();
  State* st = h.st(box);
  ScrollBarGeometry g = barsOf(st);
  // The distance the thumb can move while the offset goes from 0 to its maximum. It is measured
  // once, before the press, and deliberately not again after the content grows.
  float travel = g.vHit.H - 4 - g.vThumb.H;
  ASSERT_GT(travel, 0);
  float x = g.vThumb.X + g.vThumb.W / 2, y = g.vThumb.Y + 1;
  h.down(x, y);
  ASSERT_EQ(h.e.pointer.scrollDrag.st, st);
  // A quarter of the travel gives a quarter of the range: (1000 - 100) * 0.25 = 225. The bound
  // ScrollState must show the same offset without another frame.
  h.move(x, y + travel / 4);
  EXPECT_NEAR(st->scrollY, 900 * 0.25, 1e-2);
  EXPECT_NEAR(track.Y, 900 * 0.25, 1e-2);
  content = 2000;  // the content grows during the drag
  h.frame();
  ASSERT_EQ(st->contentH, 2000);
  // Larger content makes the range 2000 - 100 = 1900, so half of the old travel gives 950. The
  // drag keeps converting with the travel it had at the press, even though the content has changed
  // since.
  h.move(x, y + travel / 2);
  EXPECT_NEAR(st->scrollY, 1900 * 0.5, 1e-2);  // the ratio of the press, the content of now
  h.move(x, y + travel * 3);
  EXPECT_NEAR(st->scrollY, 1900, 1e-2);  // clamped at the end
  h.move(x, y - travel * 3);
  EXPECT_NEAR(st->scrollY, 0, 1e-2);
  h.up(x, y);
  EXPECT_EQ(h.e.pointer.scrollDrag.st, nullptr);
  // The same move gave 950 while the drag was held, so an offset still at 0 shows that the release
  // ended it.
  h.move(x, y + travel / 2);
  EXPECT_NEAR(st->scrollY, 0, 1e-2);  // the drag ended with the release
}

TEST(ScrollBars, RightToLeftHorizontalThumbDragAndPaging) {
  uint64_t box = 0;
  InputHarness h([&](Context& c) {
    box = ScrollHorizontal(c)
              .Absolute()
              .Left(0)
              .Top(0)
              .Size(100, 100)
              .Direction(RightToLeft)
              .Children([&] { Box(c).Size(1000, 100).Shrink(0); })
              .ID();
  });
  h.frame();
  State* st = h.st(box);
  auto bars = [&] {
    return scrollBars(true, false, true, st->x, st->y, st->w, st->h, static_cast<float>(st->contentW),
                      static_cast<float>(st->contentH), static_cast<float>(st->scrollX), 0, 6, st->barInset);
  };
  ScrollBarGeometry g = bars();
  ASSERT_TRUE(g.horizontal);
  // At the logical start the thumb sits at the right; a press left of it pages toward the end.
  float y = g.hHit.Y + g.hHit.H / 2;
  // The range is 1000 - 100 = 900 and a page is 90. Toward the end means left here, yet scrollX
  // grows from 0 to 90.
  h.down(g.hThumb.X - 2, y);
  h.up(g.hThumb.X - 2, y);
  EXPECT_NEAR(st->scrollX, 90, 1e-3);
  // The first page moved the thumb, so the old geometry would no longer tell where its right edge
  // is.
  g = bars();
  h.down(g.hThumb.X + g.hThumb.W + 1, y);  // right of the thumb: back toward the start
  h.up(g.hThumb.X + g.hThumb.W + 1, y);
  EXPECT_NEAR(st->scrollX, 0, 1e-3);
  // Dragging the thumb to the left moves toward the logical end.
  g = bars();
  float travel = g.hHit.W - 4 - g.hThumb.W;
  float x = g.hThumb.X + 1;
  h.down(x, y);
  // Moving left by half the travel gives half the range, 900 / 2 = 450, with a positive sign
  // because scrollX counts from the right.
  h.move(x - travel / 2, y);
  EXPECT_NEAR(st->scrollX, 450, 1e-2);
  h.up(x - travel / 2, y);
}

// A running glide of the bound ScrollState ends when the wheel, a scrolling key, a thumb press or
// a track press sets the offsets; the offsets stay where that input put them.
TEST(ScrollGlideInput, InputThatSetsTheOffsetsStopsTheGlide) {
  enum How { kWheel, kKey, kThumb, kTrack };
  struct Case {
    const char* name;
    How how;
  } cases[] = {{"wheel", kWheel}, {"key", kKey}, {"thumb press", kThumb}, {"track press", kTrack}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint64_t box = 0, child = 0;
    ScrollState track;
    InputHarness h([&](Context& c) {
      box = Scroll(c)
                .Absolute()
                .Left(0)
                .Top(0)
                .Size(100, 100)
                .TrackScroll(&track)
                .Children([&] { child = Box(c).Size(100, 1000).Shrink(0).Focusable().ID(); })
                .ID();
    });
    h.frame();
    // The glide's time starts at the first frame after this call, not at the call. The 16 ms
    // before that frame do not count, so 50 of 100 ms later the offset is 800 * 0.5 = 400;
    // counting them would give 528.
    track.ScrollTo(0, 800, {.Duration = std::chrono::milliseconds(100), .Ease = Linear});
    h.advance(16);
    h.frame();
    h.advance(50);
    h.frame();
    State* st = h.st(box);
    // The glide must still be running here, or the input below would have nothing to stop and the
    // checks would pass for nothing.
    ASSERT_TRUE(track.Scrolling());
    ASSERT_NEAR(st->scrollY, 400, 1e-2);
    switch (k.how) {
      case kWheel:
        h.wheel(50, 50, 0, 30);
        break;
      case kKey:
        h.e.focusState.focused = child;
        ASSERT_TRUE(h.e.scrolling.key(Modifiers::kNone, Key::kDown));
        break;
      case kThumb: {
        ScrollBarGeometry g = barsOf(st);
        h.down(g.vThumb.X + g.vThumb.W / 2, g.vThumb.Y + 1);
        ASSERT_EQ(h.e.pointer.scrollDrag.st, st);
        // The release ends the drag at the point of the press, so no drag is left that could hold
        // the offset during the later frames.
        h.up(g.vThumb.X + g.vThumb.W / 2, g.vThumb.Y + 1);
        break;
      }
      case kTrack: {
        ScrollBarGeometry g = barsOf(st);
        h.down(g.vHit.X + g.vHit.W / 2, g.vThumb.Y + g.vThumb.H + 1);
        h.up(g.vHit.X + g.vHit.W / 2, g.vThumb.Y + g.vThumb.H + 1);
        break;
      }
    }
    EXPECT_FALSE(track.Scrolling());
    // Read after the input, because each kind of input leaves a different offset. What matters is
    // that this value stays.
    double at = st->scrollY;
    EXPECT_EQ(track.Y, static_cast<float>(at));
    // Three steps of 50 ms exceed the 50 ms the glide had left, so one that was still running
    // would have reached 800 by now.
    for (int i = 0; i < 3; i++) {
      h.advance(50);
      h.frame();
    }
    EXPECT_EQ(st->scrollY, at);
    EXPECT_EQ(track.Y, static_cast<float>(at));
    EXPECT_FALSE(h.e.schedule.animating);
  }
}

}  // namespace
}  // namespace navo::ui::testing
