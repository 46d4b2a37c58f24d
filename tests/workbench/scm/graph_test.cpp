// The lane layout of the history as tables of cases, a generated history's invariant, and the
// strokes of painted rows.
#include "workbench/scm/graph.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// Per track below: it starts at the row's dot.
std::vector<bool> fromFlags(const GraphRow& r) {
  std::vector<bool> out;
  for (const GraphLane& t : r.below) out.push_back(t.from);
  return out;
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
      EXPECT_EQ(fromFlags(rows[i]), tc.want[i].from);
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
  // Tracks name commits by their index: m 0, p2 1, p1 2, r 3.
  EXPECT_EQ(rows[0].below[1], (GraphLane{1, 1, true}));
  EXPECT_EQ(rows[1].above[1], (GraphLane{1, 1, false}));
  // P2 continues lane 1 to its own parent; the root's row ends the second track waiting for it.
  EXPECT_EQ(rows[1].below[1], (GraphLane{3, 1, true}));
  EXPECT_EQ(rows[2].below[1], (GraphLane{3, 1, false}));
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
    for (int i = 0; i < n; ++i) {
      const GraphRow& r = rows[i];
      for (size_t k = 0; k < r.below.size(); ++k) {
        if (!r.below[k].from) continue;
        const int parent = r.below[k].commit;
        ASSERT_GE(parent, 0);
        ASSERT_LT(parent, n);  // every parent is listed, so the track names its row
        const auto& ps = commits[i].Parents;
        ASSERT_NE(std::find(ps.begin(), ps.end(), commits[parent].Hash), ps.end());
        int target = parent;
        // The track keeps waiting for the parent in lane k through every row down to it.
        for (int j = i + 1; j <= target; ++j) {
          ASSERT_LT(k, rows[j].above.size()) << "round " << round << " row " << i << " to " << target;
          ASSERT_EQ(rows[j].above[k].commit, parent) << "round " << round << " row " << j;
        }
        EXPECT_TRUE(rows[target].lane == static_cast<int>(k) ||
                    rows[target].above[rows[target].lane].commit == parent);
      }
    }
  }
}

// The lanes laid out the plain way: tracks hold the hashes they wait for (empty: free), copied
// whole into every row. The layout must give the same rows with hashes turned into numbers.
struct HashRow {
  int lane = 0, color = 0;
  std::vector<std::pair<std::string, int>> above, below;
  std::vector<bool> from;
  bool merge = false;
};

std::vector<HashRow> layoutByHash(const std::vector<Commit>& commits) {
  std::vector<HashRow> rows;
  std::vector<std::pair<std::string, int>> tracks;
  int nextColor = 0;
  auto freeTrack = [&]() -> size_t {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].first.empty()) return i;
    }
    tracks.emplace_back();
    return tracks.size() - 1;
  };
  for (const Commit& c : commits) {
    HashRow row;
    row.above = tracks;
    row.merge = c.Parents.size() > 1;
    int lane = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].first != c.Hash) continue;
      if (lane < 0) {
        lane = static_cast<int>(i);
      } else {
        tracks[i].first.clear();
      }
    }
    if (lane < 0) {
      size_t t = freeTrack();
      tracks[t].second = nextColor++;
      lane = static_cast<int>(t);
    }
    row.lane = lane;
    row.color = tracks[lane].second;
    std::vector<size_t> fromIdx;
    if (c.Parents.empty()) {
      tracks[lane].first.clear();
    } else {
      tracks[lane].first = c.Parents[0];
      fromIdx.push_back(static_cast<size_t>(lane));
    }
    for (size_t p = 1; p < c.Parents.size(); ++p) {
      size_t t = tracks.size();
      for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].first == c.Parents[p]) {
          t = i;
          break;
        }
      }
      if (t == tracks.size()) {
        t = freeTrack();
        tracks[t] = {c.Parents[p], nextColor++};
      }
      fromIdx.push_back(t);
    }
    while (!tracks.empty() && tracks.back().first.empty()) tracks.pop_back();
    row.below = tracks;
    row.from.assign(tracks.size(), false);
    for (size_t i : fromIdx) {
      if (i < row.from.size()) row.from[i] = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Generated histories in 40-character hashes, cut short so that some parents lie outside the
// list, laid out both ways and compared row by row, track by track.
TEST(LayoutGraph, NumberedTracksMatchHashTracks) {
  std::mt19937 rng(11);
  auto hashOf = [](int i) {
    return fmt::format("{:040x}", 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(i + 1));
  };
  for (int round = 0; round < 4; ++round) {
    const int total = 3000, n = 2500;
    std::vector<Commit> commits;
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> parents;
      int left = total - 1 - i;
      if (left > 0 && rng() % 60 != 0) {
        int k = 1 + (rng() % 8 == 0 ? 1 : 0) + (rng() % 50 == 0 ? 2 : 0);
        for (int p = 0; p < k && p < left; ++p) {
          std::string h = hashOf(i + 1 + static_cast<int>(rng() % std::min(left, 40)));
          if (std::find(parents.begin(), parents.end(), h) == parents.end()) parents.push_back(h);
        }
      }
      commits.push_back(commit(hashOf(i), parents));
    }
    auto rows = layoutGraph(commits);
    auto want = layoutByHash(commits);
    ASSERT_EQ(rows.size(), want.size());
    // One number per hash and one hash per number: listed commits by index, the rest from n on.
    std::map<int, std::string> hashOfId;
    std::map<std::string, int> idOfHash;
    int outside = 0;
    auto same = [&](const GraphLane& got, const std::pair<std::string, int>& w, int row) {
      EXPECT_EQ(got.color, w.second) << "round " << round << " row " << row;
      if (w.first.empty()) return got.commit == -1;
      if (got.commit < n && got.commit >= 0 && commits[got.commit].Hash != w.first) return false;
      auto [it, added] = hashOfId.try_emplace(got.commit, w.first);
      auto [jt, added2] = idOfHash.try_emplace(w.first, got.commit);
      if (added && got.commit >= n) ++outside;
      return got.commit >= 0 && it->second == w.first && jt->second == got.commit;
    };
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " row " << i);
      const GraphRow& r = rows[i];
      const HashRow& w = want[i];
      ASSERT_EQ(r.lane, w.lane);
      ASSERT_EQ(r.color, w.color);
      ASSERT_EQ(r.merge, w.merge);
      ASSERT_EQ(r.above.size(), w.above.size());
      ASSERT_EQ(r.below.size(), w.below.size());
      for (size_t k = 0; k < r.above.size(); ++k) {
        ASSERT_TRUE(same(r.above[k], w.above[k], i)) << "above " << k;
        ASSERT_FALSE(r.above[k].from);
      }
      for (size_t k = 0; k < r.below.size(); ++k)
        ASSERT_TRUE(same(r.below[k], w.below[k], i)) << "below " << k;
      ASSERT_EQ(fromFlags(r), w.from);
    }
    EXPECT_GT(outside, 0);  // the cut left tracks waiting for parents outside the list
  }
}

}  // namespace
}  // namespace pelko
