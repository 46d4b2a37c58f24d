/*
 * Builds complete or header-only image files in memory, so tests need no stored pictures. For PNG,
 * the signature and IHDR chunk come first, then optional padding, one IDAT holding the compressed
 * rows, and IEND. Each chunk goes through one helper that adds length and checksum. BMP output is
 * a fixed header followed by uniform pixel bytes.
 */
#include "image_files.h"

#include <zlib.h>

#include <vector>

namespace oskel::imageview::testing {

namespace {

void put32(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 24));
  s.push_back(static_cast<char>(v >> 16));
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

// The CRC covers the four type bytes and the data but not the length, so type and data are joined
// first.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string ihdr(uint32_t w, uint32_t h) {
  std::string d;
  put32(d, w);
  put32(d, h);
  d += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  return d;
}

std::string idat(int w, int h, uint32_t rgba) {
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 4 + 1));
  // Each row starts with filter byte 0, meaning unfiltered, so a row takes w * 4 + 1 bytes.
  std::string row(1, '\0');
  for (int x = 0; x < w; x++) {
    row.push_back(static_cast<char>(rgba >> 24));
    row.push_back(static_cast<char>(rgba >> 16));
    row.push_back(static_cast<char>(rgba >> 8));
    row.push_back(static_cast<char>(rgba));
  }
  for (int y = 0; y < h; y++) raw += row;
  // compressBound gives the worst-case size; compress2 then stores the real length in n, and the
  // resize drops the unused tail.
  uLongf n = compressBound(raw.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
            1);
  z.resize(n);
  return z;
}

}  // namespace

std::string PNGHeader(uint32_t w, uint32_t h) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", ihdr(w, h));
  return out;
}

// A chunk costs 12 bytes besides its data (length, type, CRC), so pad 100 stores 88 filler bytes.
// A pad below 12 adds no chunk.
std::string MakePNG(int w, int h, uint32_t rgba, size_t pad) {
  std::string out = PNGHeader(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  // An ancillary private chunk ("prVt": lower-case first letter) that decoders skip.
  if (pad >= 12) chunk(out, "prVt", std::string(pad - 12, 'p'));
  chunk(out, "IDAT", idat(w, h, rgba));
  chunk(out, "IEND", "");
  return out;
}

size_t PNGSize(int w, int h) { return MakePNG(w, h).size(); }

std::string MakeBMP(int w, int h) {
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto le16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  // BMP rows are padded to a multiple of 4 bytes: w = 3 needs 9 and takes 12.
  uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  uint32_t pixels = rowBytes * static_cast<uint32_t>(h);
  std::string s = "BM";
  le32(s, 54 + pixels);
  le32(s, 0);
  le32(s, 54);
  le32(s, 40);
  le32(s, static_cast<uint32_t>(w));
  le32(s, static_cast<uint32_t>(h));
  le16(s, 1);
  le16(s, 24);
  le32(s, 0);
  le32(s, pixels);
  le32(s, 2835);
  le32(s, 2835);
  le32(s, 0);
  le32(s, 0);
  s += std::string(pixels, '\x40');
  return s;
}

}  // namespace oskel::imageview::testing
