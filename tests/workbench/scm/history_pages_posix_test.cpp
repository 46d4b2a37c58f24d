// A history longer than a page in the panel: the rows of its first page are complete as soon as
// the history is read, the rows of a later page carry only their hash and graph until the list
// builds one of them, and then read the rest with one git child; every row so read ends as a
// complete history read makes it, and a status read that keeps the rows keeps them filled.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/strings.h"
#include "support/git_counter.h"
#include "workbench/scm/live_review.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace git = oskel::git;
namespace ui = navo::ui;

constexpr int kCommits = 350;  // made on top of the rig's "first"

struct LongHistory : scmtest::ScmRig {
  LongHistory() : ScmRig("pelko-scm-pages-*") {
    // "commit 0" is the oldest, "commit 349" the newest.
    const std::string first = std::string(base::TrimSpace(g.Git("rev-parse", "HEAD")));
    std::string s;
    int mark = 0, tip = 0;
    for (int i = 0; i < kCommits; ++i) {
      std::string from = tip == 0 ? first : fmt::format(":{}", tip);
      s += fmt::format(
          "commit refs/heads/main\nmark :{}\ncommitter T <t@example.com> {} +0000\ndata <<EOF\n"
          "commit {}\nEOF\nfrom {}\n",
          ++mark, 1700000100 + 10 * i, i, from);
      tip = mark;
    }
    g.FastImport(s);
    attach();
    st().limit = 400;
  }
  // The visible row of history commit i.
  int rowOf(int i) {
    const auto& rows = st().visibleRows();
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
      if (rows[k].commit() && rows[k].graph() == i) return k;
    }
    return -1;
  }
  const ScmRow& row(int i) { return st().visibleRows()[static_cast<size_t>(rowOf(i))]; }
  // Opens the panel and waits for the history's first reading.
  bool open() {
    if (!app.openSCM()) return false;
    return drawn([&] {
      return !st().running && st().history && st().history->size() == static_cast<size_t>(kCommits + 1);
    });
  }
  // The subject of history commit i (newest first; the last is the rig's "first").
  static std::string subject(int i) {
    return i == kCommits ? "first" : fmt::format("commit {}", kCommits - 1 - i);
  }
};

TEST(ScmHistoryPages, LaterPagesAreReadWhenTheirRowsAreShown) {
  LongHistory f;
  ASSERT_TRUE(f.open()) << f.st().err;
  const std::vector<git::Commit>& listed = *f.st().history;
  // The first page complete, the rest hashes and parents, the graph laid out for all of them.
  for (int i = 0; i < kScmHistoryPage; ++i) ASSERT_FALSE(listed[static_cast<size_t>(i)].Partial) << i;
  for (int i = kScmHistoryPage; i <= kCommits; ++i) ASSERT_TRUE(listed[static_cast<size_t>(i)].Partial) << i;
  ASSERT_TRUE(f.st().graph);
  EXPECT_EQ(f.st().graph->size(), listed.size());
  EXPECT_TRUE(f.w.shows(LongHistory::subject(0)));
  EXPECT_EQ(f.row(0).label, LongHistory::subject(0));
  EXPECT_EQ(f.row(330).label, "");
  EXPECT_FALSE(f.st().pagesAsked.contains(0)) << "the first page was read with the history";

  // What a complete read of the same history gives.
  auto repo = git::Repo::Open(f.root);
  ASSERT_TRUE(repo);
  auto whole = repo->Log(400, false);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), listed.size());

  // The list brought to a row of the last page: that page is read by one git child, and its rows
  // show their subjects.
  support::GitCounter counter;
  f.st().list.ScrollTo(f.rowOf(330), ui::AlignStart);
  ASSERT_TRUE(f.drawn([&] {
    return !f.st().pageRunning && f.row(330).label == LongHistory::subject(330) &&
           f.w.shows(LongHistory::subject(330));
  }));
  EXPECT_EQ(counter.Count(), 1);
  EXPECT_TRUE(f.st().pagesAsked.contains(330 / kScmHistoryPage));
  for (int i = 300; i <= kCommits; ++i) {
    const ScmRow want = scmCommitRow((*whole)[static_cast<size_t>(i)], i);
    const ScmRow& got = f.row(i);
    EXPECT_EQ(got.key, want.key) << i;
    EXPECT_EQ(got.label, want.label) << i;
    EXPECT_EQ(got.label, LongHistory::subject(i)) << i;
    EXPECT_EQ(got.tip(), want.tip()) << i;
    EXPECT_EQ(got.refs(), want.refs()) << i;
    EXPECT_FALSE(got.commit()->Partial) << i;
    EXPECT_FALSE((*f.st().history)[static_cast<size_t>(i)].Partial) << i;
  }
  // A page whose rows were never built is still only listed.
  EXPECT_EQ(f.row(150).label, "");
  EXPECT_TRUE((*f.st().history)[150].Partial);
  EXPECT_FALSE(f.st().pagesAsked.contains(1));

  // A status read that finds nothing new keeps the filled rows, and the window shows them still.
  f.read();
  f.w.frames(1200, 800);
  EXPECT_EQ(f.row(330).label, LongHistory::subject(330));
  EXPECT_TRUE(f.w.shows(LongHistory::subject(330)));
  EXPECT_FALSE(f.st().pageRunning);
}

TEST(ScmHistoryPages, ACommitChosenBeforeItsPageIsReadReviewsUnderItsSubject) {
  LongHistory f;
  ASSERT_TRUE(f.open()) << f.st().err;
  // Chosen straight from its listed row: the review reads the commit's fields itself.
  const ScmRow row = f.row(200);
  ASSERT_TRUE(row.commit()->Partial);
  f.scm().chooseSCMRow(f.root, row);
  ASSERT_TRUE(f.drawn([&] { return f.st().live && f.st().live->listed; }));
  ASSERT_TRUE(f.st().live->commit);
  EXPECT_FALSE(f.st().live->commit->Partial);
  EXPECT_EQ(Scm::liveReviewLabel(f.st(), *f.st().live),
            fmt::format("Commit {} · {}", row.commit()->Hash.substr(0, 7), LongHistory::subject(200)));
}

}  // namespace
}  // namespace pelko
