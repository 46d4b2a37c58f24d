// JPEG files made by the tests with libjpeg (POSIX test programs only: the Windows build has no
// JPEG library).
#pragma once

#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "bitmap_files.h"

namespace navo::ui::testing {

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
  int quality = 90;
  bool progressive = false;                 // the library's standard progression
  std::vector<jpeg_scan_info> script = {};  // or this scan script, when given
};

// A JPEG of w x h whose row y the caller fills: fn(y, row) writes w pixels of the colour space's
// components (1, 3 or 4 bytes each).
template <typename F>
std::vector<uint8_t> EncodeJPEG(int w, int h, const JpegOptions& o, F fn) {
  const int components = o.space == JCS_GRAYSCALE ? 1 : o.space == JCS_CMYK ? 4 : 3;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = o.space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  if (!o.script.empty()) {
    c.scan_info = o.script.data();
    c.num_scans = int(o.script.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * components);
  while (c.next_scanline < c.image_height) {
    fn(int(c.next_scanline), row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// The benchmarks' photo-like 4000 x 3000 JPEG (gradients and a pattern), tagged with EXIF
// orientation `orientation`.
inline std::string PhotoJPEG(int orientation) {
  auto plain = EncodeJPEG(4000, 3000, {}, [](int y, uint8_t* row) {
    for (int x = 0; x < 4000; x++) {
      row[x * 3 + 0] = static_cast<uint8_t>(x * 255 / 4000);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 255 / 3000);
      row[x * 3 + 2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) * 200);
    }
  });
  auto tagged = WithSegment(plain, ExifSegment(Tiff(true, orientation)));
  return std::string(tagged.begin(), tagged.end());
}

}  // namespace navo::ui::testing
