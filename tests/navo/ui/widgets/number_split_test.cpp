// The arithmetic of split panes, the number input and the indicators, and the widgets built in
// a head-less window.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "input/input_harness.h"
#include "text/editor_support.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/number_field.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {
namespace {

using testing::InputHarness;

// Checks the sizing, rounding and timing rules with tables of inputs and expected results, then
// runs some of the same rules through built widgets. The widget tests set the focus or send events
// and then run a frame, because the view takes in changes and rebuilds its nodes there. Node
// pointers are therefore assigned inside the view and followed again from the root after a frame.
// Steps such as first->next->next depend on the order in which a widget builds its parts, so
// reordering those parts breaks the tests.
std::string firstTextOf(const Node* n) {
  if (n->kind == kindText) return n->text;
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    std::string t = firstTextOf(k);
    // An empty text node does not end the search: its parent goes on with the next sibling, and an
    // empty result means that the whole subtree shows no text.
    if (!t.empty()) return t;
  }
  return {};
}

// A position is kept between the minimum 40 and L - 1 - 40, so 40 to 359 for L = 400. For L = 60
// the upper bound is 19, below the minimum, and 40 is stored whatever the drag. Percentages are
// taken of L - 1: 200 of 400 gives 50. With L at 0 or 1 there is no length to divide by, so
// store() must refuse.
TEST(SplitTest, Clamps) {
  struct Case {
    const char* name;
    float L;
    bool percent;
    float x;
    bool stored;
    float want;
  } cases[] = {
      {"far past the end", 400, false, 5000, true, 359},
      {"far before the start", 400, false, -300, true, 40},
      {"too small for both: the minimum wins", 60, false, 30, true, 40},
      {"too small, dragged far", 60, false, 900, true, 40},
      {"percent of 400 px", 401, true, 200, true, 50},
      {"percent before layout", 0, true, 200, false, 0},
      {"percent of a 1 px container", 1, true, 200, false, 0},
  };
  for (const Case& k : cases) {
    SplitMetrics sm{k.L, 40, k.percent};
    float out = -1;
    EXPECT_EQ(sm.store(k.x, out), k.stored) << k.name;
    // A refused store has no defined result here, so want is only a filler in those rows.
    if (k.stored) {
      EXPECT_FLOAT_EQ(out, k.want) << k.name;
    }
  }
}

TEST(SplitTest, Displayed) {
  EXPECT_FLOAT_EQ((SplitMetrics{400, 40, false}.displayed(30)), 30);  // below m: shown unchanged
  EXPECT_FLOAT_EQ((SplitMetrics{400, 40, false}.displayed(1000)), 359);
  EXPECT_FLOAT_EQ((SplitMetrics{0, 40, false}.displayed(1000)), 1000);  // before the first layout
  EXPECT_FLOAT_EQ((SplitMetrics{401, 40, true}.displayed(50)), 200);
  // Half of the remaining 59 px is 29.5, which is raised to the minimum 40, while the pixel size
  // 30 in the first check stays as it is.
  EXPECT_FLOAT_EQ((SplitMetrics{60, 40, true}.displayed(50)), 40);
}

TEST(SplitTest, KeysMoveTheDividerAndDragsClamp) {
  float size = 100;
  int changes = 0;
  Node* divider = nullptr;
  InputHarness h([&](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(200, 400).Children([&] {
      Element s = coreSplitVertical(
          c, &size, [&] { Box(c).Height(10); }, [&] { Box(c).Height(10); });
      s.Grow(1);
      if (s.Changed()) changes++;
      // The view assigns this in each pass, so later lines reach the nodes of the latest build.
      divider = testing::N(s)->first->first->next;
    });
  });
  h.frame();
  h.frame();
  ASSERT_NE(divider, nullptr);
  EXPECT_FLOAT_EQ(divider->y, 100);
  // The keys go to the focused element, so the focus is set on the divider directly instead of by
  // a click, which could start a drag.
  h.e.focusState.focused = divider->id;
  for (int i = 0; i < 5; i++) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<uint16_t>(Key::kDown);
    h.send(ev);
    h.frame();
  }
  // Each Down adds 10 px: 100 + 5 * 10 = 150, well short of the upper bound 359, so no press is
  // lost to clamping.
  EXPECT_FLOAT_EQ(size, 150);
  EXPECT_EQ(changes, 5);
  // Dragging the handle far down stores L - 1 - m.
  Node* handle = divider->next->next;
  h.down(20, handle->y + 1);
  h.frame();
  h.move(20, 5000);
  h.frame();
  h.up(20, 5000);
  h.frame();
  EXPECT_FLOAT_EQ(size, 400 - 1 - 40);
}

// The number of decimals is what the step needs to be written exactly: 0.25 needs two, 10 none.
// The tiny steps 1e-7 and 1e-10 and the value 1e20 guard against going through exponent notation,
// where counting digits after the point would fail.
TEST(NumberTest, Decimals) {
  struct Case {
    double step;
    int want;
  } cases[] = {{0.5, 1}, {0.25, 2}, {1, 0}, {10, 0}, {0.0000001, 7}, {0.1, 1}, {1e-10, 10}};
  for (const Case& k : cases) EXPECT_EQ(stepDecimals(k.step), k.want) << k.step;
  EXPECT_EQ(formatNumber(3, 2), "3.00");
  EXPECT_EQ(formatNumber(1e20, 0), "100000000000000000000");
}

TEST(NumberTest, FieldRules) {
  struct Case {
    const char* name;
    double value, min, max, step;
    const char* typed;  // null: press Up
    double want;
  } cases[] = {
      {"up from 3.00", 3, 0, 10, 0.25, nullptr, 3.25},
      {"typed 7.34 with step 0.5", 0, 0, 10, 0.5, "7.34", 7.3},
      {"typed 7.3 with step 1", 0, 0, 10, 1, " 7.3 ", 7},
      {"typed above the maximum", 5, 0, 100, 1, "500", 5},
      {"typed nan", 5, 0, 100, 1, "nan", 5},
      {"typed words", 5, 0, 100, 1, "12abc", 5},
      {"up at the maximum", 10, 0, 10, 0.25, nullptr, 10},
      {"minimum above maximum", 3, 5, 1, 1, nullptr, 5},
      {"half away from zero", 0, -10, 10, 1, "-2.5", -3},
  };
  for (const Case& k : cases) {
    double v = k.value;
    std::string text = formatNumber(v, stepDecimals(k.step));
    // The field works on v and text in place: text is reassigned below after the field is made,
    // and blur() must still be able to replace it.
    NumberField f{&v, k.min, k.max, k.step, text};
    if (k.typed != nullptr) {
      text = k.typed;
      f.typed(text);
      EXPECT_EQ(text, k.typed) << k.name;  // the typed text stays until focus leaves
      f.blur();
    } else {
      f.stepBy(k.step);
    }
    EXPECT_DOUBLE_EQ(v, k.want) << k.name;
    EXPECT_EQ(text, formatNumber(k.want, stepDecimals(k.step))) << k.name;
  }
}

// The children are the field, the minus button and the plus button, in that order. The starting
// text has two decimals because the step is 0.25.
TEST(NumberTest, WidgetShowsTextAndDisablesPlusAtTheMaximum) {
  double value = 3;
  Node* root = nullptr;
  Theme t;
  InputHarness h([&](Context& c) { root = testing::N(NumberInput(c, &value, 0, 10, 0.25)); });
  h.frame();
  auto text = [&] {
    Editor* ed = inputEditor(root->first);
    return ed != nullptr ? ed->String() : std::string("(no editor)");
  };
  EXPECT_EQ(text(), "3.00");
  Node* plus = root->first->next->next;
  EXPECT_FALSE(plus->IsDisabled());
  // Up on the focused field.
  h.e.focusState.focused = root->first->id;
  platform::SurfaceEvent ev;
  ev.Kind = platform::SurfaceEventKind::KeyDown;
  ev.Key = static_cast<uint16_t>(Key::kUp);
  h.send(ev);
  h.frame();
  EXPECT_DOUBLE_EQ(value, 3.25);
  EXPECT_EQ(text(), "3.25");
  // The value is changed behind the widget's back, so the next frame must pick it up; plus is
  // fetched again because the frame rebuilt the nodes.
  value = 10;
  h.frame();
  plus = root->first->next->next;
  EXPECT_TRUE(plus->IsDisabled());
  EXPECT_EQ(root->first->next->label(), "Decrease");
  EXPECT_EQ(firstTextOf(root->first->next), "\u2212");
}

// Typing into the number input's field in a window: the text stays as typed while the field has
// the focus, an accepted text sets the value (rounded to the step's decimals) and raises a change
// notice, a refused one changes nothing, and leaving the field shows the value formatted.
TEST(NumberTest, TypingIntoTheField) {
  struct Case {
    const char* name;
    double value, min, max, step;
    const char* typed;
    double want;
    const char* shownAfter;  // the field's text once focus left
  } cases[] = {
      {"7.34 with step 0.5", 1, 0, 10, 0.5, "7.34", 7.3, "7.3"},
      {"7.3 with step 1", 1, 0, 10, 1, "7.3", 7, "7"},
      {"500 above a maximum of 100", 5, 0, 100, 1, "500", 5, "5"},
      {"not a number", 5, 0, 100, 1, "nan", 5, "5"},
      {"surrounded by spaces", 5, 0, 100, 0.25, " 42 ", 42, "42.00"},
      {"below the minimum", 5, 0, 100, 1, "-1", 5, "5"},
  };
  for (const Case& k : cases) {
    // Declared before the harness so that it is destroyed after it, since the harness keeps a
    // pointer to its text system.
    testing::ScriptedText st;
    testing::Harness h;
    h.e.painting.text = &st.sys;
    double value = k.value;
    Node* root = nullptr;
    int changes = 0;
    h.view = [&](Context& c) {
      root = testing::N(NumberInput(c, &value, k.min, k.max, k.step));
      if (root->Changed()) changes++;
    };
    h.frame();
    Node* field = root->first;
    h.e.focusState.focused = field->id;
    h.frame();
    Editor* ed = inputEditor(root->first);
    ASSERT_NE(ed, nullptr) << k.name;
    ed->selectAll();  // typing replaces the shown value
    EditEvent e;
    e.kind = editInsert;
    e.text = k.typed;
    h.e.editing.edit(e);
    h.frame();
    h.frame();
    EXPECT_DOUBLE_EQ(value, k.want) << k.name;
    // The count covers both frames since the edit, so a notice repeated in the second one would
    // fail. A refused text leaves want equal to the starting value and must raise none.
    EXPECT_EQ(changes, k.want != k.value ? 1 : 0) << k.name;
    EXPECT_EQ(inputEditor(root->first)->String(), k.typed) << k.name;  // kept while focused
    h.e.focusState.focused = 0;
    h.frame();
    h.frame();
    EXPECT_EQ(inputEditor(root->first)->String(), k.shownAfter) << k.name;
    EXPECT_DOUBLE_EQ(value, k.want) << k.name;
  }
}

// The value is limited to the range 0 to 1, so 1.5 fills all 100 px. Filling from the right moves
// the start: 0.3 gives x = 100 - 30 = 70, and an empty bar starts at the far edge, 100.
TEST(IndicatorTest, ProgressFill) {
  struct Case {
    double value;
    bool fromRight;
    float x, w;
  } cases[] = {{0.3, false, 0, 30}, {0.3, true, 70, 30}, {1.5, false, 0, 100}, {0, true, 100, 0}};
  for (const Case& k : cases) {
    auto [x, w] = progressFill(k.value, 0, 100, k.fromRight);
    EXPECT_FLOAT_EQ(x, k.x) << k.value;
    EXPECT_FLOAT_EQ(w, k.w) << k.value;
  }
}

// A spoke lasts 75 ms and twelve make a turn of 900 ms. At 1000 ms the turn has run 100 ms: spoke
// 1, with 150 - 100 = 50 ms left. The wait is never 0, so on a boundary a full 75 ms is asked for.
TEST(IndicatorTest, SpinnerSteps) {
  struct Case {
    int64_t ms;
    int spoke;
    int64_t wait;
  } cases[] = {{0, 0, 75}, {74, 0, 1}, {75, 1, 75}, {899, 11, 1}, {900, 0, 75}, {1000, 1, 50}};
  for (const Case& k : cases) {
    auto [a, wait] = spinnerStep(k.ms);
    EXPECT_EQ(a, k.spoke) << k.ms;
    EXPECT_EQ(wait, k.wait) << k.ms;
  }
}

TEST(IndicatorTest, SpinnerAsksForARepaintAtTheNextStep) {
  InputHarness h([&](Context& c) { Spinner(c); });
  h.frame();
  // The expected wait comes from the frame's own time, so the result does not depend on when the
  // test runs.
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(h.e.build.now.time_since_epoch()).count();
  int64_t wait = spinnerStep(ms).second;
  ASSERT_NE(h.e.schedule.repaintAt, Time{});
  EXPECT_EQ(h.e.schedule.repaintAt - h.e.build.now, std::chrono::milliseconds(wait));
  EXPECT_FALSE(h.e.schedule.repainting);  // no continuous repainting
}

// The middle command holds the tip, 2 px from the centre (8, 8) of the 16 px box: x = 10 when
// pointing right, x = 6 in right-to-left, and (8, 10) after a turn of 90 degrees, since y grows
// downwards.
TEST(IndicatorTest, DisclosureChevron) {
  Path p;
  disclosurePath(p, false, 0, 0, 16, 16, 0);
  ASSERT_EQ(p.cmds.size(), 3u);
  // Points right at 0 degrees: the tip is to the right of the centre.
  EXPECT_FLOAT_EQ(p.cmds[1].pts[0].X, 10);
  EXPECT_FLOAT_EQ(p.cmds[1].pts[0].Y, 8);
  Path down;
  disclosurePath(down, false, 0, 0, 16, 16, 90);
  EXPECT_NEAR(down.cmds[1].pts[0].X, 8, 1e-4);
  EXPECT_NEAR(down.cmds[1].pts[0].Y, 10, 1e-4);
  Path rtl;
  disclosurePath(rtl, true, 0, 0, 16, 16, 0);
  EXPECT_FLOAT_EQ(rtl.cmds[1].pts[0].X, 6);
}

// A path made again replaces the earlier chevron in the same storage.
TEST(IndicatorTest, DisclosureChevronRefilled) {
  Path p;
  disclosurePath(p, false, 0, 0, 16, 16, 0);
  const PathCmd* storage = p.cmds.data();
  Path& again = disclosurePath(p, true, 0, 0, 16, 16, 0);
  EXPECT_EQ(&again, &p);
  ASSERT_EQ(p.cmds.size(), 3u);
  // The same address shows that refilling did not reallocate, and the size of 3 that the old
  // commands were dropped, not added to.
  EXPECT_EQ(p.cmds.data(), storage);
  EXPECT_EQ(p.cmds[0].op, 0);
  EXPECT_FLOAT_EQ(p.cmds[1].pts[0].X, 6);
}

}  // namespace
}  // namespace navo::ui
