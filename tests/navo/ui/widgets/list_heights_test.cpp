#include "navo/ui/widgets/list_heights.h"

#include <gtest/gtest.h>

#include <limits>

#include <optional>
#include <random>
#include <vector>

namespace navo::ui {
namespace {

TEST(ListHeights, UnmeasuredRowsCountTheDefault) {
  ListHeights h;
  h.setDefault(8 * 4);
  h.resize(100);
  EXPECT_DOUBLE_EQ(h.top(10, 0), 320);
  EXPECT_DOUBLE_EQ(h.estimate(), 32);
}

TEST(ListHeights, EstimateIsTheMeanOfMeasuredRows) {
  ListHeights h;
  h.resize(100);
  h.set(0, 20);
  h.set(1, 40);
  EXPECT_DOUBLE_EQ(h.estimate(), 30);
  EXPECT_DOUBLE_EQ(h.height(50), 30);
  EXPECT_DOUBLE_EQ(h.top(3, 0), 90);
  EXPECT_DOUBLE_EQ(h.top(100, 2), 20 + 40 + 98 * 30 + 100 * 2);
}

TEST(ListHeights, TopClampsItsRow) {
  ListHeights h;
  h.resize(10);
  h.set(0, 20);
  EXPECT_DOUBLE_EQ(h.top(-3, 5), 0);
  EXPECT_DOUBLE_EQ(h.top(12, 5), h.top(10, 5));
}

TEST(ListHeights, RowAtEdges) {
  ListHeights h;
  EXPECT_EQ(h.rowAt(100, 0), 0);
  h.resize(10);
  for (int i = 0; i < 10; i++) h.set(i, 20);
  EXPECT_EQ(h.rowAt(-50, 2), 0);
  EXPECT_EQ(h.rowAt(1e9, 2), 9);
  // Row 1 spans 22 to 42 and its gap 42 to 44.
  EXPECT_EQ(h.rowAt(43, 2), 1);
  EXPECT_EQ(h.rowAt(44, 2), 2);
}

TEST(ListHeights, SetOutsideTheRowsOrUnchangedDoesNothing) {
  ListHeights h;
  h.resize(5);
  h.set(5, 10);
  h.set(-1, 10);
  EXPECT_EQ(h.blocks(), 0u);
  h.set(2, 10);
  EXPECT_DOUBLE_EQ(h.estimate(), 10);
  h.set(2, 10);  // unchanged: the index stays clean and the value stands
  EXPECT_TRUE(h.known(2));
  EXPECT_DOUBLE_EQ(h.top(3, 0), 30);
}

TEST(ListHeights, ResizeForgetsRowsBeyondTheCount) {
  ListHeights h;
  h.resize(130);
  for (int i = 0; i < 130; i++) h.set(i, static_cast<float>(i + 1));
  EXPECT_EQ(h.blocks(), 3u);
  h.resize(70);
  EXPECT_EQ(h.blocks(), 2u);
  EXPECT_TRUE(h.known(69));
  EXPECT_FALSE(h.known(70));
  h.resize(130);
  EXPECT_FALSE(h.known(70));
  EXPECT_TRUE(h.known(5));
  EXPECT_DOUBLE_EQ(h.height(5), 6);
}

TEST(ListHeights, ShiftMovesHeightsWithTheirRows) {
  ListHeights h;
  h.resize(20);
  h.set(5, 50);
  h.set(18, 18);
  h.shift(3);
  EXPECT_TRUE(h.known(8));
  EXPECT_DOUBLE_EQ(h.height(8), 50);
  EXPECT_FALSE(h.known(5));
  EXPECT_FALSE(h.known(18));  // row n-2 moved past the end
}

TEST(ListHeights, ClearKeepsTheCount) {
  ListHeights h;
  h.resize(40);
  h.set(3, 7);
  h.clear();
  EXPECT_EQ(h.count(), 40);
  EXPECT_FALSE(h.known(3));
  EXPECT_EQ(h.blocks(), 0u);
}

// The index against a plain vector of optional heights.
struct Model {
  std::vector<std::optional<float>> h;
  double def = 32;
  double estimate() const {
    double s = 0;
    int c = 0;
    for (auto& v : h) {
      if (v) {
        s += *v;
        c++;
      }
    }
    return c == 0 ? def : s / c;
  }
  double top(int row, double gap) const {
    int b = std::clamp(row, 0, static_cast<int>(h.size()));
    double e = estimate(), t = 0;
    for (int i = 0; i < b; i++) t += h[i] ? *h[i] : e;
    return t + b * gap;
  }
  int rowAt(double y, double gap) const {
    if (h.empty()) return 0;
    double e = estimate(), t = 0;
    for (size_t i = 0; i + 1 < h.size(); i++) {
      t += (h[i] ? *h[i] : e) + gap;
      if (y < t) return static_cast<int>(i);
    }
    return static_cast<int>(h.size()) - 1;
  }
};

TEST(ListHeights, AgreesWithAPlainVector) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; round++) {
    ListHeights h;
    Model m;
    // Every fourth round spans many blocks, and every eighth many pages of blocks, so that the
    // tree over the pages is several levels deep and has pages without measured rows.
    const unsigned span = round % 8 == 0 ? 300000 : round % 4 == 0 ? 6000 : 400;
    int n = static_cast<int>(rng() % span);
    h.resize(n);
    m.h.assign(static_cast<size_t>(n), std::nullopt);
    for (int op = 0; op < 200; op++) {
      int kind = static_cast<int>(rng() % 10);
      if (kind < 6 && n > 0) {
        int r = static_cast<int>(rng() % static_cast<unsigned>(n));
        float v = static_cast<float>(1 + rng() % 60);
        h.set(r, v);
        m.h[static_cast<size_t>(r)] = v;
      } else if (kind == 6) {
        n = static_cast<int>(rng() % span);
        h.resize(n);
        m.h.resize(static_cast<size_t>(n));
      } else if (kind == 7) {
        const int reach = span > 1000 ? 20000 : 70;
        int d = static_cast<int>(rng() % static_cast<unsigned>(2 * reach)) - reach;
        h.shift(d);
        std::vector<std::optional<float>> moved(m.h.size());
        for (int i = 0; i < n; i++) {
          if (m.h[static_cast<size_t>(i)] && i + d >= 0 && i + d < n)
            moved[static_cast<size_t>(i + d)] = m.h[static_cast<size_t>(i)];
        }
        m.h = moved;
      } else if (kind == 8 && rng() % 8 == 0) {
        h.clear();
        for (auto& v : m.h) v.reset();
      }
      double gap = static_cast<double>(rng() % 4);
      ASSERT_NEAR(h.estimate(), m.estimate(), 1e-9);
      int probe = static_cast<int>(rng() % static_cast<unsigned>(n + 3)) - 1;
      // Sums of many rows taken in another order round differently: relative to their size.
      const double want = m.top(probe, gap);
      ASSERT_NEAR(h.top(probe, gap), want, std::max(1e-6, 1e-11 * want)) << "row " << probe;
      double y = static_cast<double>(rng() % (span * 75)) - 100;
      const int got = h.rowAt(y, gap), wantRow = m.rowAt(y, gap);
      if (got != wantRow) {
        // Sums taken in another order may round a boundary the other way: only
        // a y on the boundary between the two rows may differ.
        ASSERT_EQ(std::abs(got - wantRow), 1) << "y " << y;
        ASSERT_NEAR(y, m.top(std::max(got, wantRow), gap), std::max(1e-6, 1e-11 * y)) << "y " << y;
      }
      ASSERT_EQ(h.count(), n);
    }
  }
}

// A list that grows a few rows at a time (a log following its end) keeps agreeing with the model:
// the tree is extended slot by slot instead of being rebuilt.
TEST(ListHeights, GrowingRowByRowAgreesWithAPlainVector) {
  ListHeights h;
  Model m;
  std::mt19937 rng(99);
  for (int n = 1; n <= 3000; n += 1 + static_cast<int>(rng() % 5)) {
    h.resize(n);
    m.h.resize(static_cast<size_t>(n));
    const int r = n - 1 - static_cast<int>(rng() % 3);
    if (r >= 0) {
      const float v = static_cast<float>(10 + rng() % 30);
      h.set(r, v);
      m.h[static_cast<size_t>(r)] = v;
    }
    ASSERT_NEAR(h.estimate(), m.estimate(), 1e-9) << n;
    ASSERT_NEAR(h.top(n, 1), m.top(n, 1), 1e-6) << n;
    const int probe = static_cast<int>(rng() % static_cast<unsigned>(n));
    ASSERT_NEAR(h.top(probe, 1), m.top(probe, 1), 1e-6) << n;
  }
}

// A list of the largest row count: only what is measured takes blocks, and the queries agree with
// the arithmetic of a list whose unmeasured rows have the mean height.
TEST(ListHeights, TheLargestListStaysSparse) {
  constexpr int kN = std::numeric_limits<int>::max();
  ListHeights h;
  h.resize(kN);
  h.set(0, 10);
  h.set(1000000000, 30);
  h.set(kN - 1, 50);
  EXPECT_EQ(h.blocks(), 3u);
  EXPECT_DOUBLE_EQ(h.estimate(), 30);
  EXPECT_DOUBLE_EQ(h.top(1000000000, 0), 30.0 * 1000000000 - 20);
  EXPECT_DOUBLE_EQ(h.top(kN, 0), 30.0 * kN + 20 - 20);
  EXPECT_EQ(h.rowAt(30.0 * 1000000000 - 20 + 1, 0), 1000000000);
  EXPECT_EQ(h.rowAt(30.0 * 1000000000 - 20 - 1, 0), 999999999);
  EXPECT_EQ(h.rowAt(1e300, 0), kN - 1);
  h.resize(1000);  // cut: the far heights go, the first stays
  EXPECT_EQ(h.blocks(), 1u);
  EXPECT_DOUBLE_EQ(h.estimate(), 10);
}

}  // namespace
}  // namespace navo::ui
