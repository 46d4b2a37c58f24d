// A capture reads a file only if it is still the entry it looked at: one swapped for a link or
// another file between the look and the read is refused, so no outside bytes enter a snapshot.
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"
#include "workspace/read_local.h"

namespace workspace {
namespace {

TEST(ReadLocalIdentity, SwappedEntryIsRefused) {
  support::TempDir dir;
  std::string outside = dir.Write("outside", "outside bytes");
  std::string path = dir.Write("f", "inside");
  base::FileIdentity id = base::Lstat(path)->identity;
  EXPECT_EQ(*readLocalLimit(path, 100, id), "inside");

  struct Swap {
    const char* name;
    std::function<void()> run;
  };
  std::vector<Swap> swaps = {
      {"link to an outside file", [&] { ASSERT_TRUE(base::Remove(path)); ASSERT_TRUE(base::Symlink(outside, path)); }},
      {"another regular file",
       [&] {  // renamed over the original while it still exists, so it cannot reuse its inode
         ASSERT_TRUE(base::WriteFile(path + ".new", "other"));
         ASSERT_TRUE(base::Rename(path + ".new", path));
       }},
  };
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.name);
    (void)base::Remove(path);
    ASSERT_TRUE(base::WriteFile(path, "inside"));
    id = base::Lstat(path)->identity;
    s.run();
    auto read = readLocalLimit(path, 100, id);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), kFileSwapped);
  }
  // Without an identity the plain reader follows the link, as base's reader does.
  EXPECT_EQ(*readLocalLimit(path, 100), "other");
}

}  // namespace
}  // namespace workspace
