#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "physicalpath/physicalpath.h"

namespace physicalpath {
namespace {

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir("", "physicalpath-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    auto real = Resolve(*dir);  // the temp folder itself may sit behind a link
    ASSERT_TRUE(real) << real.error().Message();
    root_ = *real;
    ASSERT_TRUE(base::MakeDirAll(root_ + "/real/sub"));
    ASSERT_TRUE(base::WriteFile(root_ + "/real/sub/file.txt", "x"));
  }
  void TearDown() override {
    if (!root_.empty()) base::RemoveAll(root_);
  }
  std::string root_;
};

TEST_F(ResolveTest, FolderAndFileAreAccepted) {
  auto dir = Resolve(root_ + "/real/sub");
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_EQ(*dir, root_ + "/real/sub");
  auto file = Resolve(root_ + "//real/./sub/file.txt");
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(*file, root_ + "/real/sub/file.txt");
}

TEST_F(ResolveTest, SymlinkedFolderResolvesToItsTarget) {
  ASSERT_TRUE(base::Symlink(root_ + "/real", root_ + "/link"));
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

TEST_F(ResolveTest, RelativePathIsMadeAbsolute) {
  auto wd = base::WorkingDir();
  ASSERT_TRUE(wd);
  auto rel = base::filepath::Rel(*wd, root_ + "/real/sub");
  ASSERT_TRUE(rel) << rel.error().Message();
  auto got = Resolve(*rel);
  ASSERT_TRUE(got) << got.error().Message();
  auto want = Resolve(root_ + "/real/sub");
  ASSERT_TRUE(want);
  EXPECT_EQ(*got, *want);
}

TEST_F(ResolveTest, MissingPathFailsWithResolveAndNotExist) {
  ASSERT_TRUE(base::Symlink(root_ + "/nowhere", root_ + "/dangling"));
  for (const std::string& p : {root_ + "/missing", root_ + "/real/missing/deeper", root_ + "/dangling"}) {
    auto got = Resolve(p);
    ASSERT_FALSE(got) << p << " gave " << *got;
    EXPECT_TRUE(base::Is(got.error(), base::kNotExist)) << got.error().Message();
    EXPECT_EQ(got.error().Message(), "resolve " + p + ": no such file or directory");
  }
}

TEST(NormalizeFinalPath, Table) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {R"(\\?\C:\Users\Me\project)", R"(C:\Users\Me\project)"},
      {R"(\\?\c:\Users\me)", R"(c:\Users\me)"},
      {R"(\\?\C:\a\..\b\.\c\)", R"(C:\b\c)"},
      {R"(\\?\C:\)", R"(C:\)"},
      {R"(\\?\UNC\server\share\dir\file.txt)", R"(\\server\share\dir\file.txt)"},
      {R"(\\?\unc\server\share\dir\)", R"(\\server\share\dir)"},
      {R"(\\?\Volume{b75e2c83-0000-0000-0000-602f00000000}\dir\.\x)",
       R"(\\?\Volume{b75e2c83-0000-0000-0000-602f00000000}\dir\x)"},
      {R"(C:\already\plain\)", R"(C:\already\plain)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeFinalPath(c.in), c.want) << c.in;
  }
}

TEST(ExtendedLengthPath, Table) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {R"(C:\Users\me)", R"(\\?\C:\Users\me)"},
      {R"(\\server\share\dir)", R"(\\?\UNC\server\share\dir)"},
      {R"(\\?\C:\Users\me)", R"(\\?\C:\Users\me)"},
      {R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
      {R"(\\.\pipe\name)", R"(\\.\pipe\name)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extendedLengthPath(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace physicalpath
