// Selection, the cursor, the visible-row filter, action entries, batch availability and the
// choice carried over a refresh, on a state built from a fixed status.
#include <gtest/gtest.h>

#include "workbench/scm/scm.h"

namespace pelko {
namespace {

namespace git = oskel::git;

// X is the state on the index side and Y the one in the working tree: 'M','.' lands in Staged
// Changes, '.','M' in Changes and '?','?' in Untracked. Orig is filled for a rename only.
git::Entry selEntry(std::string path, char x, char y, std::string orig = "") {
  git::Entry e;
  e.Path = std::move(path);
  e.Orig = std::move(orig);
  e.X = x;
  e.Y = y;
  return e;
}

// Visible rows: 0 group:1, 1 c, 2 d, 3 group:2, 4 a, 5 b, 6 group:3, 7 e, 8 commits.
void fill(ScmState& s) {
  // The entries are listed by path, but the rows come out by group, staged first, so "c" and "d"
  // take rows 1 and 2 ahead of "a" and "b" at 4 and 5. The row numbers in the cases below rest on
  // this order.
  git::Status st;
  st.Entries = {selEntry("/r/a", '.', 'M'), selEntry("/r/b", '.', 'M'), selEntry("/r/c", 'M', '.'),
                selEntry("/r/d", 'R', '.', "/r/old"), selEntry("/r/e", '?', '?')};
  s.root = "/r";
  // Status and rows are set by hand from the same entries, so no repository is read. They must
  // agree, as a status reading would leave them.
  s.status = std::make_shared<const git::Status>(st);
  s.rows = std::make_shared<const std::vector<ScmRow>>(buildSCMRows("/r", st, {}, 50));
}

// The key holds the group as well as the path, so a file that moves from Changes (2) to Staged
// Changes (1) gets another key.
std::string selKey(std::string_view name, int group) { return scmEntryKey(group, "/r/" + std::string(name)); }

std::set<std::string> selKeys(std::initializer_list<std::pair<std::string_view, int>> names) {
  std::set<std::string> out;
  for (auto [n, g] : names) out.insert(selKey(n, g));
  return out;
}

// The kind decides how arg is read: a visible row for Click and Cursor, a direction for ShiftMove,
// a group for Collapse. SelectAll ignores it, and mods counts for Click alone.
struct Step {
  enum Kind { Click, Cursor, ShiftMove, SelectAll, Collapse } kind;
  // For ShiftMove, 1 goes to the next file row, while -2 and 2 go to the first and the last one.
  int arg = 0;
  int mods = 0;
};

struct SelectionCase {
  std::string name;
  std::vector<Step> steps;
  std::set<std::string> want;
  // The key from which a shift range is measured. It may name a row that is no longer selected, as
  // after a ctrl click that removes "a".
  std::string anchor;
  // The cursor as an index into the visible rows, or -1 for none. It can stand on a header, where
  // nothing is selected.
  int selected;
};

TEST(ScmSelection, OneTable) {
  const int shift = 1, ctrl = 2;
  // A range example: a click on row 5 and a shift click on row 1 cover rows 1 to 5. Header 3 drops
  // out, leaving c, d, a and b; the anchor stays on "b" and the cursor ends on 1.
  std::vector<SelectionCase> cases = {
      {"plain click selects one row", {{Step::Click, 4}}, selKeys({{"a", 2}}), selKey("a", 2), 4},
      {"shift click without anchor selects only the row",
       {{Step::Click, 5, shift}},
       selKeys({{"b", 2}}),
       selKey("b", 2),
       5},
      {"shift click across groups skips headers",
       {{Step::Click, 5}, {Step::Click, 1, shift}},
       selKeys({{"c", 1}, {"d", 1}, {"a", 2}, {"b", 2}}),
       selKey("b", 2),
       1},
      {"ctrl click on a selected row removes it, anchor moves",
       {{Step::Click, 4}, {Step::Click, 5, ctrl}, {Step::Click, 4, ctrl}},
       selKeys({{"b", 2}}),
       selKey("a", 2),
       4},
      {"click on a header is ignored",
       {{Step::Click, 4}, {Step::Click, 3}},
       selKeys({{"a", 2}}),
       selKey("a", 2),
       4},
      {"shift down on the last file row does nothing",
       {{Step::Click, 7}, {Step::ShiftMove, 1}},
       selKeys({{"e", 3}}),
       selKey("e", 3),
       7},
      {"shift down skips a header",
       {{Step::Click, 2}, {Step::ShiftMove, 1}},
       selKeys({{"d", 1}, {"a", 2}}),
       selKey("d", 1),
       4},
      {"shift home selects up to the first file row",
       {{Step::Click, 4}, {Step::ShiftMove, -2}},
       selKeys({{"c", 1}, {"d", 1}, {"a", 2}}),
       selKey("a", 2),
       1},
      {"shift end selects down to the last file row",
       {{Step::Click, 4}, {Step::ShiftMove, 2}},
       selKeys({{"a", 2}, {"b", 2}, {"e", 3}}),
       selKey("a", 2),
       7},
      {"ctrl A on a header selects every file row",
       {{Step::Cursor, 0}, {Step::SelectAll}},
       selKeys({{"c", 1}, {"d", 1}, {"a", 2}, {"b", 2}, {"e", 3}}),
       selKey("c", 1),
       1},
      {"cursor onto a header clears the selection", {{Step::Click, 4}, {Step::Cursor, 3}}, {}, "", 3},
      {"cursor onto a file row selects it alone",
       {{Step::Click, 4, 0}, {Step::Cursor, 5}},
       selKeys({{"b", 2}}),
       selKey("b", 2),
       5},
      {"collapsing a group prunes its keys",
       {{Step::Click, 1}, {Step::Click, 4, ctrl}, {Step::Collapse, kScmStaged}},
       selKeys({{"a", 2}}),
       selKey("a", 2),
       -1},
  };
  for (const SelectionCase& tc : cases) {
    // Each case gets its own state, so no selection, anchor or collapsed group carries over.
    ScmState s;
    fill(s);
    for (const Step& st : tc.steps) {
      switch (st.kind) {
        case Step::Click:
          s.selectSCMRow(st.arg, st.mods);
          break;
        case Step::Cursor:
          s.cursorMoved(st.arg);
          break;
        case Step::ShiftMove:
          s.shiftMove(st.arg);
          break;
        case Step::SelectAll:
          s.selectAllRows();
          break;
        case Step::Collapse:
          // Collapsing the staged group moves "a" from row 4 to row 2, so the old index would
          // point at another row. The cursor is cleared first, hence the expected -1.
          s.selected = -1;
          s.toggleGroup(st.arg);
          // The returned rows are not used; the call has the state filter its rows after the
          // toggle, before the selection is compared.
          s.visibleRows();
          break;
      }
    }
    EXPECT_EQ(s.selection, tc.want) << tc.name;
    EXPECT_EQ(s.anchor, tc.anchor) << tc.name;
    EXPECT_EQ(s.selected, tc.selected) << tc.name;
  }
}

TEST(ScmSelection, FlatRowsWithNothingCollapsedAreTheRowsThemselves) {
  ScmState s;
  fill(s);
  // The addresses are compared, not the contents: with nothing collapsed no filtered copy is made.
  EXPECT_EQ(&s.visibleRows(), s.rows.get());
  s.toggleGroup(kScmCommits);
  const auto& vis = s.visibleRows();
  EXPECT_NE(&vis, s.rows.get());
  EXPECT_EQ(vis.back().key, "commits");  // the header stays
  // Toggling while the cursor is on that group's header leaves no cursor.
  s.selectKey("group:2");
  EXPECT_EQ(s.selected, -1);  // headers are never selected by key
  // The cursor is put on header 3 directly, since selecting by key does not reach headers.
  s.selected = 3;
  s.toggleGroup(kScmChanges);
  EXPECT_EQ(s.selected, -1);
}

TEST(ScmSelection, ActionEntriesStayOnTheStartingRowsSideOfTheIndex) {
  ScmState s;
  fill(s);
  // This is a copy of the rows, so the indices used below do not depend on what the clicks do to
  // the state.
  const auto rows = s.visibleRows();
  // The plain click starts the selection and the ctrl clicks add to it, so all four files are
  // selected when the actions are asked for.
  s.selectSCMRow(1, 0);  // c (staged)
  s.selectSCMRow(2, 2);  // d (staged)
  s.selectSCMRow(4, 2);  // a (changes)
  s.selectSCMRow(5, 2);  // b (changes)
  auto fromChanges = s.scmActionEntries(rows[4]);
  ASSERT_EQ(fromChanges.size(), 2u);
  EXPECT_EQ(fromChanges[0].Path, "/r/a");
  EXPECT_EQ(fromChanges[1].Path, "/r/b");
  auto fromStaged = s.scmActionEntries(rows[2]);
  ASSERT_EQ(fromStaged.size(), 2u);
  // The rename keeps its old path, which an unstage needs to take both paths out of the index.
  EXPECT_EQ(fromStaged[1].Orig, "/r/old");
  // A row outside the selection acts alone.
  auto alone = s.scmActionEntries(rows[7]);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].Path, "/r/e");
}

TEST(ScmSelection, BatchAvailabilityPerStatusObject) {
  struct Case {
    std::string name;
    std::vector<git::Entry> entries;
    bool stage, unstage;
  };
  std::vector<Case> cases = {
      {"only untracked", {selEntry("/r/u", '?', '?')}, true, false},
      {"conflict enables both", {selEntry("/r/c", 'U', 'U')}, true, true},
      {"staged only", {selEntry("/r/s", 'M', '.')}, false, true},
      {"unstaged only", {selEntry("/r/w", '.', 'M')}, true, false},
      {"clean", {}, false, false},
  };
  for (const Case& tc : cases) {
    git::Status st;
    st.Entries = tc.entries;
    // The flag false asks whether anything can be staged, true whether anything can be unstaged.
    EXPECT_EQ(scmBatchAvailable(&st, false), tc.stage) << tc.name;
    EXPECT_EQ(scmBatchAvailable(&st, true), tc.unstage) << tc.name;
    // A new state for each status, with no rows set: the answer comes from the status alone and
    // must match the free function's.
    ScmState s;
    s.status = std::make_shared<const git::Status>(st);
    EXPECT_EQ(s.batchAvailable(false), tc.stage) << tc.name;
    EXPECT_EQ(s.batchAvailable(true), tc.unstage) << tc.name;
  }
  // With no status there is nothing to stage, and the null pointer is accepted.
  EXPECT_FALSE(scmBatchAvailable(nullptr, false));
}

TEST(ScmSelection, ChoiceFollowsItsPathAcrossARefresh) {
  ScmState s;
  fill(s);
  ScmChoice c;
  c.entry = selEntry("/r/a", '.', 'M');
  c.group = kScmChanges;
  c.key = selKey("a", 2);
  // After staging "a" it has left Changes: the choice follows it to Staged Changes.
  git::Status after;
  after.Entries = {selEntry("/r/a", 'M', '.')};
  auto rows = buildSCMRows("/r", after, {}, 50);
  // The old key, with group 2, is in none of the new rows, so the match has to come from the path
  // "/r/a".
  ScmChoice next = refreshedSCMChoice(c, rows);
  EXPECT_EQ(next.key, selKey("a", 1));
  EXPECT_EQ(next.group, kScmStaged);
  // The entry is taken from the new rows too: its X was '.' in the old choice.
  EXPECT_EQ(next.entry->X, 'M');
  // Committed away: the choice empties.
  EXPECT_TRUE(refreshedSCMChoice(c, buildSCMRows("/r", git::Status{}, {}, 50)).key.empty());
  // All changes and commits are kept as they are.
  ScmChoice all;
  all.all = true;
  all.key = "all";
  EXPECT_EQ(refreshedSCMChoice(all, rows).key, "all");
}

}  // namespace
}  // namespace pelko
