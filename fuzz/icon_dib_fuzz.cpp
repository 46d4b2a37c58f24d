// libFuzzer target: 32-bit icon bitmaps (decodeDIB of oskel/projectlogo). A decoded picture is
// packed straight RGBA of width x rows within the pixel limit, and never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "oskel/projectlogo/detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace logo = oskel::projectlogo;
  auto pic = logo::decodeDIB(std::span<const uint8_t>(data, size));
  if (!pic) {
    const std::string& m = pic.error().Message();
    if (m != "not a 32-bit icon picture" && m != "the icon picture is cut short") abort();
    return 0;
  }
  int64_t w = pic->MaxX - pic->MinX, h = pic->MaxY - pic->MinY;
  if (!logo::withinPixelLimit(w, h)) abort();
  if (pic->Pix.size() != static_cast<size_t>(w * h * 4) || size < 40 + static_cast<size_t>(w * h * 4)) abort();
  return 0;
}
