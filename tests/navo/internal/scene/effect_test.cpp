/*
 * Checks the CPU-side arithmetic around effects: packing uniform words into bytes, choosing the
 * area, scale and blur of a backdrop, sampling a blurred image, measuring distance to a rounded
 * rectangle, and deciding whether two effect operations are the same. The cases feed in literal
 * values and mostly compare against exact numbers, so a changed constant or rounding rule shows up
 * here. They share no state and can run in any order.
 */
#include "navo/internal/scene/effect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "navo/internal/scene/scene.h"

namespace navo::scene {
namespace {

TEST(ShaderLayoutTest, Pack) {
  // The first list holds one byte offset per word, the 16 is the total size. Words go out lowest
  // byte first. The word for offset 100 falls past the end and is dropped, as is 0x55, which has
  // no lane at all.
  ShaderLayout l{{0, 8, 14, 100}, 16};
  std::vector<uint32_t> words = {0x04030201, 0x08070605, 0x0c0b0a09, 0xffffffff, 0x55};
  std::vector<uint8_t> out = l.Pack({}, words);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(out[8], 5);
  EXPECT_EQ(out[11], 8);
  // A lane at Size - 2 keeps only the two low bytes.
  EXPECT_EQ(out[14], 9);
  EXPECT_EQ(out[15], 10);
  // Byte 4 lies in the gap between the lanes at 0 and 8, and gaps must read as zero.
  EXPECT_EQ(out[4], 0);
}

TEST(ShaderLayoutTest, PackSkipsNegativeLanesAndReusesStorage) {
  // A lane at -1 would reach bytes 0 to 2 if it were clipped byte by byte; it must be skipped
  // whole.
  ShaderLayout l{{-4, -1, 4}, 8};
  std::vector<uint8_t> dst;
  // Room for 64 bytes lets Pack grow the moved-in vector to 8 without reallocating, which makes
  // the pointer comparison below meaningful.
  dst.reserve(64);
  const uint8_t* storage = dst.data();
  std::vector<uint32_t> words = {0xAAAAAAAA, 0xBBBBBBBB, 0x01020304};
  std::vector<uint8_t> out = l.Pack(std::move(dst), words);
  EXPECT_EQ(out.data(), storage);
  ASSERT_EQ(out.size(), 8u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], 0) << i;  // nothing of the negative lanes
  EXPECT_EQ(out[4], 4);
  EXPECT_EQ(out[7], 1);
}

TEST(BackdropTest, BackdropOf) {
  Backdrop b = BackdropOf(100, 100, Rect{10.5f, 20, 30, 40}, 0);
  EXPECT_EQ(b.Down, 1);
  EXPECT_EQ(b.Sigma, 0);
  EXPECT_EQ(b.Radius, 0);
  // Without blur the padding is 1, then edges round outwards: 10.5 - 1 = 9.5 becomes 9, and 40.5 +
  // 1 = 41.5 becomes 42.
  EXPECT_EQ(b.Area, (IRect{9, 19, 42, 61}));

  b = BackdropOf(1000, 1000, Rect{100, 100, 50, 50}, 4);
  EXPECT_EQ(b.Down, 2);
  // The variance 16 loses 4 / 12, the variance of a box two pixels wide, and the root is halved
  // for the half-size image: about 1.979. The radius 6 matches three times that, 5.94, rounded up.
  EXPECT_NEAR(b.Sigma, std::sqrt(16 - 4.0 / 12) / 2, 1e-6);
  EXPECT_EQ(b.Radius, 6);
  EXPECT_EQ(b.Area, (IRect{86, 86, 164, 164}));  // padding 2 + 2 * 6 = 14

  // Down moves in powers of two: 1 below 4, 2 from 4, 4 from 8, and still 8 at 100.
  EXPECT_EQ(BackdropOf(1000, 1000, Rect{0, 0, 10, 10}, 100).Down, 8);
  EXPECT_EQ(BackdropOf(1000, 1000, Rect{0, 0, 10, 10}, 3.9f).Down, 1);
  EXPECT_EQ(BackdropOf(1000, 1000, Rect{0, 0, 10, 10}, 7.9f).Down, 2);
  EXPECT_EQ(BackdropOf(1000, 1000, Rect{0, 0, 10, 10}, 8).Down, 4);

  // Cut to the frame; Size rounds up.
  b = BackdropOf(50, 40, Rect{30, 30, 40, 40}, 4);
  // Padding 14 moves 30 to 16; the far edges would be 84 and are cut to 50 and 40. The remaining
  // 34 by 24 pixels halve to 17 by 12.
  EXPECT_EQ(b.Area, (IRect{16, 16, 50, 40}));
  EXPECT_EQ(b.Size(), (std::array<int64_t, 2>{17, 12}));
  // Entirely outside: empty.
  EXPECT_EQ(BackdropOf(50, 40, Rect{100, 100, 5, 5}, 0).Area, IRect{});
  // NaN geometry does not crash.
  BackdropOf(50, 40, Rect{std::nanf(""), 0, 5, 5}, std::nanf(""));
}

TEST(BackdropTest, ImageAreaAndBlur) {
  // A negative width runs leftwards, so the edges 5.5 and 10.5 are put in order before rounding
  // outwards to 5 and 11.
  EXPECT_EQ(ImageArea(100, 80, Rect{10.5f, 5, -5, 20.2f}), (IRect{5, 5, 11, 26}));
  EXPECT_EQ(ImageArea(100, 80, Rect{90, 70, 20, 20}), (IRect{90, 70, 100, 80}));
  Backdrop b = ImageBlur(100, 80, Rect{0, 0, 100, 80}, 4);
  // Unlike a backdrop, an image's own blur gets no padding here, while Down and Radius come out as
  // for the same sigma above.
  EXPECT_EQ(b.Area, (IRect{0, 0, 100, 80}));
  EXPECT_EQ(b.Down, 2);
  EXPECT_EQ(b.Radius, 6);
  Rect src = b.ImageSrc(Rect{10, 20, 30, 40});
  EXPECT_EQ(src, (Rect{5, 10, 15, 20}));
}

TEST(BackdropTest, BlurWeight) {
  // Sigma 0 must give weight 1, not a division by zero in the Gaussian.
  EXPECT_EQ(BlurWeight(3, 0), 1.0f);
  EXPECT_EQ(BlurWeight(0, 2), 1.0f);
  EXPECT_FLOAT_EQ(BlurWeight(2, 2), std::exp(-0.5f));
}

TEST(BackdropTest, SampleIsBilinearAndClamped) {
  BackdropImage img;
  img.Area = IRect{10, 10, 14, 12};
  img.Down = 2;
  // The 4 by 2 area at Down 2 needs 2 by 1 texels, each four floats in Pix.
  img.W = 2, img.H = 1;
  img.Pix = {0, 0, 0, 1, 1, 0.5f, 0.25f, 1};
  auto mid = img.Sample(12, 11);  // u = 0.5: halfway between the two texels
  EXPECT_FLOAT_EQ(mid[0], 0.5f);
  EXPECT_FLOAT_EQ(mid[1], 0.25f);
  // Points far outside take the nearest edge texel and do not fade to transparent.
  auto left = img.Sample(-100, -100);
  EXPECT_EQ(left[0], 0);
  auto right = img.Sample(1000, 1000);
  EXPECT_EQ(right[0], 1);
  EXPECT_EQ(right[2], 0.25f);
  img.Transform = Translation(2, 0);  // local x 10 samples frame x 12
  EXPECT_FLOAT_EQ(img.Sample(10, 11)[0], 0.5f);
}

TEST(BackdropTest, SDRoundRect) {
  // Inside is negative: the centre is 5 from every edge. The point at x = 12 is 2 beyond the right
  // edge.
  EXPECT_EQ(SDRoundRect(Rect{0, 0, 10, 10}, 5, 5, {0, 0, 0, 0}), -5);
  EXPECT_EQ(SDRoundRect(Rect{0, 0, 10, 10}, 12, 5, {0, 0, 0, 0}), 2);
  // Corner: distance from the corner circle's centre minus the radius.
  EXPECT_NEAR(SDRoundRect(Rect{0, 0, 10, 10}, 0, 0, {4, 0, 0, 0}), std::sqrt(32.0f) - 4, 1e-5);
}

TEST(EffectOpTest, Same) {
  auto fx = std::make_shared<Effect>();
  EffectOp a;
  a.Effect = fx;
  a.Params[1][2] = 3;
  a.Uniforms = {1, 2, 3};
  EffectOp b = a;
  EXPECT_TRUE(a.Same(b));
  b.Glyphs = {5, 7};
  EXPECT_FALSE(a.Same(b));  // masked vs not
  a.Glyphs = {10, 12};
  EXPECT_TRUE(a.Same(b));  // same length, positions do not matter
  b.Uniforms[2] = 4;
  EXPECT_FALSE(a.Same(b));
  // Copying a over b undoes the last change, so the next check turns on one field alone. The later
  // resets serve the same purpose.
  b = a;
  b.Params[0][0] = std::nanf("");
  // Both sides hold NaN, which never equals itself, so the operations count as different.
  a.Params[0][0] = std::nanf("");
  EXPECT_FALSE(a.Same(b));
  b = a = EffectOp{};
  a.Images[2] = NewImageRGBA(1, 1);
  b.Images[2] = a.Images[2];
  EXPECT_FALSE(a.Same(b));  // images always count as changed
  b = a = EffectOp{};
  b.WideUniforms = {1};
  EXPECT_FALSE(a.Same(b));
  b = a;
  b.Origin[1] = 1;
  EXPECT_FALSE(a.Same(b));
  b = a;
  b.Effect = std::make_shared<Effect>();
  EXPECT_FALSE(a.Same(b));
}

}  // namespace
}  // namespace navo::scene
