// libFuzzer target: the EXIF orientation reader of JPEG files and the TIFF header walk. Every
// input gives an orientation from 0 to 8, read within the data; the data is tried both as a JPEG
// (after a start-of-image marker and an APP1 "Exif" header) and as a bare TIFF header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "navo/ui/paint/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  int a = navo::ui::exifOrientation(in);
  int t = navo::ui::tiffOrientation(in);
  if (a < 0 || a > 8 || t < 0 || t > 8) abort();
  // The same bytes as the TIFF header of an EXIF segment.
  size_t len = size + 8;
  if (len <= 0xFFFF) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len), 'E', 'x', 'i', 'f', 0, 0};
    jpeg.insert(jpeg.end(), data, data + size);
    int o = navo::ui::exifOrientation(jpeg);
    if (len > 16 && o != t) abort();  // the segment hands its TIFF bytes over unchanged
    if (o < 0 || o > 8) abort();
  }
  return 0;
}
