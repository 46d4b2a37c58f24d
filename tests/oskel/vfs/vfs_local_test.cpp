#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/transfer.h"
#include "oskel/vfs/vfs.h"
#include "support/temp_dir.h"

namespace oskel::vfs {
namespace {

TEST(VfsStripes, SpellingsOfOnePathShareAStripe) {
  EXPECT_EQ(PathStripe("/tmp/Some/File.txt"), PathStripe("/tmp/some/file.txt"));
  EXPECT_EQ(PathStripe("/tmp/some/file.txt"), PathStripe("/tmp//some/./file.txt"));
  EXPECT_EQ(PathStripe("/tmp/ÄRGER"), PathStripe("/tmp/ärger"));
  // A relative path is made absolute first.
  auto cwd = base::WorkingDir();
  ASSERT_TRUE(cwd);
  EXPECT_EQ(PathStripe("x/y"), PathStripe(base::filepath::Join(*cwd, "x/y")));
  for (int i = 0; i < 200; ++i) {
    int s = PathStripe("/p/" + std::to_string(i));
    EXPECT_GE(s, 0);
    EXPECT_LT(s, 64);
  }
}

TEST(VfsStripes, WriterWaitsForReaderOfTheSamePath) {
  std::atomic<bool> wrote{false};
  std::thread writer;
  {
    ReadLock read("/tmp/locked-file");
    writer = std::thread([&] {
      WriteLock write("/TMP/LOCKED-FILE");
      wrote = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wrote.load());
  }
  writer.join();
  EXPECT_TRUE(wrote.load());
}

TEST(VfsStripes, DifferentStripesDoNotWaitAndOneStripeIsTakenOnce) {
  std::string a = "/tmp/a0", b;
  for (int i = 1; b.empty(); ++i) {
    std::string c = "/tmp/a" + std::to_string(i);
    if (PathStripe(c) != PathStripe(a)) b = c;
  }
  WriteLock first(a);
  WriteLock second(b);  // would deadlock if the stripes were shared
  WriteLock both("/tmp/same", "/TMP/SAME");  // one stripe, taken once
  SUCCEED();
}

class VfsLocal : public ::testing::Test {
 protected:
  support::TempDir dir_;
  std::string P(const std::string& rel) { return dir_.Join(rel); }
};

TEST_F(VfsLocal, ReadFileLimitRefusesOneByteMore) {
  dir_.Write("ten", "0123456789");
  EXPECT_EQ(*ReadFileLimit(P("ten"), 10), "0123456789");
  EXPECT_EQ(*ReadFileLimit(P("ten"), 0), "0123456789");
  EXPECT_EQ(*ReadFileLimit(P("ten"), -1), "0123456789");
  auto r = ReadFileLimit(P("ten"), 9);
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::kTooLarge));
  EXPECT_EQ(r.error().Message(), "file is too large to open");
  auto missing = ReadFile(P("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
}

TEST_F(VfsLocal, WriteFileKeepsModeOfExistingFileAndLeavesNoTemporary) {
  dir_.Write("script.sh", "old");
  ASSERT_TRUE(base::Chmod(P("script.sh"), 0755));
  auto info = WriteFile(P("script.sh"), "new", 0644);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->perm, 0755u);
  EXPECT_EQ(info->size, 3);
  EXPECT_EQ(*ReadFile(P("script.sh")), "new");

  auto fresh = WriteFile(P("fresh.txt"), "x", 0600);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->perm, 0600u);

  auto entries = ReadDir(dir_.Path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "fresh.txt");
  EXPECT_EQ((*entries)[1].name, "script.sh");
}

TEST_F(VfsLocal, WriteFileThroughALinkReplacesTheLinkWithTheTargetsMode) {
  dir_.Write("target", "t");
  ASSERT_TRUE(base::Chmod(P("target"), 0700));
  ASSERT_TRUE(base::Symlink("target", P("link")));
  auto info = WriteFile(P("link"), "via link", 0644);
  ASSERT_TRUE(info);
  auto st = base::Lstat(P("link"));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->IsRegular());
  EXPECT_EQ(st->mode & 0777, 0700u);
  EXPECT_EQ(*ReadFile(P("target")), "t");
}

TEST_F(VfsLocal, WriteFileFailsWithoutTouchingTheTargetWhenNoTemporaryCanBeMade) {
  // The target's folder does not exist: nothing can be written, and nothing is reported written.
  auto r = WriteFile(P("missing/dir/file"), "x", 0644);
  EXPECT_FALSE(r);
  EXPECT_FALSE(base::Exists(P("missing")));
}

TEST_F(VfsLocal, CreateRefusesAnythingThereEvenADanglingLink) {
  ASSERT_TRUE(Create(P("a/b/new.txt")));
  EXPECT_EQ(*ReadFile(P("a/b/new.txt")), "");
  auto again = Create(P("a/b/new.txt"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "create " + P("a/b/new.txt") + ": file already exists");
  ASSERT_TRUE(base::Symlink("nowhere", P("dangling")));
  EXPECT_FALSE(Create(P("dangling")));
}

TEST_F(VfsLocal, RenameNeverReplaces) {
  dir_.Write("from", "1");
  dir_.Write("to", "2");
  auto r = Rename(P("from"), P("to"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rename " + P("to") + ": file already exists");
  EXPECT_EQ(*ReadFile(P("to")), "2");
  EXPECT_TRUE(Rename(P("from"), P("from")));
  ASSERT_TRUE(Rename(P("from"), P("moved")));
  EXPECT_EQ(*ReadFile(P("moved")), "1");
  EXPECT_FALSE(base::Exists(P("from")));
  auto cross = Rename(P("moved"), "/ssh:web/tmp/x");
  ASSERT_FALSE(cross);
  EXPECT_EQ(cross.error().Message(), "rename /ssh:web/tmp/x: invalid argument");
}

#ifndef _WIN32
// Where the file system cannot refuse to replace by itself, a file still never replaces an entry
// and a folder is refused rather than risk it.
TEST_F(VfsLocal, RenameNeverReplacesWithoutTheKernelsHelp) {
  struct Forced {
    Forced() { oskel::remote::forceRenameFallbackForTests(true); }
    ~Forced() { oskel::remote::forceRenameFallbackForTests(false); }
  } forced;
  dir_.Write("from", "1");
  dir_.Write("to", "2");
  auto r = Rename(P("from"), P("to"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rename " + P("to") + ": file already exists");
  EXPECT_EQ(*ReadFile(P("to")), "2");
  ASSERT_TRUE(Rename(P("from"), P("moved")));
  EXPECT_EQ(*ReadFile(P("moved")), "1");
  EXPECT_FALSE(base::Exists(P("from")));
  ASSERT_TRUE(base::MakeDir(P("folder")));
  auto folder = Rename(P("folder"), P("other"));
  ASSERT_FALSE(folder);
  EXPECT_TRUE(base::Is(folder.error(), base::kNotSupported));
  EXPECT_TRUE(base::Exists(P("folder")));
  EXPECT_FALSE(base::Exists(P("other")));
}
#endif

TEST_F(VfsLocal, RemoveFileAndRemoveAll) {
  dir_.Write("d/f", "x");
  EXPECT_FALSE(RemoveFile(P("missing")));
  EXPECT_FALSE(RemoveFile(P("d")));  // not empty
  EXPECT_TRUE(RemoveFile(P("d/f")));
  dir_.Write("tree/a/b/c", "x");
  EXPECT_TRUE(RemoveAll(P("tree")));
  EXPECT_FALSE(base::Exists(P("tree")));
  EXPECT_TRUE(RemoveAll(P("tree")));  // missing is fine
}

TEST_F(VfsLocal, ReadDirFollowsLinksForTheFolderFlag) {
  ASSERT_TRUE(MkdirAll(P("folder/inner")));
  dir_.Write("file", "");
  ASSERT_TRUE(base::Symlink("folder", P("to-folder")));
  ASSERT_TRUE(base::Symlink("nowhere", P("dangling")));
  auto entries = ReadDir(dir_.Path());
  ASSERT_TRUE(entries);
  std::vector<Entry> want = {{"dangling", false}, {"file", false}, {"folder", true}, {"to-folder", true}};
  EXPECT_EQ(*entries, want);
}

TEST_F(VfsLocal, ReadDirsAndLookSplitSuccessesAndFailures) {
  ASSERT_TRUE(MkdirAll(P("one")));
  dir_.Write("one/x", "");
  DirsResult dirs = ReadDirs({P("one"), P("missing")});
  EXPECT_FALSE(dirs.err);
  ASSERT_EQ(dirs.entries.count(P("one")), 1u);
  EXPECT_EQ(dirs.entries[P("one")].size(), 1u);
  ASSERT_EQ(dirs.errors.count(P("missing")), 1u);
  EXPECT_TRUE(base::Is(dirs.errors.at(P("missing")), base::kNotExist));

  LookResult look = Look({P("one")}, {P("one/x"), P("missing")});
  EXPECT_FALSE(look.err);
  EXPECT_EQ(look.entries.size(), 1u);
  EXPECT_EQ(look.infos.size(), 1u);
  EXPECT_EQ(look.infos.count(P("one/x")), 1u);

  LookResult empty = Look({}, {});
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.infos.empty());
  EXPECT_FALSE(empty.err);
}

TEST(VfsCommand, GitProgramNames) {
  struct Case {
    const char* program;
    bool git;
  } cases[] = {{"git", true},       {"Git.EXE", true},      {"/usr/bin/git", true},
               {"C:\\Tools\\git.exe", true}, {"gitk", false}, {"legit", false}, {"git.sh", false}};
  for (const auto& c : cases) EXPECT_EQ(IsGitProgram(c.program), c.git) << c.program;
}

TEST(VfsCommand, GitChildrenLoseInheritedGitLocationsOthersInheritEverything) {
  setenv("GIT_DIR", "/elsewhere/.git", 1);
  setenv("git_work_tree", "/elsewhere", 1);
  auto git = CommandContext({}, "/tmp", {"GIT_INDEX_FILE=/tmp/idx"}, std::nullopt, "git", {"status"});
  ASSERT_TRUE(git);
  ASSERT_TRUE(git->command.env);
  EXPECT_FALSE(base::EnvGet(*git->command.env, "GIT_DIR"));
  EXPECT_FALSE(base::EnvGet(*git->command.env, "git_work_tree"));
  EXPECT_EQ(base::EnvGet(*git->command.env, "GIT_INDEX_FILE").value_or(""), "/tmp/idx");
  EXPECT_EQ(git->command.dir, "/tmp");
  EXPECT_EQ(git->command.argv, (std::vector<std::string>{"git", "status"}));

  auto other = CommandContext({}, "/tmp", {}, std::nullopt, "env", {});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->command.env);  // inherits, GIT_DIR included
  auto out = base::Run(other->command);
  ASSERT_TRUE(out);
  EXPECT_NE(out->out.find("GIT_DIR=/elsewhere/.git"), std::string::npos);
  other->cleanup();
  unsetenv("GIT_DIR");
  unsetenv("git_work_tree");
}

TEST(VfsCommand, OutputRunsInTheFolderAndReportsExitStatus) {
  support::TempDir dir;
  auto out = Output(dir.Path(), "pwd", {});
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(std::string(base::TrimSpace(*out)), dir.Path());
  auto failed = Output(dir.Path(), "sh", {"-c", "echo oops >&2; exit 3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "exit status 3");
}

TEST(VfsRemote, RemoteLocationsAreNeverServedLocally) {
  EXPECT_TRUE(IsRemote("/ssh:web/srv"));
  EXPECT_FALSE(IsRemote("/srv"));
  EXPECT_FALSE(ReadFile("/ssh:web/etc/hostname"));
}

}  // namespace
}  // namespace oskel::vfs
