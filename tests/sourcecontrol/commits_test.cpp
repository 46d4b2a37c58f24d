// Guarded commits and the undo of the last commit against real repositories.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/process.h"
#include "helpers.h"
#include "support/git_counter.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;
using testing::ReadOr;

std::string Head(support::GitRepo& git) {
  auto r = git.Run({"rev-parse", "-q", "--verify", "HEAD"});
  return r.Success() ? r.out.substr(0, 40) : "";
}

base::Json Record(const std::string& path) {
  auto j = base::ParseJson(ReadOr(path));
  EXPECT_TRUE(j) << path;
  return j ? *j : base::Json();
}

TEST(Commits, PreviewRefusals) {
  Fixture f;
  support::GitRepo fresh;
  fresh.Init();
  fresh.Write("x.txt", "x\n");
  fresh.Add({"x.txt"});
  auto freshRepo = testing::OpenOrFail(fresh.Dir());
  f.git.Write("a.txt", "staged\n");
  f.git.Add({"a.txt"});
  struct Case {
    const oskel::git::Repo* repo;
    CommitRequest req;
    std::string error;
  };
  const Case cases[] = {
      {&f.repo, {f.git.Dir(), " \n\t "}, "write a commit message first"},
      {&f.repo, {f.git.Dir(), std::string((1u << 20) + 1, 'm')}, "commit message exceeds 1 MiB"},
      {&f.repo, {f.git.Dir(), "  " + std::string(1u << 20, 'm') + "\n"}, "<ok>"},
      {&freshRepo, {fresh.Dir(), "amend", true}, "there is no commit to amend"},
      {&f.repo, {fresh.Dir(), "elsewhere"}, "scope is outside repository"},
      {nullptr, {f.git.Dir(), "none"}, "no Git repository"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Msg(f.manager.PreviewCommit(c.repo, c.req)), c.error) << c.req.Message.size();
  }
  f.git.Commit("staged");
  auto nothing = f.manager.PreviewCommit(&f.repo, {f.git.Dir(), "nothing"});
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(base::Is(nothing.error(), kNoStagedChanges));
  EXPECT_EQ(nothing.error().Message(), "no staged changes; stage the intended files first");
  // Amending needs nothing staged.
  EXPECT_EQ(Msg(f.manager.PreviewCommit(&f.repo, {f.git.Dir(), "reword", true})), "<ok>");
}

TEST(Commits, CommitsOnATemporaryIndexWithDraftAndFinalRecords) {
  Fixture f;
  f.git.Write("d/in.txt", "in\n");
  f.git.Write("a.txt", "outside\n");
  f.git.Add();
  std::string before = Head(f.git);
  auto plan = f.manager.PreviewCommit(&f.repo, {f.git.Join("d"), "  second commit\n"});
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(plan->Count(), 2);
  EXPECT_EQ(plan->Outside(), 1);
  EXPECT_EQ(plan->Message(), "second commit");
  EXPECT_EQ(plan->OutsidePreview(5), std::vector<std::string>{f.git.Join("a.txt")});
  EXPECT_TRUE(plan->OutsidePreview(0).empty());
  EXPECT_TRUE(plan->OutsidePreview(-1).empty());
  EXPECT_EQ(plan->Repository(), f.repo.Root);

  CommitResult r = f.manager.CommitWithResult(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(r.Value.Head, Head(f.git));
  EXPECT_NE(r.Value.Head, before);
  EXPECT_EQ(r.Value.Branch, "main");
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s%n%P"), "second commit\n" + before + "\n");
  EXPECT_EQ(f.git.Git("status", "--porcelain"), "");
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;

  auto records = Names(f.Records("source-commits"));
  ASSERT_EQ(records.size(), 3u);  // draft, final, latest copy
  base::Json final = Record(r.Value.Recovery);
  EXPECT_EQ(final["Complete"], true);
  EXPECT_EQ(final["BeforeHead"], before);
  EXPECT_EQ(final["AfterHead"], r.Value.Head);
  EXPECT_EQ(final["AfterIndex"], sum(f.Index()));
  EXPECT_EQ(final["Message"], "second commit");
  std::string keys;
  for (const auto& [k, v] : final.items()) keys += k + ",";
  EXPECT_EQ(keys, "Root,Dir,BeforeHead,AfterHead,Branch,AfterIndex,Message,BeforeIndex,Complete,");
  int drafts = 0;
  for (const auto& n : records) {
    if (!n.starts_with("checkpoint-")) continue;
    base::Json j = Record(f.state.Join("source-commits/" + n));
    if (j["Complete"] == false) {
      ++drafts;
      EXPECT_EQ(j["AfterHead"], "");
      EXPECT_EQ(j["AfterIndex"], "");
    }
  }
  EXPECT_EQ(drafts, 1);
}

// The one-pass commit: paths outside the scope come back as a plan, committed by nothing and
// recorded nowhere; inside the scope the plan made under the lock is committed with the draft and
// final records; a refused preview is its error and writes nothing.
TEST(Commits, OnePassCommitsInsideTheScopeAndReturnsAnOutsidePlan) {
  Fixture f;
  f.git.Write("d/in.txt", "in\n");
  f.git.Write("a.txt", "outside\n");
  f.git.Add();
  const std::string before = Head(f.git);
  CommitAttempt outside = f.manager.PreviewAndCommit(&f.repo, {f.git.Join("d"), "  scoped\n"});
  ASSERT_TRUE(outside.Result.Ok()) << Msg(outside.Result);
  EXPECT_FALSE(outside.Committed);
  ASSERT_TRUE(outside.Plan);
  EXPECT_EQ(outside.Plan->Outside(), 1);
  EXPECT_EQ(outside.Plan->Message(), "scoped");
  EXPECT_EQ(Head(f.git), before);
  EXPECT_TRUE(Names(f.Records("source-commits")).empty());
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  // The returned plan is the one the user confirms: the guarded write commits it.
  CommitResult confirmed = f.manager.CommitWithResult(&f.repo, *outside.Plan);
  ASSERT_TRUE(confirmed.Ok()) << Msg(confirmed);
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), "scoped\n");

  f.git.Write("b.txt", "b\n");
  f.git.Add({"b.txt"});
  const std::string middle = Head(f.git);
  CommitAttempt inside = f.manager.PreviewAndCommit(&f.repo, {f.git.Dir(), "whole folder"});
  ASSERT_TRUE(inside.Result.Ok()) << Msg(inside.Result);
  EXPECT_TRUE(inside.Committed);
  ASSERT_TRUE(inside.Plan);
  EXPECT_EQ(inside.Plan->Head(), middle);
  EXPECT_EQ(inside.Result.Value.Head, Head(f.git));
  EXPECT_NE(inside.Result.Value.Head, middle);
  EXPECT_EQ(inside.Result.Value.Branch, "main");
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s%n%P"), "whole folder\n" + middle + "\n");
  EXPECT_EQ(Record(inside.Result.Value.Recovery)["Complete"], true);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));

  const size_t records = Names(f.Records("source-commits")).size();
  CommitAttempt nothing = f.manager.PreviewAndCommit(&f.repo, {f.git.Dir(), "nothing"});
  ASSERT_TRUE(nothing.Result.Err);
  EXPECT_TRUE(base::Is(*nothing.Result.Err, kNoStagedChanges));
  EXPECT_FALSE(nothing.Committed);
  EXPECT_FALSE(nothing.Plan);
  EXPECT_EQ(Names(f.Records("source-commits")).size(), records);
  EXPECT_EQ(Msg(f.manager.PreviewAndCommit(nullptr, {f.git.Dir(), "none"}).Result), "no Git repository");
}

// A first commit: the plan's staged paths come from the index the plan holds (no "diff --cached"
// child), with what lies outside the scope returned for confirmation as later; the confirmed and
// the one-pass commits then make the root commit with both records. Staging all first lists them
// from the staged index the same way.
TEST(Commits, AFirstCommitListsTheStagedPathsFromTheIndex) {
  support::GitRepo git;
  git.Init();
  support::TempDir state{"pelko-state-*"};
  Manager manager;
  manager.Dir = state.Path();
  git.Write("d/in.txt", "in\n");
  git.Write("top.txt", "top\n");
  git.Add();
  oskel::git::Repo repo = testing::OpenOrFail(git.Dir());
  {
    support::GitCounter counter;
    CommitAttempt outside = manager.PreviewAndCommit(&repo, {git.Join("d"), "first, scoped"});
    ASSERT_TRUE(outside.Result.Ok()) << Msg(outside.Result);
    EXPECT_FALSE(outside.Committed);
    ASSERT_TRUE(outside.Plan);
    EXPECT_EQ(outside.Plan->Count(), 2);
    EXPECT_EQ(outside.Plan->Outside(), 1);
    EXPECT_EQ(outside.Plan->OutsidePreview(5), std::vector<std::string>{git.Join("top.txt")});
    EXPECT_EQ(outside.Plan->Head(), "");
    for (const std::string& call : counter.Calls())
      EXPECT_FALSE(call.starts_with("diff")) << counter.Listing();
  }
  {
    support::GitCounter counter;
    CommitAttempt done = manager.PreviewAndCommit(&repo, {git.Dir(), "first commit"});
    ASSERT_TRUE(done.Result.Ok()) << Msg(done.Result);
    EXPECT_TRUE(done.Committed);
    EXPECT_EQ(done.Plan->Count(), 2);
    EXPECT_EQ(done.Result.Value.Head, Head(git));
    EXPECT_EQ(git.Git("log", "-1", "--format=%s%n%P"), "first commit\n\n");
    EXPECT_EQ(git.Git("show", "--name-only", "--format=", "HEAD"), "d/in.txt\ntop.txt\n");
    EXPECT_EQ(Record(done.Result.Value.Recovery)["Complete"], true);
    EXPECT_EQ(Record(done.Result.Value.Recovery)["BeforeHead"], "");
    for (const std::string& call : counter.Calls())
      EXPECT_FALSE(call.starts_with("diff")) << counter.Listing();
  }

  support::GitRepo other;
  other.Init();
  other.Write("x.txt", "x\n");
  other.Write("y/z.txt", "z\n");
  oskel::git::Repo second = testing::OpenOrFail(other.Dir());
  support::GitCounter counter;
  CommitAttempt all = manager.StageAllAndCommit(&second, {other.Dir(), "everything"});
  ASSERT_TRUE(all.Result.Ok()) << Msg(all.Result);
  EXPECT_TRUE(all.Committed);
  EXPECT_EQ(all.Plan->Count(), 2);
  EXPECT_EQ(other.Git("show", "--name-only", "--format=", "HEAD"), "x.txt\ny/z.txt\n");
  EXPECT_EQ(other.Git("status", "--porcelain"), "");
  for (const std::string& call : counter.Calls()) EXPECT_FALSE(call.starts_with("diff")) << counter.Listing();
}

// The final record of a large index is written ahead of git's commit but for its first bytes,
// sized for an object id as long as HEAD's before; a first commit in a SHA-256 repository has a
// longer one, and its final record is then written whole after the commit: the same members, no
// file left over.
TEST(Commits, AFinalRecordWhoseHeadOutgrowsItsPlaceIsWrittenWhole) {
  support::GitRepo git;
  git.Init();
  const std::string dir = git.Join("wide");
  ASSERT_TRUE(base::MakeDirAll(base::filepath::Join(dir, "many")));
  git.GitIn(dir, {"init", "-q", "-b", "main", "--object-format=sha256"});
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(base::WriteFile(base::filepath::Join(dir, "many/f" + std::to_string(i) + ".txt"), "x\n"));
  git.GitIn(dir, {"add", "many"});
  support::TempDir state{"pelko-state-*"};
  Manager manager;
  manager.Dir = state.Path();
  oskel::git::Repo repo = testing::OpenOrFail(dir);
  CommitAttempt done = manager.PreviewAndCommit(&repo, {dir, "wide first"});
  ASSERT_TRUE(done.Result.Ok()) << Msg(done.Result);
  ASSERT_TRUE(done.Committed);
  const std::string head = git.GitIn(dir, {"rev-parse", "HEAD"});
  EXPECT_EQ(done.Result.Value.Head + "\n", head);
  EXPECT_EQ(done.Result.Value.Head.size(), 64u);
  base::Json final = Record(done.Result.Value.Recovery);
  EXPECT_EQ(final["Complete"], true);
  EXPECT_EQ(final["BeforeHead"], "");
  EXPECT_EQ(final["AfterHead"], done.Result.Value.Head);
  EXPECT_EQ(final["AfterIndex"], sum(ReadOr(base::filepath::Join(dir, ".git/index"))));
  std::string keys;
  for (const auto& [k, v] : final.items()) keys += k + ",";
  EXPECT_EQ(keys, "Root,Dir,BeforeHead,AfterHead,Branch,AfterIndex,Message,BeforeIndex,Complete,");
  EXPECT_EQ(Names(state.Join("source-commits")).size(), 3u);  // draft, final, latest copy
}

// Staging every change of a folder and committing it in one pass: the stage's record and the
// commit's draft and final records are written as the two steps apart write them, and the staged
// index is never published on its own; the commit has the folder's changes only.
TEST(Commits, StageAllAndCommitRecordsTheStageAndTheCommit) {
  Fixture f;
  f.git.Write("d/in.txt", "in\n");
  f.git.Write("d/new.txt", "new\n");
  f.git.Write("a.txt", "outside, not staged\n");
  const std::string before = Head(f.git);
  const std::string indexBefore = f.Index();
  CommitAttempt done = f.manager.StageAllAndCommit(&f.repo, {f.git.Join("d"), " both files\n"});
  ASSERT_TRUE(done.Result.Ok()) << Msg(done.Result);
  EXPECT_TRUE(done.Committed);
  ASSERT_TRUE(done.Plan);
  EXPECT_EQ(done.Plan->Count(), 2);
  EXPECT_EQ(done.Result.Value.Head, Head(f.git));
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s%n%P"), "both files\n" + before + "\n");
  EXPECT_EQ(f.git.Git("show", "--name-only", "--format=", "HEAD"), "d/in.txt\nd/new.txt\n");
  EXPECT_EQ(f.git.Git("status", "--porcelain"), " M a.txt\n");
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;

  // The stage's record puts the index back to what it was before staging.
  base::Json stage = Record(f.manager.journalPath(f.repo));
  EXPECT_EQ(stage["Head"], before);
  EXPECT_EQ(stage["Branch"], "main");
  auto image = imageFromJson(stage["Before"]);
  ASSERT_TRUE(image) << Msg(image);
  EXPECT_EQ(image->Data, indexBefore);
  // The commit's draft holds the staged index, its final record the same and the result.
  auto records = Names(f.Records("source-commits"));
  ASSERT_EQ(records.size(), 3u);  // draft, final, latest copy
  base::Json final = Record(done.Result.Value.Recovery);
  EXPECT_EQ(final["Complete"], true);
  EXPECT_EQ(final["BeforeHead"], before);
  EXPECT_EQ(final["AfterHead"], done.Result.Value.Head);
  EXPECT_EQ(final["AfterIndex"], sum(f.Index()));
  EXPECT_EQ(final["Message"], "both files");
  EXPECT_EQ(stage["After"], sum(imageFromJson(final["BeforeIndex"])->Data));
  for (const auto& n : records) {
    if (!n.starts_with("checkpoint-")) continue;
    base::Json j = Record(f.state.Join("source-commits/" + n));
    EXPECT_EQ(j["BeforeIndex"], final["BeforeIndex"]);
  }
}

// Staging that changes no entry but rewrites the temporary copy (git refreshes the file data of a
// touched file) leaves no stage record: the commit's records hold the index as it was.
TEST(Commits, StageAllAndCommitOfARefreshOnlyRecordsTheIndexAsItWas) {
  Fixture f;
  f.git.Write("a.txt", "staged\n");
  f.git.Add({"a.txt"});
  // b.txt keeps its bytes under another modification time: "add -A" rewrites its entry's data.
  struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(f.git.Join("b.txt").c_str(), past), 0);
  const std::string indexBefore = f.Index();
  {
    // The premise, on a copy of the index: staging rewrites it and changes no entry.
    const std::string copy = f.git.Join(".git/index.copy");
    ASSERT_TRUE(base::WriteFile(copy, indexBefore, 0600));
    base::Command cmd;
    cmd.argv = {"git", "add", "-A"};
    cmd.env = f.git.Env();
    base::EnvSet(*cmd.env, "GIT_INDEX_FILE", copy);
    cmd.dir = f.git.Dir();
    auto r = base::Run(cmd);
    ASSERT_TRUE(r && r->Success());
    const std::string refreshed = ReadOr(copy);
    ASSERT_NE(refreshed, indexBefore);
    auto changes = IndexChangesOf(Image{indexBefore, true, 0644}, Image{refreshed, true, 0644});
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
    ASSERT_TRUE(base::Remove(copy));
  }
  const std::string before = Head(f.git);
  CommitAttempt done = f.manager.StageAllAndCommit(&f.repo, {f.git.Dir(), "refreshed"});
  ASSERT_TRUE(done.Result.Ok()) << Msg(done.Result);
  EXPECT_TRUE(done.Committed);
  ASSERT_TRUE(done.Plan);
  EXPECT_EQ(done.Plan->Count(), 1);
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s%n%P"), "refreshed\n" + before + "\n");
  EXPECT_EQ(f.git.Git("show", "--name-only", "--format=", "HEAD"), "a.txt\n");
  // No stage record: neither a checkpoint nor a latest copy, so nothing to undo.
  EXPECT_FALSE(f.manager.HasUndo(&f.repo));
  EXPECT_TRUE(Names(f.Records("source-index")).empty());
  auto records = Names(f.Records("source-commits"));
  ASSERT_EQ(records.size(), 3u);  // draft, final, latest copy
  for (const auto& n : records) {
    base::Json j = Record(f.state.Join("source-commits/" + n));
    auto image = imageFromJson(j["BeforeIndex"]);
    ASSERT_TRUE(image) << n << ": " << Msg(image);
    EXPECT_EQ(image->Data, indexBefore) << n;
  }
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;
}

// Whenever no commit follows, the stage stands as staging alone leaves it: published under its
// record, with no commit record left behind.
TEST(Commits, StageAllAndCommitKeepsTheStageWhenNoCommitFollows) {
  {
    SCOPED_TRACE("staged paths outside the folder");
    Fixture f;
    f.git.Write("a.txt", "staged outside\n");
    f.git.Add({"a.txt"});
    f.git.Write("d/in.txt", "in\n");
    const std::string before = Head(f.git);
    CommitAttempt held = f.manager.StageAllAndCommit(&f.repo, {f.git.Join("d"), "held"});
    ASSERT_TRUE(held.Result.Ok()) << Msg(held.Result);
    EXPECT_FALSE(held.Committed);
    ASSERT_TRUE(held.Plan);
    EXPECT_EQ(held.Plan->Outside(), 1);
    EXPECT_EQ(held.Plan->Count(), 2);
    EXPECT_EQ(Head(f.git), before);
    EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "a.txt\nd/in.txt\n");
    EXPECT_TRUE(f.manager.HasUndo(&f.repo));
    EXPECT_TRUE(Names(f.Records("source-commits")).empty());
    // The held plan is the one the user confirms.
    CommitResult confirmed = f.manager.CommitWithResult(&f.repo, *held.Plan);
    ASSERT_TRUE(confirmed.Ok()) << Msg(confirmed);
    EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), "held\n");
  }
  {
    SCOPED_TRACE("git's commit refused");
    Fixture f;
    f.git.Write(".git/hooks/pre-commit", "#!/bin/sh\necho 'rejected by hook' >&2\nexit 1\n");
    ::chmod(f.git.Join(".git/hooks/pre-commit").c_str(), 0755);
    f.git.Write("a.txt", "changed\n");
    const std::string before = Head(f.git);
    CommitAttempt refused = f.manager.StageAllAndCommit(&f.repo, {f.git.Dir(), "refused"});
    ASSERT_TRUE(refused.Result.Err);
    EXPECT_FALSE(refused.Committed);
    EXPECT_NE(refused.Result.Err->Message().find("rejected by hook"), std::string::npos);
    EXPECT_EQ(Record(refused.Result.Value.Recovery)["Complete"], false);
    EXPECT_EQ(Head(f.git), before);
    EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "a.txt\n");
    EXPECT_EQ(f.git.Git("status", "--porcelain"), "M  a.txt\n");
    EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
    // The stage is undone from its record.
    Recorded undone = f.manager.Undo(&f.repo);
    ASSERT_TRUE(undone.Ok()) << Msg(undone);
    EXPECT_EQ(f.git.Git("status", "--porcelain"), " M a.txt\n");
  }
  {
    SCOPED_TRACE("nothing to stage or commit");
    Fixture f;
    const std::string index = f.Index();
    CommitAttempt nothing = f.manager.StageAllAndCommit(&f.repo, {f.git.Dir(), "nothing"});
    ASSERT_TRUE(nothing.Result.Err);
    EXPECT_TRUE(base::Is(*nothing.Result.Err, kNoStagedChanges));
    EXPECT_FALSE(nothing.Plan);
    EXPECT_EQ(f.Index(), index);
    EXPECT_FALSE(f.manager.HasUndo(&f.repo));
    EXPECT_TRUE(Names(f.Records("source-commits")).empty());
  }
}

// A publication that fails after git committed (the index lock taken over meanwhile, here by a
// hook after the commit) withdraws the final record: the latest copy names the draft, which the
// failure names too; the foreign lock is left alone.
TEST(Commits, AFailedPublicationLeavesTheDraftAsTheLatestRecord) {
  Fixture f;
  f.git.Write(".git/hooks/post-commit", "#!/bin/sh\nrm -f .git/index.lock && echo other > .git/index.lock\n");
  ::chmod(f.git.Join(".git/hooks/post-commit").c_str(), 0755);
  f.git.Write("a.txt", "changed\n");
  f.git.Add({"a.txt"});
  const std::string before = Head(f.git);
  const std::string index = f.Index();
  CommitAttempt done = f.manager.PreviewAndCommit(&f.repo, {f.git.Dir(), "published?"});
  ASSERT_TRUE(done.Result.Err);
  EXPECT_FALSE(done.Committed);
  const std::string message = done.Result.Err->Message();
  EXPECT_NE(message.find("HEAD committed but index publication failed"), std::string::npos) << message;
  EXPECT_NE(message.find("Git index lock replaced; external lock left intact"), std::string::npos) << message;
  EXPECT_NE(Head(f.git), before);
  EXPECT_EQ(f.Index(), index);
  EXPECT_EQ(ReadOr(f.git.Join(".git/index.lock")), "other\n");
  std::vector<std::string> checkpoints;
  for (const auto& n : Names(f.Records("source-commits"))) {
    if (n.starts_with("checkpoint-")) checkpoints.push_back(f.state.Join("source-commits/" + n));
  }
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_EQ(done.Result.Value.Recovery, checkpoints.front());
  EXPECT_EQ(Record(checkpoints.front())["Complete"], false);
  EXPECT_EQ(ReadOr(f.manager.latestPath("source-commits", f.repo)), ReadOr(checkpoints.front()));
}

TEST(Commits, AnIndexChangeAfterThePreviewRefusesWithoutRecord) {
  Fixture f;
  f.git.Write("a.txt", "one\n");
  f.git.Add({"a.txt"});
  auto plan = f.manager.PreviewCommit(&f.repo, {f.git.Dir(), "msg"});
  ASSERT_TRUE(plan);
  f.git.Write("b.txt", "two\n");
  f.git.Add({"b.txt"});
  std::string head = Head(f.git);
  EXPECT_EQ(Msg(f.manager.Commit(&f.repo, *plan)), "HEAD, branch or index changed since commit preview");
  EXPECT_EQ(Head(f.git), head);
  EXPECT_FALSE(base::Exists(f.Records("source-commits")));
}

TEST(Commits, ARejectingHookLeavesHeadAndIndexAndNamesTheDraft) {
  Fixture f;
  f.git.Write(".git/hooks/pre-commit", "#!/bin/sh\necho 'rejected by hook' >&2\nexit 1\n");
  ::chmod(f.git.Join(".git/hooks/pre-commit").c_str(), 0755);
  f.git.Write("a.txt", "one\n");
  f.git.Add({"a.txt"});
  auto plan = f.manager.PreviewCommit(&f.repo, {f.git.Dir(), "msg"});
  ASSERT_TRUE(plan) << Msg(plan);
  std::string head = Head(f.git);
  std::string index = f.Index();
  CommitResult r = f.manager.CommitWithResult(&f.repo, *plan);
  ASSERT_FALSE(r.Ok());
  std::string prefix = "Git commit failed; recovery draft " + r.Value.Recovery + ": ";
  EXPECT_TRUE(r.Err->Message().starts_with(prefix)) << r.Err->Message();
  EXPECT_NE(r.Err->Message().find("rejected by hook"), std::string::npos);
  EXPECT_EQ(Record(r.Value.Recovery)["Complete"], false);
  EXPECT_EQ(r.Value.Head, "");
  EXPECT_EQ(Head(f.git), head);
  EXPECT_EQ(f.Index(), index);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  // The final record written ahead of git's commit is withdrawn: the draft and its latest name.
  EXPECT_EQ(Names(f.Records("source-commits")).size(), 2u);
}

// The final record of a commit whose index image is large (here 2,000 entries) is written while
// git commits: a hook that waits for a second checkpoint beside the draft (at most ten seconds)
// sees the file the final record then is.
TEST(Commits, TheFinalRecordOfALargeIndexIsWrittenWhileGitCommits) {
  Fixture f;
  for (int i = 0; i < 2000; ++i) f.git.Write("many/f" + std::to_string(i) + ".txt", "x\n");
  f.git.CommitAll("many");
  const std::string seen = f.state.Join("seen.txt");
  f.git.Write(".git/hooks/pre-commit",
              "#!/bin/sh\nrecords='" + f.Records("source-commits") +
                  "'\ni=0\n"
                  "while [ \"$(ls \"$records\" | grep -c '^checkpoint-')\" -lt 2 ] && [ $i -lt 1000 ]; do\n"
                  "  sleep 0.01; i=$((i+1))\ndone\nls \"$records\" > '" +
                  seen + "'\n");
  ::chmod(f.git.Join(".git/hooks/pre-commit").c_str(), 0755);
  f.git.Write("a.txt", "ahead\n");
  f.git.Add({"a.txt"});
  CommitAttempt done = f.manager.PreviewAndCommit(&f.repo, {f.git.Dir(), "ahead"});
  ASSERT_TRUE(done.Result.Ok()) << Msg(done.Result);
  ASSERT_TRUE(done.Committed);
  const std::string listed = ReadOr(seen);
  EXPECT_NE(listed.find(base::filepath::Base(done.Result.Value.Recovery) + "\n"), std::string::npos)
      << listed;
  EXPECT_EQ(Record(done.Result.Value.Recovery)["Complete"], true);
  EXPECT_EQ(Record(done.Result.Value.Recovery)["AfterHead"], Head(f.git));
  EXPECT_EQ(Names(f.Records("source-commits")).size(), 3u);  // draft, final, latest copy
}

TEST(Commits, NothingStagedIsAcceptedDuringAMerge) {
  Fixture f;
  f.git.Checkout("side", true);
  f.git.Write("side.txt", "side\n");
  f.git.CommitAll("side");
  f.git.Checkout("main");
  f.git.Git("merge", "-q", "-s", "ours", "--no-commit", "side");
  auto plan = f.manager.PreviewCommit(&f.repo, {f.git.Dir(), "merge side"});
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(plan->Count(), 0);
  CommitResult r = f.manager.CommitWithResult(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%P").size(), 82u);  // two parents
}

TEST(Commits, UndoOfARootCommitKeepsIndexAndFiles) {
  Fixture f;
  std::string index = f.Index();
  auto plan = f.manager.PreviewUndoCommit(&f.repo);
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(plan->Message(), "first");
  EXPECT_EQ(plan->Parent(), "");
  Recorded r = f.manager.UndoCommit(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(Head(f.git), "");
  EXPECT_EQ(f.git.Git("symbolic-ref", "HEAD"), "refs/heads/main\n");
  EXPECT_EQ(f.Index(), index);
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
  base::Json j = Record(r.Value);
  EXPECT_EQ(j["Complete"], true);
  EXPECT_EQ(j["AfterHead"], "");
  EXPECT_EQ(j["AfterIndex"], sum(index));
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  EXPECT_EQ(Msg(f.manager.PreviewUndoCommit(&f.repo)), "there is no commit to undo");
}

TEST(Commits, UndoMovesTheBranchToTheParent) {
  Fixture f;
  std::string first = Head(f.git);
  f.git.Write("a.txt", "changed\n");
  f.git.CommitAll("second");
  auto plan = f.manager.PreviewUndoCommit(&f.repo);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Parent(), first);
  Recorded r = f.manager.UndoCommit(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(Head(f.git), first);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "a.txt\n");
  // The same plan again: HEAD moved since.
  EXPECT_EQ(Msg(f.manager.UndoCommit(&f.repo, *plan)), "HEAD, branch or index changed since undo preview");
}

TEST(Commits, UndoIsRefusedWhileARebaseRuns) {
  Fixture f;
  auto plan = f.manager.PreviewUndoCommit(&f.repo);
  ASSERT_TRUE(plan);
  f.git.Checkout("topic", true);
  f.git.Write("a.txt", "topic\n");
  f.git.CommitAll("topic");
  f.git.Checkout("main");
  f.git.Write("a.txt", "main\n");
  f.git.CommitAll("main");
  f.git.Checkout("topic");
  ASSERT_FALSE(f.git.Run({"rebase", "main"}).Success());
  ASSERT_TRUE(base::Exists(f.git.Join(".git/rebase-merge")) || base::Exists(f.git.Join(".git/rebase-apply")));
  std::string head = Head(f.git);
  auto again = f.manager.PreviewUndoCommit(&f.repo);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Message().find("rebase is in progress"), std::string::npos);
  Recorded r = f.manager.UndoCommit(&f.repo, *plan);
  EXPECT_NE(Msg(r).find("rebase is in progress"), std::string::npos) << Msg(r);
  EXPECT_EQ(Head(f.git), head);
  EXPECT_FALSE(base::Exists(f.Records("source-commits")));
}

}  // namespace
}  // namespace sourcecontrol
