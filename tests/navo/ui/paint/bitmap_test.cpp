#include "navo/ui/paint/bitmap.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_files.h"

namespace navo::ui {
namespace {

using testing::Bytes;

// A w x h straight RGBA picture whose pixel (x, y) is given by fn.
template <typename F>
scene::Picture picture(int w, int h, F fn) {
  scene::Picture p;
  p.MaxX = w, p.MaxY = h, p.Format = scene::PixelFormat::kRGBA, p.Stride = 4 * w;
  p.Pix.resize(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      auto c = fn(x, y);
      std::memcpy(p.Pix.data() + (y * w + x) * 4, c.data(), 4);
    }
  }
  return p;
}

scene::Picture opaque(int w, int h) {
  return picture(w, h, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 0, 255}; });
}

TEST(BitmapTest, HalvingSizesAndRounding) {
  struct Case {
    int w, h, hw, hh;
  } cases[] = {{5, 3, 3, 2}, {4, 4, 2, 2}, {1, 7, 1, 4}, {1000, 1, 500, 1}};
  for (const auto& c : cases) {
    auto img = scene::NewImage(opaque(c.w, c.h));
    auto half = halve(*img);
    EXPECT_EQ(half->W, c.hw) << c.w << "x" << c.h;
    EXPECT_EQ(half->H, c.hh) << c.w << "x" << c.h;
    EXPECT_NE(half->ID(), img->ID());
  }
  // One channel with 0, 1, 1, 1 averages to (3 + 2) / 4 = 1.
  auto q = scene::NewImage(picture(2, 2, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x + y == 0 ? 0 : 1), 0, 0, 255};
  }));
  EXPECT_EQ(halve(*q)->Pix[0], 1);
  // An odd last column is averaged with itself: 10 and 20 in a 3-wide row give 10, then 30.
  auto odd = scene::NewImage(picture(3, 1, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(x == 0 ? 10 : x == 1 ? 20 : 30), 0, 0, 255};
  }));
  auto h = halve(*odd);
  EXPECT_EQ(h->Pix[0], 15);
  EXPECT_EQ(h->Pix[4], 30);
}

TEST(BitmapTest, SmallerBuildsLevelsOnDemand) {
  auto b = NewBitmap(opaque(1000, 10));
  EXPECT_EQ(b->smaller(1.9f), b->img);
  EXPECT_TRUE(b->levels.empty());
  auto img = b->smaller(10);
  ASSERT_EQ(b->levels.size(), 3u);
  EXPECT_EQ(b->levels[0]->W, 500);
  EXPECT_EQ(b->levels[1]->W, 250);
  EXPECT_EQ(b->levels[2]->W, 125);
  EXPECT_EQ(img, b->levels[2]);
  EXPECT_EQ(b->fresh, 3);
  // Ratio 2 samples the first halved level; the levels stay.
  EXPECT_EQ(b->smaller(2), b->levels[0]);
  EXPECT_EQ(b->levels.size(), 3u);
  // A 1 x 1 image is never halved.
  auto one = NewBitmap(opaque(1, 1));
  EXPECT_EQ(one->smaller(16), one->img);
  EXPECT_TRUE(one->levels.empty());
}

TEST(BitmapTest, UpdateKeepsTheIdAtEqualSize) {
  auto b = NewBitmap(opaque(8, 8));
  b->smaller(4);
  ASSERT_EQ(b->levels.size(), 2u);
  uint64_t id = b->img->ID(), v = b->img->Version();
  uint64_t lv = b->levels[0]->Version();
  b->Update(picture(8, 8, [](int, int) { return std::array<uint8_t, 4>{200, 0, 0, 255}; }));
  EXPECT_EQ(b->img->ID(), id);
  EXPECT_EQ(b->img->Version(), v + 1);
  EXPECT_EQ(b->img->Pix[0], 200);
  EXPECT_EQ(b->fresh, 0);
  ASSERT_EQ(b->levels.size(), 2u);
  // The stale levels are refilled in place, each with its version raised.
  auto lvl = b->smaller(4);
  EXPECT_EQ(lvl, b->levels[1]);
  EXPECT_EQ(b->levels[0]->Version(), lv + 1);
  EXPECT_EQ(b->levels[0]->Pix[0], 200);
  EXPECT_EQ(lvl->Pix[0], 200);
  // A different size makes a new image and drops the levels.
  b->Update(opaque(5, 3));
  EXPECT_NE(b->img->ID(), id);
  EXPECT_EQ(b->Size(), std::make_pair(5, 3));
  EXPECT_TRUE(b->levels.empty());
}

TEST(BitmapTest, OrientMovesPixelsByTheExifTable) {
  // A 3 x 2 image whose pixel value is its index 0..5.
  auto src = scene::NewImage(picture(3, 2, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(y * 3 + x), 0, 0, 255};
  }));
  struct Case {
    int o, w, h;
    std::vector<int> want;  // source index of each result pixel, row by row
  } cases[] = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}},
      {3, 3, 2, {5, 4, 3, 2, 1, 0}}, {4, 3, 2, {3, 4, 5, 0, 1, 2}},
      {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},  // a quarter turn clockwise
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},  // a quarter turn counter-clockwise
  };
  for (const auto& c : cases) {
    auto out = orient(*src, c.o);
    ASSERT_EQ(out->W, c.w) << c.o;
    ASSERT_EQ(out->H, c.h) << c.o;
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(out->Pix[i * 4], c.want[i]) << c.o << " " << i;
  }
}

TEST(BitmapTest, TiffOrientation) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tiff;
    int want;
  } cases[] = {
      {"little-endian 6", testing::Tiff(true, 6), 6},
      {"big-endian 8", testing::Tiff(false, 8), 8},
      {"value 9 ignored", testing::Tiff(true, 9), 0},
      {"value 0 ignored", testing::Tiff(true, 0), 0},
      {"bad byte order",
       [] {
         auto t = testing::Tiff(true, 6);
         t[0] = 'X';
         return t;
       }(),
       0},
      {"offset 7",
       [] {
         auto t = testing::Tiff(true, 6);
         t[4] = 7;
         return t;
       }(),
       0},
      {"offset past the end",
       [] {
         auto t = testing::Tiff(true, 6);
         t[4] = 200;
         return t;
       }(),
       0},
      {"entry cut off",
       [] {
         auto t = testing::Tiff(true, 6);
         t.resize(20);
         return t;
       }(),
       0},
      {"type LONG ignored",
       [] {
         auto t = testing::Tiff(true, 6);
         t[12] = 4;
         return t;
       }(),
       0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tiffOrientation(c.tiff), c.want) << c.name;
}

TEST(BitmapTest, ExifOrientationWalksSegments) {
  auto seg = testing::ExifSegment(testing::Tiff(false, 3));
  std::vector<uint8_t> jpeg = {0xFF, 0xD8};
  // An APP0 segment before the EXIF one.
  std::vector<uint8_t> app0 = {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
  std::vector<uint8_t> good = jpeg;
  good.insert(good.end(), app0.begin(), app0.end());
  good.insert(good.end(), seg.begin(), seg.end());
  good.insert(good.end(), {0xFF, 0xDA, 0x00, 0x02});
  EXPECT_EQ(exifOrientation(good), 3);
  // Start of scan before the EXIF segment: none.
  std::vector<uint8_t> late = jpeg;
  late.insert(late.end(), {0xFF, 0xDA, 0x00, 0x02});
  late.insert(late.end(), seg.begin(), seg.end());
  EXPECT_EQ(exifOrientation(late), 0);
  // A length running past the end, a length below 2, a missing marker byte, not a JPEG at all.
  auto cut = good;
  cut.resize(good.size() - 20);
  EXPECT_EQ(exifOrientation(cut), 0);
  auto shortLen = good;
  shortLen[4] = 0, shortLen[5] = 1;
  EXPECT_EQ(exifOrientation(shortLen), 0);
  std::vector<uint8_t> tiny = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01};
  EXPECT_EQ(exifOrientation(tiny), 0);
  auto noMarker = good;
  noMarker[2] = 0x00;
  EXPECT_EQ(exifOrientation(noMarker), 0);
  EXPECT_EQ(exifOrientation(std::vector<uint8_t>{0x89, 'P', 'N', 'G'}), 0);
  // An EXIF segment whose TIFF header starts with neither "II" nor "MM" keeps the orientation.
  auto badTiff = testing::Tiff(true, 6);
  badTiff[0] = badTiff[1] = 'Z';
  auto badSeg = testing::ExifSegment(badTiff);
  std::vector<uint8_t> bad = jpeg;
  bad.insert(bad.end(), badSeg.begin(), badSeg.end());
  EXPECT_EQ(exifOrientation(bad), 0);
}

TEST(BitmapTest, DecodesPNG) {
  auto png = testing::EncodePNG(5, 3, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 50), uint8_t(y * 100), 7, uint8_t(x == 0 ? 128 : 255)};
  });
  auto b = DecodeBitmap(png);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  EXPECT_EQ((*b)->Size(), std::make_pair(5, 3));
  EXPECT_EQ(imageSize(b->get()), (std::array<float, 2>{5, 3}));
  EXPECT_EQ(imageSize(nullptr), (std::array<float, 2>{0, 0}));
  const auto& pix = (*b)->img->Pix;
  // Pixel (2, 1): opaque, unchanged.
  EXPECT_EQ(pix[(1 * 5 + 2) * 4 + 0], 100);
  EXPECT_EQ(pix[(1 * 5 + 2) * 4 + 1], 100);
  EXPECT_EQ(pix[(1 * 5 + 2) * 4 + 3], 255);
  // Pixel (0, 2): alpha 128, premultiplied.
  EXPECT_EQ(pix[(2 * 5 + 0) * 4 + 1], (200 * 128 + 127) / 255);
  EXPECT_EQ(pix[(2 * 5 + 0) * 4 + 3], 128);
}

// Pixels with every alpha, translucent ones among opaque runs of every length: the interlaced
// decode (all passes, then one premultiply) equals the row by row one, and both premultiply as
// the straight formula does.
TEST(BitmapTest, InterlacedAndPlainPNGDecodeToTheSamePremultipliedPixels) {
  auto color = [](int x, int y) {
    uint8_t a = (x * 7 + y * 3) % 5 == 0 ? uint8_t((x * 37 + y * 11) % 256) : 255;
    return std::array<uint8_t, 4>{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y), a};
  };
  auto plain = DecodeBitmap(testing::EncodePNG(29, 17, color));
  auto interlaced = DecodeBitmap(testing::EncodeInterlacedPNG(29, 17, color));
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  ASSERT_TRUE(interlaced.has_value()) << interlaced.error().Message();
  const auto& pix = (*plain)->img->Pix;
  EXPECT_EQ(pix, (*interlaced)->img->Pix);
  for (int y = 0; y < 17; y++) {
    for (int x = 0; x < 29; x++) {
      auto c = color(x, y);
      for (int k = 0; k < 4; k++) {
        int want = k == 3 ? c[3] : (c[k] * c[3] + 127) / 255;
        ASSERT_EQ(pix[size_t(y * 29 + x) * 4 + size_t(k)], want) << x << "," << y << " channel " << k;
      }
    }
  }
}

// premultiply passes opaque runs four pixels at a time: one translucent pixel at every place of
// every length up to 11 is still premultiplied, and its neighbours are left alone.
TEST(BitmapTest, PremultiplyFindsATranslucentPixelAnywhere) {
  for (size_t n = 1; n <= 11; n++) {
    for (size_t at = 0; at < n; at++) {
      std::vector<uint8_t> px(n * 4, 200);
      for (size_t i = 0; i < n; i++) px[i * 4 + 3] = 255;
      px[at * 4 + 3] = 100;
      premultiply(px.data(), n);
      for (size_t i = 0; i < n; i++) {
        uint8_t want = i == at ? uint8_t((200 * 100 + 127) / 255) : 200;
        ASSERT_EQ(px[i * 4], want) << "n " << n << " at " << at << " pixel " << i;
        ASSERT_EQ(px[i * 4 + 3], i == at ? 100 : 255);
      }
    }
  }
}

// The zlib checksum of the image data is not checked (each chunk's CRC-32 covers the same
// bytes): a wrong one decodes, while a changed data byte is still refused by its chunk's CRC.
TEST(BitmapTest, PNGDataIsCheckedByItsChunkCRC) {
  auto color = [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 3, 255}; };
  Bytes png = testing::EncodePNG(16, 16, color);
  // The first IDAT chunk: length, type, data, CRC.
  size_t at = 8;
  while (std::memcmp(png.data() + at + 4, "IDAT", 4) != 0)
    at += 12 + (size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3]);
  size_t len = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
  auto resealed = [&](Bytes b) {
    uint32_t crc = uint32_t(crc32(0, b.data() + at + 4, uInt(len + 4)));
    for (int k = 0; k < 4; k++) b[at + 8 + len + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    return b;
  };
  Bytes badAdler = png;
  badAdler[at + 8 + len - 1] ^= 0xFF;  // the stream's last byte: its Adler-32
  auto decoded = DecodeBitmap(resealed(badAdler));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
  EXPECT_EQ((*decoded)->img->Pix, (*DecodeBitmap(png))->img->Pix);
  Bytes badData = png;
  badData[at + 8 + len - 1] ^= 0xFF;  // the CRC no longer matches
  EXPECT_FALSE(DecodeBitmap(badData).has_value());
}

TEST(BitmapTest, PNGWithExifLikeDataKeepsItsOrientation) {
  auto png = testing::EncodePNG(4, 2, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
  // An eXIf chunk's worth of bytes after the image data does not turn a PNG.
  auto seg = testing::ExifSegment(testing::Tiff(true, 6));
  png.insert(png.end(), seg.begin(), seg.end());
  auto b = DecodeBitmap(png);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  EXPECT_EQ((*b)->Size(), std::make_pair(4, 2));
}

TEST(BitmapTest, DecodesBMP) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"24-bit bottom-up", testing::BMP24(3, 2, false)},
      {"24-bit top-down", testing::BMP24(3, 2, true)},
      {"32-bit bit fields", testing::BMP32Fields(3, 2)},
      {"8-bit palette", testing::BMP8(3, 2)},
  };
  for (const auto& c : cases) {
    auto b = DecodeBitmap(c.file);
    ASSERT_TRUE(b.has_value()) << c.name << ": " << b.error().Message();
    ASSERT_EQ((*b)->Size(), std::make_pair(3, 2)) << c.name;
    const auto& pix = (*b)->img->Pix;
    // Every writer stores pixel (x, y) as red 10 x + 1, green 20 y + 2, blue 3, opaque.
    for (int y = 0; y < 2; y++) {
      for (int x = 0; x < 3; x++) {
        const uint8_t* p = pix.data() + (y * 3 + x) * 4;
        EXPECT_EQ(p[0], 10 * x + 1) << c.name << " " << x << "," << y;
        EXPECT_EQ(p[1], 20 * y + 2) << c.name << " " << x << "," << y;
        EXPECT_EQ(p[2], 3) << c.name;
        EXPECT_EQ(p[3], 255) << c.name;
      }
    }
  }
}

// 24-bit rows of every length modulo four (each padded differently, the last pixel of a row
// read on its own), both row orders, and a picture large enough to be mapped ahead while written.
TEST(BitmapTest, DecodesEvery24BitRowLength) {
  auto red = [](int x, int y) { return uint8_t(x * 7 + y); };
  auto green = [](int x, int y) { return uint8_t(y * 13 + x * 3); };
  auto blue = [](int x, int y) { return uint8_t(x ^ y); };
  struct Size {
    int w, h;
  };
  std::vector<Size> sizes;
  for (int w = 1; w <= 9; w++)
    for (int h = 1; h <= 3; h++) sizes.push_back({w, h});
  sizes.push_back({2049, 1100});  // 9 MB of pixels
  for (const Size& s : sizes) {
    for (bool topDown : {false, true}) {
      const size_t stride = (size_t(s.w) * 3 + 3) / 4 * 4;
      auto file = testing::bmpHeaders(s.w, topDown ? -s.h : s.h, 24, 0, 0, 0, stride * s.h);
      const size_t pixelsAt = file.size();
      // Padding bytes of 0xEE, which no pixel may show.
      file.resize(pixelsAt + stride * s.h, 0xEE);
      for (int r = 0; r < s.h; r++) {
        const int y = topDown ? r : s.h - 1 - r;
        uint8_t* row = file.data() + pixelsAt + stride * r;
        for (int x = 0; x < s.w; x++) {
          row[x * 3] = blue(x, y), row[x * 3 + 1] = green(x, y), row[x * 3 + 2] = red(x, y);
        }
      }
      auto b = DecodeBitmap(file);
      ASSERT_TRUE(b.has_value()) << s.w << " x " << s.h << ": " << b.error().Message();
      ASSERT_EQ((*b)->Size(), std::make_pair(s.w, s.h));
      const auto& pix = (*b)->img->Pix;
      int wrong = 0;
      for (int y = 0; y < s.h; y++) {
        for (int x = 0; x < s.w; x++) {
          const uint8_t* p = pix.data() + (size_t(y) * s.w + x) * 4;
          const bool same = p[0] == red(x, y) && p[1] == green(x, y) && p[2] == blue(x, y) && p[3] == 255;
          if (!same && wrong++ < 3) {
            ADD_FAILURE() << s.w << " x " << s.h << (topDown ? " top-down" : " bottom-up") << ": pixel " << x
                          << "," << y << " is " << int{p[0]} << " " << int{p[1]} << " " << int{p[2]} << " "
                          << int{p[3]};
          }
        }
      }
    }
  }
}

TEST(BitmapTest, RefusesBadAndOversizedFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* want;  // part of the error message
  } cases[] = {
      {"unknown", {1, 2, 3, 4, 5}, "ui: unknown image format"},
      {"empty", {}, "ui: unknown image format"},
      {"png too wide", testing::PNGHeader(16385, 1), "too large to decode"},
      {"png over 256 MiB", testing::PNGHeader(16384, 4097), "too large to decode"},
      {"png truncated",
       [] {
         auto p = testing::EncodePNG(64, 64, [](int x, int y) {
           return std::array<uint8_t, 4>{uint8_t(x * 3), uint8_t(y * 7), uint8_t(x ^ y), 255};
         });
         p.resize(p.size() / 2);
         return p;
       }(),
       "ui: png:"},
      {"png corrupt",
       [] {
         auto p = testing::EncodePNG(8, 8, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
         for (size_t i = 40; i < p.size() - 12; i++) p[i] ^= 0x5A;
         return p;
       }(),
       "ui: png:"},
      {"png broken after its pixels",
       [] {
         // The end chunk becomes a chunk claiming more bytes than the file holds.
         auto p = testing::EncodePNG(7, 5, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
         p[p.size() - 12] = 0x27, p[p.size() - 11] = 0xC2, p[p.size() - 10] = 0x65;
         return p;
       }(),
       "ui: png:"},
      {"bmp too high",
       [] {
         auto b = testing::BMP24(3, 2, false);
         b[22] = 0x01, b[23] = 0x40, b[24] = 0x00;  // height 16385
         return b;
       }(),
       "too large to decode"},
      {"bmp truncated",
       [] {
         auto b = testing::BMP24(3, 2, false);
         b.resize(b.size() - 4);
         return b;
       }(),
       "ui: bmp: file is truncated"},
      {"bmp compressed",
       [] {
         auto b = testing::BMP24(3, 2, false);
         b[30] = 1;
         return b;
       }(),
       "ui: bmp: compression 1 is not supported"},
  };
  for (const auto& c : cases) {
    auto b = DecodeBitmap(c.file);
    ASSERT_FALSE(b.has_value()) << c.name;
    EXPECT_NE(b.error().Message().find(c.want), std::string::npos) << c.name << ": " << b.error().Message();
  }
}

}  // namespace
}  // namespace navo::ui
