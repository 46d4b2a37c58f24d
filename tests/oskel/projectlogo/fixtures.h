// Picture files made by the tests: PNG streams, 32-bit icon bitmaps, Windows and Apple icon files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "navo/ui/paint/images.h"

namespace oskel::projectlogo::testing {

// A PNG of w x h whose every pixel is the given straight RGBA colour.
std::string PNG(int w, int h, uint32_t rgba = 0x336699ff);
// A 32-bit icon bitmap of w x rows pixels, bottom row first (height stored as 2 x rows) or top
// row first (height stored as -rows). Pixel (x, y) is (x, y, 7, 200) in RGBA.
std::string DIB(int w, int rows, bool topFirst = false);
// A Windows icon file of the given pictures (PNG streams or bitmaps).
std::string ICO(const std::vector<std::string>& pictures);
// An Apple icon file of the given blocks (each with a type and its data).
std::string ICNS(const std::vector<std::pair<std::string, std::string>>& blocks);

// What Load found: "svg WxH", "bitmap WxH", "empty" or "none".
std::string Describe(const std::optional<navo::ui::ImageSource>& s);

}  // namespace oskel::projectlogo::testing
