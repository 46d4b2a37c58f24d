// Reading and writing RGBA PNG files, and comparing a drawing with its golden image.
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

// Compares got with the golden PNG at path, each byte within 2 (float rounding differs between
// builds), reporting at most five differing bytes under label. With PELKO_UPDATE_GOLDENS=1 in the
// environment it writes got as the new golden instead (look at it before committing it).
// The source tree, where golden images live: $PELKO_SOURCE_DIR, else the tree the test was built
// from.
std::string SourceDir();

void ExpectMatchesGolden(const std::string& path, const RGBAImage& got, const std::string& label = "");

}  // namespace navo::raster::testing
