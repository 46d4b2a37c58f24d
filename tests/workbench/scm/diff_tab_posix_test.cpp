// The window-free pieces of diff tabs, the live loader and Open Changes: saved "diff" values,
// position validity and lookup, listing order, viewport keys, cost, and the line a review row
// opens at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workbench/scm/diff_tab.h"
#include "support/workbench/review_input.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;
namespace review = oskel::review;

// Plain functions are checked on values built in memory; no window, repository or file is
// involved, and the root is only a path prefix. Several tests pass inputs through review::Build
// and search its rows, where File is an index into the model's files, line numbers count from zero
// and a negative number means that side has no line. Expected rows are found by scanning the
// model, so the tests don't depend on how many header or context rows it makes.
constexpr const char* kRoot = "/p/root";

// The key identifies a choice: "commit:" and the hash, "all", or "file:", a group number and the
// absolute path. The number keeps the staged and unstaged diffs of one file apart.
TEST(DiffChoiceFromState, SavedDiffValues) {
  const std::string h40 = "0123456789abcdef0123456789abcdef01234567";
  // 40 and 64 hex digits are the lengths of SHA-1 and SHA-256 object names; this one adds 24 to
  // the first 40.
  const std::string h64 = h40 + "89ABCDEF89abcdef89abcdef";
  struct Case {
    std::string name, diff, file;
    bool ok;
    std::string key;  // when ok
    int group = 0;
  };
  // The first two rows separate the two checks: dropping a digit leaves 39, and adding "g"
  // restores the length but not the alphabet. Accepted hashes keep their letter case in the key.
  // Without a file "index" falls back to everything, while "staged" is refused.
  const Case cases[] = {
      {"39 hex", "commit:" + h40.substr(1), "", false, ""},
      {"40 with a g", "commit:" + h40.substr(1) + "g", "", false, ""},
      {"40 hex", "commit:" + h40, "", true, "commit:" + h40, kScmCommits},
      {"40 upper case", "commit:" + std::string("ABCDEF0123456789ABCDEF0123456789ABCDEF01"), "", true,
       "commit:ABCDEF0123456789ABCDEF0123456789ABCDEF01", kScmCommits},
      {"64 mixed case", "commit:" + h64, "", true, "commit:" + h64, kScmCommits},
      {"head", "head", "", true, "all", 0},
      {"pelko:all", "pelko:all", "", true, "all", 0},
      {"index without file", "index", "", true, "all", 0},
      {"staged without file", "staged", "", false, ""},
      {"index with file", "index", "src/a.txt", true, "file:2:/p/root/src/a.txt", kScmChanges},
      {"staged with file", "staged", "a.txt", true, "file:1:/p/root/a.txt", kScmStaged},
      {"file in .git", "index", ".git/config", false, ""},
      {"file outside", "index", "../other/a.txt", false, ""},
      {"unknown", "worktree", "a.txt", false, ""},
  };
  for (const Case& tc : cases) {
    settings::Tab t;
    t.Diff = tc.diff;
    t.File = tc.file;
    auto c = diffChoiceFromState(kRoot, t);
    ASSERT_EQ(c.has_value(), tc.ok) << tc.name;
    // A refused value has no key or group to compare.
    if (!c) continue;
    EXPECT_EQ(c->key, tc.key) << tc.name;
    EXPECT_EQ(c->group, tc.group) << tc.name;
    EXPECT_EQ(c->all, tc.key == "all") << tc.name;
    if (c->entry) {
      // The saved tab holds no git status, so both columns read 'M' for either group.
      EXPECT_EQ(c->entry->X, 'M') << tc.name;
      EXPECT_EQ(c->entry->Y, 'M') << tc.name;
    }
  }
}

// The limit of 1000000 is itself accepted, here on the negative side. NaN has its own row because
// its comparisons with < and > are false, so a test for "too large" alone would let it pass.
TEST(ValidDiffPosition, PathInsideAndFiniteInset) {
  struct Case {
    std::string name, path;
    double inset;
    bool ok;
  };
  const Case cases[] = {
      {"plain", "a.txt", 12.5, true},
      {"at the limit", "a.txt", -1000000, true},
      {"one past", "a.txt", 1000001, false},
      {"NaN", "a.txt", std::numeric_limits<double>::quiet_NaN(), false},
      {"infinite", "a.txt", std::numeric_limits<double>::infinity(), false},
      {"outside", "../b.txt", 0, false},
      {"in .git", ".git/HEAD", 0, false},
  };
  for (const Case& tc : cases) {
    settings::DiffPosition p{.Path = tc.path, .Kind = "line", .Inset = tc.inset};
    EXPECT_EQ(validDiffPosition(kRoot, p), tc.ok) << tc.name;
  }
  // A tab without a saved position is simply not valid, so callers need no check of their own
  // first.
  EXPECT_FALSE(validDiffPosition(kRoot, std::nullopt));
}

// Ten lines 0..9; the new side changes line 9 (zero-based) and removes the old line 9 after 8.
std::string lines(int n, std::string_view prefix = "l") {
  // The number in each line is its zero-based index: lines(3) gives "l0\nl1\nl2\n". This lets a
  // row's Old or New be matched to the text by eye.
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(prefix) + std::to_string(i) + "\n";
  return s;
}

TEST(ReviewFileAt, LinesOfRowsAsTheWorkingFileOpensThem) {
  // Old: l0..l11; new: l0..l8, "x9", l10, l11: old line 9 removed, new line 9 added.
  std::string oldText = lines(12);
  // Nine common lines, indexes 0 to 8, then "x9" in place of "l9", then two common lines, so the
  // only change is at index 9 on both sides.
  std::string newText = lines(9) + "x9\n" + "l10\nl11\n";
  review::Model m = review::Build({support::ReviewInput("a.txt", oldText, newText)}, true, {});
  const auto& rows = m.Unified;
  int header = -1, added = -1, removed = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (rows[i].Kind == "file") header = i;
    // A negative Old marks a pure addition; without that test a context row with the same new
    // number could match.
    if (rows[i].Kind == "line" && rows[i].New == 9 && rows[i].Old < 0) added = i;
    if (rows[i].Kind == "line" && rows[i].Old == 9 && rows[i].New < 0) removed = i;
  }
  ASSERT_GE(header, 0);
  ASSERT_GE(added, 0);
  ASSERT_GE(removed, 0);
  // The removed line sits under new line 8 in unified order.
  ASSERT_LT(removed, added);
  EXPECT_EQ(reviewFileAt(m, rows, added), (ReviewFileLine{"a.txt", 10}));
  EXPECT_EQ(reviewFileAt(m, rows, removed), (ReviewFileLine{"a.txt", 10}));
  EXPECT_EQ(reviewFileAt(m, rows, header), (ReviewFileLine{"a.txt", 1}));
  EXPECT_EQ(reviewFileAt(m, rows, -1), ReviewFileLine{});
  // The row count is one past the last valid row; like -1, it gives the empty result instead of
  // reading out of bounds.
  EXPECT_EQ(reviewFileAt(m, rows, static_cast<int64_t>(rows.size())), ReviewFileLine{});
  // A file shown as a note, or without a new side, opens nothing.
  review::Input note = support::ReviewInput("b.txt", "", "");
  note.Note = "Binary or non-UTF-8 file; text preview omitted";
  review::Input gone = support::ReviewInput("c.txt", "c\n", "");
  gone.NewExists = false;
  review::Model m2 = review::Build({note, gone}, true, {});
  for (int i = 0; i < static_cast<int>(m2.Unified.size()); ++i)
    EXPECT_EQ(reviewFileAt(m2, m2.Unified, i), ReviewFileLine{}) << i;
}

TEST(RevealRow, PrefersTheLayerAskedForElseUnstaged) {
  review::Model m = review::Build({support::ReviewInput("a.txt", "a\n", "b\n", "Staged"),
                                   support::ReviewInput("a.txt", "b\n", "c\n", "Unstaged"),
                                   support::ReviewInput("s.txt", "1\n", "2\n", "Staged")},
                                  false, {});
  // Finds the expected header by path and layer together, as the path alone is ambiguous for
  // a.txt, which has two.
  auto headerOf = [&](const std::string& path, const std::string& layer) {
    for (int i = 0; i < static_cast<int>(m.Split.size()); ++i) {
      const auto& f = *m.Files[m.Split[i].File];
      if (m.Split[i].Kind == "file" && f.Path == path && f.Layer == layer) return i;
    }
    return -1;
  };
  EXPECT_EQ(revealRow(m, m.Split, "a.txt", ""), headerOf("a.txt", "Unstaged"));
  EXPECT_EQ(revealRow(m, m.Split, "a.txt", "Staged"), headerOf("a.txt", "Staged"));
  // With no unstaged diff of s.txt, an unspecified layer falls back to the staged one.
  EXPECT_EQ(revealRow(m, m.Split, "s.txt", ""), headerOf("s.txt", "Staged"));
  EXPECT_EQ(revealRow(m, m.Split, "none.txt", ""), -1);
}

TEST(FindDiffPosition, ExactRowElseTheFilesHeader) {
  review::Model m =
      review::Build({support::ReviewInput("a.txt", lines(5), lines(4) + "x\n", "Unstaged")}, true, {});
  const auto& rows = m.Split;
  int target = -1, header = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    // Only the last line differs, "l4" against "x", so new index 4 is the changed row.
    if (rows[i].Kind == "line" && rows[i].New == 4) target = i;
    if (rows[i].Kind == "file") header = i;
  }
  ASSERT_GE(target, 0);
  settings::DiffPosition p = captureDiffPosition(m, rows[target], 7);
  EXPECT_EQ(p.Path, "a.txt");
  EXPECT_EQ(p.Layer, "Unstaged");
  EXPECT_EQ(p.Inset, 7);
  // The flag tells an exact hit from a fallback.
  EXPECT_EQ(findDiffPosition(m, rows, p), (std::pair{target, true}));
  p.New = 99;
  EXPECT_EQ(findDiffPosition(m, rows, p), (std::pair{header, false}));
  p.Layer = "Staged";
  // The layer must match as well: the same path in another layer gives no row, not even the
  // header.
  EXPECT_EQ(findDiffPosition(m, rows, p), (std::pair{-1, false}));
}

// X is the index column and Y the working tree column, with '.' for unchanged. A file changed in
// both, like a.txt, yields two specs.
TEST(ListLiveSpecs, StagedFirstThenTheRestByPathWithDirtyBuffers) {
  namespace git = oskel::git;
  git::Status st;
  auto entry = [](std::string path, char x, char y) {
    git::Entry e;
    e.Path = std::string(kRoot) + "/" + path;
    e.X = x;
    e.Y = y;
    return e;
  };
  st.Entries = {entry("z.txt", 'M', '.'), entry("b.txt", '.', 'M'), entry("a.txt", 'M', 'M'),
                entry("n.txt", '?', '?'), entry("c.txt", 'U', 'U')};
  // A dirty buffer of a clean file, one of a file already listed unstaged, and one outside.
  auto specs = listLiveSpecs(kRoot, st, {"/p/root/clean.txt", "/p/root/b.txt", "/p/other/x.txt"});
  std::vector<std::string> got;
  for (const auto& s : specs) got.push_back(s.layer + ":" + s.path);
  // After the staged block the order is by path alone, so the conflicted c.txt sits between
  // unstaged files. The dirty b.txt isn't listed twice, and the buffer outside the root is left
  // out.
  EXPECT_EQ(got, (std::vector<std::string>{"Staged:a.txt", "Staged:z.txt", "Unstaged:a.txt", "Unstaged:b.txt",
                                           "Merge:c.txt", "Unstaged:clean.txt", "Unstaged:n.txt"}));
  // The two specs of a.txt share a path, so the staged flag is what keeps their keys distinct.
  EXPECT_EQ(specs[0].key, scmLiveKey(true, "a.txt"));
  EXPECT_EQ(specs[2].key, scmLiveKey(false, "a.txt"));
  // Index 5 is clean.txt, which git reported nothing about. Its entry is made up to look like an
  // ordinary unstaged change.
  EXPECT_EQ(specs[5].entry.Y, 'M');
  EXPECT_EQ(specs[5].entry.X, '.');
}

TEST(LiveViewportKeys, FilesWithinTwoRowsOfTheVisibleRange) {
  std::vector<review::Input> ins;
  for (int i = 0; i < 6; ++i)
    ins.push_back(support::ReviewInput("f" + std::to_string(i), "a\n", "b\n", "Unstaged"));
  review::Model m = review::Build(ins, true, {});
  // Find the first row of file 3 and show only that row: files 2..4 may touch the two-row margin.
  int first3 = -1;
  for (int i = 0; i < static_cast<int>(m.Unified.size()); ++i) {
    if (m.Unified[i].File == 3) {
      first3 = i;
      break;
    }
  }
  ASSERT_GE(first3, 0);
  // First and last are the same row, so the range includes its end; f0 and f5 lie beyond the
  // margin.
  auto keys = liveViewportKeys(m, false, first3, first3, false);
  ASSERT_FALSE(keys.empty());
  EXPECT_NE(std::find(keys.begin(), keys.end(), scmLiveKey(false, "f3")), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), scmLiveKey(false, "f0")), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), scmLiveKey(false, "f5")), keys.end());
  // A one-file staged choice keys its file as staged.
  review::Model one = review::Build({support::ReviewInput("s.txt", "a\n", "b\n")}, true, {});
  // The input was given no layer, so the last argument is what makes the key staged.
  EXPECT_EQ(liveViewportKeys(one, false, 0, 0, true), (std::vector<std::string>{scmLiveKey(true, "s.txt")}));
  // A range that ends before it starts shows nothing and yields no keys.
  EXPECT_TRUE(liveViewportKeys(one, false, 5, 4, false).empty());
}

TEST(ScmLiveCost, NewlinesAndBytes) {
  review::Input in = support::ReviewInput("a", "x\ny\n", "x\n");
  // Two line feeds on the old side, one on the new and a fixed 2 make 5 * 512 = 2560; the 4 and 2
  // bytes of text bring it to 2566.
  EXPECT_EQ(scmLiveCost(in), (2 + 1 + 2) * 512 + 4 + 2);
  // The fixed part keeps an empty input from being free: it costs 1024.
  EXPECT_EQ(scmLiveCost(review::Input{}), 2 * 512);
  // With the line feeds counted already, as the read task passes them.
  EXPECT_EQ(scmLiveCost(in, 3), scmLiveCost(in));
}

}  // namespace
}  // namespace pelko
