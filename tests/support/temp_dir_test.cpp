#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace support {
namespace {

TEST(TempDir, WritesBelowItselfAndIsRemoved) {
  std::string root;
  {
    TempDir dir;
    root = dir.Path();
    ASSERT_FALSE(root.empty());
    std::string file = dir.Write("a/b/c.txt", "hello");
    EXPECT_EQ(file, dir.Join("a/b/c.txt"));
    EXPECT_EQ(base::ReadFile(file).value_or(""), "hello");
    ASSERT_TRUE(base::Chmod(dir.Join("a/b"), 0500));  // read-only folders are removed too
  }
  EXPECT_FALSE(base::Exists(root));
}

}  // namespace
}  // namespace support
