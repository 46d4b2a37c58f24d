// Image files made by the tests: TIFF headers, EXIF segments, PNGs through libpng, BMPs by hand.
#pragma once

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace navo::ui::testing {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v, bool little) {
  if (little) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  } else {
    b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
  }
}

inline void put32(Bytes& b, uint32_t v, bool little) {
  if (little) {
    put16(b, v & 0xFFFF, true), put16(b, v >> 16, true);
  } else {
    put16(b, v >> 16, false), put16(b, v & 0xFFFF, false);
  }
}

// A TIFF header with one directory holding one Orientation entry (tag 274, SHORT) of value.
inline Bytes Tiff(bool little, uint32_t value) {
  Bytes t = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
  put32(t, 8, little);
  put16(t, 1, little);
  put16(t, 274, little), put16(t, 3, little), put32(t, 1, little);
  put16(t, value, little), put16(t, 0, little);
  put32(t, 0, little);
  return t;
}

// A JPEG APP1 segment "Exif\0\0" + tiff.
inline Bytes ExifSegment(const Bytes& tiff) {
  Bytes s = {0xFF, 0xE1};
  put16(s, uint32_t(2 + 6 + tiff.size()), false);
  for (char c : std::string_view("Exif\0\0", 6)) s.push_back(uint8_t(c));
  s.insert(s.end(), tiff.begin(), tiff.end());
  return s;
}

// Inserts a segment right after a JPEG's start-of-image marker.
inline Bytes WithSegment(const Bytes& jpeg, const Bytes& seg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A PNG of w x h packed pixels in format (PNG_FORMAT_RGBA, PNG_FORMAT_GRAY, ...).
inline Bytes WritePNG(int w, int h, uint32_t format, const uint8_t* pix) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = png_uint_32(w);
  p.height = png_uint_32(h);
  p.format = format;
  png_alloc_size_t n = 0;
  png_image_write_to_memory(&p, nullptr, &n, 0, pix, 0, nullptr);
  Bytes out(n);
  png_image_write_to_memory(&p, out.data(), &n, 0, pix, 0, nullptr);
  out.resize(n);
  png_image_free(&p);
  return out;
}

// w x h straight RGBA pixels fn(x, y), row by row.
template <typename F>
std::vector<uint8_t> RGBAPixels(int w, int h, F fn) {
  std::vector<uint8_t> pix(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      auto c = fn(x, y);
      std::memcpy(pix.data() + (size_t(y) * w + x) * 4, c.data(), 4);
    }
  }
  return pix;
}

// A PNG of straight RGBA pixels fn(x, y).
template <typename F>
Bytes EncodePNG(int w, int h, F fn) {
  std::vector<uint8_t> pix = RGBAPixels(w, h, fn);
  return WritePNG(w, h, PNG_FORMAT_RGBA, pix.data());
}

// The same PNG written interlaced (Adam7) through libpng's full writer.
template <typename F>
Bytes EncodeInterlacedPNG(int w, int h, F fn) {
  std::vector<uint8_t> pix = RGBAPixels(w, h, fn);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; y++) rows[size_t(y)] = pix.data() + size_t(y) * w * 4;
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void pngChunk(Bytes& b, const char* type, const Bytes& data) {
  put32(b, uint32_t(data.size()), false);
  size_t at = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  put32(b, uint32_t(crc32(0, b.data() + at, uInt(b.size() - at))), false);
}

// A PNG that declares a w x h RGBA image but holds almost no data: enough for its header.
inline Bytes PNGHeader(uint32_t w, uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, w, false), put32(ihdr, h, false);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  pngChunk(b, "IHDR", ihdr);
  pngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  pngChunk(b, "IEND", {});
  return b;
}

// BMP writers; every one stores pixel (x, y) as red 10 x + 1, green 20 y + 2, blue 3.
inline Bytes bmpHeaders(int w, int h, int bpp, uint32_t compression, uint32_t extra, uint32_t colors,
                        size_t dataSize) {
  Bytes b = {'B', 'M'};
  uint32_t offset = 14 + 40 + extra;
  put32(b, uint32_t(offset + dataSize), true);
  put32(b, 0, true);
  put32(b, offset, true);
  put32(b, 40, true);
  put32(b, uint32_t(w), true);
  put32(b, uint32_t(h), true);
  put16(b, 1, true), put16(b, uint32_t(bpp), true);
  put32(b, compression, true);
  put32(b, uint32_t(dataSize), true);
  put32(b, 2835, true), put32(b, 2835, true);
  put32(b, colors, true), put32(b, 0, true);
  return b;
}

inline Bytes BMP24(int w, int h, bool topDown) {
  size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
  Bytes b = bmpHeaders(w, topDown ? -h : h, 24, 0, 0, 0, stride * h);
  for (int r = 0; r < h; r++) {
    int y = topDown ? r : h - 1 - r;
    for (int x = 0; x < w; x++) b.insert(b.end(), {3, uint8_t(20 * y + 2), uint8_t(10 * x + 1)});
    for (size_t k = size_t(w) * 3; k < stride; k++) b.push_back(0);
  }
  return b;
}

inline Bytes BMP32Fields(int w, int h) {
  Bytes b = bmpHeaders(w, h, 32, 3, 12, 0, size_t(w) * 4 * h);
  put32(b, 0x00FF0000, true), put32(b, 0x0000FF00, true), put32(b, 0x000000FF, true);
  for (int r = 0; r < h; r++) {
    int y = h - 1 - r;
    for (int x = 0; x < w; x++) b.insert(b.end(), {3, uint8_t(20 * y + 2), uint8_t(10 * x + 1), 0});
  }
  return b;
}

inline Bytes BMP8(int w, int h) {
  size_t stride = (size_t(w) + 3) / 4 * 4;
  Bytes b = bmpHeaders(w, h, 8, 0, uint32_t(4 * w * h), uint32_t(w * h), stride * h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) b.insert(b.end(), {3, uint8_t(20 * y + 2), uint8_t(10 * x + 1), 0});
  }
  for (int r = 0; r < h; r++) {
    int y = h - 1 - r;
    for (int x = 0; x < w; x++) b.push_back(uint8_t(y * w + x));
    for (size_t k = size_t(w); k < stride; k++) b.push_back(0);
  }
  return b;
}

}  // namespace navo::ui::testing
