/*
 * Checks where a channel keeps its state and how its storage folders are made on disk. The channel
 * first selects a state directory; named channels then get three fixed subfolders under it, which
 * the preparing call creates. Its result has two layers: an error when creation fails, and an
 * empty value when the channel has no such folders. The disk tests work in temporary directories.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.h"
#include "support/temp_dir.h"
#include "workbench/app/storage.h"

namespace pelko {
namespace {

TEST(DefaultStateDirectory, ByChannel) {
  EXPECT_EQ(defaultStateDirectory("/home/u/.config", "beta"), "/home/u/.config/Pelko Code/public-beta");
  EXPECT_EQ(defaultStateDirectory("/home/u/.config", "alpha"), "/home/u/.config/Pelko Code/macos-alpha");
  EXPECT_EQ(defaultStateDirectory("/home/u/.config", "dev"), "/home/u/.config/Pelko Code/prototype");
  // An empty channel falls back to the same folder as "dev".
  EXPECT_EQ(defaultStateDirectory("/home/u/.config", ""), "/home/u/.config/Pelko Code/prototype");
}

TEST(AlphaStoragePaths, NamedChannelsOnly) {
  auto beta = alphaStoragePaths("/s", "beta");
  ASSERT_TRUE(beta.has_value());
  EXPECT_EQ(*beta,
            (std::map<std::string, std::string>{
                {"cache", "/s/native-cache"}, {"logs", "/s/native-logs"}, {"userData", "/s/native-ui"}}));
  // Both channels get the same subfolders, so only different state directories keep their data
  // apart.
  EXPECT_EQ(alphaStoragePaths("/s", "alpha"), beta);
  EXPECT_FALSE(alphaStoragePaths("/s", "prototype").has_value());
}

TEST(PrepareAlphaStorage, MakesPrivateFoldersWithParents) {
  support::TempDir dir("storage-*");
  std::string state = dir.Join("a/b/state");
  auto made = prepareAlphaStorage(state, "beta");
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  ASSERT_TRUE(made->has_value());
  for (const auto& [name, path] : **made) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
  }
  auto none = prepareAlphaStorage(dir.Join("p"), "prototype");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Not even the state directory itself may be created for a channel without folders.
  EXPECT_FALSE(base::Stat(dir.Join("p")).has_value());
}

TEST(PrepareAlphaStorage, FailsWhereAFileBlocksTheFolder) {
  support::TempDir dir("storage-*");
  ASSERT_TRUE(base::WriteFile(dir.Join("state"), "x").has_value());
  EXPECT_FALSE(prepareAlphaStorage(dir.Join("state"), "beta").has_value());
}

}  // namespace
}  // namespace pelko
