// Local copies on every platform (the Windows build under Wine too): free names, trees copied
// byte for byte with their permission bits, and nothing ever written over an existing entry.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/file.h"
#include "oskel/filecopy/filecopy.h"
#include "support/temp_dir.h"

namespace oskel::filecopy {
namespace {

class LocalCopy : public ::testing::Test {
 protected:
  std::string P(std::string_view rel) const { return dir_.Join(rel); }
  void Put(std::string_view rel, std::string_view data) { ASSERT_TRUE(base::WriteFile(P(rel), data)); }
  support::TempDir dir_;
};

TEST_F(LocalCopy, FreeNamesLocally) {
  ASSERT_TRUE(base::MakeDir(P("src")));
  ASSERT_TRUE(base::MakeDir(P("dst")));
  Put("src/notes.txt", "n");
  Put("src/.bashrc", "b");
  Put("src/archive.tar.gz", "a");
  ASSERT_TRUE(base::MakeDir(P("src/a.b")));
  ASSERT_TRUE(base::MakeDir(P("src/lib")));
  std::vector<std::string> expected_names;
  struct Case {
    std::string source;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"notes.txt", {"notes.txt", "notes copy.txt", "notes copy 2.txt", "notes copy 3.txt"}},
      {".bashrc", {".bashrc", ".bashrc copy"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar copy.gz"}},
      {"a.b", {"a.b", "a.b copy"}},
      {"lib", {"lib", "lib copy"}},
  };
  for (const auto& c : cases) {
    for (const auto& name : c.expected) {
      auto r = Into({P("src/" + c.source)}, P("dst"), nullptr);
      ASSERT_FALSE(r.error) << r.error->Message();
      EXPECT_EQ(r.paths, std::vector<std::string>{P("dst/" + name)});
    }
  }
  EXPECT_EQ(base::ReadFile(P("dst/notes copy 3.txt")).value_or(""), "n");
}

// A tree arrives byte for byte: folders, an empty file, a file larger than one copy buffer, a
// read-only file that stays read-only.
TEST_F(LocalCopy, TreesArriveByteForByte) {
  ASSERT_TRUE(base::MakeDirAll(P("src/sub/deeper")));
  ASSERT_TRUE(base::MakeDir(P("dst")));
  std::mt19937_64 rng(3);
  std::string big(600 * 1024 + 17, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  Put("src/big.bin", big);
  Put("src/empty", "");
  Put("src/sub/deeper/leaf.txt", "leaf");
  Put("src/read-only", "ro");
  ASSERT_TRUE(base::Chmod(P("src/read-only"), 0444));
  auto r = Into({P("src")}, P("dst"), nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.paths, std::vector<std::string>{P("dst/src")});
  EXPECT_EQ(base::ReadFile(P("dst/src/big.bin")).value_or(""), big);
  EXPECT_EQ(base::ReadFile(P("dst/src/empty")).value_or("missing"), "");
  EXPECT_EQ(base::ReadFile(P("dst/src/sub/deeper/leaf.txt")).value_or(""), "leaf");
  auto ro = base::Lstat(P("dst/src/read-only"));
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->mode & 0200, 0u);
  EXPECT_EQ(base::ReadFile(P("dst/src/read-only")).value_or(""), "ro");
  (void)base::Chmod(P("src/read-only"), 0644);
  (void)base::Chmod(P("dst/src/read-only"), 0644);
}

// copyFile creates its target exclusively: an existing file is an error and keeps its contents,
// and a source that cannot be read leaves no target behind.
TEST_F(LocalCopy, CopyFileNeverWritesOverAnything) {
  Put("a", "source");
  Put("b", "existing");
  auto over = copyFile(P("a"), P("b"), 0644);
  ASSERT_FALSE(over);
  EXPECT_TRUE(base::Is(over.error(), base::kExist)) << over.error().Message();
  EXPECT_EQ(base::ReadFile(P("b")).value_or(""), "existing");

  auto missing = copyFile(P("nothing"), P("c"), 0644);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist)) << missing.error().Message();
  EXPECT_FALSE(base::Lstat(P("c")));

  ASSERT_TRUE(copyFile(P("a"), P("d"), 0644));
  EXPECT_EQ(base::ReadFile(P("d")).value_or(""), "source");
  auto entry = copyEntry(P("a"), P("d"));
  ASSERT_FALSE(entry);
  EXPECT_EQ(base::ReadFile(P("d")).value_or(""), "source");
}

}  // namespace
}  // namespace oskel::filecopy
