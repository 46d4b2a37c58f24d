// Drawing helpers shared by the SVG tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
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

}  // namespace navo::svg::testing
