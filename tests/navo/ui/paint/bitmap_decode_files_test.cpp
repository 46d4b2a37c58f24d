// JPEG, GIF and WebP files decoded through the image libraries of the build, natively and in the
// Windows build under Wine: the same files (tests/data/ui/codec.*, made with libjpeg-turbo,
// giflib and libwebp) give the same pixels, and a cut file gives the decoder's error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/file.h"
#include "navo/ui/paint/bitmap.h"
#include "support/source_dir.h"

namespace navo::ui {
namespace {

std::vector<uint8_t> codecFile(const std::string& name) {
  auto bytes = base::ReadFile(support::SourceDir() + "/tests/data/ui/" + name);
  EXPECT_TRUE(bytes.has_value()) << name << ": " << (bytes ? "" : bytes.error().Message());
  std::string s = bytes.value_or("");
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Premultiplied RGBA of one pixel.
const uint8_t* pixelAt(const Bitmap& b, int x, int y) {
  return b.img->Pix.data() + (size_t(y) * b.w + x) * 4;
}

void expectCutFails(const std::vector<uint8_t>& file, const std::string& prefix) {
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
  auto bad = DecodeBitmap(cut);
  ASSERT_FALSE(bad.has_value()) << prefix;
  EXPECT_NE(bad.error().Message().find(prefix), std::string::npos) << bad.error().Message();
  EXPECT_FALSE(base::Is(bad.error(), base::kNotSupported)) << bad.error().Message();
}

// 32 x 24, the left half red and the right half blue (quality 95).
TEST(BitmapDecodeFiles, JPEG) {
  auto file = codecFile("codec.jpg");
  auto b = DecodeBitmap(file);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  ASSERT_EQ((*b)->Size(), std::make_pair(32, 24));
  for (int y : {0, 12, 23}) {
    EXPECT_GT(pixelAt(**b, 2, y)[0], 230) << y;
    EXPECT_LT(pixelAt(**b, 2, y)[2], 25) << y;
    EXPECT_LT(pixelAt(**b, 29, y)[0], 25) << y;
    EXPECT_GT(pixelAt(**b, 29, y)[2], 230) << y;
    EXPECT_EQ(pixelAt(**b, 29, y)[3], 255) << y;
  }
  expectCutFails(file, "ui: jpeg: ");
}

// 4 x 3 with two frames of a 2 x 2 patch at (1, 1) over a transparent screen; the first frame's
// patch is transparent (index 0), red, red, blue; the second is all red.
TEST(BitmapDecodeFiles, GIFFirstFrame) {
  auto file = codecFile("codec.gif");
  auto b = DecodeBitmap(file);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  ASSERT_EQ((*b)->Size(), std::make_pair(4, 3));
  EXPECT_EQ(pixelAt(**b, 0, 0)[3], 0);  // outside the frame
  EXPECT_EQ(pixelAt(**b, 1, 1)[3], 0);  // the first frame's transparent index
  EXPECT_EQ(std::vector<uint8_t>(pixelAt(**b, 2, 1), pixelAt(**b, 2, 1) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(pixelAt(**b, 1, 2), pixelAt(**b, 1, 2) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(pixelAt(**b, 2, 2), pixelAt(**b, 2, 2) + 4),
            (std::vector<uint8_t>{0, 0, 255, 255}));
  expectCutFails(file, "ui: gif: ");
}

// 6 x 4 lossless: columns 0 to 2 opaque red, 3 to 5 blue at alpha 128.
TEST(BitmapDecodeFiles, WebP) {
  auto file = codecFile("codec.webp");
  auto b = DecodeBitmap(file);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  ASSERT_EQ((*b)->Size(), std::make_pair(6, 4));
  EXPECT_EQ(std::vector<uint8_t>(pixelAt(**b, 1, 2), pixelAt(**b, 1, 2) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  const uint8_t* blue = pixelAt(**b, 4, 3);
  EXPECT_EQ(blue[0], 0);
  EXPECT_EQ(blue[3], 128);
  EXPECT_NEAR(blue[2], 128, 1);  // premultiplied
  expectCutFails(file, "ui: webp: ");
}

}  // namespace
}  // namespace navo::ui
