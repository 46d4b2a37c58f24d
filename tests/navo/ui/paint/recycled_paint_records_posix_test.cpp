// Recycled paint records: the row and text paint records of the rows a wheeled list discards are
// taken by the rows it scrolls into view, and the list paints what a walk painting every row anew
// paints.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/widgets.h"
#include "paint_harness.h"

namespace navo::ui {
namespace {

TEST(RecycledPaintRecordsTest, WheeledListReusesTheRecordsOfRowsLeavingIt) {
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    List(c, s, 400, [&](int i) {
      Row(c).Width(300).Height(20).Gap(6).Children([&] {
        Text(c, std::to_string(i + 1)).Width(42).FontSize(10);
        Text(c, "row " + std::to_string(i) + " := compute(alpha, beta)").Width(220).SingleLine();
      });
    }).Fill();
  };
  ListState keptList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  fresh.keepNothing();

  ASSERT_EQ(kept.frame(0, 320), fresh.frame(0, 320));
  const StateStore& st = kept.e.states;
  const uint64_t rowsAtStart = st.rowPaints.made;
  const uint64_t textsAtStart = st.textPaints.made;
  ASSERT_GT(rowsAtStart, 5u);
  ASSERT_GT(textsAtStart, 10u);
  EXPECT_EQ(st.rowPaints.reused, 0u);

  // 100 frames of 40 pixels pass 200 rows through the window: the rows entering it take the
  // records of those leaving it, made anew only while the spares run short (the rows entering in a
  // frame are made before those leaving it are discarded).
  uint64_t rowsAt50 = 0, textsAt50 = 0;
  for (int f = 1; f <= 100; f++) {
    const float to = static_cast<float>(f) * 40;
    ASSERT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
    if (f == 50) {
      rowsAt50 = st.rowPaints.made;
      textsAt50 = st.textPaints.made;
    }
  }
  // Once the spares hold a frame's worth of records, scrolling on allocates none.
  EXPECT_EQ(st.rowPaints.made, rowsAt50);
  EXPECT_EQ(st.textPaints.made, textsAt50);
  EXPECT_GT(st.rowPaints.reused, 200u);
  EXPECT_GT(st.textPaints.reused, 200u);
  EXPECT_LE(st.spareRowPaints.size(), StateStore::kSparePaints);

  // Scrolled back over the rows it passed, the list still paints as the fresh walk.
  for (int f = 99; f >= 90; f--) {
    const float to = static_cast<float>(f) * 40 + 10;
    ASSERT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled back to " << to;
  }
}

}  // namespace
}  // namespace navo::ui
