#include "png_io.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/source_dir.h"

namespace navo::raster::testing {

std::string SourceDir() { return support::SourceDir(); }

bool WritePNG(const std::string& path, const RGBAImage& img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = static_cast<png_uint_32>(img.w);
  p.height = static_cast<png_uint_32>(img.h);
  p.format = PNG_FORMAT_RGBA;
  int ok = png_image_write_to_file(&p, path.c_str(), 0, img.pix.data(), static_cast<png_int_32>(img.w * 4),
                                   nullptr);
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

void ExpectMatchesGolden(const std::string& path, const RGBAImage& got, const std::string& label) {
  const char* update = std::getenv("PELKO_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    EXPECT_TRUE(WritePNG(path, got)) << path;
    return;
  }
  RGBAImage want;
  ASSERT_TRUE(ReadPNG(path, &want)) << "missing golden " << path
                                    << " (run with PELKO_UPDATE_GOLDENS=1 to create it)";
  ASSERT_EQ(want.w, got.w) << path;
  ASSERT_EQ(want.h, got.h) << path;
  int bad = 0;
  for (size_t i = 0; i < got.pix.size(); i++) {
    if (std::abs(int(got.pix[i]) - int(want.pix[i])) > 2 && bad++ < 5) {
      ADD_FAILURE() << label << (label.empty() ? "" : ": ") << "byte " << i << " (pixel " << (i / 4) % got.w
                    << "," << (i / 4) / got.w << " channel " << i % 4 << ") is " << int(got.pix[i])
                    << ", golden " << int(want.pix[i]);
    }
  }
  EXPECT_EQ(bad, 0) << path;
}

}  // namespace navo::raster::testing
