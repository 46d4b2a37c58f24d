/*
 * Checks which names count as images, what size is read from a file's first bytes, and when
 * loading a local file is refused. Most inputs are generated in memory; the loading tests write
 * them to a temporary folder that also serves as the workspace root. Header-only files separate
 * the size check from decoding: they hold no pixels, so a too-large message shows that the refusal
 * came from the header. Refusals are mostly compared by exact message, which makes those texts
 * part of the contract.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "image_files.h"
#include "oskel/imageview/imageview.h"
#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

using testing::MakeBMP;
using testing::MakePNG;
using testing::PNGHeader;

// The span borrows the string's memory, so the string must outlive its use. A temporary passed
// here lasts until the end of the full statement, which covers the ProbeSize call.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Letter case is ignored, only the last extension counts, and a bare ".png" inside a folder still
// matches.
TEST(IsImage, Names) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"a.png", true},   {"b.JPEG", true},   {"c.WebP", true},     {"d.jpg", true}, {"e.gif", true},
      {"f.BmP", true},   {"a.png/x", false}, {"a.png\\x", false},  {"png", false},  {"x.svg", false},
      {"x.tiff", false}, {"dir/.png", true}, {"x.png.txt", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsImage(c.path), c.want) << c.path;
}

TEST(ProbeSize, Formats) {
  auto png = ProbeSize(bytesOf(PNGHeader(8192, 1954)));
  ASSERT_TRUE(png.has_value());
  EXPECT_STREQ(png->format, "png");
  EXPECT_EQ(png->width, 8192);
  EXPECT_EQ(png->height, 1954);
  auto bmp = ProbeSize(bytesOf(MakeBMP(3, 2)));
  ASSERT_TRUE(bmp.has_value());
  EXPECT_EQ(bmp->width, 3);
  EXPECT_EQ(bmp->height, 2);
  // GIF stores its size as little-endian 16-bit values after the signature: 10 00 is 16 and 20 00
  // is 32.
  std::string gif = std::string("GIF89a") + std::string("\x10\x00\x20\x00", 4);
  auto g = ProbeSize(bytesOf(gif));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 16);
  EXPECT_EQ(g->height, 32);
  // A JPEG: SOI, an APP0 segment, then SOF0 with height 0x0102 and width 0x0304.
  std::string jpg("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\x02\x03\x04", 17);
  auto j = ProbeSize(bytesOf(jpg));
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->width, 0x0304);
  EXPECT_EQ(j->height, 0x0102);
  // WebP lossless: 14-bit width - 1 and height - 1.
  uint32_t bits = (100 - 1) | ((50 - 1) << 14);
  std::string webp = std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21);
  // The packed value goes out low byte first. Width 100 is stored as 99 in the low 14 bits and
  // height 50 as 49 in the next 14.
  for (int i = 0; i < 4; i++) webp.push_back(static_cast<char>(bits >> (8 * i)));
  auto w = ProbeSize(bytesOf(webp));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->width, 100);
  EXPECT_EQ(w->height, 50);

  auto unknown = ProbeSize(bytesOf("hello world"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "image: unknown format");
  // Twenty bytes cover the signature (8), the chunk length and type (8) and the width (4), so the
  // cut falls just before the height.
  auto cut = ProbeSize(bytesOf(PNGHeader(1, 1).substr(0, 20)));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Message(), "png: truncated header");
}

// The limit is on total pixels as well as on each side. 8192 x 1953 is 15,998,976 pixels and
// loads; one more row makes 16,007,168 and is refused. 8193 x 1 has few pixels but is too wide,
// and a zero side gets the same message.
TEST(Load, PixelLimitsFromTheHeader) {
  support::TempDir dir;
  struct Case {
    const char* name;
    int w, h;
    bool headerOnly;  // nothing to decode: the size check must refuse first
    bool ok;
  } cases[] = {
      {"8192x1953.png", 8192, 1953, false, true}, {"8192x1954.png", 8192, 1954, true, false},
      {"8193x1.png", 8193, 1, true, false},       {"0x5.png", 0, 5, true, false},
      {"4096x4096.png", 4096, 4096, true, false}, {"3x2.png", 3, 2, false, true},
  };
  for (const Case& c : cases) {
    std::string data = c.headerOnly ? PNGHeader(c.w, c.h) : MakePNG(c.w, c.h);
    std::string path = dir.Write(c.name, data);
    auto got = Load(dir.Path(), path);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
      EXPECT_EQ(got->Width, c.w) << c.name;
      EXPECT_EQ(got->Height, c.h) << c.name;
      EXPECT_EQ(got->Bytes, static_cast<int64_t>(data.size())) << c.name;
      ASSERT_NE(got->Bitmap, nullptr);
      EXPECT_EQ(got->Bitmap->w, c.w);
      EXPECT_EQ(got->Bitmap->h, c.h);
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), kImageTooLarge) << c.name;
    }
  }
}

TEST(Load, FileSizeLimit) {
  support::TempDir dir;
  constexpr size_t k32 = size_t{32} << 20;
  // The unpadded size is measured with the same colour as the padded files, because the compressed
  // length depends on the pixels. Padding by the difference then lands exactly on 32 MiB, and one
  // more byte crosses the limit.
  size_t plain = MakePNG(4, 4, 0x00ff00ff).size();
  std::string exact = MakePNG(4, 4, 0x00ff00ff, k32 - plain);
  ASSERT_EQ(exact.size(), k32);
  auto ok = Load(dir.Path(), dir.Write("exact.png", exact));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->Bytes, static_cast<int64_t>(k32));
  std::string over = MakePNG(4, 4, 0x00ff00ff, k32 - plain + 1);
  ASSERT_EQ(over.size(), k32 + 1);
  auto bad = Load(dir.Path(), dir.Write("over.png", over));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "image must be a regular file of at most 32 MiB");
}

TEST(Load, PathChecksAndDecoderErrors) {
  support::TempDir dir;
  support::TempDir outside;
  std::string out = outside.Write("x.png", MakePNG(2, 2));
  dir.Write(".git/y.png", MakePNG(2, 2));
  std::filesystem::create_directories(dir.Join("folder.png"));
  std::string png = MakePNG(2, 2);
  // The last 20 bytes are the 12-byte IEND chunk, the IDAT checksum and the final 4 bytes of
  // compressed data. The header stays whole, so the size check passes and the failure comes from
  // decoding.
  dir.Write("cut.png", png.substr(0, png.size() - 20));
  dir.Write("bmp.bmp", MakeBMP(5, 3));
  struct Case {
    std::string path;
    const char* want;  // null: loads
  } cases[] = {
      {out, "file is outside the current workspace"},
      {dir.Join(".git/y.png"), "Git metadata is not editable here"},
      {dir.Join("folder.png"), "only regular files can be edited"},
      {dir.Join("bmp.bmp"), nullptr},
  };
  for (const Case& c : cases) {
    auto got = Load(dir.Path(), c.path);
    if (c.want == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().Message();
      EXPECT_EQ(got->Width, 5);
      EXPECT_EQ(got->Height, 3);
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().Message(), c.want) << c.path;
    }
  }
  // A truncated file gives the decoder's error and no image.
  auto cut = Load(dir.Path(), dir.Join("cut.png"));
  ASSERT_FALSE(cut.has_value());
  EXPECT_FALSE(cut.error().Message().empty());
  EXPECT_NE(cut.error().Message(), kImageTooLarge);
}

}  // namespace
}  // namespace oskel::imageview
