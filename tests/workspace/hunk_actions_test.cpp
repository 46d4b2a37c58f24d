// Hunk actions with real git: Stage, Unstage and Revert of a hunk, a file and everything, each
// undone by a restore; git holding the index lock; agent writes before and during the action.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/capture_cache.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

class HunkActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::New(state.Join("state"));
    ASSERT_TRUE(s) << s.error().Message();
    store = std::move(*s);
    repo.Init()
        .Write("a.txt", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n")
        .Write("crlf.txt", "a\r\nb\r\nc\r\n")
        .Write("run.sh", "#!/bin/sh\n")
        .Write("staged.txt", "s1\ns2\ns3\n");
    ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
    repo.CommitAll("base");
    auto c = store->Create(repo.Dir(), "task");
    ASSERT_TRUE(c) << c.error().Message();
    session = *c;
    dir = session->Dir;
    gitDir = std::string(base::TrimSpace(*Git(dir, "rev-parse", "--absolute-git-dir")));
    // The agent's changes: two hunks in a.txt, one in crlf.txt, a new file, a mode-keeping edit
    // of run.sh, and a staged change.
    write("a.txt", "l1\nL2\nl3\nl4\nl5\nl6\nL7\nl8\n");
    write("crlf.txt", "a\r\nB\r\nc\r\n");
    write("new.txt", "new\n");
    write("run.sh", "#!/bin/sh\necho changed\n");
    write("staged.txt", "s1\nS2\ns3\n");
    repo.GitIn(dir, {"add", "staged.txt"});
  }
  void write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(dir + "/" + rel, data));
  }
  std::string read(const std::string& rel) { return *base::ReadFile(dir + "/" + rel); }
  std::string indexText(const std::string& rel) { return repo.GitIn(dir, {"show", ":" + rel}); }
  HunkRequest req(std::string view, std::string action, std::string path, std::string old_text,
                  std::string new_text, oskel::linediff::Hunk h = {}, bool whole = false) {
    return HunkRequest{session->ID, view, path, action, old_text, new_text, h, whole};
  }
  // Nothing of the action is left in the git folder.
  void expectClean() {
    EXPECT_FALSE(base::Exists(gitDir + "/index.lock"));
    auto entries = base::ReadDir(gitDir);
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) EXPECT_FALSE(e.name.starts_with("index.pelko-")) << e.name;
  }
  support::TempDir state{"pelko-hunks-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> session;
  std::string dir, gitDir;
};

const std::string kOld = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n";
const std::string kNew = "l1\nL2\nl3\nl4\nl5\nl6\nL7\nl8\n";

TEST_F(HunkActionsTest, EachActionChangesOneThingAndARestoreUndoesIt) {
  struct Case {
    const char* name;
    HunkRequest r;
    std::function<void()> check;  // the effect of the action
  };
  std::vector<Case> cases = {
      {"stage one hunk", req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1}),
       [&] {
         EXPECT_EQ(indexText("a.txt"), "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n");
         EXPECT_EQ(read("a.txt"), kNew);
       }},
      {"stage a CR LF hunk", req("Unstaged", "Stage", "crlf.txt", "a\nb\nc\n", "a\nB\nc\n", {1, 1, 1, 1}),
       [&] { EXPECT_EQ(indexText("crlf.txt"), "a\r\nB\r\nc\r\n"); }},
      {"revert one hunk", req("Unstaged", "Revert", "a.txt", kOld, kNew, {6, 1, 6, 1}),
       [&] {
         EXPECT_EQ(read("a.txt"), "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n");
         EXPECT_EQ(indexText("a.txt"), kOld);
       }},
      {"unstage one hunk",
       req("Staged", "Unstage", "staged.txt", "s1\ns2\ns3\n", "s1\nS2\ns3\n", {1, 1, 1, 1}),
       [&] { EXPECT_EQ(indexText("staged.txt"), "s1\ns2\ns3\n"); }},
      {"stage a file", req("Unstaged", "Stage", "new.txt", "", "", {}, true),
       [&] { EXPECT_EQ(indexText("new.txt"), "new\n"); }},
      {"unstage a file", req("Staged", "Unstage", "staged.txt", "", "", {}, true),
       [&] { EXPECT_EQ(indexText("staged.txt"), "s1\ns2\ns3\n"); }},
      {"revert a file", req("Unstaged", "Revert", "run.sh", "", "", {}, true),
       [&] {
         EXPECT_EQ(read("run.sh"), "#!/bin/sh\n");
         EXPECT_EQ(base::Lstat(dir + "/run.sh")->mode & 0777, 0755u);  // the entry's mode, never 0666
       }},
      {"revert an untracked file", req("Unstaged", "Revert", "new.txt", "", "", {}, true),
       [&] { EXPECT_FALSE(base::Exists(dir + "/new.txt")); }},
      {"stage everything", req("Unstaged", "Stage", "", "", "", {}, true),
       [&] {
         EXPECT_EQ(repo.GitIn(dir, {"status", "--porcelain"}).find(" M"), std::string::npos);
       }},
      {"unstage everything", req("Staged", "Unstage", "", "", "", {}, true),
       [&] {
         EXPECT_EQ(repo.GitIn(dir, {"diff", "--cached", "--name-only"}), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot before = *Capture(dir);
    auto p = store->PreviewHunk(*session, c.r);
    ASSERT_TRUE(p) << p.error().Message();
    // A partial action's preview carries the text it makes; a whole-file one none.
    EXPECT_EQ(p->Text.has_value(), !c.r.Whole);
    auto applied = store->ApplyHunk(*session, *p);
    ASSERT_TRUE(applied) << applied.error().Message();
    c.check();
    expectClean();

    // The checkpoint's two states differ in exactly what the action changes.
    auto j = readCheckpoint(session->Backup);
    ASSERT_TRUE(j) << j.error().Message();
    EXPECT_EQ(j->Before, before);
    Snapshot after = *Capture(dir);
    EXPECT_EQ(j->After, after);
    EXPECT_EQ(after.Head, before.Head);
    if (c.r.Action == "Revert") {
      EXPECT_EQ(after.Index, before.Index);
      Snapshot rest = after;
      rest.Files.erase(c.r.Path);
      Snapshot restBefore = before;
      restBefore.Files.erase(c.r.Path);
      EXPECT_EQ(rest.Files, restBefore.Files);
      EXPECT_NE(after.Files.contains(c.r.Path) ? after.Files.at(c.r.Path).Data : "<none>",
                before.Files.at(c.r.Path).Data);
    } else {
      EXPECT_NE(after.Index, before.Index);
      EXPECT_EQ(after.Files, before.Files);
    }

    // A restore returns to Before: files, index tree and HEAD.
    auto r = store->Preview(*session, true);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(store->Apply(*session, *r));
    EXPECT_EQ(*Capture(dir), before);
  }
}

TEST_F(HunkActionsTest, AnApplyTakesThePreviewsTextOrWorksItOut) {
  // The text a preview worked out is the one the action puts in place; a preview without it (one
  // kept from before, or made by hand) has the apply work it out from the same state.
  HunkRequest stage = req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1});
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(p->Text);
  EXPECT_EQ(*p->Text, "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n");
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  EXPECT_EQ(indexText("a.txt"), *p->Text);
  expectClean();

  // The index now holds the first hunk: the second is reverted in the file.
  const std::string staged = "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n";
  HunkRequest revert = req("Unstaged", "Revert", "a.txt", staged, kNew, {6, 1, 6, 1});
  p = store->PreviewHunk(*session, revert);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(p->Text);
  EXPECT_EQ(*p->Text, staged);
  p->Text.reset();
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  EXPECT_EQ(read("a.txt"), staged);
  expectClean();
}

TEST_F(HunkActionsTest, GitHoldingTheIndexLockMakesTheActionFailAndKeepsTheLock) {
  // A real "git commit -a" holds index.lock while its editor runs; the editor waits for a file.
  support::TempDir tmp{"pelko-editor-*"};
  std::string started = tmp.Join("started"), release = tmp.Join("release");
  std::string editor = tmp.Write("editor.sh", "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + release +
                                                  "' ]; do sleep 0.05; done\necho agent > \"$1\"\n");
  ASSERT_TRUE(base::Chmod(editor, 0755));
  base::Command commit;
  commit.argv = {"git", "-C", dir, "commit", "-a"};
  commit.env = repo.Env();
  base::EnvSet(*commit.env, "GIT_EDITOR", editor);
  std::jthread git([&] { (void)base::Run(commit); });
  for (int i = 0; i < 400 && !base::Exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(base::Exists(gitDir + "/index.lock"));
  base::FileIdentity theirs = base::Lstat(gitDir + "/index.lock")->identity;

  // An action previewed before git took the lock meets it when it creates its own.
  HunkPreview p{req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1}), ""};
  auto applied = store->ApplyHunk(*session, p);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Message().starts_with("git index is busy: open " + gitDir + "/index.lock"))
      << applied.error().Message();
  EXPECT_EQ(base::Lstat(gitDir + "/index.lock")->identity, theirs);
  ASSERT_TRUE(base::WriteFile(release, ""));
  git.join();
  expectClean();
  EXPECT_NE(repo.GitIn(dir, {"log", "-1", "--format=%s"}), "base\n");
}

TEST_F(HunkActionsTest, AgentWritesBeforeAndDuringTheActionAreRefused) {
  HunkRequest stage = req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1});
  // Between preview and apply.
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p);
  write("new.txt", "agent\n");
  auto late = store->ApplyHunk(*session, *p);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "files, HEAD or index changed since preview; refresh");
  EXPECT_EQ(indexText("a.txt"), kOld);
  expectClean();

  // During the preparation of the new index (or of the reverted text).
  auto writtenWhilePrepared = [&](const HunkRequest& r, const std::string& agent) -> base::Status {
    auto previewed = store->PreviewHunk(*session, r);
    if (!previewed) return base::Fail(previewed.error());
    store->SetStepHook([&](std::string_view step, std::string_view) {
      if (step == "prepare") write("new.txt", agent);
    });
    auto st = store->ApplyHunk(*session, *previewed);
    store->SetStepHook({});
    return st;
  };
  const std::string backup = session->Backup;
  auto during = writtenWhilePrepared(stage, "agent again\n");
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().Message(), "working files changed during hunk preparation");
  EXPECT_EQ(indexText("a.txt"), kOld);
  expectClean();
  // A record written for the refused action is withdrawn: the session and a store opened afresh
  // name what they named before, and no other record is left.
  EXPECT_EQ(session->Backup, backup);
  EXPECT_EQ((*Store::New(state.Join("state")))->Sessions()[0]->Backup, backup);
  auto records = base::ReadDir(state.Join("state/checkpoints"));
  ASSERT_TRUE(records);
  for (const auto& e : *records) {
    if (e.name.ends_with(".json")) {
      EXPECT_EQ(state.Join("state/checkpoints/" + e.name), backup);
    }
  }

  // No record of paths being written is left beside the records (a revert puts one there
  // beside its checkpoint, before its writes).
  auto expectNoWritesRecord = [&] {
    auto entries = base::ReadDir(state.Join("state/checkpoints"));
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) EXPECT_FALSE(e.name.ends_with(".writes")) << e.name;
  };
  // A revert refused during its preparation leaves no record either.
  HunkRequest revert = req("Unstaged", "Revert", "a.txt", kOld, kNew, {1, 1, 1, 1});
  auto refused = writtenWhilePrepared(revert, "agent once more\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "working files changed during hunk preparation");
  EXPECT_EQ(read("a.txt"), kNew);
  EXPECT_EQ(session->Backup, backup);
  expectNoWritesRecord();
  expectClean();

  // A revert whose file the agent writes after the checkpoint leaves the agent's bytes.
  p = store->PreviewHunk(*session, revert);
  ASSERT_TRUE(p);
  store->SetStepHook([&](std::string_view step, std::string_view) {
    if (step == "write") write("a.txt", "agent's own\n");
  });
  auto clash = store->ApplyHunk(*session, *p);
  store->SetStepHook({});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().Message(),
            "a.txt changed since the capture; it was left as it is and no other "
            "file was changed; recovery checkpoint " +
                session->Backup);
  EXPECT_EQ(read("a.txt"), "agent's own\n");
  expectNoWritesRecord();
  expectClean();
}

TEST_F(HunkActionsTest, AnotherCaptureOrARewrittenIndexSincePreviewLeavesTheActionAsPreviewed) {
  // Another state previewed between preview and apply (its capture is then the one held) and
  // gone again by the apply: the state is the preview's, and the action goes through.
  HunkRequest stage = req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1});
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  write("other.txt", "other\n");
  auto between = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(between) << between.error().Message();
  EXPECT_NE(between->Digest, p->Digest);
  ASSERT_TRUE(base::Remove(dir + "/other.txt"));
  Snapshot before = *Capture(dir);
  auto staged = store->ApplyHunk(*session, *p);
  ASSERT_TRUE(staged) << staged.error().Message();
  const std::string stagedText = "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n";
  EXPECT_EQ(indexText("a.txt"), stagedText);
  auto j = readCheckpoint(session->Backup);
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ(j->Before, before);
  expectClean();

  // The index rewritten by git between preview and apply with the same entries in other bytes
  // (index version 4's compressed names): the action works from the index as it now is, and git
  // reads the result.
  HunkRequest unstage = req("Staged", "Unstage", "a.txt", kOld, stagedText, {1, 1, 1, 1});
  p = store->PreviewHunk(*session, unstage);
  ASSERT_TRUE(p) << p.error().Message();
  const std::string indexBefore = *base::ReadFile(gitDir + "/index");
  repo.GitIn(dir, {"update-index", "--index-version", "4"});
  ASSERT_NE(*base::ReadFile(gitDir + "/index"), indexBefore);
  before = *Capture(dir);
  auto unstaged = store->ApplyHunk(*session, *p);
  ASSERT_TRUE(unstaged) << unstaged.error().Message();
  EXPECT_EQ(indexText("a.txt"), kOld);
  EXPECT_EQ(repo.GitIn(dir, {"diff", "--cached", "--name-only"}), "staged.txt\n");
  j = readCheckpoint(session->Backup);
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ(j->Before, before);
  expectClean();
}

TEST_F(HunkActionsTest, TheHunksOwnFileRewrittenAfterThePreviewIsToldAsAChange) {
  // A rewrite, between preview and apply, of the very file whose hunk is acted on (the file the
  // preparation reads) is told as a change since the preview, for Stage and Revert alike: nothing
  // is written and no record is left.
  for (const char* action : {"Stage", "Revert"}) {
    SCOPED_TRACE(action);
    HunkRequest r = req("Unstaged", action, "a.txt", kOld, kNew, {1, 1, 1, 1});
    auto p = store->PreviewHunk(*session, r);
    ASSERT_TRUE(p) << p.error().Message();
    const std::string backup = session->Backup;
    write("a.txt", "l1\nX2\nl3\nl4\nl5\nl6\nL7\nl8\n");
    auto late = store->ApplyHunk(*session, *p);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().Message(), "files, HEAD or index changed since preview; refresh");
    EXPECT_EQ(indexText("a.txt"), kOld);
    EXPECT_EQ(read("a.txt"), "l1\nX2\nl3\nl4\nl5\nl6\nL7\nl8\n");
    EXPECT_EQ(session->Backup, backup);
    expectClean();
    write("a.txt", kNew);
  }
  // Previewed again, the same action goes through.
  HunkRequest stage = req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1});
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  EXPECT_EQ(indexText("a.txt"), "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n");
  expectClean();
}

TEST_F(HunkActionsTest, SettledFilesRewrittenInPlaceAreRefused) {
  // Once the files have settled, the apply takes the files unchanged since the preview unread; a
  // rewrite of the same size of another file is still seen, before and during the preparation.
  std::this_thread::sleep_for(std::chrono::nanoseconds(CaptureCache::kSettledNs + 100'000'000));
  HunkRequest stage = req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1});
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  write("staged.txt", "s1\nX2\ns3\n");
  auto late = store->ApplyHunk(*session, *p);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "files, HEAD or index changed since preview; refresh");

  p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  store->SetStepHook([&](std::string_view step, std::string_view) {
    if (step == "prepare") write("run.sh", "#!/bin/sh\necho CHANGED\n");
  });
  auto during = store->ApplyHunk(*session, *p);
  store->SetStepHook({});
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().Message(), "working files changed during hunk preparation");
  EXPECT_EQ(indexText("a.txt"), kOld);
  expectClean();

  // Untouched, the action goes through and records exactly what was there.
  Snapshot before = *Capture(dir);
  p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  EXPECT_EQ(indexText("a.txt"), "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n");
  auto j = readCheckpoint(session->Backup);
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ(j->Before, before);
  EXPECT_EQ(j->After, *Capture(dir));
}

TEST_F(HunkActionsTest, TheLatestCheckpointIsNamedWithoutRewritingTheSessionList) {
  std::string list = state.Join("state/sessions.json");
  std::string listText = *base::ReadFile(list);
  Snapshot before = *Capture(dir);
  auto p = store->PreviewHunk(*session, req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1}));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  EXPECT_EQ(*base::ReadFile(list), listText);

  // A store opened afresh names the new checkpoint and undoes the action with it.
  auto reopened = Store::New(state.Join("state"));
  ASSERT_TRUE(reopened) << reopened.error().Message();
  Session& back = *(*reopened)->Sessions()[0];
  EXPECT_EQ(back.Backup, session->Backup);
  auto r = (*reopened)->Preview(back, true);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE((*reopened)->Apply(back, *r));
  EXPECT_EQ(*Capture(dir), before);

  // A pointer naming anything but one of the session's own checkpoints is ignored.
  std::string pointer = state.Join("state/checkpoints/" + session->ID + ".latest");
  ASSERT_TRUE(base::Remove(pointer));
  const std::string listed = (*Store::New(state.Join("state")))->Sessions()[0]->Backup;
  for (std::string bad : {std::string("../sessions.json"), "other-" + session->ID + ".json",
                          session->ID + "-x.txt", session->ID + "-/../../x.json"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(base::WriteFile(pointer, bad));
    auto again = Store::New(state.Join("state"));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ((*again)->Sessions()[0]->Backup, listed);
  }
}

TEST_F(HunkActionsTest, ChainedCheckpointsUndoEachActionAndStayShort) {
  // Actions in a row: each record is written against the one before, and read whole.
  std::vector<std::string> records;
  std::vector<Snapshot> befores;
  for (int i = 0; i < kCheckpointChain + 2; ++i) {
    befores.push_back(*Capture(dir));
    write("new.txt", fmt::format("round {}\n", i));  // a change between actions
    befores.back() = *Capture(dir);
    bool stage = i % 2 == 0;
    auto p = store->PreviewHunk(*session, stage ? req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1})
                                                : req("Staged", "Unstage", "a.txt", kOld,
                                                      "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n", {1, 1, 1, 1}));
    ASSERT_TRUE(p) << i << ": " << p.error().Message();
    ASSERT_TRUE(store->ApplyHunk(*session, *p)) << i;
    records.push_back(session->Backup);
    auto j = readCheckpoint(records[i]);
    ASSERT_TRUE(j) << i << ": " << j.error().Message();
    EXPECT_EQ(j->Before, befores[i]) << i;
    // Only the first record holds Before whole; the others name the one before them, except the
    // one after a full chain, which names the first (a chain of two).
    const std::string text = *base::ReadFile(records[i]);
    EXPECT_EQ(text.starts_with("{\"Before\":"), i == 0) << i;
    if (i > 0) {
      const std::string& named = i == kCheckpointChain ? records[0] : records[i - 1];
      EXPECT_TRUE(text.starts_with("{\"Previous\":\"" + base::filepath::Base(named) + "\"")) << i;
    }
  }
  // The records of the first chain but its first are gone once the second chain holds two: only
  // the latest record's chain and the chain of the record before it are kept.
  auto kept = [&] {
    std::vector<std::string> names;
    auto entries = base::ReadDir(state.Join("state/checkpoints"));
    for (const auto& e : entries.value()) names.push_back(e.name);
    return names;
  };
  std::vector<std::string> want{base::filepath::Base(records[0])};
  for (size_t i = kCheckpointChain; i < records.size(); ++i) want.push_back(base::filepath::Base(records[i]));
  want.push_back(session->ID + ".latest");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept(), want);
  // A restore by a store opened afresh reads the chain.
  auto reopened = Store::New(state.Join("state"));
  ASSERT_TRUE(reopened) << reopened.error().Message();
  Session& back = *(*reopened)->Sessions()[0];
  auto r = (*reopened)->Preview(back, true);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE((*reopened)->Apply(back, *r));
  EXPECT_EQ(*Capture(dir), befores.back());
  // The first record cut short: every record of the second chain, which it starts, is refused.
  const std::string first = *base::ReadFile(records[0]);
  ASSERT_TRUE(base::WriteFile(records[0], first.substr(0, first.size() / 2)));
  EXPECT_FALSE(readCheckpoint(records[kCheckpointChain]));
  EXPECT_FALSE(readCheckpoint(records.back()));
  ASSERT_TRUE(base::WriteFile(records[0], first));
  ASSERT_TRUE(readCheckpoint(records.back()));
  // A previous record gone: the records written against it are refused, not read in part.
  ASSERT_TRUE(base::Remove(records[records.size() - 2]));
  EXPECT_FALSE(readCheckpoint(records.back()));
}

TEST_F(HunkActionsTest, ARecordWhoseAfterNeverComesLeavesTheRecordsAsTheyWere) {
  // A hunk action begins its record once Before is known and hands After over later; refused in
  // between, it hands none, and the record is dropped unwritten.
  auto p = store->PreviewHunk(*session, req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1}));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(store->ApplyHunk(*session, *p));
  const std::string first = session->Backup;
  auto names = [&] {
    std::vector<std::string> out;
    auto entries = base::ReadDir(state.Join("state/checkpoints"));
    for (const auto& e : entries.value()) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> was = names();
  write("new.txt", "changed since\n");
  Snapshot before = *Capture(dir);
  std::unique_lock lock(store->Lock());
  bool asked = false;
  auto dropped = store->recordCheckpoint(*session, before,
                                         Store::LateAfter{[&]() -> const Snapshot* {
                                                            asked = true;
                                                            return nullptr;
                                                          },
                                                          0});
  EXPECT_FALSE(dropped);
  EXPECT_TRUE(asked);
  EXPECT_EQ(session->Backup, first);
  EXPECT_EQ(names(), was);  // no record, no temporary file left

  // The next record is still written against the one before the dropped one, and reads back
  // whole: Before as captured, After as handed over once Before's part was written.
  Snapshot after = before;
  after.Files["new.txt"] = File{"after\n", 0644};
  auto kept = store->recordCheckpoint(*session, before, Store::LateAfter{[&] { return &after; }, 6});
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(session->Backup, *kept);
  EXPECT_TRUE(base::ReadFile(*kept)->starts_with("{\"Previous\":\"" + base::filepath::Base(first) + "\""));
  auto j = readCheckpoint(*kept);
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ(j->Before, before);
  EXPECT_EQ(j->After, after);
}

TEST_F(HunkActionsTest, CheckpointsStayBoundedAndOtherSessionsKeepTheirs) {
  // Another session's record, and a stray file, stay whatever this session does.
  auto other = store->Create(repo.Dir(), "other");
  ASSERT_TRUE(other) << other.error().Message();
  auto otherRollback = store->Preview(**other, false);
  ASSERT_TRUE(otherRollback) << otherRollback.error().Message();
  ASSERT_TRUE(store->Apply(**other, *otherRollback));
  const std::string otherRecord = (*other)->Backup;
  ASSERT_TRUE(base::WriteFile(state.Join("state/checkpoints/notes.txt"), "mine\n"));

  auto ownRecords = [&] {
    int n = 0;
    auto entries = base::ReadDir(state.Join("state/checkpoints"));
    for (const auto& e : entries.value()) {
      if (e.name.starts_with(session->ID + "-")) ++n;
    }
    return n;
  };
  auto act = [&](Store& st, Session& s, int i) {
    bool stage = i % 2 == 0;
    auto p = st.PreviewHunk(
        s, stage ? req("Unstaged", "Stage", "a.txt", kOld, kNew, {1, 1, 1, 1})
                 : req("Staged", "Unstage", "a.txt", kOld, "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\n", {1, 1, 1, 1}));
    ASSERT_TRUE(p) << i << ": " << p.error().Message();
    ASSERT_TRUE(st.ApplyHunk(s, *p)) << i;
  };
  int most = 0;
  for (int i = 0; i < 3 * kCheckpointChain + 3; ++i) {
    act(*store, *session, i);
    most = std::max(most, ownRecords());
  }
  EXPECT_LE(most, kCheckpointChain + 1);
  EXPECT_GT(most, kCheckpointChain);  // the chain before the latest one is kept while it is young

  // A store opened afresh starts a whole record: the records before the two latest chains go.
  Snapshot before = *Capture(dir);
  auto reopened = Store::New(state.Join("state"));
  ASSERT_TRUE(reopened) << reopened.error().Message();
  std::shared_ptr<Session> back;
  for (const auto& s : (*reopened)->Sessions()) {
    if (s->ID == session->ID) back = s;
  }
  ASSERT_TRUE(back);
  act(**reopened, *back, 1);
  EXPECT_LE(ownRecords(), kCheckpointChain + 1);
  // The latest record still undoes the action.
  auto r = (*reopened)->Preview(*back, true);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE((*reopened)->Apply(*back, *r));
  EXPECT_EQ(*Capture(dir), before);
  EXPECT_TRUE(readCheckpoint(otherRecord));
  EXPECT_TRUE(base::Exists(state.Join("state/checkpoints/notes.txt")));
}

}  // namespace
}  // namespace workspace
