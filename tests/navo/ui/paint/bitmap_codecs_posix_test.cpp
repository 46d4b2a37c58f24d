// JPEG, GIF and WebP decoding with files the tests encode with the same libraries.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "bitmap_files.h"
#include "jpeg_files.h"
#include "navo/ui/paint/bitmap.h"

namespace navo::ui {
namespace {

using testing::Bytes;

// A baseline JPEG of w x h whose left half (x < w / 2) of the top half is red, the rest blue.
Bytes encodeJPEG(int w, int h) {
  return testing::EncodeJPEG(w, h, {}, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; x++) {
      bool red = x < w / 2 && y < h / 2;
      row[x * 3 + 0] = red ? 255 : 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = red ? 0 : 255;
    }
  });
}

const uint8_t* px(const Bitmap& b, int x, int y) { return b.img->Pix.data() + (size_t(y) * b.w + x) * 4; }

TEST(BitmapCodecsTest, ExifOrientationSixTurnsAJPEG) {
  Bytes plain = encodeJPEG(4000, 3000);
  auto rotated = DecodeBitmap(testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(true, 6))));
  ASSERT_TRUE(rotated.has_value()) << rotated.error().Message();
  EXPECT_EQ((*rotated)->Size(), std::make_pair(3000, 4000));
  // The red top-left quarter of the stored image is the top-right quarter once turned clockwise.
  EXPECT_GT(px(**rotated, 2900, 100)[0], 200);
  EXPECT_LT(px(**rotated, 100, 100)[0], 50);
  EXPECT_GT(px(**rotated, 100, 100)[2], 200);

  struct Case {
    const char* name;
    Bytes file;
  } same[] = {
      {"no EXIF", plain},
      {"orientation 1", testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(false, 1)))},
      {"bad TIFF header",
       [&] {
         auto t = testing::Tiff(true, 6);
         t[0] = t[1] = 'X';
         return testing::WithSegment(plain, testing::ExifSegment(t));
       }()},
  };
  for (const auto& c : same) {
    auto b = DecodeBitmap(c.file);
    ASSERT_TRUE(b.has_value()) << c.name << ": " << b.error().Message();
    EXPECT_EQ((*b)->Size(), std::make_pair(4000, 3000)) << c.name;
    EXPECT_GT(px(**b, 100, 100)[0], 200) << c.name;
  }
}

// Every EXIF orientation turns the decoded pixels exactly as orient turns the upright decode, pixel
// for pixel: a picture taller than a batch of decoded rows (and not a multiple of it), and wider
// than it, so that each batch's columns and the partial last batch are covered.
TEST(BitmapCodecsTest, ExifOrientationsTurnEveryPixelAsOrientDoes) {
  const int w = 101, h = 77;
  Bytes plain = testing::EncodeJPEG(w, h, {}, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; x++) {
      row[x * 3 + 0] = static_cast<uint8_t>(x * 255 / w);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 255 / h);
      row[x * 3 + 2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 200);
    }
  });
  auto upright = DecodeBitmap(plain);
  ASSERT_TRUE(upright.has_value()) << upright.error().Message();
  for (int o = 1; o <= 8; o++) {
    SCOPED_TRACE(o);
    auto turned =
        DecodeBitmap(testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(o % 2 == 0, o))));
    ASSERT_TRUE(turned.has_value()) << turned.error().Message();
    auto want = orient(*(*upright)->img, o);
    ASSERT_EQ((*turned)->Size(), std::make_pair(static_cast<int>(want->W), static_cast<int>(want->H)));
    EXPECT_EQ((*turned)->Size(), o >= 5 ? std::make_pair(h, w) : std::make_pair(w, h));
    EXPECT_TRUE((*turned)->img->Pix == want->Pix);
  }
}

// The upright picture's pixel (X, Y) for each EXIF orientation, written from the tag's meaning
// rather than from turnFor: where in the stored W x H picture it is read from.
std::pair<int, int> uprightSource(int o, int X, int Y, int W, int H) {
  switch (o) {
    case 2:
      return {W - 1 - X, Y};  // mirrored left to right
    case 3:
      return {W - 1 - X, H - 1 - Y};  // half a turn
    case 4:
      return {X, H - 1 - Y};  // mirrored top to bottom
    case 5:
      return {Y, X};  // mirrored along the main diagonal
    case 6:
      return {Y, H - 1 - X};  // a quarter turn clockwise
    case 7:
      return {W - 1 - Y, H - 1 - X};  // mirrored along the other diagonal
    case 8:
      return {W - 1 - Y, X};  // a quarter turn counter-clockwise
    default:
      return {X, Y};
  }
}

// A W x H JPEG of noise at quality 100: no mirror or one-pixel shift of it matches it.
Bytes noiseJPEG(int W, int H) {
  return testing::EncodeJPEG(W, H, {JCS_RGB, 100}, [&](int y, uint8_t* row) {
    for (int x = 0; x < W; x++) {
      uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + 0x9e37u);
      v ^= v >> 13;
      row[x * 3 + 0] = uint8_t(v), row[x * 3 + 1] = uint8_t(v >> 8), row[x * 3 + 2] = uint8_t(v >> 16);
    }
  });
}

// Decodes plain tagged with each EXIF orientation and checks that every pixel of the result is the
// stored picture's pixel at the place the tag names.
void expectEveryOrientation(const Bytes& plain, int W, int H) {
  auto stored = DecodeBitmap(plain);
  ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  const Bitmap& src = **stored;
  ASSERT_EQ(src.Size(), std::make_pair(W, H));
  if (W > 1) {
    ASSERT_NE(std::memcmp(px(src, 0, 0), px(src, W - 1, 0), 4), 0) << "no left-right mirror";
    ASSERT_NE(std::memcmp(px(src, 0, 0), px(src, 1, 0), 4), 0) << "no one-pixel shift";
  }
  if (H > 1) {
    ASSERT_NE(std::memcmp(px(src, 0, 0), px(src, 0, H - 1), 4), 0) << "no top-bottom mirror";
    ASSERT_NE(std::memcmp(px(src, 0, 0), px(src, 0, 1), 4), 0) << "no one-pixel shift";
  }
  for (int o = 1; o <= 8; o++) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    auto b = DecodeBitmap(testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(o % 2 == 1, o))));
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    const int w = o >= 5 ? H : W, h = o >= 5 ? W : H;
    ASSERT_EQ((*b)->Size(), std::make_pair(w, h));
    int wrong = 0;
    std::string first;
    for (int Y = 0; Y < h; Y++) {
      for (int X = 0; X < w; X++) {
        auto [x, y] = uprightSource(o, X, Y, W, H);
        if (std::memcmp(px(**b, X, Y), px(src, x, y), 4) == 0) continue;
        if (wrong++ == 0) first = "(" + std::to_string(X) + ", " + std::to_string(Y) + ")";
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels differ, the first at " << first;
  }
}

// Every orientation, on odd and non-square sizes and on sizes one either side of the 32 decoded
// rows turned at a time (and of 4-pixel blocks), gives exactly the stored picture's pixels at the
// places the tag names.
TEST(BitmapCodecsTest, ExifOrientationTableOnOddAndEdgeSizes) {
  const std::pair<int, int> sizes[] = {{37, 23}, {23, 37}, {1, 1}, {5, 3},  {33, 31}, {31, 65},
                                       {64, 33}, {65, 97}, {4, 4}, {97, 1}, {17, 9}};
  for (auto [W, H] : sizes) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    expectEveryOrientation(noiseJPEG(W, H), W, H);
  }
}

// Pictures of 1,024 rows or more are turned on another thread while the decoder goes on, in
// shares of the columns that either thread takes: every orientation still gives every pixel in
// its place, at the smallest such height, with a width that splits into shares of unequal size (or
// leaves one share empty), and with a last batch shorter than the others.
TEST(BitmapCodecsTest, ExifOrientationTableOnTallSizes) {
  const std::pair<int, int> sizes[] = {{203, 1601}, {6, 1537}, {1, 1024}, {9, 2051}};
  for (auto [W, H] : sizes) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    expectEveryOrientation(noiseJPEG(W, H), W, H);
  }
  // CMYK rows are converted by the same threads, the upright ones too.
  const int W = 41, H = 1100;
  Bytes cmyk = testing::EncodeJPEG(W, H, {JCS_CMYK, 100}, [](int y, uint8_t* row) {
    for (int x = 0; x < W; x++) {
      row[x * 4 + 0] = uint8_t(255 - x * 4), row[x * 4 + 1] = uint8_t(255 - y % 32 * 8);
      row[x * 4 + 2] = 255, row[x * 4 + 3] = 215;
    }
  });
  auto flat = DecodeBitmap(cmyk);
  ASSERT_TRUE(flat.has_value()) << flat.error().Message();
  ASSERT_EQ((*flat)->Size(), std::make_pair(W, H));
  for (int y : {10, 555, 1099}) {
    const uint8_t* p = px(**flat, 20, y);
    EXPECT_NEAR(p[0], (255 - 80) * 215 / 255, 3) << y;
    EXPECT_NEAR(p[1], (255 - y % 32 * 8) * 215 / 255, 3) << y;
    EXPECT_NEAR(p[2], 215, 3) << y;
    EXPECT_EQ(p[3], 255) << y;
  }
  for (int o : {3, 6, 7}) {
    auto turned = DecodeBitmap(testing::WithSegment(cmyk, testing::ExifSegment(testing::Tiff(true, o))));
    ASSERT_TRUE(turned.has_value()) << o << ": " << turned.error().Message();
    auto want = orient(*(*flat)->img, o);
    EXPECT_TRUE((*turned)->img->Pix == want->Pix) << o;
  }
}

TEST(BitmapCodecsTest, BrokenJPEGsReturnTheDecodersError) {
  Bytes good = encodeJPEG(64, 48);
  ASSERT_TRUE(DecodeBitmap(good).has_value());
  struct Case {
    const char* name;
    Bytes file;
    const char* want;
  } cases[] = {
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), "ui: jpeg: "},
      {"header only", Bytes(good.begin(), good.begin() + 20), "ui: jpeg: "},
      {"garbage after SOI", Bytes{0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A}, "ui: jpeg: "},
      {"too wide",
       [&] {
         // The frame header (SOF0) holds height and width at bytes 5..8 after its marker.
         Bytes b = good;
         for (size_t i = 2; i + 8 < b.size(); i++) {
           if (b[i] == 0xFF && b[i + 1] == 0xC0) {
             b[i + 7] = 0x40, b[i + 8] = 0x01;  // width 16385
             break;
           }
         }
         return b;
       }(),
       "jpeg image of 16385 x 48 pixels is too large to decode"},
  };
  for (const auto& c : cases) {
    auto b = DecodeBitmap(c.file);
    ASSERT_FALSE(b.has_value()) << c.name;
    EXPECT_NE(b.error().Message().find(c.want), std::string::npos) << c.name << ": " << b.error().Message();
  }
}

// The decoders write into a picture whose bytes are not zeroed first, so a file cut short or
// corrupt must fail, or decode to a picture every byte of which the decoder wrote. Under
// valgrind's memcheck, comparing two decodes of one file reads every byte of both.
// Decodes file twice; true when it decoded (to a whole picture, the same both times).
bool errorOrWhole(const Bytes& file, const std::string& name, bool opaque) {
  auto a = DecodeBitmap(file);
  auto b = DecodeBitmap(file);
  EXPECT_EQ(a.has_value(), b.has_value()) << name;
  if (!a || !b) {
    if (!a) {
      EXPECT_FALSE(a.error().Message().empty()) << name;
    }
    return false;
  }
  const auto& pix = (*a)->img->Pix;
  EXPECT_EQ(pix.size(), size_t((*a)->w) * (*a)->h * 4) << name;
  EXPECT_TRUE(pix == (*b)->img->Pix) << name << ": two decodes of one file differ";
  size_t clear = 0;
  for (size_t i = 3; opaque && i < pix.size(); i += 4) clear += pix[i] != 255;
  EXPECT_EQ(clear, 0u) << name << ": pixels of an opaque image that are not";
  return true;
}

TEST(BitmapCodecsTest, CutOrCorruptFilesFailOrDecodeEveryByte) {
  const Bytes png = testing::EncodePNG(67, 41, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y), uint8_t(255 - x)};
  });
  const Bytes jpeg = encodeJPEG(67, 41);
  const Bytes progressive = testing::EncodeJPEG(67, 41, {.progressive = true}, [](int y, uint8_t* row) {
    for (int x = 0; x < 67; x++)
      row[x * 3] = uint8_t(x * 3), row[x * 3 + 1] = uint8_t(y * 5), row[x * 3 + 2] = 9;
  });
  const Bytes bmp = testing::BMP24(67, 41, false);
  struct File {
    const char* name;
    const Bytes& bytes;
    bool opaque;
  } files[] = {
      {"png", png, false}, {"jpeg", jpeg, true}, {"progressive jpeg", progressive, true}, {"bmp", bmp, true}};
  for (const auto& f : files) {
    ASSERT_TRUE(DecodeBitmap(f.bytes).has_value()) << f.name;
    // Every cut from the header to a byte short of the whole file fails: the pixels are never
    // complete before the file's last bytes.
    for (size_t n = 8; n + 1 < f.bytes.size(); n += 1 + n / 16) {
      const std::string name = std::string(f.name) + " cut to " + std::to_string(n);
      EXPECT_FALSE(errorOrWhole(Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                                name, f.opaque))
          << name << " of " << f.bytes.size() << " bytes decoded";
    }
    // Bytes overwritten in the second half (the compressed pixels): an error, or every byte written.
    for (size_t at = f.bytes.size() / 2; at + 4 < f.bytes.size(); at += 1 + f.bytes.size() / 40) {
      Bytes bad = f.bytes;
      bad[at] ^= 0x5A, bad[at + 1] ^= 0xC3;
      errorOrWhole(bad, std::string(f.name) + " corrupt at " + std::to_string(at), f.opaque);
    }
  }
}

// A tall turned picture cut short or corrupt fails with the decoder's error while another thread
// turns its rows, or decodes to a whole picture, the same each time.
TEST(BitmapCodecsTest, TallTurnedJPEGsCutShortOrCorrupt) {
  const Bytes file = testing::WithSegment(noiseJPEG(203, 1601), testing::ExifSegment(testing::Tiff(true, 6)));
  ASSERT_TRUE(DecodeBitmap(file).has_value());
  for (size_t n : {file.size() / 4, file.size() / 2, file.size() * 9 / 10, file.size() - 3}) {
    auto b = DecodeBitmap(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_FALSE(b.has_value()) << "cut to " << n << " of " << file.size() << " bytes decoded";
    EXPECT_EQ(b.error().Message().rfind("ui: jpeg: ", 0), 0u) << n << ": " << b.error().Message();
  }
  for (size_t at = file.size() / 3; at + 4 < file.size(); at += file.size() / 7) {
    Bytes bad = file;
    bad[at] ^= 0x5A, bad[at + 1] ^= 0xC3;
    errorOrWhole(bad, "corrupt at " + std::to_string(at), true);
  }
}

// An EXIF block that cannot be read, or names no orientation, leaves the picture as stored; an
// EXIF segment running past the end of the file is a truncated file.
TEST(BitmapCodecsTest, MalformedExifLeavesThePictureUpright) {
  const Bytes plain = encodeJPEG(48, 32);
  auto upright = DecodeBitmap(plain);
  ASSERT_TRUE(upright.has_value()) << upright.error().Message();
  // Tiff(true, 6): "II", 42, directory at 8; at 8 one entry: tag 274, type 3 (SHORT), count 1,
  // value 6; then no next directory.
  auto tiff = [](auto change) {
    Bytes t = testing::Tiff(true, 6);
    change(t);
    return t;
  };
  struct Case {
    const char* name;
    Bytes tiff;
  } cases[] = {
      {"orientation 0", testing::Tiff(true, 0)},
      {"orientation 9", testing::Tiff(true, 9)},
      {"orientation 65535", testing::Tiff(false, 65535)},
      {"a LONG orientation", tiff([](Bytes& t) { t[12] = 4; })},
      {"a directory past the end", tiff([](Bytes& t) { t[4] = 0xF0, t[5] = 0xFF; })},
      {"a directory inside the header", tiff([](Bytes& t) { t[4] = 4; })},
      {"an entry cut short", tiff([](Bytes& t) { t.resize(16); })},
      {"no entries", tiff([](Bytes& t) { t[8] = 0; })},
      {"a header of four bytes", tiff([](Bytes& t) { t.resize(4); })},
      {"no TIFF at all", Bytes{}},
  };
  for (const auto& c : cases) {
    auto b = DecodeBitmap(testing::WithSegment(plain, testing::ExifSegment(c.tiff)));
    ASSERT_TRUE(b.has_value()) << c.name << ": " << b.error().Message();
    EXPECT_EQ((*b)->Size(), std::make_pair(48, 32)) << c.name;
    EXPECT_TRUE((*b)->img->Pix == (*upright)->img->Pix) << c.name;
  }
  Bytes longer = testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(true, 6)));
  longer[4] = 0x7F;  // the segment's length, now past the end of the file
  auto b = DecodeBitmap(longer);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message().rfind("ui: jpeg: ", 0), 0u) << b.error().Message();
}

// A two-frame GIF of 4 x 3: each frame a 2 x 2 patch at (1, 1) over a transparent screen in
// colour index 1 (green); in the first frame the patch's top-left is index 0, the transparent one.
TEST(BitmapCodecsTest, DecodesTheFirstFrameOfAGIF) {
  for (bool interlace : {false, true}) {
    char path[] = "/tmp/navo-gif-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    int err = 0;
    GifFileType* g = EGifOpenFileHandle(fd, &err);
    ASSERT_NE(g, nullptr);
    GifColorType colors[2] = {{0, 0, 0}, {0, 200, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, 4, 3, 1, 0, map);
    for (int frame = 0; frame < 2; frame++) {
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = 0;
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
      EGifPutImageDesc(g, 1, 1, 2, 2, interlace, nullptr);
      GifPixelType row0[2] = {GifPixelType(frame == 0 ? 0 : 1), 1}, row1[2] = {1, 1};
      EGifPutLine(g, row0, 2);
      EGifPutLine(g, row1, 2);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    std::FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    Bytes file;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) file.push_back(uint8_t(ch));
    std::fclose(f);
    std::remove(path);

    auto b = DecodeBitmap(file);
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    ASSERT_EQ((*b)->Size(), std::make_pair(4, 3));
    EXPECT_EQ(px(**b, 0, 0)[3], 0);  // outside the frame: transparent
    EXPECT_EQ(px(**b, 1, 1)[3], 0);  // the transparent index of the first frame
    EXPECT_EQ(px(**b, 2, 1)[1], 200);
    EXPECT_EQ(px(**b, 2, 1)[3], 255);
    EXPECT_EQ(px(**b, 1, 2)[1], 200);
    EXPECT_EQ(px(**b, 3, 2)[3], 0);

    Bytes cut(file.begin(), file.begin() + file.size() / 2);
    auto bad = DecodeBitmap(cut);
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().Message().find("ui: gif: "), std::string::npos) << bad.error().Message();
  }
}

// A frame covering the whole screen, as most GIFs are, in colours of every index of a 256-colour
// table but the transparent one, in row order and interlaced; large enough to be mapped ahead
// while it is written.
TEST(BitmapCodecsTest, DecodesAGIFFrameThatCoversTheScreen) {
  constexpr int kW = 1500, kH = 1503;
  auto indexOf = [](int x, int y) { return GifPixelType((x * 3 + y * 5) & 255); };
  auto colorOf = [](int i) { return GifColorType{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)}; };
  constexpr int kTransparent = 7;
  for (bool interlace : {false, true}) {
    Bytes file;
    int err = 0;
    GifFileType* g = EGifOpen(
        &file,
        [](GifFileType* f, const GifByteType* b, int n) {
          static_cast<Bytes*>(f->UserData)->insert(static_cast<Bytes*>(f->UserData)->end(), b, b + n);
          return n;
        },
        &err);
    ASSERT_NE(g, nullptr);
    GifColorType colors[256];
    for (int i = 0; i < 256; i++) colors[i] = colorOf(i);
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, kW, kH, 8, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = kTransparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    EGifPutImageDesc(g, 0, 0, kW, kH, interlace, nullptr);
    // An interlaced file stores its rows in four passes.
    std::vector<int> order;
    if (interlace) {
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; p++)
        for (int r = start[p]; r < kH; r += step[p]) order.push_back(r);
    } else {
      for (int r = 0; r < kH; r++) order.push_back(r);
    }
    std::vector<GifPixelType> line(kW);
    for (int y : order) {
      for (int x = 0; x < kW; x++) line[x] = indexOf(x, y);
      EGifPutLine(g, line.data(), kW);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);

    auto b = DecodeBitmap(file);
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    ASSERT_EQ((*b)->Size(), std::make_pair(kW, kH));
    int wrong = 0;
    for (int y = 0; y < kH; y++) {
      for (int x = 0; x < kW; x++) {
        const int i = indexOf(x, y);
        const GifColorType c = colorOf(i);
        const std::array<uint8_t, 4> want = i == kTransparent
                                                ? std::array<uint8_t, 4>{}
                                                : std::array<uint8_t, 4>{c.Red, c.Green, c.Blue, 255};
        const uint8_t* p = px(**b, x, y);
        if (!std::equal(want.begin(), want.end(), p) && wrong++ < 3) {
          ADD_FAILURE() << (interlace ? "interlaced" : "in row order") << ": pixel " << x << "," << y
                        << " of index " << i << " is " << int{p[0]} << " " << int{p[1]} << " " << int{p[2]}
                        << " " << int{p[3]};
        }
      }
    }
  }
}

TEST(BitmapCodecsTest, DecodesWebP) {
  std::vector<uint8_t> pix(6 * 4 * 4);
  for (int i = 0; i < 24; i++) {
    pix[i * 4 + 0] = uint8_t(i * 10);
    pix[i * 4 + 1] = 50;
    pix[i * 4 + 2] = 60;
    pix[i * 4 + 3] = i == 0 ? 0 : 255;
  }
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(pix.data(), 6, 4, 24, &out);
  ASSERT_GT(n, 0u);
  Bytes file(out, out + n);
  WebPFree(out);
  auto b = DecodeBitmap(file);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  ASSERT_EQ((*b)->Size(), std::make_pair(6, 4));
  EXPECT_EQ(px(**b, 5, 1)[0], 110);
  EXPECT_EQ(px(**b, 5, 1)[3], 255);
  EXPECT_EQ(px(**b, 0, 0)[3], 0);
  Bytes cut(file.begin(), file.begin() + file.size() / 2);
  auto bad = DecodeBitmap(cut);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("ui: webp: "), std::string::npos) << bad.error().Message();
}

}  // namespace
}  // namespace navo::ui
