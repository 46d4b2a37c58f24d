#include "navo/internal/surface/png.h"

#include <png.h>

namespace navo::surface {

base::Result<std::string> EncodePNG(const Capture& c) {
  if (c.Width <= 0 || c.Height <= 0 || c.Pixels.size() < static_cast<size_t>(c.Width) * c.Height * 4)
    return base::Fail("png: no pixels");
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(c.Width);
  img.height = static_cast<png_uint_32>(c.Height);
  img.format = PNG_FORMAT_RGBA;
  // Speed over size: a capture is written once and read by people and tests, and the default
  // compression took several times as long for a file about a fifth smaller.
  img.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the largest size the encoding can take (a first pass that only
  // measured did all of the compression twice).
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, c.Pixels.data(), 0, nullptr))
    return base::Failf("png: {}", img.message);
  out.resize(size);
  return out;
}

}  // namespace navo::surface
