#include "navo/ui/paint/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace navo::ui {
namespace {

TEST(ColorTest, ParseHexAccepts) {
  struct Case {
    const char* in;
    Color want;
  } cases[] = {
      {"#FFF", RGB(255, 255, 255)},
      {"fff", RGB(255, 255, 255)},
      {"#ffffff", RGB(255, 255, 255)},
      {"  #fff \t", RGB(255, 255, 255)},
      {"#fff8", Color{255, 255, 255, 136, {}}},
      {"#12345678", Color{0x12, 0x34, 0x56, 0x78, {}}},
      {"#8a0", RGB(136, 170, 0)},
      {"#AbCdEf", RGB(0xab, 0xcd, 0xef)},
      {"#000", RGB(0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto got = ParseHex(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
    EXPECT_FALSE(got->HasWide());
  }
}

TEST(ColorTest, ParseHexRejectsQuotingTheInput) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"#", "ui: invalid color \"#\""},
      {"", "ui: invalid color \"\""},
      {"#12", "ui: invalid color \"#12\""},
      {"#12345", "ui: invalid color \"#12345\""},
      {"#123456789", "ui: invalid color \"#123456789\""},
      {"#ggg", "ui: invalid color \"#ggg\""},
      {" #12\n", "ui: invalid color \" #12\\n\""},
      {"##fff", "ui: invalid color \"##fff\""},
      {"#ff f", "ui: invalid color \"#ff f\""},
  };
  for (const auto& c : cases) {
    auto got = ParseHex(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Message(), c.msg);
  }
}

TEST(ColorDeathTest, HexStopsOnBadLiteral) { EXPECT_DEATH(Hex("#12"), "ui: invalid color \"#12\""); }

TEST(ColorTest, AlphaBytes) {
  struct Case {
    float a;
    uint8_t want;
  } cases[] = {{0.4f, 102}, {0.6f, 153}, {0.35f, 89}, {0.8f, 204}, {1.5f, 255}, {-1, 0}, {0, 0}, {1, 255}};
  for (const auto& c : cases) EXPECT_EQ(RGBA(0, 0, 0, c.a).A, c.want) << c.a;
  EXPECT_EQ(RGBA(59, 130, 246, 0.4f), (Color{59, 130, 246, 102, {}}));
}

TEST(ColorTest, AlphaScalesAndKeepsChannels) {
  struct Case {
    Color in;
    float f;
    Color want;
  } cases[] = {
      {RGB(10, 20, 30), 0.5f, Color{10, 20, 30, 128, {}}},  // 127.5 + 0.5
      {Color{1, 2, 3, 102, {}}, 0.5f, Color{1, 2, 3, 51, {}}},
      {RGB(1, 2, 3), 2, RGB(1, 2, 3)},
      {RGB(1, 2, 3), -1, Color{1, 2, 3, 0, {}}},
      {Color{9, 9, 9, 77, {100, 0, 0}}, 1, Color{9, 9, 9, 77, {100, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in.Alpha(c.f), c.want);
}

TEST(ColorTest, MixRoundsAndClamps) {
  Color black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  struct Case {
    Color a, b;
    float t;
    Color want;
  } cases[] = {
      {black, white, 0.5f, RGB(128, 128, 128)},
      {black, white, -1, black},
      {black, white, 2, white},
      {black, white, 0, black},
      {black, white, 1, white},
      {RGB(10, 20, 30), Color{30, 40, 50, 0, {}}, 0.25f, Color{15, 25, 35, 191, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.Mix(c.b, c.t), c.want) << c.t;
}

TEST(ColorTest, MixWithWidePartFallingInsideSRGBIsPlain) {
  Color wide{255, 0, 0, 255, {9000, 0, 0}};  // red beyond sRGB
  Color got = wide.Mix(RGB(0, 0, 0), 0.5f);  // red 4500 / 8192 = 0.549, inside sRGB
  EXPECT_FALSE(got.HasWide());
  EXPECT_EQ(got.R, 140);
  EXPECT_EQ(got.A, 255);
  // Mixed toward a colour that keeps it outside, the wide part stays.
  Color out = wide.Mix(Color{255, 0, 0, 255, {10000, 0, 0}}, 0.5f);
  EXPECT_EQ(out.wide, (WideRGB{9500, 0, 0}));
}

TEST(ColorTest, Over) {
  Color below = Color{200, 100, 0, 77, {}};
  EXPECT_EQ((Color{1, 2, 3, 0, {}}.Over(below)), below);
  EXPECT_EQ(RGB(1, 2, 3).Over(below), (Color{1, 2, 3, 77, {}}));
  Color half = Color{0, 0, 0, 128, {}}.Over(RGB(255, 255, 255));
  EXPECT_EQ(half, RGB(127, 127, 127));
}

TEST(ColorTest, Gray) {
  EXPECT_EQ((Color{255, 0, 0, 9, {}}.Gray()), (Color{54, 54, 54, 9, {}}));
  EXPECT_EQ(RGB(0, 255, 0).Gray(), RGB(182, 182, 182));
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

TEST(WideColorTest, FromWide) {
  float nan = std::nanf("");
  float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float r, g, b;
    Color want;  // the 8-bit channels and the wide part
  } plain[] = {
      {1.0005f, 0.5f, 0, Color{255, 128, 0, 255, {}}},
      {-0.0019f, 1, 0.25f, Color{0, 255, 64, 255, {}}},
      {nan, 0.5f, 0.5f, Color{0, 0, 0, 255, {}}},
      {0.5f, inf, 0.5f, Color{0, 0, 0, 255, {}}},
      {0, 0, -inf, Color{0, 0, 0, 255, {}}},
  };
  for (const auto& c : plain) {
    EXPECT_EQ(fromWide(c.r, c.g, c.b), c.want) << c.r << " " << c.g << " " << c.b;
  }
  Color w = fromWide(1.2f, 0.5f, 0);
  EXPECT_EQ(w.wide, (WideRGB{9830, 4096, 0}));
  EXPECT_EQ(w.A, 255);
  // The fallback is gamut-mapped at constant lightness and hue, not clipped to (255, 128, 0):
  // chroma goes down, so green and blue rise toward the grey of the same lightness.
  EXPECT_EQ(w.R, 255);
  EXPECT_GT(w.G, 128);
  EXPECT_GT(w.B, 0);
  // Components beyond +-4 are clamped by the quantisation.
  EXPECT_EQ(fromWide(9, -9, 0).wide, (WideRGB{32767, -32767, 0}));
  // Just outside the tolerance keeps a wide part.
  // 1.0021 quantises to 8209 / 8192, past 1 + 1/512; 1.0019 to 8208 / 8192, exactly on it.
  EXPECT_TRUE(fromWide(1.0021f, 0, 0).HasWide());
  EXPECT_FALSE(fromWide(1.0019f, 0, 0).HasWide());
}

TEST(WideColorTest, Mixing) {
  Color a = RGB(10, 20, 30), b = RGB(200, 100, 0);
  for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_FALSE(a.Mix(b, t).HasWide()) << t;
  Color w = fromWide(1.2f, 0.5f, 0);
  w.A = 200;
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    Color m = w.Mix(w, t);
    EXPECT_EQ(m.wide, w.wide) << t;
    EXPECT_EQ(m.A, 200) << t;
  }
  // Halfway from the wide red to plain black: (0.6, 0.25, 0), inside sRGB, no wide part.
  Color half = w.Mix(RGB(0, 0, 0), 0.5f);
  EXPECT_FALSE(half.HasWide());
  EXPECT_EQ(half, (Color{153, 64, 0, 228, {}}));
  // mixWide leaves alpha at 255 for its callers.
  EXPECT_EQ(mixWide(0.5f, RGBA(0, 0, 0, 0.5f), w).A, 255);
  EXPECT_EQ(a.SRGB(), a);
  EXPECT_FALSE(w.SRGB().HasWide());
  EXPECT_EQ(w.SRGB().R, w.R);
}

}  // namespace
}  // namespace navo::ui
