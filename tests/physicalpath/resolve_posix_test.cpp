/*
 * Runs Resolve against real symbolic links and unusable paths under the fixture's folder root_,
 * and compares whole results and whole error messages. The wanted paths are joined onto root_ as
 * plain text, so they match only while root_ itself contains no link.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/file.h"
#include "physicalpath/physicalpath.h"
#include "resolve_fixture.h"

namespace physicalpath {
namespace {

TEST_F(ResolveTest, SymlinkedFolderResolvesToItsTarget) {
  ASSERT_TRUE(base::Symlink(root_ + "/real", root_ + "/link"));
  // This target is relative, so the system reads it from the folder that holds the link:
  // root_/rel-link leads to root_/real/sub.
  ASSERT_TRUE(base::Symlink("real/sub", root_ + "/rel-link"));
  ASSERT_TRUE(base::Symlink(root_ + "/real/sub/file.txt", root_ + "/file-link"));
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {root_ + "/link", root_ + "/real"},
      {root_ + "/link/sub", root_ + "/real/sub"},
      {root_ + "/link/sub/file.txt", root_ + "/real/sub/file.txt"},
      {root_ + "/rel-link/file.txt", root_ + "/real/sub/file.txt"},
      {root_ + "/file-link", root_ + "/real/sub/file.txt"},
  };
  for (const auto& c : cases) {
    auto got = Resolve(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST_F(ResolveTest, MissingPathAndDanglingLinkSayNoSuchFile) {
  ASSERT_TRUE(base::Symlink(root_ + "/nowhere", root_ + "/dangling"));
  for (const std::string& p : {root_ + "/missing", root_ + "/real/missing/deeper", root_ + "/dangling"}) {
    auto got = Resolve(p);
    ASSERT_FALSE(got) << p << " gave " << *got;
    EXPECT_TRUE(base::Is(got.error(), base::kNotExist)) << got.error().Message();
    EXPECT_EQ(got.error().Code(), ENOENT);
    // The message names the path as it was passed in, so the dangling link reports root_/dangling
    // and not its target root_/nowhere.
    EXPECT_EQ(got.error().Message(), "resolve " + p + ": no such file or directory");
  }
}

TEST_F(ResolveTest, FileInTheMiddleIsNotAFolder) {
  auto got = Resolve(root_ + "/real/sub/file.txt/more");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "resolve " + root_ + "/real/sub/file.txt/more: not a directory");
}

}  // namespace
}  // namespace physicalpath
