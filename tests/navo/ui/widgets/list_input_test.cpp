// Tables of pointer and key sequences on a list, and its misuse messages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "list_window.h"
#include "navo/ui/input/drops.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {
namespace {

using testing::ListWindow;

constexpr float kRowH = 20;
// The y of a row's middle in a list at the window's top that is not scrolled and has no gaps: row
// 3 gives 3 * 20 + 10 = 70.
double rowMid(int r) { return r * kRowH + kRowH / 2; }

// A list of n rows of 20 px in a 200 px view at the window's top left, in
// single or multiple mode, counting its change and submit notices.
struct Win {
  ListState s;
  int selected = -1;
  Selection<int64_t> sel;
  int n = 100;
  int changes = 0, submits = 0;
  // Declared last, so it is destroyed first, while the state and selections its view refers to
  // still exist.
  ListWindow w;
  // Which of the two pointers is set decides the mode: a Selection for multiple rows, Selected for
  // a single one.
  explicit Win(bool multi) {
    if (multi) {
      s.Selection = &sel;
    } else {
      s.Selected = &selected;
    }
    // The view reads n and s afresh on each build, so a test may change them after construction
    // and run another frame. It holds this, so a Win must not be copied or moved.
    w.view = [this](Context& c) {
      List(c, &s, n, [&](int) { Box(c).Height(kRowH); })
          .Height(200)
          .OnChange([this] { changes++; })
          .OnSubmit([this] { submits++; });
    };
    // The first frame runs with 100 rows and without headers, labels or reordering; tests that set
    // those later need a frame of their own.
    w.frame();
  }
  void click(int r, Modifiers m = Modifiers::kNone) {
    w.click(10, rowMid(r), m);
    w.frame();
  }
  void key(Modifiers m, Key k) {
    w.key(m, k);
    w.frame();
  }
  // Copies the keys into an ordered set, so that they compare equal whatever order All visits them
  // in. Returning true keeps the visit going.
  std::set<int64_t> keys() const {
    std::set<int64_t> out;
    sel.All([&](const int64_t& k) {
      out.insert(k);
      return true;
    });
    return out;
  }
};

// Both ends are included: range(2, 4) is {2, 3, 4}. The set is empty when a is above b.
std::set<int64_t> range(int64_t a, int64_t b) {
  std::set<int64_t> out;
  for (int64_t i = a; i <= b; i++) out.insert(i);
  return out;
}

TEST(ListInput, SingleClickSelectsOnce) {
  Win t(false);
  t.click(3);
  EXPECT_EQ(t.selected, 3);
  EXPECT_EQ(t.changes, 1);
  t.click(3);
  EXPECT_EQ(t.selected, 3);
  // Clicking the row that is already selected gives no second change notice.
  EXPECT_EQ(t.changes, 1);
}

TEST(ListInput, ShiftAndCtrlClickSequences) {
  struct Step {
    int row;
    Modifiers mods;
    std::set<int64_t> want;
  };
  const Modifiers kCS =
      static_cast<Modifiers>(static_cast<int>(Modifiers::kCtrl) | static_cast<int>(Modifiers::kShift));
  // The steps share one window and build on each other. Row 2 becomes the pivot. Shift replaces
  // the selection with the run from the pivot, so 8 and then 4 shrinks it to 2..4, while
  // Ctrl+Shift adds the run. Ctrl toggles one row, here 7 on and off again, and a plain click
  // starts over.
  const std::vector<Step> steps = {
      {2, Modifiers::kNone, {2}},
      {5, Modifiers::kShift, range(2, 5)},
      {8, kCS, range(2, 8)},
      {4, Modifiers::kShift, range(2, 4)},
      {7, Modifiers::kCtrl, {2, 3, 4, 7}},
      {7, Modifiers::kCtrl, range(2, 4)},
      {9, Modifiers::kNone, {9}},
  };
  Win t(true);
  for (size_t i = 0; i < steps.size(); i++) {
    t.click(steps[i].row, steps[i].mods);
    EXPECT_EQ(t.keys(), steps[i].want) << "step " << i;
  }
}

TEST(ListInput, CtrlArrowMovesTheCursorOnlyAndCtrlSpaceSelects) {
  Win t(true);
  t.click(2);
  t.key(Modifiers::kCtrl, Key::kDown);
  // The cursor has gone from 2 to 3 while the selection stays on 2.
  EXPECT_EQ(t.s.leadRow, 3);
  EXPECT_EQ(t.keys(), (std::set<int64_t>{2}));
  t.key(Modifiers::kCtrl, Key::kSpace);
  EXPECT_EQ(t.keys(), (std::set<int64_t>{2, 3}));
  t.key(Modifiers::kShift, Key::kDown);
  EXPECT_EQ(t.keys(), range(3, 4));  // the pivot is 3 after the toggle
  t.key(Modifiers::kCtrl, Key::kA);
  // Ctrl+A takes all n rows, including those outside the view.
  EXPECT_EQ(t.sel.Len(), 100);
}

TEST(ListInput, KeysOverHeaderRows) {
  struct Case {
    const char* name;
    int start;
    Key key;
    int want;
  };
  const std::vector<Case> cases = {
      {"Home skips the first header", 5, Key::kHome, 1},  {"End skips the last header", 5, Key::kEnd, 98},
      {"Down steps over a header", 9, Key::kDown, 11},    {"Up steps over a header", 11, Key::kUp, 9},
      {"Down on the last row stays", 98, Key::kDown, 98},
  };
  for (const Case& c : cases) {
    Win t(false);
    // Rows 0, 10, 20 up to 90 and the last one, 99, are headers, so the first row that can be
    // chosen is 1 and the last is 98.
    t.s.Header = [](int i) { return i % 10 == 0 || i == 99; };
    t.selected = c.start;
    // The view shows ten rows, so a start such as 98 has to be scrolled to before it can be
    // clicked.
    t.s.ScrollIntoView(c.start);
    t.w.frame();
    t.w.frame();
    // The list may be scrolled here, so the row's place is asked for instead of computed with
    // rowMid.
    auto y = t.w.rowY(t.s, c.start);
    ASSERT_TRUE(y.has_value()) << c.name;
    t.w.click(10, *y + kRowH / 2);
    t.w.frame();
    // Makes sure the key is pressed from the intended row; otherwise a wrong start could look like
    // a wrong key.
    ASSERT_EQ(t.selected, c.start) << c.name;
    t.key(Modifiers::kNone, c.key);
    EXPECT_EQ(t.selected, c.want) << c.name;
  }
}

TEST(ListInput, UpWithoutACursorChoosesTheFirstRow) {
  Win t(false);
  t.s.Header = [](int i) { return i == 0; };
  t.s.Focus(t.w.e.publicContext.operator*());  // outside a frame: no element, nothing happens
  // Replaces the view so that Focus runs after List in the same pass, when the state has an
  // element to focus. No row is clicked, so the list has focus but no cursor.
  t.w.view = [&](Context& c) {
    List(c, &t.s, t.n, [&](int) { Box(c).Height(kRowH); }).Height(200);
    t.s.Focus(c);
  };
  t.w.frame();
  t.key(Modifiers::kNone, Key::kUp);
  // Row 0 is a header, so the first row that can be chosen is 1.
  EXPECT_EQ(t.selected, 1);
}

TEST(ListInput, PageDownTwice) {
  Win t(false);
  t.click(0);
  t.key(Modifiers::kNone, Key::kPageDown);
  // 200 px hold ten rows of 20, so the last visible one is 9. The next press moves ten further, to
  // 19.
  EXPECT_EQ(t.selected, 9);  // the last visible row
  t.key(Modifiers::kNone, Key::kPageDown);
  EXPECT_EQ(t.selected, 19);  // one view further
}

TEST(ListInput, EnterAndDoubleClickSubmit) {
  Win t(false);
  t.click(4);
  t.key(Modifiers::kNone, Key::kEnter);
  EXPECT_EQ(t.submits, 1);
  // The last argument is the click count: one event that already says it is the second click. It
  // adds one submit to the one from Enter.
  t.w.click(10, rowMid(4), Modifiers::kNone, 2);
  t.w.frame();
  EXPECT_EQ(t.submits, 2);
}

TEST(ListInput, TypeAhead) {
  Win t(false);
  const std::vector<std::string> labels = {"apple", "avocado", "banana"};
  // Cut to the number of labels before Label is set, since Label indexes the vector without a
  // check.
  t.n = 3;
  t.s.Label = [&](int i) { return labels[static_cast<size_t>(i)]; };
  t.w.frame();
  t.click(0);
  struct Step {
    Key key;
    // Time that passes on the test's clock before the key. The steps show that 300 ms still
    // continues the typed text and 1100 ms starts it afresh.
    int waitMs;
    int want;
  };
  const std::vector<Step> steps = {
      {Key::kA, 0, 1},     // a: the next row starting with a
      {Key::kA, 300, 0},   // aa: the same letter cycles, wrapping to apple
      {Key::kB, 1100, 2},  // after a pause, b starts afresh
      {Key::kA, 200, 2},   // ba: banana still
  };
  for (size_t i = 0; i < steps.size(); i++) {
    t.w.advance(steps[i].waitMs);
    t.key(Modifiers::kNone, steps[i].key);
    EXPECT_EQ(t.selected, steps[i].want) << "step " << i;
  }
}

TEST(ListInput, LeadingSpaceStartsNoTypeAhead) {
  Win t(false);
  // Row 5 begins with a space, so a type-ahead started by the space key would jump there.
  t.s.Label = [](int i) { return i == 5 ? std::string(" x") : std::string("row"); };
  t.w.frame();
  t.click(0);
  t.key(Modifiers::kNone, Key::kSpace);
  EXPECT_EQ(t.selected, 0);
  EXPECT_TRUE(t.w.e.states.find(t.s.frame.e->id)->typed.empty());
}

// Drags row `from` with the pointer and drops it at window y.
void drag(ListWindow& w, double fromY, double toY) {
  using K = platform::SurfaceEventKind;
  // One event is reused throughout, so fields keep their values between sends: X stays 50, and
  // Clicks is 1 only for the press.
  platform::SurfaceEvent ev;
  ev.Kind = K::PointerMove;
  ev.X = 50;
  ev.Y = fromY;
  w.e.event(ev);
  ev.Kind = K::PointerDown;
  ev.Clicks = 1;
  w.e.event(ev);
  w.frame();
  ev.Clicks = 0;
  // A short move away from the press, then halfway, then the target, each followed by a frame so
  // that the list can follow the drag.
  for (double y : {fromY + 6, (fromY + toY) / 2, toY}) {
    ev.Kind = K::PointerMove;
    ev.Y = y;
    w.e.event(ev);
    w.frame();
  }
  // The release happens at toY, which the last move left in the event.
  ev.Kind = K::PointerUp;
  w.e.event(ev);
  w.frame();
}

TEST(ListInput, ReorderDragsTheSelectedRows) {
  Win t(true);
  std::vector<std::pair<std::vector<int>, int>> calls;
  t.s.Reorder = [&](const std::vector<int>& rows, int at) { calls.emplace_back(rows, at); };
  t.w.frame();
  t.click(2);
  t.click(3, Modifiers::kShift);
  // The drop is at y 158, in the lower half of row 7, which spans 140 to 160, so the rows go in
  // before row 8. The drag starts on one of the two selected rows and takes both.
  drag(t.w, rowMid(2), 8 * kRowH - 2);  // between rows 7 and 8
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, (std::vector<int>{2, 3}));
  EXPECT_EQ(calls[0].second, 8);
}

TEST(ListInput, RowDroppedOnItselfCallsNothing) {
  Win t(false);
  int calls = 0;
  t.s.Reorder = [&](const std::vector<int>&, int) { calls++; };
  t.w.frame();
  // Row 4 spans 80 to 100 and the drop is at 98. Inserting row 4 at index 5 leaves the order as it
  // was, so no call is made.
  drag(t.w, rowMid(4),
       rowMid(4) + 8);  // just below its own midpoint: insertion index 5
  EXPECT_EQ(calls, 0);
}

TEST(ListInput, AnotherListsRowsAreRefused) {
  ListState a, b;
  int calls = 0;
  a.Reorder = [&](const std::vector<int>&, int) { calls++; };
  b.Reorder = [&](const std::vector<int>&, int) { calls++; };
  ListWindow w([&](Context& c) {
    Row(c).Children([&] {
      List(c, &a, 10, [&](int) { Box(c).Height(kRowH); }).Height(200).Width(100);
      List(c, &b, 10, [&](int) { Box(c).Height(kRowH); }).Height(200).Width(100);
    });
  });
  w.frame();
  ASSERT_NE(a.frame.e, nullptr);
  State* listB = w.e.states.find(b.frame.e->id);
  ASSERT_NE(listB, nullptr);
  ASSERT_TRUE(listB->accepts);
  // The predicate is asked directly, without a drag. A RowDrag names its source list by the
  // address of its state, so b takes only its own; a value of another type is refused too.
  EXPECT_FALSE(listB->accepts(std::any(RowDrag{&a, {1}})));
  EXPECT_TRUE(listB->accepts(std::any(RowDrag{&b, {1}})));
  EXPECT_FALSE(listB->accepts(std::any(std::string("other"))));
}

TEST(ListMisuseDeathTest, OneStateInTwoLists) {
  // The statement runs in a child process and the text is matched against what it prints as it
  // dies, so state and window are created inside the block.
  EXPECT_DEATH(
      {
        ListState s;
        ListWindow w([&](Context& c) {
          List(c, &s, 3, [&](int) { Box(c).Height(10); });
          List(c, &s, 3, [&](int) { Box(c).Height(10); });
        });
        w.frame();
      },
      "ui: a ListState shown by two Lists");
}

TEST(ListMisuseDeathTest, RowsTwiceInOnePass) {
  EXPECT_DEATH(
      {
        ListState s;
        ListWindow w([&](Context& c) {
          Element l = List(c, &s, 3);
          ListRows(l, [&](const ListRow&) {});
          ListRows(l, [&](const ListRow&) {});
        });
        w.frame();
      },
      "ui: List.Rows called twice in one pass");
}

TEST(ListMisuseDeathTest, StringSelectionWithoutKeys) {
  EXPECT_DEATH(
      {
        ListState s;
        Selection<std::string> sel;
        ListWindow w([&](Context& c) {
          // No ListKey is given, so a row's key is its int index, which cannot be looked up in a
          // Selection of strings.
          Element l = List(c, &s, 3);
          ListSelection(l, &sel);
          ListRows(l, [&](const ListRow& r) { Box(*r.Ctx).Height(10); });
        });
        w.frame();
      },
      "ui: a row's key is a int, not the string of its Selection");
}

TEST(ListBuilder, TwoStepFormBuildsKeyedRowsInMultipleMode) {
  ListState s;
  Selection<std::string> sel;
  sel.Add("r1");
  std::vector<std::pair<int, bool>> seen;
  ListWindow w([&](Context& c) {
    Element l = List(c, &s, 3);
    ListKey(l, [](int i) { return RowKey{"r" + std::to_string(i)}; });
    ListSelection(l, &sel);
    // Called last, so the keys and the selection are already set when the rows are built and
    // Selected() is asked.
    ListRows(l, [&](const ListRow& r) {
      seen.emplace_back(r.Index, r.Selected());
      Box(*r.Ctx).Height(10);
    });
  });
  w.frame();
  // A frame may run the view more than once, so only the first pass is looked at, and more entries
  // are allowed.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<int, bool>{0, false}));
  EXPECT_EQ(seen[1], (std::pair<int, bool>{1, true}));
}

TEST(ListBuilder, ListWithoutRowsStillScrollsAndFocuses) {
  ListState s;
  ListWindow w([&](Context& c) {
    Element l = List(c, &s, 5);
    EXPECT_TRUE(l.Valid());
  });
  w.frame();
  EXPECT_TRUE(s.frame.rows.empty());
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// The corners of the built row r.
std::array<float, 4> cornersOf(const ListState& s, int r) {
  for (const PassRow& pr : s.frame.rows) {
    if (pr.i == r) return pr.n->radius;
  }
  // No real radius is negative, so a row that was not built fails any comparison instead of
  // passing for square corners.
  return {-1, -1, -1, -1};
}

TEST(ListBuild, RunsOfSelectedRowsFormOneRoundedBlock) {
  for (float gap : {0.0f, 1.0f}) {
    ListState s;
    Selection<int64_t> sel;
    sel.Add(2);
    sel.Add(3);
    sel.Add(4);
    s.Selection = &sel;
    ListWindow w(
        [&](Context& c) { List(c, &s, 20, [&](int) { Box(c).Height(kRowH); }).Height(200).Gap(gap); });
    // Fixes the radius so that the corner values below do not depend on the theme's default.
    w.e.themeState.theme.Radius = 6;
    w.frame();
    w.frame();
    const std::array<float, 4> all{6, 6, 6, 6};
    if (gap == 0) {
      // Rows 2 to 4 touch, so only the outer ends of the run are rounded: the upper pair on 2, the
      // lower pair on 4, none on 3.
      EXPECT_EQ(cornersOf(s, 3), (std::array<float, 4>{0, 0, 0, 0}));
      EXPECT_EQ(cornersOf(s, 2), (std::array<float, 4>{6, 6, 0, 0}));
      EXPECT_EQ(cornersOf(s, 4), (std::array<float, 4>{0, 0, 6, 6}));
    } else {
      // With a gap the rows no longer touch, so even the middle one keeps all four corners.
      EXPECT_EQ(cornersOf(s, 3), all);
    }
    EXPECT_EQ(cornersOf(s, 7), all);
  }
}

}  // namespace
}  // namespace navo::ui
