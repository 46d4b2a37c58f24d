/*
 * Checks the path handling that holds on every platform, plus two pure text conversions of Windows
 * path forms. The Resolve tests work on the fixture's real folder and build wanted paths with
 * Under. The conversion tables need no files, so they can run on any system.
 */
#include "physicalpath/physicalpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "resolve_fixture.h"

namespace physicalpath {
namespace {

TEST_F(ResolveTest, FolderAndFileAreAccepted) {
  auto dir = Resolve(root_ + "/real/sub");
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_EQ(*dir, Under("real/sub"));
  // The doubled slash and the "." step still open the file, and neither may appear in the result.
  auto file = Resolve(root_ + "//real/./sub/file.txt");
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(*file, Under("real/sub/file.txt"));
}

TEST_F(ResolveTest, RelativePathIsMadeAbsolute) {
  // Relative to the working folder, which is moved into the test's folder: on Windows the
  // temporary folder may be on another drive than the one the test starts on.
  WorkingDirScope cwd(Under("real"));
  ASSERT_TRUE(cwd.ok());
  for (const std::string rel : {"sub", "sub/file.txt", "../real/sub/../sub"}) {
    auto got = Resolve(rel);
    ASSERT_TRUE(got) << rel << ": " << got.error().Message();
    // Join must fold dot-dot steps for the last input: real joined with ../real/sub/../sub becomes
    // real/sub.
    EXPECT_EQ(*got, base::filepath::Join(Under("real"), rel)) << rel;
  }
}

TEST_F(ResolveTest, MissingPathFailsWithResolveAndNotExist) {
  for (const std::string& p : {root_ + "/missing", root_ + "/real/missing/deeper"}) {
    auto got = Resolve(p);
    ASSERT_FALSE(got) << p << " gave " << *got;
    EXPECT_TRUE(base::Is(got.error(), base::kNotExist)) << got.error().Message();
    // Only the start is compared, because the system's own wording follows the second colon.
    EXPECT_TRUE(got.error().Message().starts_with("resolve " + p + ": ")) << got.error().Message();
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
  // For a share, the two leading backslashes are replaced by the prefix and not kept behind it.
  // Paths that already have the prefix, and device paths starting with \\.\, come back unchanged,
  // so converting twice is harmless.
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
