// The running platform's path rules on Windows: the façade answers with Windows rules, Abs asks
// the system, and comparisons ignore case as the file system does.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "base/path.h"

namespace base {
namespace {

// Checks that the filepath functions follow Windows path rules on this platform: either slash
// separates, a drive or share starts an absolute path, and comparison ignores case. Most cases are
// pure text and touch no files. Abs is the exception, since it depends on the process's working
// folder, so its expected values are built from WorkingDir.
TEST(FilepathWindowsTest, FacadeUsesWindowsRules) {
  EXPECT_EQ(filepath::kSeparator, '\\');
  EXPECT_TRUE(filepath::IsSeparator('/'));
  EXPECT_TRUE(filepath::IsSeparator('\\'));
  EXPECT_EQ(filepath::Join("C:\\a", "b/c"), "C:\\a\\b\\c");
  // "." is dropped, "b" and ".." cancel out, and the final slash goes, which leaves C:\a\c.
  EXPECT_EQ(filepath::Clean("C:/a/./b/../c/"), "C:\\a\\c");
  EXPECT_TRUE(filepath::IsAbs("C:\\x"));
  EXPECT_TRUE(filepath::IsAbs("\\\\host\\share\\x"));
  EXPECT_FALSE(filepath::IsAbs("/x"));  // rooted, but on the current drive
  EXPECT_FALSE(filepath::IsAbs("C:x"));
  EXPECT_EQ(filepath::VolumeName("c:\\x"), "c:");
  EXPECT_EQ(filepath::Dir("C:\\a\\b"), "C:\\a");
  EXPECT_EQ(filepath::Base("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(filepath::Ext("C:\\a\\b.txt"), ".txt");
  EXPECT_EQ(filepath::ToSlash("a\\b"), "a/b");
  EXPECT_EQ(filepath::FromSlash("a/b"), "a\\b");
  // The shared part matches despite "a" and "A", and only what lies below it is returned.
  auto rel = filepath::Rel("C:\\a", "c:\\A\\b\\c");
  ASSERT_TRUE(rel.has_value()) << rel.error().Message();
  EXPECT_EQ(*rel, "b\\c");
  auto split = filepath::Split("C:\\a\\b");
  // The first half keeps its separator, so the two halves put together give the input again.
  EXPECT_EQ(split.first, "C:\\a\\");
  EXPECT_EQ(split.second, "b");
}

TEST(FilepathWindowsTest, AbsResolvesAgainstTheWorkingFolderAndDrive) {
  auto wd = WorkingDir();
  ASSERT_TRUE(wd.has_value()) << wd.error().Message();
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string drive = filepath::VolumeName(*wd);
  // The drive cases below need a working folder on a drive letter, such as "C:". On a network
  // share the volume name is longer and the test stops here.
  ASSERT_EQ(drive.size(), 2u) << *wd;
  const Case cases[] = {
      {"", *wd},
      {".", *wd},
      {"sub\\..\\x", filepath::Join(*wd, "x")},
      {"a/b", filepath::Join(*wd, "a\\b")},
      {"C:\\already\\..\\abs", "C:\\abs"},
      {"\\rooted", drive + "\\rooted"},  // the current drive's root
      {drive + "rel", filepath::Join(*wd, "rel")},  // drive-relative on the current drive
  };
  for (const Case& c : cases) {
    auto got = filepath::Abs(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
    // Compared with Equal and not as text, so a difference in letter case does not matter.
    EXPECT_TRUE(filepath::Equal(*got, c.want)) << c.in << " -> " << *got << ", want " << c.want;
    EXPECT_TRUE(filepath::IsAbs(*got)) << *got;
  }
}

TEST(FilepathWindowsTest, EqualIgnoresCaseAndSeparators) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"C:\\Users\\Ann", "c:/users/ann", true},
      {"C:\\Users\\Ann\\", "C:\\USERS\\ANN", true},
      {"C:\\a\\.\\b\\..", "C:\\A", true},
      {"C:\\a", "D:\\a", false},
      {"C:\\a", "C:\\ab", false},
      {"\\\\Host\\Share\\x", "//host/share/X", true},
      {"C:\\Ünïcode\\Æ", "c:\\ünïcode\\æ", true},  // Latin-1 letters fold too
      {"C:\\a b", "C:\\a  b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filepath::Equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(filepath::Equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(FilepathWindowsTest, WithinIgnoresCaseAndRespectsElementBoundaries) {
  struct Case {
    const char* root;
    const char* p;
    bool within;
  };
  // A drive root already ends in a separator, so simply adding one before comparing prefixes would
  // miss "C:\anything\below". Paths are judged after cleaning: "C:\Work\..\Other" is C:\Other and
  // thus outside.
  const Case cases[] = {
      {"C:\\Work", "c:\\work", true},
      {"C:\\Work", "C:\\WORK\\src\\x.cpp", true},
      {"C:\\Work\\", "c:/work/src", true},
      {"C:\\Work", "C:\\Workshop", false},  // a longer name is not below
      {"C:\\Work", "C:\\Work\\..\\Other", false},
      {"C:\\Work", "D:\\Work\\x", false},
      {"C:\\", "C:\\anything\\below", true},
      {"C:\\", "c:\\", true},
      {"C:\\", "D:\\x", false},
      {"\\\\host\\share", "\\\\HOST\\SHARE\\dir", true},
      {"\\\\host\\share", "\\\\host\\shared", false},
      {"C:\\Ärger", "c:\\ärger\\x", true},
      {".", "a\\b", true},
      {".", "..\\a", false},
      {".", "C:\\a", false},
      {".", "\\a", false},  // rooted on the current drive, not below "."
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filepath::Within(c.root, c.p), c.within) << c.p << " within " << c.root;
  }
}

}  // namespace
}  // namespace base
