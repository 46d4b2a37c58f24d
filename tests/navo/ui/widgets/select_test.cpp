// The string select: opening, the keyboard highlight, choosing, the highlight under a resting
// pointer, closing without a change, and where the popup sits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navo/ui/widgets/select_parts.h"
#include "widgets/widget_window.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::WidgetWindow;

// A select over four options inside a padded box, and a focusable element before it.
struct SelectWindow : WidgetWindow {
  std::string value;
  std::vector<std::string> options{"apple", "banana", "cherry", "date"};
  Node* trigger = nullptr;
  int changes = 0;
  explicit SelectWindow(std::string v) : value(std::move(v)) {
    view = [this](Context& c) {
      Box(c).Padding(40).Children([&] {
        Element t = Select(c, &value, options);
        trigger = N(t);
        if (t.Changed()) changes++;
      });
    };
  }
  // The popup of the last frame (the overlay's attached child), or null.
  Node* popup() const {
    Node* layer = e.build.overlay;
    if (layer == nullptr) return nullptr;
    for (Node* k = layer->first; k != nullptr; k = k->next)
      if (k->popoverOn() != nullptr && k->attach != 0) return k;
    return nullptr;
  }
  std::vector<Node*> items() const {
    std::vector<Node*> out;
    if (Node* p = popup())
      for (Node* k = p->first; k != nullptr; k = k->next) out.push_back(k);
    return out;
  }
  // The highlighted item's index, -1 for none, -2 when closed.
  int lit() const {
    if (popup() == nullptr) return -2;
    std::vector<Node*> it = items();
    for (size_t i = 0; i < it.size(); i++)
      if (it[i]->Highlighted()) return static_cast<int>(i);
    return -1;
  }
  void openByClick() {
    auto [x, y] = centre(trigger);
    clickAt(x, y);
    frame();  // the items' values of the first open pass are known from here on
  }
};

TEST(SelectTest, OpeningHighlightsTheSelectedOption) {
  SelectWindow w("cherry");
  w.frame();
  EXPECT_EQ(w.lit(), -2);
  auto [x, y] = w.centre(w.trigger);
  w.click(x, y);
  w.frame();
  ASSERT_EQ(w.items().size(), 4u);
  EXPECT_EQ(w.lit(), 2);
  // The highlighted value is the one last brought into view.
  EXPECT_TRUE(coreLocal<bool>(w.trigger, "shows", [] { return false; }));
  EXPECT_EQ(coreLocal<std::string>(w.trigger, "shown", [] { return std::string(); }), "cherry");
  EXPECT_EQ(w.e.focusState.focused, w.trigger->id);
  EXPECT_TRUE(w.trigger->rare().acc.expanded);
  // The selected item is checked (2), the others not (1).
  std::vector<int> checked;
  for (Node* item : w.items()) checked.push_back(item->checked);
  EXPECT_EQ(checked, (std::vector<int>{1, 1, 2, 1}));
}

TEST(SelectTest, KeysMoveTheHighlightWithinTheItems) {
  struct Case {
    const char* name;
    std::string value;
    std::vector<Key> keys;
    int want;
  } cases[] = {
      {"down", "apple", {Key::kDown}, 1},
      {"down on the last stays", "date", {Key::kDown}, 3},
      {"up on the first stays", "apple", {Key::kUp}, 0},
      {"up without a highlight goes to the first", "none of them", {Key::kUp}, 0},
      {"down without a highlight goes to the first", "none of them", {Key::kDown}, 0},
      {"end", "apple", {Key::kEnd}, 3},
      {"home", "date", {Key::kHome}, 0},
      {"down twice then up", "apple", {Key::kDown, Key::kDown, Key::kUp}, 1},
  };
  for (const Case& k : cases) {
    SelectWindow w(k.value);
    w.frame();
    w.openByClick();
    for (Key key : k.keys) w.press(Modifiers::kNone, key);
    EXPECT_EQ(w.lit(), k.want) << k.name;
    EXPECT_EQ(w.value, k.value) << k.name;
  }
}

TEST(SelectTest, EnterOrSpaceChoosesTheHighlightedItem) {
  for (Key choose : {Key::kEnter, Key::kSpace}) {
    SelectWindow w("apple");
    w.frame();
    w.openByClick();
    w.press(Modifiers::kNone, Key::kDown);
    w.changes = 0;
    w.press(Modifiers::kNone, choose);
    EXPECT_EQ(w.value, "banana");
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.lit(), -2);
    EXPECT_EQ(w.e.focusState.focused, w.trigger->id);
  }
}

TEST(SelectTest, KeysOpenAClosedSelect) {
  for (Key open : {Key::kDown, Key::kUp}) {
    SelectWindow w("banana");
    w.frame();
    w.e.focusState.focused = w.trigger->id;
    w.press(Modifiers::kNone, open);
    EXPECT_EQ(w.lit(), 1);
    EXPECT_EQ(w.value, "banana");
    EXPECT_TRUE(w.trigger->rare().acc.expanded);
  }
}

TEST(SelectTest, ChoosingTheSelectedValueClosesWithoutANotice) {
  SelectWindow w("cherry");
  w.frame();
  w.openByClick();
  w.changes = 0;
  w.press(Modifiers::kNone, Key::kEnter);
  EXPECT_EQ(w.lit(), -2);
  EXPECT_EQ(w.value, "cherry");
  EXPECT_EQ(w.changes, 0);
}

TEST(SelectTest, ARestingPointerKeepsTheKeyboardHighlight) {
  SelectWindow w("apple");
  w.frame();
  // The pointer rests where the popup's last item will be, then the keyboard opens it.
  auto [tx, ty] = w.centre(w.trigger);
  w.move(tx, ty + 130);
  w.frame();
  w.e.focusState.focused = w.trigger->id;
  w.press(Modifiers::kNone, Key::kDown);
  w.frame();
  ASSERT_EQ(w.items().size(), 4u);
  Node* last = w.items()[3];
  auto [lx, ly] = w.centre(last);
  ASSERT_TRUE(last->Bounds().W > 0);
  // Resting over an item the popup opened under: the keyboard highlight stays.
  w.move(tx, ty + 130);
  w.frame();
  ASSERT_EQ(w.hovered(), last->id) << "the pointer must rest on the last item";
  EXPECT_EQ(w.lit(), 0);
  w.press(Modifiers::kNone, Key::kDown);
  EXPECT_EQ(w.lit(), 1);
  // Moving the pointer over an item takes the highlight there.
  w.move(lx + 3, ly);
  w.frame();
  EXPECT_EQ(w.lit(), 3);
}

TEST(SelectTest, EscapeAndTheBackdropCloseWithoutAChange) {
  struct Case {
    const char* name;
    bool escape;
  } cases[] = {{"escape", true}, {"backdrop", false}};
  for (const Case& k : cases) {
    SelectWindow w("banana");
    w.frame();
    w.openByClick();
    w.press(Modifiers::kNone, Key::kDown);
    w.changes = 0;
    if (k.escape)
      w.press(Modifiers::kNone, Key::kEscape);
    else
      w.clickAt(700, 500);
    w.frame();
    EXPECT_EQ(w.lit(), -2) << k.name;
    EXPECT_EQ(w.value, "banana") << k.name;
    EXPECT_EQ(w.changes, 0) << k.name;
    // Escape is the popup's overlay shortcut: the focus stays on the trigger.
    if (k.escape) {
      EXPECT_EQ(w.e.focusState.focused, w.trigger->id) << k.name;
    }
  }
}

TEST(SelectTest, ClickingAnItemChoosesIt) {
  SelectWindow w("apple");
  w.frame();
  w.openByClick();
  auto [x, y] = w.centre(w.items()[3]);
  w.changes = 0;
  w.clickAt(x, y);
  EXPECT_EQ(w.value, "date");
  EXPECT_EQ(w.changes, 1);
  EXPECT_EQ(w.lit(), -2);
}

TEST(SelectTest, ThePopupOpensBelowItsTriggerAtLeastAsWide) {
  for (Direction d : {LeftToRight, RightToLeft}) {
    SelectWindow w("apple");
    w.options = {"a", "b"};
    auto inner = w.view;
    w.view = [&, inner](Context& c) {
      c.Root().Direction(d);
      inner(c);
    };
    w.frame();
    w.openByClick();
    Node* p = w.popup();
    ASSERT_NE(p, nullptr);
    Rect t = w.trigger->Bounds(), r = p->Bounds();
    EXPECT_GE(r.W, t.W) << int(d);
    // One spacing unit below the trigger, on its start edge.
    EXPECT_EQ(r.Y, t.Y + t.H + 4) << int(d);
    if (d == LeftToRight)
      EXPECT_EQ(r.X, t.X);
    else
      EXPECT_EQ(r.X + r.W, t.X + t.W);
  }
}

}  // namespace
}  // namespace navo::ui
