// Objects and indexes written in process against git's own: an index read and written again is
// git's file byte for byte (versions 2, 3 and 4); a file's entry set in process gives the index,
// the trees, the cache-tree and the objects that "hash-object -w", "update-index --cacheinfo" and
// "write-tree" give in a twin repository; git's lock is honoured; settings that could make git
// store other bytes leave the work to git; an entry patched in place gives the bytes of the index
// written whole; a blob of the index read in process is what "cat-file" prints, and whatever git
// must answer (a packed or corrupt object, a conflict, a split index) is left to it; a large
// blob's scan is taken again only while its object file is unchanged.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/large_pages.h"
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

// ---- blobs read in process ----

std::string objectsOf(support::GitRepo& repo) { return repo.Join(".git/objects"); }

// The loose object file of an object name.
std::string looseFile(support::GitRepo& repo, const std::string& id) {
  return repo.Join(".git/objects/" + id.substr(0, 2) + "/" + id.substr(2));
}

// Replaces a loose object's file (objects are stored read-only).
void overwrite(const std::string& file, std::string_view bytes) {
  (void)base::Chmod(file, 0644);
  ASSERT_TRUE(base::WriteFile(file, bytes));
}

std::string deflated(std::string_view data, int level = Z_BEST_SPEED) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level),
            Z_OK);
  out.resize(size);
  return out;
}

TEST_P(GitObjectsTest, AnIndexBlobReadInProcessIsWhatGitPrints) {
  support::GitRepo repo;
  fillTwin(repo, GetParam());
  // A staged text over many inflated pieces, with multi-byte runes and carriage returns, and a
  // staged empty file.
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i)
    big += fmt::format("line {} \xC3\xA9\xE2\x98\xBA{}\n", i, i % 7 == 0 ? "\r" : "");
  repo.Write("big.txt", big);
  repo.Write("empty.txt", "");
  repo.Git("add", "big.txt", "empty.txt");
  repo.Write("src/d0/f0.txt", "work tree only\n");  // the index keeps the committed text
  for (std::string path : {"top.txt", "tool.sh", "link", "src/d1/f1.txt", "src/d0/f0.txt",
                           "src/d0/sub/deep.txt", "big.txt", "empty.txt"}) {
    SCOPED_TRACE(path);
    const std::string want = gitIn(repo, {"cat-file", "blob", ":0:" + path});
    base::TextScan scan;
    auto got = readIndexBlob(repo.Join(".git/index"), objectsOf(repo), path, 64 << 20, &scan);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    const base::TextScan whole = base::ScanText(want);
    EXPECT_EQ(scan.nul, whole.nul);
    EXPECT_EQ(scan.utf8, whole.utf8);
    EXPECT_EQ(scan.cr, whole.cr);
    EXPECT_EQ(scan.lineFeeds, whole.lineFeeds);
    // Without a scan, and at a limit of exactly its size, the same bytes.
    EXPECT_EQ(
        readIndexBlob(repo.Join(".git/index"), objectsOf(repo), path, static_cast<int64_t>(want.size())),
        want);
  }
  EXPECT_EQ(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "big.txt", 64 << 20).value_or(""), big);
}

TEST(GitObjectsBlobTest, WhatGitMustAnswerIsLeftToIt) {
  struct Case {
    std::string name;
    std::function<void(support::GitRepo&)> setUp;
    std::string path;
    int64_t limit = 64 << 20;
  };
  std::vector<Case> cases = {
      {"no such entry", nullptr, "new.txt"},
      {"a folder", nullptr, "src/d0"},
      {"over the limit", nullptr, "top.txt", 3},
      {"added with intent to add",
       [](support::GitRepo& r) {
         r.Write("new.txt", "x\n");
         r.Git("add", "-N", "new.txt");
       },
       "new.txt"},
      {"a conflict",
       [](support::GitRepo& r) {
         const std::string id(base::TrimSpace(r.Git("rev-parse", ":0:top.txt")));
         gitIn(r, {"update-index", "--index-info"},
               fmt::format("0 {0}\ttop.txt\n100644 {0} 1\ttop.txt\n100644 {0} 2\ttop.txt\n", id));
       },
       "top.txt"},
      {"a submodule",
       [](support::GitRepo& r) {
         const std::string head(base::TrimSpace(r.Git("rev-parse", "HEAD")));
         r.Git("update-index", "--add", "--cacheinfo", "160000," + head + ",sub");
       },
       "sub"},
      {"a packed object", [](support::GitRepo& r) { r.Git("gc", "-q", "--prune=now"); }, "top.txt"},
      {"a split index", [](support::GitRepo& r) { r.Git("update-index", "--split-index"); }, "top.txt"},
      {"an index whose check sum fails",
       [](support::GitRepo& r) {
         std::string bytes = base::ReadFile(r.Join(".git/index")).value_or("");
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         overwrite(r.Join(".git/index"), bytes);
       },
       "top.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::GitRepo repo;
    fillTwin(repo, 2);
    if (c.setUp) c.setUp(repo);
    EXPECT_FALSE(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), c.path, c.limit));
  }
}

TEST(GitObjectsBlobTest, ACorruptLooseObjectIsLeftToGit) {
  support::GitRepo repo;
  fillTwin(repo, 2);
  const std::string id(base::TrimSpace(repo.Git("rev-parse", ":0:top.txt")));
  const std::string file = looseFile(repo, id);
  const std::string good = base::ReadFile(file).value_or("");
  ASSERT_FALSE(good.empty());
  ASSERT_EQ(readLooseBlob(objectsOf(repo), id, 1 << 20).value_or(""), "top\n");
  const std::string tree(base::TrimSpace(repo.Git("rev-parse", "HEAD^{tree}")));
  std::string flipped = good;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);  // the check sum's last byte
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated", good.substr(0, good.size() - 4)},
      {"check sum", flipped},
      {"bytes after the stream", good + "x"},
      {"another type", base::ReadFile(looseFile(repo, tree)).value_or("")},
      {"a longer size in the header", deflated(std::string_view("blob 9\0top\n", 10))},
      {"a shorter size in the header", deflated(std::string_view("blob 2\0top\n", 10))},
      {"a size with a leading zero", deflated(std::string_view("blob 04\0top\n", 11))},
      {"no header", deflated("top\n")},
      {"not deflated", "blob 4\0top\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    overwrite(file, bytes);
    EXPECT_FALSE(readLooseBlob(objectsOf(repo), id, 1 << 20));
    EXPECT_FALSE(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "top.txt", 1 << 20));
  }
  overwrite(file, good);
  EXPECT_EQ(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "top.txt", 1 << 20).value_or(""),
            "top\n");
  EXPECT_FALSE(readLooseBlob(objectsOf(repo), "not-a-name", 1 << 20));
}

// Large blobs are inflated whole and moved over their header as two halves at once, each half
// scanned on its own: the bytes are git's and the scan is the one-pass scan of the whole text,
// whichever half holds a carriage return, a NUL or an invalid sequence, and with no line feed to
// cut at.
TEST(GitObjectsBlobTest, ALargeBlobIsGitsWithTheWholeTextsScan) {
  std::string lines;
  for (int i = 0; lines.size() < (9u << 20); ++i) lines += fmt::format("line {} \xC3\xA9\xE2\x98\xBA\n", i);
  const size_t late = lines.size() * 3 / 4;
  std::vector<std::pair<std::string, std::string>> texts = {
      {"plain", lines},
      {"a carriage return late", std::string(lines).insert(late, "\r")},
      {"a carriage return early", std::string(lines).insert(100, "\r")},
      {"a NUL late", std::string(lines).insert(late, std::string(1, '\0'))},
      {"an invalid byte late", std::string(lines).insert(late, "\xFF")},
      {"no line feed after the middle", lines.substr(0, lines.size() / 3) + std::string(6u << 20, 'z')},
  };
  support::GitRepo repo;
  fillTwin(repo, 2);
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    repo.Write("large.txt", text);
    repo.Git("add", "large.txt");
    base::TextScan scan;
    auto got = readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "large.txt", 64 << 20, &scan);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == text) << "the bytes differ";
    const base::TextScan whole = base::ScanText(text);
    EXPECT_EQ(scan.nul, whole.nul);
    EXPECT_EQ(scan.utf8, whole.utf8);
    EXPECT_EQ(scan.cr, whole.cr);
    // A text that is no text stops its scan where it goes wrong: its lines are not counted.
    if (!whole.nul && whole.utf8) {
      EXPECT_EQ(scan.lineFeeds, whole.lineFeeds);
    }
    EXPECT_TRUE(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "large.txt", 64 << 20) == text);
  }
}

// A large blob read again takes the scan of its first read while its object file is unchanged;
// an object file rewritten in place (the same size, stored without compression) is scanned again.
TEST(GitObjectsBlobTest, ALargeBlobsScanFollowsItsObjectFile) {
  support::GitRepo repo;
  fillTwin(repo, 2);
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) text += fmt::format("line {}\n", i);
  std::string header = "blob ";
  header += std::to_string(text.size());
  header += '\0';
  // Stored blocks only: the object file's size follows from the text's alone.
  auto stored = [&](const std::string& body) { return deflated(header + body, Z_NO_COMPRESSION); };

  repo.Write("large.txt", text);
  repo.Git("add", "large.txt");
  const std::string id(base::TrimSpace(repo.Git("rev-parse", ":0:large.txt")));
  const std::string file = looseFile(repo, id);
  overwrite(file, stored(text));
  // Scans are kept only for a file whose look is settled (base::FileLook): wait until it is.
  support::WaitSettled(file);
  const base::TextScan whole = base::ScanText(text);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    base::TextScan scan;
    auto got = readLooseBlob(objectsOf(repo), id, 64 << 20, &scan);
    ASSERT_TRUE(got && *got == text);
    EXPECT_FALSE(scan.nul);
    EXPECT_EQ(scan.lineFeeds, whole.lineFeeds);
  }
  // Other bytes of the same length in the same file, with a NUL: scanned again, once the file
  // has settled too (while it has not, no scan is taken either).
  std::string other = text;
  other[other.size() / 2] = '\0';
  const std::string bytes = stored(other);
  ASSERT_EQ(bytes.size(), stored(text).size());
  overwrite(file, bytes);
  for (bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "settled" : "just written");
    if (wait) support::WaitSettled(file);
    base::TextScan scan;
    auto got = readLooseBlob(objectsOf(repo), id, 64 << 20, &scan);
    ASSERT_TRUE(got && *got == other);
    EXPECT_TRUE(scan.nul);
  }
}

// A 9 MiB text of lines staged as "large.txt" in a fresh repository; the text.
std::string stageLargeText(support::GitRepo& repo) {
  fillTwin(repo, 2);
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) text += fmt::format("line {}\n", i);
  repo.Write("large.txt", text);
  repo.Git("add", "large.txt");
  return text;
}

TEST(GitObjectsBlobTest, ACorruptLargeLooseObjectIsLeftToGit) {
  support::GitRepo repo;
  const std::string text = stageLargeText(repo);
  const std::string id(base::TrimSpace(repo.Git("rev-parse", ":0:large.txt")));
  const std::string file = looseFile(repo, id);
  const std::string good = base::ReadFile(file).value_or("");
  ASSERT_FALSE(good.empty());
  std::string middle = good;
  middle[middle.size() / 2] = static_cast<char>(middle[middle.size() / 2] ^ 0x10);
  std::string sum = good;
  sum.back() = static_cast<char>(sum.back() ^ 1);
  std::string header = "blob ";
  header += std::to_string(text.size());
  header += '\0';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a damaged byte in the middle", middle},
      {"check sum", sum},
      {"truncated", good.substr(0, good.size() / 2)},
      {"bytes after the stream", good + "x"},
      {"one byte more than its header says", deflated(header + text + "x")},
      {"one byte less than its header says", deflated(header + text.substr(1))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    overwrite(file, bytes);
    EXPECT_FALSE(readLooseBlob(objectsOf(repo), id, 64 << 20));
    base::TextScan scan;
    EXPECT_FALSE(readIndexBlob(repo.Join(".git/index"), objectsOf(repo), "large.txt", 64 << 20, &scan));
  }
  overwrite(file, good);
  EXPECT_TRUE(readLooseBlob(objectsOf(repo), id, 64 << 20) == text);
  EXPECT_FALSE(readLooseBlob(objectsOf(repo), id, static_cast<int64_t>(text.size()) - 1));
}

// A large blob read again while a copy of its text lives, or resting after the last one went, is
// the same text; another blob never is; the rest over, the share gives its memory back.
TEST(GitObjectsBlobTest, ALargeBlobReadAgainSharesItsText) {
  support::GitRepo repo;
  fillTwin(repo, 2);
  std::string one, two;
  for (int i = 0; one.size() < (9u << 20); ++i) one += fmt::format("line {}\n", i);
  for (int i = 0; two.size() < (9u << 20); ++i) two += fmt::format("other {}\n", i);
  repo.Write("one.txt", one);
  repo.Write("two.txt", two);
  repo.Git("add", "one.txt", "two.txt");
  const std::string index = repo.Join(".git/index");
  support::WaitSettled(looseFile(repo, std::string(base::TrimSpace(repo.Git("rev-parse", ":0:one.txt")))));
  support::WaitSettled(looseFile(repo, std::string(base::TrimSpace(repo.Git("rev-parse", ":0:two.txt")))));
  base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  ASSERT_EQ(SharedBlobBytes(), 0u);

  base::TextScan scan;
  auto first = readIndexBlobShared(index, objectsOf(repo), "one.txt", 64 << 20, &scan);
  ASSERT_TRUE(first && *first == one);
  base::TextScan again;
  auto second = readIndexBlobShared(index, objectsOf(repo), "one.txt", 64 << 20, &again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data(), first->data()) << "the second read inflated the blob again";
  EXPECT_EQ(again.lineFeeds, base::ScanText(one).lineFeeds);
  auto other = readIndexBlobShared(index, objectsOf(repo), "two.txt", 64 << 20);
  ASSERT_TRUE(other && *other == two);
  EXPECT_NE(other->data(), first->data());
  // Within a smaller limit the shared text is not given.
  EXPECT_FALSE(readIndexBlobShared(index, objectsOf(repo), "one.txt", static_cast<int64_t>(one.size()) - 1));

  // Every copy gone: the texts rest, and a read within the rest takes the resting text.
  const char* at = first->data();
  first.reset();
  second.reset();
  other.reset();
  EXPECT_EQ(SharedBlobBytes(), one.size() + two.size());
  auto rested = readIndexBlobShared(index, objectsOf(repo), "one.txt", 64 << 20);
  ASSERT_TRUE(rested && *rested == one);
  EXPECT_EQ(rested->data(), at);
  // A held text outlasts the rest; resting ones are given back after it.
  base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::seconds(11));
  EXPECT_EQ(SharedBlobBytes(), one.size());
  rested.reset();
  EXPECT_EQ(SharedBlobBytes(), one.size());
  base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::seconds(9));
  EXPECT_EQ(SharedBlobBytes(), one.size());
  base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::seconds(11));
  EXPECT_EQ(SharedBlobBytes(), 0u);
}

// Reads of one large blob at once inflate it once: a read that comes while another inflates it
// waits for that text (the loader reads a first file's large blob ahead while it lists, and the
// file's own read comes meanwhile); a blob that is not shared is read by each.
TEST(GitObjectsBlobTest, ALargeBlobReadTwiceAtOnceIsInflatedOnce) {
  support::GitRepo repo;
  const std::string text = stageLargeText(repo);
  const std::string id(base::TrimSpace(repo.Git("rev-parse", ":0:large.txt")));
  support::WaitSettled(looseFile(repo, id));
  base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  ASSERT_EQ(SharedBlobBytes(), 0u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    constexpr int kReaders = 4;
    std::shared_ptr<const std::string> got[kReaders];
    base::TextScan scans[kReaders];
    {
      std::atomic<int> waiting{kReaders};
      std::vector<std::jthread> readers;
      for (int k = 0; k < kReaders; ++k) {
        readers.emplace_back([&, k] {
          // All start together, so that they meet while the first inflates.
          waiting.fetch_sub(1);
          while (waiting.load() > 0) std::this_thread::yield();
          got[k] =
              readIndexBlobShared(repo.Join(".git/index"), objectsOf(repo), "large.txt", 64 << 20, &scans[k]);
        });
      }
    }
    for (int k = 0; k < kReaders; ++k) {
      ASSERT_TRUE(got[k] && *got[k] == text) << k;
      EXPECT_EQ(got[k]->data(), got[0]->data()) << "reader " << k << " inflated the blob again";
      EXPECT_EQ(scans[k].lineFeeds, base::ScanText(text).lineFeeds) << k;
    }
    EXPECT_EQ(SharedBlobBytes(), text.size());
    for (auto& g : got) g.reset();
    base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(SharedBlobBytes(), 0u);
  }
  // A small blob is shared with no one: each read has its own copy, and none waits on another.
  repo.Write("small.txt", "small\n");
  repo.Git("add", "small.txt");
  auto a = readIndexBlobShared(repo.Join(".git/index"), objectsOf(repo), "small.txt", 64 << 20);
  auto b = readIndexBlobShared(repo.Join(".git/index"), objectsOf(repo), "small.txt", 64 << 20);
  ASSERT_TRUE(a && b && *a == "small\n" && *b == "small\n");
  EXPECT_NE(a->data(), b->data());
}

// A shared text is never served for an object file replaced since: corrupted in place it goes to
// git (also once settled), and a blob repacked (its loose file gone) is git's to read.
TEST(GitObjectsBlobTest, ASharedTextFollowsItsObjectFile) {
  support::GitRepo repo;
  const std::string text = stageLargeText(repo);
  const std::string id(base::TrimSpace(repo.Git("rev-parse", ":0:large.txt")));
  const std::string file = looseFile(repo, id);
  support::WaitSettled(file);
  auto held = readLooseBlobShared(objectsOf(repo), id, 64 << 20);
  ASSERT_TRUE(held && *held == text);
  ASSERT_TRUE(readLooseBlobShared(objectsOf(repo), id, 64 << 20).get() == held.get());
  const std::string good = base::ReadFile(file).value_or("");
  std::string broken = good;
  broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x10);
  overwrite(file, broken);
  EXPECT_FALSE(readLooseBlobShared(objectsOf(repo), id, 64 << 20));
  support::WaitSettled(file);
  EXPECT_FALSE(readLooseBlobShared(objectsOf(repo), id, 64 << 20));
  overwrite(file, good);
  repo.Git("commit", "-q", "-m", "large");
  repo.Git("repack", "-adq");
  repo.Git("prune-packed");
  ASSERT_FALSE(base::Stat(file));
  EXPECT_FALSE(readLooseBlobShared(objectsOf(repo), id, 64 << 20));
  EXPECT_FALSE(readIndexBlobShared(repo.Join(".git/index"), objectsOf(repo), "large.txt", 64 << 20));
  EXPECT_TRUE(*held == text);
}

}  // namespace
}  // namespace workspace
