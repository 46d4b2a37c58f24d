// The Windows build carries no JPEG, GIF or WebP library: those formats are refused there.
#include "navo/ui/paint/bitmap.h"

namespace navo::ui {

base::Result<Decoded> decodeJPEG(std::span<const uint8_t>) {
  return base::Fail(base::Error("ui: jpeg: not supported on this platform", base::kNotSupported));
}

base::Result<Decoded> decodeGIF(std::span<const uint8_t>) {
  return base::Fail(base::Error("ui: gif: not supported on this platform", base::kNotSupported));
}

base::Result<Decoded> decodeWebP(std::span<const uint8_t>) {
  return base::Fail(base::Error("ui: webp: not supported on this platform", base::kNotSupported));
}

}  // namespace navo::ui
