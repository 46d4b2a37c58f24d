// The software renderer beside pixman in the same run, single-threaded on both sides:
// - a 1000 x 1000 picture scaled by 0.37 and turned 30 degrees, bilinear;
// - that picture blurred with a standard deviation of 20 (pixman: a separable Gaussian
//   convolution, one pass per axis);
// - 10,000 mask glyphs (pixman: pixman_composite_glyphs from its glyph cache).
// Compare the times of each Navo/Pixman pair; the ratio is Navo / Pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"

namespace {

using navo::scene::Color;
using navo::scene::Kind;
using navo::scene::Op;
using navo::scene::Rect;
using navo::scene::Scene;

// Scaled by 0.37 the side is 370 px; turned 30 degrees it spans 370 * (0.866 + 0.5), about 505 px.
// In a 600 px target that leaves some 47 px on each side, which is why the corner pixel can be
// tested for being empty.
constexpr int kPic = 1000;
constexpr int kOut = 600;  // the turned picture (about 505 px across) fits with room
constexpr float kScale = 0.37f;
constexpr float kTurn = 30;

// A photograph-like picture: smooth gradients with some texture, opaque, premultiplied RGBA.
std::shared_ptr<navo::scene::Image> Picture() {
  auto img = navo::scene::NewImageRGBA(kPic, kPic);
  for (int y = 0; y < kPic; y++) {
    for (int x = 0; x < kPic; x++) {
      // Rows are taken as tightly packed, kPic * 4 bytes each. PixmanPixels relies on the same
      // layout when it walks the pixels with one index.
      uint8_t* p = img->Pix.data() + (static_cast<size_t>(y) * kPic + x) * 4;
      p[0] = static_cast<uint8_t>((x * 255) / kPic);
      p[1] = static_cast<uint8_t>((y * 255) / kPic);
      // The sine keeps this channel within 28 to 228, so the cast cannot wrap.
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) * 0.05));
      // With full alpha the premultiplied and the straight colour are the same, so no channel
      // needs scaling.
      p[3] = 255;
    }
  }
  return img;
}

// The same picture as pixman's premultiplied a8r8g8b8 (BGRA bytes in memory).
std::vector<uint32_t> PixmanPixels(const navo::scene::Image& img) {
  std::vector<uint32_t> out(static_cast<size_t>(img.W * img.H));
  for (size_t i = 0; i < out.size(); i++) {
    const uint8_t* p = img.Pix.data() + i * 4;
    // Packing by shifts gives the same pixel value on either byte order. The pixel at (0, 0) has
    // the bytes 0, 0, 128, 255 and becomes 0xFF000080.
    out[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return out;
}

// Draws a scene on the calling thread alone: one band renderer over the whole target.
struct SingleThread {
  // The operation bounds are computed once here, outside the timed loop, so the scene must be
  // complete before this is constructed: an operation pushed later would have no entry in bounds.
  explicit SingleThread(const Scene& s) : scene(s), img(navo::raster::NewImage(s.Width, s.Height)) {
    std::vector<navo::raster::PixRect> clips;
    navo::raster::OpBounds(scene, &bounds, &clips);
  }
  void Draw() {
    r.RenderArea(&img, &scene, navo::raster::PixRect{0, 0, scene.Width, scene.Height}, 0,
                 static_cast<int64_t>(scene.Ops.size()), bounds);
  }
  // Held by reference, so the scene has to outlive this object.
  const Scene& scene;
  navo::raster::Image img;
  std::vector<navo::raster::PixRect> bounds;
  navo::raster::BandRenderer r;
};

// Image scaled and turned ------------------------------------------------------------------

void BM_ImageTurned_Navo(benchmark::State& state) {
  Scene s;
  s.Reset(kOut, kOut, Color{});
  Op op;
  op.Kind = Kind::kImage;
  op.Image = s.Keep(Picture());
  float side = kPic * kScale;
  // The rectangle is centred on the origin so that the rotation turns the picture about its own
  // middle; the translation then carries that middle to (300, 300), the centre of the target.
  op.Rect = Rect{-side / 2, -side / 2, side, side};
  op.Src = Rect{0, 0, kPic, kPic};
  op.Transform = navo::scene::Translation(kOut / 2.0f, kOut / 2.0f).Mul(navo::scene::Rotation(kTurn));
  s.Ops.push_back(op);
  SingleThread d(s);
  for (auto _ : state) {
    d.Draw();
    benchmark::DoNotOptimize(d.img.Pix.data());
  }
  // Reads two alpha bytes after the timed loop: the centre pixel must be opaque and the top left
  // one untouched. A run that drew nothing, or covered everything, is reported as an error instead
  // of a time.
  if (d.img.Pix[(static_cast<size_t>(kOut / 2) * kOut + kOut / 2) * 4 + 3] != 255 || d.img.Pix[3] != 0) {
    state.SkipWithError("the renderer did not draw the turned picture");
  }
}
BENCHMARK(BM_ImageTurned_Navo)->Unit(benchmark::kMillisecond);

void BM_ImageTurned_Pixman(benchmark::State& state) {
  auto pic = Picture();
  std::vector<uint32_t> src_px = PixmanPixels(*pic);
  std::vector<uint32_t> dst_px(static_cast<size_t>(kOut) * kOut);
  // pixman works directly in the vectors' memory and does not take ownership, so both vectors must
  // stay alive and unresized until the images are released. The last argument is the row stride in
  // bytes.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPic, kPic, src_px.data(), kPic * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kOut, kOut, dst_px.data(), kOut * 4);
  // Destination to source: move the centre to the origin, turn back, enlarge, centre the picture.
  pixman_f_transform_t f;
  // Each later call is applied after the earlier ones. The target centre (300, 300) goes to (0,
  // 0), stays there through the turn and the scaling, and ends at (500, 500), the centre of the
  // picture.
  pixman_f_transform_init_translate(&f, -kOut / 2.0, -kOut / 2.0);
  // The angle is negative, and the scale below is 1 / 0.37 (about 2.7), because pixman maps target
  // pixels back to source pixels, the inverse of the transform given to the Navo scene.
  double rad = -kTurn * M_PI / 180;
  pixman_f_transform_rotate(&f, nullptr, std::cos(rad), std::sin(rad));
  pixman_f_transform_scale(&f, nullptr, 1 / kScale, 1 / kScale);
  pixman_f_transform_translate(&f, nullptr, kPic / 2.0, kPic / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    std::memset(dst_px.data(), 0, dst_px.size() * 4);  // the renderer clears its target too
    // Samples outside the source are transparent, so OVER leaves the cleared corners at 0. Without
    // the clear, the partly transparent edge pixels would build up from one iteration to the next.
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kOut, kOut);
    benchmark::DoNotOptimize(dst_px.data());
  }
  // Both sides must have drawn the picture: opaque in the middle, empty in the corners.
  if (dst_px[static_cast<size_t>(kOut / 2) * kOut + kOut / 2] >> 24 != 255 || dst_px[0] != 0) {
    state.SkipWithError("pixman did not draw the turned picture");
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_ImageTurned_Pixman)->Unit(benchmark::kMillisecond);

// Blur at sigma 20 ---------------------------------------------------------------------------

void BM_Blur20_Navo(benchmark::State& state) {
  auto pic = Picture();
  for (auto _ : state) {
    // The picture is made before the loop, so only the blur and the handling of its result are
    // timed.
    auto b = navo::raster::BlurImage(*pic, Rect{0, 0, kPic, kPic}, 20);
    benchmark::DoNotOptimize(b->img->Pix.data());
  }
}
BENCHMARK(BM_Blur20_Navo)->Unit(benchmark::kMillisecond);

// A drawn blurred picture: the blurred copy and its drawing at full size.
void BM_Blur20Drawn_Navo(benchmark::State& state) {
  Scene s;
  s.Reset(kPic, kPic, Color{});
  Op op;
  op.Kind = Kind::kImage;
  op.Image = s.Keep(Picture());
  // The target and source rectangles are equal, so the picture is drawn without scaling and the
  // cost beyond a plain draw is the blur.
  op.Rect = Rect{0, 0, kPic, kPic};
  op.Src = Rect{0, 0, kPic, kPic};
  op.Blur = 20;
  s.Ops.push_back(op);
  navo::raster::Image img = navo::raster::NewImage(kPic, kPic);
  for (auto _ : state) {
    navo::raster::Render(&img, s);
    benchmark::DoNotOptimize(img.Pix.data());
  }
}
// Measured by wall clock: the default CPU time covers only the benchmark's own thread and would
// miss work done on others.
BENCHMARK(BM_Blur20Drawn_Navo)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of a Gaussian convolution along x or y through pixman's separable filter.
void PixmanGaussianPass(pixman_image_t* src, pixman_image_t* dst, bool along_x) {
  int n = 0;
  pixman_fixed_t sigma = pixman_double_to_fixed(20);
  pixman_fixed_t one = pixman_fixed_1;
  // The chosen axis gets a Gaussian widened by the scale of 20; the other gets an impulse at scale
  // 1, so it is not blurred. The two final zeros ask for a single subpixel phase per axis, which
  // is enough because the source has no transform and samples fall on whole pixels.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, along_x ? sigma : one, along_x ? one : sigma, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      along_x ? PIXMAN_KERNEL_GAUSSIAN : PIXMAN_KERNEL_IMPULSE,
      along_x ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_GAUSSIAN, 0, 0);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  // pixman_image_set_filter copies the parameters, so the array can be freed at once; it was
  // allocated by the create call and belongs to the caller.
  free(params);
  // SRC overwrites the whole target, so no clearing is needed between iterations.
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kPic, kPic);
}

void BM_Blur20_Pixman(benchmark::State& state) {
  auto pic = Picture();
  std::vector<uint32_t> a = PixmanPixels(*pic), b(a.size()), c(a.size());
  pixman_image_t* ia = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPic, kPic, a.data(), kPic * 4);
  pixman_image_t* ib = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPic, kPic, b.data(), kPic * 4);
  pixman_image_t* ic = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPic, kPic, c.data(), kPic * 4);
  for (auto _ : state) {
    // The passes must run in this order, since the second reads what the first wrote to b. The
    // input a is never written, so each iteration blurs the same picture. Building the filter
    // parameters is part of the measured time.
    PixmanGaussianPass(ia, ib, true);
    PixmanGaussianPass(ib, ic, false);
    benchmark::DoNotOptimize(c.data());
  }
  pixman_image_unref(ia);
  pixman_image_unref(ib);
  pixman_image_unref(ic);
}
BENCHMARK(BM_Blur20_Pixman)->Unit(benchmark::kMillisecond);

// 10,000 mask glyphs ---------------------------------------------------------------------------

constexpr int kGlyphW = 9, kGlyphH = 13, kKinds = 64, kCols = 125, kRows = 80;
// The cells advance by 8 and 13 px from an offset of 4. The last column starts at 4 + 124 * 8 =
// 996 and ends at 1005 of 1008, the last row ends at 1044 of 1048, so no glyph is cut off. Glyphs
// are 9 px wide, so neighbours in a row overlap by one column.
constexpr int kTextW = kCols * 8 + 8, kTextH = kRows * 13 + 8;

// Glyph-like coverage masks: strokes with anti-aliased edges, mostly 0 and 255.
std::vector<uint8_t> GlyphMask(int k) {
  std::vector<uint8_t> m(kGlyphW * kGlyphH, 0);
  for (int y = 0; y < kGlyphH; y++) {
    for (int x = 0; x < kGlyphW; x++) {
      float cx = x + 0.5f - 4.5f, cy = y + 0.5f - 6.5f;
      float r = std::sqrt(cx * cx + cy * cy);
      // Distance to a circle whose radius is 2.5, 3, 3.5 or 4 depending on k.
      float ring = std::fabs(r - (2.5f + (k % 4) * 0.5f));
      float stem = std::fabs(cx - ((k % 3) - 1) * 2.5f);
      // The stem counts only when bit 2 of k is set; 99 puts it out of reach otherwise.
      // Subtracting 0.8 turns the distance to the stroke's middle line into a signed distance to
      // its edge, for strokes 1.6 px wide.
      float d = std::min(ring, (k & 4) ? stem : 99.0f) - 0.8f;
      // Coverage falls from 1 to 0 over one pixel across the edge. For k = 0 at x = 6, y = 6 the
      // radius is 2, ring is 0.5, d is -0.3 and c is 0.8, which is stored as 204.
      float c = std::clamp(0.5f - d, 0.0f, 1.0f);
      m[y * kGlyphW + x] = static_cast<uint8_t>(c * 255 + 0.5f);
    }
  }
  return m;
}

void BM_Glyphs10k_Navo(benchmark::State& state) {
  Scene s;
  s.Reset(kTextW, kTextH, Color{255, 255, 255, 255});
  auto atlas = std::make_shared<navo::scene::Atlas>(256, 256, 1);
  std::vector<std::array<int64_t, 2>> at(kKinds);
  for (int k = 0; k < kKinds; k++) {
    std::vector<uint8_t> m = GlyphMask(k);
    atlas->Alloc(kGlyphW, kGlyphH, &at[k][0], &at[k][1]);
    atlas->Put(at[k][0], at[k][1], kGlyphW, kGlyphH, m.data(), kGlyphW);
  }
  s.MaskAtlas = atlas;
  for (int row = 0; row < kRows; row++) {
    for (int col = 0; col < kCols; col++) {
      // Since 13 and 64 share no factor, any 64 neighbouring columns use every kind once. The
      // pixman benchmark repeats this formula and the positions below, so both sides draw the same
      // text.
      int k = (row * 7 + col * 13) % kKinds;
      navo::scene::Glyph g;
      g.X = 4.0f + col * 8, g.Y = 4.0f + row * 13;
      g.W = kGlyphW, g.H = kGlyphH;
      g.U = static_cast<uint16_t>(at[k][0]), g.V = static_cast<uint16_t>(at[k][1]);
      g.UW = kGlyphW, g.VH = kGlyphH;
      g.Color = Color{20, 20, 30, 255};
      s.Glyphs.push_back(g);
    }
  }
  Op op;
  op.Kind = Kind::kGlyphs;
  op.Start = 0;
  op.End = static_cast<int32_t>(s.Glyphs.size());
  s.Ops.push_back(op);
  // Built only after the glyphs and their operation are in place, as its constructor reads them
  // for the bounds.
  SingleThread d(s);
  for (auto _ : state) {
    d.Draw();
    benchmark::DoNotOptimize(d.img.Pix.data());
  }
  state.counters["glyphs"] = static_cast<double>(s.Glyphs.size());
}
BENCHMARK(BM_Glyphs10k_Navo)->Unit(benchmark::kMillisecond);

void BM_Glyphs10k_Pixman(benchmark::State& state) {
  std::vector<uint32_t> dst_px(static_cast<size_t>(kTextW) * kTextH);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTextW, kTextH, dst_px.data(), kTextW * 4);
  // Multiplying by 257 widens 8 bits to 16 exactly: 20 becomes 0x1414, and 255 would become
  // 0xffff. The ink thus equals the Navo glyph colour.
  pixman_color_t ink{static_cast<uint16_t>(20 * 257), static_cast<uint16_t>(20 * 257),
                     static_cast<uint16_t>(30 * 257), 0xffff};
  pixman_image_t* src = pixman_image_create_solid_fill(&ink);
  pixman_glyph_cache_t* cache = pixman_glyph_cache_create();
  std::vector<std::vector<uint8_t>> masks;
  std::vector<const void*> glyphs(kKinds);
  // pixman accepts insertions only while the cache is frozen, and freezing also prevents eviction
  // while the glyph pointers are being collected.
  pixman_glyph_cache_freeze(cache);
  for (int k = 0; k < kKinds; k++) {
    // pixman wants rows of 4-byte multiples.
    std::vector<uint8_t> m = GlyphMask(k);
    // Rounds the 9 byte row up to 12; the three extra bytes stay zero.
    int stride = (kGlyphW + 3) & ~3;
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * kGlyphH, 0);
    for (int y = 0; y < kGlyphH; y++) std::memcpy(&padded[y * stride], &m[y * kGlyphW], kGlyphW);
    masks.push_back(std::move(padded));
    pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8, kGlyphW, kGlyphH,
                                                   reinterpret_cast<uint32_t*>(masks.back().data()), stride);
    // k + 1 gives each kind a distinct key that is not null, even for k = 0. The cache keeps its
    // own copy of the mask, so the image can be released right after.
    glyphs[k] = pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(k + 1), nullptr, 0, 0, img);
    pixman_image_unref(img);
  }
  pixman_glyph_cache_thaw(cache);
  std::vector<pixman_glyph_t> run;
  for (int row = 0; row < kRows; row++) {
    for (int col = 0; col < kCols; col++) {
      int k = (row * 7 + col * 13) % kKinds;
      run.push_back(pixman_glyph_t{4 + col * 8, 4 + row * 13, glyphs[k]});
    }
  }
  for (auto _ : state) {
    std::fill(dst_px.begin(), dst_px.end(), 0xffffffffu);  // the renderer clears to white too
    // Given a mask format, pixman first gathers the glyphs into one a8 mask and then composites
    // the ink through it once.
    pixman_composite_glyphs(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, 0, 0, kTextW, kTextH, cache,
                            static_cast<int>(run.size()), run.data());
    benchmark::DoNotOptimize(dst_px.data());
  }
  state.counters["glyphs"] = static_cast<double>(run.size());
  // The glyph pointers in run belong to the cache, so it is destroyed only after the last
  // composite, and it must be thawed by then.
  pixman_glyph_cache_destroy(cache);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_Glyphs10k_Pixman)->Unit(benchmark::kMillisecond);

}  // namespace
