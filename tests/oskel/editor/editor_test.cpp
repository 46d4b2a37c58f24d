// The document path check on real folders with links, and its many-file form.
#include <gtest/gtest.h>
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
  };
  LocalChecker checker(root);
  for (const auto& c : cases) {
    std::string path = root + "/" + c.rel;
    auto one = ValidatePath(root, path);
    auto many = checker.Check(path);
    EXPECT_EQ(one.has_value(), c.want.empty()) << c.rel;
    EXPECT_EQ(many.has_value(), c.want.empty()) << c.rel;
    if (!c.want.empty()) {
      EXPECT_EQ(one.error().Message(), c.want) << c.rel;
      EXPECT_EQ(many.error().Message(), c.want) << c.rel;
    } else {
      EXPECT_EQ(one->path, many->path) << c.rel;
    }
  }
  EXPECT_EQ(checker.Check(root + "/a/missing.txt").has_value(), false);
  auto moved = ReadDisk(root, root + "/a/file.txt", root + "/a/other.txt");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "file location changed; original buffer preserved");
  EXPECT_EQ(*ReadDisk(root, root + "/alias/file.txt"), "x");
}

}  // namespace
}  // namespace oskel::editor
