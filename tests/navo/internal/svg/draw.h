// Drawing helpers shared by the SVG tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/svg/internal.h"
#include "navo/internal/svg/svg.h"

namespace navo::svg::testing {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> pix;  // premultiplied RGBA
  std::array<int, 4> At(int x, int y) const {
    const uint8_t* p = pix.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  Target Whole() { return Target{pix.data(), int64_t(w) * 4, 0, 0, w, h}; }
};

inline Pixels NewPixels(int w, int h) { return Pixels{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 0)}; }

inline Doc MustParse(const std::string& text) {
  auto d = Parse(text);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().Message());
  return d ? *d : Doc();
}

// Draws the document over a cleared w x h image without stretching.
inline Pixels Render(const std::string& text, int w, int h, Color8 current = {0, 0, 0, 255}) {
  Pixels p = NewPixels(w, h);
  MustParse(text).Draw(p.Whole(), current, false);
  return p;
}

using Px = std::array<int, 4>;

// A Lucide icon body in the program's icon root: 24 x 24, stroked in currentColor, width 2,
// round caps and joins.
inline std::string IconRoot(std::string_view body) {
  return std::string(
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)") +
         std::string(body) + "</svg>";
}

// The symbols of the pinned Lucide sprite: id and body.
inline std::vector<std::pair<std::string, std::string>> SpriteSymbols() {
  std::ifstream f(std::string(PELKO_TEST_SOURCE_DIR) + "/tests/data/svg/lucide_sprite.svg");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while ((i = s.find("<symbol id=\"", i)) != std::string::npos) {
    size_t idEnd = s.find('"', i + 12);
    size_t open = s.find('>', idEnd);
    size_t close = s.find("</symbol>", open);
    out.emplace_back(s.substr(i + 12, idEnd - i - 12), s.substr(open + 1, close - open - 1));
    i = close;
  }
  return out;
}

}  // namespace navo::svg::testing
