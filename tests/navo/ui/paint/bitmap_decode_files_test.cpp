// The Windows build carries no JPEG, GIF or WebP decoder: those formats are refused there.
#include <gtest/gtest.h>

#include "navo/ui/paint/bitmap.h"

namespace navo::ui {
namespace {

TEST(BitmapWindowsTest, FormatsWithoutADecoderAreNotSupported) {
  std::vector<uint8_t> files[] = {
      {0xFF, 0xD8, 0xFF, 0xE0, 0, 2},
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'},
  };
  for (const auto& f : files) {
    auto b = DecodeBitmap(f);
    ASSERT_FALSE(b.has_value());
    EXPECT_TRUE(base::Is(b.error(), base::kNotSupported)) << b.error().Message();
  }
}

}  // namespace
}  // namespace navo::ui
