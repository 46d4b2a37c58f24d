// Objects and indexes written in process against git's own: an index read and written again is
// git's file byte for byte (versions 2, 3 and 4); a file's entry set in process gives the index,
// the trees, the cache-tree and the objects that "hash-object -w", "update-index --cacheinfo" and
// "write-tree" give in a twin repository; git's lock is honoured; settings that could make git
// store other bytes leave the work to git; an entry patched in place gives the bytes of the index
// written whole.
#include <algorithm>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "workspace/git_index.h"
#include "workspace/git_objects.h"

namespace workspace {
namespace {

// The same history in two repositories: files in nested folders, an executable and a link.
void fillTwin(support::GitRepo& repo, int version) {
  repo.Init();
  repo.Git("config", "index.version", std::to_string(version));
  for (int i = 0; i < 6; ++i)
    repo.Write(fmt::format("src/d{}/f{}.txt", i % 3, i), fmt::format("file {}\n", i));
  repo.Write("src/d0/sub/deep.txt", "deep\n");
  repo.Write("top.txt", "top\n");
  repo.Write("a-b.txt", "dash\n");
  repo.Write("tool.sh", "#!/bin/sh\n");
  ASSERT_TRUE(base::Chmod(repo.Join("tool.sh"), 0755));
  ASSERT_TRUE(base::Symlink("top.txt", repo.Join("link")));
  repo.CommitAll("files");
  // The index as "git reset" leaves it after a path changed: the cache-tree stale along the path.
  repo.Write("src/d1/f1.txt", "changed\n");
  repo.Git("add", "src/d1/f1.txt");
  repo.Git("reset", "-q", "--", "src/d1/f1.txt");
  // Version 3 is kept only while an entry has extended flags.
  if (version == 3) repo.Git("update-index", "--skip-worktree", "a-b.txt");
}

std::string gitIn(support::GitRepo& repo, std::vector<std::string> args, std::string input = "") {
  base::Command c;
  c.argv = {"git", "-C", repo.Dir()};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = repo.Env();
  c.stdin_data = std::move(input);
  auto r = base::Run(c);
  EXPECT_TRUE(r && r->Success()) << base::Join(args, " ") << ": " << (r ? r->err : r.error().Message());
  return r ? r->out : "";
}

// The debug record "ls-files --stage --debug" prints for one path.
std::string debugRecord(support::GitRepo& repo, const std::string& path) {
  std::string out = repo.Git("ls-files", "--stage", "--debug", "--", path);
  return out;
}

// A cache-tree as text: each record's path, entry count and tree.
void describe(const CacheTree& node, const std::string& at, std::string& out) {
  out += fmt::format("{}/ {} {}\n", at, node.entryCount, base::HexEncode(node.id));
  for (const CacheTree& c : node.children) describe(c, at + "/" + c.name, out);
}

std::string cacheTreeText(support::GitRepo& repo) {
  size_t hashSize = 0;
  auto index = readAnyIndex(repo.Join(".git/index"), hashSize);
  EXPECT_TRUE(index);
  std::string out;
  if (index && index->cacheTree) describe(*index->cacheTree, "", out);
  return out;
}

class GitObjectsTest : public ::testing::TestWithParam<int> {};

TEST_P(GitObjectsTest, AnIndexWrittenAgainIsGitsOwnFile) {
  support::GitRepo repo;
  fillTwin(repo, GetParam());
  if (GetParam() == 3) repo.Git("update-index", "--skip-worktree", "top.txt");
  repo.Git("write-tree");  // the cache-tree complete
  for (bool fresh : {true, false}) {
    if (!fresh) repo.Git("reset", "-q", "--", "src/d1/f1.txt");  // and stale along one path
    auto bytes = base::ReadFile(repo.Join(".git/index"));
    ASSERT_TRUE(bytes);
    auto parsed = parseIndex(*bytes, 20);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(parsed->version, static_cast<uint32_t>(GetParam()));
    EXPECT_EQ(serializeIndex(*parsed, 20), *bytes) << "fresh " << fresh;
  }
}

TEST_P(GitObjectsTest, AnEntrySetInProcessIsWhatGitMakes) {
  support::GitRepo ours, twin;
  fillTwin(ours, GetParam());
  fillTwin(twin, GetParam());
  // The index as it was first, parsed: a parse of bytes the file no longer holds, which a call
  // given it must leave aside.
  const std::string first = *base::ReadFile(ours.Join(".git/index"));
  const IndexFile firstParsed = *parseIndex(first, 20);
  // A changed file, a file in a new state in a folder of its own, and the top folder's file; set
  // with the index parsed again, with a parse of its very bytes given, and with a stale one given.
  int round = 0;
  for (auto [path, text] :
       std::vector<std::pair<std::string, std::string>>{{"src/d1/f1.txt", "first line\nfile 1\n"},
                                                        {"src/d0/sub/deep.txt", "deeper\n"},
                                                        {"tool.sh", "#!/bin/sh\necho hi\n"},
                                                        {"top.txt", "top\n"}}) {
    SCOPED_TRACE(path);
    const std::string now = *base::ReadFile(ours.Join(".git/index"));
    const IndexFile nowParsed = *parseIndex(now, 20);
    const int way = round++ % 3;
    auto tree =
        way == 0   ? stageInProcess(ours.Dir(), ours.Join(".git/index"), path, text)
        : way == 1 ? stageInProcess(ours.Dir(), ours.Join(".git/index"), path, text, &nowParsed, now, 20)
                   : stageInProcess(ours.Dir(), ours.Join(".git/index"), path, text, &firstParsed, first, 20);
    ASSERT_TRUE(tree) << tree.error().Message();
    ASSERT_TRUE(*tree) << "left to git";
    std::string blob(base::TrimSpace(gitIn(twin, {"hash-object", "-w", "--stdin", "--path", path}, text)));
    std::string mode = path == "tool.sh" ? "100755" : "100644";
    gitIn(twin, {"update-index", "--cacheinfo", mode + "," + blob + "," + path});
    std::string twinTree(base::TrimSpace(gitIn(twin, {"write-tree"})));
    EXPECT_EQ(**tree, twinTree);
    EXPECT_EQ(ours.Git("ls-files", "--stage"), twin.Git("ls-files", "--stage"));
    EXPECT_EQ(debugRecord(ours, path), debugRecord(twin, path));
    EXPECT_EQ(ours.Git("diff", "--cached"), twin.Git("diff", "--cached"));
    EXPECT_EQ(cacheTreeText(ours), cacheTreeText(twin));
    // Git finds every object and takes the index's tree as its own.
    EXPECT_EQ(base::TrimSpace(ours.Git("write-tree")), twinTree);
    gitIn(ours, {"fsck", "--strict", "--no-dangling"});
    EXPECT_EQ(base::TrimSpace(ours.Git("cat-file", "blob", blob)), base::TrimSpace(text));
  }
  // The index keeps its version, as git's does.
  size_t hashSize = 0;
  EXPECT_EQ(readAnyIndex(ours.Join(".git/index"), hashSize)->version,
            readAnyIndex(twin.Join(".git/index"), hashSize)->version);
  EXPECT_EQ(readAnyIndex(ours.Join(".git/index"), hashSize)->version, static_cast<uint32_t>(GetParam()));
}

TEST_P(GitObjectsTest, AnEntryPatchedInPlaceGivesTheIndexWrittenWhole) {
  support::GitRepo repo;
  fillTwin(repo, GetParam());
  // An untracked cache: an extension a rewritten index drops.
  repo.Git("config", "core.untrackedCache", "true");
  repo.Git("status", "--porcelain");
  // A file stamped after the index file is written: its entry is racily clean.
  base::Command touch;
  touch.argv = {"touch", "-d", "+1 hour", repo.Join("src/d0/f0.txt")};
  auto touched = base::Run(touch);
  ASSERT_TRUE(touched && touched->Success());
  repo.Git("update-index", "--", "src/d0/f0.txt");
  const std::string bytes = *base::ReadFile(repo.Join(".git/index"));
  const IndexFile parsed = *parseIndex(bytes, 20);
  const int64_t indexTime = base::Stat(repo.Join(".git/index"))->mtime_ns;
  std::vector<std::string> signatures;
  {
    auto walker = IndexWalker::open(bytes, 20, true);
    ASSERT_TRUE(walker);
    IndexEntryView v;
    int racy = 0;
    while (walker->next(v)) {
      const auto* u = reinterpret_cast<const unsigned char*>(v.stat.data() + 8);
      const uint32_t seconds = uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
      racy += int64_t{seconds} * 1000000000 >= indexTime;
    }
    ASSERT_TRUE(
        walker->extensions([&](std::string_view sig, std::string_view) { signatures.emplace_back(sig); }));
    EXPECT_EQ(racy, 1);
  }
  EXPECT_NE(std::find(signatures.begin(), signatures.end(), "UNTR"), signatures.end());
  for (const std::string path : {"src/d1/f1.txt", "src/d0/f0.txt", "src/d0/sub/deep.txt", "top.txt"}) {
    SCOPED_TRACE(path);
    size_t at = 0;
    while (parsed.entries[at].path != path) ++at;
    const std::string blob = rawObjectName(blobName(path + " changed\n", 20));
    // The index changed the whole way: the entry, the racily clean sizes, the trees.
    IndexFile changed = parsed;
    changed.entries[at].id = base::HexEncode(blob);
    changed.entries[at].stat = std::string(40, '\0');
    for (IndexEntry& e : changed.entries) {
      const auto* u = reinterpret_cast<const unsigned char*>(e.stat.data());
      auto field = [&](size_t off) {
        return uint32_t{u[off]} << 24 | uint32_t{u[off + 1]} << 16 | uint32_t{u[off + 2]} << 8 | u[off + 3];
      };
      const int64_t mtime = int64_t{field(8)} * 1000000000 + field(12);
      if (mtime != 0 && mtime >= indexTime) std::fill(e.stat.begin() + 36, e.stat.end(), '\0');
    }
    invalidatePath(changed, path);
    ASSERT_TRUE(writeTrees(changed, repo.Join(".git/objects"), 20));
    auto patched = patchIndexEntry(bytes, parsed, 20, at, blob, *changed.cacheTree, indexTime);
    if (GetParam() == 4) {
      // Names compressed against the one before are written whole.
      EXPECT_FALSE(patched);
      continue;
    }
    ASSERT_TRUE(patched);
    EXPECT_EQ(*patched, serializeIndex(changed, 20));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, GitObjectsTest, ::testing::Values(2, 3, 4));

TEST(GitObjectsLockTest, AHeldLockIsRefusedWithGitsMessage) {
  support::GitRepo repo;
  fillTwin(repo, 2);
  auto before = base::ReadFile(repo.Join(".git/index"));
  ASSERT_TRUE(base::WriteFile(repo.Join(".git/index.lock"), "theirs"));
  auto tree = stageInProcess(repo.Dir(), repo.Join(".git/index"), "top.txt", "new\n");
  ASSERT_FALSE(tree);
  EXPECT_TRUE(tree.error().Message().starts_with(
      fmt::format("Unable to create '{}': File exists.", repo.Join(".git/index.lock"))))
      << tree.error().Message();
  EXPECT_EQ(base::ReadFile(repo.Join(".git/index")).value_or(""), before.value_or("-"));
  EXPECT_EQ(base::ReadFile(repo.Join(".git/index.lock")).value_or(""), "theirs");
}

TEST(GitObjectsFallbackTest, WhatGitMightConvertIsLeftToGit) {
  struct Case {
    std::string name;
    std::function<void(support::GitRepo&)> setUp;
    std::string path, text;
  };
  std::vector<Case> cases = {
      {"carriage return", nullptr, "top.txt", "one\r\ntwo\r\n"},
      {"attributes in a folder", [](support::GitRepo& r) { r.Write("src/.gitattributes", "*.txt text\n"); },
       "src/d1/f1.txt", "x\n"},
      {"attributes of the repository",
       [](support::GitRepo& r) {
         ASSERT_TRUE(base::WriteFile(r.Join(".git/info/attributes"), "* filter=x\n"));
       },
       "top.txt", "x\n"},
      {"shared repository", [](support::GitRepo& r) { r.Git("config", "core.sharedRepository", "group"); },
       "top.txt", "x\n"},
      {"new path", nullptr, "new.txt", "x\n"},
      {"link", nullptr, "link", "x"},
      {"skip-worktree", [](support::GitRepo& r) { r.Git("update-index", "--skip-worktree", "top.txt"); },
       "top.txt", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::GitRepo repo;
    fillTwin(repo, 2);
    (void)base::MakeDirAll(repo.Join(".git/info"));
    if (c.setUp) c.setUp(repo);
    auto before = base::ReadFile(repo.Join(".git/index"));
    auto tree = stageInProcess(repo.Dir(), repo.Join(".git/index"), c.path, c.text);
    ASSERT_TRUE(tree) << tree.error().Message();
    EXPECT_FALSE(*tree);
    EXPECT_EQ(base::ReadFile(repo.Join(".git/index")).value_or(""), before.value_or("-"));
  }
}

}  // namespace
}  // namespace workspace
