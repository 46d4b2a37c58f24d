// The accessibility snapshot (which elements appear, with which role, name, states and actions;
// only the modal layer while one is open; the focus reported) and the actions of assistive
// technology.
#include <gtest/gtest.h>

#include <algorithm>

#include "key_window.h"

namespace navo::ui {
namespace {

using testing::KeyWindow;
using testing::N;
using testing::TestEditor;
using K = platform::SurfaceEventKind;

// Scans the nodes in order and returns the first with this id, or null when the element was left
// out. The pointer leads into t.Nodes, so the tree must outlive it; two tests below also subtract
// t.Nodes.data() from it to get the index that Parent holds.
const platform::AccessNode* find(const platform::AccessTree& t, uint64_t id) {
  for (const platform::AccessNode& a : t.Nodes)
    if (a.ID == id) return &a;
  return nullptr;
}

// Sends the query that switches the snapshots on. It has to go out before a test can expect
// anything in host.trees; the tests that call accessibility.tree() themselves do without it.
void turnOn(KeyWindow& w) {
  platform::SurfaceEvent ev;
  ev.Kind = K::AccessQuery;
  w.send(ev);
}

// Sends one action for the element with this id. The numbers used below are 0 press, 1 focus, 2
// increment, 3 decrement, 4 set value, 5 scroll into view, 6 expand, 7 collapse and 8 set
// selection. The text counts for action 4, the range for action 8.
void act(KeyWindow& w, uint64_t id, uint8_t action, std::string text = {}, int from = 0, int to = 0) {
  platform::SurfaceEvent ev;
  ev.Kind = K::AccessAction;
  ev.ID = id;
  ev.Action = action;
  ev.Text = std::move(text);
  ev.From = from;
  ev.To = to;
  w.send(ev);
}

// The number of trees sent goes 0, 1, 2, 3: a frame before the first query adds none, the query
// adds one without a new frame, and then a frame and a further query add one each.
TEST(AccessTreeTest, OffUntilAskedThenAfterEveryFrame) {
  KeyWindow w([](Context& c) { Text(c, "hi"); });
  w.frame();
  EXPECT_TRUE(w.host.trees.empty());
  turnOn(w);
  ASSERT_EQ(w.host.trees.size(), 1u);  // sent at once
  w.frame();
  EXPECT_EQ(w.host.trees.size(), 2u);
  turnOn(w);
  EXPECT_EQ(w.host.trees.size(), 3u);  // and again at every query
}

TEST(AccessTreeTest, RolesNamesAndWhatIsLeftOut) {
  Node *button = nullptr, *label = nullptr, *plainImage = nullptr, *namedImage = nullptr, *noneRole = nullptr,
       *insideNone = nullptr, *emptyText = nullptr, *scroll = nullptr, *group = nullptr, *hidden = nullptr;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      button = N(Box(c).Focusable().Children([&] { label = N(Text(c, "Save")); }));
      // The flag is set by hand, so the box counts as pressable without a click handler. No role
      // is set on it, yet the table expects role 2.
      button->flags |= flagPress;
      plainImage = N(Box(c).Size(10, 10));
      // The kind is switched on a plain box, so the test needs no picture data. This image has no
      // label and drops out of the tree, while the labelled icon below stays in.
      plainImage->kind = kindImage;
      namedImage = N(Box(c).Size(10, 10).Label("Logo"));
      namedImage->kind = kindIcon;
      noneRole =
          N(Box(c).Label("skip me").Children([&] { insideNone = N(Text(c, "kept")); }))->Role(RoleNone);
      emptyText = N(Text(c, ""));
      scroll = N(Scroll(c).Size(50, 50));
      group = N(Box(c).Label("Tools"));
      hidden = N(Box(c).Label("hidden").Invisible());
    });
  });
  w.frame();
  platform::AccessTree t = w.e.accessibility.tree();
  // The table copies the node pointers, so it has to stand after frame(), which runs the view that
  // sets them; earlier they would all be null. Where present is false, the role and label are
  // fillers the loop does not reach.
  struct Case {
    const char* name;
    Node* n;
    bool present;
    uint8_t role;
    const char* label;
  } cases[] = {
      {"button named by its text", button, true, 2, "Save"},
      {"the button's text is no node of its own", label, false, 0, ""},
      {"unlabelled image left out", plainImage, false, 0, ""},
      {"labelled icon is an image", namedImage, true, 10, "Logo"},
      {"role none is left out", noneRole, false, 0, ""},
      {"its child appears", insideNone, true, 1, "kept"},
      {"empty text left out", emptyText, false, 0, ""},
      {"scroll area", scroll, true, 12, ""},
      {"labelled box is a group", group, true, 0, "Tools"},
      {"invisible left out", hidden, false, 0, ""},
  };
  for (const Case& c : cases) {
    const platform::AccessNode* a = find(t, c.n->id);
    ASSERT_EQ(a != nullptr, c.present) << c.name;
    if (a == nullptr) continue;
    EXPECT_EQ(a->Role, c.role) << c.name;
    EXPECT_EQ(a->Label, c.label) << c.name;
  }
  // The child of the left-out element hangs under that element's parent: the top (the column
  // has no role of its own).
  EXPECT_EQ(find(t, insideNone->id)->Parent, -1);
  // Bits 0 and 1 match actions 0 and 1 of act, press and focus. Actions is compared whole, so an
  // extra action would fail, whereas the states on the next line are masked down to the
  // keyboard-focusable bit 0x1.
  EXPECT_EQ(find(t, button->id)->Actions, 0x1 | 0x2);
  EXPECT_EQ(find(t, button->id)->States & 0x1, 0x1u);
}

// It is the column that is disabled, not the box, so the test also shows the state passing down to
// a child.
TEST(AccessTreeTest, DisabledKeepsNameAndStateButNoActions) {
  Node* b = nullptr;
  bool filled = false;
  KeyWindow w([&](Context& c) {
    Column(c).Disabled(true).Children([&] {
      b = N(Box(c).Focusable().Label("Go"))->Access([&](platform::AccessNode&) { filled = true; });
      b->flags |= flagPress;
    });
  });
  w.frame();
  platform::AccessTree t = w.e.accessibility.tree();
  const platform::AccessNode* a = find(t, b->id);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Label, "Go");
  // Compared whole: 0x2 stands alone, so the box is not reported as keyboard-focusable (0x1)
  // either, although it was built with Focusable().
  EXPECT_EQ(a->States, 0x2u);
  EXPECT_EQ(a->Actions, 0);
  // The Access callback is not run for a disabled element, so nothing it would fill in reaches the
  // node.
  EXPECT_FALSE(filled);
  // Actions on it are ignored.
  act(w, b->id, 0);
  EXPECT_EQ(w.st(b->id)->clicks, 0);
}

TEST(AccessTreeTest, DetailsOfStatesValuesAndNames) {
  Node *check = nullptr, *mixed = nullptr, *slider = nullptr, *named = nullptr, *joined = nullptr,
       *caption = nullptr, *field = nullptr, *secret = nullptr;
  auto ed = std::make_shared<TestEditor>();
  ed->txt = "hello";
  // The anchor lies behind the caret, as after selecting backwards. The tree reports the ends in
  // ascending order: anchor 4 and caret 1 come out as SelStart 1 and SelEnd 4.
  ed->anchor = 4;
  ed->caretAt = 1;
  ed->multi = true;
  ed->hint = "Type";
  auto pw = std::make_shared<TestEditor>();
  pw->txt = "hunter2";
  // A secret editor still gets a node, marked with state bit 0x80, but its text must not leave the
  // toolkit: Value is expected empty although txt is set.
  pw->secret = true;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      check = N(Box(c).Focusable().Label("A"))
                  ->Role(RoleCheckbox)
                  ->Checked(true)
                  ->Expandable(true)
                  ->Expanded(true);
      mixed = N(Box(c).Label("B"))->Role(RoleCheckbox)->Mixed();
      // Range takes the lowest, the highest and the current value in that order, as the check of
      // Min, Max and Now shows. The level of -3 is there to see that one below zero is reported as
      // 0.
      slider = N(Box(c).Focusable())->Role(RoleSlider)->Range(0, 10, 4)->Step(2)->Value("four")->Level(-3);
      // Built before the two elements named after it, because NameFrom takes its node. With false
      // the name is the caption's text alone; with true the element's own label follows after a
      // space, giving "Name: field".
      caption = N(Text(c, "Name:"));
      named = N(Box(c).Focusable())->NameFrom(caption, false);
      joined = N(Box(c).Focusable().Label("field"))->NameFrom(caption, true);
      // The editor alone makes this a text field, role 9; the box is given neither a role nor
      // Focusable().
      field = N(Box(c).Size(50, 20))->Editor(ed);
      secret = N(Box(c).Size(50, 20))->Editor(pw);
    });
  });
  w.frame();
  platform::AccessTree t = w.e.accessibility.tree();
  const platform::AccessNode* a = find(t, check->id);
  EXPECT_EQ(a->Role, 4);
  EXPECT_EQ(a->States & (0x4 | 0x20 | 0x20000), 0x4u | 0x20 | 0x20000);
  EXPECT_EQ(a->Actions & 0x40, 0x40);
  // The mask takes in 0x4 as well as 0x8, so a mixed box that also reported 0x4, a bit the checked
  // box has, would fail.
  EXPECT_EQ(find(t, mixed->id)->States & 0xC, 0x8u);
  a = find(t, slider->id);
  EXPECT_EQ(a->Role, 7);
  // Bits 2 and 3 go with actions 2 and 3, increment and decrement. In the same way 0x40 above is
  // expand, offered even though the box is already expanded, and 0x10 below is set value.
  EXPECT_EQ(a->Actions & 0xC, 0xC);
  EXPECT_EQ(std::vector<double>({a->Min, a->Max, a->Now, a->Step}), std::vector<double>({0, 10, 4, 2}));
  EXPECT_EQ(a->Value, "four");
  EXPECT_EQ(a->Level, 0);
  EXPECT_EQ(find(t, named->id)->Label, "Name:");
  EXPECT_EQ(find(t, joined->id)->Label, "Name: field");
  a = find(t, field->id);
  EXPECT_EQ(a->Role, 9);
  EXPECT_EQ(a->Value, "hello");
  EXPECT_EQ(a->SelStart, 1);
  EXPECT_EQ(a->SelEnd, 4);
  EXPECT_EQ(a->Placeholder, "Type");
  EXPECT_EQ(a->States & (0x40 | 0x100), 0x40u);
  EXPECT_EQ(a->Actions & 0x10, 0x10);
  a = find(t, secret->id);
  EXPECT_EQ(a->States & 0x80, 0x80u);
  EXPECT_EQ(a->Value, "");
  EXPECT_EQ(a->SelEnd, 0);
}

TEST(AccessTreeTest, ModalHidesWhatIsBehindAndHoldsTheFocus) {
  Node *behind = nullptr, *dialog = nullptr, *ok = nullptr;
  KeyWindow w([&](Context& c) {
    behind = N(Box(c).Size(50, 20).Focusable().Label("behind"));
    // Hangs the dialog under the overlay root instead of beside the box behind it. The overlay
    // root gets no node of its own, so the dialog is expected at the top, with Parent -1.
    Element::wrap(c.build()->overlayRoot()).Children([&] {
      dialog = N(Box(c).Size(200, 100).Modal().Label("Dialog").Children([&] {
                 ok = N(Box(c).Size(40, 20).Focusable().Label("OK"));
               }))->Role(RoleDialog);
    });
  });
  w.frame();
  // The focus is put behind the dialog by hand after the frame that opened it, so the next frame
  // has something to move. It must land on the OK button, the one focusable element built in the
  // dialog.
  w.e.focusState.focused = behind->id;
  w.frame();  // the modal moves the focus inside
  platform::AccessTree t = w.e.accessibility.tree();
  EXPECT_EQ(find(t, behind->id), nullptr);
  ASSERT_NE(find(t, dialog->id), nullptr);
  EXPECT_EQ(find(t, dialog->id)->Parent, -1);
  ASSERT_NE(find(t, ok->id), nullptr);
  EXPECT_EQ(t.Focus, ok->id);
}

TEST(AccessTreeTest, FocusReportsTheActiveDescendantAndNeedsTheWindowFocus) {
  Node *list = nullptr, *item = nullptr;
  KeyWindow w([&](Context& c) {
    list = N(Column(c).Focusable().Label("Files").Children([&] { item = N(Text(c, "a.txt")); }));
    // Has to follow Children(), whose callback sets item; placed before it, the first pass would
    // hand over null.
    list->ActiveDescendant(item);
  });
  w.frame();
  w.e.focusState.focused = list->id;
  // The engine's focus stays on the list; only the reported Focus names the item. tree() reads the
  // focus state as it stands, so no frame is needed after changing it, here or for windowFocused
  // below.
  EXPECT_EQ(w.e.accessibility.tree().Focus, item->id);
  w.e.focusState.windowFocused = false;
  EXPECT_EQ(w.e.accessibility.tree().Focus, 0u);
}

TEST(AccessTreeTest, AnnouncementsTravelWithTheTree) {
  KeyWindow w([](Context& c) { c.Announce("Saved"); });
  // Turned on before the frame, so that the frame sends a tree for the announcement to travel
  // with. Sending empties the queue, as the last check shows, so the next tree does not repeat the
  // text.
  turnOn(w);
  w.frame();
  ASSERT_FALSE(w.host.trees.empty());
  EXPECT_EQ(w.host.trees.back().Announcements, std::vector<std::string>{"Saved"});
  EXPECT_TRUE(w.e.accessibility.announcements.empty());
}

// Each row builds a fresh window and editor, sends one action and turns the trace it left into a
// word. Increment and decrement arrive as key presses chosen by role and direction: Right and Left
// for a left-to-right slider, Up for a right-to-left one, Down for a stepper going down.
TEST(AccessActionTest, ActionsReachTheElement) {
  struct Case {
    const char* name;
    int element;  // 0 button, 1 plain focusable, 2 slider, 3 right-to-left slider, 4 stepper, 5 text field
    uint8_t action;
    std::string want;
  } cases[] = {
      {"press clicks a button", 0, 0, "click"},
      {"press focuses a plain focusable", 1, 0, "focus"},
      {"focus", 1, 1, "focus"},
      {"increment a slider: Right", 2, 2, "key Right"},
      {"decrement a slider: Left", 2, 3, "key Left"},
      {"increment a right-to-left slider: Up", 3, 2, "key Up"},
      {"decrement a stepper: Down", 4, 3, "key Down"},
      {"set value replaces the whole text", 5, 4, "edits selectAll,new"},
      {"set text selection, clamped", 5, 8, "selection 2-5"},
      {"expand", 1, 6, "expand 1"},
      {"collapse", 1, 7, "expand -1"},
      {"unknown action", 1, 42, "nothing"},
  };
  for (const Case& c : cases) {
    auto ed = std::make_shared<TestEditor>();
    ed->txt = "hello";
    std::vector<Node*> n;
    KeyWindow w([&](Context& cx) {
      // The view can run more than once, so the list starts over on each pass; otherwise c.element
      // would index nodes of an earlier pass.
      n.clear();
      Column(cx).Children([&] {
        n.push_back(N(Box(cx).Size(20, 20).Focusable()));
        n.back()->flags |= flagPress;
        n.push_back(N(Box(cx).Size(20, 20).Focusable()));
        n.push_back(N(Box(cx).Size(20, 20).Focusable())->Role(RoleSlider));
        n.push_back(N(Box(cx).Size(20, 20).Focusable().Direction(RightToLeft))->Role(RoleSlider));
        n.push_back(N(Box(cx).Size(20, 20).Focusable())->Role(RoleStepper));
        n.push_back(N(Box(cx).Size(20, 20))->Editor(ed));
      });
    });
    w.frame();
    // Cleared so that the check on visible below passes only if the action itself turned it on.
    w.e.focusState.visible = false;
    uint64_t id = n[static_cast<size_t>(c.element)]->id;
    // Every row passes the same text and range. With the five letters of "hello", the range 2 to
    // 99 must end as 2 to 5; the other actions have to ignore what they do not use.
    act(w, id, c.action, "new", 2, 99);
    State* st = w.st(id);
    // The order of the tests matters: focus comes last because the key actions move the focus too
    // and would otherwise all read as "focus". The caret is matched at 99 as well as 5, so a range
    // that was not clamped shows up as "selection 2-99" and not as "nothing".
    std::string got = "nothing";
    if (st->clicks > 0)
      got = "click";
    else if (!w.e.shortcuts.keys.empty())
      got = std::string("key ") + std::string(KeyName(w.e.shortcuts.keys[0].key));
    else if (!ed->queued.empty())
      got = "edits " + ed->queued[0].text + "," + ed->queued[1].text;
    else if (ed->caretAt == 99 || ed->caretAt == 5)
      got = "selection " + std::to_string(ed->anchor) + "-" + std::to_string(ed->caretAt);
    else if (st->expand != 0)
      got = "expand " + std::to_string(st->expand);
    else if (w.e.focusState.focused == id)
      got = "focus";
    EXPECT_EQ(got, c.want) << c.name;
    if (c.want == "focus" || c.want.starts_with("key")) {
      EXPECT_EQ(w.e.focusState.focused, id) << c.name;
      EXPECT_TRUE(w.e.focusState.visible) << c.name;
    }
    if (c.action == 4) {
      // Set value queues two edits, select all and then an insert of the new text over it. The
      // comparison above sees only their texts, so the kind of the second is checked here.
      EXPECT_EQ(ed->queued[1].kind, editInsert) << c.name;
    }
  }
}

TEST(AccessActionTest, SelectRangeGoesToTheInputCallbackWithoutAnEditor) {
  std::vector<std::pair<int, int>> got;
  Node* f = nullptr;
  KeyWindow w([&](Context& c) {
    f = N(Box(c).Size(20, 20).Focusable().HandleInput([&](InputEvent& ev) {
      if (ev.Kind == InputKind::kSelectRange) got.emplace_back(ev.Start, ev.End);
      return true;
    }));
  });
  w.frame();
  // The range runs backwards on purpose: the callback gets 3 and 1 as sent, neither put in order
  // nor clamped, since there is no editor whose text could limit them.
  act(w, f->id, 8, "", 3, 1);
  act(w, 12345, 0);  // an id without state is ignored
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 1}}));
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// Uses the describing calls on Element, where the tests above mostly make them on the node. The
// ids are kept instead of node pointers and looked up in the tree afterwards.
TEST(AccessElementTest, DescriptionThroughElements) {
  uint64_t slider = 0, box = 0, item = 0;
  int filled = 0;
  KeyWindow w([&](Context& c) {
    slider = Box(c).Size(40, 10).Focusable().Role(RoleSlider).Range(0, 1, 0.5).Step(0.1).Value("half").ID();
    Element list = Column(c).Focusable().Label("L").Level(2).Access([&](platform::AccessNode& a) {
      filled++;
      a.Description = "from the callback";
    });
    // Declared outside the callback so that the text built inside it is still at hand for
    // ActiveDescendant afterwards.
    Element it;
    list.Children([&] { it = Text(c, "row"); });
    list.ActiveDescendant(it);
    box = list.ID();
    item = it.ID();
    Box(c).Role(RoleCheckbox).Checked(false).Expanded(true).Label("c");
  });
  w.frame();
  w.e.focusState.focused = box;
  platform::AccessTree t = w.e.accessibility.tree();
  EXPECT_EQ(find(t, slider)->Role, 7);
  EXPECT_EQ(find(t, slider)->Value, "half");
  // An exact comparison: a step that passed through a float on its way would no longer equal 0.1.
  EXPECT_EQ(find(t, slider)->Step, 0.1);
  EXPECT_EQ(find(t, box)->Level, 2);
  EXPECT_EQ(find(t, box)->Description, "from the callback");
  // No query was sent, so the frame built no tree; the callback ran just once, for the tree() call
  // above.
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(t.Focus, item);
}

// A list holding rows 10 to 12 of 100: the rows' place in the set, the list's choice states, the
// focus on the current row, and a row scrolled into view through its list.
TEST(AccessListTest, RowsKnowTheirPlaceAndTheListReportsItsCurrentRow) {
  struct Case {
    const char* name;
    bool one, many;
    // Counts rows of the whole list, while focus below counts the three built ones: current 11 is
    // rows[1] and 12 is rows[2]. Row 50 lies outside 10 to 12 and has no element, so the focus
    // stays on the list.
    int current;
    uint32_t listStates;  // chooses items 0x200, multiple choice 0x800
    int focus;            // index of the row reported as the focus, -1 the list itself
  } cases[] = {
      {"a selected index", true, false, 11, 0x200, 1},
      {"a selection", false, true, 12, 0x200 | 0x800, 2},
      {"the current row is not built", true, false, 50, 0x200, -1},
      {"no selection", false, false, -1, 0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto list = std::make_shared<ListFrame>();
    list->rows = 100;
    list->selectsOne = k.one;
    list->selectsMany = k.many;
    list->current = k.current;
    std::vector<int> near;
    // Records what the list is asked to bring near without moving anything, so the check below
    // sees the row number and how often it was asked for.
    list->bringNear = [&](int row) { near.push_back(row); };
    Node* holder = nullptr;
    std::vector<Node*> rows;
    KeyWindow w([&](Context& c) {
      rows.clear();
      Element h = Column(c).Focusable().Label("Files");
      holder = N(h)->ListRows(list);
      h.Children([&] {
        for (int i = 10; i <= 12; i++) {
          Element row = Box(c).Size(100, 20);
          N(row)->ListRow(list, i)->Role(RoleListItem);
          row.Children([&] { Text(c, "row " + std::to_string(i)); });
          rows.push_back(N(row));
        }
      });
    });
    w.frame();
    w.e.focusState.focused = holder->id;
    platform::AccessTree t = w.e.accessibility.tree();
    const platform::AccessNode* l = find(t, holder->id);
    ASSERT_NE(l, nullptr);
    // The size comes from list->rows, not from the three rows that were built.
    EXPECT_EQ(l->SetSize, 100);
    EXPECT_EQ(l->States & (0x200 | 0x800), k.listStates);
    for (size_t i = 0; i < rows.size(); i++) {
      const platform::AccessNode* r = find(t, rows[i]->id);
      ASSERT_NE(r, nullptr);
      // Parent is an index into Nodes, so the list's node pointer is turned into one before
      // comparing.
      EXPECT_EQ(r->Parent, l - t.Nodes.data());
      // Positions count from 1 over the whole list: rows[0] is row 10 and therefore the 11th.
      EXPECT_EQ(r->PosInSet, static_cast<int>(i) + 11);
      EXPECT_EQ(r->SetSize, 100);
      EXPECT_EQ(r->Label, "row " + std::to_string(i + 10));
      EXPECT_EQ(r->States & 0x201, 0x201u);  // chooses items, keyboard-focusable
      // Its list and index are kept on its state: the row takes no rare record.
      EXPECT_EQ(rows[i]->rareSet(), nullptr);
    }
    EXPECT_EQ(t.Focus, k.focus < 0 ? holder->id : rows[static_cast<size_t>(k.focus)]->id);
    // Scrolling a row into view asks its list to bring the row near, then reveals the element.
    act(w, rows[2]->id, 5);
    EXPECT_EQ(near, std::vector<int>{12});
    EXPECT_NE(std::find(w.e.layout.revealIDs.begin(), w.e.layout.revealIDs.end(), rows[2]->id),
              w.e.layout.revealIDs.end());
    // Focusing a row clicks it, which selects it.
    act(w, rows[0]->id, 1);
    // The same action 1 on a plain focusable, in the table further up, only moves the focus; being
    // a row of a list is what adds the click.
    EXPECT_EQ(w.st(rows[0]->id)->clicks, 1);
  }
}

// The elements inside a text element appear under its node, each with the box around its text
// fragments; a plain run is part of the paragraph's text and passes its runs up, a hidden one is
// left out, and an exposed run's own runs are part of it.
TEST(AccessInlineTest, RunsOfATextAppearUnderIt) {
  Node *para = nullptr, *link = nullptr, *plain = nullptr, *wrapper = nullptr, *inner = nullptr,
       *hidden = nullptr;
  Node *plainInner = nullptr, *withRun = nullptr, *ownRun = nullptr;
  KeyWindow w([&](Context& c) {
    Element p = Text(c, "Read the");
    para = N(p);
    p.Children([&] {
      link = N(Text(c, "guide").Focusable())->Role(RoleLink);
      plain = N(Text(c, "now").Focusable());
      Element wr = Text(c, "");
      // This run has no text and is not focusable, so it gets no node. Its focusable child "deep"
      // must then name the paragraph as its parent, not the wrapper.
      wrapper = N(wr);
      wr.Children([&] {
        inner = N(Text(c, "deep").Focusable());
        plainInner = N(Text(c, "er"));
      });
      hidden = N(Text(c, "secret").Invisible());
      // Focusable, so it has a node, and that node takes in the runs inside it: "see" and "n" give
      // the label "seen". The inner run gets no node although it is focusable itself.
      Element lk = Text(c, "see").Focusable();
      withRun = N(lk);
      lk.Children([&] { ownRun = N(Text(c, "n").Focusable()); });
    });
  });
  w.frame();
  // Fragments are set by hand to model a link broken over two lines. They span x 30 to 70, y 0 to
  // 16 and x 0 to 20, y 16 to 32, so the box around both is 0,0 70x32.
  link->frags = {{30, 0, 40, 16}, {0, 16, 20, 16}};
  plain->frags = {{24, 16, 30, 16}};
  w.e.focusState.focused = link->id;
  platform::AccessTree t = w.e.accessibility.tree();
  const platform::AccessNode* p = find(t, para->id);
  ASSERT_NE(p, nullptr);
  int pi = static_cast<int>(p - t.Nodes.data());
  struct Case {
    const char* name;
    Node* n;
    bool present;
    uint8_t role;
    const char* label;
    platform::RectF bounds;
  } cases[] = {
      {"a link run", link, true, 3, "guide", {0, 0, 70, 32}},
      {"a focusable run", plain, true, 1, "now", {24, 16, 30, 16}},
      {"a plain run is no node", wrapper, false, 0, "", {}},
      {"its focusable run moves up", inner, true, 1, "deep", {}},
      {"its plain run is no node", plainInner, false, 0, "", {}},
      {"a hidden run", hidden, false, 0, "", {}},
      {"an exposed run, its text joined", withRun, true, 1, "seen", {}},
      {"whose runs are part of it", ownRun, false, 0, "", {}},
  };
  for (const Case& k : cases) {
    const platform::AccessNode* a = find(t, k.n->id);
    ASSERT_EQ(a != nullptr, k.present) << k.name;
    if (a == nullptr) continue;
    EXPECT_EQ(a->Parent, pi) << k.name;
    EXPECT_EQ(a->Role, k.role) << k.name;
    EXPECT_EQ(a->Label, k.label) << k.name;
    // Rows with an empty box skip the comparison, because no fragments were set for those runs.
    if (k.bounds.W > 0) {
      EXPECT_FLOAT_EQ(a->Bounds.X, k.bounds.X) << k.name;
      EXPECT_FLOAT_EQ(a->Bounds.Y, k.bounds.Y) << k.name;
      EXPECT_FLOAT_EQ(a->Bounds.W, k.bounds.W) << k.name;
      EXPECT_FLOAT_EQ(a->Bounds.H, k.bounds.H) << k.name;
    }
  }
  // The runs follow their text in order, and a focused run is the focus.
  const platform::AccessNode* l = find(t, link->id);
  // Both pointers lead into the same Nodes vector, so comparing them compares positions: the
  // paragraph comes first, then its runs as they were built.
  EXPECT_GT(l, p);
  EXPECT_LT(l, find(t, plain->id));
  EXPECT_EQ(l->States & 0x1, 0x1u);
  EXPECT_EQ(t.Focus, link->id);
}

}  // namespace
}  // namespace navo::ui
