// The outline: flattening, the disclosure box, closing onto the selection and
// the tree keys.
#include "navo/ui/widgets/outline.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "list_window.h"

namespace navo::ui {
namespace {

using testing::ListWindow;

// a ( a1 ( a1x ) a2 ) b ( ) c      -- b is a branch without children, c a leaf
struct Tree {
  std::map<std::string, std::vector<std::string>> kids{{"a", {"a1", "a2"}}, {"a1", {"a1x"}}, {"b", {}}};
  std::optional<std::vector<std::string>> children(const std::string& k) const {
    auto it = kids.find(k);
    if (it == kids.end()) return std::nullopt;
    return it->second;
  }
};

constexpr float kRow = 24;  // 16 px disclosure box plus 4 px padding above and below

struct OutlineWin {
  Tree tree;
  OutlineState<std::string> s;
  int selected = -1;
  bool rtl = false;
  ListWindow w;
  OutlineWin() {
    s.List.Selected = &selected;
    w.view = [this](Context& c) {
      Box(c).Direction(rtl ? RightToLeft : LeftToRight).Height(300).Children([&] {
        Outline<std::string>(
            c, &s, {"a", "b", "c"}, [this](const std::string& k) { return tree.children(k); },
            [&](const std::string& k) { Text(c, k); })
            .Height(300);
      });
    };
    w.frame();
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (int i = 0; i < s.Rows(); i++)
      out.push_back(std::string(static_cast<size_t>(s.Depth(i)), ' ') + s.Item(i));
    return out;
  }
  void select(int row) {
    w.click(rtl ? 50 : 300, row * kRow + kRow / 2);
    w.frame();
  }
  void key(Modifiers m, Key k) {
    w.key(m, k);
    w.frame();
  }
};

TEST(Outline, RootsOnlyAtFirst) {
  OutlineWin t;
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Outline, EmptyBranchOpensToNothing) {
  OutlineWin t;
  t.select(1);
  ASSERT_EQ(t.selected, 1);
  t.key(Modifiers::kNone, Key::kRight);
  EXPECT_TRUE(t.s.Open.Has("b"));
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Outline, DisclosureClickTogglesAndClosingMovesTheSelection) {
  OutlineWin t;
  t.w.click(16, kRow / 2);  // the disclosure box of row 0
  t.w.frame();
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", " a1", " a2", "b", "c"}));
  t.select(2);
  ASSERT_EQ(t.selected, 2);
  t.w.click(16, kRow / 2);
  t.w.frame();
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t.selected, 0);
}

TEST(Outline, TreeKeys) {
  struct Step {
    Modifiers mods;
    Key key;
    int wantSelected;
    std::vector<std::string> wantShown;
  };
  const std::vector<Step> steps = {
      {Modifiers::kNone, Key::kRight, 0, {"a", " a1", " a2", "b", "c"}},            // opens
      {Modifiers::kNone, Key::kRight, 1, {"a", " a1", " a2", "b", "c"}},            // first child
      {Modifiers::kNone, Key::kLeft, 0, {"a", " a1", " a2", "b", "c"}},             // a1 closed: parent
      {Modifiers::kShift, Key::kRight, 0, {"a", " a1", "  a1x", " a2", "b", "c"}},  // every branch below
      {Modifiers::kNone, Key::kLeft, 0, {"a", "b", "c"}},                           // closes
      {Modifiers::kShift, Key::kLeft, 0, {"a", "b", "c"}},                          // closed root: stays
  };
  OutlineWin t;
  t.select(0);
  for (size_t i = 0; i < steps.size(); i++) {
    t.key(steps[i].mods, steps[i].key);
    EXPECT_EQ(t.selected, steps[i].wantSelected) << "step " << i;
    EXPECT_EQ(t.shown(), steps[i].wantShown) << "step " << i;
  }
  EXPECT_TRUE(t.s.Open.Has("a1"));  // Back closed only a; a1 stays open inside it
}

TEST(Outline, RightToLeftSwapsTheKeys) {
  OutlineWin t;
  t.rtl = true;
  t.w.frame();
  t.select(0);
  t.key(Modifiers::kNone, Key::kLeft);
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", " a1", " a2", "b", "c"}));
  t.key(Modifiers::kNone, Key::kLeft);
  EXPECT_EQ(t.selected, 1);
  t.key(Modifiers::kNone, Key::kRight);
  EXPECT_EQ(t.selected, 0);
  t.key(Modifiers::kNone, Key::kRight);
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Outline, IndentPerLevel) {
  OutlineWin t;
  t.s.Open.Add("a");
  t.w.frame();
  // Row 1 (depth 1): its disclosure box starts one indent (the spacer) and the
  // row's gap of one spacing unit further right than row 0's.
  auto boxX = [&](int row) {
    for (const PassRow& r : t.s.List.frame.rows) {
      if (r.i != row) continue;
      const Node* content = r.n->first;
      const Node* k = content->first;
      if (row > 0) k = k->next;  // the spacer comes first
      return t.w.e.states.find(k->id)->x;
    }
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(boxX(1) - boxX(0), 16 + 4);
  t.s.Indent = 10;
  t.w.frame();
  EXPECT_FLOAT_EQ(boxX(1) - boxX(0), 10 + 4);
}

TEST(OutlineDeathTest, NegativeIndentAborts) {
  EXPECT_DEATH(
      {
        OutlineWin t;
        t.s.Indent = -1;
        t.w.frame();
      },
      "ui: an OutlineState's Indent must not be negative");
}

TEST(Outline, RotateTurnsClockwise) {
  auto f = rotate(10, 10, 90);
  auto [x, y] = f(1, 0);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 11, 1e-5);
}

}  // namespace
}  // namespace navo::ui
