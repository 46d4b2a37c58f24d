// libFuzzer target: DecodeBitmap over PNG, JPEG, GIF, WebP and BMP bytes. Every input must return
// a bitmap or an error (libjpeg must not end the process), a bitmap must respect the size limits
// and hold exactly its pixels, and its halved levels must build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "navo/ui/paint/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto b = navo::ui::DecodeBitmap(std::span<const uint8_t>(data, size));
  if (!b) {
    if (b.error().Message().empty()) abort();
    return 0;
  }
  const navo::ui::Bitmap& bm = **b;
  if (bm.w <= 0 || bm.h <= 0 || bm.w > navo::ui::kMaxBitmapSide || bm.h > navo::ui::kMaxBitmapSide) abort();
  if (bm.img->Pix.size() != static_cast<size_t>(bm.w) * static_cast<size_t>(bm.h) * 4) abort();
  auto lvl = (*b)->smaller(4);
  if (lvl->W > (bm.w + 3) / 4 + 1 || lvl->Pix.size() != static_cast<size_t>(lvl->W * lvl->H * 4)) abort();
  return 0;
}
