/*
 * Checks the data a scene is built from: pixel buffers, corner radii and borders, colour and text
 * coverage arithmetic, images, and the scene itself. The numeric cases call one function with
 * literals; the later ones build images and scenes and look at what survives a reset, a resize or
 * a move. The last case links canvases through operations and effects and checks the order in
 * which a scene visits them.
 */
#include "navo/internal/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace navo::scene {
namespace {

TEST(SceneTest, PixelsZeroWhenTheyGrowSaveThroughResizeUnwritten) {
  Pixels p = {1, 2, 3};
  p.resize(6);  // as std::vector: the added bytes are zero
  EXPECT_EQ(p, (Pixels{1, 2, 3, 0, 0, 0}));
  // With capacity for 64 the next resize does not reallocate, yet the added bytes must still be
  // zeroed.
  p.reserve(64);
  p.resize(10);
  EXPECT_EQ(p, (Pixels{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Pixels(3), (Pixels{0, 0, 0}));

  Pixels q = {9, 8};
  ResizeUnwritten(q, 5);  // keeps the bytes there and adds three for the caller to write
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0], 9);
  EXPECT_EQ(q[1], 8);
  // The three added bytes have no promised value until written, so they are filled before the
  // whole buffer is compared.
  q[2] = q[3] = q[4] = 7;
  EXPECT_EQ(q, (Pixels{9, 8, 7, 7, 7}));
  ResizeUnwritten(q, 1);
  EXPECT_EQ(q, (Pixels{9}));
  Pixels big;
  ResizeUnwritten(big, size_t{1} << 20);
  EXPECT_EQ(big.size(), size_t{1} << 20);
}

TEST(SceneTest, FitRadii) {
  // Two radii of 10 share a side of 10, so all are scaled by 10 / 20.
  EXPECT_EQ(FitRadii(Rect{0, 0, 10, 10}, {10, 10, 10, 10}), (Radii{5, 5, 5, 5}));
  // A negative radius counts as 0 here; the sign carries no meaning before fitting.
  EXPECT_EQ(FitRadii(Rect{0, 0, 10, 10}, {-3, 2, 2, 2}), (Radii{0, 2, 2, 2}));
  EXPECT_EQ(FitRadii(Rect{0, 0, 100, 10}, {8, 8, 0, 0}), (Radii{8, 8, 0, 0}));  // sides 8 + 0 <= 10
  // One overfull side scales all four corners by the same factor, 10 / 16, so 8 becomes 5 even on
  // the long sides.
  EXPECT_EQ(FitRadii(Rect{0, 0, 100, 10}, {8, 8, 8, 0}), (Radii{5, 5, 5, 0}));  // right side 16 > 10
  // An empty box with no radii must not yield NaN from 0 / 0.
  EXPECT_EQ(FitRadii(Rect{0, 0, 0, 0}, {0, 0, 0, 0}), (Radii{0, 0, 0, 0}));
}

TEST(SceneTest, InnerRadii) {
  // Radius 8 with top 2 and left 5: the top-left inner radius is 8 - 5 = 3.
  Inner in = InnerRadii(Rect{0, 0, 100, 100}, {8, 8, 8, 8}, {2, 0, 0, 5});
  // The widths run top, right, bottom, left: the box starts at (5, 2) and loses 5 in width and 2
  // in height.
  EXPECT_EQ(in.R, (Rect{5, 2, 95, 98}));
  // Each corner loses the wider of its two adjoining borders: 8 - 5, 8 - 2, 8 - 0 and 8 - 5.
  EXPECT_EQ(in.Radii, (Radii{3, 6, 8, 3}));
  // Negative radii mark continuous corners and stay negative.
  Inner c = InnerRadii(Rect{0, 0, 100, 100}, {-8, -8, -8, -8}, {2, 2, 2, 2});
  // The border is taken off the magnitude, 8 - 2 = 6, and the sign is put back.
  EXPECT_EQ(c.Radii, (Radii{-6, -6, -6, -6}));
  // The inner box may be empty.
  Inner e = InnerRadii(Rect{0, 0, 4, 4}, {0, 0, 0, 0}, {3, 3, 3, 3});
  EXPECT_TRUE(e.R.Empty());
}

TEST(SceneTest, CornersAndBorder) {
  Op op;
  op.Rect = Rect{0, 0, 10, 10};
  op.Radii = {10, 10, 10, 10};
  EXPECT_EQ(Corners(op), (Radii{5, 5, 5, 5}));
  op.Continuous = true;
  // The radii are still fitted from 10 to 5; Continuous only flips their sign, which is the form
  // InnerRadii accepts.
  EXPECT_EQ(Corners(op), (Radii{-5, -5, -5, -5}));
  EXPECT_FALSE(HasBorder(op));
  op.Border = {0, 1, 0, 0};
  EXPECT_FALSE(HasBorder(op));  // transparent border colour
  op.BorderColor = Color{0, 0, 0, 1};
  // A border needs both a width on some side and a colour that is not fully transparent.
  EXPECT_TRUE(HasBorder(op));
}

TEST(SceneTest, Premul) {
  auto c = Premul(Color{255, 128, 0, 128}, 1);
  EXPECT_FLOAT_EQ(c[3], 128 / 255.0f);
  EXPECT_FLOAT_EQ(c[0], 128 / 255.0f);
  // Green is scaled by its own 128 / 255 and again by the alpha 128 / 255, while full red simply
  // equals the alpha.
  EXPECT_FLOAT_EQ(c[1], 128 / 255.0f * 128 / 255.0f);
  // The second argument is an opacity that multiplies the alpha.
  EXPECT_EQ(Premul(Color{255, 255, 255, 255}, 0.5f)[3], 0.5f);
}

TEST(SceneTest, GammaRatios) {
  // Gammas close to 1, below it or NaN all switch the correction off, which four zero ratios
  // express.
  for (float g : {1.0f, 1.04f, 0.5f, -3.0f, std::nanf("")}) {
    EXPECT_EQ(GammaRatios(g), (std::array<float, 4>{0, 0, 0, 0})) << g;
  }
  auto hi = GammaRatios(3.0f);
  // Larger gammas are held at 2.2, so 3 and even 1e30 give the same ratios.
  EXPECT_EQ(hi, GammaRatios(2.2f));
  EXPECT_EQ(GammaRatios(1e30f), hi);
  // The comparison is exact, so regrouping these float multiplications could fail the test by one
  // last bit.
  EXPECT_EQ(hi[0], 0.2031f * 4.031434f * 0.25f);
  EXPECT_EQ(hi[1], -1.3864f * 4.0156865f * 0.25f);
  auto g18 = GammaRatios(1.8f);
  EXPECT_EQ(g18[2], 1.4644f * 4.031434f * 0.25f);
}

TEST(SceneTest, TextCoverage) {
  std::array<float, 4> zero{};
  for (float c : {0.0f, 0.3f, 1.0f}) {
    // With no contrast, no thinning and zero ratios the coverage must pass through unchanged.
    EXPECT_EQ(TextCoverage(c, 0, 0, {0, 0, 0}, zero), c);
  }
  // Coverage above 1 is cut to 1.
  EXPECT_EQ(TextCoverage(1.5f, 0, 0, {0, 0, 0}, zero), 1.0f);
  // Dark text gets the full contrast: k = 1, c = 2 * 0.5 / 1.5.
  EXPECT_FLOAT_EQ(TextCoverage(0.5f, 1, 0, {0, 0, 0}, zero), 2 * 0.5f / 1.5f);
  // Light text gets none.
  EXPECT_FLOAT_EQ(TextCoverage(0.5f, 1, 0, {1, 1, 1}, zero), 0.5f);
  // Thin adds 0.5 regardless of the colour.
  EXPECT_FLOAT_EQ(TextCoverage(0.5f, 0, 0.5f, {1, 1, 1}, zero), 1.5f * 0.5f / 1.25f);
  // Each colour channel keeps its own coverage, in the order given.
  auto sub = SubpixelCoverage(0, 0, {0.1f, 0.5f, 0.9f}, {0, 0, 0}, zero);
  EXPECT_FLOAT_EQ(sub[0], 0.1f);
  EXPECT_FLOAT_EQ(sub[2], 0.9f);
}

TEST(SceneTest, OklabOfWhiteAndBlack) {
  // Alpha plays no part: white with alpha 0 still has lightness 1.
  auto w = Oklab(Color{255, 255, 255, 0});
  EXPECT_NEAR(w[0], 1, 1e-6);
  EXPECT_NEAR(w[1], 0, 1e-6);
  EXPECT_NEAR(w[2], 0, 1e-6);
  auto b = Oklab(Color{0, 0, 0, 255});
  EXPECT_EQ(b[0], 0);
  auto red = Oklab(Color{255, 0, 0, 255});
  EXPECT_NEAR(red[0], 0.627955, 1e-4);
  EXPECT_NEAR(red[1], 0.224863, 1e-4);
  EXPECT_NEAR(red[2], 0.125846, 1e-4);
}

TEST(SceneTest, ResetKeepsParameters) {
  Scene s;
  // Scale and text settings are set before Reset and must outlive it; the lists filled next must
  // not.
  s.Scale = 1.5f;
  s.Text.Contrast = 0.3f;
  s.Ops.resize(10);
  s.Stops.resize(3);
  s.Canvases.push_back(NewCanvas(2, 2));
  s.Reset(20, 30, Color{1, 2, 3, 4});
  EXPECT_EQ(s.Width, 20);
  EXPECT_EQ(s.Height, 30);
  EXPECT_EQ(s.Clear, (Color{1, 2, 3, 4}));
  EXPECT_TRUE(s.Ops.empty());
  // Reset empties the list but keeps its storage, so refilling a scene of similar size need not
  // allocate.
  EXPECT_GE(s.Ops.capacity(), 10u);
  EXPECT_TRUE(s.Stops.empty());
  EXPECT_TRUE(s.Canvases.empty());
  EXPECT_EQ(s.Scale, 1.5f);
  EXPECT_EQ(s.Text.Contrast, 0.3f);
}

TEST(ImageTest, IdsVersionsAndResize) {
  auto a = NewImageRGBA(2, 3);
  auto b = NewCanvas(4, 4);
  EXPECT_GT(b->ID(), a->ID());
  EXPECT_EQ(a->Version(), 1u);
  // Four bytes for each of 2 * 3 pixels.
  EXPECT_EQ(a->Pix.size(), 24u);
  a->Changed();
  EXPECT_EQ(a->Version(), 2u);
  a->Pix[0] = 9;
  // Resize raises the version itself, from 2 to 3, with no call to Changed.
  a->Resize(1, 2);
  EXPECT_EQ(a->Pix.size(), 8u);
  EXPECT_EQ(a->Pix[0], 9);  // within capacity: bytes kept
  EXPECT_EQ(a->Version(), 3u);
  a->Resize(10, 10);
  EXPECT_EQ(a->Pix.size(), 400u);
  EXPECT_EQ(a->Pix[0], 0);  // new storage
  // A canvas carries a scene of its own size in place of pixel bytes.
  ASSERT_TRUE(b->Scene);
  EXPECT_EQ(b->Scene->Width, 4);
  EXPECT_EQ(b->Scene->Scale, 1.0f);
  EXPECT_TRUE(b->Pix.empty());
}

TEST(ImageTest, NewImageAdoptsOrConverts) {
  Picture p;
  p.MaxX = 2, p.MaxY = 1, p.Stride = 8;
  p.Pix = {1, 2, 3, 4, 5, 6, 7, 8};
  // The address is taken before the move, since p no longer owns the buffer afterwards.
  const uint8_t* storage = p.Pix.data();
  auto img = NewImage(std::move(p));
  EXPECT_EQ(img->Pix.data(), storage);  // adopted without copying
  EXPECT_EQ(img->W, 2);

  // A sub-picture whose bounds do not start at (0, 0) is copied to a buffer starting there.
  Picture sub;
  sub.MinX = 1, sub.MinY = 1, sub.MaxX = 2, sub.MaxY = 2, sub.Stride = 4;
  sub.Pix = {10, 20, 30, 40};
  auto s = NewImage(std::move(sub));
  EXPECT_EQ(s->W, 1);
  EXPECT_EQ(s->Pix, (Pixels{10, 20, 30, 40}));

  // Straight alpha is premultiplied; grey becomes opaque RGBA.
  Picture straight;
  straight.MaxX = 1, straight.MaxY = 1, straight.Stride = 4;
  straight.Format = PixelFormat::kRGBA;
  straight.Pix = {255, 100, 0, 128};
  // Each colour is multiplied by 128 / 255: 255 becomes 128, and 100 becomes 50.2, stored as 50.
  EXPECT_EQ(NewImage(std::move(straight))->Pix, (Pixels{128, 50, 0, 128}));
  Picture grey;
  grey.MaxX = 2, grey.MaxY = 1, grey.Stride = 2;
  grey.Format = PixelFormat::kGray;
  grey.Pix = {7, 200};
  EXPECT_EQ(NewImage(std::move(grey))->Pix, (Pixels{7, 7, 7, 255, 200, 200, 200, 255}));
  Picture empty;
  // Empty bounds give an image of width 0, not a null pointer.
  EXPECT_EQ(NewImage(std::move(empty))->W, 0);
}

TEST(SceneTest, EachCanvasOrder) {
  Scene s;
  auto inner = NewCanvas(2, 2);
  auto outer = NewCanvas(4, 4);
  auto shown_only = NewCanvas(3, 3);
  auto self = NewCanvas(1, 1);
  Op show;
  show.Kind = Kind::kImage;
  show.Image = outer->Scene->Keep(inner);
  outer->Scene->Ops.push_back(show);  // outer shows inner
  show.Image = self->Scene->Keep(self);
  self->Scene->Ops.push_back(show);  // a canvas that shows itself
  // The list names outer before the inner it shows, and names it twice, so neither list order nor
  // repetition may decide the result.
  s.Canvases = {outer, inner, outer, self};
  show.Image = s.Keep(shown_only);
  s.Ops.push_back(show);
  show.Image = s.Keep(nullptr);
  s.Ops.push_back(show);
  EffectOp e;
  // The effect refers to outer again, which must not cause a second visit.
  e.Images[1] = outer;
  s.Effects.push_back(e);
  std::vector<const Image*> got;
  s.EachCanvas([&](const std::shared_ptr<Image>& img) { got.push_back(img.get()); });
  // A canvas comes after those it shows, hence inner before outer. Each appears once, the
  // self-reference ends, the null image is skipped, and shown_only is found through an operation
  // alone.
  EXPECT_EQ(got, (std::vector<const Image*>{inner.get(), outer.get(), self.get(), shown_only.get()}));
  self->Scene->Reset(1, 1, Color{});  // a canvas showing itself holds itself until reset
}

}  // namespace
}  // namespace navo::scene
