// libFuzzer target: Apple icon files (decodeICNS of oskel/projectlogo): a picture within the pixel
// limit or an error, never a crash or an endless walk over the blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "oskel/projectlogo/detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace logo = oskel::projectlogo;
  auto pic = logo::decodeICNS(std::span<const uint8_t>(data, size));
  if (!pic) {
    if (pic.error().Message().empty()) abort();
    return 0;
  }
  if (!logo::withinPixelLimit(pic->MaxX - pic->MinX, pic->MaxY - pic->MinY)) abort();
  return 0;
}
