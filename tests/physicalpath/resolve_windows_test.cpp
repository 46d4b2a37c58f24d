/*
 * Exercises Resolve on Windows-only behaviour: stored letter case, 8.3 names, paths past MAX_PATH,
 * system error codes and symbolic links. Each test builds its files under the fixture's folder and
 * compares the result with the long, stored form. Where the volume, the user's rights or Wine
 * cannot provide the feature, the test skips instead of failing.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "physicalpath/physicalpath.h"
#include "resolve_fixture.h"

namespace physicalpath {
namespace {

// Wine exports wine_get_version from its ntdll; Windows does not.
bool UnderWine() {
  // GetModuleHandleW adds no reference to the module, so there is nothing to free afterwards.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Upper(std::string s) {
  // Only ASCII letters change. Bytes of a multi-byte UTF-8 character are all outside a to z, so a
  // non-ASCII folder name stays valid.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST_F(ResolveTest, NamesComeBackAsStoredOnDisk) {
  // Any case and either separator open the same file; the physical path has the stored names.
  auto got = Resolve(Upper(root_) + "/REAL/Sub\\FILE.TXT");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, Under("real/sub/file.txt"));
}

TEST_F(ResolveTest, ShortNamesAreExpanded) {
  const std::string long_dir = Under("a folder with a long name");
  ASSERT_TRUE(base::MakeDir(long_dir));
  ASSERT_TRUE(base::WriteFile(long_dir + "\\contents.text", "x"));
  std::u16string wide = base::ToUTF16(long_dir);
  // Both types hold 16-bit units on Windows, so copying unit by unit keeps surrogate pairs whole.
  std::wstring wlong(wide.begin(), wide.end());
  wchar_t short_name[MAX_PATH];
  DWORD n = GetShortPathNameW(wlong.c_str(), short_name, MAX_PATH);
  ASSERT_GT(n, 0u) << "GetShortPathNameW: error " << GetLastError();
  // On success the count leaves out the terminator. If the buffer is too small, the call returns
  // the size it needs instead, and short_name must not be read.
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  std::string short_dir = base::FromUTF16(std::u16string(short_name, short_name + n));
  // A volume without short names hands back the long one. Only the last part is compared, since a
  // parent folder may have a short name of its own.
  if (base::filepath::Base(short_dir) == base::filepath::Base(long_dir)) {
    GTEST_SKIP() << "this volume makes no 8.3 names";
  }
  auto got = Resolve(short_dir + "\\contents.text");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, long_dir + "\\contents.text");
}

TEST_F(ResolveTest, PathLongerThanMaxPath) {
  // Past MAX_PATH (260) both the open (extended-length prefix) and the final name (a larger
  // buffer) need their long forms.
  std::string deep = root_;
  while (deep.size() < 400) deep += "\\" + std::string(40, 'd');
  // Each round adds 41 characters, so a root_ of 60 ends at 429 after nine rounds. Every added
  // name has just 40 characters, which keeps it below the limit for a single name; only the whole
  // path is too long.
  ASSERT_TRUE(base::MakeDirAll(deep));
  ASSERT_TRUE(base::WriteFile(deep + "\\file.txt", "x"));
  auto got = Resolve(deep + "\\file.txt");
  if (!got && got.error().Code() == ERROR_MORE_DATA && UnderWine()) {
    // Wine's GetFinalPathNameByHandleW fails this way for any name past MAX_PATH, whatever the
    // buffer; Windows reports the size it needs.
    GTEST_SKIP() << "Wine gives no final names past MAX_PATH: " << got.error().Message();
  }
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, deep + "\\file.txt");
}

TEST_F(ResolveTest, MissingPathGivesTheSystemError) {
  struct Case {
    std::string path;
    DWORD code;
  };
  // Windows tells a missing last name from a missing parent folder by different codes. Both must
  // still count as kNotExist.
  const std::vector<Case> cases = {
      {root_ + "\\missing", ERROR_FILE_NOT_FOUND},
      {root_ + "\\real\\missing\\deeper", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    auto got = Resolve(c.path);
    ASSERT_FALSE(got) << c.path << " gave " << *got;
    EXPECT_TRUE(base::Is(got.error(), base::kNotExist)) << got.error().Message();
    EXPECT_EQ(got.error().Code(), static_cast<int>(c.code)) << c.path;
    // The wanted text comes from base::PathError with the same code, so the system's wording is
    // not spelled out here.
    EXPECT_EQ(got.error().Message(), base::PathError("resolve", c.path, static_cast<int>(c.code)).Message());
  }
}

TEST_F(ResolveTest, SymlinkedFolderResolvesToItsTarget) {
  auto made = base::Symlink(Under("real"), Under("link"));
  if (!made && base::Is(made.error(), base::kPermission)) {
    GTEST_SKIP() << "symbolic links need developer mode or the privilege here: " << made.error().Message();
  }
  ASSERT_TRUE(made) << made.error().Message();
  // Lstat looks at the link itself, so this asks whether a link was made and not whether its
  // target opens.
  if (!base::Lstat(Under("link")) && UnderWine()) {
    // Wine's CreateSymbolicLinkW reports success without making anything.
    GTEST_SKIP() << "Wine makes no symbolic links";
  }
  // The first link has shown that links work here, so a failure from now on is a real one and does
  // not skip.
  ASSERT_TRUE(base::Symlink("real\\sub", Under("rel-link")));
  ASSERT_TRUE(base::Symlink(Under("real/sub/file.txt"), Under("file-link")));
  ASSERT_TRUE(base::Symlink(Under("nowhere"), Under("dangling")));
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {Under("link"), Under("real")},
      {Under("link/sub"), Under("real/sub")},
      {Under("link/sub/file.txt"), Under("real/sub/file.txt")},
      {Under("rel-link/file.txt"), Under("real/sub/file.txt")},
      {Under("file-link"), Under("real/sub/file.txt")},
  };
  for (const auto& c : cases) {
    auto got = Resolve(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // The link exists but its target was never made, so the error must come from following it.
  auto dangling = Resolve(Under("dangling"));
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(base::Is(dangling.error(), base::kNotExist)) << dangling.error().Message();
}

}  // namespace
}  // namespace physicalpath
