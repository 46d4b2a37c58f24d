// The local path guard on real paths: relative, remote, Git metadata in any case, directories,
// links, FIFOs (examined without opening, so no hang) and missing files.
#include "workbench/files/local_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pelko {
namespace {

TEST(ValidateLocalFile, CasesOnRealPaths) {
  support::TempDir dir{"pelko-localpath-*"};
  std::string file = dir.Write("src/a.txt", "a");
  std::filesystem::create_directories(dir.Join("folder"));
  std::filesystem::create_directories(dir.Join("repo/.GiT"));
  std::filesystem::create_symlink(file, dir.Join("link.txt"));
  std::filesystem::create_symlink(dir.Join("repo/.GiT"), dir.Join("meta"));
  ASSERT_EQ(mkfifo(dir.Join("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string want;  // empty: passes
  };
  const Case cases[] = {
      {file, ""},
      {dir.Join("src/missing.txt"), ""},
      {"src/a.txt", "choose an absolute local file path"},
      {"", "choose an absolute local file path"},
      {"/ssh:host/x/a.txt", "choose an absolute local file path"},
      {dir.Join("repo/.GiT/config"), "Git metadata is not editable here"},
      {dir.Join("meta/config"), "Git metadata is not editable here"},  // a link into .git
      {dir.Join("folder"), "only regular files can be saved"},
      {dir.Join("link.txt"), "only regular files can be saved"},
      {dir.Join("pipe"), "only regular files can be saved"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    auto st = validateLocalFile(tc.path);
    if (tc.want.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), tc.want);
    }
  }
  // A folder that does not exist cannot be resolved: its error comes back unchanged.
  EXPECT_FALSE(validateLocalFile(dir.Join("nowhere/a.txt")));
}

}  // namespace
}  // namespace pelko
