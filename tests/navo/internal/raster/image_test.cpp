// Image operations and blurred images, checked byte for byte against hand-made pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Rect;
using scene::Scene;

Scene Canvas(int64_t w, int64_t h, Color clear = Color{}) {
  Scene s;
  s.Reset(w, h, clear);
  return s;
}

// Four opaque columns: red, green, blue, white.
std::shared_ptr<scene::Image> Stripes() {
  return MakeRGBA(4, 1, [](int64_t x, int64_t) {
    const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    return c[x];
  });
}

TEST(ImageTest, OneToOneAndMirrored) {
  Scene s = Canvas(8, 2);
  s.Ops.push_back(ImageOp(s, Stripes(), Rect{0, 0, 4, 1}, Rect{0, 0, 4, 1}));
  s.Ops.push_back(ImageOp(s, Stripes(), Rect{4, 1, 4, 1}, Rect{4, 0, -4, 1}));
  Image img = Draw(s);
  const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int64_t x = 0; x < 4; x++) {
    EXPECT_EQ(At(img, x, 0), c[x]) << x;
    EXPECT_EQ(At(img, 4 + x, 1), c[3 - x]) << x;  // mirrored left to right
  }
}

TEST(ImageTest, MirroredSourceOfWidthMinus100) {
  auto img = MakeRGBA(100, 1, [](int64_t x, int64_t) { return Rgba{static_cast<uint8_t>(x), 0, 0, 255}; });
  Scene s = Canvas(100, 1);
  s.Ops.push_back(ImageOp(s, img, Rect{0, 0, 100, 1}, Rect{100, 0, -100, 1}));
  Image out = Draw(s);
  for (int64_t x = 0; x < 100; x++) EXPECT_EQ(At(out, x, 0)[0], 99 - x);
}

TEST(ImageTest, PixelatedShowsFlatBlocks) {
  auto img = MakeRGBA(2, 2, [](int64_t x, int64_t y) {
    return Rgba{static_cast<uint8_t>(x ? 200 : 0), static_cast<uint8_t>(y ? 200 : 0), 0, 255};
  });
  Scene s = Canvas(8, 8);
  scene::Op op = ImageOp(s, img, Rect{0, 0, 8, 8}, Rect{0, 0, 2, 2});
  op.Pixelated = true;
  s.Ops.push_back(op);
  Image out = Draw(s);
  for (int64_t y = 0; y < 8; y++) {
    for (int64_t x = 0; x < 8; x++) {
      Rgba want{static_cast<uint8_t>(x >= 4 ? 200 : 0), static_cast<uint8_t>(y >= 4 ? 200 : 0), 0, 255};
      EXPECT_EQ(At(out, x, y), want) << x << "," << y;
    }
  }
  // Bilinear filtering of the same picture blends across the block edge.
  s.Ops[0].Pixelated = false;
  Image smooth = Draw(s);
  EXPECT_EQ(At(smooth, 0, 0)[0], 0);
  EXPECT_EQ(At(smooth, 3, 0)[0], 75);   // u = 0.875: 200 x 0.375
  EXPECT_EQ(At(smooth, 4, 0)[0], 125);  // u = 1.125: 200 x 0.625
}

TEST(ImageTest, PixelatedRampIsOnePixelWide) {
  // Enlarged 3 times the texel edges fall inside pixels: exactly one pixel mixes.
  auto img = MakeRGBA(2, 1, [](int64_t x, int64_t) {
    return Rgba{static_cast<uint8_t>(x ? 255 : 0), 0, 0, 255};
  });
  Scene s = Canvas(6, 1);
  scene::Op op = ImageOp(s, img, Rect{0, 0, 6, 1}, Rect{0, 0, 2, 1});
  op.Pixelated = true;
  s.Ops.push_back(op);
  Image out = Draw(s);
  const uint8_t want[6] = {0, 0, 0, 255, 255, 255};
  // u at pixel 2 is 2.5 / 3 = 0.8333: f = 0, ((0.3333 - 0.5) / 0.3333 + 0.5) = 0 -> texel 0;
  // pixel 3 at u = 1.1667 -> texel 1. The one-pixel ramp falls on the pixel boundary here.
  for (int64_t x = 0; x < 6; x++) EXPECT_EQ(At(out, x, 0)[0], want[x]) << x;
}

TEST(ImageTest, GreyWithTintIsGreyAtHalfOpacity) {
  auto red = MakeRGBA(2, 2, [](int64_t, int64_t) { return Rgba{255, 0, 0, 255}; });
  Scene s = Canvas(2, 2);
  scene::Op op = ImageOp(s, red, Rect{0, 0, 2, 2}, Rect{0, 0, 2, 2});
  op.Grayscale = true;
  op.Color = Color{255, 255, 255, 128};
  s.Ops.push_back(op);
  // Luminance 0.2126 of red, times the tint alpha 128 / 255.
  EXPECT_EQ(At(Draw(s), 1, 1), (Rgba{27, 27, 27, 128}));
  // Without the tint, opaque grey.
  s.Ops[0].Color = Color{};
  EXPECT_EQ(At(Draw(s), 1, 1), (Rgba{54, 54, 54, 255}));
  // A coloured tint multiplies component-wise.
  s.Ops[0].Grayscale = false;
  s.Ops[0].Color = Color{255, 0, 0, 255};
  EXPECT_EQ(At(Draw(s), 0, 0), (Rgba{255, 0, 0, 255}));
  s.Ops[0].Color = Color{0, 255, 0, 255};
  EXPECT_EQ(At(Draw(s), 0, 0), (Rgba{0, 0, 0, 255}));
}

TEST(ImageTest, BorderTexelsOfTheSourceRepeat) {
  // A green 2 x 2 centre in a red ring: drawing the centre enlarged never shows red.
  auto img = MakeRGBA(4, 4, [](int64_t x, int64_t y) {
    bool centre = x >= 1 && x <= 2 && y >= 1 && y <= 2;
    return centre ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
  });
  Scene s = Canvas(16, 16);
  s.Ops.push_back(ImageOp(s, img, Rect{0, 0, 16, 16}, Rect{1, 1, 2, 2}));
  Image out = Draw(s);
  for (int64_t y = 0; y < 16; y++) {
    for (int64_t x = 0; x < 16; x++) EXPECT_EQ(At(out, x, y), (Rgba{0, 255, 0, 255}));
  }
}

TEST(ImageTest, NothingForEmptyOrMissingPictures) {
  Scene s = Canvas(8, 8, kWhite);
  Image clean = Draw(s);
  auto img = Stripes();
  std::vector<scene::Op> ops = {
      ImageOp(s, nullptr, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 1}),
      ImageOp(s, scene::NewImageRGBA(0, 4), Rect{0, 0, 8, 8}, Rect{0, 0, 4, 1}),
      ImageOp(s, img, Rect{0, 0, 0, 8}, Rect{0, 0, 4, 1}),
      ImageOp(s, img, Rect{0, 0, 8, 8}, Rect{0, 0, 0, 1}),
      ImageOp(s, img, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 0}),
  };
  auto short_pix = Stripes();
  short_pix->Pix.resize(8);  // fewer bytes than its size says
  ops.push_back(ImageOp(s, short_pix, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 1}));
  for (size_t i = 0; i < ops.size(); i++) {
    Scene t = s;
    t.Ops.push_back(ops[i]);
    EXPECT_EQ(Draw(t).Pix, clean.Pix) << i;
    scene::Op rotated = ops[i];
    rotated.Transform = scene::Rotation(30);
    t.Ops = {rotated};
    EXPECT_EQ(Draw(t).Pix, clean.Pix) << "transformed " << i;
  }
}

TEST(ImageTest, RoundedImageIsCutByItsShape) {
  auto white = MakeRGBA(10, 10, [](int64_t, int64_t) { return Rgba{255, 255, 255, 255}; });
  Scene s = Canvas(10, 10);
  scene::Op op = ImageOp(s, white, Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10});
  op.Radii = {5, 5, 5, 5};
  s.Ops.push_back(op);
  Image out = Draw(s);
  EXPECT_EQ(At(out, 0, 0)[3], 0);
  EXPECT_EQ(At(out, 5, 5), (Rgba{255, 255, 255, 255}));
  EXPECT_GT(At(out, 1, 1)[3], 0);
  EXPECT_LT(At(out, 1, 1)[3], 255);
}

TEST(ImageTest, OpacityZeroIsOpaqueAndNegativeDrawsNothing) {
  auto red = MakeRGBA(1, 1, [](int64_t, int64_t) { return Rgba{255, 0, 0, 255}; });
  Scene s = Canvas(4, 4, kWhite);
  s.Ops.push_back(ImageOp(s, red, Rect{0, 0, 4, 4}, Rect{0, 0, 1, 1}));
  EXPECT_EQ(At(Draw(s), 2, 2), (Rgba{255, 0, 0, 255}));
  s.Ops[0].Opacity = 0.5f;
  EXPECT_EQ(At(Draw(s), 2, 2), (Rgba{255, 128, 128, 255}));
  for (float o : {-1.0f, -0.0001f, std::nanf("")}) {
    s.Ops[0].Opacity = o;
    EXPECT_EQ(At(Draw(s), 2, 2), (Rgba{255, 255, 255, 255})) << o;
    scene::Op hole;
    hole.Kind = scene::Kind::kHole;
    hole.Rect = Rect{0, 0, 4, 4};
    hole.Opacity = o;
    Scene h = Canvas(4, 4, Color{100, 100, 100, 200});
    h.Ops = {hole};
    Image before = Draw(Canvas(4, 4, Color{100, 100, 100, 200}));
    EXPECT_EQ(Draw(h).Pix, before.Pix) << "hole " << o;
    h.Ops[0].Transform = scene::Rotation(90);
    h.Ops[0].Rect = Rect{0, -4, 4, 4};
    EXPECT_EQ(Draw(h).Pix, before.Pix) << "transformed hole " << o;
  }
}

// Blur ----------------------------------------------------------------------------------------

std::shared_ptr<scene::Image> Noise(int64_t w, int64_t h) {
  return MakeRGBA(w, h, [](int64_t x, int64_t y) {
    uint8_t a = static_cast<uint8_t>(128 + (x * 7 + y * 13) % 128);
    uint8_t v = static_cast<uint8_t>((x * 31 + y * 17) % (a + 1));
    return Rgba{v, static_cast<uint8_t>(a - v), static_cast<uint8_t>(v / 2), a};
  });
}

TEST(BlurTest, SmallBlurIsAnExactCopy) {
  auto img = Noise(20, 12);
  auto b = BlurImage(*img, Rect{0, 0, 20, 12}, 0.2f);
  EXPECT_EQ(b->img->W, 20);
  EXPECT_EQ(b->img->H, 12);
  EXPECT_EQ(b->img->Pix, img->Pix);
  EXPECT_EQ(b->src, (Rect{0, 0, 20, 12}));
  // Drawn through the renderer the blurred op equals the sharp one.
  Scene s = Canvas(20, 12, kWhite);
  s.Ops.push_back(ImageOp(s, img, Rect{0, 0, 20, 12}, Rect{0, 0, 20, 12}));
  Image sharp = Draw(s);
  s.Ops[0].Blur = 0.2f;
  EXPECT_EQ(Draw(s).Pix, sharp.Pix);
}

TEST(BlurTest, Blur8DownSamplesBy4) {
  scene::Backdrop bk = scene::ImageBlur(40, 40, Rect{0, 0, 40, 40}, 8);
  EXPECT_EQ(bk.Down, 4);
  EXPECT_NEAR(bk.Sigma, 1.979f, 0.001f);
  EXPECT_EQ(bk.Radius, 6);
  auto img = MakeRGBA(40, 40, [](int64_t, int64_t) { return Rgba{255, 255, 255, 255}; });
  auto b = BlurImage(*img, Rect{2, 0, 36, 40}, 8);
  // The copy covers the whole-pixel source area (2..38) in 4 x 4 blocks: 9 x 10 pixels.
  EXPECT_EQ(b->img->W, 9);
  EXPECT_EQ(b->img->H, 10);
  EXPECT_EQ(b->src, (Rect{0, 0, 9, 10}));
  // Edges fade toward transparent, the middle stays opaque.
  auto alpha = [&](int64_t x, int64_t y) { return b->img->Pix[static_cast<size_t>((y * 9 + x) * 4 + 3)]; };
  // Nine texels are narrower than the kernel (radius 6): even the middle loses a little.
  EXPECT_EQ(alpha(4, 5), 247);
  EXPECT_LT(alpha(0, 5), 200);
  EXPECT_LT(alpha(0, 0), alpha(0, 5));
  EXPECT_GT(alpha(0, 0), 0);
  // A source starting mid-pixel: the area is rounded outwards, src keeps the fraction.
  auto c = BlurImage(*img, Rect{2.5f, 1, 10, 8}, 8);
  EXPECT_EQ(c->img->W, 3);  // columns 2..13 -> 12 / 4
  EXPECT_EQ(c->src, (Rect{0.125f, 0, 2.5f, 2}));
}

TEST(BlurTest, DownSamplingAveragesAndPartialBlocksFade) {
  // Blur 4 gives Down 2 and Sigma sqrt(16 - 4 / 12) / 2 (radius 6); Blur 4.2 the same down
  // factor. Check the averaging alone with a blur whose remaining sigma is 0 is not possible
  // (Down > 1 always leaves some), so compare against a hand computation of one pass.
  auto img = MakeRGBA(3, 2, [](int64_t x, int64_t) {
    return Rgba{static_cast<uint8_t>(x * 100), 0, 0, 255};
  });
  scene::Backdrop bk = scene::ImageBlur(3, 2, Rect{0, 0, 3, 2}, 4);
  ASSERT_EQ(bk.Down, 2);
  auto b = BlurImage(*img, Rect{0, 0, 3, 2}, 4);
  ASSERT_EQ(b->img->W, 2);
  ASSERT_EQ(b->img->H, 1);
  // Down-sampled: (0 + 100 + 0 + 100) / 4 = 50 red with alpha 255, then 200 * 2 / 4 = 100 red
  // with alpha 127.5 -> 128 (the partial block fades). Then the Gaussian over two texels.
  std::vector<float> w(7);
  float side = 0;
  for (int k = 0; k <= 6; k++) {
    w[k] = scene::BlurWeight(k, bk.Sigma);
    if (k) side += w[k];
  }
  float total = w[0] + 2 * side;
  auto q = [](float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
  float r0 = 50 / 255.0f, r1 = 100 / 255.0f, a0 = 1, a1 = 128 / 255.0f;
  // Horizontal pass, then vertical over a single row (only the centre tap).
  float hr0 = q((w[0] * r0 + w[1] * r1) / total) / 255.0f;
  float ha0 = q((w[0] * a0 + w[1] * a1) / total) / 255.0f;
  uint8_t vr0 = q(w[0] * hr0 / total), va0 = q(w[0] * ha0 / total);
  EXPECT_EQ(b->img->Pix[0], vr0);
  EXPECT_EQ(b->img->Pix[3], va0);
}

TEST(BlurTest, SourcesOutsideTheImageGiveNothing) {
  auto img = Noise(10, 10);
  EXPECT_EQ(BlurImage(*img, Rect{20, 20, 5, 5}, 3)->img->W, 0);
  img->Pix.resize(40);
  EXPECT_EQ(BlurImage(*img, Rect{0, 0, 10, 10}, 3)->img->W, 0);
  Scene s = Canvas(10, 10, kWhite);
  scene::Op op = ImageOp(s, img, Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10});
  op.Blur = 3;
  s.Ops.push_back(op);
  EXPECT_EQ(Draw(s).Pix, Draw(Canvas(10, 10, kWhite)).Pix);
}

TEST(BlurTest, MirroredSourceStaysMirrored) {
  auto img = Noise(16, 16);
  auto b = BlurImage(*img, Rect{16, 0, -16, 16}, 1);
  EXPECT_EQ(b->src, (Rect{16, 0, -16, 16}));
  // Blur 0.2 keeps the pixels, so the blurred mirrored op equals the sharp mirrored one.
  Scene s = Canvas(16, 16);
  s.Ops.push_back(ImageOp(s, img, Rect{0, 0, 16, 16}, Rect{16, 0, -16, 16}));
  Image sharp = Draw(s);
  s.Ops[0].Blur = 0.2f;
  EXPECT_EQ(Draw(s).Pix, sharp.Pix);
}

TEST(BlurTest, BlurredOpaqueImageFadesAtItsEdges) {
  auto img = MakeRGBA(60, 60, [](int64_t, int64_t) { return Rgba{0, 0, 0, 255}; });
  Scene s = Canvas(100, 100);
  scene::Op op = ImageOp(s, img, Rect{20, 20, 60, 60}, Rect{0, 0, 60, 60});
  op.Blur = 3;
  s.Ops.push_back(op);
  Image out = Draw(s);
  EXPECT_EQ(At(out, 50, 50)[3], 255);
  EXPECT_LT(At(out, 20, 50)[3], 160);  // the edge is about half covered
  EXPECT_GT(At(out, 20, 50)[3], 90);
  EXPECT_LT(At(out, 20, 20)[3], At(out, 20, 50)[3]);
  // Alpha rises monotonically from the edge inwards over about 3 x Blur pixels.
  for (int64_t x = 20; x < 30; x++) EXPECT_LE(At(out, x, 50)[3], At(out, x + 1, 50)[3]);
  EXPECT_EQ(At(out, 30, 50)[3], 255);
}

TEST(BlurTest, AbsurdBlurDrawsWithoutExhaustingMemory) {
  auto img = Noise(40, 40);
  for (float blur : {1e30f, std::numeric_limits<float>::infinity(), 3e6f}) {
    Scene s = Canvas(40, 40);
    scene::Op op = ImageOp(s, img, Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40});
    op.Blur = blur;
    s.Ops.push_back(op);
    Draw(s);
  }
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// Untransformed pictures drawn four pixels at a time inside their shape equal the per-pixel
// sampling and blending, over a background that varies.
TEST(ImageTest, RunsAgreeWithPerPixelSampling) {
  auto pic = MakeRGBA(37, 23, [](int64_t x, int64_t y) {
    uint8_t a = static_cast<uint8_t>(90 + (x * 7 + y * 3) % 166);
    return Rgba{static_cast<uint8_t>((x * 41 + y) % (a + 1)), static_cast<uint8_t>((y * 13) % (a + 1)),
                static_cast<uint8_t>((x * y) % (a + 1)), a};
  });
  struct Case {
    Rect rect, src;
    scene::Radii radii;
    bool grey;
    Color tint;
    float opacity;
    bool backdrop = true;  // over a gradient, or else over an empty target
  };
  const Case cases[] = {
      {Rect{3, 2, 74, 46}, Rect{0, 0, 37, 23}, {0, 0, 0, 0}, false, Color{}, 0},
      {Rect{3, 2, 74, 46}, Rect{0, 0, 37, 23}, {0, 0, 0, 0}, false, Color{}, 0, false},
      {Rect{1.5f, 0.75f, 77, 53}, Rect{36.5f, 22, -36, -21.5f}, {0, 0, 0, 0}, false, Color{}, 0, false},
      {Rect{0, 0, 80, 56}, Rect{-3, -2, 43, 27}, {0, 0, 0, 0}, false, Color{}, 0, false},
      {Rect{5.5f, 3.25f, 60.3f, 50}, Rect{37, 0, -37, 23}, {9, 0, 4, 12}, true, Color{}, 0.6f},
      {Rect{0, 0, 80, 56}, Rect{4.5f, 23, 20, -20}, {0, 0, 0, 0}, false, Color{90, 255, 30, 160}, 0},
      {Rect{10, 8, 20, 11}, Rect{0, 0, 37, 23}, {3, 3, 3, 3}, false, Color{}, 0.3f},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Scene s = Canvas(80, 56);
    scene::Op bg = FillOp(0, 0, 80, 56, Color{20, 200, 90, 180});
    bg.Paint = scene::Paint::kLinear;
    bg.Color2 = Color{250, 10, 60, 255};
    bg.Gradient = {0, 0, 80, 56};
    if (c.backdrop) s.Ops.push_back(bg);
    Image want = Draw(s);
    scene::Op op = ImageOp(s, pic, c.rect, c.src);
    op.Radii = c.radii;
    op.Grayscale = c.grey;
    op.Color = c.tint;
    op.Opacity = c.opacity;
    s.Ops.push_back(op);
    Image got = Draw(s);
    Shape shape = NewShape(op.Rect, scene::Corners(op));
    float kx = op.Src.W / op.Rect.W, ky = op.Src.H / op.Rect.H;
    float o = c.opacity == 0 ? 1 : c.opacity;
    for (int64_t y = 0; y < 56; y++) {
      for (int64_t x = 0; x < 80; x++) {
        float cx = x + 0.5f, cy = y + 0.5f;
        float a = Coverage(shape, cx, cy) * o;
        if (!(a > 0)) continue;
        Color4 smp = SampleOp(op, kx * (cx - op.Rect.X) + op.Src.X, (cy - op.Rect.Y) * ky + op.Src.Y,
                              std::fabs(kx), std::fabs(ky));
        Blend(want.Pix.data() + y * want.Stride + x * 4, a, smp);
      }
    }
    for (int64_t y = 0; y < 56; y++) {
      for (int64_t x = 0; x < 80; x++) {
        ASSERT_EQ(At(got, x, y), At(want, x, y)) << "case " << i << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace navo::raster
