// The keyboard focus: Tab traversal with wrapping and modal scopes, focus groups (tab stops,
// arrows in both directions), type-ahead, the focus queries and focus bindings.
#include <gtest/gtest.h>

#include <chrono>

#include "key_window.h"

namespace navo::ui {
namespace {

using testing::KeyWindow;
using testing::N;
using testing::TestEditor;
using M = Modifiers;
using namespace std::chrono_literals;

// ---- Tab traversal ----

TEST(TabTest, WrapsAndStartsAtTheEnds) {
  struct Case {
    const char* name;
    int from;  // index of the focused element, -1 for none
    bool backward;
    int want;
  } cases[] = {
      {"forward", 0, false, 1},      {"last wraps to first", 2, false, 0},
      {"backward", 2, true, 1},      {"first wraps to last", 0, true, 2},
      {"none: first", -1, false, 0}, {"none, backward: last", -1, true, 2},
  };
  for (const Case& c : cases) {
    std::vector<Node*> nodes;
    KeyWindow w([&](Context& cx) {
      nodes.clear();
      Column(cx).Children([&] {
        for (int i = 0; i < 3; i++) nodes.push_back(N(Box(cx).Size(50, 20).Focusable()));
        Box(cx).Size(50, 20);  // not focusable
      });
    });
    w.frame();
    w.e.focusState.focused = c.from < 0 ? 0 : nodes[static_cast<size_t>(c.from)]->id;
    w.e.focusState.visible = false;
    EXPECT_FALSE(w.key(c.backward ? M::kShift : M::kNone, Key::kTab)) << c.name;
    EXPECT_EQ(w.e.focusState.focused, nodes[static_cast<size_t>(c.want)]->id) << c.name;
    EXPECT_TRUE(w.e.focusState.visible) << c.name;
  }
}

TEST(TabTest, StaysInsideTheModalAndSkipsNonTabStops) {
  Node *a = nullptr, *m1 = nullptr, *m2 = nullptr, *skip = nullptr, *b = nullptr;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      a = N(Box(c).Size(50, 20).Focusable());
      Box(c).Size(200, 100).Modal().Children([&] {
        m1 = N(Box(c).Size(50, 20).Focusable());
        skip = N(Box(c).Size(50, 20).Focusable());
        skip->flags |= flagNoTabStop;
        m2 = N(Box(c).Size(50, 20).Focusable());
      });
      b = N(Box(c).Size(50, 20).Focusable());
    });
  });
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, m1->id);  // the open modal takes the focus
  std::vector<uint64_t> visited;
  for (int i = 0; i < 3; i++) {
    w.key(M::kNone, Key::kTab);
    visited.push_back(w.e.focusState.focused);
  }
  w.key(M::kShift, Key::kTab);
  visited.push_back(w.e.focusState.focused);
  EXPECT_EQ(visited, (std::vector<uint64_t>{m2->id, m1->id, m2->id, m1->id}));
  (void)a, (void)b;
}

TEST(TabTest, SelectsTheWholeTextOfAnEditor) {
  auto ed = std::make_shared<TestEditor>();
  ed->txt = "héllo";
  ed->anchor = ed->caretAt = 2;
  Node* f = nullptr;
  KeyWindow w([&](Context& c) { Column(c).Children([&] { f = N(Box(c).Size(50, 20))->Editor(ed); }); });
  w.frame();
  w.key(M::kNone, Key::kTab);
  EXPECT_EQ(w.e.focusState.focused, f->id);
  EXPECT_EQ(ed->anchor, 0);
  EXPECT_EQ(ed->caretAt, 5);
}

// ---- focus groups ----

struct GroupWindow {
  std::vector<Node*> m;  // members
  Node *before = nullptr, *after = nullptr, *grp = nullptr;
  bool rtl = false, selects = false;
  int checked = -1;
  Orientation orient = Horizontal;
  KeyWindow w;
  GroupWindow() {
    w.view = [this](Context& c) {
      m.clear();
      Column(c).Children([&] {
        before = N(Box(c).Size(50, 20).Focusable());
        Element g = Row(c).Children([&] {
          for (int i = 0; i < 3; i++) {
            Node* n = N(Box(c).Size(30, 20).Focusable());
            n->flags |= flagPress;
            if (i == checked) n->Role(RoleRadio)->Checked(true);
            m.push_back(n);
          }
        });
        if (rtl) g.Direction(RightToLeft);
        grp = N(g)->FocusGroup(orient);
        grp->groupSelects = selects;
        after = N(Box(c).Size(50, 20).Focusable());
      });
    };
  }
};

TEST(FocusGroupTest, TabEntersAtLastThenCheckedThenFirstAndLeavesTheGroup) {
  struct Case {
    const char* name;
    int checked;
    int last;  // member focused last, -1 none
    int want;
  } cases[] = {
      {"first member", -1, -1, 0},
      {"checked member", 2, -1, 2},
      {"member focused last beats checked", 2, 1, 1},
  };
  for (const Case& c : cases) {
    GroupWindow g;
    g.checked = c.checked;
    g.w.frame();
    if (c.last >= 0) {
      g.w.e.focusState.focused = g.m[static_cast<size_t>(c.last)]->id;
      g.w.frame();  // noted as the group's last
    }
    g.w.e.focusState.focused = g.before->id;
    g.w.key(M::kNone, Key::kTab);
    EXPECT_EQ(g.w.e.focusState.focused, g.m[static_cast<size_t>(c.want)]->id) << c.name;
    // Tab from a member leaves the group; Shift+Tab comes back to it and goes on to before.
    g.w.key(M::kNone, Key::kTab);
    EXPECT_EQ(g.w.e.focusState.focused, g.after->id) << c.name;
    g.w.key(M::kShift, Key::kTab);
    g.w.key(M::kShift, Key::kTab);
    EXPECT_EQ(g.w.e.focusState.focused, g.before->id) << c.name;
  }
}

TEST(FocusGroupTest, ArrowsMoveAndWrapByDirection) {
  struct Case {
    const char* name;
    Orientation orient;
    bool rtl;
    int from;
    Key key;
    int want;  // -1: not taken (stays)
  } cases[] = {
      {"right to the next", Horizontal, false, 0, Key::kRight, 1},
      {"right wraps", Horizontal, false, 2, Key::kRight, 0},
      {"left wraps", Horizontal, false, 0, Key::kLeft, 2},
      {"right to left: Left goes to the next", Horizontal, true, 0, Key::kLeft, 1},
      {"right to left: Right wraps back", Horizontal, true, 0, Key::kRight, 2},
      {"vertical keys unused in a horizontal group", Horizontal, false, 0, Key::kDown, -1},
      {"down in a vertical group", Vertical, false, 1, Key::kDown, 2},
      {"up wraps in a vertical group", Vertical, false, 0, Key::kUp, 2},
      {"horizontal keys unused in a vertical group", Vertical, false, 0, Key::kRight, -1},
      {"both axes", BothAxes, false, 0, Key::kDown, 1},
      {"Home", Horizontal, false, 2, Key::kHome, 0},
      {"End", Horizontal, false, 0, Key::kEnd, 2},
  };
  for (const Case& c : cases) {
    GroupWindow g;
    g.orient = c.orient;
    g.rtl = c.rtl;
    g.w.frame();
    uint64_t from = g.m[static_cast<size_t>(c.from)]->id;
    g.w.e.focusState.focused = from;
    g.w.key(M::kNone, c.key);
    uint64_t want = c.want < 0 ? from : g.m[static_cast<size_t>(c.want)]->id;
    EXPECT_EQ(g.w.e.focusState.focused, want) << c.name;
    if (c.want >= 0) {
      EXPECT_EQ(g.w.e.focusState.groupEntry(g.grp->id), want) << c.name;
    }
  }
}

TEST(FocusGroupTest, SelectingGroupClicksTheMemberAndModifiersAreNotTaken) {
  GroupWindow g;
  g.selects = true;
  g.w.frame();
  g.w.e.focusState.focused = g.m[0]->id;
  g.w.key(M::kNone, Key::kRight);
  EXPECT_EQ(g.w.st(g.m[1]->id)->clicks, 1);
  g.w.key(M::kShift, Key::kRight);
  EXPECT_EQ(g.w.e.focusState.focused, g.m[1]->id);
}

// ---- type-ahead ----

TEST(TypeAheadTest, BufferRestartsAfterASecond) {
  Node* f = nullptr;
  KeyWindow w([&](Context& c) {
    f = N(Box(c).Size(50, 20).Focusable());
    f->flags |= flagTypeAhead;
  });
  w.frame();
  w.e.focusState.focused = f->id;
  State* st = w.st(f->id);
  struct Step {
    std::chrono::milliseconds wait;
    Key key;
    const char* want;
  } steps[] = {
      {0ms, Key::kSpace, ""},  // a leading space types nothing
      {0ms, Key::kA, "a"},    {999ms, Key::kB, "ab"}, {0ms, Key::kSpace, "ab "},
      {1000ms, Key::kB, "b"}, {10ms, Key::k4, "b4"},
  };
  for (const Step& s : steps) {
    w.clock.Advance(s.wait);
    w.key(M::kNone, s.key);
    EXPECT_EQ(st->typed, s.want);
  }
  EXPECT_TRUE(st->typing);
  w.frame();
  EXPECT_FALSE(st->typing);
}

// ---- focus queries ----

TEST(FocusQueryTest, FocusedFollowsTheWindowFocus) {
  Node *outer = nullptr, *inner = nullptr;
  bool focused = false, visible = false, within = false, outerFocused = true;
  KeyWindow w([&](Context& c) {
    Element o = Column(c).Children([&] { inner = N(Box(c).Size(10, 10))->AutoFocus(); });
    outer = N(o);
    focused = inner->Focused();
    outerFocused = outer->Focused();
    within = outer->FocusWithin();
    visible = inner->FocusVisible();
  });
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, inner->id);  // AutoFocus in the frame that made it
  w.frame();
  EXPECT_TRUE(focused);
  EXPECT_FALSE(outerFocused);
  EXPECT_TRUE(within);
  EXPECT_FALSE(visible);  // focused by the program: no ring
  w.e.focusState.visible = true;
  w.frame();
  EXPECT_TRUE(visible);
  w.e.focusState.focused = 0;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, 0u);  // AutoFocus acts only in the frame that made the element
  EXPECT_FALSE(within);
  // Without the window focus the element is not focused, though it keeps the engine's focus.
  w.e.focusState.focused = inner->id;
  w.e.focusState.windowFocused = false;
  w.frame();
  EXPECT_FALSE(focused);
  EXPECT_TRUE(within);
  EXPECT_TRUE(w.e.focusState.read);
}

// ---- focus bindings ----

TEST(FocusBindTest, VariableAndFocusFollowEachOther) {
  int field = 2;  // 0 stands for no bound element
  Node* els[4] = {};
  bool show = true;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      for (int v = 1; v <= 3; v++) {
        if (!show && v == 2) continue;
        els[v] = N(Box(c).Key(v).Size(20, 20).FocusBind(&field, v));
      }
      els[0] = N(Box(c).Size(20, 20).Focusable());
    });
  });
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, els[2]->id);  // the variable's value focuses its element
  // The program sets the variable: the focus follows in the same frame.
  field = 3;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, els[3]->id);
  // The focus moves to another bound element: the variable follows.
  w.e.focusState.focused = els[1]->id;
  w.frame();
  EXPECT_EQ(field, 1);
  // The focus leaves the bound elements: the variable becomes the zero value.
  w.e.focusState.focused = els[0]->id;
  w.frame();
  EXPECT_EQ(field, 0);
  // The zero value while a bound element has the focus removes the focus.
  w.e.focusState.focused = els[3]->id;
  w.frame();
  EXPECT_EQ(field, 3);
  field = 0;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, 0u);
  // A wanted value without its element waits until the element is built.
  show = false;
  field = 2;
  w.frame();
  EXPECT_NE(w.e.focusState.focused, els[1]->id);
  EXPECT_EQ(field, 2);
  show = true;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, els[2]->id);
}

TEST(FocusBindTest, DisabledElementIsNotFocusedByTheBinding) {
  std::string field = "b";
  bool disabled = true;
  Node* b = nullptr;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      Box(c).Size(20, 20).FocusBind(&field, std::string("a"));
      b = N(Box(c).Size(20, 20).Disabled(disabled).FocusBind(&field, std::string("b")));
    });
  });
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, 0u);
  disabled = false;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, b->id);
}

struct NotComparable {
  int v = 0;
};

TEST(FocusBindDeathTest, MisuseStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        KeyWindow w([](Context& c) { Box(c).FocusBind(static_cast<int*>(nullptr), 1); });
        w.frame();
      },
      "ui: FocusBind needs a non-nil pointer to a comparable value");
  EXPECT_DEATH(
      {
        NotComparable field;
        KeyWindow w([&](Context& c) { Box(c).FocusBind(&field, NotComparable{}); });
        w.frame();
      },
      "ui: FocusBind needs a non-nil pointer to a comparable value");
  EXPECT_DEATH(
      {
        int field = 0;
        KeyWindow w([&](Context& c) { Box(c).FocusBind(&field, 1.5); });
        w.frame();
      },
      "ui: FocusBind value must match the field type");
  EXPECT_DEATH(
      {
        int field = 0;
        KeyWindow w([&](Context& c) {
          Box(c).FocusBind(&field, 1);
          Box(c).FocusBind(&field, 1);
        });
        w.frame();
      },
      "ui: FocusBind value bound twice in one window");
}

TEST(FocusBindTest, SameValueInLaterPassesIsNoDoubleBinding) {
  int field = 0;
  KeyWindow w;
  w.view = [&](Context& c) {
    Box(c).Size(5, 5).FocusBind(&field, 1);
    if (w.e.pass == 0) w.e.consumed = true;  // a second pass binds the same value again
  };
  w.frame();
  w.frame();
  EXPECT_EQ(w.e.schedule.passesRun, 2);
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

TEST(WindowFocusTest, BlurForgetsKeysByPositionAndEndsTextInput) {
  testing::TestClient client;
  bool focused = true;
  KeyWindow w([&](Context& c) {
    Element f = Box(c).Size(50, 20).HandleTextInput(&client).AutoFocus();
    focused = f.Focused();
  });
  w.frame();
  w.frame();
  EXPECT_TRUE(focused);
  ASSERT_TRUE(w.host.textStates.back().Active);
  w.key(M::kCtrl, Key::kNone, Key::kQ);
  ASSERT_NE(w.e.shortcuts.byPosition, (std::array<uint64_t, 4>{}));
  platform::SurfaceEvent out;
  out.Kind = platform::SurfaceEventKind::FocusOut;
  w.send(out);
  EXPECT_EQ(w.e.shortcuts.byPosition, (std::array<uint64_t, 4>{}));
  EXPECT_FALSE(w.host.textStates.back().Active);
  w.frame();
  EXPECT_FALSE(focused);
  platform::SurfaceEvent in;
  in.Kind = platform::SurfaceEventKind::FocusIn;
  w.send(in);
  EXPECT_TRUE(w.host.textStates.back().Active);
  w.frame();
  EXPECT_TRUE(focused);
}

TEST(ElementFocusTest, GroupAndQueriesThroughElements) {
  std::vector<Element> members;
  std::vector<uint64_t> ids;
  bool within = false, visible = false;
  KeyWindow w([&](Context& c) {
    ids.clear();
    Element g = Row(c).FocusGroup(Horizontal).Children([&] {
      for (int i = 0; i < 2; i++) ids.push_back(Box(c).Size(10, 10).Focusable().ID());
    });
    within = g.FocusWithin();
    visible = Element().FocusVisible();  // the zero element answers false
  });
  w.frame();
  w.e.focusState.focused = ids[0];
  w.key(M::kNone, Key::kRight);
  EXPECT_EQ(w.e.focusState.focused, ids[1]);
  w.frame();
  EXPECT_TRUE(within);
  EXPECT_FALSE(visible);
  EXPECT_EQ(Element().FocusGroup(Vertical), Element());
}

}  // namespace
}  // namespace navo::ui
