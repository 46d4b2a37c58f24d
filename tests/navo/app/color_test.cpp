/*
 * Checks the parsers for window colors against tables of texts with the expected color or error
 * message. parseColor turns hex, rgb, rgba and transparent texts into red, green, blue and alpha
 * bytes. parseBackground gives a light and a dark color, either from a light-dark pair or from one
 * color used for both.
 */
#include "navo/window/color.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

using platform::Color;

TEST(Color, Table) {
  struct Case {
    const char* text;
    Color want;
  };
  // Short hex doubles its digits, so A becomes AA, 170. Fractions round up at the half: 50% of 255
  // is 127.5, giving 128, and 10% is 25.5, giving 26. Channels outside the range are clamped, 300
  // to 255 and -5 to 0.
  const Case cases[] = {
      {"#ABC", {170, 187, 204, 255}},
      {"#abcd", {170, 187, 204, 221}},
      {"#123456", {18, 52, 86, 255}},
      {"#12345678", {0x12, 0x34, 0x56, 0x78}},
      {"  Transparent ", {0, 0, 0, 0}},
      {"rgb(255 0 0 / 50%)", {255, 0, 0, 128}},
      {"rgba(255, 0, 0, 0.5)", {255, 0, 0, 128}},
      {"rgb(300, -5, 12.5)", {255, 0, 13, 255}},
      {"RGB(10%,20%,30%)", {26, 51, 77, 255}},
  };
  for (const Case& c : cases) {
    auto got = parseColor(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(Color, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The message quotes the text trimmed and in lower case, not as it was given.
  const Case cases[] = {
      {"#12345", "navo: invalid color \"#12345\""},
      {"#GGG", "navo: invalid color \"#ggg\""},
      {"rgb(1, 2)", "navo: invalid color \"rgb(1, 2)\""},
      {" RGB(1, 2, x) ", "navo: invalid color \"rgb(1, 2, x)\""},
      {"rgb 1 2 3", "navo: invalid color \"rgb 1 2 3\""},
      {"red", "navo: invalid color \"red\""},
  };
  for (const Case& c : cases) {
    auto got = parseColor(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(Color, Backgrounds) {
  auto pair = parseBackground("light-dark(#fff, #1e1e1e)");
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->Light, (Color{255, 255, 255, 255}));
  EXPECT_EQ(pair->Dark, (Color{30, 30, 30, 255}));

  // The commas inside rgb must not be taken for the one that separates the pair.
  auto nested = parseBackground("light-dark(rgb(1, 2, 3), #000)");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->Light, (Color{1, 2, 3, 255}));
  EXPECT_EQ(nested->Dark, (Color{0, 0, 0, 255}));

  auto single = parseBackground(" #ABC ");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->Light, single->Dark);

  // A broken pair is quoted exactly as given, with its space and capitals, unlike a single color.
  auto bad = parseBackground(" Light-Dark(#fff)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "navo: invalid color \" Light-Dark(#fff)\"");
  auto unclosed = parseBackground("light-dark(#fff, #000");
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().Message(), "navo: invalid color \"light-dark(#fff, #000\"");
  auto badSingle = parseBackground("Blue");
  ASSERT_FALSE(badSingle.has_value());
  EXPECT_EQ(badSingle.error().Message(), "navo: invalid color \"blue\"");
}

}  // namespace
}  // namespace navo
