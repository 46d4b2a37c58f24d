// The local halves of uploads and downloads on every platform (the Windows build under Wine
// too): the upload archive of a local tree, read back by the download's extraction, and
// extractions of archives written byte by byte.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/transfer_archive.h"
#include "support/temp_dir.h"
#include "tar_bytes.h"

namespace oskel::remote {
namespace {

using testing::TarEnd;
using testing::TarEntry;

// A local tree as both platforms can compare it: relative path -> kind, whether the owner may
// write, whole-second time (files) and contents.
std::map<std::string, std::string> portableTree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                         const std::string& rel) {
    auto st = base::Lstat(path);
    if (!st) {
      out[rel] = "missing";
      return;
    }
    if (st->IsDir()) {
      out[rel] = "dir";
      for (const auto& e : base::ReadDir(path).value_or(std::vector<base::DirEntry>{})) {
        walk(path + "/" + e.name, rel + "/" + e.name);
      }
      return;
    }
    std::string kind = st->IsRegular() ? "file" : "other";
    std::string writable = (st->mode & 0200) != 0 ? "rw" : "ro";
    out[rel] = kind + " " + writable + " " + std::to_string(st->mtime_ns / 1000000000) + " " +
               base::ReadFile(path).value_or("?");
  };
  walk(root, ".");
  return out;
}

base::Result<int64_t> extractStream(const std::string& stream, std::string_view base_name,
                                    const std::string& target, size_t piece = 700) {
  size_t pos = 0;
  return readTar(
      [&]() -> base::Result<std::string_view> {
        std::string_view chunk = std::string_view(stream).substr(pos, piece);
        pos += chunk.size();
        return chunk;
      },
      base_name, target);
}

// What an upload sends is what a download makes of it: folders, empty and large files, names
// beyond ASCII and beyond the classic header's 100 bytes, a read-only file, with their contents
// and whole-second times.
TEST(Archives, ATreeTravelsThroughItsArchiveUnchanged) {
  support::TempDir dir;
  std::string root = dir.Path();
  std::string src = root + "/src";
  std::string deep = src + "/" + std::string(70, 'a') + "/" + std::string(70, 'b');
  ASSERT_TRUE(base::MakeDirAll(deep));
  ASSERT_TRUE(base::MakeDir(src + "/empty folder"));
  std::mt19937_64 rng(7);
  std::string big(700 * 1024, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  ASSERT_TRUE(base::WriteFile(src + "/big.bin", big));
  ASSERT_TRUE(base::WriteFile(src + "/empty", ""));
  ASSERT_TRUE(base::WriteFile(src + "/caf\xc3\xa9 \xe2\x82\xac.txt", "unicode"));
  ASSERT_TRUE(base::WriteFile(deep + "/" + std::string(60, 'c') + ".txt", "deep"));
  ASSERT_TRUE(base::WriteFile(src + "/read-only", "ro", 0444));
  ASSERT_TRUE(base::Chmod(src + "/read-only", 0444));

  std::string stream;
  auto wrote = writeTar(
      {src},
      [&](std::string_view chunk) -> base::Status {
        stream += chunk;
        return base::Ok();
      },
      [] { return true; });
  ASSERT_TRUE(wrote) << wrote.error().Message();
  EXPECT_EQ(*wrote, 0);
  EXPECT_EQ(stream.size() % 512, 0u);
  EXPECT_NE(stream.find(" path="), std::string::npos);  // the long and the non-ASCII names

  // The upload names the source "0/src/..."; reading for base "0" yields the numbered folder.
  auto read = extractStream(stream, "0", root + "/out", 64 * 1024 + 3);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, 1);  // the allowance, which is not below "0"
  auto want = portableTree(src);
  EXPECT_EQ(want.at("./read-only").substr(0, 7), "file ro");
  EXPECT_EQ(portableTree(root + "/out/src"), want);
  (void)base::Chmod(src + "/read-only", 0644);
  (void)base::Chmod(root + "/out/src/read-only", 0644);
}

// Names in classic headers are the host's bytes (UTF-8); they arrive as the same names.
TEST(Archives, ClassicHeaderNamesAreUTF8) {
  support::TempDir dir;
  std::string stream =
      TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/\xc3\xa9t\xc3\xa9", '0', "summer") + TarEnd();
  auto r = extractStream(stream, "t", dir.Path() + "/t");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(base::ReadFile(dir.Path() + "/t/\xc3\xa9t\xc3\xa9").value_or("missing"), "summer");
}

// Hard-link entries naming an earlier file of the archive become copies of it; any other hard
// link is left out and counted.
TEST(Archives, HardLinksToEarlierFilesBecomeCopies) {
  support::TempDir dir;
  std::string stream = TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/b.txt", '0', "shared") +
                       TarEntry("t/a.txt", '1', {}, "t/b.txt") + TarEntry("t/sub/", '5', {}, {}, 0755) +
                       TarEntry("./t/sub/c.txt", '1', {}, "./t/b.txt") +
                       TarEntry("t/early", '1', {}, "t/later") + TarEntry("t/later", '0', "l") +
                       TarEntry("t/to-dir", '1', {}, "t") + TarEntry("t/to-outside", '1', {}, "../victim") +
                       TarEnd();
  auto r = extractStream(stream, "t", dir.Path() + "/t");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, 3);
  std::string t = dir.Path() + "/t";
  for (const char* name : {"/a.txt", "/b.txt", "/sub/c.txt"}) {
    EXPECT_EQ(base::ReadFile(t + name).value_or("missing"), "shared") << name;
  }
  EXPECT_EQ(base::ReadFile(t + "/later").value_or("missing"), "l");
  for (const char* name : {"/early", "/to-dir", "/to-outside"}) EXPECT_FALSE(base::Lstat(t + name)) << name;
}

// Names that leave the source, come twice or belong to other entries: nothing is written
// outside the target or over anything.
TEST(Archives, HostileNamesNeverWriteOutsideOrOverAnything) {
  struct Case {
    std::string what;
    std::string archive;
    int64_t skipped;
    bool fails;
  };
  std::vector<Case> cases = {
      {"dot-dot names",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/../escaped", '0', "x") +
           TarEntry("t/a/../../escaped2", '0', "x") + TarEntry("../escaped3", '0', "x") +
           TarEntry("t/ok", '0', "ok") + TarEnd(),
       3, false},
      {"absolute names",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("/escaped", '0', "x") + TarEntry("/t/abs", '0', "x") +
           TarEntry("t/ok", '0', "ok") + TarEnd(),
       2, false},
      {"a name twice",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/f", '0', "first") + TarEntry("t/f", '0', "second") +
           TarEnd(),
       0, true},
      {"other entries only", TarEntry("other/", '5') + TarEntry("other/f", '0', "x") + TarEnd(), 0, true},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    std::string root = dir.Path();
    ASSERT_TRUE(base::MakeDir(root + "/in"));
    ASSERT_TRUE(base::WriteFile(root + "/victim", "untouched"));
    auto r = extractStream(c.archive, "t", root + "/in/t");
    EXPECT_EQ(!r, c.fails) << c.what << ": " << (r ? "" : r.error().Message());
    if (r) {
      EXPECT_EQ(*r, c.skipped) << c.what;
      EXPECT_EQ(base::ReadFile(root + "/in/t/ok").value_or("missing"), "ok") << c.what;
    }
    for (const auto& e : base::ReadDir(root + "/in").value_or(std::vector<base::DirEntry>{})) {
      EXPECT_EQ(e.name, "t") << c.what;
    }
    EXPECT_EQ(base::ReadDir(root).value_or(std::vector<base::DirEntry>{}).size(), 2u) << c.what;
    EXPECT_EQ(base::ReadFile(root + "/victim").value_or(""), "untouched") << c.what;
  }
  // The archive of the other entries said nothing of "t": the download names what is missing.
  support::TempDir dir;
  auto r = extractStream(TarEntry("other/", '5') + TarEnd(), "t", dir.Path() + "/t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::kNotExist)) << r.error().Message();
}

}  // namespace
}  // namespace oskel::remote
