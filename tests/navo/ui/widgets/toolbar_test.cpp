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

}  // namespace
}  // namespace navo::ui
