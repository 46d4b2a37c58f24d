// The file index on real folders, real git work trees and, through the real sshd, on a host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stop_token>
#include <thread>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/workspace/path_index.h"
#include "oskel/workspace/workspace.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::workspace {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// git's own answer in `folder`, in its order: the tracked and untracked, not ignored files that
// `git ls-files --deleted` does not list, without hidden names.
std::vector<std::string> gitsListing(support::GitRepo& repo, const std::string& folder) {
  auto names = [](const std::string& out) {
    std::vector<std::string> v;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
      end = out.find('\0', at);
      if (end == std::string::npos) end = out.size();
      if (end > at) v.push_back(out.substr(at, end - at));
    }
    return v;
  };
  std::vector<std::string> deleted = sorted(names(repo.GitIn(folder, {"ls-files", "-z", "--deleted"})));
  std::vector<std::string> out;
  for (std::string& p : names(repo.GitIn(
           folder, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--deduplicate"}))) {
    size_t slash = p.rfind('/');
    if (std::binary_search(deleted.begin(), deleted.end(), p) ||
        Hidden(slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1))) {
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

TEST(Index, GitListingLeavesOutIgnoredDeletedAndHidden) {
  support::GitRepo repo;
  repo.Init()
      .Write("a.txt", "a")
      .Write("gone.txt", "g")
      .Write("dir/Thumbs.db", "t")
      .Write(".gitignore", "*.log\n");
  repo.CommitAll("base");
  repo.Write("untracked.txt", "u").Write("x.log", "ignored").Remove("gone.txt");
  repo.Write("node_modules/m.js", "listed by git when not ignored");
  EXPECT_EQ(sorted(Index(repo.Dir())),
            (std::vector<std::string>{".gitignore", "a.txt", "node_modules/m.js", "untracked.txt"}));

  // A work tree whose listing is empty is not walked.
  support::GitRepo empty;
  empty.Init().Write("ignored.txt", "x").Write(".git/info/exclude", "*\n");
  bool answered = false;
  EXPECT_TRUE(gitFiles(empty.Dir(), answered).empty());
  EXPECT_TRUE(answered);
  EXPECT_TRUE(Index(empty.Dir()).empty());

  // No work tree, or the repository's own folder: git's listing fails and gives no answer.
  support::TempDir plain{"pelko-index-plain-*"};
  plain.Write("p.txt", "p");
  answered = true;
  EXPECT_TRUE(gitFiles(plain.Path(), answered).empty());
  EXPECT_FALSE(answered);
  answered = true;
  EXPECT_TRUE(gitFiles(repo.Dir() + "/.git", answered).empty());
  EXPECT_FALSE(answered);
  EXPECT_EQ(Index(plain.Path()), (std::vector<std::string>{"p.txt"}));
}

// The path index built while git writes its listing holds exactly Index's paths in Index's order:
// names cut by the reads of git's output (far more than one read of it), a line feed in a name,
// deleted, ignored and hidden files, an empty listing, and folders that are no work tree.
TEST(Index, ListIndexHoldsIndexsPaths) {
  support::GitRepo repo;
  auto same = [&](const std::string& folder, bool git = true) {
    PathIndex index = ListIndex(folder);
    std::vector<std::string> want = Index(folder);
    EXPECT_EQ(index.paths(), want) << folder;
    if (git) {
      EXPECT_EQ(want, gitsListing(repo, folder)) << folder;
    }
    return want.size();
  };
  repo.Init()
      .Write("a.txt", "a")
      .Write("gone.txt", "g")
      .Write("dir/Thumbs.db", "t")
      .Write(".gitignore", "*.log\n");
  repo.CommitAll("base");
  repo.Write("line\nfeed.txt", "").Write("x.log", "ignored");
  // 4,000 untracked names of 40 bytes or more: some 160,000 bytes of listing.
  for (int i = 0; i < 4000; ++i) {
    repo.Write("untracked/folder-" + std::to_string(i % 40) + "/file-number-" + std::to_string(i) + ".txt",
               "");
  }
  EXPECT_EQ(same(repo.Dir()), 4004u);  // .gitignore, a.txt, gone.txt, the line feed, 4,000
  repo.Remove("gone.txt");
  EXPECT_EQ(same(repo.Dir()), 4003u);
  EXPECT_FALSE(ListIndex(repo.Dir()).contains("gone.txt"));

  support::GitRepo empty;
  empty.Init().Write("ignored.txt", "x").Write(".git/info/exclude", "*\n");
  EXPECT_EQ(same(empty.Dir()), 0u);

  support::TempDir plain{"pelko-list-index-plain-*"};
  plain.Write("p.txt", "p");
  plain.Write("q/r.txt", "r");
  EXPECT_EQ(same(plain.Path(), false), 2u);          // walked
  EXPECT_GT(same(repo.Dir() + "/.git", false), 0u);  // the repository's own folder: walked
}

// In a work tree's top folder ListIndex and gitFiles (search's candidates) read the tracked files
// from the index file and ask git only for the untracked ones; their answer stays git's own (git
// asked for both and for the deleted files) however the index holds its entries and whatever left
// the disk: a conflict's stages, a skip-worktree file gone from the disk (git keeps it), a file
// gone with its folder, a folder that became a file, index version 4, a split index, SHA-256
// object names, a linked worktree and a folder below the top.
TEST(Index, ListIndexReadsTheIndexFileAsGitListsIt) {
  support::GitRepo repo;
  auto same = [&](const std::string& folder, const std::vector<std::string>& want) {
    std::vector<std::string> git = gitsListing(repo, folder);
    EXPECT_EQ(sorted(git), want) << folder;
    EXPECT_EQ(ListIndex(folder).paths(), git) << folder;
    EXPECT_EQ(Index(folder), git) << folder;
    bool answered = false;
    EXPECT_EQ(gitFiles(folder, answered), git) << folder;
    EXPECT_TRUE(answered) << folder;
  };
  repo.Init()
      .Write("a.txt", "a")
      .Write("d/b.txt", "b")
      .Write("d/e/c.txt", "c")
      .Write("d-e.txt", "sorts between d and d/")
      .Write("f/g.txt", "g")
      .Write("h/i.txt", "i")
      .Write("sparse.txt", "s");
  repo.CommitAll("base");
  repo.MakeConflict("conflict.txt");
  repo.Git("update-index", "--skip-worktree", "sparse.txt");
  repo.Remove("sparse.txt");
  ASSERT_TRUE(base::RemoveAll(repo.Join("f")).has_value());
  ASSERT_TRUE(base::RemoveAll(repo.Join("h")).has_value());
  repo.Write("h", "a file where a folder was").Write("d/e/new.txt", "untracked");
  const std::vector<std::string> want = {"a.txt",     "conflict.txt", "d-e.txt", "d/b.txt",
                                         "d/e/c.txt", "d/e/new.txt",  "h",       "sparse.txt"};
  same(repo.Dir(), want);
  repo.Git("update-index", "--index-version", "4");
  same(repo.Dir(), want);
  repo.Git("update-index", "--split-index");
  same(repo.Dir(), want);
  repo.Git("update-index", "--no-split-index");
  same(repo.Join("d"), {"b.txt", "e/c.txt", "e/new.txt"});

  std::string tree = repo.AddWorktree("linked", "linked-branch");
  ASSERT_TRUE(base::Remove(tree + "/d/b.txt").has_value());
  (void)base::WriteFile(tree + "/w.txt", "untracked in the worktree");
  same(tree, {"a.txt", "conflict.txt", "d-e.txt", "d/e/c.txt", "f/g.txt", "h/i.txt", "sparse.txt", "w.txt"});

  support::GitRepo sha256;
  sha256.Git("init", "-q", "--object-format=sha256");
  sha256.Write("kept.txt", "k").Write("gone.txt", "g").Add();
  sha256.Remove("gone.txt").Write("new.txt", "n");
  same(sha256.Dir(), {"kept.txt", "new.txt"});
}

TEST(Index, WalkPrunesSkippedFoldersAndStopsAtTheCap) {
  support::TempDir dir("node_modules-*");  // the walked folder's own name does not matter
  dir.Write("b.txt", "");
  dir.Write("a/target", "a file named target is listed");
  dir.Write("target/x.txt", "");
  dir.Write("node_modules/y.js", "");
  dir.Write("deep/.cache/z", "");
  dir.Write("deep/.DS_Store", "");
  dir.Write("deep/k.txt", "");
  ASSERT_EQ(::symlink("deep", dir.Join("link").c_str()), 0);
  // Not a work tree: walked, in byte order, links listed like files.
  EXPECT_EQ(Index(dir.Path()), (std::vector<std::string>{"a/target", "b.txt", "deep/k.txt", "link"}));

  // 201,000 names past the cap: in each folder one empty file and hard links to it, which cost a
  // folder entry each rather than a file (about half the time to make and a tenth to remove) and
  // list as files. (A file takes some 65,000 links at most.)
  support::TempDir big;
  for (int d = 0; d < 201; ++d) {
    std::string folder = big.Join("d" + std::to_string(d));
    std::string one = big.Write("d" + std::to_string(d) + "/0", "");
    for (int f = 1; f < 1000; ++f) {
      std::string name = folder + "/" + std::to_string(f);
      ASSERT_EQ(::link(one.c_str(), name.c_str()), 0) << name << ": " << std::strerror(errno);
    }
  }
  EXPECT_EQ(walk(big.Path()).size(), kIndexLimit);
}

// A stop kills git's listing: nothing is answered, so a stopped search reads no file.
TEST(Index, GitListingEndsAtAStop) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a").Write("b/c.txt", "c");
  repo.CommitAll("base");
  bool answered = false;
  std::stop_source running;
  EXPECT_EQ(sorted(gitFiles(repo.Dir(), answered, running.get_token())),
            (std::vector<std::string>{"a.txt", "b/c.txt"}));
  EXPECT_TRUE(answered);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(gitFiles(repo.Dir(), answered, stopped.get_token()).empty());
  EXPECT_FALSE(answered);
}

// A stop ends the walk between two entries: nothing more is handed over, not even the rest.
TEST(Index, WalkEachEndsAtAStop) {
  support::TempDir dir;
  for (int d = 0; d < 3; ++d) {
    for (int f = 0; f < 10; ++f) dir.Write("d" + std::to_string(d) + "/f" + std::to_string(f), "");
  }
  std::vector<std::string> all;
  walkEach(dir.Path(), 4, [&](std::vector<std::string>& piece) {
    for (auto& rel : piece) all.push_back(rel);
  });
  EXPECT_EQ(all.size(), 30u);
  EXPECT_EQ(all, walk(dir.Path()));

  std::stop_source stop;
  std::vector<std::string> got;
  walkEach(
      dir.Path(), 4,
      [&](std::vector<std::string>& piece) {
        for (auto& rel : piece) got.push_back(rel);
        if (got.size() >= 8) stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + 8));
}

TEST(Index, ParseRemoteIndexReadsEveryShapeOfAnswer) {
  using namespace std::string_literals;
  using Names = std::vector<std::string>;
  struct Case {
    std::string answer;
    std::optional<Names> want;
  } cases[] = {
      {"G\0a\0b\0c\0\0"s
       "0\0"s
       "b\0\0"s
       "0\0"s,
       Names{"a", "c"}},  // the deleted dropped
      {"G\0a\0b\0\0"s
       "0\0"s
       "b\0\0"s
       "1\0"s,
       Names{"a", "b"}},  // deleted listing failed
      {"G\0a\0b\0\0"s
       "0\0"s
       "b\0"s,
       Names{"a", "b"}},  // deleted listing cut off
      {"G\0Thumbs.db\0d/a\0\0"s
       "0\0"s
       "\0"s
       "0\0"s,
       Names{"d/a"}},  // hidden names left out
      {"G\0a\0\0"s
       "128\0"s
       "\0"s
       "0\0"s,
       std::nullopt},                                          // git's listing failed
      {"G\0a\0"s, std::nullopt},                               // the listing cut off
      {"W\0./x\0./d/.DS_Store\0junk\0./y"s, Names{"x", "y"}},  // find, last name unended
      {"", Names{}},
      {"X\0a\0"s, Names{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseRemoteIndex(c.answer), c.want) << testing::PrintToString(c.answer);
  }
}

TEST(Index, RemoteWalkKeepsNamesWithLineFeeds) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::TempDir dir;
  dir.Write("a.txt", "");
  dir.Write("line\nfeed.txt", "");
  dir.Write("sub/target", "dropped: -prune also drops files with a skipped name");
  dir.Write("target/x", "");
  dir.Write("sub/.DS_Store", "");
  dir.Write("sub/k.txt", "");
  char buf[PATH_MAX];
  std::string root = ::realpath(dir.Path().c_str(), buf);
  std::string loc = remote::Path(support::SshServer::kAlias, root);
  EXPECT_EQ(sorted(Index(loc)), (std::vector<std::string>{"a.txt", "line\nfeed.txt", "sub/k.txt"}));
}

TEST(Index, RemoteGitListingEqualsTheLocalOne) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::GitRepo repo;
  repo.Init()
      .Write("a.txt", "a")
      .Write("gone.txt", "g")
      .Write("dir/Thumbs.db", "t")
      .Write(".gitignore", "*.log\n");
  repo.Write("line\nfeed.txt", "n");
  repo.CommitAll("base");
  repo.Write("untracked.txt", "u").Write("x.log", "ignored").Remove("gone.txt");
  std::string root = support::RealPath(repo.Dir());
  std::vector<std::string> want = {".gitignore", "a.txt", "line\nfeed.txt", "untracked.txt"};
  EXPECT_EQ(sorted(Index(root)), want);
  const std::string loc = remote::Path(support::SshServer::kAlias, root);
  EXPECT_EQ(sorted(Index(loc)), want);
  EXPECT_EQ(sorted(ListIndex(loc).paths()), want) << "the index made straight from the answer";
  // The host listed the deleted files into a temporary file beside the listing; it is gone.
  auto left = base::ReadDir("/tmp");
  ASSERT_TRUE(left.has_value());
  for (const base::DirEntry& e : *left) EXPECT_FALSE(e.name.starts_with("pelko-deleted.")) << e.name;

  // A work tree whose listing is empty is not walked on the host either.
  support::GitRepo empty;
  empty.Init().Write("ignored.txt", "x").Write(".git/info/exclude", "*\n");
  EXPECT_TRUE(Index(remote::Path(support::SshServer::kAlias, support::RealPath(empty.Dir()))).empty());

  // Below a ".git" but in no work tree (the repository's own folder): git's listing fails and
  // the folder is walked, as it is locally.
  const std::string inside = support::RealPath(empty.Dir()) + "/.git/info";
  const std::vector<std::string> walked = sorted(Index(inside));
  EXPECT_NE(std::find(walked.begin(), walked.end(), "exclude"), walked.end());
  EXPECT_EQ(sorted(Index(remote::Path(support::SshServer::kAlias, inside))), walked);
  EXPECT_EQ(sorted(ListIndex(remote::Path(support::SshServer::kAlias, inside)).paths()), walked);
}

}  // namespace
}  // namespace oskel::workspace
