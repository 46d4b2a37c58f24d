// libFuzzer target: Windows icon files (decodeICO of oskel/projectlogo). Every input must return a
// picture or one of the decoder's errors; a picture holds exactly its pixels within the pixel
// limit, and the logo bitmap made from it is at most 96 pixels a side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "oskel/projectlogo/detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace logo = oskel::projectlogo;
  auto pic = logo::decodeICO(std::span<const uint8_t>(data, size));
  if (!pic) {
    if (pic.error().Message().empty()) abort();
    return 0;
  }
  int64_t w = pic->MaxX - pic->MinX, h = pic->MaxY - pic->MinY;
  if (!logo::withinPixelLimit(w, h)) abort();
  auto b = logo::logoBitmap(navo::scene::NewImage(std::move(*pic)));
  if (b->w < 1 || b->h < 1 || b->w > logo::kSide || b->h > logo::kSide) abort();
  if (b->img->Pix.size() != static_cast<size_t>(b->w) * static_cast<size_t>(b->h) * 4) abort();
  return 0;
}
