// Popup menus: item numbers across submenus, a pick delivered once and only to
// an unchanged item, the standard edit menu of text fields, where keyboard and
// menu-button menus open, and shortcut texts.
#include <gtest/gtest.h>

#include "harness.h"
#include "navo/internal/l10n/messages/messages.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

// Records the menus popped up and keeps the last pick callback.
struct MenuHost : Host {
  // Copies of the menus in the order they popped up; at[i] is the position that menus[i] was
  // given.
  std::vector<platform::Menu> menus;
  std::vector<std::pair<float, float>> at;
  // Calling this stands for the user's choice in the popped-up menu. Each new popup overwrites it,
  // so a test can only answer the latest menu.
  std::function<void(int)> pick;
  // Returns without choosing anything, so a test can draw frames or change the view between the
  // popup and the pick.
  void popupMenu(const platform::Menu& m, float x, float y, std::function<void(int)> chosen) override {
    menus.push_back(m);
    at.push_back({x, y});
    pick = std::move(chosen);
  }
};

// The text lists modifiers as Super, Ctrl, Alt, Shift however the flags were combined, and writes
// letter keys in lower case. The ContextMenu key and kNone give an empty text even with modifiers
// held, so there is never a bare "Ctrl+".
TEST(AcceleratorTextTest, ModifiersInFixedOrder) {
  using M = Modifiers;
  struct Case {
    Modifiers mods;
    Key key;
    const char* want;
  } cases[] = {
      {M::kCtrl | M::kShift, Key::kS, "Ctrl+Shift+s"},
      {M::kShift | M::kAlt | M::kCtrl | M::kSuper, Key::kZ, "Super+Ctrl+Alt+Shift+z"},
      {M::kShift | M::kAlt | M::kCtrl | M::kSuper, Key::kContextMenu, ""},
      {M::kNone, Key::kF10, "F10"},
      {M::kAlt, Key::kBackslash, "Alt+\\"},
      {M::kCtrl, Key::kNone, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(AcceleratorText(k.mods, k.key), k.want) << k.want;
}

// A window with one element declaring a context menu; the test asks for it and
// picks items.
struct MenuWindow {
  // The engine in h keeps a plain pointer to host. Members are destroyed in reverse order, so
  // declaring host first lets it outlive h.
  MenuHost host;
  Harness h;
  // Reassigned by every pass of the view; use it only for the node of the latest frame.
  Node* owner = nullptr;
  // Read again whenever fn runs, so changing it between the popup and the pick renames the item
  // under the open menu.
  std::string yLabel = "Y";
  bool disabled = false;
  std::vector<std::string> chosen;  // items reporting Chosen, over all passes
  // Filling the menu and receiving a pick are the same call: an item is declared and at once asked
  // whether it was chosen. The numbers follow declaration order and a submenu's row comes before
  // its contents: A 1, B 2, S 3, X 4, Y 5, C 6. The lambda captures this, so a MenuWindow must
  // stay where it was constructed.
  std::function<void(Menu&)> fn = [this](Menu& m) {
    if (m.Item("A").Chosen()) chosen.push_back("A");
    if (m.Item("B").Shortcut(Modifiers::kCtrl, Key::kB).Chosen()) chosen.push_back("B");
    MenuItem s = m.Submenu("S", [&](Menu& sub) {
      if (sub.Item("X").Checked(true).Chosen()) chosen.push_back("X");
      if (sub.Item(yLabel).Chosen()) chosen.push_back("Y");
    });
    // S and C also report, although no pick may reach them; a wrongly delivered 3 or 6 would show
    // up in chosen.
    if (s.Chosen()) chosen.push_back("S");
    if (m.Item("C").Disabled(true).Chosen()) chosen.push_back("C");
  };
  // Draws one frame so that owner is set and its state can be looked up before a test makes a
  // request. That frame uses the default fn and an enabled owner; a test's changes count from the
  // next frame.
  MenuWindow() {
    h.e.host = &host;
    h.view = [this](Context& c) {
      owner = N(Box(c).Size(100, 40));
      if (disabled) owner->Disabled(true);
      // Passes the current fn in each pass, which lets a test replace it after construction. The
      // false marks a context menu rather than a menu button's.
      h.e.menus.build(owner, false, fn);
      h.e.overlays.endPass();
    };
    h.frame();
  }
  // Looks the state up by id, which links the node of the latest pass to what the engine keeps
  // between frames.
  State* st() { return h.e.states.find(owner->id); }
  // One frame, then the end-of-frame hand-over to the host.
  void frame() {
    h.frame();
    h.e.menus.popPending();
  }
};

TEST(PopupMenuTest, ItemsAreNumberedAcrossSubmenus) {
  MenuWindow w;
  w.h.e.menus.ask(w.st(), false, 12, 34);
  w.frame();
  ASSERT_EQ(w.host.menus.size(), 1u);
  const platform::Menu& m = w.host.menus[0];
  ASSERT_EQ(m.Items.size(), 4u);
  std::vector<int> ids;
  for (auto& it : m.Items) ids.push_back(it->ID);
  // The top level jumps from 3 to 6 because X and Y inside S took 4 and 5.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 6}));
  EXPECT_EQ(m.Items[1]->Accelerator, "Ctrl+b");
  EXPECT_EQ(m.Items[2]->Type, platform::MenuItemType::Submenu);
  ASSERT_NE(m.Items[2]->Submenu, nullptr);
  ASSERT_EQ(m.Items[2]->Submenu->Items.size(), 2u);
  EXPECT_EQ(m.Items[2]->Submenu->Items[0]->ID, 4);
  EXPECT_EQ(m.Items[2]->Submenu->Items[0]->Type, platform::MenuItemType::Checkbox);
  EXPECT_TRUE(m.Items[2]->Submenu->Items[0]->Checked);
  EXPECT_EQ(m.Items[2]->Submenu->Items[1]->ID, 5);
  EXPECT_FALSE(m.Items[3]->Enabled);
  // The point given to ask() reaches the host unchanged.
  EXPECT_EQ(w.host.at[0], (std::pair<float, float>{12, 34}));
  EXPECT_FALSE(m.RightToLeft);
}

TEST(PopupMenuTest, APickReachesOnlyThatItemOnceWithItsLabelUnchanged) {
  struct Case {
    const char* name;
    // The number handed to the host's callback; 1 to 6 exist in this menu, so 0 and 7 lie just
    // outside on either side.
    int pick;
    std::string labelNow;  // Y's label when the pick is delivered
    std::vector<std::string> want;
  } cases[] = {
      {"Y", 5, "Y", {"Y"}},         {"Y renamed", 5, "Y2", {}},    {"A", 1, "Y", {"A"}},
      {"submenu item", 3, "Y", {}}, {"disabled item", 6, "Y", {}}, {"out of range", 7, "Y", {}},
      {"zero", 0, "Y", {}},
  };
  for (const Case& k : cases) {
    // A new window for each case, so neither a pending pick nor an entry in chosen carries over.
    MenuWindow w;
    w.h.e.menus.ask(w.st(), false, 0, 0);
    w.frame();
    ASSERT_TRUE(w.host.pick) << k.name;
    // The label changes after the popup and before the delivery. With "Y2" number 5 still exists,
    // but it no longer carries the label the user saw, so the pick is dropped.
    w.yLabel = k.labelNow;
    w.host.pick(k.pick);
    w.frame();
    // The second frame would add the item to chosen again if the pick were not used up by its
    // first delivery.
    w.frame();
    EXPECT_EQ(w.chosen, k.want) << k.name;
  }
}

// A menu given as a lambda is marked in every pass and filled only in the pass that shows it and
// the one that delivers its pick, where the pick reaches it; a menu button's is marked as one.
TEST(PopupMenuTest, ALambdaMenuIsFilledOnlyWhenShownOrPicked) {
  MenuHost host;
  // Counts runs of the context menu's lambda only; the button's lambda does not touch it.
  int fills = 0;
  std::vector<std::string> chosen;
  Node* owner = nullptr;
  Node* button = nullptr;
  Harness h([&](Context& c) {
    owner = N(Box(c).Size(100, 40).ContextMenu([&](Menu& m) {
      fills++;
      if (m.Item("A").Chosen()) chosen.push_back("A");
      if (m.Item("B").Chosen()) chosen.push_back("B");
    }));
    button = N(Box(c).Size(100, 40).Menu([&](Menu& m) { m.Item("C"); }));
    h.e.overlays.endPass();
  });
  h.e.host = &host;
  h.frame();
  h.frame();
  EXPECT_EQ(fills, 0);
  // The flags come from the declaration alone, since neither menu has been asked for yet. A menu
  // button also becomes focusable without a call to Focusable().
  EXPECT_NE(owner->flags & flagContextMenu, 0u);
  EXPECT_NE(button->flags & flagMenuButton, 0u);
  EXPECT_NE(button->flags & flagFocusable, 0u);
  h.e.menus.ask(h.e.states.find(owner->id), false, 0, 0);
  h.frame();
  h.e.menus.popPending();
  EXPECT_EQ(fills, 1);
  ASSERT_EQ(host.menus.size(), 1u);
  ASSERT_EQ(host.menus[0].Items.size(), 2u);
  ASSERT_TRUE(host.pick);
  host.pick(2);
  h.frame();
  h.frame();
  // One fill for the popup and one for the delivery: of the two frames after the pick, only one
  // ran the lambda.
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(chosen, std::vector<std::string>{"B"});
}

TEST(PopupMenuTest, DisabledOrEmptyMenusShowNothing) {
  {
    MenuWindow w;
    w.disabled = true;
    // The constructor's frame was drawn with the owner enabled, so another is needed for the
    // disabled state to be in place before the request.
    w.frame();
    w.h.e.menus.ask(w.st(), false, 0, 0);
    w.frame();
    EXPECT_TRUE(w.host.menus.empty());
    // The request is dropped, not kept waiting, so the menu cannot pop up later when the element
    // is enabled again.
    EXPECT_EQ(w.h.e.menus.asked, 0u);
  }
  {
    MenuWindow w;
    w.fn = [](Menu&) {};
    w.h.e.menus.ask(w.st(), false, 0, 0);
    w.frame();
    EXPECT_TRUE(w.host.menus.empty());
  }
}

// A text field without a menu of its own gets the standard edit menu.
TEST(EditMenuTest, EntriesFollowTheField) {
  struct Case {
    const char* name;
    // As the cases show, the values are in order: something to undo, a selection, a password
    // field, read-only, empty. A password field disables Cut and Copy even with a selection but
    // keeps Delete; a read-only field loses the editing entries altogether instead of showing them
    // disabled.
    EditFacts facts;
    std::vector<std::string> labels;
    std::vector<bool> enabled;
  } cases[] = {
      // Separators carry no command and show as not enabled.
      {"selection",
       {true, true, false, false, false},
       {"Undo", "", "Cut", "Copy", "Paste", "Delete", "", "Select All"},
       {true, false, true, true, true, true, false, true}},
      {"no selection, no history, empty",
       {false, false, false, false, true},
       {"Undo", "", "Cut", "Copy", "Paste", "Delete", "", "Select All"},
       {false, false, false, false, true, false, false, false}},
      {"password with a selection",
       {false, true, true, false, false},
       {"Undo", "", "Cut", "Copy", "Paste", "Delete", "", "Select All"},
       {false, false, false, false, true, true, false, true}},
      {"read-only", {true, true, false, true, false}, {"Copy", "", "Select All"}, {true, false, true}},
  };
  for (const Case& k : cases) {
    MenuHost host;
    Node* field = nullptr;
    std::vector<std::string> commands;
    Harness h([&](Context& c) {
      field = N(Box(c).Size(200, 20));
      // The hooks live on the element's state, so a pass in which the node has none skips them.
      // The frame before keyFor() also makes the state available to find().
      if (field->st != nullptr) {
        field->st->editFacts = [&] { return k.facts; };
        field->st->editCommand = [&](const std::string& cmd) { commands.push_back(cmd); };
      }
      h.e.overlays.endPass();
    });
    h.e.host = &host;
    h.frame();
    h.e.menus.keyFor(h.e.states.find(field->id));
    h.frame();
    h.e.menus.popPending();
    ASSERT_EQ(host.menus.size(), 1u) << k.name;
    std::vector<std::string> labels;
    std::vector<bool> enabled;
    for (auto& it : host.menus[0].Items) {
      labels.push_back(it->Label);
      enabled.push_back(it->Enabled);
      // Checks both directions: a separator has no label, and every other entry has one.
      EXPECT_EQ(it->Type == platform::MenuItemType::Separator, it->Label.empty()) << k.name;
    }
    EXPECT_EQ(labels, k.labels) << k.name;
    EXPECT_EQ(enabled, k.enabled) << k.name;
    // An edit command goes straight to the field's editor; no pick is
    // delivered.
    host.pick(1);
    // Number 1 is the first entry, which is Copy in the shortened read-only menu and Undo in the
    // others.
    EXPECT_EQ(commands, (std::vector<std::string>{k.facts.readOnly ? "copy" : "undo"})) << k.name;
    EXPECT_EQ(h.e.menus.chosen, 0u) << k.name;
  }
}

TEST(EditMenuTest, LabelsComeFromTheCatalogInTheWindowsLanguage) {
  // The pseudo-locale en-XA of the framework's catalog rewrites every message.
  struct PseudoHost : MenuHost {
    // The labels' language is taken from the host, so this override is all that switches the menu.
    std::string locale() override { return "en-XA"; }
  } host;
  Node* field = nullptr;
  Harness h([&](Context& c) {
    field = N(Box(c).Size(200, 20));
    if (field->st != nullptr)
      field->st->editFacts = [] { return EditFacts{true, true, false, false, false}; };
    h.e.overlays.endPass();
  });
  h.e.host = &host;
  h.frame();
  h.e.menus.keyFor(h.e.states.find(field->id));
  h.frame();
  h.e.menus.popPending();
  ASSERT_EQ(host.menus.size(), 1u);
  l10n::Messages m("en-XA");
  std::vector<std::string> labels;
  for (auto& it : host.menus[0].Items) labels.push_back(it->Label);
  EXPECT_EQ(labels, (std::vector<std::string>{m.Undo(), "", m.Cut(), m.Copy(), m.Paste(), m.Delete(), "",
                                              m.SelectAll()}));
  // Without this check the comparison above would also pass if the catalog returned plain English
  // for en-XA.
  EXPECT_NE(labels[0], "Undo");
  EXPECT_EQ(EditCommands(EditFacts{}, "en-XA").front().label, m.Undo());
  // Without a locale argument the labels are English.
  EXPECT_EQ(EditCommands(EditFacts{}).front().label, "Undo");
}

TEST(EditMenuTest, EditItemsInTheFieldsOwnMenu) {
  MenuHost host;
  Node* field = nullptr;
  std::vector<std::string> commands;
  Harness h([&](Context& c) {
    field = N(Box(c).Size(200, 20));
    if (field->st != nullptr) {
      field->st->editFacts = [] { return EditFacts{false, true, false, false, false}; };
      field->st->editCommand = [&](const std::string& cmd) { commands.push_back(cmd); };
    }
    h.e.menus.build(field, false, [](Menu& m) {
      m.Item("Own");
      m.EditItems();
    });
    h.e.overlays.endPass();
  });
  h.e.host = &host;
  h.frame();
  h.e.menus.keyFor(h.e.states.find(field->id));
  h.frame();
  h.e.menus.popPending();
  ASSERT_EQ(host.menus.size(), 1u);
  // One own item plus the eight standard entries, of which two are separators.
  ASSERT_EQ(host.menus[0].Items.size(), 9u);
  EXPECT_EQ(host.menus[0].Items[0]->Label, "Own");
  EXPECT_EQ(host.menus[0].Items[3]->Label, "Cut");
  // Separators take a number too: Own 1, Undo 2, separator 3, Cut 4. The pick still goes to the
  // field's editor although the entry sits in the field's own menu.
  host.pick(4);
  EXPECT_EQ(commands, (std::vector<std::string>{"cut"}));
}

TEST(MenuPositionTest, KeyboardAndMenuButtonPositions) {
  struct Case {
    const char* name;
    bool rtl;
    float height;
    bool button;
    // The element spans x 20 to 120 and starts at y 30. The menu opens at its left edge, or its
    // right edge (20 + 100 = 120) when right to left. A height of 20 gives the bottom edge, 30 +
    // 20 = 50; the tall element gives 62, which is 32 below its top and not its bottom edge at 80.
    std::pair<float, float> want;
  } cases[] = {
      {"Shift+F10, tall element", false, 50, false, {20, 62}},
      {"Shift+F10, short element", false, 20, false, {20, 50}},
      {"Shift+F10, right to left", true, 50, false, {120, 62}},
      {"menu button", false, 20, true, {20, 50}},
      {"menu button, right to left", true, 20, true, {120, 50}},
  };
  for (const Case& k : cases) {
    MenuHost host;
    Node* el = nullptr;
    Harness h([&](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        el = N(Box(c).Absolute().Left(20).Top(30).Size(100, k.height));
        if (k.rtl) setDir(el, true, true);
        h.e.menus.build(el, k.button, [](Menu& m) { m.Item("Open"); });
      });
      h.e.overlays.endPass();
    });
    h.e.host = &host;
    h.frame();
    State* st = h.e.states.find(el->id);
    if (k.button)
      h.e.menus.openButton(st);
    else
      h.e.menus.keyFor(st);
    h.frame();
    h.e.menus.popPending();
    ASSERT_EQ(host.menus.size(), 1u) << k.name;
    EXPECT_EQ(host.at[0], k.want) << k.name;
    // The direction comes from the element that owns the menu; nothing else in the window is set
    // right to left.
    EXPECT_EQ(host.menus[0].RightToLeft, k.rtl) << k.name;
  }
}

// Right-button press and release on a hit chain: the nearest enabled element
// with a context menu, selectable text or a text field gets the request; the
// menu opens at the release point.
TEST(ContextMenuTest, RequestGoesToTheNearestEnabledTarget) {
  struct Case {
    const char* name;
    // The inner element has a menu in every case, so only its disabled flag makes the search move
    // outwards. An unselectable middle element then ends the search, even though the outer menu
    // exists.
    bool outerMenu, innerDisabled, middleUnselectable;
    std::string want;  // the label of the menu shown, empty for none
  } cases[] = {
      {"inner element's own menu", true, false, false, "inner"},
      {"disabled inner: the ancestor's menu", true, true, false, "outer"},
      {"disabled inner, no ancestor menu: nothing", false, true, false, ""},
      {"unselectable element on the way: nothing", true, true, true, ""},
  };
  for (const Case& k : cases) {
    MenuHost host;
    Node *outer = nullptr, *middle = nullptr, *inner = nullptr;
    Harness h([&](Context& c) {
      outer = N(Box(c).Size(300, 300).Children(
          [&] { middle = N(Box(c).Size(200, 200).Children([&] { inner = N(Box(c).Size(100, 100)); })); }));
      if (k.innerDisabled) inner->Disabled(true);
      if (k.middleUnselectable) middle->flags |= flagUnselectable;
      h.e.menus.build(inner, false, [](Menu& m) { m.Item("inner"); });
      if (k.outerMenu) h.e.menus.build(outer, false, [](Menu& m) { m.Item("outer"); });
      h.e.overlays.endPass();
    });
    h.e.host = &host;
    h.frame();
    // The chain is written out by hand, innermost first, so no hit testing is involved. The press
    // point differs from the release point below, which lets the position check tell them apart.
    bool handled = h.e.menus.press({inner->id, middle->id, outer->id}, 10, 10);
    EXPECT_EQ(handled, !k.want.empty()) << k.name;
    EXPECT_TRUE(host.menus.empty()) << k.name;  // nothing opens on the press
    h.e.pointer.x = 40;
    h.e.pointer.y = 50;
    EXPECT_EQ(h.e.menus.release(), !k.want.empty()) << k.name;
    EXPECT_FALSE(h.e.menus.release()) << k.name;  // one release per press
    h.frame();
    h.e.menus.popPending();
    if (k.want.empty()) {
      EXPECT_TRUE(host.menus.empty()) << k.name;
      // There is no menu to inspect in this case; indexing the empty vector below would be
      // invalid.
      continue;
    }
    ASSERT_EQ(host.menus.size(), 1u) << k.name;
    EXPECT_EQ(host.menus[0].Items[0]->Label, k.want) << k.name;
    EXPECT_EQ(host.at[0], (std::pair<float, float>{40, 50})) << k.name;
  }
}

TEST(ContextMenuTest, RightClickOnATextFieldFocusesItAndShowsTheEditMenu) {
  MenuHost host;
  Node *field = nullptr, *other = nullptr;
  Harness h([&](Context& c) {
    other = N(Box(c).Size(100, 20));
    other->Focusable();
    field = N(Box(c).Size(200, 20));
    field->Focusable();
    if (field->st != nullptr)
      field->st->editFacts = [] { return EditFacts{true, false, false, false, false}; };
    h.e.overlays.endPass();
  });
  h.e.host = &host;
  h.frame();
  // Focus starts on the other element and is marked visible, so both the move to the field and the
  // clearing of the mark can be seen.
  h.e.focusState.focused = other->id;
  h.e.focusState.visible = true;
  ASSERT_TRUE(h.e.menus.press({field->id}, 5, 5));
  EXPECT_EQ(h.e.focusState.focused, field->id);
  EXPECT_FALSE(h.e.focusState.visible);
  ASSERT_TRUE(h.e.menus.release());
  h.frame();
  h.e.menus.popPending();
  ASSERT_EQ(host.menus.size(), 1u);
  // The field declares no menu, so these are the eight entries of the standard edit menu.
  EXPECT_EQ(host.menus[0].Items.size(), 8u);
  EXPECT_EQ(host.menus[0].Items[0]->Label, "Undo");
  // The context-menu key on the focused field asks again.
  EXPECT_TRUE(h.e.menus.key());
  h.frame();
  h.e.menus.popPending();
  EXPECT_EQ(host.menus.size(), 2u);
  // Nothing focused that has a menu: not handled.
  h.e.focusState.focused = other->id;
  // Being focusable is not enough: this element has neither a menu nor edit facts, so the key is
  // left unhandled.
  EXPECT_FALSE(h.e.menus.key());
}

}  // namespace
}  // namespace navo::ui
