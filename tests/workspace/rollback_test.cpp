// Rollback and restore of sessions with real git: bytes and modes of every kind of file, untracked
// and ignored files, staged changes and an agent's commit; the refusals; a concurrent writer
// during the apply; and a process killed at each step boundary.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

std::string head(const std::string& dir) {
  return std::string(base::TrimSpace(*Git(dir, "rev-parse", "HEAD")));
}

class RollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::New(state.Join("state"));
    ASSERT_TRUE(s) << s.error().Message();
    store = std::move(*s);
  }

  // A session made from a repository of binary, empty, executable and ignored files.
  Session& makeSession() {
    repo.Init()
        .Write("text.txt", "one\ntwo\n")
        .Write("bin/nul.bin", std::string("a\0b\r\n\xff\xfe", 7))
        .Write("empty", "")
        .Write("exec.sh", "#!/bin/sh\n")
        .Write("priv.txt", "secret\n")
        .Write("gone.txt", "deleted by the agent\n")
        .Write("committed.txt", "before commit\n")
        .Write(".gitignore", "*.log\n");
    EXPECT_TRUE(base::Chmod(repo.Join("exec.sh"), 0755));
    repo.CommitAll("base");
    auto s = store->Create(repo.Dir(), "task");
    EXPECT_TRUE(s) << s.error().Message();
    session = *s;
    return *session;
  }

  // What an agent does: a commit, a staged change, edits of bytes and modes, new, deleted and
  // ignored files.
  void agentWork(const Session& ses) {
    std::string d = ses.Dir;
    ASSERT_TRUE(base::WriteFile(d + "/committed.txt", "after commit\n"));
    repo.GitIn(d, {"commit", "-qam", "agent commit"});
    ASSERT_TRUE(base::WriteFile(d + "/text.txt", "one\nstaged\n"));
    repo.GitIn(d, {"add", "text.txt"});
    ASSERT_TRUE(base::WriteFile(d + "/text.txt", "one\nstaged\nunstaged\r\n"));
    ASSERT_TRUE(base::WriteFile(d + "/bin/nul.bin", std::string("\0\0\r", 3)));
    ASSERT_TRUE(base::Chmod(d + "/priv.txt", 0600));
    ASSERT_TRUE(base::Chmod(d + "/exec.sh", 0644));
    ASSERT_TRUE(base::Remove(d + "/gone.txt"));
    ASSERT_TRUE(base::MakeDirAll(d + "/new"));
    ASSERT_TRUE(base::WriteFile(d + "/new/untracked.bin", std::string("\x80\0\r", 3)));
    ASSERT_TRUE(base::Chmod(d + "/new/untracked.bin", 0444));
    ASSERT_TRUE(base::WriteFile(d + "/new/run.sh", "#!/bin/sh\necho\n"));
    ASSERT_TRUE(base::Chmod(d + "/new/run.sh", 0755));
    ASSERT_TRUE(base::WriteFile(d + "/debug.log", "ignored\n"));
  }

  Snapshot capture() {
    auto c = Capture(session->Dir);
    EXPECT_TRUE(c) << c.error().Message();
    return c ? *c : Snapshot{};
  }

  base::Status rollback(bool restoring) {
    auto p = store->Preview(*session, restoring);
    if (!p) return base::Fail(p.error());
    return store->Apply(*session, *p);
  }

  support::TempDir state{"pelko-rollback-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> session;
};

TEST_F(RollbackTest, RollbackRestoreAlternateWithBytesModesIndexAndHead) {
  Session& ses = makeSession();
  agentWork(ses);
  Snapshot work = capture();
  ASSERT_NE(work.Head, ses.Base.Head);
  ASSERT_NE(work.Index, ses.Base.Index);
  EXPECT_EQ(work.Files.at("new/untracked.bin").Mode, 0444u);
  EXPECT_EQ(work.Files.at("priv.txt").Mode, 0600u);
  EXPECT_FALSE(work.Files.contains("debug.log"));

  auto p = store->Preview(ses, false);
  ASSERT_TRUE(p) << p.error().Message();
  // text, nul.bin, priv (mode), exec (mode), gone, committed, two new files.
  EXPECT_EQ(p->Files, 8);
  EXPECT_FALSE(p->Restoring);
  EXPECT_EQ(p->Digest, digest(work));
  ASSERT_TRUE(store->Apply(ses, *p)) << store->Apply(ses, *p).error().Message();

  Snapshot rolled = capture();
  EXPECT_EQ(rolled, ses.Base);
  EXPECT_EQ(head(ses.Dir), ses.Base.Head);
  EXPECT_FALSE(base::Exists(ses.Dir + "/new/untracked.bin"));
  EXPECT_EQ(base::Lstat(ses.Dir + "/gone.txt")->mode & 0777, 0644u);
  EXPECT_EQ(*base::ReadFile(ses.Dir + "/debug.log"), "ignored\n");
  EXPECT_TRUE(base::Exists(ses.Dir + "/new"));  // folders that become empty stay
  EXPECT_TRUE(repo.GitIn(ses.Dir, {"status", "--porcelain"}) == "");
  EXPECT_FALSE(ses.Backup.empty());

  // Restore brings back every byte and mode, the staged change and the agent's commit.
  auto r = store->Preview(ses, true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Files, 8);
  EXPECT_EQ(r->Target, work);
  ASSERT_TRUE(store->Apply(ses, *r));
  EXPECT_EQ(capture(), work);
  EXPECT_EQ(base::Lstat(ses.Dir + "/new/untracked.bin")->mode & 0777, 0444u);
  EXPECT_EQ(*base::ReadFile(ses.Dir + "/debug.log"), "ignored\n");

  // A second restore rolls back again, a third brings the work back.
  ASSERT_TRUE(rollback(true));
  EXPECT_EQ(capture(), ses.Base);
  ASSERT_TRUE(rollback(true));
  EXPECT_EQ(capture(), work);
  size_t records = 0;
  auto entries = base::ReadDir(store->Root() + "/checkpoints");
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) records += e.name.ends_with(".json");
  EXPECT_EQ(records, 4u);
}

TEST_F(RollbackTest, UntouchedSessionCountsZeroAndStillRecordsCheckpoint) {
  Session& ses = makeSession();
  auto p = store->Preview(ses, false);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Files, 0);
  ASSERT_TRUE(store->Apply(ses, *p));
  EXPECT_FALSE(ses.Backup.empty());
  EXPECT_EQ(capture(), ses.Base);
}

TEST_F(RollbackTest, FileOfSixteenMebibytesRoundTrips) {
  repo.Init().Write("a.txt", "a\n").CommitAll("base");
  auto s = store->Create(repo.Dir(), "big");
  ASSERT_TRUE(s) << s.error().Message();
  session = *s;
  std::string big(kSnapshotFileLimit, 'x');
  for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i % 256);
  ASSERT_TRUE(base::WriteFile(session->Dir + "/big.bin", big));
  Snapshot work = capture();
  ASSERT_TRUE(rollback(false));
  EXPECT_FALSE(base::Exists(session->Dir + "/big.bin"));
  ASSERT_TRUE(rollback(true));
  EXPECT_EQ(*base::ReadFile(session->Dir + "/big.bin"), big);
  EXPECT_EQ(capture(), work);
}

// A base of some megabytes is held as its text in sessions.json once the session is made (none of
// its files' bytes in memory), and rollback, restore and a store opened again still give every
// byte. Both sizes: one whose text the save streams while the files are read, one past that.
TEST_F(RollbackTest, ALargeBaseIsHeldAsItsSavedTextAndRollsBackExactly) {
  for (const int files : {70, 420}) {
    SCOPED_TRACE(files);
    support::GitRepo r;
    r.Init();
    std::map<std::string, std::string> wrote;
    for (int i = 0; i < files; ++i) {
      // Sizes of every remainder by three, one empty file, bytes of every value.
      std::string data(i == 7 ? 0 : 60000 + i, '\0');
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 131 + i) % 256);
      std::string name = fmt::format("d{}/f{:03}.bin", i % 6, i);
      r.Write(name, data);
      wrote[name] = std::move(data);
    }
    r.CommitAll("base");
    auto s = store->Create(r.Dir(), "large");
    ASSERT_TRUE(s) << s.error().Message();
    session = *s;
    const Session& ses = **s;
    ASSERT_EQ(ses.Base.Files.size(), wrote.size());
    for (const auto& [name, f] : ses.Base.Files) EXPECT_TRUE(f.Data.Base64()) << name;
    EXPECT_EQ(capture(), ses.Base);
    for (const auto& [name, data] : wrote) EXPECT_EQ(ses.Base.Files.at(name).Data, data) << name;

    // The agent rewrites every file (some to other sizes), removes one and adds one.
    for (const auto& [name, data] : wrote) {
      std::string next = data;
      if (!next.empty()) next[0] = static_cast<char>(next[0] ^ 0x55);
      if (name.ends_with("1.bin")) next += "more";
      ASSERT_TRUE(base::WriteFile(ses.Dir + "/" + name, next));
    }
    ASSERT_TRUE(base::Remove(ses.Dir + "/d0/f000.bin"));
    ASSERT_TRUE(base::WriteFile(ses.Dir + "/added.txt", "new\n"));
    Snapshot work = capture();

    ASSERT_TRUE(rollback(false));
    EXPECT_EQ(capture(), ses.Base);
    for (const auto& [name, data] : wrote) EXPECT_EQ(*base::ReadFile(ses.Dir + "/" + name), data) << name;
    EXPECT_FALSE(base::Exists(ses.Dir + "/added.txt"));
    ASSERT_TRUE(rollback(true));
    EXPECT_EQ(capture(), work);

    auto again = Store::New(store->Root());
    ASSERT_TRUE(again) << again.error().Message();
    auto listed = (*again)->Sessions();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back()->Base, ses.Base);
  }
}

TEST_F(RollbackTest, RefusalsLeaveEverythingAsItWas) {
  Session& ses = makeSession();
  auto none = store->Preview(ses, true);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no rollback backup");

  agentWork(ses);
  // A change between preview and apply.
  auto p = store->Preview(ses, false);
  ASSERT_TRUE(p);
  ASSERT_TRUE(base::WriteFile(ses.Dir + "/text.txt", "late edit\n"));
  Snapshot edited = capture();
  auto late = store->Apply(ses, *p);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "files changed since preview; refresh before rollback");
  EXPECT_EQ(capture(), edited);
  EXPECT_TRUE(ses.Backup.empty());

  // A folder where the base has a file (the file removed from the index too, so that the capture
  // sees only the folder's file): refused before any file is written.
  repo.GitIn(ses.Dir, {"rm", "-q", "--cached", "gone.txt"});
  ASSERT_TRUE(base::MakeDirAll(ses.Dir + "/gone.txt"));
  ASSERT_TRUE(base::WriteFile(ses.Dir + "/gone.txt/inner", "x"));
  Snapshot withFolder = capture();
  auto folder = rollback(false);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "partial rollback; recovery checkpoint " + ses.Backup +
                                          ": refusing to overwrite non-file gone.txt");
  EXPECT_EQ(capture(), withFolder);
  ASSERT_TRUE(base::RemoveAll(ses.Dir + "/gone.txt"));

  // An edit after the last operation refuses the restore.
  ASSERT_TRUE(rollback(false));
  ASSERT_TRUE(base::WriteFile(ses.Dir + "/text.txt", "edited after rollback\n"));
  Snapshot after = capture();
  auto restore = store->Preview(ses, true);
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().Message(), "files changed after rollback; automatic undo refused");
  EXPECT_EQ(capture(), after);

  // A checkpoint of another session.
  Session other = ses;
  other.ID = ID();
  other.Dir = store->Root() + "/worktrees/" + other.ID;
  ASSERT_TRUE(base::Rename(ses.Dir, other.Dir));
  repo.Git("worktree", "repair", other.Dir);
  auto foreign = store->Preview(other, true);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().Message(), "backup belongs to another session");
}

// The restore's apply reads the checkpoint its preview read only while that file is unchanged: a
// checkpoint file replaced in between (here by one naming another session) is read again.
TEST_F(RollbackTest, CheckpointReplacedBetweenPreviewAndApplyIsReadAgain) {
  Session& ses = makeSession();
  agentWork(ses);
  ASSERT_TRUE(rollback(false));
  Snapshot rolled = capture();
  auto r = store->Preview(ses, true);
  ASSERT_TRUE(r) << r.error().Message();
  std::string text = *base::ReadFile(ses.Backup);
  size_t at = text.rfind(ses.ID);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, ses.ID.size(), ID());
  ASSERT_TRUE(base::Remove(ses.Backup));  // a new file: another identity whatever the clock
  ASSERT_TRUE(base::WriteFile(ses.Backup, text, 0600));
  std::string backup = ses.Backup;
  auto applied = store->Apply(ses, *r);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "backup belongs to another session");
  EXPECT_EQ(capture(), rolled);
  EXPECT_EQ(ses.Backup, backup);
}

TEST_F(RollbackTest, SymbolicLinksAreRefusedAndNeverWrittenThrough) {
  Session& ses = makeSession();
  support::TempDir outside{"pelko-outside-*"};
  std::string secret = outside.Write("secret", "outside bytes\n");

  // An agent-made link refuses the capture.
  ASSERT_TRUE(base::Symlink(secret, ses.Dir + "/link"));
  auto link = store->Preview(ses, false);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Message(), "checkpoint only supports regular files: link");
  ASSERT_TRUE(base::Remove(ses.Dir + "/link"));

  // A folder swapped for a link refuses it too (the link is listed before the files below it).
  ASSERT_TRUE(base::Rename(ses.Dir + "/bin", ses.Dir + "/bin-real"));
  ASSERT_TRUE(base::Symlink(ses.Dir + "/bin-real", ses.Dir + "/bin"));
  auto parent = store->Preview(ses, false);
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().Message(), "checkpoint only supports regular files: bin");
  ASSERT_TRUE(base::Remove(ses.Dir + "/bin"));
  ASSERT_TRUE(base::Rename(ses.Dir + "/bin-real", ses.Dir + "/bin"));

  // A file turned into a link to an outside file after the preview, before the first pass and
  // just before its own write: the outside file is never written.
  for (std::string_view when : {"checkpoint", "write"}) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(base::WriteFile(ses.Dir + "/text.txt", "agent text\n"));
    auto p = store->Preview(ses, false);
    ASSERT_TRUE(p) << p.error().Message();
    store->SetStepHook([&](std::string_view step, std::string_view path) {
      if (step == when && (step == "checkpoint" || path == "text.txt")) {
        (void)base::Remove(ses.Dir + "/text.txt");
        (void)base::Symlink(secret, ses.Dir + "/text.txt");
      }
    });
    auto applied = store->Apply(ses, *p);
    store->SetStepHook({});
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().Message().find("text.txt"), std::string::npos) << applied.error().Message();
    EXPECT_EQ(*base::ReadFile(secret), "outside bytes\n");
    EXPECT_EQ(*base::ReadLink(ses.Dir + "/text.txt"), secret);
    ASSERT_TRUE(base::Remove(ses.Dir + "/text.txt"));
  }
}

// A write by another process after the apply's capture is never lost: the file is left as the
// writer left it, the files already written are put back, and the error names the file and the
// checkpoint.
TEST_F(RollbackTest, ConcurrentWriteAfterCaptureIsKept) {
  Session& ses = makeSession();
  agentWork(ses);
  Snapshot work = capture();
  auto p = store->Preview(ses, false);
  ASSERT_TRUE(p);
  store->SetStepHook([&](std::string_view step, std::string_view path) {
    if (step == "write" && path == "priv.txt") {
      base::Command c;
      c.argv = {"sh", "-c", "printf 'agent wrote this' > \"$1\"", "sh", ses.Dir + "/priv.txt"};
      auto r = base::Run(c);
      ASSERT_TRUE(r && r->Success());
    }
  });
  auto applied = store->Apply(ses, *p);
  store->SetStepHook({});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(),
            "priv.txt changed since the capture; it was left as it is and no other file was "
            "changed; recovery checkpoint " +
                ses.Backup);
  EXPECT_EQ(*base::ReadFile(ses.Dir + "/priv.txt"), "agent wrote this");
  Snapshot now = capture();
  Snapshot expected = work;
  expected.Files["priv.txt"].Data = "agent wrote this";
  EXPECT_EQ(now, expected);  // bin/nul.bin, committed.txt, exec.sh, gone.txt were put back
}

// The capture keeps the files it read by their sums and the record reads them again: a file
// rewritten (same size and bits) once the apply has captured, before its record is written, is
// refused there, and nothing else changes, for a rollback and for a restore.
TEST_F(RollbackTest, AFileRewrittenBetweenTheCaptureAndTheRecordIsRefused) {
  Session& ses = makeSession();
  agentWork(ses);
  const std::string headBefore = head(ses.Dir);
  auto records = [&] {
    std::set<std::string> out;
    if (auto list = base::ReadDir(store->Root() + "/checkpoints")) {
      for (const auto& e : *list) out.insert(e.name);
    }
    return out;
  };
  auto rewriteAt = [&](const std::string& rel, const std::string& data) {
    store->SetStepHook([&ses, rel, data](std::string_view step, std::string_view) {
      if (step == "captured") {
        ASSERT_TRUE(base::WriteFile(ses.Dir + "/" + rel, data));
      }
    });
  };

  auto p = store->Preview(ses, false);
  ASSERT_TRUE(p) << p.error().Message();
  rewriteAt("text.txt", "ONE\nstaged\nunstaged\r\n");
  auto applied = store->Apply(ses, *p);
  store->SetStepHook({});
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("text.txt changed since the capture"), std::string::npos)
      << applied.error().Message();
  Snapshot expected = p->Current;
  expected.Files["text.txt"].Data = "ONE\nstaged\nunstaged\r\n";
  EXPECT_EQ(capture(), expected);
  EXPECT_EQ(head(ses.Dir), headBefore);
  EXPECT_TRUE(ses.Backup.empty());
  EXPECT_TRUE(records().empty());

  // A restore once a rollback went through: its record is written against the rollback's, whose
  // After the files still are, so it carries none of them; the rewrite is refused just before the
  // file would be written, and every file is left as it was.
  ASSERT_TRUE(rollback(false));
  const std::string rolledHead = head(ses.Dir);
  Snapshot rolled = capture();
  auto r = store->Preview(ses, true);
  ASSERT_TRUE(r) << r.error().Message();
  rewriteAt("text.txt", "ONE\ntwo\n");
  auto restored = store->Apply(ses, *r);
  store->SetStepHook({});
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().Message().find("text.txt changed since the capture"), std::string::npos)
      << restored.error().Message();
  rolled.Files["text.txt"].Data = "ONE\ntwo\n";
  EXPECT_EQ(capture(), rolled);
  EXPECT_EQ(head(ses.Dir), rolledHead);
}

// ---- a process killed at each step boundary ----

// Every entry under `dir` (outside .git) whose name holds ".pelko-".
std::vector<std::string> rollbackTemporaries(const std::string& dir) {
  std::vector<std::string> found;
  auto entries = base::ReadDir(dir);
  if (!entries) return found;
  for (const auto& e : *entries) {
    std::string path = dir + "/" + e.name;
    if (e.name.find(".pelko-") != std::string::npos) found.push_back(path);
    if (e.type == base::FileType::kDirectory && e.name != ".git") {
      for (auto& p : rollbackTemporaries(path)) found.push_back(std::move(p));
    }
  }
  return found;
}

// Runs in a child process: opens the store, applies a rollback, restore or stage, and kills
// itself at the named step.
TEST(RollbackCrashChild, Run) {
  auto root = base::GetEnv("PELKO_CRASH_ROOT");
  if (!root) GTEST_SKIP() << "runs only as the crash test's child";
  std::string id = *base::GetEnv("PELKO_CRASH_SESSION");
  std::string at = *base::GetEnv("PELKO_CRASH_STEP");
  int nth = std::atoi(base::GetEnv("PELKO_CRASH_NTH")->c_str());
  std::string action = *base::GetEnv("PELKO_CRASH_ACTION");
  auto store = Store::New(*root);
  ASSERT_TRUE(store);
  std::shared_ptr<Session> ses;
  for (auto& s : (*store)->Sessions()) {
    if (s->ID == id) ses = s;
  }
  ASSERT_TRUE(ses);
  int seen = 0;
  (*store)->SetStepHook([&](std::string_view step, std::string_view) {
    if (step == at && ++seen == nth) ::kill(::getpid(), SIGKILL);
  });
  if (action == "stage") {
    HunkRequest r{ses->ID, "Unstaged", "", "Stage", "", "", {}, true};
    auto p = (*store)->PreviewHunk(*ses, r);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_TRUE((*store)->ApplyHunk(*ses, *p));
  } else {
    auto p = (*store)->Preview(*ses, action == "restore");
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_TRUE((*store)->Apply(*ses, *p));
  }
}

TEST_F(RollbackTest, KilledAtEachStepTheRestoreBringsBackEveryByteAndMode) {
  struct Case {
    std::string action, step;
    int nth;
  };
  // Each case ends with the restore, so a rollback case starts from the agent's work; once the
  // restore case has run, the session stays rolled back, so it comes last.
  std::vector<Case> cases = {
      {"rollback", "checkpoint", 1}, {"rollback", "write", 1},     {"rollback", "write", 4},
      {"rollback", "rename", 2},     {"rollback", "read-tree", 1}, {"rollback", "update-ref", 1},
      {"stage", "checkpoint", 1},    {"stage", "publish", 1},      {"restore", "write", 3},
  };

  Session& ses = makeSession();
  agentWork(ses);
  std::string exe(PATH_MAX, '\0');
  exe.resize(static_cast<size_t>(::readlink("/proc/self/exe", exe.data(), exe.size())));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " killed at " + c.step + " #" + std::to_string(c.nth));
    std::unique_ptr<Store> fresh;
    if (c.action == "restore") {
      // Something to restore: a rollback done to completion first.
      auto s = Store::New(store->Root());
      ASSERT_TRUE(s);
      auto p = (*s)->Preview(*(*s)->Sessions()[0], false);
      ASSERT_TRUE(p) << p.error().Message();
      ASSERT_TRUE((*s)->Apply(*(*s)->Sessions()[0], *p));
    }
    Snapshot before = capture();
    base::Command child;
    child.argv = {exe, "--gtest_filter=RollbackCrashChild.Run"};
    base::Env env = base::Environ();
    // The child runs one named test: a shard or result file of this run must not filter it
    // out or be overwritten by it.
    for (const char* key :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
      base::EnvUnset(env, key);
    base::EnvSet(env, "PELKO_CRASH_ROOT", store->Root());
    base::EnvSet(env, "PELKO_CRASH_SESSION", ses.ID);
    base::EnvSet(env, "PELKO_CRASH_STEP", c.step);
    base::EnvSet(env, "PELKO_CRASH_NTH", std::to_string(c.nth));
    base::EnvSet(env, "PELKO_CRASH_ACTION", c.action);
    child.env = env;
    auto r = base::Run(child);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->signal, SIGKILL) << r->out << r->err;

    // Killed with a file's new content complete but not yet in place: its temporary is there, and
    // the paths being written are recorded beside the checkpoint. Files of the same pattern that
    // are not the operation's own (another operation's, a name not written, a link, a folder)
    // are planted beside it and must survive the sweep.
    std::vector<std::string> planted;
    support::TempDir outside;
    outside.Write("target", "outside");
    if (c.step == "rename") {
      std::vector<std::string> temps = rollbackTemporaries(ses.Dir);
      ASSERT_EQ(temps.size(), 1u);
      std::string name = base::filepath::Base(temps[0]);
      size_t mark = name.find(".pelko-");
      ASSERT_NE(mark, std::string::npos);
      std::string op = name.substr(mark + 7, 16);
      std::string dir = base::filepath::Dir(temps[0]);
      std::string own = name.substr(1, mark - 1);
      // The record (a short one is a symbolic link whose target is its text) names the file.
      const std::string record = store->Root() + "/checkpoints/" + ses.ID + "-" + op + ".writes";
      auto recorded = base::Lstat(record);
      ASSERT_TRUE(recorded) << record;
      auto listed =
          recorded->type == base::FileType::kSymlink ? base::ReadLink(record) : base::ReadFile(record);
      ASSERT_TRUE(listed);
      EXPECT_NE(listed->find(own), std::string::npos) << *listed;
      planted = {dir + "/." + own + ".pelko-0123456789abcdef-0123456789ab",
                 dir + "/.unwritten.pelko-" + op + "-0123456789ab",
                 dir + "/." + own + ".pelko-" + op + "-0123456789abc",
                 dir + "/" + own + ".pelko-" + op + "-0123456789ab"};
      for (const auto& p : planted) ASSERT_TRUE(base::WriteFile(p, "someone else's"));
      std::string link = dir + "/." + own + ".pelko-" + op + "-aaaaaaaaaaaa";
      ASSERT_EQ(::symlink(outside.Join("target").c_str(), link.c_str()), 0);
      std::string folder = dir + "/." + own + ".pelko-" + op + "-bbbbbbbbbbbb";
      ASSERT_TRUE(base::MakeDir(folder));
      planted.push_back(link);
      planted.push_back(folder);
    }

    // A fresh store on the same root: sessions.json loads and names a complete checkpoint.
    auto reopened = Store::New(store->Root());
    ASSERT_TRUE(reopened) << reopened.error().Message();
    Session& back = *(*reopened)->Sessions()[0];
    auto journal = readCheckpoint(back.Backup);
    ASSERT_TRUE(journal) << journal.error().Message();
    EXPECT_EQ(journal->Before, before);
    // A hunk action killed while it held git's index lock leaves the lock, as a killed git
    // does; it is removed by hand, as git itself asks.
    std::string gitDir(base::TrimSpace(*Git(ses.Dir, "rev-parse", "--absolute-git-dir")));
    if (c.action == "stage") {
      EXPECT_TRUE(base::Exists(gitDir + "/index.lock"));
      ASSERT_TRUE(base::Remove(gitDir + "/index.lock"));
    }
    // The operation's own temporaries and its record of paths are gone; nothing else was touched.
    for (const auto& p : planted) {
      EXPECT_TRUE(base::Lstat(p)) << p;
      (void)base::RemoveAll(p);
    }
    EXPECT_EQ(*base::ReadFile(outside.Join("target")), "outside");
    EXPECT_EQ(rollbackTemporaries(ses.Dir), std::vector<std::string>{});
    auto records = base::ReadDir(store->Root() + "/checkpoints");
    ASSERT_TRUE(records);
    for (const auto& e : *records) EXPECT_FALSE(e.name.ends_with(".writes")) << e.name;
    auto p = (*reopened)->Preview(back, true);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_TRUE((*reopened)->Apply(back, *p)) << (*reopened)->Apply(back, *p).error().Message();
    EXPECT_EQ(capture(), before);
    session->Backup = back.Backup;
  }
}

}  // namespace
}  // namespace workspace
