// Toolbar overflow: what fits, one pixel short, and groups of controls in the overflow list.
#include "navo/ui/widgets/toolbar.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

TEST(ToolbarTest, Keep) {
  struct Case {
    const char* name;
    float W;
    size_t want;
  } cases[] = {
      // Items 30, 30, 30 with gaps of 4: 98 wide; the button is 20.
      {"fits exactly", 98, 3},    {"fits within half a pixel", 97.5f, 3},
      {"one pixel short", 97, 2}, {"the button needs the room of two", 60, 1},
      {"nothing fits", 10, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(toolbarKeep({30, 30, 30}, 20, 4, k.W), k.want) << k.name;
}

TEST(ToolbarTest, OverflowListsControlsAndGroups) {
  std::vector<ToolbarItem> overflow;
  Node* bar = nullptr;
  Node *b1 = nullptr, *g1 = nullptr, *g2 = nullptr, *b3 = nullptr, *more = nullptr;
  float width = 400;
  Harness h([&](Context& c) {
    bar = N(Row(c).Width(width).Children([&] {
      b1 = N(ButtonBase(c).Width(50).Label("Cut"));
      Row(c).Children([&] {
        g1 = N(ButtonBase(c).Width(50).Label("Bold"));
        g2 = N(ButtonBase(c).Width(50).Label("Italic").Disabled(true));
      });
      b3 = N(ButtonBase(c).Width(50).Label("Link"));
      more = N(ButtonBase(c).Width(20).Label("More"));
    }));
  });
  h.frame();
  layoutToolbar(bar, 400, overflow);
  EXPECT_TRUE(overflow.empty());
  EXPECT_NE(more->flags & flagInvisible, 0u);  // everything fits: the button hides

  // Items 50, 100, 50 (no gap): 200. One pixel short: the last item goes and the button shows.
  h.frame();
  layoutToolbar(bar, 199, overflow);
  ASSERT_EQ(overflow.size(), 1u);
  EXPECT_EQ(overflow[0].label, "Link");
  EXPECT_FALSE(overflow[0].startsGroup);
  EXPECT_EQ(more->flags & flagInvisible, 0u);

  // Narrower: the button's 20 px push the group out too, each of its controls listed.
  h.frame();
  layoutToolbar(bar, 160, overflow);
  ASSERT_EQ(overflow.size(), 3u);
  EXPECT_EQ(overflow[0].label, "Bold");
  EXPECT_TRUE(overflow[0].startsGroup);
  EXPECT_EQ(overflow[1].label, "Italic");
  EXPECT_TRUE(overflow[1].disabled);
  EXPECT_FALSE(overflow[1].startsGroup);
  EXPECT_EQ(overflow[2].label, "Link");
  EXPECT_TRUE(overflow[2].startsGroup);  // after a group of several
  EXPECT_EQ(more->flags & flagInvisible, 0u);
  EXPECT_NE(b3->flags & flagInvisible, 0u);
  EXPECT_EQ(b1->flags & flagInvisible, 0u);
}

// The layout itself runs the overflow of a toolbar that has a list: the window's width decides,
// frame after frame, and a wider window brings the items back.
TEST(ToolbarTest, LayoutRunsTheOverflow) {
  std::vector<ToolbarItem> overflow;
  Node *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *more = nullptr;
  Harness h([&](Context& c) {
    Element bar = ToolbarOverflow(Row(c), &overflow);
    bar.Children([&] {
      b1 = N(ButtonBase(c).Width(50).Label("Cut"));
      b2 = N(ButtonBase(c).Width(50).Label("Copy"));
      b3 = N(ButtonBase(c).Width(50).Label("Paste"));
      more = N(ButtonBase(c).Width(20).Label("More"));
    });
  });
  struct Case {
    float W;
    std::vector<std::string> listed;
    bool buttonShown;
  } cases[] = {
      {400, {}, false},
      {149, {"Paste"}, true},  // one pixel short of the three items
      {90, {"Copy", "Paste"}, true},
      {150, {}, false},  // wide enough again: everything back in flow
  };
  for (const Case& k : cases) {
    h.frame(k.W, 100);
    std::vector<std::string> got;
    for (const ToolbarItem& it : overflow) got.push_back(it.label);
    EXPECT_EQ(got, k.listed) << k.W;
    EXPECT_EQ((more->flags & flagInvisible) == 0, k.buttonShown) << k.W;
    EXPECT_EQ((b3->flags & flagInvisible) != 0, !k.listed.empty()) << k.W;
    EXPECT_EQ(b1->flags & flagInvisible, 0u) << k.W;
    if (k.listed.empty()) {
      EXPECT_FLOAT_EQ(b3->x, 100) << k.W;  // laid out in flow after the first two
    } else {
      EXPECT_EQ(b2->flags & flagInvisible, k.listed.size() > 1 ? flagInvisible : 0u) << k.W;
    }
  }
}

}  // namespace
}  // namespace navo::ui
