/*
 * Builds small icon files in memory with the fixtures and runs them through the DIB, ICO and ICNS
 * decoders, then checks the picture's size and pixels or the exact error message. The container
 * tests build on the DIB and PNG cases: an ICO or ICNS file wraps several pictures, and the width
 * of the result shows which one was chosen. Later tests cover reading a size from the leading
 * bytes, the pixel limit, shrinking to 96 pixels and the order in which app icon files are
 * preferred.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "fixtures.h"
#include "oskel/projectlogo/detail.h"

namespace oskel::projectlogo {
namespace {

using testing::DIB;
using testing::ICNS;
using testing::ICO;
using testing::PNG;

// The span borrows the string's memory. A temporary such as DIB(3, 2) lives only to the end of the
// full expression, so the decoder has to be called in that same expression.
std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

int64_t width(const navo::scene::Picture& p) { return p.MaxX - p.MinX; }
int64_t height(const navo::scene::Picture& p) { return p.MaxY - p.MinY; }

// Straight RGBA of pixel (x, y) of a decoded bitmap picture.
std::array<uint8_t, 4> at(const navo::scene::Picture& p, int x, int y) {
  // Stride counts bytes per row and a pixel takes four bytes. Nothing checks the range, so x and y
  // must lie inside the picture.
  const uint8_t* px = p.Pix.data() + y * p.Stride + x * 4;
  return {px[0], px[1], px[2], px[3]};
}

// The expected pixel holds its own x and y in the first two channels and the constants 7 and 200
// in the others, so flipped rows, mirrored columns or swapped channels each give a different
// value.
TEST(DecodeDIB, RowOrderAndChannels) {
  for (bool topFirst : {false, true}) {
    SCOPED_TRACE(topFirst ? "top first" : "bottom first");
    auto pic = decodeDIB(bytes(DIB(3, 2, topFirst)));
    ASSERT_TRUE(pic.has_value()) << pic.error().Message();
    EXPECT_EQ(width(*pic), 3);
    EXPECT_EQ(height(*pic), 2);
    EXPECT_EQ(pic->Format, navo::scene::PixelFormat::kRGBA);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(at(*pic, x, y), (std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 200}));
  }
}

TEST(DecodeDIB, ThirtyTwoPixelsStoreHeightSixtyFour) {
  std::string d = DIB(32, 32);
  // A bitmap inside an icon stores twice its height, because the rows of the transparency mask are
  // counted too. The low two bytes of that little-endian field are enough to hold 64.
  EXPECT_EQ(int32_t(uint8_t(d[8]) | uint8_t(d[9]) << 8), 64);
  auto pic = decodeDIB(bytes(d));
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(height(*pic), 32);
  auto top = decodeDIB(bytes(DIB(32, 32, true)));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(height(*top), 32);
  EXPECT_EQ(at(*top, 5, 9), at(*pic, 5, 9));
}

TEST(DecodeDIB, NegatedDoubledHeightTakesHalfWhenOnlyHalfFits) {
  // Cuts the data after the 40-byte header and 64 bytes of pixels, which leaves no mask behind
  // them.
  std::string d = DIB(4, 4, true);
  d.resize(40 + 4 * 4 * 4);  // pixels only
  // Store -8: eight rows do not fit, four do.
  int32_t h = -8;
  // Eight rows of four pixels would need 128 bytes and only 64 are there, so the decoder must
  // settle on four rows.
  std::memcpy(d.data() + 8, &h, 4);
  auto pic = decodeDIB(bytes(d));
  ASSERT_TRUE(pic.has_value()) << pic.error().Message();
  EXPECT_EQ(height(*pic), 4);
}

TEST(DecodeDIB, Refusals) {
  // Overwrites n bytes of an otherwise valid 2 x 2 bitmap, so each case fails for one reason. The
  // planes and bit count fields are two bytes wide; writing four at offset 12 would also change
  // the bit count at 14.
  auto with = [](size_t at, uint32_t v, size_t n) {
    std::string d = DIB(2, 2);
    std::memcpy(d.data() + at, &v, n);
    return d;
  };
  // In "too many pixels" the stored height is 16777218, which halves to 8388609 rows; times a
  // width of 2 that is 16777218 pixels, just over 4096 x 4096. "Cut short" keeps 12 of the 16
  // pixel bytes behind a valid header, hence its different message.
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  } cases[] = {
      {"short", std::string(39, '\0'), "not a 32-bit icon picture"},
      {"header size", with(0, 108, 4), "not a 32-bit icon picture"},
      {"zero width", with(4, 0, 4), "not a 32-bit icon picture"},
      {"huge width", with(4, 16777217, 4), "not a 32-bit icon picture"},
      {"one stored row", with(8, 1, 4), "not a 32-bit icon picture"},
      {"24 bits", with(14, 24, 2), "not a 32-bit icon picture"},
      {"two planes", with(12, 2, 2), "not a 32-bit icon picture"},
      {"compressed", with(16, 3, 4), "not a 32-bit icon picture"},
      {"too many pixels", with(8, 2 * 16777216u / 2 + 2, 4), "not a 32-bit icon picture"},
      {"cut short", DIB(2, 2).substr(0, 40 + 12), "the icon picture is cut short"},
  };
  for (const Case& c : cases) {
    auto pic = decodeDIB(bytes(c.data));
    ASSERT_FALSE(pic.has_value()) << c.name;
    EXPECT_EQ(pic.error().Message(), c.want) << c.name;
  }
}

TEST(DecodeICO, MostBytesFirstThenPNGBeforeBitmap) {
  // 16 px PNG (small), 32 px bitmap (large), 256 px PNG of a single colour (compresses well).
  std::string png16 = PNG(16, 16, 0xff0000ff), dib32 = DIB(32, 32), png256 = PNG(256, 256, 0x00ff00ff);
  // Without this the next check would prove nothing: the 32-pixel bitmap must really be the
  // longest entry for its choice to show that bytes decide.
  ASSERT_GT(dib32.size(), png256.size());
  auto pic = decodeICO(bytes(ICO({png16, dib32, png256})));
  ASSERT_TRUE(pic.has_value()) << pic.error().Message();
  EXPECT_EQ(width(*pic), 32);  // the most bytes, whatever the pixel size

  // The largest entry does not decode: the next is tried.
  std::string broken = dib32;
  // Changes the bit count to 24, which decodeDIB refuses. The length stays the same, so this entry
  // is still tried first.
  broken[14] = 24;
  auto next = decodeICO(bytes(ICO({png16, broken, png256})));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(width(*next), 256);

  // Equal sizes: the PNG first.
  std::string png = PNG(8, 8);
  std::string dib = DIB(1, 1);
  // Padding with zeros makes both entries equally long. The bitmap is listed first, so a PNG
  // result comes from the tie rule and not from the order in the directory.
  dib.resize(png.size(), '\0');
  auto tie = decodeICO(bytes(ICO({dib, png})));
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(width(*tie), 8);
}

// A directory of `count` entries that all name the same picture.
std::string sameEntryICO(const std::string& picture, int count) {
  // Takes a one-picture icon apart: a 6-byte header with the count at byte 4, then a 16-byte entry
  // with the picture's offset at byte 12.
  std::string one = ICO({picture});
  std::string out = one.substr(0, 6);
  out[4] = static_cast<char>(count & 0xff);
  out[5] = static_cast<char>(count >> 8);
  std::string entry = one.substr(6, 16);
  // The picture now starts behind the whole directory: with 100 entries that is 6 + 16 * 100 =
  // 1606. Each copied entry carries this same offset.
  uint32_t at = 6 + 16 * static_cast<uint32_t>(count);
  for (int k = 0; k < 4; ++k) entry[12 + k] = static_cast<char>((at >> (8 * k)) & 0xff);
  for (int i = 0; i < count; ++i) out += entry;
  return out + picture;
}

// A PNG stream whose header claims w x h pixels but whose data never decodes.
std::string brokenPNG(uint32_t w, uint32_t h) {
  // The width sits at byte 16 and the height at byte 20, big-endian, after the 8-byte signature
  // and the header chunk's length and type. The compressed data still belongs to a 4 x 4 picture.
  std::string png = PNG(4, 4);
  for (int k = 0; k < 4; ++k) {
    png[16 + k] = static_cast<char>((w >> (24 - 8 * k)) & 0xff);
    png[20 + k] = static_cast<char>((h >> (24 - 8 * k)) & 0xff);
  }
  return png;
}

TEST(DecodeICO, HostileDirectoriesCostAtMostOneLargeDecode) {
  struct Case {
    const char* name;
    std::string data;
    int tried;
    int width;  // 0: no picture
  } cases[] = {
      {"100 entries naming one 4096 px picture", sameEntryICO(brokenPNG(4096, 4096), 100), 1, 0},
      {"100 entries naming one good picture", sameEntryICO(PNG(8, 8), 100), 1, 8},
      // Distinct 4096 px pictures: the first takes the whole pixel allowance.
      {"distinct large pictures",
       ICO({brokenPNG(4096, 4096), brokenPNG(4096, 4096) + "x", brokenPNG(4096, 4096) + "xy"}), 1, 0},
      // Past the limit in its header: never decoded at all.
      {"one picture past the limit", ICO({brokenPNG(4097, 4096)}), 0, 0},
      // Smaller pictures still fit beside a failed one within the allowance.
      {"a broken 2048 px picture, then a good one",
       ICO({brokenPNG(2048, 2048) + std::string(4000, ' '), PNG(16, 16)}), 2, 16},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a decoder that leaves the counter unset fails here. The count
    // includes failed decodes: the broken 2048-pixel picture and the good one after it make 2. The
    // 4000 spaces make the broken one the longer entry, so it goes first.
    int tried = -1;
    auto pic = decodeICO(bytes(c.data), &tried);
    EXPECT_EQ(tried, c.tried) << c.name;
    if (c.width == 0) {
      ASSERT_FALSE(pic.has_value()) << c.name;
      EXPECT_EQ(pic.error().Message(), "the icon has no picture") << c.name;
    } else {
      ASSERT_TRUE(pic.has_value()) << c.name;
      EXPECT_EQ(width(*pic), c.width) << c.name;
    }
  }
}

TEST(DecodeICO, Refusals) {
  std::string badEntry = ICO({PNG(4, 4)});
  badEntry[6 + 12] = char(0xff);  // picture offset past the end
  std::string zero = ICO({PNG(4, 4)});
  std::memset(zero.data() + 6 + 8, 0, 4);  // zero bytes
  std::string countPast = ICO({PNG(4, 4)});
  countPast[4] = 50;  // more entries than fit: read until the end
  // The strings with zero bytes are given explicit lengths, since a plain literal would end at its
  // first zero byte.
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  } cases[] = {
      {"short", std::string("\0\0\1\0\1", 5), "not an icon file"},
      {"type 2 (cursor)", std::string("\0\0\2\0\0\0", 6), "not an icon file"},
      {"reserved", std::string("\1\0\1\0\0\0", 6), "not an icon file"},
      {"no entries", std::string("\0\0\1\0\0\0", 6), "the icon has no picture"},
      {"entry past the end", badEntry, "the icon has no picture"},
      {"entry of zero bytes", zero, "the icon has no picture"},
      {"garbage picture", ICO({"not a picture at all, long enough"}), "the icon has no picture"},
  };
  for (const Case& c : cases) {
    auto pic = decodeICO(bytes(c.data));
    ASSERT_FALSE(pic.has_value()) << c.name;
    EXPECT_EQ(pic.error().Message(), c.want) << c.name;
  }
  // The header claims 50 entries but only one is real, so the bytes read as further entries are
  // picture data. They must not keep the good entry from being decoded.
  EXPECT_TRUE(decodeICO(bytes(countPast)).has_value());
}

// Two blocks share the type "ic07" but hold 32 and 128 pixels, so the choice has to follow the
// PNG's own size. Of 32, 512, 128 and 64, the smallest that reaches 96 is 128; when none reaches
// it, as with 16 and 64, the largest wins.
TEST(DecodeICNS, NearestToNinetySixFromAbove) {
  auto pic = decodeICNS(bytes(ICNS({{"ic07", PNG(32, 32)},
                                    {"ic10", PNG(512, 512)},
                                    {"ic07", PNG(128, 128)},
                                    {"it32", "legacy run-length data"},
                                    {"ic04", PNG(64, 64)}})));
  ASSERT_TRUE(pic.has_value()) << pic.error().Message();
  EXPECT_EQ(width(*pic), 128);
  auto small = decodeICNS(bytes(ICNS({{"ic04", PNG(16, 16)}, {"ic05", PNG(64, 64)}})));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(width(*small), 64);
}

TEST(DecodeICNS, Refusals) {
  std::string badLength = ICNS({{"ic07", PNG(8, 8)}});
  // Byte 12 is the top byte of the first block's big-endian length, after the 8-byte file header
  // and the 4-byte type.
  badLength[12] = 0x7f;  // the block runs past the end
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  } cases[] = {
      {"short", std::string("icns\0\0\0", 7), "not an icns file"},
      {"magic", ICNS({{"ic07", PNG(8, 8)}}).replace(0, 4, "icnx"), "not an icns file"},
      {"no png", ICNS({{"is32", std::string(40, 'x')}}), "the icon has no picture"},
      {"block past the end", badLength, "the icon has no picture"},
      {"empty", ICNS({}), "the icon has no picture"},
  };
  for (const Case& c : cases) {
    auto pic = decodeICNS(bytes(c.data));
    ASSERT_FALSE(pic.has_value()) << c.name;
    EXPECT_EQ(pic.error().Message(), c.want) << c.name;
  }
}

TEST(PictureSize, ByContent) {
  auto png = pictureSize(bytes(PNG(7, 5)));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(*png, (std::pair<int64_t, int64_t>{7, 5}));
  EXPECT_FALSE(pictureSize(bytes(std::string("GIF8"))).has_value());
  std::string gif = "GIF89a";
  // GIF stores its width and height as little-endian 16-bit numbers right after the signature:
  // 0x0a is 10 and 0x14 is 20.
  gif += std::string("\x0a\x00\x14\x00", 4);
  EXPECT_EQ(pictureSize(bytes(gif)), (std::pair<int64_t, int64_t>{10, 20}));
  EXPECT_FALSE(pictureSize(bytes(std::string("plain text"))).has_value());
  // The limit is inclusive: 4096 x 4096 passes and one more column does not. A side of zero is
  // refused as well.
  EXPECT_TRUE(withinPixelLimit(4096, 4096));
  EXPECT_FALSE(withinPixelLimit(4097, 4096));
  EXPECT_FALSE(withinPixelLimit(0, 5));
}

TEST(LogoBitmap, LargePicturesShrinkToNinetySix) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {{256, 256, 96, 96}, {300, 100, 96, 32}, {50, 400, 12, 96}, {96, 40, 96, 40}, {1000, 5, 96, 1}};
  // The longer side becomes 96 and the other follows in proportion: 300 x 100 gives 96 x 32. For
  // 1000 x 5 the height would be 0.48, so it is held at 1. A picture of 96 x 40 already fits and
  // keeps its size.
  for (const Case& c : cases) {
    navo::scene::Picture pic = navo::ui::rgbaPicture(c.w, c.h);
    for (size_t i = 0; i < pic.Pix.size(); i += 4) {
      pic.Pix[i] = 200;
      pic.Pix[i + 3] = 255;
    }
    auto b = logoBitmap(navo::scene::NewImage(std::move(pic)));
    EXPECT_EQ(b->w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(b->h, c.wantH) << c.w << "x" << c.h;
    // A flat colour stays that colour through the kernel.
    EXPECT_EQ(b->img->Pix[0], 200);
    EXPECT_EQ(b->img->Pix[3], 255);
  }
}

TEST(AppIconFiles, NearestSideOrder) {
  std::string contents = R"({"images": [
    {"filename": "1024.png", "size": "1024x1024", "scale": "1x"},
    {"filename": "512.png", "size": "512x512", "scale": "1x"},
    {"filename": "128.png", "size": "128x128", "scale": "1x"},
    {"filename": "64.png", "size": "32x32", "scale": "2x"},
    {"filename": "32.png", "size": "32x32", "scale": "1x"},
    {"filename": "32.png", "size": "32x32", "scale": "1x"},
    {"filename": "sub/x.png", "size": "100x100", "scale": "1x"},
    {"filename": "icon.PDF", "size": "100x100", "scale": "1x"},
    {"size": "100x100"}]})";
  // Sides of at least 96 come first, smallest to largest, then the shorter ones from the largest
  // down. 64.png counts as 32 x 2 = 64. The repeated name appears once, and entries with a folder
  // in the name, another extension or no filename are dropped.
  EXPECT_EQ(appIconFiles(contents),
            (std::vector<std::string>{"128.png", "512.png", "1024.png", "64.png", "32.png"}));
  // An unreadable size or scale does not drop the file, and the extension matches in either case.
  EXPECT_EQ(appIconFiles("{\"images\": [{\"filename\": \"A.PNG\", \"size\": \"odd\", \"scale\": \"-1x\"}]}"),
            (std::vector<std::string>{"A.PNG"}));
  EXPECT_TRUE(appIconFiles("not json").empty());
  // True means the first side is preferred. The pairs cover both sides at or above 96, one on each
  // side of it, and both below.
  EXPECT_TRUE(nearestSide(96, 97));
  EXPECT_TRUE(nearestSide(1024, 95));
  EXPECT_TRUE(nearestSide(95, 16));
  EXPECT_FALSE(nearestSide(16, 95));
}

}  // namespace
}  // namespace oskel::projectlogo
