/*
 * Checks the bounded file reader: which sizes it accepts, which kinds of path it refuses and how
 * it words the refusal. Files are written to a temporary folder and read back with limits at,
 * below or above their size. The limit itself is validated too.
 */
#include "oskel/imageview/imageview.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

TEST(ReadLimit, SizesAroundTheLimit) {
  support::TempDir dir;
  // The limit is inclusive, and the message shows it in whole MiB rounded down: 3 MiB - 1 reads as
  // 2 MiB, and a limit of 10 bytes as 0 MiB.
  struct Case {
    const char* name;
    int64_t size;
    int64_t limit;
    const char* wantError;  // null: the bytes
  } cases[] = {
      {"at the limit", 2 * kMiB, 2 * kMiB, nullptr},
      {"one byte over", 2 * kMiB + 1, 2 * kMiB, "image must be a regular file of at most 2 MiB"},
      {"limit in whole MiB, truncated", 3 * kMiB, 3 * kMiB - 1,
       "image must be a regular file of at most 2 MiB"},
      {"empty file", 0, 10, nullptr},
      {"small limit", 11, 10, "image must be a regular file of at most 0 MiB"},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write(c.name, std::string(static_cast<size_t>(c.size), 'x'));
    auto got = ReadLimit(path, c.limit);
    if (c.wantError == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
      EXPECT_EQ(static_cast<int64_t>(got->size()), c.size) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), c.wantError) << c.name;
    }
  }
}

TEST(ReadLimit, RefusesWhatIsNotARegularFile) {
  support::TempDir dir;
  std::string sub = dir.Write("sub/x", "x");
  auto folder = ReadLimit(dir.Join("sub"), 32 * kMiB);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "image must be a regular file of at most 32 MiB");
  auto missing = ReadLimit(dir.Join("nope.png"), 32 * kMiB);
  EXPECT_FALSE(missing.has_value());
  // The path is a readable one-byte file, so the refusal can only come from the limit, which must
  // be positive.
  for (int64_t bad : {int64_t{0}, int64_t{-5}}) {
    auto r = ReadLimit(sub, bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid image read limit");
  }
}

}  // namespace
}  // namespace oskel::imageview
