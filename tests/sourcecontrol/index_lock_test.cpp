// Git's index lock: a real git holding it, leftovers, a lock taken over in between, no index.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/process.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;
using testing::ReadOr;

// Polls up to 600 times, 50 ms apart, so it gives up after about 30 seconds and returns false
// instead of hanging the test.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (base::Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// `git commit -a` waiting in its editor: git holds "index.lock" until the editor ends.
class CommitInEditor {
 public:
  // Returns once the editor script has created its mark, which proves that git has reached the
  // editor and holds the lock. There must be something to commit, or git would end without opening
  // an editor. The fixture is kept by reference and has to outlive this object.
  explicit CommitInEditor(Fixture& f) : f_(f) {
    mark_ = f.state.Join("editing");
    release_ = f.state.Join("release");
    // The script signals through one file and waits for the other. Its exit status 1 makes git
    // abandon the commit, so HEAD and the index stay as they were.
    std::string editor = f.state.Write("editor.sh", "#!/bin/sh\ntouch '" + mark_ + "'\nwhile [ ! -e '" +
                                                        release_ + "' ]; do sleep 0.05; done\nexit 1\n");
    ::chmod(editor.c_str(), 0755);
    base::Command cmd;
    cmd.argv = {"git", "-c", "core.editor=" + editor, "commit", "-a"};
    cmd.env = f.git.Env();
    // GIT_EDITOR takes precedence over core.editor, so a value left in the environment would keep
    // the script from running.
    base::EnvUnset(*cmd.env, "GIT_EDITOR");
    cmd.dir = f.git.Dir();
    auto child = base::Start(cmd, {false, true, true});
    EXPECT_TRUE(child) << Msg(child);
    if (child) child_ = std::move(*child);
    EXPECT_TRUE(WaitFor(mark_));
    EXPECT_TRUE(base::Exists(f.git.Join(".git/index.lock")));
  }
  // The release file must be written before Wait: the script loops until it exists, and waiting
  // first would never end. The child is null if git could not be started.
  ~CommitInEditor() {
    f_.state.Write("release", "");
    if (child_) (void)child_->Wait();
  }

 private:
  Fixture& f_;
  std::string mark_, release_;
  std::unique_ptr<base::Child> child_;
};

// All three plans are made while the index is free, so that the lock is the only reason for Apply,
// Commit and UndoCommit to fail.
TEST(IndexLock, ARealGitHoldingTheLockMakesEveryApplyFailAtOnce) {
  Fixture f;
  f.git.Write("a.txt", "staged\n");
  f.git.Add({"a.txt"});
  f.git.Write("b.txt", "working\n");
  auto stage = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("b.txt")}});
  ASSERT_TRUE(stage) << Msg(stage);
  auto commit = f.manager.PreviewCommit(&f.repo, CommitRequest{f.git.Dir(), "message"});
  ASSERT_TRUE(commit) << Msg(commit);
  auto undoCommit = f.manager.PreviewUndoCommit(&f.repo);
  ASSERT_TRUE(undoCommit) << Msg(undoCommit);
  std::string index = f.Index();
  std::string head = f.git.Git("rev-parse", "HEAD");
  {
    // The inner scope ends the waiting git before the checks below, so the index and HEAD are
    // compared after the abandoned commit has finished.
    CommitInEditor busy(f);
    std::string busyText = "Git index busy: open " + f.git.Join(".git/index.lock") + ": file exists";
    EXPECT_EQ(Msg(f.manager.Apply(&f.repo, *stage)), busyText);
    EXPECT_EQ(Msg(f.manager.Commit(&f.repo, *commit)), busyText);
    EXPECT_EQ(Msg(f.manager.UndoCommit(&f.repo, *undoCommit)), busyText);
    EXPECT_FALSE(f.manager.HasUndo(&f.repo));
    // A refused operation must leave git's own lock file in place; removing it would let two
    // writers at the index.
    EXPECT_TRUE(base::Exists(f.git.Join(".git/index.lock")));
  }
  EXPECT_EQ(f.Index(), index);
  EXPECT_EQ(f.git.Git("rev-parse", "HEAD"), head);
  EXPECT_TRUE(Names(f.state.Path()).size() == 3u);  // the editor script and its two marks only
  EXPECT_FALSE(base::Exists(f.Records()));
  EXPECT_FALSE(base::Exists(f.Records("source-commits")));
}

// The applied plan leaves a staged change, which gives the waiting commit something to open its
// editor for, and an undo record. A refused Undo must keep both the record and the index bytes,
// which are checked while the lock is still held.
TEST(IndexLock, UndoIsRefusedWhileGitHoldsTheLock) {
  Fixture f;
  f.git.Write("a.txt", "x\n");
  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan);
  ASSERT_TRUE(f.manager.Apply(&f.repo, *plan).Ok());
  auto names = Names(f.Records());
  std::string index = f.Index();
  CommitInEditor busy(f);
  EXPECT_TRUE(Msg(f.manager.Undo(&f.repo)).starts_with("Git index busy: "));
  EXPECT_EQ(Names(f.Records()), names);
  EXPECT_EQ(f.Index(), index);
}

// The fixed token makes the temporary name predictable: index, ".pelko-" and the token. With that
// path already taken, the call fails, gives back the lock and leaves the existing file's content
// alone.
TEST(IndexLock, ALeftoverTemporaryIndexRefusesAndLeavesNoLock) {
  Fixture f;
  std::string index = f.git.Join(".git/index");
  ASSERT_TRUE(base::WriteFile(index + ".pelko-0123456789abcdef", "stale"));
  auto tx = lockLocalIndex(index, "0123456789abcdef", 0644);
  EXPECT_EQ(Msg(tx), "temporary index path already exists");
  EXPECT_FALSE(base::Exists(index + ".lock"));
  EXPECT_EQ(ReadOr(index + ".pelko-0123456789abcdef"), "stale");
}

TEST(IndexLock, ALockRecreatedInBetweenIsNeitherPublishedOverNorRemoved) {
  Fixture f;
  std::string index = f.git.Join(".git/index");
  std::string before = f.Index();
  auto tx = lockIndex(f.repo, 0644);
  ASSERT_TRUE(tx) << Msg(tx);
  // Prepare fills the temporary index with the bytes of the given image; the real index is not
  // touched before publish.
  ASSERT_TRUE((*tx)->prepare(Image{before, true, 0644}));
  EXPECT_EQ(ReadOr((*tx)->temp()), before);
  // Someone removes our lock and takes the index for themselves.
  ASSERT_TRUE(base::Remove(index + ".lock"));
  ASSERT_TRUE(base::WriteFile(index + ".lock", "theirs"));
  // Both later steps notice that the lock file is no longer the one this transaction created.
  // Publish refuses to write, and close reports the change instead of deleting the other party's
  // lock.
  auto published = (*tx)->publish(Image{"new bytes", true, 0644});
  EXPECT_EQ(Msg(published), "Git index lock ownership changed");
  auto closed = (*tx)->close();
  EXPECT_EQ(Msg(closed), "Git index lock replaced; external lock left intact");
  EXPECT_EQ(ReadOr(index + ".lock"), "theirs");
  EXPECT_EQ(f.Index(), before);
  EXPECT_TRUE(base::Exists((*tx)->temp()));  // not ours to clean up once the lock changed hands
}

// The normal order is lock, prepare, publish, close. The temporary file sits beside the index in
// .git, with a 16-character token at the end of its name.
TEST(IndexLock, PublishLeavesNothingOfTheLock) {
  Fixture f;
  std::string index = f.git.Join(".git/index");
  auto tx = lockIndex(f.repo, 0640);
  ASSERT_TRUE(tx) << Msg(tx);
  std::string temp = (*tx)->temp();
  EXPECT_EQ(base::filepath::Dir(temp), f.git.Join(".git"));
  EXPECT_TRUE(base::filepath::Base(temp).starts_with("index.pelko-"));
  EXPECT_EQ(base::filepath::Base(temp).size(), std::string("index.pelko-").size() + 16);
  ASSERT_TRUE((*tx)->prepare(Image{f.Index(), true, 0644}));
  ASSERT_TRUE(base::WriteFile(temp + ".lock", ""));  // as git may leave it
  // The bytes and mode come from the image given here, not from what prepare put in the temporary
  // file: the index ends up as "published" with mode 0640 although the prepared image held the old
  // bytes and 0644.
  ASSERT_TRUE((*tx)->publish(Image{"published", true, 0640}));
  ASSERT_TRUE((*tx)->close());
  EXPECT_EQ(f.Index(), "published");
  struct stat st {};
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(base::Exists(index + ".lock"));
  EXPECT_FALSE(base::Exists(temp));
  EXPECT_FALSE(base::Exists(temp + ".lock"));
}

TEST(IndexLock, ARepositoryWithoutAnIndex) {
  support::GitRepo git;
  git.Init();
  std::string index = git.Join(".git/index");
  ASSERT_FALSE(base::Exists(index));
  auto repo = testing::OpenOrFail(git.Dir());
  // A missing index is not an error: the read succeeds and yields an image whose Exists is false.
  auto img = readIndex(index);
  ASSERT_TRUE(img);
  EXPECT_FALSE(img->Exists);

  auto tx = lockIndex(repo, img->Mode);
  ASSERT_TRUE(tx) << Msg(tx);
  // Preparing from a missing image creates no temporary file, and closing without a publish still
  // removes the lock.
  ASSERT_TRUE((*tx)->prepare(*img));
  EXPECT_FALSE(base::Exists((*tx)->temp()));
  ASSERT_TRUE((*tx)->close());
  EXPECT_FALSE(base::Exists(index + ".lock"));

  // Publishing a missing image removes an index that appeared.
  ASSERT_TRUE(base::WriteFile(index, "something"));
  auto again = lockIndex(repo, 0);
  ASSERT_TRUE(again);
  ASSERT_TRUE((*again)->prepare(Image{}));
  ASSERT_TRUE((*again)->publish(Image{}));
  ASSERT_TRUE((*again)->close());
  EXPECT_FALSE(base::Exists(index));
  EXPECT_FALSE(base::Exists(index + ".lock"));

  // Staging into a repository without an index creates it.
  git.Write("new.txt", "n\n");
  support::TempDir state;
  Manager m;
  m.Dir = state.Path();
  auto plan = m.Preview(&repo, Request{git.Dir(), {git.Join("new.txt")}});
  ASSERT_TRUE(plan) << Msg(plan);
  // The plan records that there was no index before it, which is the state that Undo has to bring
  // back.
  EXPECT_FALSE(plan->Index().Exists);
  ASSERT_TRUE(m.Apply(&repo, *plan).Ok());
  EXPECT_EQ(git.Git("ls-files"), "new.txt\n");
  // Its undo removes the index again.
  ASSERT_TRUE(m.Undo(&repo).Ok());
  EXPECT_FALSE(base::Exists(index));
}

}  // namespace
}  // namespace sourcecontrol
