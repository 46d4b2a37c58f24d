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
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, c.Pixels.data(), 0, nullptr))
    return base::Failf("png: {}", img.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, c.Pixels.data(), 0, nullptr))
    return base::Failf("png: {}", img.message);
  out.resize(size);
  return out;
}

}  // namespace navo::surface
