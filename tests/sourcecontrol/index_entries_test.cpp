// The index file read from its bytes against git's own listing of the same file, on real
// repositories: every index version, conflict stages, intent-to-add entries, links, submodules,
// long names and SHA-256 ids; a split or sparse index is left to git.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {

std::string hex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The entries as "ls-files --stage -z" prints them.
std::string listing(const IndexEntries& entries) {
  std::string out;
  for (const IndexEntry& e : entries.List) {
    out += fmt::format("{:06o} {} {}\t{}", e.mode, hex(e.id), e.stage, e.path);
    out.push_back('\0');
  }
  return out;
}

Image indexOf(support::GitRepo& git) {
  auto image = readIndex(git.Join(".git/index"));
  EXPECT_TRUE(image) << testing::Msg(image);
  return image ? *image : Image{};
}

// A repository whose index holds every kind of entry: plain and executable files, a link, a
// submodule, a name longer than the 12-bit length field, names sharing long prefixes (version 4
// compresses them), an intent-to-add entry (an extended flag, which version 2 cannot hold: git
// writes version 3 then) and a conflict's three stages.
void fill(support::GitRepo& git, bool intentToAdd = true) {
  git.Write("a.txt", "a\n");
  git.Write("dir/one.txt", "1\n");
  git.Write("dir/one.txt.bak", "1b\n");
  git.Write("dir/sub/two.txt", "2\n");
  git.Write("run.sh", "#!/bin/sh\n");
  git.Git("update-index", "--add", "--chmod=+x", "run.sh");
  ASSERT_TRUE(base::Symlink("a.txt", git.Join("link")));
  git.CommitAll("base");
  git.AddSubmodule("mod");
  git.MakeConflict("conflict.txt");
  git.Write("later.txt", "later\n");
  if (intentToAdd) git.Git("add", "-N", "later.txt");
  // A name of more than 4095 bytes (no file system holds it), staged from a blob.
  std::string longName;
  for (int i = 0; i < 20; ++i) longName += std::string(210, static_cast<char>('a' + i)) + "/";
  longName += "end.txt";
  const std::string blob(base::TrimSpace(git.Git("hash-object", "-w", "a.txt")));
  git.Git("update-index", "--add", "--cacheinfo", "100644," + blob + "," + longName);
}

TEST(IndexEntries, EveryVersionReadsAsGitListsIt) {
  for (const char* version : {"2", "3", "4"}) {
    SCOPED_TRACE(version);
    support::GitRepo git;
    git.Init();
    fill(git, version != std::string_view("2"));
    git.Git("update-index", "--index-version", version);
    const Image image = indexOf(git);
    ASSERT_EQ(image.Data.substr(4, 4), std::string("\0\0\0", 3) + static_cast<char>(version[0] - '0'));
    auto entries = ReadIndexEntries(image);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(listing(*entries), git.Git("ls-files", "--stage", "-z"));
    auto unmerged = HasUnmergedEntries(image);
    ASSERT_TRUE(unmerged.has_value());
    EXPECT_TRUE(*unmerged);
  }
}

TEST(IndexEntries, ChangesAgreeWithTheListingsComparison) {
  for (const char* version : {"2", "4"}) {
    SCOPED_TRACE(version);
    support::GitRepo git;
    git.Init();
    fill(git);
    git.Git("update-index", "--index-version", version);
    const Image before = indexOf(git);
    const std::string listedBefore = git.Git("ls-files", "--stage", "-z");
    git.Write("a.txt", "changed\n");
    git.Write("dir/new.txt", "new\n");
    git.Write("conflict.txt", "resolved\n");
    git.Git("update-index", "--chmod=+x", "dir/one.txt");
    git.Git("rm", "-q", "--cached", "dir/sub/two.txt");
    git.Git("add", "a.txt", "dir/new.txt", "conflict.txt", "later.txt");
    const Image after = indexOf(git);
    auto changed = IndexChangesOf(before, after);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, indexChanges(listedBefore, git.Git("ls-files", "--stage", "-z")));
    EXPECT_EQ(changed->size(), 6u);
    auto none = IndexChangesOf(after, after);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(*HasUnmergedEntries(after));
  }
}

// Before a first commit the staged paths are the index's entries, as "diff --cached" lists them
// against no commit (every index version, names with blanks, links, names that sort around a
// folder's); an intent-to-add entry or a conflict stage is left to git.
TEST(IndexEntries, UnbornStagedPathsAreWhatGitListsBeforeAFirstCommit) {
  for (const char* version : {"2", "3", "4"}) {
    SCOPED_TRACE(version);
    support::GitRepo git;
    git.Init();
    git.Write("b c.txt", "b\n");
    git.Write("d/z.txt", "z\n");
    git.Write("d-e", "e\n");
    git.Write("d/sub/deep.txt", "deep\n");
    ASSERT_TRUE(base::Symlink("d-e", git.Join("link")));
    git.Git("add", "b c.txt", "d/z.txt", "d-e", "d/sub/deep.txt", "link");
    git.Git("update-index", "--index-version", version);
    auto repo = oskel::git::Repo::Open(git.Dir());
    ASSERT_TRUE(repo) << testing::Msg(repo);
    auto listed = repo->StagedPaths();
    ASSERT_TRUE(listed) << testing::Msg(listed);
    auto paths = UnbornStagedPaths(*repo, indexOf(git));
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, *listed);
    EXPECT_EQ(paths->size(), 5u);
    EXPECT_EQ(paths->front(), git.Join("b c.txt"));

    git.Write("later.txt", "later\n");
    git.Git("add", "-N", "later.txt");
    EXPECT_FALSE(UnbornStagedPaths(*repo, indexOf(git)).has_value());
  }
  support::GitRepo conflicted;
  conflicted.Init();
  conflicted.Write("a.txt", "a\n");
  conflicted.CommitAll("base");
  conflicted.MakeConflict("c.txt");
  auto repo = oskel::git::Repo::Open(conflicted.Dir());
  ASSERT_TRUE(repo) << testing::Msg(repo);
  EXPECT_FALSE(UnbornStagedPaths(*repo, indexOf(conflicted)).has_value());
  // No index yet: nothing staged.
  support::GitRepo empty;
  empty.Init();
  auto fresh = oskel::git::Repo::Open(empty.Dir());
  ASSERT_TRUE(fresh) << testing::Msg(fresh);
  auto none = UnbornStagedPaths(*fresh, Image{});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(IndexEntries, ShaTwoFiftySixIdsAndAMissingIndex) {
  support::GitRepo git;
  git.Init();
  // A repository of its own with SHA-256 object names.
  const std::string dir = git.Join("wide");
  ASSERT_TRUE(base::MakeDirAll(dir));
  git.GitIn(dir, {"init", "-q", "--object-format=sha256"});
  ASSERT_TRUE(base::WriteFile(base::filepath::Join(dir, "x.txt"), "x\n"));
  ASSERT_TRUE(base::MakeDirAll(base::filepath::Join(dir, "y")));
  ASSERT_TRUE(base::WriteFile(base::filepath::Join(dir, "y/z.txt"), "z\n"));
  git.GitIn(dir, {"add", "x.txt", "y/z.txt"});
  auto image = readIndex(base::filepath::Join(dir, ".git/index"));
  ASSERT_TRUE(image);
  auto entries = ReadIndexEntries(*image);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->List.size(), 2u);
  EXPECT_EQ(entries->List.front().id.size(), 32u);
  EXPECT_EQ(listing(*entries), git.GitIn(dir, {"ls-files", "--stage", "-z"}));

  auto missing = ReadIndexEntries(Image{});
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->List.empty());
}

TEST(IndexEntries, SplitSparseAndDamagedIndexesAreLeftToGit) {
  support::GitRepo git;
  git.Init();
  git.Write("a.txt", "a\n");
  git.Write("dir/b.txt", "b\n");
  git.CommitAll("base");
  const Image plain = indexOf(git);
  ASSERT_TRUE(ReadIndexEntries(plain).has_value());
  // Cut short, or a byte of the count changed: the framing no longer holds.
  Image cut = plain;
  cut.Data.resize(cut.Data.size() - 30);
  EXPECT_FALSE(ReadIndexEntries(cut).has_value());
  Image counted = plain;
  counted.Data[11] = static_cast<char>(counted.Data[11] + 1);
  EXPECT_FALSE(ReadIndexEntries(counted).has_value());
  EXPECT_FALSE(IndexChangesOf(plain, counted).has_value());
  EXPECT_FALSE(HasUnmergedEntries(counted).has_value());
  // An extension git requires a reader to understand (a lower-case signature), or a padding byte
  // that is not NUL, is not read as entries either; an optional extension is skipped.
  const size_t sumAt = plain.Data.size() - 20;
  Image required = plain;
  required.Data.insert(sumAt, std::string("zzzz\0\0\0\0", 8));
  EXPECT_FALSE(ReadIndexEntries(required).has_value());
  Image optional = plain;
  optional.Data.insert(sumAt, std::string("ZZZZ\0\0\0\1x", 9));
  ASSERT_TRUE(ReadIndexEntries(optional).has_value());
  EXPECT_EQ(ReadIndexEntries(optional)->List.size(), 2u);
  Image padded = plain;
  // The first entry's name "a.txt" follows the 12-byte header, its 40 stamp bytes, 20 id bytes
  // and 2 flag bytes; NULs pad the entry from 67 to 72 bytes.
  const size_t nameAt = 12 + 40 + 20 + 2;
  ASSERT_EQ(padded.Data.substr(nameAt, 5), "a.txt");
  padded.Data[nameAt + 6] = 'x';
  EXPECT_FALSE(ReadIndexEntries(padded).has_value());

  git.Git("update-index", "--split-index");
  EXPECT_FALSE(ReadIndexEntries(indexOf(git)).has_value());
  git.Git("update-index", "--no-split-index");
  ASSERT_TRUE(ReadIndexEntries(indexOf(git)).has_value());

  git.Git("sparse-checkout", "init", "--cone", "--sparse-index");
  git.Git("sparse-checkout", "set", "none");
  EXPECT_FALSE(ReadIndexEntries(indexOf(git)).has_value());
}

}  // namespace
}  // namespace sourcecontrol
