// Extraction on Windows: names that Windows reads otherwise than POSIX does (separators, data
// streams, devices, trailing dots and spaces) and symbolic links are left out and counted, and
// nothing lands outside the target.
#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "oskel/remote/transfer_archive.h"
#include "support/temp_dir.h"
#include "tar_bytes.h"

namespace oskel::remote {
namespace {

using testing::TarEnd;
using testing::TarEntry;

// Feeds readTar an in-memory archive that mixes names Windows would reinterpret with two ordinary
// files, then checks the returned count, the extracted names and the folders around the target.
TEST(ArchivesWindows, NamesWindowsReadsOtherwiseAreLeftOut) {
  support::TempDir dir;
  std::string root = dir.Path();
  ASSERT_TRUE(base::MakeDir(root + "/in"));
  ASSERT_TRUE(base::WriteFile(root + "/victim", "untouched"));
  std::string stream =
      TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/x\\..\\..\\victim", '0', "over") +
      TarEntry("t/..\\escaped", '0', "x") + TarEntry("t/f:stream", '0', "x") + TarEntry("t/C:", '0', "x") +
      TarEntry("t/con.txt", '0', "x") + TarEntry("t/NUL", '0', "x") + TarEntry("t/com1", '0', "x") +
      TarEntry("t/trail.", '0', "x") + TarEntry("t/.. ", '0', "x") + TarEntry("t/a?b", '0', "x") +
      TarEntry("t/dir./f", '0', "x") + TarEntry("t/link", '2', {}, "..") + TarEntry("t/ok", '0', "ok") +
      TarEntry("t/console", '0', "a name, not a device") + TarEnd();
  auto r = [&] {
    size_t pos = 0;
    return readTar(
        [&]() -> base::Result<std::string_view> {
          // At the end pos equals the stream's size, so substr gives an empty view instead of
          // throwing. The views point into stream, which must outlive the read.
          std::string_view chunk = std::string_view(stream).substr(pos, 512);
          pos += chunk.size();
          return chunk;
        },
        "t", root + "/in/t");
  }();
  ASSERT_TRUE(r) << r.error().Message();
  // Eleven names and the symbolic link; t/, t/ok and t/console are not counted.
  EXPECT_EQ(*r, 12);
  auto names = base::ReadDir(root + "/in/t");
  ASSERT_TRUE(names);
  std::vector<std::string> got;
  for (const auto& e : *names) got.push_back(e.name);
  // The comparison is ordered, so it also relies on ReadDir listing console before ok.
  EXPECT_EQ(got, (std::vector<std::string>{"console", "ok"}));
  EXPECT_EQ(base::ReadFile(root + "/victim").value_or(""), "untouched");
  EXPECT_EQ(base::ReadDir(root).value_or(std::vector<base::DirEntry>{}).size(), 2u);
  // Read with backslashes as separators, t/..\escaped and t/x\..\..\victim would both land here,
  // beside t.
  EXPECT_EQ(base::ReadDir(root + "/in").value_or(std::vector<base::DirEntry>{}).size(), 1u);
}

}  // namespace
}  // namespace oskel::remote
