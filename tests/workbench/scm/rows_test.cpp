// The panel's rows as functions of a status and a history: groups, keys, labels, the commits
// header and "more" row, the tree view and the projection that keeps an unchanged rows list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "workbench/scm/scm.h"

namespace pelko {
namespace {

namespace git = oskel::git;

// X is the index column and Y the working tree column, with '.' for no change: ('M', '.') lands
// under Staged Changes, ('.', 'M') under Changes, and ('M', 'M') under both. A non-empty sub such
// as "SC.." makes the entry a submodule.
git::Entry mkEntry(std::string path, char x, char y, std::string orig = "", std::string sub = "") {
  git::Entry e;
  e.Path = std::move(path);
  e.Orig = std::move(orig);
  e.X = x;
  e.Y = y;
  e.Sub = std::move(sub);
  return e;
}

// Commit i gets the hash i + 1 padded to 40 hex digits, so hashes are distinct and commit 0 ends
// in 1. The result depends on n alone, which lets a test call it again for the expected values.
// Parents and Refs stay empty.
std::vector<git::Commit> rowCommits(int n) {
  std::vector<git::Commit> out;
  for (int i = 0; i < n; ++i) {
    git::Commit c;
    c.Hash = fmt::format("{:040x}", i + 1);
    c.Subject = fmt::format("commit {}", i);
    out.push_back(c);
  }
  return out;
}

// "key|label" of every row.
std::vector<std::string> describeRows(const std::vector<ScmRow>& rows) {
  std::vector<std::string> out;
  for (const ScmRow& r : rows) out.push_back(r.key + "|" + r.label);
  return out;
}

// One status and history with the rows expected from them. `want` holds the strings describeRows
// makes, in display order, so a wrong order fails just as a missing row does.
struct RowsCase {
  std::string name;
  std::string root;
  std::vector<git::Entry> entries;
  int commits = 0;
  int limit = 50;
  std::vector<std::string> want;
};

// Groups without entries get no header, while the Commits header stays even at a count of 0. Two
// cases hide a trap: the conflicts are given as aa, uu, dd and must come out sorted, and
// "/r/subway" starts with the root "/r/sub" as text without lying inside it.
TEST(ScmRows, OneTable) {
  const std::string more = "more|Load more commits…";
  std::vector<RowsCase> cases = {
      {"no commits", "/r", {}, 0, 50, {"commits|Commits · 0"}},
      {"modified in index and tree",
       "/r",
       {mkEntry("/r/file", 'M', 'M')},
       0,
       50,
       {"group:1|Staged Changes · 1", "file:1:/r/file|file", "group:2|Changes · 1", "file:2:/r/file|file",
        "commits|Commits · 0"}},
      {"conflicts only under Merge Changes",
       "/r",
       {mkEntry("/r/aa", 'A', 'A'), mkEntry("/r/uu", 'U', 'U'), mkEntry("/r/dd", 'D', 'D')},
       0,
       50,
       {"group:0|Merge Changes · 3", "file:0:/r/aa|aa", "file:0:/r/dd|dd", "file:0:/r/uu|uu",
        "commits|Commits · 0"}},
      {"rename keeps its path and source",
       "/r",
       {mkEntry("/r/new.txt", 'R', '.', "/r/old.txt")},
       0,
       50,
       {"group:1|Staged Changes · 1", "file:1:/r/new.txt|new.txt", "commits|Commits · 0"}},
      {"submodule and untracked",
       "/r",
       {mkEntry("/r/sub", '.', 'M', "", "SC.."), mkEntry("/r/x/new", '?', '?')},
       0,
       50,
       {"group:2|Changes · 1", "file:2:/r/sub|sub", "group:3|Untracked · 1", "file:3:/r/x/new|x/new",
        "commits|Commits · 0"}},
      {"files outside an opened subfolder left out",
       "/r/sub",
       {mkEntry("/r/sub/in", '.', 'M'), mkEntry("/r/subway", '.', 'M'), mkEntry("/r/other", 'M', '.')},
       0,
       50,
       {"group:2|Changes · 1", "file:2:/r/sub/in|in", "commits|Commits · 0"}},
      {"ssh folder lists its files",
       "/ssh:host/home/r",
       {mkEntry("/ssh:host/home/r/a.txt", '.', 'M'), mkEntry("/ssh:host/home/other", '.', 'M')},
       0,
       50,
       {"group:2|Changes · 1", "file:2:/ssh:host/home/r/a.txt|a.txt", "commits|Commits · 0"}},
  };
  for (const RowsCase& tc : cases) {
    git::Status st;
    st.Entries = tc.entries;
    EXPECT_EQ(describeRows(buildSCMRows(tc.root, st, rowCommits(tc.commits), tc.limit)), tc.want) << tc.name;
  }
}

TEST(ScmRows, MoreRowOnlyWhenTheLimitIsReached) {
  // With 50 commits the list is a header, 50 commits and the "more" row, 52 in all; with 49 it is
  // 50 rows. With none, the front and the back are the same Commits header, which must not count
  // as a "more" row.
  for (auto [n, want] : {std::pair{50, true}, {49, false}, {0, false}}) {
    auto rows = buildSCMRows("/r", git::Status{}, rowCommits(n), 50);
    EXPECT_EQ(rows.front().label, fmt::format("Commits · {}", n));
    EXPECT_EQ(rows.back().more, want) << n;
    EXPECT_EQ(rows.size(), static_cast<size_t>(n + 1 + (want ? 1 : 0)));
  }
  auto rows = buildSCMRows("/r", git::Status{}, rowCommits(2), 50);
  // Row 0 is the Commits header, so commit i sits at row i + 1.
  EXPECT_EQ(rows[1].key, "commit:" + fmt::format("{:040x}", 1));
  EXPECT_EQ(rows[1].label, "commit 0");
  // graph() gives the commit's index in the history, not its row: row 2 holds commit 1.
  EXPECT_EQ(rows[2].graph(), 1);
  EXPECT_FALSE(rows[1].file());
}

TEST(ScmRows, PartialCommitsWaitForTheirDetailsAndArePatchedByRange) {
  std::vector<git::Commit> full = rowCommits(6);
  // substr(7) drops "commit ", so "commit 3" gets the ref "r3" and each row's refs tell which
  // commit it was made from.
  for (git::Commit& c : full) c.Refs = {{"r" + c.Subject.substr(7), git::RefKind::kLocal, false}};
  // As a paged read lists them: the first two complete, the rest hashes and parents only.
  std::vector<git::Commit> listed = full;
  for (size_t i = 2; i < listed.size(); ++i) {
    // The reset drops the subject and refs, so a partial row has nothing to show but what its hash
    // gives.
    listed[i] = git::Commit{};
    listed[i].Hash = full[i].Hash;
    listed[i].Parents = {full[i - 1].Hash};
    listed[i].Partial = true;
  }
  git::Status st;
  st.Entries.push_back(mkEntry("/r/a.txt", '.', 'M'));
  const auto rows = buildSCMRows("/r", st, listed, 50);
  // Changes header, a.txt, Commits header, six commits.
  ASSERT_EQ(rows.size(), 9u);
  // The three rows ahead of the commits put commit i at row i + 3; row 3 is therefore commit 0,
  // which was listed complete.
  EXPECT_EQ(rows[3].label, "commit 0");
  EXPECT_EQ(rows[3].refs(), "r0");
  // Rows 5 to 8 are commits 2 to 5, the partial ones. Key and graph index are right already,
  // because they need only the hash and the position; label, tip and refs stay empty until the
  // details come.
  for (size_t i = 5; i < 9; ++i) {
    EXPECT_EQ(rows[i].key, "commit:" + full[i - 3].Hash);
    EXPECT_EQ(rows[i].label, "");
    EXPECT_EQ(rows[i].tip(), "");
    EXPECT_EQ(rows[i].refs(), "");
    ASSERT_TRUE(rows[i].commit());
    EXPECT_TRUE(rows[i].commit()->Partial);
    EXPECT_EQ(rows[i].graph(), static_cast<int>(i - 3));
  }
  // Commits 2 and 3 read: only the rows of [2, 4) are made again, as a complete read makes them.
  std::vector<git::Commit> filled = listed;
  filled[2] = full[2];
  filled[3] = full[3];
  filled[4] = full[4];  // outside the range: its row stays as it was
  // The range counts commits, not rows, and leaves out its end: [2, 4) remakes rows 5 and 6.
  const auto patched = scmRowsWithCommits(rows, filled, 2, 4);
  const auto want = buildSCMRows("/r", st, full, 50);
  ASSERT_EQ(patched.size(), rows.size());
  // Rows 0 to 6 cover the headers, the file and commits 0 to 3, so this checks both the patched
  // rows and the ones before them against a complete build.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(patched[i].key, want[i].key) << i;
    EXPECT_EQ(patched[i].label, want[i].label) << i;
    EXPECT_EQ(patched[i].tip(), want[i].tip()) << i;
    EXPECT_EQ(patched[i].refs(), want[i].refs()) << i;
  }
  EXPECT_FALSE(patched[5].commit()->Partial);
  // Row 7 is commit 4: its details are in `filled`, yet it stays partial because the range ended
  // before it.
  EXPECT_EQ(patched[7].label, "");
  EXPECT_TRUE(patched[7].commit()->Partial);
  // A history that no longer holds the row's commit at its index changes nothing.
  std::vector<git::Commit> other = full;
  other[2].Hash = std::string(40, 'e');
  // Row 5 is commit 2. The other history has a subject at that index, but its hash differs from
  // the row's, so the label must stay empty rather than show another commit's text.
  EXPECT_EQ(scmRowsWithCommits(rows, other, 2, 3)[5].label, "");
}

TEST(ScmRows, CommitTipCarriesHashAuthorTimeRefsAndBody) {
  git::Commit c;
  c.Hash = "abc";
  c.Author = "A U Thor";
  c.Email = "a@example.com";
  c.Time = git::Time(std::chrono::seconds(1700000000));
  c.Body = "body text";
  c.Refs = {{"main", git::RefKind::kLocal, true}, {"v1", git::RefKind::kTag, false}};
  std::string tip = scmCommitTip(c);
  // The time is 2023-11-14 22:13:20 UTC. The prefix stops before the day's last digit, so the
  // check holds whether the local date is the 14th or the 15th.
  EXPECT_TRUE(tip.starts_with("abc\nA U Thor <a@example.com>\n2023-11-1")) << tip;
  EXPECT_TRUE(tip.ends_with("\nmain · v1\n\nbody text")) << tip;
}

TEST(ScmRows, GroupsSortByPathBytewise) {
  git::Status st;
  st.Entries = {mkEntry("/r/b", 'M', '.'), mkEntry("/r/B", 'M', '.'), mkEntry("/r/a", 'M', 'M')};
  auto g = groupStatus(st);
  // Each entry has an M in the index column, so all three are staged; only "/r/a" also has one in
  // the working tree column.
  ASSERT_EQ(g[kScmStaged].size(), 3u);
  // In byte order 'B' (0x42) comes before 'a' (0x61); an order that ignored case would put "/r/a"
  // first.
  EXPECT_EQ(g[kScmStaged][0].Path, "/r/B");
  EXPECT_EQ(g[kScmStaged][1].Path, "/r/a");
  EXPECT_EQ(g[kScmChanges].size(), 1u);
  EXPECT_TRUE(g[kScmCommits].empty());
}

TEST(ScmRows, TreeJoinsSingleFolderChainsAndHonoursClosedFolders) {
  git::Status st;
  st.Entries = {mkEntry("/r/a/b/c/file.txt", '.', 'M')};
  auto rows = buildSCMRows("/r", st, {}, 50);
  // Takes the file row alone, from between the Changes header and the Commits header.
  std::vector<ScmRow> files(rows.begin() + 1, rows.begin() + 2);
  std::vector<ScmRow> out;
  scmTreeRows(out, kScmChanges, files, "/r", {});
  ASSERT_EQ(out.size(), 2u);
  // Folders a and b each hold just one folder, so the chain becomes one row, keyed by the group
  // and the path of its innermost folder. The file is then at depth 1, not 3.
  EXPECT_EQ(out[0].key, "2:dir:/r/a/b/c");
  EXPECT_EQ(out[0].label, "a/b/c");
  EXPECT_EQ(out[0].depth, 0);
  EXPECT_EQ(out[1].key, "file:2:/r/a/b/c/file.txt");
  EXPECT_EQ(out[1].depth, 1);

  std::vector<ScmRow> shut;
  // A closed folder is named by its row's key, group included. Its own row stays so that it can be
  // opened again, and the file below it is left out.
  scmTreeRows(shut, kScmChanges, files, "/r", {"2:dir:/r/a/b/c"});
  ASSERT_EQ(shut.size(), 1u);
  EXPECT_EQ(shut[0].dir(), "/r/a/b/c");

  // Two folders, files directly under the root come after the folders.
  st.Entries = {mkEntry("/r/top.txt", '.', 'M'), mkEntry("/r/z/one", '.', 'M'),
                mkEntry("/r/y/two", '.', 'M')};
  rows = buildSCMRows("/r", st, {}, 50);
  // The flat rows arrive sorted by path as top.txt, y/two, z/one, so the tree itself has to move
  // top.txt behind the folders.
  files.assign(rows.begin() + 1, rows.begin() + 4);
  out.clear();
  scmTreeRows(out, kScmChanges, files, "/r", {});
  std::vector<std::string> keys;
  for (const ScmRow& r : out) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"2:dir:/r/y", "file:2:/r/y/two", "2:dir:/r/z", "file:2:/r/z/one",
                                            "file:2:/r/top.txt"}));
}

// The compact file row gives back exactly the status entry it was made from, and its letter and
// flags agree with the entry's own.
TEST(ScmRows, FileRowsKeepTheirWholeEntry) {
  std::vector<git::Entry> entries = {
      mkEntry("/r/plain.txt", '.', 'M'),
      mkEntry("/r/new.txt", 'R', '.', "/r/old name.txt"),
      mkEntry("/r/mod", '.', 'M', "", "SC.."),
      mkEntry("/r/both", 'U', 'U'),
      mkEntry("/r/added", 'A', 'A'),
      mkEntry("/r/gone", 'D', 'D'),
      mkEntry("/r/untracked", '?', '?'),
      mkEntry("/r/staged-deleted", 'D', '.'),
      mkEntry("/ssh:host/r/remote file", '.', 'M'),
  };
  for (const git::Entry& e : entries) {
    // Every entry is tried in all four groups, even those its letters would not put it in: the
    // group shapes the key and must not alter the entry read back.
    for (int group : {kScmMerge, kScmStaged, kScmChanges, kScmUntracked}) {
      ScmRow r = scmFileRow(group, e, "label");
      EXPECT_TRUE(r.file()) << e.Path;
      EXPECT_EQ(r.key, scmEntryKey(group, e.Path));
      EXPECT_EQ(r.path(), e.Path);
      EXPECT_EQ(r.entry(), e) << e.Path;
      EXPECT_EQ(r.letter(), e.Letter()) << e.Path;
      EXPECT_EQ(r.submodule(), e.Submodule()) << e.Path;
      EXPECT_EQ(r.dir(), "");
      EXPECT_FALSE(r.commit());
      // A copy shares the detail and reads the same.
      ScmRow copy = r;
      EXPECT_EQ(copy.entry(), e);
    }
  }
  // Rows that are not files have no path and no entry.
  git::Status st;
  st.Entries = {mkEntry("/r/a/f", '.', 'M')};
  auto rows = buildSCMRows("/r", st, rowCommits(1), 50);
  ASSERT_EQ(rows.size(), 4u);
  // Row 1 is the file; the others are the Changes header, the Commits header and the commit.
  for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) {
    EXPECT_FALSE(rows[i].file()) << rows[i].key;
    EXPECT_EQ(rows[i].path(), "") << rows[i].key;
    EXPECT_EQ(rows[i].entry(), git::Entry{}) << rows[i].key;
  }
  ASSERT_TRUE(rows[3].commit());
  // The history given to buildSCMRows was a temporary and is gone by now, so the row must keep its
  // commit alive itself.
  EXPECT_EQ(rows[3].commit()->Hash, rowCommits(1)[0].Hash);
  EXPECT_EQ(rows[3].tip(), scmCommitTip(rowCommits(1)[0]));
  // The rows list holds no spare capacity.
  EXPECT_EQ(rows.capacity(), rows.size());
}

// The rows take a path inside the folder and label it exactly as WithinScope and scmRelative do,
// for plain paths and for every odd form.
TEST(ScmRows, InsideTheFolderAgreesWithTheScopeRules) {
  std::vector<std::string> roots = {"/r", "/r/", "/r/sub", "/", "/r/./sub", "/ssh:h/r"};
  // The odd forms include "." and ".." parts, doubled slashes, a backslash, names that merely
  // begin with the root's text, names starting with dots, and another ssh host.
  std::vector<std::string> paths = {"/r/a",      "/r/sub/b",   "/r/./a",     "/r/../x",   "/r//a",
                                    "/r/a\\b",   "/rx/a",      "/r",         "/r/sub/..", "/r/sub/./c",
                                    "/r/sub",    "/ssh:h/r/a", "/ssh:h/rx",  "/r/a/../b", "/r/.hidden",
                                    "/r/..dots", "/r/sub/d/e", "/ssh:o/r/a", "/r/sub//f"};
  for (const std::string& root : roots) {
    git::Status st;
    for (const std::string& p : paths) st.Entries.push_back(mkEntry(p, '.', 'M'));
    std::map<std::string, std::string> got;  // path -> label
    for (const ScmRow& r : buildSCMRows(root, st, {}, 50)) {
      // Keyed by the path as the row returns it, so a row that tidied its path would not be found
      // under the original spelling below.
      if (r.file()) got[std::string(r.path())] = r.label;
    }
    for (const std::string& p : paths) {
      // WithinScope and scmRelative supply the expected values, so a change to the scope rules
      // must be matched by the rows or this fails.
      const bool within = sourcecontrol::WithinScope(root, p);
      EXPECT_EQ(got.contains(p), within) << root << " " << p;
      // The second test keeps got[p] from inserting an empty label for a missing row, which the
      // check above has already reported.
      if (within && got.contains(p)) {
        EXPECT_EQ(got[p], scmRelative(root, p)) << root << " " << p;
      }
    }
  }
}

TEST(ScmRows, ProjectionKeepsTheRowsListWhileNothingChanged) {
  git::Status a;
  a.Head = "h1";
  a.Entries = {mkEntry("/r/f", '.', 'M')};
  // With no earlier status and no earlier rows there is nothing to keep, so the list is built and
  // `equal` is false.
  auto first = projectSCMStatus("/r", nullptr, a, {}, 50, true, nullptr);
  EXPECT_FALSE(first.equal);
  git::Status same = a;
  auto kept = projectSCMStatus("/r", &a, same, {}, 50, false, first.rows);
  EXPECT_TRUE(kept.equal);
  // Compares the pointers, not the contents: an unchanged status must hand back the very same
  // list.
  EXPECT_EQ(kept.rows.get(), first.rows.get());
  // A history read rebuilds even when the status is equal.
  auto reread = projectSCMStatus("/r", &a, same, {}, 50, true, first.rows);
  EXPECT_NE(reread.rows.get(), first.rows.get());
  git::Status changed = a;
  // One changed status letter is enough to make the statuses differ, though path and count stay
  // the same.
  changed.Entries[0].Y = 'D';
  auto rebuilt = projectSCMStatus("/r", &a, changed, {}, 50, false, first.rows);
  EXPECT_FALSE(rebuilt.equal);
  EXPECT_NE(rebuilt.rows.get(), first.rows.get());
}

// A head without a branch means detached, and the hash is cut to seven characters. A branch
// without a head means no commits yet, so the suffix is added. With no status at all the bare
// title remains.
TEST(ScmRows, TitleNamesBranchDetachedHeadAndUnbornBranch) {
  git::Status branch;
  branch.Branch = "main";
  branch.Head = "0123456789abcdef";
  git::Status detached;
  detached.Head = "0123456789abcdef";
  git::Status unborn;
  unborn.Branch = "main";
  const char* t = "SOURCE CONTROL";
  EXPECT_EQ(scmTitle(&branch, t, "detached ", " · no commits yet"), "SOURCE CONTROL · main");
  EXPECT_EQ(scmTitle(&detached, t, "detached ", " · no commits yet"), "SOURCE CONTROL · detached 0123456");
  EXPECT_EQ(scmTitle(&unborn, t, "detached ", " · no commits yet"), "SOURCE CONTROL · main · no commits yet");
  EXPECT_EQ(scmTitle(nullptr, t, "detached ", " · no commits yet"), "SOURCE CONTROL");
}

}  // namespace
}  // namespace pelko
