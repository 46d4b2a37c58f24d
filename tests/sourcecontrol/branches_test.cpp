// Guarded branch switch, creation and pull on real repositories.
#include <functional>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;
using testing::ReadOr;

TEST(Branches, PreviewRefusesBadNames) {
  Fixture f;
  // A leading dash would read as an option, two dots are git's range syntax, and git reserves the
  // .lock ending for its own lock files. The loop asks for creation; the check after it covers
  // switching to an existing branch.
  for (std::string name : {"", "-x", " x", "x ", "a..b", "a b", "x.lock"}) {
    auto plan = f.manager.PreviewBranch(&f.repo, name, true);
    EXPECT_FALSE(plan) << "'" << name << "'";
  }
  EXPECT_EQ(Msg(f.manager.PreviewBranch(&f.repo, "-x", false)), "invalid branch name");
  EXPECT_TRUE(Names(f.Records("source-branches")).empty());
}

TEST(Branches, SwitchAndCreate) {
  Fixture f;
  f.git.Branch("other");
  // The path is resolved first because the wanted message contains it literally.
  std::string wt = support::RealPath(f.git.AddWorktree("wt", "elsewhere"));
  struct Case {
    std::string name;
    bool create;
    std::string want;  // "" for success, else the start of the message after the record path
  } cases[] = {
      {"other", false, ""},
      {"fresh", true, ""},
      {"other", true, "fatal: a branch named 'other' already exists"},
      {"elsewhere", false, "branch \"elsewhere\" is checked out in " + wt},
  };
  // The cases share one repository and run in order: the first two leave it on other and then on
  // fresh, and the last two must fail from there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The preview succeeds even for the two cases that fail later. An existing branch name or a
    // branch held by another worktree is reported only by the switch.
    auto plan = f.manager.PreviewBranch(&f.repo, c.name, c.create);
    ASSERT_TRUE(plan) << Msg(plan);
    Recorded r = f.manager.SwitchBranch(&f.repo, *plan);
    // A failed switch has a record too, and its path is in Value either way.
    ASSERT_FALSE(r.Value.empty());
    auto record = base::ParseJson(ReadOr(r.Value));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["Target"], c.name);
    EXPECT_EQ((*record)["Create"], c.create);
    // The record keeps the commit HEAD was on at the preview, which is the state to return to.
    EXPECT_EQ((*record)["Head"], plan->Head());
    if (c.want.empty()) {
      EXPECT_TRUE(r.Ok()) << Msg(r);
      EXPECT_EQ(f.git.CurrentBranch(), c.name);
      continue;
    }
    EXPECT_EQ(Msg(r), "switch failed; recovery record " + r.Value + ": " + c.want);
    // Callers can recognise this failure by its kind, without reading the message.
    if (c.name == "elsewhere") {
      EXPECT_TRUE(base::Is(*r.Err, oskel::git::kWorktreeInUse));
    }
  }
}

TEST(Branches, AChangeBetweenPreviewAndSwitchRefusesWithoutRecord) {
  Fixture f;
  // third is made before the loop commits anything, so it stays on the first commit and the last
  // case moves HEAD as well as the branch.
  f.git.Branch("other").Branch("third");
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"stage", [&] { f.git.Write("a.txt", "staged\n").Add({"a.txt"}); }},
      {"commit", [&] { f.git.CommitAll("c"); }},
      {"switch", [&] { f.git.Checkout("third"); }},
  };
  for (const auto& c : cases) {
    // The changes pile up, so each round takes a new plan; otherwise an earlier change alone could
    // cause the refusal.
    auto plan = f.manager.PreviewBranch(&f.repo, "other", false);
    ASSERT_TRUE(plan) << Msg(plan);
    c.change();
    EXPECT_EQ(Msg(f.manager.SwitchBranch(&f.repo, *plan)),
              "HEAD, branch or index changed since branch preview")
        << c.name;
    EXPECT_TRUE(Names(f.Records("source-branches")).empty());
  }
}

TEST(Branches, Pull) {
  Fixture f;
  std::string bare = f.git.AddBareRemote("origin");
  std::string other = f.git.Clone("file://" + bare, "other");
  ASSERT_TRUE(base::WriteFile(other + "/up.txt", "up\n"));
  f.git.GitIn(other, {"add", "up.txt"});
  f.git.GitIn(other, {"commit", "-q", "-m", "up"});
  // The push goes through a second clone, so the fixture's repository knows nothing of the new
  // commit until it pulls.
  f.git.GitIn(other, {"push", "-q", "origin", "HEAD:main"});
  Recorded r = f.manager.Pull(&f.repo);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(ReadOr(f.git.Join("up.txt")), "up\n");
  auto record = base::ParseJson(ReadOr(r.Value));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["Action"], "pull");

  // Diverged: the pull failure names the record; nothing changed.
  f.git.GitIn(other, {"commit", "-q", "--allow-empty", "-m", "more"});
  f.git.GitIn(other, {"push", "-q", "origin", "HEAD:main"});
  // The remote now has "more" and the local branch has "mine". Neither contains the other, so no
  // fast-forward is possible.
  f.git.Write("mine.txt", "m\n").CommitAll("mine");
  std::string head = f.git.Git("rev-parse", "HEAD");
  Recorded diverged = f.manager.Pull(&f.repo);
  EXPECT_TRUE(Msg(diverged).starts_with("pull failed; inspect repository and recovery record " +
                                        diverged.Value + ": "))
      << Msg(diverged);
  EXPECT_EQ(f.git.Git("rev-parse", "HEAD"), head);

  // Refusals before any record: detached HEAD, a merge under way.
  size_t records = Names(f.Records("source-branches")).size();
  f.git.Git("checkout", "-q", "--detach");
  EXPECT_EQ(Msg(f.manager.Pull(&f.repo)), "Pull requires a named source branch");
  // Back on a named branch, so the detached HEAD cannot be what refuses the next pull.
  f.git.Checkout("main");
  f.git.MakeConflict();
  EXPECT_EQ(Msg(f.manager.Pull(&f.repo)), "merge is in progress; finish or abort it before this operation");
  EXPECT_EQ(Names(f.Records("source-branches")).size(), records);
}

TEST(Branches, CancellingEndsAHangingPullAndFreesTheLock) {
  Fixture f;
  std::string bare = f.git.AddBareRemote("origin");
  // The remote's upload-pack never answers.
  f.git.Git("config", "remote.origin.uploadpack", "sleep 600; git-upload-pack");
  std::stop_source stop;
  // Only this copy carries the stop token. f.repo stays usable for the checks after the
  // cancellation.
  oskel::git::Repo repo = f.repo.WithContext(stop.get_token());
  // The thread is declared after everything it captures, so it is joined before any of that is
  // destroyed.
  std::jthread canceller([&] {
    // Cancel once the pull has reached the network step (its record exists).
    while (Names(f.Records("source-branches")).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The record appears before the network step, so this pause gives git time to start and hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  Recorded r = f.manager.Pull(&repo);
  ASSERT_FALSE(r.Ok());
  // The error must be the cancellation itself, not a plain failure of the git command that was
  // stopped.
  EXPECT_TRUE(base::Is(*r.Err, base::kCanceled)) << Msg(r);
  // The service lock is free: a switch goes through at once.
  f.git.Branch("after");
  auto plan = f.manager.PreviewBranch(&f.repo, "after", false);
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_TRUE(f.manager.SwitchBranch(&f.repo, *plan).Ok());
}

}  // namespace
}  // namespace sourcecontrol
