// Load in the Windows build, which decodes PNG and BMP and has no JPEG, GIF or WebP decoder yet:
// those files are refused as not supported, after the same header checks.
#include <gtest/gtest.h>

#include <string>

#include "image_files.h"
#include "oskel/imageview/imageview.h"
#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

TEST(LoadWindows, PNGAndBMPLoadOtherFormatsAreNotSupported) {
  support::TempDir dir;
  auto png = Load(dir.Path(), dir.Write("a.png", testing::MakePNG(7, 5)));
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_EQ(png->Bitmap->w, 7);
  auto bmp = Load(dir.Path(), dir.Write("b.bmp", testing::MakeBMP(3, 2)));
  ASSERT_TRUE(bmp.has_value()) << bmp.error().Message();
  EXPECT_EQ(bmp->Height, 2);
  // Headers that pass the size check: a JPEG's SOF0 of 772 x 258, a GIF of 16 x 32, a lossless
  // WebP of 100 x 50.
  std::string jpeg("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\x02\x03\x04", 17);
  std::string gif = std::string("GIF89a") + std::string("\x10\x00\x20\x00", 4);
  uint32_t bits = (100 - 1) | ((50 - 1) << 14);
  std::string webp = std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21);
  for (int i = 0; i < 4; i++) webp.push_back(static_cast<char>(bits >> (8 * i)));
  const std::pair<const char*, std::string> files[] = {{"c.jpg", jpeg}, {"d.gif", gif}, {"e.webp", webp}};
  for (const auto& [name, bytes] : files) {
    auto got = Load(dir.Path(), dir.Write(name, bytes));
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_NE(got.error().Message().find("not supported on this platform"), std::string::npos)
        << name << ": " << got.error().Message();
  }
}

}  // namespace
}  // namespace oskel::imageview
