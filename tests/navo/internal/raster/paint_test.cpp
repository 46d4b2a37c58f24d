#include "navo/internal/raster/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace navo::raster {
namespace {

using scene::Color;
using scene::Op;
using scene::Paint;

TEST(PaintTest, To8) {
  EXPECT_EQ(To8(-1), 0);
  EXPECT_EQ(To8(std::nanf("")), 0);
  EXPECT_EQ(To8(2), 255);
  EXPECT_EQ(To8(0.5f), 128);
  EXPECT_EQ(To8(0.25f), 64);
}

TEST(PaintTest, Blend) {
  uint8_t p[4] = {10, 20, 30, 40};
  Blend(p, 0, {1, 1, 1, 1});
  Blend(p, 1, {0, 0, 0, 0});
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[3], 40);
  Blend(p, 1, {1, 1, 1, 1});
  for (uint8_t v : p) EXPECT_EQ(v, 255);
  uint8_t q[4] = {0, 0, 0, 0};
  Blend(q, 0.5f, {1, 0, 0, 1});  // half-covered red over transparent
  EXPECT_EQ(q[2], 128);
  EXPECT_EQ(q[3], 128);
  EXPECT_EQ(q[0], 0);
}

TEST(PaintTest, BlendSpan) {
  std::vector<uint8_t> row(4 * 10, 77);
  BlendSpan(row.data(), 2, 7, 1, {0.2f, 0.4f, 0.6f, 1});
  EXPECT_EQ(row[4], 77);
  for (int x = 2; x < 7; x++) {
    EXPECT_EQ(row[x * 4 + 0], To8(0.6f));
    EXPECT_EQ(row[x * 4 + 2], To8(0.2f));
    EXPECT_EQ(row[x * 4 + 3], 255);
  }
  EXPECT_EQ(row[7 * 4], 77);
  std::vector<uint8_t> full(4 * 3, 255);
  BlendSpan(full.data(), 0, 3, 0.5f, {1, 1, 1, 1});
  for (uint8_t v : full) EXPECT_EQ(v, 255);  // never exceeds 255
  std::vector<uint8_t> black(4, 0);
  black[3] = 255;
  BlendSpan(black.data(), 0, 1, 0.5f, {1, 1, 1, 1});
  EXPECT_EQ(black[0], 128);
  EXPECT_EQ(black[3], 255);
  BlendSpan(black.data(), 1, 1, 1, {1, 1, 1, 1});  // empty range: nothing
}

Op Grad(Paint p, Color a, Color b, std::array<float, 4> g) {
  Op op;
  op.Paint = p;
  op.Color = a;
  op.Color2 = b;
  op.Gradient = g;
  return op;
}

TEST(PaintTest, LinearGradients) {
  std::vector<scene::Stop> none;
  Painter same(Grad(Paint::kLinear, {255, 0, 0, 255}, {0, 0, 255, 255}, {5, 5, 5, 5}), none, 1);
  EXPECT_EQ(same.At(100, 100), (Color4{1, 0, 0, 1}));
  Painter lin(Grad(Paint::kLinear, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 10, 0}), none, 1);
  EXPECT_FLOAT_EQ(lin.At(5, 3)[0], 0.5f);
  EXPECT_EQ(lin.At(-5, 0)[0], 0);
  EXPECT_EQ(lin.At(50, 0)[0], 1);
  Painter ok(Grad(Paint::kLinearOklab, {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 10, 0}), none, 1);
  EXPECT_EQ(ok.At(5, 0), (Color4{0, 0, 0, 0}));
  EXPECT_FALSE(ok.Visible());
  Painter okw(Grad(Paint::kLinearOklab, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 10, 0}), none, 1);
  EXPECT_NEAR(okw.At(5, 0)[0], 0.38857, 2e-4);
  // Opacity scales alpha and colour.
  Painter half(Grad(Paint::kSolid, {255, 255, 255, 255}, {}, {}), none, 0.5f);
  EXPECT_EQ(half.At(0, 0), (Color4{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(PaintTest, Stops) {
  std::vector<scene::Stop> stops = {{{255, 0, 0, 255}, 0.2f}, {{0, 0, 255, 255}, 0.8f}};
  Op op = Grad(Paint::kLinearStops, {}, {}, {0, 0, 10, 0});
  op.Stops = {0, 2};
  Painter p(op, stops, 1);
  EXPECT_EQ(p.At(0, 0), (Color4{1, 0, 0, 1}));   // before the first stop
  EXPECT_EQ(p.At(20, 0), (Color4{0, 0, 1, 1}));  // after the last
  EXPECT_FLOAT_EQ(p.At(5, 0)[0], 0.5f);
  // Degenerate geometry evaluates the stops at t = 0.
  Op flat = op;
  flat.Gradient = {3, 3, 3, 3};
  EXPECT_EQ(Painter(flat, stops, 1).At(50, 50), (Color4{1, 0, 0, 1}));
  // Equal positions give a hard edge.
  std::vector<scene::Stop> hard = {{{255, 0, 0, 255}, 0.5f}, {{0, 0, 255, 255}, 0.5f}};
  Painter h(op, hard, 1);
  EXPECT_EQ(h.StopsAt(0.49999f), (Color4{1, 0, 0, 1}));
  EXPECT_EQ(h.StopsAt(0.50001f), (Color4{0, 0, 1, 1}));
  // Invalid ranges paint transparent.
  for (std::array<int32_t, 2> r : {std::array<int32_t, 2>{-1, 1}, {0, 3}, {1, 1}, {2, 1}}) {
    Op bad = op;
    bad.Stops = r;
    Painter b(bad, stops, 1);
    EXPECT_EQ(b.At(5, 0), (Color4{0, 0, 0, 0}));
    EXPECT_FALSE(b.Visible());
  }
  // Stops after the 32nd are ignored.
  std::vector<scene::Stop> many(40, {{255, 0, 0, 255}, 0});
  for (int i = 0; i < 40; i++) many[i].At = i / 39.0f;
  many[39].Color = {0, 255, 0, 255};
  Op m = op;
  m.Stops = {0, 40};
  EXPECT_EQ(Painter(m, many, 1).StopsAt(1), (Color4{1, 0, 0, 1}));
}

TEST(PaintTest, Conic) {
  EXPECT_FLOAT_EQ(ConicT(0, -1, 0), 0);
  EXPECT_FLOAT_EQ(ConicT(1, 0, 0), 0.25f);
  EXPECT_FLOAT_EQ(ConicT(0, 1, 0), 0.5f);
  EXPECT_FLOAT_EQ(ConicT(-1, 0, 0), 0.75f);
  EXPECT_NEAR(ConicT(1, 0, 1.5707964f), 0, 1e-6);
}

TEST(PaintTest, Stripes) {
  Op op = Grad(Paint::kStripes, {255, 255, 255, 255}, {0, 0, 0, 255}, {1, 0, 2, 6});
  op.Rect = scene::Rect{10, 0, 100, 10};
  Painter p(op, {}, 1);
  EXPECT_EQ(p.At(10.5f, 0)[0], 1);   // m = 0.5: inside
  EXPECT_EQ(p.At(11.5f, 0)[0], 1);
  EXPECT_EQ(p.At(12, 0)[0], 0.5f);   // the edge at 2: half
  EXPECT_EQ(p.At(13.5f, 0)[0], 0);   // between
  EXPECT_EQ(p.At(16.5f, 0)[0], 1);   // the next period
  EXPECT_EQ(p.At(10, 0)[0], 0.5f);   // the period's start edge
}

TEST(PaintTest, Dash) {
  // A 1-pixel border along a 30-pixel side: 6 dashes, period 30 / 11.
  scene::Rect r{0, 0, 30, 20};
  std::array<float, 4> w{1, 1, 1, 1};
  float p = 30.0f / 11;
  EXPECT_EQ(Dash(r, p / 2, 0.5f, w), 1);          // middle of the first dash
  EXPECT_EQ(Dash(r, p * 1.5f, 0.5f, w), 0);       // middle of the first gap
  EXPECT_EQ(Dash(r, p * 10.5f, 0.5f, w), 1);      // the last dash ends the side
  EXPECT_NEAR(Dash(r, p, 0.5f, w), 0.5f, 1e-5);   // dash end: half
  // Sides with no width never own a point: with only a left border the left side owns the
  // centre too (its 20-pixel side with width 2: 2 dashes of 20 / 3; 3.5 from the bottom is in
  // the first dash, 9.5 in the gap).
  EXPECT_EQ(Dash(r, 15, 16.5f, {0, 0, 0, 2}), 1);
  EXPECT_EQ(Dash(r, 15, 10.5f, {0, 0, 0, 2}), 0);
}

TEST(PaintTest, BorderPainter) {
  Op op = Grad(Paint::kLinear, {10, 20, 30, 255}, {0, 0, 255, 255}, {0, 0, 10, 0});
  auto [fill, border] = BorderPainter(op, {}, 1);
  EXPECT_FALSE(border.has_value());
  EXPECT_FALSE(fill.IsSolid());
  op.BorderPaint = true;
  auto [fill2, border2] = BorderPainter(op, {}, 1);
  ASSERT_TRUE(border2.has_value());
  EXPECT_TRUE(fill2.IsSolid());
  EXPECT_EQ(fill2.At(5, 5), scene::Premul(op.Color, 1));
  EXPECT_FALSE(border2->IsSolid());
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// The blend formula written out: byte / 255 x (1 - a) + channel x k, then to8.
uint8_t RefTo8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255 + 0.5f);
}

TEST(BlendTest, MatchesTheFormulaForEveryInput) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
  const float odd[] = {0, 1, -0.0f, 1e-8f, 0.99999f, std::nanf(""), 3.0f, -1.0f};
  for (int i = 0; i < 200000; i++) {
    uint8_t p[4], want[4];
    for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
    Color4 c{unit(rng), unit(rng), unit(rng), unit(rng)};
    float k = unit(rng);
    if (i % 7 == 0) c[static_cast<size_t>(i % 4)] = odd[(i / 7) % 8];
    if (i % 11 == 0) k = odd[(i / 11) % 8];
    std::copy(p, p + 4, want);
    float a = c[3] * k;
    if (a > 0) {
      want[0] = RefTo8(p[0] / 255.0f * (1 - a) + c[2] * k);
      want[1] = RefTo8(p[1] / 255.0f * (1 - a) + c[1] * k);
      want[2] = RefTo8(p[2] / 255.0f * (1 - a) + c[0] * k);
      want[3] = RefTo8(p[3] / 255.0f * (1 - a) + a);
    }
    Blend(p, k, c);
    ASSERT_TRUE(std::equal(p, p + 4, want)) << i;
  }
}

}  // namespace
}  // namespace navo::raster
