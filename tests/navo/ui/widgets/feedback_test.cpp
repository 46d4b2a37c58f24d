// The alert dialog's results and card, and the find bar's stepping, clamping, counter, keys and
// opening focus.
#include "navo/ui/widgets/feedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/widget_window.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::WidgetWindow;

// An alert over a focusable element; results other than -1 are collected.
struct AlertWindow : WidgetWindow {
  bool open = true;
  std::vector<std::string> buttons{"Cancel", "Later", "Allow"};
  std::vector<int> results;
  Node* under = nullptr;
  int underHits = 0;
  AlertWindow() {
    view = [this](Context& c) {
      Element u = Box(c).Size(200, 200);
      under = N(u);
      if (u.Clicked()) underHits++;
      int r = AlertDialog(c, &open, "Allow clipboard?", "The terminal wants to read the clipboard.", buttons);
      if (r != kAlertNone) results.push_back(r);
    };
  }
  // The card (the backdrop's only child) of the last frame.
  Node* card() const {
    Node* layer = e.build.overlay;
    if (layer == nullptr || layer->first == nullptr) return nullptr;
    return layer->first->first;
  }
  // The i-th button of the card's button row.
  Node* button(int i) const {
    Node* row = card()->first->next->next;
    Node* b = row->first;
    for (; i > 0 && b != nullptr; i--) b = b->next;
    return b;
  }
};

TEST(AlertDialogTest, Results) {
  enum Act { kEnter, kEscape, kClickFirst, kClickBackdrop };
  struct Case {
    const char* name;
    Act act;
    std::vector<int> want;
    bool open;
  } cases[] = {
      {"enter activates the primary button", kEnter, {2}, false},
      {"escape dismisses", kEscape, {-2}, false},
      {"a click on a button gives its index", kClickFirst, {0}, false},
      {"a click on the dimmed window does nothing", kClickBackdrop, {}, true},
  };
  for (const Case& k : cases) {
    AlertWindow w;
    w.frame();
    // The last button is primary and focused when first shown.
    ASSERT_NE(w.card(), nullptr) << k.name;
    EXPECT_EQ(w.e.focusState.focused, w.button(2)->id) << k.name;
    EXPECT_EQ(w.button(2)->bg, w.e.themeState.theme.Accent) << k.name;
    EXPECT_EQ(w.button(0)->bg, w.e.themeState.theme.Surface) << k.name;
    switch (k.act) {
      case kEnter:
        w.press(Modifiers::kNone, Key::kEnter);
        break;
      case kEscape:
        w.press(Modifiers::kNone, Key::kEscape);
        break;
      case kClickFirst: {
        auto [x, y] = w.centre(w.button(0));
        w.clickAt(x, y);
        break;
      }
      case kClickBackdrop:
        w.clickAt(5, 5);
        break;
    }
    w.frame();
    EXPECT_EQ(w.results, k.want) << k.name;
    EXPECT_EQ(w.open, k.open) << k.name;
    EXPECT_EQ(w.underHits, 0) << k.name;
    // Once closed, nothing of it is built.
    EXPECT_EQ(w.card() != nullptr, k.open) << k.name;
  }
}

TEST(AlertDialogTest, ClosingHandsTheFocusBackToItsOpener) {
  AlertWindow w;
  w.open = false;
  Node* opener = nullptr;
  auto inner = w.view;
  w.view = [&, inner](Context& c) {
    opener = N(Box(c).Size(40, 20).Focusable());
    inner(c);
  };
  w.frame();
  w.e.focusState.focused = opener->id;
  w.open = true;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, w.button(2)->id);
  // Tab stays inside the modal dialog.
  for (int i = 0; i < 3; i++) {
    w.press(Modifiers::kNone, Key::kTab);
    EXPECT_NE(w.e.focusState.focused, opener->id) << i;
  }
  w.press(Modifiers::kNone, Key::kEscape);
  EXPECT_FALSE(w.open);
  EXPECT_EQ(w.e.focusState.focused, opener->id);
}

TEST(AlertDialogTest, WithoutButtonsOnlyEscapeCloses) {
  AlertWindow w;
  w.buttons.clear();
  w.frame();
  w.press(Modifiers::kNone, Key::kEnter);
  EXPECT_TRUE(w.open);
  w.press(Modifiers::kNone, Key::kEscape);
  EXPECT_EQ(w.results, std::vector<int>{-2});
  EXPECT_FALSE(w.open);
}

TEST(AlertDialogTest, ClosedBuildsNothingAndAnswersNone) {
  AlertWindow w;
  w.open = false;
  w.frame();
  EXPECT_EQ(w.card(), nullptr);
  EXPECT_TRUE(w.results.empty());
}

TEST(AlertDialogTest, TheCardIsNeverWiderThanTheWindowLess40) {
  struct Case {
    float window, want;
  } cases[] = {{800, 300}, {340, 300}, {300, 260}, {200, 160}};
  for (const Case& k : cases) {
    AlertWindow w;
    w.host.sz = {k.window, 400, 1};
    w.frame();
    ASSERT_NE(w.card(), nullptr);
    Rect r = w.card()->Bounds();
    EXPECT_EQ(r.W, k.want) << k.window;
    // Centred in the window.
    EXPECT_FLOAT_EQ(r.X, (k.window - r.W) / 2) << k.window;
    EXPECT_EQ(w.card()->role, RoleAlertDialog);
    EXPECT_EQ(w.card()->label(), "Allow clipboard?");
    EXPECT_EQ(w.card()->description(), "The terminal wants to read the clipboard.");
  }
}

// A find bar over a caller's query, count and current index.
struct FindWindow : WidgetWindow {
  bool open = true;
  std::string query = "needle";
  int count = 5, current = 0;
  int changes = 0;
  Node *bar = nullptr, *before = nullptr;
  FindWindow() {
    view = [this](Context& c) {
      before = N(Box(c).Size(40, 20).Focusable());
      Element b = FindBar(c, &open, &query, count, &current);
      bar = N(b);
      if (b.Changed()) changes++;
    };
  }
  Node* frameBox() const { return bar->first; }
  Node* input() const { return frameBox()->first->next; }
  Node* counter() const { return bar->first->next; }
  Node* prev() const { return counter()->next; }
  Node* next() const { return prev()->next; }
  Node* done() const { return next()->next; }
};

TEST(FindBarTest, StepsWrap) {
  enum Act { kNextButton, kPrevButton, kEnter, kShiftEnter, kF3, kShiftF3 };
  struct Case {
    const char* name;
    int from;
    Act act;
    int want;
  } cases[] = {
      {"next button wraps", 4, kNextButton, 0},
      {"enter wraps", 4, kEnter, 0},
      {"F3 wraps", 4, kF3, 0},
      {"previous button wraps", 0, kPrevButton, 4},
      {"shift enter wraps", 0, kShiftEnter, 4},
      {"shift F3 wraps", 0, kShiftF3, 4},
      {"next from the middle", 2, kNextButton, 3},
      {"previous from the middle", 2, kShiftF3, 1},
  };
  for (const Case& k : cases) {
    FindWindow w;
    w.current = k.from;
    w.frame();
    w.frame();
    w.changes = 0;
    switch (k.act) {
      case kNextButton: {
        auto [x, y] = w.centre(w.next());
        w.clickAt(x, y);
        break;
      }
      case kPrevButton: {
        auto [x, y] = w.centre(w.prev());
        w.clickAt(x, y);
        break;
      }
      case kEnter:
        w.press(Modifiers::kNone, Key::kEnter);
        break;
      case kShiftEnter:
        w.press(Modifiers::kShift, Key::kEnter);
        break;
      case kF3:
        w.press(Modifiers::kNone, Key::kF3);
        break;
      case kShiftF3:
        w.press(Modifiers::kShift, Key::kF3);
        break;
    }
    EXPECT_EQ(w.current, k.want) << k.name;
    EXPECT_EQ(w.changes, 1) << k.name;
    EXPECT_TRUE(w.open) << k.name;
  }
}

TEST(FindBarTest, WithoutMatchesNothingSteps) {
  FindWindow w;
  w.count = 0;
  w.current = 3;
  w.frame();
  EXPECT_EQ(w.current, 0);
  EXPECT_TRUE(w.prev()->IsDisabled() || (w.prev()->flags & flagDisabled) != 0);
  EXPECT_TRUE((w.next()->flags & flagDisabled) != 0);
  w.changes = 0;
  for (auto [m, key] : {std::pair{Modifiers::kNone, Key::kF3}, std::pair{Modifiers::kShift, Key::kF3},
                        std::pair{Modifiers::kNone, Key::kEnter}}) {
    w.press(m, key);
    EXPECT_EQ(w.current, 0);
  }
  EXPECT_EQ(w.changes, 0);
}

TEST(FindBarTest, ClampsWhenTheCountShrinks) {
  FindWindow w;
  w.count = 10;
  w.current = 7;
  w.frame();
  EXPECT_EQ(w.current, 7);
  w.count = 3;
  w.frame();
  EXPECT_EQ(w.current, 2);
}

TEST(FindBarTest, TheCounterText) {
  struct Case {
    const char* name;
    std::string query;
    int count, current;
    std::string want;
  } cases[] = {
      {"empty query", "", 4, 0, ""},
      {"no matches", "x", 0, 0, "No matches"},
      {"matches", "x", 12, 2, "3 of 12"},
  };
  for (const Case& k : cases) {
    FindWindow w;
    w.query = k.query;
    w.count = k.count;
    w.current = k.current;
    w.frame();
    EXPECT_EQ(w.counter()->text, k.want) << k.name;
    EXPECT_EQ(w.counter()->role, RoleStatus) << k.name;
  }
}

TEST(FindBarTest, EachOpeningFocusesAndSelectsTheQuery) {
  FindWindow w;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, w.input()->id);
  // Typing replaces the selected query.
  w.type("hay");
  w.frame();
  EXPECT_EQ(w.query, "hay");
  w.type("s");
  w.frame();
  EXPECT_EQ(w.query, "hays");
  // Escape in the query closes the bar; the caller's flag says so.
  w.press(Modifiers::kNone, Key::kEscape);
  EXPECT_FALSE(w.open);
  EXPECT_EQ(w.bar->flags & flagInvisible, flagInvisible);
  // Opened again: focused with the whole text selected once more.
  w.e.focusState.focused = w.before->id;
  w.open = true;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, w.input()->id);
  w.type("n");
  w.frame();
  EXPECT_EQ(w.query, "n");
}

TEST(FindBarTest, DoneClosesAndTheFrameFocusesTheQuery) {
  FindWindow w;
  w.frame();
  w.e.focusState.focused = w.before->id;
  // A click on the magnifier focuses the query input.
  auto [mx, my] = w.centre(w.frameBox()->first);
  w.clickAt(mx, my);
  EXPECT_EQ(w.e.focusState.focused, w.input()->id);
  auto [x, y] = w.centre(w.done());
  w.clickAt(x, y);
  EXPECT_FALSE(w.open);
}

TEST(FindBarTest, TheBarIsLabelledFromTheCatalog) {
  FindWindow w;
  w.frame();
  EXPECT_EQ(w.bar->role, RoleToolbar);
  EXPECT_EQ(w.bar->label(), "Find");
  EXPECT_EQ(w.bar->rare().widget, "FindBar");
  EXPECT_EQ(w.prev()->label(), "Previous");
  EXPECT_EQ(w.next()->label(), "Next");
  EXPECT_TRUE(w.input()->rare().acc.search);
  EXPECT_EQ(w.input()->rare().acc.nameFrom, w.frameBox());
  EXPECT_EQ(w.frameBox()->label(), "Find");
}

}  // namespace
}  // namespace navo::ui
