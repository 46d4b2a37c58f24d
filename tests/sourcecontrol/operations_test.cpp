// Continue and abort of merges, rebases, cherry-picks and reverts that git stopped on a conflict.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/file.h"
#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;
using testing::ReadOr;

// c.txt: "base" -> "theirs" on branch theirs; "ours" then "later" on main. Each operation below
// stops on a conflict in c.txt.
void Diverge(Fixture& f) {
  f.git.Write("c.txt", "base\n").CommitAll("base");
  f.git.Checkout("theirs", true).Write("c.txt", "theirs\n").CommitAll("theirs");
  f.git.Checkout("main").Write("c.txt", "ours\n").CommitAll("ours");
  f.git.Write("c.txt", "later\n").CommitAll("later");
}

void Start(Fixture& f, const std::string& op) {
  std::vector<std::string> args;
  if (op == "merge") args = {"merge", "--no-edit", "theirs"};
  if (op == "rebase") args = {"rebase", "theirs"};
  if (op == "cherry-pick") args = {"cherry-pick", "theirs"};
  if (op == "revert") args = {"revert", "--no-edit", "HEAD~1"};
  auto r = f.git.Run(args);
  ASSERT_NE(r.exit_code, 0) << op << " did not stop";
}

void Resolve(Fixture& f) { f.git.Write("c.txt", "resolved\n").Add({"c.txt"}); }

OperationOutcome RunOp(Fixture& f, const std::string& op, bool abort, const std::string& message) {
  auto plan = f.manager.PreviewOperation(&f.repo, op, abort, message);
  if (!plan) return OperationOutcome{{}, plan.error()};
  return f.manager.ApplyOperation(&f.repo, *plan);
}

// A second commit on theirs changing a.txt and c.txt again, and adding n.txt when `added`.
void TheirsAgain(Fixture& f, bool added) {
  f.git.Checkout("theirs");
  f.git.Write("a.txt", "theirs a\n").Write("c.txt", "theirs again\n");
  if (added) f.git.Write("n.txt", "new\n");
  f.git.CommitAll("more theirs");
  f.git.Checkout("main");
}

// Previews `op`, edits `rel` and expects the apply to refuse without leaving a record; the
// preview's count of files.
int64_t EditAfterPreviewIsRefused(Fixture& f, const std::string& op, bool abort, const std::string& rel) {
  auto plan = f.manager.PreviewOperation(&f.repo, op, abort, abort ? "" : "picked");
  EXPECT_TRUE(plan) << Msg(plan);
  if (!plan) return -1;
  EXPECT_TRUE(base::WriteFile(f.git.Join(rel), "edited after the preview\n"));
  OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
  EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview");
  EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  return plan->Count();
}

// The names of a record's files.
std::vector<std::string> RecordedFiles(const base::Json& record) {
  std::vector<std::string> names;
  for (const auto& [name, image] : record["Files"].items()) names.push_back(name);
  return names;
}

TEST(Operations, ContinueAndAbortOfEachOperation) {
  for (std::string op : {"merge", "rebase", "cherry-pick", "revert"}) {
    SCOPED_TRACE(op);
    Fixture f;
    Diverge(f);
    Start(f, op);
    std::string other = op == "merge" ? "rebase" : "merge";
    EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, other, false, "")),
              "Git operation changed; refresh its state");
    EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, op, false, "")),
              "resolve conflicts and stage the files before continuing");
    ASSERT_TRUE(base::WriteFile(f.git.Join(".git/index.lock"), ""));
    EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, op, true, "")), "git index is busy");
    ASSERT_TRUE(base::Remove(f.git.Join(".git/index.lock")));

    // Abort is allowed with unmerged entries.
    std::string head = f.git.Git("rev-parse", "main");
    OperationOutcome aborted = RunOp(f, op, true, "");
    ASSERT_TRUE(aborted.Ok()) << aborted.Err->Message();
    EXPECT_EQ(aborted.Value.Remaining, "");
    EXPECT_FALSE(aborted.Value.Conflicts);
    EXPECT_EQ(f.git.Git("rev-parse", "HEAD"), head);
    EXPECT_EQ(ReadOr(f.git.Join("c.txt")), "later\n");
    auto record = base::ParseJson(ReadOr(aborted.Value.Recovery));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["Ran"], true);
    EXPECT_EQ((*record)["Complete"], true);
    EXPECT_EQ((*record)["Operation"], op);
    EXPECT_TRUE((*record)["Files"].contains("c.txt"));
    EXPECT_EQ(Names(f.Records("source-operations")).size(), 3u);  // draft, final, latest

    // Continue after resolving, with a message that only non-rebase continues write.
    Start(f, op);
    Resolve(f);
    OperationOutcome done = RunOp(f, op, false, "  finished by hand \n");
    // A rebase replays two commits and stops on each.
    for (int i = 0; i < 2 && done.Ok() && done.Value.Conflicts; ++i) {
      Resolve(f);
      done = RunOp(f, op, false, "");
    }
    ASSERT_TRUE(done.Ok()) << done.Err->Message();
    EXPECT_EQ(done.Value.Remaining, "");
    EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), op == "rebase" ? "ours\n" : "finished by hand\n");
    EXPECT_EQ(f.git.Git("--no-optional-locks", "status", "--porcelain"), "");
  }
}

TEST(Operations, AContinueStoppingOnANewConflictReturnsTheRecordAndNoError) {
  Fixture f;
  Diverge(f);
  // Replaying "ours" and "later" onto theirs stops twice.
  Start(f, "rebase");
  Resolve(f);
  OperationOutcome r = RunOp(f, "rebase", false, "");
  ASSERT_TRUE(r.Ok()) << r.Err->Message();
  EXPECT_EQ(r.Value.Remaining, "rebase");
  EXPECT_TRUE(r.Value.Conflicts);
  auto record = base::ParseJson(ReadOr(r.Value.Recovery));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["Stopped"], true);
  EXPECT_EQ((*record)["Complete"], false);
  EXPECT_FALSE((*record)["Error"].get<std::string>().empty());
}

TEST(Operations, AnEditAfterThePreviewRefusesWithoutRecord) {
  Fixture f;
  Diverge(f);
  f.git.Write("other.txt", "untracked\n");
  Start(f, "merge");
  struct Case {
    const char* name;
    const char* rel;
    const char* text;
  } cases[] = {{"working file", "other.txt", "edited\n"}, {"metadata file", ".git/MERGE_MSG", "edited\n"}};
  for (const auto& c : cases) {
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", true, "");
    ASSERT_TRUE(plan) << Msg(plan);
    EXPECT_GE(plan->Count(), 2);
    ASSERT_TRUE(base::WriteFile(f.git.Join(c.rel), c.text));
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview")
        << c.name;
    EXPECT_TRUE(r.Value.Recovery.empty());
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  }
  // A continue that git refuses without a conflict: "stopped", with the final record.
  Resolve(f);
  f.git.Write(".git/hooks/pre-commit", "#!/bin/sh\necho 'rejected by hook' >&2\nexit 1\n");
  ::chmod(f.git.Join(".git/hooks/pre-commit").c_str(), 0755);
  OperationOutcome stopped = RunOp(f, "merge", false, "");
  ASSERT_FALSE(stopped.Ok());
  EXPECT_EQ(stopped.Err->Message(),
            "Git operation stopped; recovery " + stopped.Value.Recovery + ": rejected by hook");
  EXPECT_EQ(stopped.Value.Remaining, "merge");
  EXPECT_FALSE(stopped.Value.Conflicts);
}

// A continue looks for unmerged entries in the index it reads: a conflict brought back after the
// preview is refused as one, with no record written and the merge left as it was. A split index,
// which is not read here, gets the same answer from git's listing. Resolved again, the continue
// goes through.
TEST(Operations, AConflictBroughtBackAfterThePreviewIsRefused) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split index" : "index");
    Fixture f;
    if (split) f.git.Git("config", "core.splitIndex", "true");
    Diverge(f);
    Start(f, "merge");
    Resolve(f);
    // The split index is one this side cannot frame: the listing is git's.
    auto index = readIndex(f.git.Join(".git/index"));
    ASSERT_TRUE(index);
    EXPECT_EQ(ReadIndexEntries(*index).has_value(), !split);
    std::string head = f.git.Git("rev-parse", "HEAD");
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "merged");
    ASSERT_TRUE(plan) << Msg(plan);
    f.git.Git("checkout", "-m", "c.txt");
    ASSERT_NE(f.git.Git("ls-files", "--unmerged"), "");
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "resolve conflicts and stage the files before continuing");
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
    EXPECT_TRUE(base::Exists(f.git.Join(".git/MERGE_HEAD")));
    EXPECT_EQ(f.git.Git("rev-parse", "HEAD"), head);
    Resolve(f);
    OperationOutcome done = RunOp(f, "merge", false, "merged");
    ASSERT_TRUE(done.Ok()) << done.Err->Message();
    EXPECT_EQ(done.Value.Remaining, "");
    EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), "merged\n");
  }
}

// The record is written as text directly; it is exactly the JSON library's compact text of the
// document it reads back as (a missing image, a binary one, an executable one and a name that
// needs escaping included).
TEST(Operations, TheRecordIsTheCompactTextOfItsDocument) {
  Fixture f;
  Diverge(f);
  f.git.Write("na\"ive \xc3\xa9.txt", std::string("bin\0ary\xff\n", 9));
  f.git.Write("run.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(f.git.Join("run.sh").c_str(), 0755), 0);
  Start(f, "merge");
  OperationOutcome r = RunOp(f, "merge", true, "");
  ASSERT_TRUE(r.Ok()) << r.Err->Message();
  std::string text = ReadOr(r.Value.Recovery);
  auto record = base::ParseJson(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(base::DumpJsonCompact(*record), text);
  EXPECT_EQ((*record)["Files"]["run.sh"]["Mode"], 0755);
  EXPECT_EQ((*record)["Files"]["na\"ive \xc3\xa9.txt"]["Data"],
            base::Base64Encode(std::string("bin\0ary\xff\n", 9)));
  EXPECT_TRUE((*record)["Metadata"].contains("MERGE_HEAD"));
}

// The apply compares the paths the preview found. An edit after the preview of a tracked file
// outside them (b.txt, clean and the same in every commit) is one git keeps: a merge's continue or
// abort and a cherry-pick's or a revert's abort go through and leave it. A rebase's abort resets
// every tracked file, so there such an edit is a difference and the abort is refused.
TEST(Operations, AnEditOutsideThePreviewedPathsIsKeptOrRefused) {
  struct Case {
    const char* op;
    bool abort;
    bool refused;
  } cases[] = {{"merge", false, false},
               {"merge", true, false},
               {"cherry-pick", true, false},
               {"revert", true, false},
               {"rebase", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + (c.abort ? " abort" : " continue"));
    Fixture f;
    Diverge(f);
    Start(f, c.op);
    if (!c.abort) Resolve(f);
    auto plan = f.manager.PreviewOperation(&f.repo, c.op, c.abort, "");
    ASSERT_TRUE(plan) << Msg(plan);
    ASSERT_TRUE(base::WriteFile(f.git.Join("b.txt"), "edited after the preview\n"));
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "edited after the preview\n");
    if (c.refused) {
      EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>",
                "HEAD, index, files or Git operation changed since preview");
      EXPECT_TRUE(Names(f.Records("source-operations")).empty());
      EXPECT_EQ(f.git.Git("status", "--porcelain", "--", "b.txt"), " M b.txt\n");
      continue;
    }
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
    auto record = base::ParseJson(ReadOr(r.Value.Recovery));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["Complete"], true);
    EXPECT_FALSE((*record)["Files"].contains("b.txt"));
    EXPECT_EQ(f.git.Git("status", "--porcelain", "--", "b.txt"), " M b.txt\n");
  }
}

// A merge's or a single cherry-pick's abort resets to HEAD keeping local changes: its record holds
// the files whose index entry differs from HEAD's (a.txt changed, n.txt added, c.txt in conflict)
// and the untracked one, and leaves out a tracked file changed only in the work tree (b.txt), which
// the abort keeps. An edit of a recorded file after the preview is still refused, and the record's
// images put back give every file as it was before the abort, byte for byte.
TEST(Operations, AnAbortRecordsTheFilesItWritesExactly) {
  for (std::string op : {"merge", "cherry-pick"}) {
    SCOPED_TRACE(op);
    Fixture f;
    Diverge(f);
    TheirsAgain(f, true);
    f.git.Write("b.txt", "local bee\n").Write("u.txt", "untracked\n");
    Start(f, op);
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "n.txt", "u.txt"};
    std::map<std::string, std::string> before;
    for (const auto& n : names) before[n] = ReadOr(f.git.Join(n));
    ASSERT_EQ(before["n.txt"], "new\n");

    EXPECT_EQ(EditAfterPreviewIsRefused(f, op, true, "a.txt"), 4);
    ASSERT_TRUE(base::WriteFile(f.git.Join("a.txt"), before["a.txt"]));
    // The bytes are the index's again, but git's reset takes a file whose look differs from its
    // entry's in whole seconds as not up to date without reading it: when the rewrite came a second
    // after git wrote the file, the abort would refuse it. The index learns the new look first.
    f.git.Git("update-index", "-q", "--unmerged", "--refresh");

    OperationOutcome r = RunOp(f, op, true, "");
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
    EXPECT_FALSE(base::Exists(f.git.Join("n.txt")));
    EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "local bee\n");
    auto record = base::ParseJson(ReadOr(r.Value.Recovery));
    ASSERT_TRUE(record);
    for (const auto& [name, image] : (*record)["Files"].items()) {
      ASSERT_EQ(image["Exists"], true) << name;
      auto data = base::Base64Decode(image["Data"].get<std::string>());
      ASSERT_TRUE(data) << name;
      ASSERT_TRUE(base::WriteFile(f.git.Join(name), *data));
    }
    EXPECT_EQ(RecordedFiles(*record), (std::vector<std::string>{"a.txt", "c.txt", "n.txt", "u.txt"}));
    for (const auto& n : names) EXPECT_EQ(ReadOr(f.git.Join(n)), before[n]) << n;
  }
}

// Files an operation wrote moments before the preview (no time lets them settle) are still
// compared exactly: a staged file rewritten after the preview with the same size and its
// modification time put back is refused; unchanged, the abort runs and its record holds the bytes.
TEST(Operations, AFreshFileRewrittenWithItsTimePutBackIsRefused) {
  for (std::string op : {"merge", "cherry-pick"}) {
    SCOPED_TRACE(op);
    Fixture f;
    Diverge(f);
    TheirsAgain(f, false);
    Start(f, op);
    const std::string written = ReadOr(f.git.Join("a.txt"));
    ASSERT_EQ(written, "theirs a\n");
    auto plan = f.manager.PreviewOperation(&f.repo, op, true, "");
    ASSERT_TRUE(plan) << Msg(plan);
    struct stat old {};
    ASSERT_EQ(::lstat(f.git.Join("a.txt").c_str(), &old), 0);
    ASSERT_TRUE(base::WriteFile(f.git.Join("a.txt"), "theirs b\n"));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.git.Join("a.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    struct stat now {};
    ASSERT_EQ(::lstat(f.git.Join("a.txt").c_str(), &now), 0);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    OperationOutcome refused = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(refused.Err ? refused.Err->Message() : "<ok>",
              "HEAD, index, files or Git operation changed since preview");
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "theirs b\n");

    ASSERT_TRUE(base::WriteFile(f.git.Join("a.txt"), written));
    // git's reset takes a file whose look differs from its entry's as not up to date: the index
    // learns the new look first.
    f.git.Git("update-index", "-q", "--unmerged", "--refresh");
    OperationOutcome r = RunOp(f, op, true, "");
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
    EXPECT_NE(ReadOr(r.Value.Recovery).find("\"a.txt\":{\"Data\":\"" + base::Base64Encode(written) + "\""),
              std::string::npos);
  }
}

// The index written moments before the preview and rewritten in place after it with one byte
// changed, the same size and its modification time put back, is refused before git runs; put
// back as it was, the continue goes through.
TEST(Operations, AnIndexRewrittenInPlaceWithItsTimePutBackIsRefused) {
  Fixture f;
  Diverge(f);
  Start(f, "merge");
  Resolve(f);
  const std::string path = f.git.Join(".git/index");
  const std::string bytes = ReadOr(path);
  ASSERT_GT(bytes.size(), 64u);
  auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "merged");
  ASSERT_TRUE(plan) << Msg(plan);
  struct stat old {};
  ASSERT_EQ(::lstat(path.c_str(), &old), 0);
  std::string changed = bytes;
  changed[changed.size() - 1] = static_cast<char>(changed.back() ^ 1);
  {
    // In place: the same file, not one renamed over it.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
    ASSERT_EQ(::close(fd), 0);
  }
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat now {};
  ASSERT_EQ(::lstat(path.c_str(), &now), 0);
  ASSERT_EQ(now.st_ino, old.st_ino);
  ASSERT_EQ(now.st_size, old.st_size);
  ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
  OperationOutcome refused = f.manager.ApplyOperation(&f.repo, *plan);
  EXPECT_EQ(refused.Err ? refused.Err->Message() : "<ok>",
            "HEAD, index, files or Git operation changed since preview");
  EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  EXPECT_TRUE(base::Exists(f.git.Join(".git/MERGE_HEAD")));

  ASSERT_TRUE(base::WriteFile(path, bytes));
  OperationOutcome done = RunOp(f, "merge", false, "merged");
  ASSERT_TRUE(done.Ok()) << done.Err->Message();
  EXPECT_EQ(done.Value.Remaining, "");
  EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), "merged\n");
}

// A merge's or a single cherry-pick's continue commits the index and writes no working file: its
// record holds the untracked files (u.txt) and none of the staged ones, whose edit after the
// preview is kept as a local change beside the commit of what the index held; an edit of the
// untracked file after the preview is still refused.
TEST(Operations, AContinueRecordsTheUntrackedFilesAndKeepsAnEdit) {
  for (std::string op : {"merge", "cherry-pick"}) {
    SCOPED_TRACE(op);
    Fixture f;
    Diverge(f);
    TheirsAgain(f, false);
    f.git.Write("u.txt", "untracked\n");
    Start(f, op);
    Resolve(f);
    EXPECT_EQ(EditAfterPreviewIsRefused(f, op, false, "u.txt"), 1);

    auto plan = f.manager.PreviewOperation(&f.repo, op, false, "picked");
    ASSERT_TRUE(plan) << Msg(plan);
    ASSERT_TRUE(base::WriteFile(f.git.Join("a.txt"), "edited after the preview\n"));
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
    EXPECT_EQ(f.git.Git("show", "HEAD:a.txt"), "theirs a\n");
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "edited after the preview\n");
    auto record = base::ParseJson(ReadOr(r.Value.Recovery));
    ASSERT_TRUE(record);
    EXPECT_EQ(RecordedFiles(*record), (std::vector<std::string>{"u.txt"}));
    EXPECT_EQ((*record)["Files"]["u.txt"]["Data"], base::Base64Encode("edited after the preview\n"));
  }
}

// A rebase's continue on its last pick (nothing left in its todo list) commits the index and
// writes no working file: like a merge's, its record holds the untracked files alone and an edit of
// one after the preview is refused. An edit of the staged file (c.txt) after the preview is one
// git refuses to continue over, leaving it and the rebase as they were; put back, the continue
// commits. With a command left in the todo list (an exec), the staged file is recorded and its
// edit refused.
TEST(Operations, ARebaseContinueOnItsLastPickRecordsTheUntrackedFiles) {
  for (bool commandLeft : {false, true}) {
    SCOPED_TRACE(commandLeft ? "command left" : "last pick");
    Fixture f;
    Diverge(f);
    TheirsAgain(f, false);
    f.git.Write("u.txt", "untracked\n");
    // Only "later" is replayed onto theirs, and it stops on c.txt.
    ASSERT_NE(f.git.Run({"rebase", "--onto", "theirs", "main~1"}).exit_code, 0);
    Resolve(f);
    const std::string todo = f.git.Join(".git/rebase-merge/git-rebase-todo");
    ASSERT_TRUE(base::Exists(todo));
    std::string listed = ReadOr(todo);
    for (const auto& line : base::Split(listed, "\n")) {
      ASSERT_TRUE(line.empty() || line.starts_with("#")) << line;
    }
    if (commandLeft) {
      ASSERT_TRUE(base::WriteFile(todo, "exec true\n" + listed));
      EXPECT_EQ(EditAfterPreviewIsRefused(f, "rebase", false, "c.txt"), 2);
      continue;
    }
    EXPECT_EQ(EditAfterPreviewIsRefused(f, "rebase", false, "u.txt"), 1);

    auto plan = f.manager.PreviewOperation(&f.repo, "rebase", false, "");
    ASSERT_TRUE(plan) << Msg(plan);
    ASSERT_TRUE(base::WriteFile(f.git.Join("c.txt"), "edited after the preview\n"));
    OperationOutcome stopped = f.manager.ApplyOperation(&f.repo, *plan);
    ASSERT_FALSE(stopped.Ok());
    EXPECT_EQ(stopped.Value.Remaining, "rebase");
    EXPECT_FALSE(stopped.Value.Conflicts);
    EXPECT_EQ(ReadOr(f.git.Join("c.txt")), "edited after the preview\n");
    EXPECT_EQ(f.git.Git("show", ":c.txt"), "resolved\n");

    ASSERT_TRUE(base::WriteFile(f.git.Join("c.txt"), "resolved\n"));
    OperationOutcome r = RunOp(f, "rebase", false, "");
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
    EXPECT_EQ(f.git.Git("show", "HEAD:c.txt"), "resolved\n");
    EXPECT_EQ(f.git.Git("log", "-1", "--format=%s"), "later\n");
    auto record = base::ParseJson(ReadOr(r.Value.Recovery));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["Complete"], true);
    // The untracked file as the refused edit left it.
    EXPECT_EQ(RecordedFiles(*record), (std::vector<std::string>{"u.txt"}));
    EXPECT_EQ((*record)["Files"]["u.txt"]["Data"], base::Base64Encode("edited after the preview\n"));
  }
}

// A rebase's abort walks the work tree again before its draft: the files the preview hashed and
// found clean (every entry racy against an index stamped in the past) are taken on their looks.
// A tracked file outside the recorded paths rewritten after the preview with the same size and
// its modification time put back is hashed again and refused; unchanged, the abort goes through
// and the record's images put back give every recorded file as it was, byte for byte.
TEST(Operations, ARebaseAbortTakesCleanFilesOnTheirLooksAndRefusesAnEdit) {
  Fixture f;
  Diverge(f);
  Start(f, "rebase");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  struct timespec back[2];
  back[0].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count() - 100;
  back[0].tv_nsec = 0;
  back[1] = back[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, f.git.Join(".git/index").c_str(), back, 0), 0);
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);

  auto plan = f.manager.PreviewOperation(&f.repo, "rebase", true, "");
  ASSERT_TRUE(plan) << Msg(plan);
  struct stat old;
  ASSERT_EQ(::lstat(f.git.Join("b.txt").c_str(), &old), 0);
  const std::string b = ReadOr(f.git.Join("b.txt"));
  ASSERT_FALSE(b.empty());
  std::string edited = b;
  edited[0] = edited[0] == 'X' ? 'Y' : 'X';
  ASSERT_TRUE(base::WriteFile(f.git.Join("b.txt"), edited));
  struct timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.git.Join("b.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  OperationOutcome refused = f.manager.ApplyOperation(&f.repo, *plan);
  EXPECT_EQ(refused.Err ? refused.Err->Message() : "<ok>",
            "HEAD, index, files or Git operation changed since preview");
  EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  EXPECT_EQ(f.git.Git("status", "--porcelain", "--", "b.txt"), " M b.txt\n");

  ASSERT_TRUE(base::WriteFile(f.git.Join("b.txt"), b));
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  plan = f.manager.PreviewOperation(&f.repo, "rebase", true, "");
  ASSERT_TRUE(plan) << Msg(plan);
  std::map<std::string, std::string> before;
  for (const char* n : {"b.txt", "c.txt"}) before[n] = ReadOr(f.git.Join(n));
  OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << r.Err->Message();
  EXPECT_EQ(r.Value.Remaining, "");
  EXPECT_EQ(ReadOr(f.git.Join("c.txt")), "later\n");
  auto record = base::ParseJson(ReadOr(r.Value.Recovery));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["Complete"], true);
  EXPECT_FALSE((*record)["Files"].contains("b.txt"));
  ASSERT_TRUE((*record)["Files"].contains("c.txt"));
  for (const auto& [name, image] : (*record)["Files"].items()) {
    ASSERT_EQ(image["Exists"], true) << name;
    auto data = base::Base64Decode(image["Data"].get<std::string>());
    ASSERT_TRUE(data) << name;
    ASSERT_TRUE(base::WriteFile(f.git.Join(name), *data));
  }
  for (const auto& [name, text] : before) EXPECT_EQ(ReadOr(f.git.Join(name)), text) << name;
}

// Files last changed well before a look are taken on later looks; an edit that keeps the size
// and puts the times back is still seen (by its change time) and refused.
TEST(Operations, AnOldFileRewrittenWithItsTimesPutBackIsRefused) {
  Fixture f;
  Diverge(f);
  f.git.Write("other.txt", "untracked\n");
  Start(f, "merge");
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  auto plan = f.manager.PreviewOperation(&f.repo, "merge", true, "");
  ASSERT_TRUE(plan) << Msg(plan);
  struct stat before {};
  ASSERT_EQ(::lstat(f.git.Join("other.txt").c_str(), &before), 0);
  ASSERT_TRUE(base::WriteFile(f.git.Join("other.txt"), "editing\n"));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.git.Join("other.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
  EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview");
  EXPECT_TRUE(Names(f.Records("source-operations")).empty());

  // Unchanged old files: the abort runs and its record keeps their bytes.
  ASSERT_TRUE(base::WriteFile(f.git.Join("other.txt"), "untracked\n"));
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  auto fresh = f.manager.PreviewOperation(&f.repo, "merge", true, "");
  ASSERT_TRUE(fresh) << Msg(fresh);
  OperationOutcome done = f.manager.ApplyOperation(&f.repo, *fresh);
  ASSERT_TRUE(done.Ok()) << (done.Err ? done.Err->Message() : "");
  EXPECT_TRUE(done.Value.Remaining.empty());
  std::string record = ReadOr(done.Value.Recovery);
  EXPECT_NE(record.find("\"other.txt\":{\"Data\":\"" + base::Base64Encode("untracked\n") + "\""),
            std::string::npos)
      << record.substr(0, 400);
  EXPECT_EQ(ReadOr(f.git.Join("other.txt")), "untracked\n");
}

// HEAD's branch moved by another process between the preview and the apply, in a loose ref or in
// packed-refs alone, is refused with no record left, and HEAD stays where that process put it.
TEST(Operations, BranchMovedByAnotherProcessIsRefused) {
  Fixture f;
  Diverge(f);
  Start(f, "merge");
  Resolve(f);
  const std::string branch(base::TrimSpace(f.git.Git("symbolic-ref", "HEAD")));
  const std::string head(base::TrimSpace(f.git.Git("rev-parse", "HEAD")));
  const std::string parent(base::TrimSpace(f.git.Git("rev-parse", "HEAD~1")));
  const std::vector<std::pair<std::string, std::function<void()>>> moves = {
      {"a loose ref", [&] { f.git.Git("update-ref", branch, parent); }},
      {"packed-refs alone",
       [&] {
         f.git.Git("update-ref", branch, parent);
         f.git.Git("pack-refs", "--all", "--prune");
       }},
  };
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    if (what == "packed-refs alone") f.git.Git("pack-refs", "--all", "--prune");
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "");
    ASSERT_TRUE(plan) << Msg(plan);
    move();
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview");
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
    EXPECT_EQ(base::TrimSpace(f.git.Git("rev-parse", "HEAD")), parent);
    f.git.Git("update-ref", branch, head);
  }
}

// Every file older than a look and unchanged at the next one is taken without reading it again;
// a change anywhere else (the index, the operation's files, HEAD) is still refused, and a file
// changed beside them is read again.
TEST(Operations, OldUnchangedFilesDoNotHideAnotherChange) {
  Fixture f;
  Diverge(f);
  f.git.Write("other.txt", "untracked\n");
  Start(f, "merge");
  Resolve(f);
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  const std::vector<std::function<void()>> changes = {
      [&] { f.git.Git("update-index", "--chmod=+x", "c.txt"); },
      [&] { f.git.Write(".git/MERGE_MSG", "another message\n"); },
      [&] { f.git.Git("update-ref", "ORIG_HEAD", "HEAD~1"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "");
    ASSERT_TRUE(plan) << Msg(plan);
    changes[i]();
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview")
        << "change " << i;
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  }
  // Nothing else changed: the continue runs.
  auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "");
  ASSERT_TRUE(plan) << Msg(plan);
  OperationOutcome done = f.manager.ApplyOperation(&f.repo, *plan);
  ASSERT_TRUE(done.Ok()) << (done.Err ? done.Err->Message() : "");
  EXPECT_TRUE(done.Value.Remaining.empty());
  EXPECT_NE(ReadOr(done.Value.Recovery)
                .find("\"other.txt\":{\"Data\":\"" + base::Base64Encode("untracked\n") + "\""),
            std::string::npos);
}

// Hundreds of old files are read on several threads, and the apply's check takes each one whose
// look vouches for it on the bytes the preview kept: one of them rewritten after the preview with
// the same size is still seen and refused, and a preview made after it records the new bytes.
TEST(Operations, OneOfManyOldFilesRewrittenAfterThePreviewIsRefused) {
  Fixture f;
  Diverge(f);
  for (int i = 0; i < 300; ++i) {
    f.git.Write(fmt::format("many/f{:03}.txt", i), fmt::format("file {:03}\n", i));
  }
  Start(f, "merge");
  Resolve(f);
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  auto plan = f.manager.PreviewOperation(&f.repo, "merge", false, "");
  ASSERT_TRUE(plan) << Msg(plan);
  ASSERT_TRUE(base::WriteFile(f.git.Join("many/f150.txt"), "edit 150\n"));
  OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
  EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview");
  EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  EXPECT_EQ(f.git.Git("rev-parse", "--verify", "-q", "MERGE_HEAD").empty(), false);

  OperationOutcome done = RunOp(f, "merge", false, "");
  ASSERT_TRUE(done.Ok()) << (done.Err ? done.Err->Message() : "");
  EXPECT_TRUE(done.Value.Remaining.empty());
  std::string record = ReadOr(done.Value.Recovery);
  EXPECT_NE(record.find("\"many/f150.txt\":{\"Data\":\"" + base::Base64Encode("edit 150\n") + "\""),
            std::string::npos);
  EXPECT_NE(record.find("\"many/f151.txt\":{\"Data\":\"" + base::Base64Encode("file 151\n") + "\""),
            std::string::npos);
}

// With more old files than one thread looks at, the apply's check looks at them in runs on several
// threads: a file removed after the preview at the start of the first run is seen and refused, as
// is one rewritten with the same size at the end of the last; the files are then read again and
// recorded as they are.
TEST(Operations, EveryRunOfOldFilesIsLookedAt) {
  Fixture f;
  Diverge(f);
  constexpr int kMany = 1100;
  for (int i = 0; i < kMany; ++i)
    f.git.Write(fmt::format("many/f{:04}.txt", i), fmt::format("file {:04}\n", i));
  Start(f, "merge");
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  const std::vector<std::function<void()>> changes = {
      [&] { ASSERT_TRUE(base::Remove(f.git.Join("many/f0000.txt"))); },
      [&] { ASSERT_TRUE(base::WriteFile(f.git.Join("many/f1099.txt"), "edit 1099\n")); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", true, "");
    ASSERT_TRUE(plan) << Msg(plan);
    EXPECT_EQ(plan->Count(), kMany + 1 - static_cast<int64_t>(i));
    changes[i]();
    OperationOutcome r = f.manager.ApplyOperation(&f.repo, *plan);
    EXPECT_EQ(r.Err ? r.Err->Message() : "<ok>", "HEAD, index, files or Git operation changed since preview")
        << "change " << i;
    EXPECT_TRUE(Names(f.Records("source-operations")).empty());
  }
  OperationOutcome done = RunOp(f, "merge", true, "");
  ASSERT_TRUE(done.Ok()) << (done.Err ? done.Err->Message() : "");
  std::string record = ReadOr(done.Value.Recovery);
  EXPECT_NE(record.find("\"many/f1099.txt\":{\"Data\":\"" + base::Base64Encode("edit 1099\n") + "\""),
            std::string::npos);
  EXPECT_NE(record.find("\"many/f0001.txt\":{\"Data\":\"" + base::Base64Encode("file 0001\n") + "\""),
            std::string::npos);
  EXPECT_EQ(record.find("\"many/f0000.txt\""), std::string::npos);
}

// An abort reads the staged files its reset writes: a staged file that cannot be taken fails the
// preview where the reading in order meets it, and staged files past the 64 MiB limit are refused,
// as untracked ones are.
TEST(Operations, AnAbortsStagedFilesMeetTheirFailuresAndTheLimit) {
  for (std::string op : {"merge", "cherry-pick"}) {
    SCOPED_TRACE(op);
    Fixture f;
    Diverge(f);
    TheirsAgain(f, true);
    Start(f, op);
    // a.txt is staged (theirs changed it): a pipe in its place is not a regular file.
    ASSERT_TRUE(base::Remove(f.git.Join("a.txt")));
    ASSERT_EQ(::mkfifo(f.git.Join("a.txt").c_str(), 0644), 0);
    EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, op, true, "")),
              "checkpoint a.txt: revert recovery requires a regular working file");
    ASSERT_TRUE(base::Remove(f.git.Join("a.txt")));
    ASSERT_TRUE(base::WriteFile(f.git.Join("a.txt"), "theirs a\n"));
    // Four staged files of 16 MiB each, with the index and the other images, pass the limit.
    std::string quarter(16u << 20, 'q');
    std::vector<std::string> big;
    for (int i = 0; i < 4; ++i) {
      big.push_back(fmt::format("big{}.bin", i));
      f.git.Write(big.back(), quarter);
    }
    f.git.Add(big);
    EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, op, true, "")), "operation recovery exceeds 64 MiB");
    f.git.Git("rm", "-q", "--cached", "--", "big0.bin", "big1.bin", "big2.bin", "big3.bin");
    for (const auto& name : big) ASSERT_TRUE(base::Remove(f.git.Join(name)));
    // a.txt holds its staged bytes again under a new look; git's reset would take a look that
    // differs from its entry's in whole seconds as a local change and refuse: the index learns it.
    f.git.Git("update-index", "-q", "--unmerged", "--refresh");
    // Taken as they are again, the same staged files make a plan that the apply accepts.
    OperationOutcome r = RunOp(f, op, true, "");
    ASSERT_TRUE(r.Ok()) << r.Err->Message();
    EXPECT_EQ(r.Value.Remaining, "");
  }
}

TEST(Operations, LimitsAndTodoReferences) {
  Fixture f;
  Diverge(f);
  // A commit holding a file that the index lacks; the working copy is ignored, so only a todo
  // line that names the commit brings it into the journal.
  f.git.Checkout("side", true).Write("only-there.txt", "side\n").CommitAll("side");
  std::string side(base::TrimSpace(f.git.Git("rev-parse", "HEAD")));
  f.git.Checkout("main");
  f.git.Write("only-there.txt", "mine\n").Write(".git/info/exclude", "only-there.txt\n");
  Start(f, "merge");
  auto count = [&]() -> int64_t {
    auto plan = f.manager.PreviewOperation(&f.repo, "merge", true, "");
    EXPECT_TRUE(plan) << Msg(plan);
    return plan ? plan->Count() : -1;
  };
  int64_t plain = count();
  f.git.Write(".git/sequencer/todo", "exec " + side + "\n");
  EXPECT_EQ(count(), plain);
  f.git.Write(".git/sequencer/todo", "fixup -C " + side + "\n");
  EXPECT_EQ(count(), plain + 1);
  // The index's names come from git's listing for a split index, which is not read here: the same
  // count, and an edit of the file only the commit names is refused.
  f.git.Git("update-index", "--split-index");
  auto index = readIndex(f.git.Join(".git/index"));
  ASSERT_TRUE(index);
  EXPECT_FALSE(ReadIndexEntries(*index).has_value());
  EXPECT_EQ(count(), plain + 1);
  EditAfterPreviewIsRefused(f, "merge", true, "only-there.txt");
  f.git.Git("update-index", "--no-split-index");

  // 4,096 metadata entries (files and folders) are accepted; one more is refused when it is
  // reached inside a folder, and a folder listing more than the room left is refused as a whole.
  int held = 0;
  for (const char* name :
       {"HEAD", "ORIG_HEAD", "AUTO_MERGE", "MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "MERGE_AUTOSTASH",
        "CHERRY_PICK_HEAD", "REVERT_HEAD", "REBASE_HEAD", "rebase-merge", "rebase-apply"}) {
    held += base::Exists(f.git.Join(std::string(".git/") + name)) ? 1 : 0;
  }
  // The sequencer folder holds "todo" already; it counts itself too.
  int fill = 4096 - held - 2;
  for (int i = 0; i < fill; ++i) f.git.Write(fmt::format(".git/sequencer/x{:04}", i), "");
  EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, "merge", true, "")), "<ok>");
  f.git.Write(fmt::format(".git/sequencer/x{:04}", fill), "");
  EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, "merge", true, "")),
            "Git operation metadata exceeds 4096 entries");
  for (int i = fill + 1; i < 4097; ++i) f.git.Write(fmt::format(".git/sequencer/x{:04}", i), "");
  EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, "merge", true, "")),
            "Git operation metadata exceeds 4096 files");
  ASSERT_TRUE(base::RemoveAll(f.git.Join(".git/sequencer")));

  // 64 MiB of journaled data.
  std::string quarter(16u << 20, 'q');
  for (int i = 0; i < 4; ++i) f.git.Write(fmt::format("big{}.bin", i), quarter);
  EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, "merge", true, "")), "operation recovery exceeds 64 MiB");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(base::Remove(f.git.Join(fmt::format("big{}.bin", i))));

  // 20,000 touched paths are accepted, one more is refused.
  int64_t have = plain;
  for (int64_t i = have; i < 20001; ++i) f.git.Write(fmt::format("many/f{:05}.txt", i), "m");
  EXPECT_EQ(Msg(f.manager.PreviewOperation(&f.repo, "merge", true, "")),
            "operation recovery exceeds 20000 paths");
  ASSERT_TRUE(base::Remove(f.git.Join(fmt::format("many/f{:05}.txt", have))));
  EXPECT_EQ(count(), 20000);
}

}  // namespace
}  // namespace sourcecontrol
