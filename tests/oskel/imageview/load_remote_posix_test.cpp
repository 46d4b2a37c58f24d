// Load under a workspace on an ssh host, through the real sshd fixture (whose host is this
// machine, so the test writes the host's files directly).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image_files.h"
#include "oskel/imageview/imageview.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

TEST(LoadRemote, ImagesOnTheHostWithTheSameChecksAndLimits) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::TempDir dir;
  support::TempDir outside;
  const std::string local = support::RealPath(dir.Path());
  const std::string root = remote::Path(support::SshServer::kAlias, local);
  auto at = [&](const std::string& name) {
    return remote::Path(support::SshServer::kAlias, local + "/" + name);
  };
  const std::string png = testing::MakePNG(6, 4);
  dir.Write("a.png", png);
  dir.Write("huge.png", testing::PNGHeader(8193, 1));
  dir.Write(".git/b.png", png);
  std::filesystem::create_directories(dir.Join("folder.png"));
  outside.Write("c.png", png);

  auto ok = Load(root, at("a.png"));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->Width, 6);
  EXPECT_EQ(ok->Height, 4);
  EXPECT_EQ(ok->Bytes, static_cast<int64_t>(png.size()));
  ASSERT_NE(ok->Bitmap, nullptr);
  EXPECT_EQ(ok->Bitmap->w, 6);

  auto huge = Load(root, at("huge.png"));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Message(), kImageTooLarge);
  // The host resolves the path and answers with its own messages, passed on unchanged.
  auto git = Load(root, at(".git/b.png"));
  ASSERT_FALSE(git.has_value());
  EXPECT_EQ(git.error().Message(), "Git metadata is protected");
  auto away = Load(root, remote::Path(support::SshServer::kAlias, support::RealPath(outside.Join("c.png"))));
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().Message(), "path leaves remote workspace");
  auto folder = Load(root, at("folder.png"));
  EXPECT_FALSE(folder.has_value());
  // Over 32 MiB the host's reader refuses the file with its own too-large error.
  dir.Write("big.png", testing::MakePNG(2, 2, 0xff0000ff, (size_t{32} << 20) + 1));
  auto big = Load(root, at("big.png"));
  EXPECT_FALSE(big.has_value());
}

}  // namespace
}  // namespace oskel::imageview
