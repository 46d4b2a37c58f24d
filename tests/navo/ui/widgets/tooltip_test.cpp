// The tooltip arbiter in a head-less window with a fake clock: the hover delay, the warm start
// along a row, dismissal by click and Escape, keyboard focus winning, disabled elements.
#include "navo/ui/widgets/tooltip.h"

#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "navo/ui/widgets/widget_state.h"

namespace navo::ui {
namespace {

using testing::InputHarness;
using testing::N;

struct TipWindow {
  uint64_t a = 0, b = 0;
  bool disableA = false;
  std::string textA = "Alpha";
  InputHarness h{[this](Context& c) {
    Element ea = Box(c).Absolute().Left(0).Top(100).Size(50, 20).Disabled(disableA);
    N(ea)->Focusable();
    Tooltip(c, ea, textA);
    a = ea.ID();
    Element eb = Box(c).Absolute().Left(60).Top(100).Size(50, 20);
    N(eb)->Focusable();
    Tooltip(c, eb, "Beta");
    b = eb.ID();
  }};
  // The text of the tooltip built in the last pass, "" for none.
  std::string shown() {
    Node* o = h.e.build.overlay;
    if (o == nullptr) return {};
    for (Node* k = o->first; k != nullptr; k = k->next)
      if (k->rare().widget == "Tooltip" && k->first != nullptr) return k->first->text;
    return {};
  }
  void key(Key k) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<uint16_t>(k);
    h.send(ev);
  }
};

TEST(TooltipTest, HoverDelayAndWarmStart) {
  TipWindow w;
  w.h.frame();
  w.h.move(10, 110);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(599);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(1);
  w.h.frame();
  EXPECT_EQ(w.shown(), "Alpha");
  // Along the row within 400 ms of the last frame that showed one: at once.
  w.h.advance(300);
  w.h.move(70, 110);
  w.h.frame();
  EXPECT_EQ(w.shown(), "Beta");
  // Away for longer: the full delay again.
  w.h.move(300, 300);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(1000);
  w.h.frame();
  w.h.move(10, 110);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(600);
  w.h.frame();
  EXPECT_EQ(w.shown(), "Alpha");
}

TEST(TooltipTest, ClickDismissesUntilThePointerLeaves) {
  TipWindow w;
  w.h.frame();
  w.h.move(10, 110);
  w.h.frame();
  w.h.advance(700);
  w.h.frame();
  ASSERT_EQ(w.shown(), "Alpha");
  w.h.click(10, 110);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(5000);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.move(300, 300);
  w.h.frame();
  w.h.advance(5000);
  w.h.move(10, 110);
  w.h.frame();
  w.h.advance(600);
  w.h.frame();
  EXPECT_EQ(w.shown(), "Alpha");
}

TEST(TooltipTest, EscapeHides) {
  TipWindow w;
  w.h.frame();
  w.h.move(10, 110);
  w.h.frame();
  w.h.advance(700);
  w.h.frame();
  ASSERT_EQ(w.shown(), "Alpha");
  w.key(Key::kEscape);
  w.h.frame();
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
}

TEST(TooltipTest, FocusShowsAtOnceAndANewerHoverWinsAfterItsDelay) {
  TipWindow w;
  w.h.frame();
  w.h.e.focusState.focused = w.a;
  w.h.e.focusState.visible = true;
  w.h.frame();
  EXPECT_EQ(w.shown(), "Alpha");
  EXPECT_TRUE(widgetState(&w.h.e).tips.byFocus);
  w.h.advance(2000);
  w.h.move(70, 110);
  w.h.frame();
  // The newer hover wins, after its delay: nothing shows meanwhile.
  EXPECT_EQ(w.shown(), "");
  w.h.advance(599);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");
  w.h.advance(1);
  w.h.frame();
  EXPECT_EQ(w.shown(), "Beta");
}

TEST(TooltipTest, DisabledAndEmpty) {
  TipWindow w;
  w.disableA = true;
  w.h.frame();
  w.h.move(10, 110);
  w.h.frame();
  w.h.advance(1000);
  w.h.frame();
  EXPECT_EQ(w.shown(), "");

  // An empty text shows nothing and leaves an existing description alone.
  Node* n = nullptr;
  InputHarness h([&](Context& c) {
    Element e = Box(c).Absolute().Left(0).Top(0).Size(50, 20);
    N(e)->Description("kept");
    Tooltip(c, e, "");
    n = N(e);
  });
  h.frame();
  EXPECT_EQ(n->description(), "kept");
}

}  // namespace
}  // namespace navo::ui
