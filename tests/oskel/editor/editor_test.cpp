// The document path check on real folders with links, and its many-file form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/editor/editor.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

TEST(Editor, PathChecksAndTheirManyFileForm) {
  support::TempDir dir, outside;
  std::string root = std::filesystem::canonical(dir.Path()).string();
  dir.Write("a/file.txt", "x");
  dir.Write(".git/config", "x");
  dir.Write("sub/.GIT/x", "x");
  outside.Write("secret.txt", "s");
  ASSERT_EQ(::symlink("file.txt", (root + "/a/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Path().c_str(), (root + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("a", (root + "/alias").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/a/pipe").c_str(), 0600), 0);
  dir.Write("b/.git", "x");  // a file named like the metadata folder
  struct Case {
    std::string rel, want;  // want: "" for success, else the message
  } cases[] = {
      {"a/file.txt", ""},
      {"alias/file.txt", ""},  // a linked folder inside the root
      {"a/link.txt", "only regular files can be edited"},
      {"out/secret.txt", "file is outside the current workspace"},
      {".git/config", "Git metadata is not editable here"},
      {"sub/.GIT/x", "Git metadata is not editable here"},
      {"a", "only regular files can be edited"},
      {"alias", "only regular files can be edited"},
      {"a/pipe", "only regular files can be edited"},
      {"b/.git", "Git metadata is not editable here"},
  };
  LocalChecker checker(root);
  for (const auto& c : cases) {
    std::string path = root + "/" + c.rel;
    auto one = ValidatePath(root, path);
    auto many = checker.Check(path);
    std::string bytes = "stale";
    auto read = checker.ReadChecked(path, 100, bytes);  // the check with the read, in one pass
    EXPECT_EQ(one.has_value(), c.want.empty()) << c.rel;
    EXPECT_EQ(many.has_value(), c.want.empty()) << c.rel;
    if (!c.want.empty()) {
      EXPECT_EQ(one.error().Message(), c.want) << c.rel;
      EXPECT_EQ(many.error().Message(), c.want) << c.rel;
      ASSERT_FALSE(read) << c.rel;
      EXPECT_EQ(read.error().Message(), c.want) << c.rel;
    } else {
      EXPECT_EQ(one->path, many->path) << c.rel;
      ASSERT_TRUE(read) << c.rel;
      EXPECT_TRUE(*read) << c.rel;
      EXPECT_EQ(bytes, "x") << c.rel;
    }
  }
  EXPECT_EQ(checker.Check(root + "/a/missing.txt").has_value(), false);
  std::string bytes;
  EXPECT_FALSE(checker.ReadChecked(root + "/a/missing.txt", 100, bytes));
  // Past the limit the file passes the check but is not read; at the limit it is.
  dir.Write("a/big.txt", std::string(101, 'b'));
  auto big = checker.ReadChecked(root + "/a/big.txt", 100, bytes);
  ASSERT_TRUE(big);
  EXPECT_FALSE(*big);
  auto fits = checker.ReadChecked(root + "/a/big.txt", 101, bytes);
  ASSERT_TRUE(fits);
  EXPECT_TRUE(*fits);
  EXPECT_EQ(bytes, std::string(101, 'b'));
  auto moved = ReadDisk(root, root + "/a/file.txt", root + "/a/other.txt");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "file location changed; original buffer preserved");
  EXPECT_EQ(*ReadDisk(root, root + "/alias/file.txt"), "x");
}

}  // namespace
}  // namespace oskel::editor
