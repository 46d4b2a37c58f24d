// Load and ReadLimit on files only the POSIX build can make or reach: JPEGs written by libjpeg with
// an EXIF orientation, and a kernel file that reports no size but reads on past any limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bitmap_files.h"
#include "jpeg_files.h"
#include "oskel/imageview/imageview.h"
#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

namespace ui = navo::ui;

// A 40 x 20 JPEG whose top-left quarter is red and the rest blue, with the EXIF orientation given
// (0: no EXIF segment).
std::string orientedJPEG(int orientation) {
  ui::testing::Bytes plain = ui::testing::EncodeJPEG(40, 20, {}, [](int y, uint8_t* row) {
    for (int x = 0; x < 40; x++) {
      bool red = x < 20 && y < 10;
      row[x * 3 + 0] = red ? 255 : 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = red ? 0 : 255;
    }
  });
  if (orientation > 0) {
    plain = ui::testing::WithSegment(
        plain, ui::testing::ExifSegment(ui::testing::Tiff(orientation % 2 == 0, orientation)));
  }
  return std::string(plain.begin(), plain.end());
}

bool redAt(const ui::Bitmap& b, int x, int y) {
  const uint8_t* p = b.img->Pix.data() + (static_cast<size_t>(y) * b.w + x) * 4;
  return p[0] > 200 && p[2] < 60;
}

// Every orientation keeps the header's size in Width and Height; the bitmap is turned upright, so
// the red quarter lands where the tag says and 5 to 8 swap the bitmap's sides.
TEST(LoadJPEG, ExifOrientationsOneToEight) {
  support::TempDir dir;
  enum Corner { TL, TR, BR, BL };
  const Corner where[9] = {TL, TL, TR, BR, BL, TL, TR, BR, BL};
  for (int o = 0; o <= 8; o++) {
    const std::string bytes = orientedJPEG(o);
    auto got = Load(dir.Path(), dir.Write("o" + std::to_string(o) + ".jpg", bytes));
    ASSERT_TRUE(got.has_value()) << o << ": " << got.error().Message();
    EXPECT_EQ(got->Width, 40) << o;
    EXPECT_EQ(got->Height, 20) << o;
    EXPECT_EQ(got->Bytes, static_cast<int64_t>(bytes.size())) << o;
    const ui::Bitmap& b = *got->Bitmap;
    const bool turned = o >= 5;
    ASSERT_EQ(b.w, turned ? 20 : 40) << o;
    ASSERT_EQ(b.h, turned ? 40 : 20) << o;
    const int qx = b.w / 4, qy = b.h / 4;  // the centre of the top-left quarter
    const int corners[4][2] = {
        {qx, qy}, {b.w - 1 - qx, qy}, {b.w - 1 - qx, b.h - 1 - qy}, {qx, b.h - 1 - qy}};
    for (int c = 0; c < 4; c++) {
      EXPECT_EQ(redAt(b, corners[c][0], corners[c][1]), c == where[o])
          << "orientation " << o << ", corner " << c;
    }
  }
}

// A file that reports no size when examined but delivers more than the limit when read (the
// kernel's page map of this process) is cut off after limit + 1 bytes and refused as grown. The
// page map is read in steps of 8 bytes, so the limit is one byte under 32 MiB.
TEST(ReadLimit, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
  auto r = ReadLimit("/proc/self/pagemap", (int64_t{32} << 20) - 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "image exceeds 31 MiB");
}

// A pipe named like an image is refused without blocking, by Load's path check and by ReadLimit.
TEST(LoadFIFO, APipeNamedLikeAnImage) {
  support::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Join("x.png").c_str(), 0600), 0);
  ASSERT_TRUE(IsImage(dir.Join("x.png")));
  auto loaded = Load(dir.Path(), dir.Join("x.png"));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().Message(), "only regular files can be edited");
  auto read = ReadLimit(dir.Join("x.png"), int64_t{32} << 20);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "image must be a regular file of at most 32 MiB");
}

}  // namespace
}  // namespace oskel::imageview
