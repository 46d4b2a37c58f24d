// A keyed list of a million rows of varying heights allocates nothing in a frame that does not
// scroll once its first frames have grown the engine's storage, also after many random jumps have
// measured rows all over the list. Counted on the test's thread by the replaced operator new of
// support/alloc_count.
#include <gtest/gtest.h>

#include <random>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "support/alloc_count.h"

namespace navo::ui {
namespace {

const char* const kLabels[] = {"alpha", "bravo", "charlie", "delta"};

TEST(ListAllocation, AFrameThatDoesNotScrollAllocatesNothing) {
  constexpr int kRows = 1000000;
  ListState s;
  s.Key = [](int i) { return RowKey{int64_t{i} * 7}; };
  Engine e([&](Context& c) {
    List(c, &s, kRows, [&c](int i) {
      Text(c, kLabels[i % 4]).Height(20.0f + static_cast<float>(i % 4) * 6.0f);
    }).Height(1015);
  });
  std::mt19937 rng(3);
  for (int jump = 0; jump < 200; jump++) {
    s.ScrollTo(static_cast<int>(rng() % kRows), AlignStart);
    e.runFrame(600, 1015);
  }
  for (int i = 0; i < 3; i++) e.runFrame(600, 1015);
  EXPECT_EQ(support::AllocationsIn([&] {
              for (int i = 0; i < 50; i++) e.runFrame(600, 1015);
            }),
            0u);
  EXPECT_GT(s.Visible().second, s.Visible().first + 30);  // about 35 rows in view
}

// Anchors with tooltips too long for a string's inline storage: while no tooltip shows, a frame
// copies none of the texts.
TEST(TooltipAllocation, HiddenTooltipsAllocateNothing) {
  const std::string_view tips[] = {"Editor actions · undo, Vim, wrap and Save As",
                                   "A tooltip text long enough to need the heap when copied"};
  Engine e([&](Context& c) {
    Column(c).Children([&] {
      for (std::string_view tip : tips) Tooltip(c, ButtonBase(c).Size(40, 20).Label(tip), tip);
    });
  });
  for (int i = 0; i < 3; i++) e.runFrame(600, 400);
  EXPECT_EQ(support::AllocationsIn([&] {
              for (int i = 0; i < 20; i++) e.runFrame(600, 400);
            }),
            0u);
}

}  // namespace
}  // namespace navo::ui
