/*
 * Builds picture files as byte strings, so tests need no files on disk beforehand. PNG streams and
 * DIB bitmaps are the pictures that ICO wraps, and ICNS wraps typed blocks. The small integer
 * writers fix the byte order by shifting, whatever the machine's own order.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file.h"
#include "navo/ui/paint/svg.h"
#include "png_io.h"
#include "support/temp_dir.h"

namespace oskel::projectlogo::testing {
namespace {

void le16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xffff);
  le16(s, v >> 16);
}
void be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xff);
}

}  // namespace

std::string PNG(int w, int h, uint32_t rgba) {
  navo::raster::testing::RGBAImage img;
  img.w = w;
  img.h = h;
  for (int i = 0; i < w * h; ++i) {
    img.pix.push_back(uint8_t(rgba >> 24));
    img.pix.push_back(uint8_t(rgba >> 16));
    img.pix.push_back(uint8_t(rgba >> 8));
    img.pix.push_back(uint8_t(rgba));
  }
  support::TempDir dir;
  std::string path = dir.Join("p.png");
  // A failed write is recorded but does not stop the helper; an unreadable file then comes back as
  // an empty string.
  EXPECT_TRUE(navo::raster::testing::WritePNG(path, img));
  return base::ReadFile(path).value_or("");
}

std::string DIB(int w, int rows, bool topFirst) {
  std::string s;
  le32(s, 40);
  le32(s, uint32_t(w));
  // The cast wraps a negative height into two's complement: 2 rows top first are stored as
  // 0xfffffffe, bottom first as 4.
  le32(s, topFirst ? uint32_t(-rows) : uint32_t(2 * rows));
  le16(s, 1);
  le16(s, 32);
  le32(s, 0);
  // The fields above take 20 bytes, so these 20 complete the 40-byte header announced first.
  s.append(20, '\0');
  for (int i = 0; i < rows; ++i) {
    int y = topFirst ? i : rows - 1 - i;
    for (int x = 0; x < w; ++x) {
      s += char(7);  // blue
      s += char(y);  // green
      s += char(x);  // red
      s += char(200);
    }
  }
  // The 1-bit mask, ignored by readers of 32-bit pictures.
  s.append(size_t(((w + 31) / 32) * 4 * rows), '\0');
  return s;
}

std::string ICO(const std::vector<std::string>& pictures) {
  std::string s;
  le16(s, 0);
  le16(s, 1);
  le16(s, uint32_t(pictures.size()));
  // Picture data starts after the 6-byte header and all 16-byte entries: with two pictures, the
  // first is at 38.
  uint32_t at = 6 + 16 * uint32_t(pictures.size());
  for (const std::string& p : pictures) {
    s.append(4, '\0');  // width, height, colours, reserved
    le16(s, 1);
    le16(s, 32);
    le32(s, uint32_t(p.size()));
    le32(s, at);
    at += uint32_t(p.size());
  }
  for (const std::string& p : pictures) s += p;
  return s;
}

std::string ICNS(const std::vector<std::pair<std::string, std::string>>& blocks) {
  std::string body;
  for (const auto& [type, data] : blocks) {
    body += type.substr(0, 4);
    // The stored length counts the block's own 8-byte header.
    be32(body, uint32_t(8 + data.size()));
    body += data;
  }
  std::string s = "icns";
  be32(s, uint32_t(8 + body.size()));
  return s + body;
}

std::string Describe(const std::optional<navo::ui::ImageSource>& s) {
  if (!s) return "none";
  if (s->svg) return fmt::format("svg {}x{}", s->svg->w, s->svg->h);
  if (s->bitmap) return fmt::format("bitmap {}x{}", s->bitmap->w, s->bitmap->h);
  return "empty";
}

}  // namespace oskel::projectlogo::testing
