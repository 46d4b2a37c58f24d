/*
 * Pins the refusal of system installation on this platform: install, uninstall and the user path
 * store all fail with base::kNotSupported.
 */
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/cli/cli.h"
#include "support/temp_dir.h"

namespace oskel::cli {
namespace {

TEST(CliPosix, SystemInstallerIsNotSupported) {
  support::TempDir tmp;
  // The executable is written first, so a missing source file cannot be the reason for the
  // refusal.
  std::string exe = tmp.Write("app/PELKO.exe", "exe");
  auto in = InstallSystem(exe, tmp.Join("config"));
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().Message(), "not supported on this platform");
  EXPECT_TRUE(base::Is(in.error(), base::kNotSupported));
  auto out = UninstallSystem(tmp.Join("config"));
  ASSERT_FALSE(out);
  EXPECT_TRUE(base::Is(out.error(), base::kNotSupported));
  UserPathStore store;
  EXPECT_TRUE(base::Is(store.Read().error(), base::kNotSupported));
  EXPECT_TRUE(base::Is(store.Write({"x", true}).error(), base::kNotSupported));
  // Comes last to cover both calls given this path; creating it before failing would show here.
  EXPECT_FALSE(base::Exists(tmp.Join("config"))) << "nothing is written";
}

}  // namespace
}  // namespace oskel::cli
