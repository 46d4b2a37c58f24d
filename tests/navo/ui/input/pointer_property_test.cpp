// Random streams of surface events against a window of overlapping, transformed, clipped,
// scrolling, disabled, dragged and appearing elements: nothing crashes, the hover chain is the hit
// chain after every move with nothing pressed or dragged, and nothing stays pressed or dragged once
// every button is up.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "input_harness.h"
#include "navo/ui/input/drops.h"

namespace navo::ui::testing {
namespace {

using K = platform::SurfaceEventKind;

struct World {
  bool extra = true;    // a group of elements that comes and goes between frames
  int takeButtons = 1;  // which buttons the capturing callback takes (bit set)
  Point knob;           // the draggable element's offset

  void build(Context& c) {
    Element a = Box(c).Absolute().Left(0).Top(0).Size(200, 200);
    a.Clicked();
    a.Hovered();
    a.Children([&] {
      Box(c).Size(80, 80).Disabled(true).Clicked();
      Box(c).Size(60, 60).Focusable().KeepFocus().DoubleClicked();
    });
    Box(c).Absolute().Left(150).Top(150).Size(200, 200).Rotate(30).Hovered();
    Box(c)
        .Absolute()
        .Left(300)
        .Top(0)
        .Size(100, 100)
        .HandleInput(
            [this](InputEvent& ev) { return ev.Button >= 0 && ((takeButtons >> ev.Button) & 1) != 0; })
        .PointerPosition();
    Scroll(c).Absolute().Left(400).Top(100).Size(150, 150).Children([&] {
      Box(c).Size(150, 600).Shrink(0).Dragged();
      Box(c).Size(150, 40).Shrink(0).RightClicked();
    });
    Box(c).Absolute().Left(0).Top(400).Size(300, 50).Clip().Children(
        [&] { Box(c).Size(500, 100).Shrink(0).Scale(1.5f, 0.5f).Pressed(); });
    Box(c).Absolute().Left(600).Top(0).Size(100, 30).DragWindow();
    // A value-drag source, a target that takes its values, and an element the pointer moves.
    Box(c).Absolute().Left(0).Top(250).Size(120, 60).Drag(7).Children([&] { Box(c).Size(40, 40).Clicked(); });
    Drop<int>(Box(c).Absolute().Left(150).Top(450).Size(200, 100));
    Box(c).Absolute().Left(500).Top(400).Size(150, 150).Children(
        [&] { Box(c).Size(120, 120).Draggable(&knob); });
    if (extra) {
      Box(c).Absolute().Left(100).Top(100).Size(300, 300).Children([&] {
        Box(c).Size(50, 50).Clicked();
        Box(c).Size(50, 50).HandleInput([](InputEvent&) { return true; }).Hovered();
      });
    }
  }
};

TEST(PointerProperty, RandomStreamsKeepHoverAndPressConsistent) {
  int dragSteps = 0, knobMoves = 0;  // the streams do run value drags and move the draggable
  for (uint32_t seed = 1; seed <= 60; seed++) {
    World w;
    InputHarness h([&](Context& c) { w.build(c); });
    h.frame();
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto coord = [&](int limit) { return static_cast<double>(pick(limit + 200)) - 100 + pick(4) * 0.25; };
    std::set<int> held;  // buttons the stream holds down
    for (int step = 0; step < 400; step++) {
      double x = coord(800), y = coord(600);
      int r = pick(100);
      K kind = K::Paint;  // the kind sent, Paint for none or a frame
      if (r < 40) {
        kind = K::PointerMove;
        h.move(x, y, static_cast<uint8_t>(pick(16)));
      } else if (r < 55) {
        int b = pick(3);
        if (held.count(b) == 0) {
          held.insert(b);
          kind = K::PointerDown;
          h.down(x, y, b, 1 + pick(4), static_cast<uint8_t>(pick(16)));
        }
      } else if (r < 72) {
        int b = held.empty() || pick(5) == 0 ? pick(3) : *held.begin();
        held.erase(b);
        kind = K::PointerUp;
        h.up(x, y, b, static_cast<uint8_t>(pick(16)));
      } else if (r < 78) {
        kind = K::Scroll;
        h.wheel(x, y, pick(3) == 0 ? pick(200) - 100 : 0, pick(300) - 150, static_cast<uint8_t>(pick(16)),
                pick(2));
      } else if (r < 81) {
        kind = K::PointerLeave;
        h.send(K::PointerLeave);
      } else if (r < 84) {
        kind = K::FocusOut;
        h.send(K::FocusOut);
        // The platform ends its own capture at a blur; the stream lets go of every button.
        for (int b : held) h.up(h.e.pointer.x, h.e.pointer.y, b);
        held.clear();
      } else if (r < 86) {
        h.send(K::FocusIn);
      } else if (r < 88) {
        h.send(K::ModifiersChanged, 0, 0, 0, 0, static_cast<uint8_t>(pick(16)));
      } else if (r < 90) {
        w.takeButtons = pick(8);
      } else {
        if (pick(3) == 0) w.extra = !w.extra;
        h.advance(pick(40));
        h.frame();
      }
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
      if (h.e.drag) dragSteps++;
      if (w.knob != Point{}) knobMoves++;
      if (kind == K::PointerMove && h.e.pointer.pressed == nullptr && h.e.pointer.scrollDrag.st == nullptr &&
          !h.e.drag) {
        std::vector<uint64_t> want;
        h.e.hitList.appendChain(want, h.e.pointer.x, h.e.pointer.y);
        ASSERT_EQ(h.e.pointer.hover, want);
      }
      if (held.empty()) {
        ASSERT_EQ(h.e.pointer.pressed, nullptr);
        ASSERT_EQ(h.e.pointer.scrollDrag.st, nullptr);
        ASSERT_FALSE(h.e.drag.running());
        h.e.states.forEach([&](State* st) { ASSERT_FALSE(st->pressed) << st->id; });
      }
    }
  }
  EXPECT_GT(dragSteps, 0);
  EXPECT_GT(knobMoves, 0);
}

}  // namespace
}  // namespace navo::ui::testing
