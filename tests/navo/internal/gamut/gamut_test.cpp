#include "navo/internal/gamut/gamut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace navo::gamut {
namespace {

double Distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(GamutTest, TransferFunctions) {
  EXPECT_EQ(Decode(-0.5), -Decode(0.5));
  EXPECT_EQ(Decode(0.04), 0.04 / 12.92);
  EXPECT_NEAR(Decode(0.5), 0.21404114048223255, 1e-15);
  EXPECT_EQ(Encode(0.001), 12.92 * 0.001);
  for (double x : {-1.2, -0.5, 0.0, 0.02, 0.3, 0.5, 1.0, 1.3}) {
    EXPECT_NEAR(Encode(Decode(x)), x, 1e-12) << x;
  }
}

TEST(GamutTest, OklabRoundTrip) {
  Vec3 w = Oklab(1, 1, 1);
  EXPECT_NEAR(w[0], 1, 1e-4);
  EXPECT_NEAR(w[1], 0, 1e-4);
  EXPECT_NEAR(w[2], 0, 1e-4);
  Vec3 lab = Oklab(0.2, 0.5, 0.9);
  Vec3 back = LinearSRGB(lab[0], lab[1], lab[2]);
  EXPECT_NEAR(back[0], 0.2, 1e-6);
  EXPECT_NEAR(back[1], 0.5, 1e-6);
  EXPECT_NEAR(back[2], 0.9, 1e-6);
  Vec3 neg = Oklab(-0.1, 0.2, 0.3);  // negative components give negative cube roots
  EXPECT_TRUE(std::isfinite(neg[0]));
}

TEST(GamutTest, OklchHue) {
  Vec3 lch = Oklch(0.5, 0.1, -0.1);
  EXPECT_GE(lch[2], 180);
  EXPECT_LT(lch[2], 360);
  EXPECT_NEAR(lch[1], std::hypot(0.1, 0.1), 1e-15);
  Vec3 lab = FromOklch(lch[0], lch[1], lch[2]);
  EXPECT_NEAR(lab[1], 0.1, 1e-12);
  EXPECT_NEAR(lab[2], -0.1, 1e-12);
}

TEST(GamutTest, P3Matrices) {
  Vec3 p3 = LinearSRGBToP3(1, 0, 0);
  EXPECT_DOUBLE_EQ(p3[0], 0.8224621);
  Vec3 s = LinearP3ToSRGB(p3[0], p3[1], p3[2]);
  EXPECT_NEAR(s[0], 1, 1e-5);
  EXPECT_NEAR(s[1], 0, 1e-5);
  EXPECT_NEAR(s[2], 0, 1e-5);
}

TEST(GamutTest, MapTable) {
  struct Case {
    int space;
    double L, C, h;
    Vec3 want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {kSRGB, 1.2, 0.3, 40, {1, 1, 1}},
      {kSRGB, 1.0, 0.0, 0, {1, 1, 1}},
      {kSRGB, 0.0, 0.3, 40, {0, 0, 0}},
      {kSRGB, -1, 0.3, 40, {0, 0, 0}},
      {kSRGB, nan, 0.3, 40, {0, 0, 0}},
      {kDisplayP3, 1.5, 0, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Map(c.space, c.L, c.C, c.h), c.want) << c.L;
}

TEST(GamutTest, MapKeepsColoursInside) {
  // Mid grey with no chroma is inside; NaN chroma and hue count as 0.
  Vec3 grey = Map(kSRGB, 0.5, 0, 0);
  Vec3 lin = LinearSRGB(0.5, 0, 0);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(grey[i], lin[i], 1e-12);
  EXPECT_EQ(Map(kSRGB, 0.5, std::nan(""), std::nan("")), grey);
  // An sRGB colour inside the gamut comes back unchanged.
  Vec3 lab = Oklab(0.2, 0.4, 0.6);
  Vec3 lch = Oklch(lab[0], lab[1], lab[2]);
  Vec3 got = Map(kSRGB, lch[0], lch[1], lch[2]);
  EXPECT_NEAR(got[0], 0.2, 1e-6);
  EXPECT_NEAR(got[2], 0.6, 1e-6);
}

TEST(GamutTest, MapSaturatedP3RedIntoSRGB) {
  // Display P3 red (1, 0, 0) in Oklch.
  Vec3 srgb = LinearP3ToSRGB(1, 0, 0);
  Vec3 lab = Oklab(srgb[0], srgb[1], srgb[2]);
  Vec3 lch = Oklch(lab[0], lab[1], lab[2]);
  Vec3 got = Map(kSRGB, lch[0], lch[1], lch[2]);
  for (double v : got) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
  // The result is the clipped colour at a reduced chroma within one JND of the requested
  // lightness and hue at that chroma: its hue and lightness stay close.
  Vec3 got_lab = Oklab(got[0], got[1], got[2]);
  Vec3 got_lch = Oklch(got_lab[0], got_lab[1], got_lab[2]);
  EXPECT_LT(got_lch[1], lch[1]);
  Vec3 at_chroma = FromOklch(lch[0], got_lch[1], lch[2]);
  EXPECT_LT(Distance(at_chroma, got_lab), 0.02 + 0.005);
  // Into Display P3 the same colour is already inside.
  Vec3 p3 = Map(kDisplayP3, lch[0], lch[1], lch[2]);
  EXPECT_NEAR(p3[0], 1, 1e-4);
  EXPECT_NEAR(p3[1], 0, 1e-4);
}

}  // namespace
}  // namespace navo::gamut
