// The index read in process against git's own listing of the same index: every version (2, 3 with
// intent-to-add and skip-worktree entries, 4 with compressed paths), conflict stages, links and
// executables; the cache-tree's root against write-tree; split and sparse indexes and damaged
// files refused.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "workspace/git_index.h"

namespace workspace {
namespace {

// The flags "ls-files --debug" prints for each path, in order (git's in-memory entry flags).
std::vector<std::pair<std::string, uint32_t>> debugFlags(support::GitRepo& repo) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const std::string& line :
       base::Split(repo.Git("ls-files", "--stage", "--debug"), std::string_view("\n"))) {
    if (line.empty()) continue;
    if (!line.starts_with(" ")) {
      out.emplace_back(line.substr(line.find('\t') + 1), 0);
      continue;
    }
    size_t at = line.find("flags: ");
    if (at != std::string::npos && !out.empty())
      out.back().second = std::stoul(line.substr(at + 7), nullptr, 16);
  }
  return out;
}

IndexFile readIndex(support::GitRepo& repo) {
  auto bytes = base::ReadFile(repo.Join(".git/index"));
  EXPECT_TRUE(bytes);
  auto parsed = parseIndex(bytes.value_or(""), 20);
  EXPECT_TRUE(parsed) << parsed.error().Message();
  return parsed.value_or(IndexFile{});
}

// Compares the reading with "ls-files --stage -z" and the flags of "ls-files --debug".
void expectSameAsGit(support::GitRepo& repo, const IndexFile& idx) {
  std::vector<std::string> want;
  for (const std::string& rec :
       base::Split(repo.Git("ls-files", "--stage", "-z"), std::string_view("\0", 1))) {
    if (!rec.empty()) want.push_back(rec);
  }
  std::vector<std::string> got;
  for (const IndexEntry& e : idx.entries) got.push_back(stageRecord(e));
  EXPECT_EQ(got, want);
  auto flags = debugFlags(repo);
  ASSERT_EQ(flags.size(), idx.entries.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    EXPECT_EQ(flags[i].first, idx.entries[i].path);
    EXPECT_EQ((flags[i].second & (1u << 30)) != 0, idx.entries[i].skipWorktree) << flags[i].first;
    EXPECT_EQ((flags[i].second & (1u << 29)) != 0, idx.entries[i].intentToAdd) << flags[i].first;
    EXPECT_EQ((flags[i].second & 0x8000) != 0, idx.entries[i].assumeValid) << flags[i].first;
  }
}

// A repository whose index holds long shared prefixes, a link, an executable, a conflict and, from
// version 3 on, intent-to-add and skip-worktree entries.
void fillRepo(support::GitRepo& repo, int version) {
  repo.Init();
  for (int i = 0; i < 40; ++i) {
    repo.Write(fmt::format("deep/folder/name/{}/file-{:02}.txt", i % 3, i), fmt::format("{}\n", i));
  }
  repo.Write("run.sh", "#!/bin/sh\n");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  ASSERT_TRUE(base::Symlink("run.sh", repo.Join("link")));
  repo.CommitAll("files");
  repo.MakeConflict("conflict.txt");
  if (version >= 3) {
    repo.Write("later.txt", "intent\n");
    repo.Git("add", "-N", "later.txt");
    repo.Git("update-index", "--skip-worktree", "deep/folder/name/1/file-01.txt");
    repo.Git("update-index", "--assume-unchanged", "run.sh");
  }
  repo.Git("update-index", "--index-version", std::to_string(version));
}

TEST(GitIndex, ReadsEveryVersionAsGitListsIt) {
  for (int version : {2, 3, 4}) {
    SCOPED_TRACE(fmt::format("version {}", version));
    support::GitRepo repo;
    fillRepo(repo, version);
    IndexFile idx = readIndex(repo);
    // Git writes version 3 only when an entry needs the extended flags.
    EXPECT_EQ(idx.version, static_cast<uint32_t>(version));
    expectSameAsGit(repo, idx);
    bool stages = false, ita = false, skip = false;
    for (const IndexEntry& e : idx.entries) {
      stages |= e.stage != 0;
      ita |= e.intentToAdd;
      skip |= e.skipWorktree;
    }
    EXPECT_TRUE(stages);
    EXPECT_EQ(ita, version >= 3);
    EXPECT_EQ(skip, version >= 3);
  }
}

TEST(GitIndex, RootTreeOnlyWhileTheCacheTreeIsValid) {
  for (int version : {2, 4}) {
    SCOPED_TRACE(fmt::format("version {}", version));
    support::GitRepo repo;
    repo.Init();
    for (int i = 0; i < 20; ++i) repo.Write(fmt::format("d{}/f{}.txt", i % 4, i), fmt::format("{}\n", i));
    repo.CommitAll("files");
    repo.Git("update-index", "--index-version", std::to_string(version));
    std::string tree(base::TrimSpace(repo.Git("write-tree")));
    IndexFile idx = readIndex(repo);
    ASSERT_TRUE(idx.rootTree);
    EXPECT_EQ(*idx.rootTree, tree);
    // A new entry invalidates the path up to the root: git would have to build the tree again.
    repo.Write("d1/f1.txt", "changed\n");
    repo.Add({"d1/f1.txt"});
    idx = readIndex(repo);
    EXPECT_FALSE(idx.rootTree);
    expectSameAsGit(repo, idx);
    std::string next(base::TrimSpace(repo.Git("write-tree")));
    EXPECT_NE(next, tree);
    EXPECT_EQ(readIndex(repo).rootTree, next);
  }
}

TEST(GitIndex, RefusesSplitSparseAndDamagedIndexes) {
  {
    support::GitRepo repo;
    repo.Init();
    repo.Write("a.txt", "a\n");
    repo.CommitAll("a");
    repo.Git("update-index", "--split-index");
    auto bytes = base::ReadFile(repo.Join(".git/index"));
    ASSERT_TRUE(bytes);
    auto parsed = parseIndex(*bytes, 20);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().Message().find("split index"), std::string::npos) << parsed.error().Message();
  }
  {
    support::GitRepo repo;
    repo.Init();
    repo.Write("keep/a.txt", "a\n");
    repo.Write("away/b.txt", "b\n");
    repo.CommitAll("files");
    repo.Git("sparse-checkout", "set", "--cone", "--sparse-index", "keep");
    auto bytes = base::ReadFile(repo.Join(".git/index"));
    ASSERT_TRUE(bytes);
    auto parsed = parseIndex(*bytes, 20);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().Message().find("sparse index"), std::string::npos);
  }
  support::GitRepo repo;
  fillRepo(repo, 4);
  auto bytes = base::ReadFile(repo.Join(".git/index"));
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(parseIndex(*bytes, 20));
  // Any changed byte, a short file or the wrong name size is refused, never read as entries.
  for (size_t at : {size_t{5}, size_t{12 + 30}, bytes->size() / 2, bytes->size() - 1}) {
    std::string damaged = *bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(parseIndex(damaged, 20)) << at;
  }
  EXPECT_FALSE(parseIndex(bytes->substr(0, bytes->size() - 7), 20));
  EXPECT_FALSE(parseIndex(*bytes, 32));
  EXPECT_FALSE(parseIndex("", 20));
}

TEST(GitIndex, FindsTheRepositoryAndDetachedHeadOfAWorktree) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "a\n");
  std::string commit = repo.CommitAll("a");
  // The main work tree: its ".git" folder, HEAD on a branch.
  auto main = localGitDir(repo.Dir());
  ASSERT_TRUE(main);
  EXPECT_EQ(*main, base::filepath::Join(repo.Dir(), ".git"));
  EXPECT_FALSE(detachedHead(*main));
  // A linked worktree: the folder its ".git" file names; detached, HEAD is the commit.
  std::string wt = repo.AddWorktree("linked", "side");
  auto linked = localGitDir(wt);
  ASSERT_TRUE(linked);
  EXPECT_EQ(*linked, std::string(base::TrimSpace(repo.GitIn(wt, {"rev-parse", "--absolute-git-dir"}))));
  EXPECT_FALSE(detachedHead(*linked));
  repo.GitIn(wt, {"checkout", "-q", "--detach"});
  EXPECT_EQ(detachedHead(*linked), commit);
  // A folder inside the work tree is not its top.
  EXPECT_FALSE(localGitDir(base::filepath::Join(wt, "nowhere")));
}

// Blob names against git's own "hash-object" in a SHA-1 and a SHA-256 repository, over sizes
// around the hash's 64-byte blocks (the header makes the hashed bytes longer than the data).
TEST(GitIndex, BlobNamesAreGitsOwn) {
  const std::string datas[] = {"",
                               "hello\n",
                               std::string(55, 'a'),
                               std::string(56, 'b'),
                               std::string(64, 'c'),
                               std::string(119, 'd'),
                               std::string("nul\0inside", 10),
                               std::string(100000, 'e')};
  for (const char* format : {"sha1", "sha256"}) {
    support::GitRepo repo;
    repo.Init();
    repo.Git("init", "-q", fmt::format("--object-format={}", format), "fmt");
    const size_t hashSize = std::string_view(format) == "sha1" ? 20 : 32;
    for (const std::string& data : datas) {
      ASSERT_TRUE(base::WriteFile(repo.Join("blob"), data));
      std::string want(
          base::TrimSpace(repo.GitIn(repo.Join("fmt"), {"hash-object", "--no-filters", repo.Join("blob")})));
      EXPECT_EQ(blobName(data, hashSize), want) << format << " " << data.size();
    }
  }
  EXPECT_EQ(blobName("x", 16), "");
  // The published SHA-1 test vectors, a tail of one block and of two, and a million bytes.
  EXPECT_EQ(base::HexEncode(objectHash("", 20)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(base::HexEncode(objectHash("abc", 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(base::HexEncode(objectHash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 20)),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(base::HexEncode(objectHash(std::string(1000000, 'a'), 20)),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

}  // namespace
}  // namespace workspace
