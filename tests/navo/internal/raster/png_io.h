// Reading and writing RGBA PNG files for the renderer's golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace navo::raster::testing {

struct RGBAImage {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> pix;  // straight RGBA, tightly packed
};

bool WritePNG(const std::string& path, const RGBAImage& img);
bool ReadPNG(const std::string& path, RGBAImage* img);

}  // namespace navo::raster::testing
