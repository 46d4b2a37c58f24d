// The changed files found in process against git's own "diff --name-only" of the same work tree,
// case by case: racy entries (stamped in or after the index's second) unchanged and changed with
// the same size, a stamp-only change, a chmod, a deleted file, a file replaced by a folder or by
// a link, a conflict's stages; and the cases left to git (a link or a submodule in the index, an
// intent-to-add entry, attribute files, line-ending conversion), where the listing still comes
// out as git's. The files read to decide are kept as they were read.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {

using testing::OpenOrFail;

// Sets the modification time of a file in the work tree, `ahead` seconds from now: a time at or
// after the index's own makes git take its entry as racy.
void stampAhead(support::GitRepo& git, std::string_view rel, int ahead) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  struct timespec times[2];
  times[0].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count() + ahead;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, git.Join(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
}

// The paths git lists, each once (a conflict's path comes as unmerged and again as changed
// against its stage 2 when its file differs from that).
std::vector<std::string> gitListing(const oskel::git::Repo& repo) {
  auto o =
      repo.Run(std::nullopt, {"diff", "--name-only", "-z", "--no-renames", "--no-relative", "--no-ext-diff"});
  EXPECT_TRUE(o.Ok()) << o.Err->Message();
  std::string_view out = o.Value;
  if (out.ends_with('\0')) out.remove_suffix(1);
  if (out.empty()) return {};
  auto paths = base::Split(out, std::string_view("\0", 1));
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// A repository with two committed files, a.txt and b.txt.
void start(support::GitRepo& git) {
  git.Init();
  git.Write("a.txt", "one\ntwo\nthree\n");
  git.Write("b.txt", "bee\n");
  git.CommitAll("first");
}

struct Case {
  const char* name;
  std::function<void(support::GitRepo&)> make;
  bool inProcess;  // whether the answer comes without git
  std::vector<std::string> expected;
};

TEST(UnstagedPathsTest, InProcessListIsGits) {
  const std::vector<Case> cases = {
      {"racy unchanged",
       [](support::GitRepo& git) {
         git.Write("r.txt", "racy\n");
         stampAhead(git, "r.txt", 100);
         git.CommitAll("racy");
       },
       true,
       {}},
      {"racy changed with the same size",
       [](support::GitRepo& git) {
         git.Write("r.txt", "racy\n");
         stampAhead(git, "r.txt", 100);
         git.CommitAll("racy");
         git.Write("r.txt", "RACY\n");
         stampAhead(git, "r.txt", 100);
       },
       true,
       {"r.txt"}},
      {"stamp-only change", [](support::GitRepo& git) { stampAhead(git, "a.txt", -100); }, true, {}},
      {"changed and unchanged", [](support::GitRepo& git) { git.Write("b.txt", "bees\n"); }, true, {"b.txt"}},
      {"chmod",
       [](support::GitRepo& git) { ASSERT_EQ(::chmod(git.Join("a.txt").c_str(), 0755), 0); },
       true,
       {"a.txt"}},
      {"deleted", [](support::GitRepo& git) { git.Remove("b.txt"); }, true, {"b.txt"}},
      {"file replaced by a folder",
       [](support::GitRepo& git) {
         git.Remove("b.txt");
         git.Write("b.txt/inside.txt", "in\n");
       },
       true,
       {"b.txt"}},
      {"folder replaced by a file",
       [](support::GitRepo& git) {
         git.Write("d/e.txt", "e\n");
         git.CommitAll("folder");
         git.Remove("d/e.txt");
         git.Remove("d");
         git.Write("d", "now a file\n");
       },
       true,
       {"d/e.txt"}},
      {"file replaced by a link",
       [](support::GitRepo& git) {
         git.Remove("b.txt");
         ASSERT_TRUE(base::Symlink("a.txt", git.Join("b.txt")));
       },
       true,
       {"b.txt"}},
      {"conflict stages",
       [](support::GitRepo& git) {
         git.MakeConflict("conflict.txt");
         git.Write("b.txt", "bees\n");
       },
       true,
       {"b.txt", "conflict.txt"}},
      {"link in the index",
       [](support::GitRepo& git) {
         ASSERT_TRUE(base::Symlink("a.txt", git.Join("link")));
         git.CommitAll("link");
         git.Write("b.txt", "bees\n");
       },
       false,
       {"b.txt"}},
      {"submodule",
       [](support::GitRepo& git) {
         git.AddSubmodule("mod");
         git.Write("b.txt", "bees\n");
       },
       false,
       {"b.txt"}},
      {"intent to add",
       [](support::GitRepo& git) {
         git.Write("later.txt", "later\n");
         git.Git("add", "-N", "later.txt");
       },
       false,
       {"later.txt"}},
      {"eol attribute",
       [](support::GitRepo& git) {
         git.Write(".gitattributes", "*.txt text eol=crlf\n");
         git.CommitAll("attributes");
         git.Write("b.txt", "bee\r\n");
       },
       false,
       {}},
      {"untracked attribute file in a folder",
       [](support::GitRepo& git) {
         git.Write("d/e.txt", "e\n");
         git.CommitAll("folder");
         git.Write("d/.gitattributes", "e.txt -text\n");
       },
       false,
       {}},
      {"line-ending conversion",
       [](support::GitRepo& git) { git.Git("config", "core.autocrlf", "true"); },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::GitRepo git;
    start(git);
    c.make(git);
    if (::testing::Test::HasFatalFailure()) return;
    oskel::git::Repo repo = OpenOrFail(git.Dir());
    std::vector<std::string> listed = gitListing(repo);
    EXPECT_EQ(listed, c.expected);
    SeenFiles seen;
    auto found = UnstagedPaths(repo, &seen);
    EXPECT_EQ(found.has_value(), c.inProcess);
    if (found) {
      EXPECT_EQ(*found, listed);
    }
    // A file kept holds the bytes it was read with (these files changed moments ago: mostly none
    // is kept, as no later look could stand for them).
    for (const auto& [name, file] : seen) {
      EXPECT_TRUE(file.look.Settled()) << name;
      EXPECT_EQ(file.image.Data, testing::ReadOr(git.Join(name))) << name;
    }
    // The whole set, with the in-process answer or git's, is the one git alone gives.
    auto with = repo.OperationChangedPaths([&] { return UnstagedPaths(repo); });
    auto without = repo.OperationChangedPaths();
    ASSERT_TRUE(with) << with.error().Message();
    ASSERT_TRUE(without) << without.error().Message();
    EXPECT_EQ(*with, *without);
  }
}

// A linked worktree reads the attribute rules of its repository's shared "info/attributes":
// with one there, the listing is left to git, whose answer follows the rule.
TEST(UnstagedPathsTest, LinkedWorktreeLeavesSharedAttributesToGit) {
  support::GitRepo git;
  start(git);
  const std::string tree = git.Join("linked");
  git.Git("worktree", "add", "-q", "--detach", tree);
  ASSERT_TRUE(base::WriteFile(git.Join(".git/info/attributes"), "*.txt text eol=crlf\n"));
  ASSERT_TRUE(base::WriteFile(base::filepath::Join(tree, "b.txt"), "bee\r\n"));
  oskel::git::Repo repo = OpenOrFail(tree);
  EXPECT_FALSE(UnstagedPaths(repo).has_value());
  auto with = repo.OperationChangedPaths([&] { return UnstagedPaths(repo); });
  ASSERT_TRUE(with) << with.error().Message();
  EXPECT_EQ(*with, gitListing(repo));
}

// A file read to decide whose last change lies well before the look is kept with that look and
// the bytes it held; a later look at the unchanged file vouches for them.
TEST(UnstagedPathsTest, KeepsTheSettledFilesItRead) {
  support::GitRepo git;
  start(git);
  git.Write("b.txt", "BEE\n");
  // The look must come later than a file system's coarsest tick after the last change.
  std::this_thread::sleep_for(std::chrono::nanoseconds(WorkingStamp::kRacyNs) +
                              std::chrono::milliseconds(100));
  oskel::git::Repo repo = testing::OpenOrFail(git.Dir());
  SeenFiles seen;
  auto found = UnstagedPaths(repo, &seen);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"b.txt"});
  ASSERT_TRUE(seen.contains("b.txt"));
  const SeenFile& b = seen.at("b.txt");
  EXPECT_EQ(b.image.Data, "BEE\n");
  EXPECT_TRUE(b.image.Exists);
  EXPECT_EQ(b.image.Mode, 0644u);
  auto now = stampWorking(git.Join("b.txt"));
  ASSERT_TRUE(now);
  EXPECT_TRUE(b.look.Vouches(*now));
  // Whatever else was read (a.txt, racy when committed in the index's second) holds its bytes.
  for (const auto& [name, file] : seen) EXPECT_EQ(file.image.Data, testing::ReadOr(git.Join(name))) << name;
}

// Moves the index's modification time back `seconds`: every entry stamped since is then racy, and
// its file is hashed.
void indexBack(support::GitRepo& git, int seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  struct timespec times[2];
  times[0].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count() - seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, git.Join(".git/index").c_str(), times, 0), 0);
}

// The racy files a search hashed and found clean are listed with their looks; a later search
// takes a file on such a look, and hashes again one rewritten since with the same size and its
// modification time put back (its change time moved). A look stands for the file: one taken
// after the rewrite, given as an earlier clean look, is believed.
TEST(UnstagedPathsTest, TakesAFileHashedCleanOnItsEarlierLook) {
  support::GitRepo git;
  start(git);
  indexBack(git, 100);
  std::this_thread::sleep_for(std::chrono::nanoseconds(WorkingStamp::kRacyNs) +
                              std::chrono::milliseconds(100));
  oskel::git::Repo repo = testing::OpenOrFail(git.Dir());
  CleanLooks clean;
  auto found = UnstagedPaths(repo, nullptr, &clean);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].Path, "a.txt");
  EXPECT_EQ(clean[1].Path, "b.txt");

  struct stat before;
  ASSERT_EQ(::lstat(git.Join("b.txt").c_str(), &before), 0);
  git.Write("b.txt", "BEE\n");
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, git.Join("b.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  auto again = UnstagedPaths(repo, nullptr, nullptr, &clean);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(*again, gitListing(repo));

  std::this_thread::sleep_for(std::chrono::nanoseconds(WorkingStamp::kRacyNs) +
                              std::chrono::milliseconds(100));
  auto look = stampWorking(git.Join("b.txt"));
  ASSERT_TRUE(look);
  CleanLooks believed = clean;
  believed[1].Look = *look;
  auto taken = UnstagedPaths(repo, nullptr, nullptr, &believed);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->empty());
}

}  // namespace
}  // namespace sourcecontrol
