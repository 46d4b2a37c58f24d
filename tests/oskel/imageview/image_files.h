// Image files made in tests: PNG (zlib-compressed, real CRCs) and BMP writers, and bare headers
// that declare any size without pixels.
#pragma once

#include <cstdint>
#include <string>

namespace oskel::imageview::testing {

// An opaque RGBA PNG of w x h filled with one colour; pad adds an ancillary chunk of that many
// bytes (which decoders skip) to reach an exact file size.
std::string MakePNG(int w, int h, uint32_t rgba = 0xff0000ff, size_t pad = 0);
// The PNG signature and an IHDR chunk declaring w x h, nothing else.
std::string PNGHeader(uint32_t w, uint32_t h);
// A 24-bit BMP of w x h in one colour.
std::string MakeBMP(int w, int h);
// The size a PNG file made by MakePNG(w, h) has without padding.
size_t PNGSize(int w, int h);

}  // namespace oskel::imageview::testing
