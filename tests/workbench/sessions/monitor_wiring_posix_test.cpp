// The change monitor of a session view: a real write reaches the diff pane through the real
// watcher; deliveries of an old monitor or with an old revision are dropped; an error keeps the
// last good diff; an unchanged reading costs nothing; a start error leaves the pane "manual".
#include <gtest/gtest.h>

#include "base/file.h"
#include "sessions_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;

TEST(SessionMonitor, AWriteReachesThePaneMomentsLater) {
  SessionRig r;
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  ASSERT_TRUE(r.delivered(v, [](const std::string& d) { return d != "Loading session changes…"; }));
  uint64_t revision = v->watchRevision;
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/a.txt", "one\nwritten by the agent\n"));
  ASSERT_TRUE(r.until([&] { return v->diff.find("+written by the agent") != std::string::npos; }));
  EXPECT_GT(v->watchRevision, revision);
  std::vector<std::string> split = splitLines(v->diff);
  ASSERT_EQ(v->lines.size(), split.size());
  std::vector<std::string> keys = diffKeys(split);
  for (size_t i = 0; i < split.size(); ++i) {
    EXPECT_EQ(v->lines[i], split[i]) << i;
    EXPECT_EQ(v->lines.key(i), keys[i]) << i;
  }
  ASSERT_TRUE(v->reviewLayers.contains("Session"));
  EXPECT_EQ(v->reviewInputs.size(), 1u);
  // The pane shows the review list of the delivered inputs (the automatic layout).
  ASSERT_TRUE(
      r.until([&] { return v->reviewModel && !v->reviewLoading && v->reviewModel->Files.size() == 1; }));
  r.frames();
  EXPECT_TRUE(r.win.shows("a.txt") || r.win.shows("Session · a.txt"));
  EXPECT_TRUE(r.win.shows("  ·  LIVE · " + clockText(v->updated)));
}

// A large diff is kept packed while the review list shows, and the plain list shows exactly the
// text the store reads once it is switched to.
TEST(SessionMonitor, ALargeDiffIsPackedBehindTheReviewList) {
  SessionRig r;
  SessionViewPtr v = r.session("Large");
  ASSERT_TRUE(v);
  ASSERT_TRUE(r.delivered(v, [](const std::string& d) { return d != "Loading session changes…"; }));
  // Changed, added and removed lines with tabs, carriage returns, UTF-8, a long line; a new file;
  // a deleted one.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += i % 3 == 0 ? "\tline " + std::to_string(i) + " é ☃\r\n" : "line " + std::to_string(i) + "\n";
    if (i == 1500) text += std::string(2500, 'w') + "\n";
  }
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/a.txt", text));
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/new.txt", text.substr(0, 40000)));
  ASSERT_TRUE(base::Remove(v->data->Dir + "/gone.txt"));
  ASSERT_TRUE(r.until([&] {
    return v->diff.size() >= DiffText::kPackBytes && v->diff.find("new.txt") != std::string::npos;
  }));
  r.frames();
  EXPECT_TRUE(v->diff.packed());
  EXPECT_LT(v->diff.memoryBytes(), v->diff.size() / 4);
  auto want = r.store->ReadDiff(*v->data);
  ASSERT_TRUE(want) << want.error().Message();
  EXPECT_EQ(v->diff.str(), *want);
  r.frames();
  EXPECT_TRUE(v->diff.packed());
  // The plain list: the text inflated and indexed, every line as the store's text has it.
  r.app().sessions().setReviewLayout(v, "inline");
  r.app().setReviewMode(v, "Session");
  r.frames();
  EXPECT_FALSE(v->diff.packed());
  std::vector<std::string> split = splitLines(*want);
  ASSERT_EQ(v->lines.size(), split.size());
  for (size_t i = 0; i < split.size(); ++i) ASSERT_EQ(v->lines[i], split[i]) << i;
  EXPECT_TRUE(r.win.shows(split.front()));
  // Back to the review list: packed again.
  r.app().sessions().setReviewLayout(v, "");
  r.frames();
  EXPECT_TRUE(v->diff.packed());
  EXPECT_EQ(v->diff.str(), *want);
}

TEST(SessionMonitor, LateAndOldDeliveriesAreDropped) {
  SessionRig r;
  Application& a = r.app();
  a.sessions().stopAll();  // deliveries come from the test alone
  SessionViewPtr v = a.sessions().addSession(std::make_shared<workspace::Session>(
      workspace::Session{.ID = "00000000000000aa", .Name = "n", .Project = "/p", .Dir = "/p/wt"}));
  v->watchGeneration = 5;
  auto result = [](uint64_t revision, std::string diff, std::string key = "k") {
    changes::Result res;
    res.Revision = revision;
    res.Diff = std::move(diff);
    res.Key = std::move(key);
    return res;
  };
  struct Step {
    const char* name;
    int64_t generation;
    changes::Result delivery;
    std::string diff, error;
    uint64_t revision, applied;
  };
  changes::Result broken = result(4, "ignored");
  broken.Err = base::Error("git status: not a git repository");
  const Step steps[] = {
      {"first", 5, result(2, "d2\n"), "d2\n", "", 2, 1},
      {"older revision", 5, result(1, "d1\n"), "d2\n", "", 2, 1},
      {"old monitor", 4, result(9, "old\n"), "d2\n", "", 2, 1},
      {"unchanged reading", 5, result(3, "d2\n"), "d2\n", "", 3, 1},
      {"error keeps the diff", 5, broken, "d2\n", "git status: not a git repository", 4, 1},
      {"next good clears the error", 5, result(5, "d5\n"), "d5\n", "", 5, 2},
      {"same diff, new key", 5, result(6, "d5\n", "k2"), "d5\n", "", 6, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    a.sessions().receiveDiff(v, s.generation, s.delivery);
    EXPECT_EQ(v->diff, s.diff);
    EXPECT_EQ(v->diffError, s.error);
    EXPECT_EQ(v->watchRevision, s.revision);
    EXPECT_EQ(a.sessions().diffsApplied(), s.applied);
  }
  r.frames();
  EXPECT_EQ(v->diff, "d5\n");
  EXPECT_FALSE(r.win.shows("Auto refresh: git status: not a git repository"));
  broken.Revision = 7;
  a.sessions().receiveDiff(v, 5, broken);
  r.frames();
  EXPECT_TRUE(r.win.shows("Auto refresh: git status: not a git repository"));
  EXPECT_EQ(v->diff, "d5\n");
  // Without a monitor the header says so.
  EXPECT_TRUE(r.win.shows("  ·  manual · " + clockText(v->updated)));
}

TEST(SessionMonitor, StopRaisesCountersSoAnOldMonitorsDeliveryIsIgnored) {
  SessionRig r;
  SessionViewPtr v = r.session("Close and reopen");
  ASSERT_TRUE(v);
  ASSERT_TRUE(r.delivered(v, [](const std::string& d) { return d != "Loading session changes…"; }));
  int64_t old = v->watchGeneration;
  int64_t build = v->reviewBuild;
  r.app().sessions().stopMonitor(v);
  EXPECT_FALSE(v->monitor);
  EXPECT_GT(v->watchGeneration, old);
  EXPECT_GT(v->reviewBuild, build);
  changes::Result late;
  late.Revision = 99;
  late.Diff = "late\n";
  r.app().sessions().receiveDiff(v, old, late);
  EXPECT_NE(v->diff, "late\n");
  // A refresh starts a new monitor with a new generation, counting revisions from the start.
  r.app().sessions().refreshSession(v);
  ASSERT_TRUE(v->monitor);
  EXPECT_EQ(v->watchRevision, 0u);
  ASSERT_TRUE(r.until([&] { return v->watchRevision == 1; }));
  r.app().sessions().receiveDiff(v, old, late);
  EXPECT_NE(v->diff, "late\n");
}

TEST(SessionMonitor, AReadErrorShowsOverTheLastGoodDiffAndClears) {
  SessionRig r;
  SessionViewPtr v = r.session("Broken git file");
  ASSERT_TRUE(v);
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/b.txt", "two\nmore\n"));
  ASSERT_TRUE(r.until([&] { return v->diff.find("+more") != std::string::npos; }));
  std::string good = v->diff;
  std::string gitFile = v->data->Dir + "/.git";
  std::string pointer = r.read(gitFile);
  ASSERT_TRUE(base::WriteFile(gitFile, "gitdir: /nonexistent/elsewhere\n"));
  r.app().sessions().refreshSession(v);
  ASSERT_TRUE(r.until([&] { return !v->diffError.empty(); }));
  EXPECT_EQ(v->diff, good);
  r.frames();
  EXPECT_TRUE(r.win.shows("Auto refresh: " + v->diffError));
  ASSERT_TRUE(base::WriteFile(gitFile, pointer));
  r.app().sessions().refreshSession(v);
  ASSERT_TRUE(r.until([&] { return v->diffError.empty(); }));
  EXPECT_EQ(v->diff, good);
}

}  // namespace
}  // namespace pelko
