#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace navo::raster::testing {

bool WritePNG(const std::string& path, const RGBAImage& img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = static_cast<png_uint_32>(img.w);
  p.height = static_cast<png_uint_32>(img.h);
  p.format = PNG_FORMAT_RGBA;
  int ok = png_image_write_to_file(&p, path.c_str(), 0, img.pix.data(),
                                   static_cast<png_int_32>(img.w * 4), nullptr);
  png_image_free(&p);
  return ok != 0;
}

bool ReadPNG(const std::string& path, RGBAImage* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGBA;
  img->w = p.width;
  img->h = p.height;
  img->pix.assign(PNG_IMAGE_SIZE(p), 0);
  if (!png_image_finish_read(&p, nullptr, img->pix.data(), 0, nullptr)) {
    png_image_free(&p);
    return false;
  }
  return true;
}

}  // namespace navo::raster::testing
