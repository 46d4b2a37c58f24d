// The rasterizer's masks over a table of outlines, pinned by hash: glyph-like outlines at several
// sizes and sub-pixel offsets, circles of cubics, even-odd cases, tiny and off-area shapes, strides
// wider than the mask, and a long run of generated curves through one reused rasterizer. Every fast
// path must reproduce these bytes exactly; a changed hash names the case that moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "navo/internal/vec/rasterizer.h"

namespace navo::vec {
// Named, so that the helpers here cannot meet those of the other tests in a unity build.
namespace masks_test {
namespace {

// FNV-1a over bytes, continued from h.
uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Commands in a unit box, scaled and offset when drawn.
struct Cmd {
  char op;  // m, l, q, c, z
  float p[6];
};
using Outline = std::vector<Cmd>;

void draw(Rasterizer& r, const Outline& o, float scale, float dx, float dy) {
  auto X = [&](float v) { return v * scale + dx; };
  auto Y = [&](float v) { return v * scale + dy; };
  for (const Cmd& c : o) {
    switch (c.op) {
      case 'm': r.MoveTo(X(c.p[0]), Y(c.p[1])); break;
      case 'l': r.LineTo(X(c.p[0]), Y(c.p[1])); break;
      case 'q': r.QuadTo(X(c.p[0]), Y(c.p[1]), X(c.p[2]), Y(c.p[3])); break;
      case 'c': r.CubeTo(X(c.p[0]), Y(c.p[1]), X(c.p[2]), Y(c.p[3]), X(c.p[4]), Y(c.p[5])); break;
      default: r.ClosePath(); break;
    }
  }
}

// An "o": two quadratic rings of opposite direction.
Outline letterO() {
  Outline o;
  auto ring = [&](float cx, float cy, float rx, float ry, bool cw) {
    float s = cw ? 1 : -1;
    o.push_back({'m', {cx + rx, cy}});
    o.push_back({'q', {cx + rx, cy + s * ry, cx, cy + s * ry}});
    o.push_back({'q', {cx - rx, cy + s * ry, cx - rx, cy}});
    o.push_back({'q', {cx - rx, cy - s * ry, cx, cy - s * ry}});
    o.push_back({'q', {cx + rx, cy - s * ry, cx + rx, cy}});
    o.push_back({'z', {}});
  };
  ring(0.5f, 0.55f, 0.42f, 0.45f, true);
  ring(0.5f, 0.55f, 0.28f, 0.33f, false);
  return o;
}

// An "a"-like outline: a stem, a bowl of cubics and a counter, left open at the end.
Outline letterA() {
  return {{'m', {0.78f, 0.98f}},
          {'l', {0.66f, 0.98f}},
          {'l', {0.64f, 0.88f}},
          {'c', {0.55f, 0.97f, 0.45f, 1.0f, 0.34f, 1.0f}},
          {'c', {0.15f, 1.0f, 0.08f, 0.88f, 0.08f, 0.76f}},
          {'c', {0.08f, 0.55f, 0.3f, 0.5f, 0.64f, 0.5f}},
          {'l', {0.64f, 0.44f}},
          {'q', {0.64f, 0.3f, 0.4f, 0.3f}},
          {'q', {0.25f, 0.3f, 0.12f, 0.36f}},
          {'l', {0.12f, 0.25f}},
          {'q', {0.27f, 0.19f, 0.42f, 0.19f}},
          {'c', {0.66f, 0.19f, 0.78f, 0.3f, 0.78f, 0.5f}},
          {'z', {}},
          {'m', {0.64f, 0.6f}},
          {'l', {0.38f, 0.6f}},
          {'q', {0.22f, 0.6f, 0.22f, 0.75f}},
          {'q', {0.22f, 0.89f, 0.37f, 0.89f}},
          {'q', {0.64f, 0.89f, 0.64f, 0.66f}}};
}

// A serif "T" of lines only, with slanted serifs.
Outline letterT() {
  return {{'m', {0.05f, 0.05f}}, {'l', {0.95f, 0.05f}}, {'l', {0.95f, 0.25f}}, {'l', {0.88f, 0.16f}},
          {'l', {0.57f, 0.16f}}, {'l', {0.57f, 0.9f}},  {'l', {0.7f, 0.95f}},  {'l', {0.3f, 0.95f}},
          {'l', {0.43f, 0.9f}},  {'l', {0.43f, 0.16f}}, {'l', {0.12f, 0.16f}}, {'l', {0.05f, 0.25f}},
          {'z', {}}};
}

// A circle of four cubics around (0.5, 0.5), radius 0.45 of the box.
Outline circle() {
  const float c = 0.5f, r = 0.45f, k = 0.5522848f * r;
  return {{'m', {c + r, c}},
          {'c', {c + r, c + k, c + k, c + r, c, c + r}},
          {'c', {c - k, c + r, c - r, c + k, c - r, c}},
          {'c', {c - r, c - k, c - k, c - r, c, c - r}},
          {'c', {c + k, c - r, c + r, c - k, c + r, c}},
          {'z', {}}};
}

// A five-pointed star drawn in one stroke: its centre has winding 2.
Outline star() {
  Outline o;
  for (int i = 0; i < 5; i++) {
    double a = -3.14159265358979 / 2 + i * 4 * 3.14159265358979 / 5;
    o.push_back({i == 0 ? 'm' : 'l', {float(0.5 + 0.48 * std::cos(a)), float(0.5 + 0.48 * std::sin(a))}});
  }
  o.push_back({'z', {}});
  return o;
}

// Three overlapping rings of cubics, two clockwise and one not.
Outline rings() {
  Outline o;
  auto ring = [&](float cx, float cy, float r, bool cw) {
    float s = cw ? 1 : -1, k = 0.5522848f * r;
    o.push_back({'m', {cx + r, cy}});
    o.push_back({'c', {cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r}});
    o.push_back({'c', {cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy}});
    o.push_back({'c', {cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r}});
    o.push_back({'c', {cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy}});
    o.push_back({'z', {}});
  };
  ring(0.35f, 0.4f, 0.3f, true);
  ring(0.65f, 0.4f, 0.3f, true);
  ring(0.5f, 0.65f, 0.3f, false);
  return o;
}

struct Case {
  std::string name;
  int w, h;
  int64_t stride;  // at least w
  bool evenOdd;
  std::function<void(Rasterizer&)> draw;
  uint64_t hash;
};

// The mask of one case in a buffer whose bytes outside the mask keep a pattern, hashed whole so
// that a write past a row's end shows.
uint64_t render(Rasterizer& r, const Case& c) {
  r.Reset(c.w, c.h);
  c.draw(r);
  std::vector<uint8_t> buf(size_t(c.h) * size_t(c.stride) + 32);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 37 + 11);
  if (c.evenOdd)
    r.MaskEvenOdd(buf.data(), c.stride);
  else
    r.Mask(buf.data(), c.stride);
  return fnv(buf.data(), buf.size());
}

std::function<void(Rasterizer&)> shape(Outline (*make)(), float scale, float dx, float dy) {
  return [=](Rasterizer& r) { draw(r, make(), scale, dx, dy); };
}

std::vector<Case> cases() {
  return {
      {"o at 11 px", 13, 14, 13, false, shape(letterO, 11, 1, 1), 0x90bd64d6eb0fae7cull},
      {"o at 16 px, offset a third", 19, 20, 19, false, shape(letterO, 16, 1.33f, 1.71f), 0x159451ab512712ebull},
      {"o at 48 px", 51, 52, 51, false, shape(letterO, 48, 1.5f, 1.25f), 0xf29bf9610480890dull},
      {"o at 200 px", 203, 204, 203, false, shape(letterO, 200, 1.1f, 1.9f), 0x6a9cdb5fce91daf5ull},
      {"a at 12 px", 14, 15, 14, false, shape(letterA, 12, 1, 0.5f), 0x17d82c082312a035ull},
      {"a at 16 px, offset", 18, 19, 18, false, shape(letterA, 16, 0.6f, 1.3f), 0x6e5b8af08c80a1e2ull},
      {"a at 48 px", 50, 51, 50, false, shape(letterA, 48, 1.7f, 0.2f), 0x4894856b5a5ba3ceull},
      {"a at 200 px", 203, 204, 203, false, shape(letterA, 200, 2.3f, 1.4f), 0x6e7f867c989250a4ull},
      {"T at 16 px", 18, 18, 18, false, shape(letterT, 16, 1.25f, 1.125f), 0x7a8ff4a498c2d26ull},
      {"T at 48 px, stride wider", 50, 50, 61, false, shape(letterT, 48, 0.8f, 1.6f), 0x106324be2dad5911ull},
      {"o at 16 px, stride wider", 19, 20, 23, false, shape(letterO, 16, 1.4f, 1.2f), 0x93ca040fa4e36a79ull},
      {"circle of cubics 8", 10, 10, 10, false, shape(circle, 8, 1.3f, 0.7f), 0x8928dbd5994601e7ull},
      {"circle of cubics 64", 66, 66, 66, false, shape(circle, 64, 1, 1), 0xfd75d3e98016633dull},
      {"circle of cubics 256", 256, 256, 256, false, shape(circle, 256, 0, 0), 0x1a3bd774aadc6744ull},
      {"circle of cubics 1024", 1024, 1024, 1024, false, shape(circle, 1024, 0, 0), 0xe85c3ae4e830bd11ull},
      {"circle of cubics 300, stride wider", 300, 300, 333, false, shape(circle, 300, 0.5f, 0.25f), 0x9f3277026cb0dc31ull},
      {"star, non-zero", 40, 40, 40, false, shape(star, 40, 0, 0), 0xa28a4f97fada7143ull},
      {"star, even-odd", 40, 40, 40, true, shape(star, 40, 0, 0), 0xc52e34bd08520819ull},
      {"rings, non-zero", 100, 100, 100, false, shape(rings, 100, 0, 0), 0x1564fccc54679d2cull},
      {"rings, even-odd", 100, 100, 100, true, shape(rings, 100, 0, 0), 0xc78f12ed2828443aull},
      {"a, even-odd", 50, 51, 50, true, shape(letterA, 48, 1.7f, 0.2f), 0x4894856b5a5ba3ceull},
      {"one pixel area", 1, 1, 1, false, shape(circle, 1, 0, 0), 0x43080cdaf71685e6ull},
      {"two by two, sub-pixel triangle", 2, 2, 2, false,
       [](Rasterizer& r) {
         r.MoveTo(0.2f, 0.3f);
         r.LineTo(0.5f, 0.35f);
         r.LineTo(0.3f, 0.6f);
       },
       0xb44f601c6f7544aeull},
      {"tiny o at 3 px", 5, 5, 5, false, shape(letterO, 3, 1, 1), 0x2533b143848ddf7bull},
      {"one row", 30, 1, 30, false, shape(letterA, 30, -1, -10), 0x9027d712404bfbd4ull},
      {"one column", 1, 30, 1, false, shape(letterO, 30, -10, 0), 0x6140f387690710dull},
      {"past the left edge", 30, 30, 30, false, shape(letterO, 40, -15, -2), 0x2dca63825756bf7dull},
      {"past the right and bottom edges", 30, 30, 30, false, shape(letterA, 40, 12, 9), 0xe457665465bc7c0ull},
      {"above the area", 30, 30, 30, false, shape(circle, 40, 3, -25), 0xc924024e80225287ull},
      {"wholly outside", 20, 20, 20, false, shape(circle, 15, 30, -40), 0x20c4286450940705ull},
      {"huge and non-finite points", 24, 24, 24, false,
       [](Rasterizer& r) {
         r.MoveTo(2, 2);
         r.LineTo(1e30f, 5);
         r.LineTo(20, 20);
         r.LineTo(std::numeric_limits<float>::quiet_NaN(), 3);
         r.LineTo(-3e38f, 18);
         r.QuadTo(10, 1e20f, 5, 10);
         r.CubeTo(-1e9f, 4, 30, 1e9f, 2, 2);
         r.ClosePath();
       },
       0x92e23c5d07afba66ull},
      {"wide and shallow", 3000, 6, 3000, false,
       [](Rasterizer& r) {
         r.MoveTo(-5, 0.5f);
         r.LineTo(2995.5f, 2.25f);
         r.LineTo(3010, 5.75f);
         r.LineTo(7.25f, 4);
         r.ClosePath();
       },
       0x82cec9f649d256fdull},
      {"wide o, even-odd", 1500, 40, 1500, true, shape(letterO, 38, 1400, 1), 0xd5451da55f83817eull},
  };
}

// Outlines from a fixed generator: 300 closed contours of lines, quadratics and cubics in areas of
// 3 to 90 pixels, some reaching past the edges, through one rasterizer in turn, hashed together.
uint64_t generated(bool evenOdd) {
  uint32_t state = 12345;
  auto rnd = [&] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1 << 24);
  };
  Rasterizer r;
  uint64_t h = 0xcbf29ce484222325ull;
  std::vector<uint8_t> buf;
  for (int i = 0; i < 300; i++) {
    int w = 3 + int(rnd() * 88), hgt = 3 + int(rnd() * 88);
    float lo = -0.1f, span = 1.2f;
    auto px = [&] { return (lo + span * rnd()) * float(w); };
    auto py = [&] { return (lo + span * rnd()) * float(hgt); };
    r.Reset(w, hgt);
    int contours = 1 + int(rnd() * 3);
    for (int k = 0; k < contours; k++) {
      r.MoveTo(px(), py());
      int n = 2 + int(rnd() * 6);
      for (int j = 0; j < n; j++) {
        float kind = rnd();
        if (kind < 0.3f) {
          r.LineTo(px(), py());
        } else if (kind < 0.65f) {
          float a = px(), b = py();
          r.QuadTo(a, b, px(), py());
        } else {
          float a = px(), b = py(), c = px(), d = py();
          r.CubeTo(a, b, c, d, px(), py());
        }
      }
      r.ClosePath();
    }
    buf.assign(size_t(w) * size_t(hgt), 0);
    if (evenOdd)
      r.MaskEvenOdd(buf.data(), w);
    else
      r.Mask(buf.data(), w);
    h = fnv(buf.data(), buf.size(), h);
  }
  return h;
}

TEST(RasterizerMasksTest, Table) {
  Rasterizer reused;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    uint64_t h = render(reused, c);
    Rasterizer fresh;
    EXPECT_EQ(render(fresh, c), h) << "a reused rasterizer differs from a fresh one";
    EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
  }
}

TEST(RasterizerMasksTest, Generated) {
  EXPECT_EQ(generated(false), 0x78ae11e120bf9ffeull) << std::hex << "0x" << generated(false);
  EXPECT_EQ(generated(true), 0x552c8f67ac26281aull) << std::hex << "0x" << generated(true);
}

}  // namespace
}  // namespace masks_test
}  // namespace navo::vec
