// The lane layout of the history as tables of cases, a generated history's invariant, and the
// strokes of painted rows.
#include "workbench/scm/graph.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace pelko {
namespace {

using oskel::git::Commit;

Commit commit(std::string hash, std::vector<std::string> parents) {
  Commit c;
  c.Hash = std::move(hash);
  c.Parents = std::move(parents);
  return c;
}

struct RowWant {
  int lane;
  int color;
  std::vector<bool> from;
  size_t above;
  size_t below;
  bool merge;
};

struct LayoutCase {
  std::string name;
  std::vector<Commit> commits;
  std::vector<RowWant> want;
  int width;
};

TEST(LayoutGraph, Cases) {
  std::vector<LayoutCase> cases = {
      {"linear",
       {commit("c", {"b"}), commit("b", {"a"}), commit("a", {})},
       {{0, 0, {true}, 0, 1, false}, {0, 0, {true}, 1, 1, false}, {0, 0, {}, 1, 0, false}},
       1},
      {"merge",
       {commit("m", {"p1", "p2"}), commit("p2", {"r"}), commit("p1", {"r"}), commit("r", {})},
       {{0, 0, {true, true}, 0, 2, true},
        {1, 1, {false, true}, 2, 2, false},
        {0, 0, {true, false}, 2, 2, false},
        {0, 0, {}, 2, 0, false}},
       2},
      {"two tips",
       {commit("t1", {"a"}), commit("t2", {"b"}), commit("b", {"a"}), commit("a", {})},
       {{0, 0, {true}, 0, 1, false},
        {1, 1, {false, true}, 1, 2, false},
        {1, 1, {false, true}, 2, 2, false},
        {0, 0, {}, 2, 0, false}},
       2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto rows = layoutGraph(tc.commits);
    ASSERT_EQ(rows.size(), tc.want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].lane, tc.want[i].lane);
      EXPECT_EQ(rows[i].color, tc.want[i].color);
      EXPECT_EQ(rows[i].from, tc.want[i].from);
      EXPECT_EQ(rows[i].above.size(), tc.want[i].above);
      EXPECT_EQ(rows[i].below.size(), tc.want[i].below);
      EXPECT_EQ(rows[i].merge, tc.want[i].merge);
    }
    EXPECT_EQ(graphWidth(rows), tc.width);
  }
}

TEST(LayoutGraph, MergeTrackColourAndEnd) {
  auto rows =
      layoutGraph({commit("m", {"p1", "p2"}), commit("p2", {"r"}), commit("p1", {"r"}), commit("r", {})});
  ASSERT_EQ(rows[0].below.size(), 2u);
  EXPECT_EQ(rows[0].below[1], (GraphLane{"p2", 1}));
  // P2 continues lane 1 to its own parent; the root's row ends the second track waiting for it.
  EXPECT_EQ(rows[1].below[1], (GraphLane{"r", 1}));
  EXPECT_EQ(rows[2].below[1], (GraphLane{"r", 1}));
  EXPECT_EQ(rows[3].lane, 0);
  EXPECT_TRUE(rows[3].below.empty());
}

TEST(LayoutGraph, SeventhTrackSharesSixthX) {
  EXPECT_EQ(graphTrackX(0, 0), 6.0f);
  EXPECT_EQ(graphTrackX(0, 5), 56.0f);
  EXPECT_EQ(graphTrackX(0, 6), 56.0f);
  EXPECT_EQ(graphTrackX(100, 9), 156.0f);
  // Seven tips in a row: the seventh dot sits at the sixth x.
  std::vector<Commit> commits;
  for (int i = 0; i < 7; ++i) commits.push_back(commit("t" + std::to_string(i), {"root"}));
  commits.push_back(commit("root", {}));
  auto rows = layoutGraph(commits);
  EXPECT_EQ(rows[6].lane, 6);
  EXPECT_EQ(rows[6].color, 6);
  auto strokes = graphRowStrokes(rows[6], false, 0, 0, 26);
  ASSERT_FALSE(strokes.empty());
  EXPECT_EQ(strokes.back(), (GraphStroke{GraphStroke::kDot, 56, 13, 56, 13, 0, 8, 0}));  // colour 6 is 0
}

TEST(GraphRowStrokes, DotsAndLines) {
  auto rows = layoutGraph({commit("m", {"p1", "p2"}), commit("p2", {"p1"}), commit("p1", {})});
  // The merge commit as HEAD: two lines out of the dot (one straight, one curved), then the ring.
  std::vector<GraphStroke> head = {
      {GraphStroke::kLine, 6, 13, 6, 26, 1.5f, 0, 0},
      {GraphStroke::kCurve, 6, 13, 16, 26, 1.5f, 0, 1},
      {GraphStroke::kDot, 6, 13, 6, 13, 0, 10, -1},
      {GraphStroke::kRing, 6, 13, 6, 13, 2, 10, 0},
  };
  EXPECT_EQ(graphRowStrokes(rows[0], true, 0, 0, 26), head);
  auto merge = graphRowStrokes(rows[0], false, 0, 0, 26);
  ASSERT_EQ(merge.size(), 4u);
  EXPECT_EQ(merge[2], (GraphStroke{GraphStroke::kDot, 6, 13, 6, 13, 0, 7, -1}));
  EXPECT_EQ(merge[3], (GraphStroke{GraphStroke::kRing, 6, 13, 6, 13, 1.5f, 7, 0}));
  // p2 (lane 1): the track above waiting for it ends at its dot, lane 0 passes by, and its own
  // line to p1 leaves straight down lane 1.
  auto p2 = graphRowStrokes(rows[1], false, 0, 0, 26);
  std::vector<GraphStroke> wantP2 = {
      {GraphStroke::kLine, 6, 0, 6, 13, 1.5f, 0, 0},  {GraphStroke::kLine, 16, 0, 16, 13, 1.5f, 0, 1},
      {GraphStroke::kLine, 6, 13, 6, 26, 1.5f, 0, 0}, {GraphStroke::kLine, 16, 13, 16, 26, 1.5f, 0, 1},
      {GraphStroke::kDot, 16, 13, 16, 13, 0, 8, 1},
  };
  EXPECT_EQ(rows[1].lane, 1);
  EXPECT_EQ(rows[1].below.size(), 2u);  // both wait for p1 until p1's row frees the later one
  EXPECT_EQ(rows[2].below.size(), 0u);
  EXPECT_EQ(p2, wantP2);
}

// Generated histories: every track that starts at a commit's dot (from) reaches the row of that
// parent in the same lane, whatever the merges, octopus merges and roots.
TEST(LayoutGraph, GeneratedHistoriesKeepLanes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    const int n = 2000;
    // Commit i has parents among later indices (older commits), so the list is in log order.
    std::vector<Commit> commits;
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> parents;
      int left = n - 1 - i;
      if (left > 0 && rng() % 50 != 0) {                                    // some roots
        int k = 1 + (rng() % 10 == 0 ? 1 : 0) + (rng() % 40 == 0 ? 2 : 0);  // merges and octopus
        for (int p = 0; p < k && p < left; ++p) {
          int j = i + 1 + static_cast<int>(rng() % std::min(left, 30));
          std::string h = "c" + std::to_string(j);
          if (std::find(parents.begin(), parents.end(), h) == parents.end()) parents.push_back(h);
        }
      }
      commits.push_back(commit("c" + std::to_string(i), parents));
    }
    auto rows = layoutGraph(commits);
    std::map<std::string, int> rowOf;
    for (int i = 0; i < n; ++i) rowOf[commits[i].Hash] = i;
    for (int i = 0; i < n; ++i) {
      const GraphRow& r = rows[i];
      ASSERT_EQ(r.from.size(), r.below.size());
      for (size_t k = 0; k < r.below.size(); ++k) {
        if (!r.from[k]) continue;
        const std::string& parent = r.below[k].hash;
        ASSERT_FALSE(parent.empty());
        int target = rowOf.at(parent);
        // The track keeps waiting for the parent in lane k through every row down to it.
        for (int j = i + 1; j <= target; ++j) {
          ASSERT_LT(k, rows[j].above.size()) << "round " << round << " row " << i << " to " << target;
          ASSERT_EQ(rows[j].above[k].hash, parent) << "round " << round << " row " << j;
        }
        EXPECT_TRUE(rows[target].lane == static_cast<int>(k) ||
                    rows[target].above[rows[target].lane].hash == parent);
      }
    }
  }
}

}  // namespace
}  // namespace pelko
