// Focus order around popovers, focus inside an open modal, overlay key
// registrations and presses outside an element.
#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

// Tests overlays at two levels: some tests write focus order, anchors or presses straight into the
// engine's state and call one overlay method, others build elements and let a frame fill that
// state. Anchors tie the parts together, since the link that places popover content in the focus
// order also decides whether a press counts as inside. Tests that use element ids run a frame
// first, because the nodes exist only once the view has run. Key and press questions asked inside
// the view must answer once per event, even when the frame builds more than one pass.
TEST(PopoverOrderTest, ContentFollowsItsAnchor) {
  // Ids stand for A=1, B=2, P1=3, P2=4, Q (in a popover anchored to P1)=5, C
  // (anchored to a missing element)=6.
  struct Case {
    const char* name;
    std::vector<uint64_t> order;
    // Runs parallel to order: anchors[i] is the anchor of the element order[i], and 0 means that
    // it is in no popover.
    std::vector<uint64_t> anchors;
    // In the nested row, 3 and 4 follow their anchor 1, and 5 follows its own anchor 3 before 4
    // comes: 1, 3, 5, 4, 2. An anchor missing from the order (9), or two that point at each other
    // (3 and 4), must neither drop an entry nor loop forever.
    std::vector<uint64_t> want;
  } cases[] = {
      {"popover on A", {1, 2, 3, 4}, {0, 0, 1, 1}, {1, 3, 4, 2}},
      {"nested popover", {1, 2, 3, 4, 5}, {0, 0, 1, 1, 3}, {1, 3, 5, 4, 2}},
      {"anchor not focusable keeps commit order", {1, 2, 6}, {0, 0, 9}, {1, 2, 6}},
      {"no popover", {1, 2}, {0, 0}, {1, 2}},
      {"anchors in a cycle keep commit order", {1, 3, 4}, {0, 4, 3}, {1, 3, 4}},
  };
  for (const Case& c : cases) {
    // No view and no frame here: arrange() sees just the order and scopes written below.
    Harness h;
    std::vector<FocusScope> scopes;
    for (uint64_t a : c.anchors) scopes.push_back(FocusScope{0, a, 0});
    h.e.focus.order = c.order;
    h.e.focus.scopes = scopes;
    h.e.overlays.arrange();
    EXPECT_EQ(h.e.focus.order, c.want) << c.name;
    // The scopes travel with their entries.
    ASSERT_EQ(h.e.focus.scopes.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); i++) {
      // Looks up where the id stood before the reordering, which works because ids are unique
      // within a row. In the nested row, i = 2 holds id 5, which came from index 4, so its anchor
      // must still be 3.
      size_t from = std::find(c.order.begin(), c.order.end(), c.want[i]) - c.order.begin();
      EXPECT_EQ(h.e.focus.scopes[i].anchor, c.anchors[from]) << c.name << " " << i;
    }
  }
}

// Commit order would be A, B, P1, P2, as built. The popover itself is not focusable, so only its
// two children move up behind A, and no test code calls arrange() here.
TEST(PopoverOrderTest, CommittedPopoverGivesAP1P2B) {
  Node *a = nullptr, *b = nullptr, *p1 = nullptr, *p2 = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      a = N(Box(c).Size(50, 20));
      a->Focusable();
      b = N(Box(c).Size(50, 20));
      b->Focusable();
      Node* pop = N(Box(c).Size(100, 60).Children([&] {
        p1 = N(Box(c).Size(40, 20));
        p1->Focusable();
        p2 = N(Box(c).Size(40, 20));
        p2->Focusable();
      }));
      pop->AttachTo(a, 0, 0);
    });
  });
  // The frame's commit takes the anchor from AttachTo and orders the popover
  // after it.
  h.frame();
  EXPECT_EQ(h.e.focus.order, (std::vector<uint64_t>{a->id, p1->id, p2->id, b->id}));
  EXPECT_EQ(h.e.states.find(p1->parent->id)->anchor, a->id);
}

// Focus is set by hand after the frame and arrange() is called again, so the move can be watched
// apart from the commit. With nothing focusable in the modal there is no target, and the focus
// stays outside instead of being cleared.
TEST(ModalFocusTest, FocusMovesIntoTheModal) {
  struct Case {
    const char* name;
    bool modalHasFocusable;
    int focusOn;  // 0 A (outside), 1 M1 (inside)
    int want;     // 0 A, 1 M1
  } cases[] = {
      {"outside moves to the first inside", true, 0, 1},
      {"inside stays", true, 1, 1},
      {"nothing focusable inside: focus stays", false, 0, 0},
  };
  for (const Case& k : cases) {
    Node *a = nullptr, *m1 = nullptr, *m2 = nullptr;
    Harness h([&](Context& c) {
      Box(c).Size(300, 300).Children([&] {
        a = N(Box(c).Size(50, 20));
        a->Focusable();
        Node* m = N(Box(c).Size(100, 100).Children([&] {
          m1 = N(Box(c).Size(40, 20));
          m2 = N(Box(c).Size(40, 20));
          if (k.modalHasFocusable) {
            m1->Focusable();
            m2->Focusable();
          }
        }));
        m->Modal();
      });
    });
    h.frame();
    h.e.focusState.focused = k.focusOn == 0 ? a->id : m1->id;
    // Moving the focus into the modal must not switch the focus ring on or off, so its state is
    // noted before the call.
    bool ring = h.e.focusState.visible;
    h.e.overlays.arrange();
    EXPECT_EQ(h.e.focusState.focused, k.want == 0 ? a->id : m1->id) << k.name;
    EXPECT_EQ(h.e.focusState.visible, ring) << k.name;
  }
}

// Forward from M1 the steps give M2, M1, M2: the end wraps to the modal's first element and A,
// though focusable, is skipped. The argument true steps backwards, from M2 to M1.
TEST(ModalFocusTest, StepsCycleInsideTheModal) {
  Node *a = nullptr, *m1 = nullptr, *m2 = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      a = N(Box(c).Size(50, 20));
      a->Focusable();
      Node* m = N(Box(c).Size(100, 100).Children([&] {
        m1 = N(Box(c).Size(40, 20));
        m1->Focusable();
        m2 = N(Box(c).Size(40, 20));
        m2->Focusable();
      }));
      m->Modal();
    });
  });
  h.frame();
  h.e.focusState.focused = m1->id;
  std::vector<uint64_t> seen;
  for (int i = 0; i < 3; i++) {
    h.e.overlays.stepFocus(false);
    seen.push_back(h.e.focusState.focused);
  }
  EXPECT_EQ(seen, (std::vector<uint64_t>{m2->id, m1->id, m2->id}));
  h.e.overlays.stepFocus(true);
  EXPECT_EQ(h.e.focusState.focused, m1->id);
}

TEST(OverlayShortcutTest, ReportsADeliveredPressOnce) {
  Node* first = nullptr;
  Node* second = nullptr;
  std::vector<std::pair<bool, bool>> answers;  // (first, second) per pass
  int passes = 0;
  Harness h([&](Context& c) {
    passes++;
    first = N(Box(c).Size(10, 10));
    second = N(Box(c).Size(10, 10));
    // The delivered press is used up by the first matching ask, so the repeated ask in the same
    // pass must get false. The second element asks before the first, so an answer for the first
    // would show that ids are being ignored.
    bool a = h.e.overlays.shortcut(second, Modifiers::kNone, Key::kEscape);
    bool again = h.e.overlays.shortcut(second, Modifiers::kNone, Key::kEscape);
    bool other = h.e.overlays.shortcut(first, Modifiers::kNone, Key::kEscape);
    EXPECT_FALSE(again);
    answers.push_back({other, a});
  });
  h.frame();
  // Both registered, the later element with the greater creation number.
  std::vector<ShortcutReg> regs;
  for (const ShortcutReg& r : h.e.shortcuts.regs)
    if (r.overlay) regs.push_back(r);
  ASSERT_EQ(regs.size(), 3u);  // the second ask in one pass registers again
  // Overlays are ranked by creation number, which is how the one built last can be told apart.
  EXPECT_GT(second->serial, first->serial);
  // The press routed to the overlay built last reaches it once.
  answers.clear();
  h.e.shortcuts.delivered.push_back(ShortcutReg{second->id, Modifiers::kNone, Key::kEscape});
  h.frame();
  ASSERT_GE(answers.size(), 2u);  // the answer asked for another pass
  // The first pass reports the press to the second element, and the extra pass in the same frame
  // must not report it again.
  EXPECT_EQ(answers[0], (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(answers[1], (std::pair<bool, bool>{false, false}));
  // A different key or modifier is not that press.
  answers.clear();
  h.e.shortcuts.delivered.push_back(ShortcutReg{second->id, Modifiers::kShift, Key::kEscape});
  h.frame();
  EXPECT_EQ(answers[0], (std::pair<bool, bool>{false, false}));
}

// The presses are a list of element ids, oldest first, in which 0 stands for a press that hit no
// element. Just the last entry decides: inner then other is outside, other then inner is inside.
TEST(PressedOutsideTest, InsideMeansTheElementItsContentOrItsAnchor) {
  Node *anchor = nullptr, *pop = nullptr, *inner = nullptr, *other = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      anchor = N(Box(c).Size(50, 20));
      other = N(Box(c).Size(50, 20));
      pop = N(Box(c).Size(100, 60).Children([&] { inner = N(Box(c).Size(10, 10)); }));
      pop->AttachTo(anchor, 0, 0);
    });
  });
  h.frame();
  // The table is filled after the frame because it reads ids through pointers that are null until
  // the view has run.
  struct Case {
    const char* name;
    std::vector<uint64_t> downs;
    bool want;
  } cases[] = {
      {"no press", {}, false},
      {"press on another element", {other->id}, true},
      {"press on nothing", {0}, true},
      {"press on the popover", {pop->id}, false},
      {"press inside the popover", {inner->id}, false},
      {"press on the anchor", {anchor->id}, false},
      {"the latest press counts", {inner->id, other->id}, true},
      {"the latest press counts, inside", {other->id, inner->id}, false},
  };
  for (const Case& k : cases) {
    h.e.pointer.downs = k.downs;
    // Reset for each row, as a press outside marks the event consumed and would otherwise carry
    // over into the next row. A press inside must leave it unset.
    h.e.consumed = false;
    EXPECT_EQ(h.e.overlays.pressedOutside(pop), k.want) << k.name;
    EXPECT_EQ(h.e.consumed, k.want) << k.name;
  }
}

TEST(PressedOutsideTest, APressInANestedPopoverIsInside) {
  Node *pop = nullptr, *nested = nullptr, *item = nullptr, *anchor = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      anchor = N(Box(c).Size(50, 20));
      pop = N(Box(c).Size(100, 60).Children([&] { item = N(Box(c).Size(10, 10)); }));
      pop->AttachTo(anchor, 0, 0);
      // Built beside the popover, not in it, so only the anchor on item can connect the two.
      nested = N(Box(c).Size(80, 40));
      nested->AttachTo(item, 0, 0);
    });
  });
  h.frame();
  // The nested popover steps to its anchor, which lies inside the popover.
  h.e.states.find(nested->id)->anchor = item->id;
  h.e.pointer.downs = {nested->id};
  EXPECT_FALSE(h.e.overlays.pressedOutside(pop));
  // With the link cut, the same press has no path to the popover: neither its parents nor an
  // anchor lead there.
  h.e.states.find(nested->id)->anchor = 0;
  EXPECT_TRUE(h.e.overlays.pressedOutside(pop));
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

// The element forms: a modal scope, an overlay key and a press outside, through
// built elements.
TEST(OverlayElementTest, PublicForms) {
  // Ids are kept instead of node pointers, since events are put in between frames and are matched
  // by id.
  uint64_t firstId = 0, popId = 0;
  std::vector<std::string> seen;
  Harness h([&](Context& c) {
    Box(c).Size(300, 300).Children([&] {
      Box(c).Size(50, 20);
      Element pop = Box(c).Size(100, 60).Modal();
      popId = N(pop)->id;
      // A sibling built after the modal, so a press on it is neither in the popover nor on an
      // anchor.
      firstId = N(Box(c).Size(10, 10))->id;
      if (pop.OverlayShortcut(Modifiers::kNone, Key::kEscape)) seen.push_back("escape");
      if (pop.PressedOutside()) seen.push_back("outside");
    });
    // Called at the end of the view, after the elements have been built and asked.
    h.e.overlays.endPass();
  });
  h.frame();
  EXPECT_TRUE(seen.empty());
  h.e.shortcuts.delivered.push_back(ShortcutReg{popId, Modifiers::kNone, Key::kEscape});
  h.frame();
  // Exactly one entry: a press reported again in a further pass of the frame would add a second.
  EXPECT_EQ(seen, (std::vector<std::string>{"escape"}));
  seen.clear();
  // A press on another element is outside in one pass only.
  h.e.pointer.downs = {firstId};
  h.frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"outside"}));
  EXPECT_EQ(h.e.focusState.modal, popId);
  // The zero element answers false.
  EXPECT_FALSE(Element().PressedOutside());
  EXPECT_FALSE(Element().OverlayShortcut(Modifiers::kNone, Key::kEscape));
}

}  // namespace
}  // namespace navo::ui
