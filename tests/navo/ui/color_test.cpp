#include "navo/ui/color.h"

#include <gtest/gtest.h>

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

TEST(ColorTest, MixWithWidePartKeepsAnApproximation) {
  Color wide{255, 0, 0, 255, {9000, 0, 0}};  // red beyond sRGB
  Color got = wide.Mix(RGB(0, 0, 0), 0.5f);
  EXPECT_EQ(got.wide.r, 4500);
  EXPECT_EQ(got.R, 140);
  EXPECT_EQ(got.A, 255);
  EXPECT_EQ(got.SRGB().wide, WideRGB{});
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
