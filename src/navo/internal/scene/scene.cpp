#include "navo/internal/scene/scene.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <unordered_set>

namespace navo::scene {

namespace {

std::atomic<uint64_t> g_next_image_id{0};

}  // namespace

namespace {

// A forward range of n Unwritten values: inserting it into Pixels adds n bytes without writing them.
struct UnwrittenIt {
  using iterator_category = std::forward_iterator_tag;
  using value_type = Unwritten;
  using difference_type = std::ptrdiff_t;
  using pointer = const Unwritten*;
  using reference = Unwritten;
  std::ptrdiff_t at = 0;
  Unwritten operator*() const { return {}; }
  UnwrittenIt& operator++() { return at++, *this; }
  UnwrittenIt operator++(int) { return {at++}; }
  bool operator==(const UnwrittenIt&) const = default;
};

}  // namespace

void ResizeUnwritten(Pixels& px, size_t n) {
  if (n <= px.size()) {
    px.resize(n);
    return;
  }
  const auto more = static_cast<std::ptrdiff_t>(n - px.size());
  px.insert(px.end(), UnwrittenIt{0}, UnwrittenIt{more});
}

std::shared_ptr<Image> MakeImage(int64_t w, int64_t h) {
  auto img = std::make_shared<Image>();
  img->id_ = g_next_image_id.fetch_add(1, std::memory_order_relaxed) + 1;
  img->version_ = 1;
  img->W = w;
  img->H = h;
  return img;
}

void Image::Resize(int64_t w, int64_t h) {
  W = w, H = h;
  size_t n = static_cast<size_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0) * 4);
  if (Pix.capacity() < n) {
    Pix = Pixels(n, 0);
  } else {
    Pix.resize(n);
  }
  version_++;
}

std::shared_ptr<Image> NewImageRGBA(int64_t w, int64_t h) {
  auto img = MakeImage(w, h);
  img->Pix.assign(static_cast<size_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0) * 4), 0);
  return img;
}

std::shared_ptr<Image> NewCanvas(int64_t w, int64_t h) {
  auto img = MakeImage(w, h);
  img->Scene = std::make_shared<Scene>();
  img->Scene->Width = w;
  img->Scene->Height = h;
  img->Scene->Scale = 1;
  return img;
}

namespace {

uint8_t Mul255(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

}  // namespace

std::shared_ptr<Image> NewImage(Picture pic) {
  int64_t w = std::max<int64_t>(pic.MaxX - pic.MinX, 0);
  int64_t h = std::max<int64_t>(pic.MaxY - pic.MinY, 0);
  auto img = MakeImage(w, h);
  size_t n = static_cast<size_t>(w * h * 4);
  if (pic.Format == PixelFormat::kRGBAPremul && pic.Stride == 4 * w && pic.MinX == 0 && pic.MinY == 0 &&
      pic.Pix.size() == n) {
    img->Pix = std::move(pic.Pix);  // already in the target layout: adopt without copying
    return img;
  }
  img->Pix.assign(n, 0);
  // Bytes per pixel of each layout; the picture's rows start at its bounds' minimum corner.
  int bpp = 4;
  switch (pic.Format) {
    case PixelFormat::kGray:
      bpp = 1;
      break;
    case PixelFormat::kGrayAlpha:
      bpp = 2;
      break;
    case PixelFormat::kRGB:
      bpp = 3;
      break;
    default:
      break;
  }
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      size_t at = static_cast<size_t>(y * pic.Stride + x * bpp);
      if (at + static_cast<size_t>(bpp) > pic.Pix.size()) continue;
      const uint8_t* s = pic.Pix.data() + at;
      uint8_t* d = img->Pix.data() + (y * w + x) * 4;
      uint32_t r = 0, g = 0, b = 0, a = 255;
      switch (pic.Format) {
        case PixelFormat::kRGBAPremul:
          d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
          continue;
        case PixelFormat::kRGBA:
          r = s[0], g = s[1], b = s[2], a = s[3];
          break;
        case PixelFormat::kBGRA:
          b = s[0], g = s[1], r = s[2], a = s[3];
          break;
        case PixelFormat::kGray:
          r = g = b = s[0];
          break;
        case PixelFormat::kGrayAlpha:
          r = g = b = s[0], a = s[1];
          break;
        case PixelFormat::kRGB:
          r = s[0], g = s[1], b = s[2];
          break;
      }
      d[0] = Mul255(r, a), d[1] = Mul255(g, a), d[2] = Mul255(b, a), d[3] = static_cast<uint8_t>(a);
    }
  }
  return img;
}

uint32_t Scene::AddGlyphTransform(const Affine& t) {
  if (!t.Set) return 0;
  GlyphTransforms.push_back(t);
  return static_cast<uint32_t>(GlyphTransforms.size());
}

void Scene::Reset(int64_t width, int64_t height, navo::scene::Color clear) {
  Width = width;
  Height = height;
  Clear = clear;
  Ops.clear();
  Glyphs.clear();
  GlyphTransforms.clear();
  Stops.clear();
  Effects.clear();
  Wide.clear();
  Words.clear();
  Canvases.clear();
  Images.clear();
}

Image* Scene::Keep(std::shared_ptr<Image> img) {
  Image* p = img.get();
  // An image shown by consecutive operations (an icon in a list) is held once.
  if (p != nullptr && (Images.empty() || Images.back().get() != p)) Images.push_back(std::move(img));
  return p;
}

void Scene::EachShown(const std::function<void(const std::shared_ptr<Image>&)>& fn) const {
  for (const auto& img : Images) fn(img);
  for (const EffectOp& e : Effects) {
    for (const auto& img : e.Images) fn(img);
  }
}

void Scene::EachCanvas(const std::function<void(const std::shared_ptr<Image>&)>& fn) const {
  // The walk's state sits behind one pointer, so the visiting function fits std::function's
  // inline storage: a frame without canvases walks its operations without touching the heap.
  struct Walk {
    std::unordered_set<const Image*> seen;
    const std::function<void(const std::shared_ptr<Image>&)>* fn;
    std::function<void(const std::shared_ptr<Image>&)> visit;
  } w{{}, &fn, {}};
  Walk* wp = &w;
  w.visit = [wp](const std::shared_ptr<Image>& img) {
    if (!img || !img->Scene || wp->seen.contains(img.get())) return;
    wp->seen.insert(img.get());
    img->Scene->EachShown(wp->visit);
    (*wp->fn)(img);
  };
  for (const auto& c : Canvases) w.visit(c);
  EachShown(w.visit);
}

std::array<float, 4> Premul(navo::scene::Color c, float opacity) {
  float a = static_cast<float>(c.A) / 255.0f * opacity;
  return {static_cast<float>(c.R) / 255.0f * a, static_cast<float>(c.G) / 255.0f * a,
          static_cast<float>(c.B) / 255.0f * a, a};
}

Radii FitRadii(const Rect& r, const Radii& radii) {
  float f = 1;
  auto fit = [&](float sum, float side) {
    if (sum > side && sum > 0) f = std::min(f, side / sum);
  };
  fit(radii[0] + radii[1], r.W);
  fit(radii[2] + radii[3], r.W);
  fit(radii[3] + radii[0], r.H);
  fit(radii[1] + radii[2], r.H);
  Radii out;
  for (int i = 0; i < 4; i++) out[i] = std::max(radii[i] * f, 0.0f);
  return out;
}

Inner InnerRadii(const Rect& r, const Radii& radii, const std::array<float, 4>& border) {
  float top = border[0], right = border[1], bottom = border[2], left = border[3];
  Inner out;
  out.R = Rect{r.X + left, r.Y + top, r.W - left - right, r.H - top - bottom};
  bool continuous = false;
  for (float v : radii) continuous = continuous || v < 0;
  Radii in{
      std::max(std::fabs(radii[0]) - std::max(top, left), 0.0f),
      std::max(std::fabs(radii[1]) - std::max(top, right), 0.0f),
      std::max(std::fabs(radii[2]) - std::max(bottom, right), 0.0f),
      std::max(std::fabs(radii[3]) - std::max(bottom, left), 0.0f),
  };
  out.Radii = FitRadii(out.R, in);
  if (continuous) {
    for (float& v : out.Radii) v = -v;
  }
  return out;
}

Radii Corners(const Op& op) {
  Radii r = FitRadii(op.Rect, op.Radii);
  if (op.Continuous) {
    for (float& v : r) v = -v;
  }
  return r;
}

bool HasBorder(const Op& op) {
  if (op.BorderColor.A == 0) return false;
  for (float w : op.Border) {
    if (w > 0) return true;
  }
  return false;
}

namespace {

constexpr float kGammaTable[13][4] = {
    {0.0000f, 0.0000f, 0.0000f, 0.0000f},   {0.0166f, -0.0807f, 0.2227f, -0.0751f},
    {0.0350f, -0.1760f, 0.4325f, -0.1370f}, {0.0543f, -0.2821f, 0.6302f, -0.1876f},
    {0.0739f, -0.3963f, 0.8167f, -0.2287f}, {0.0933f, -0.5161f, 0.9926f, -0.2616f},
    {0.1121f, -0.6395f, 1.1588f, -0.2877f}, {0.1300f, -0.7649f, 1.3159f, -0.3080f},
    {0.1469f, -0.8911f, 1.4644f, -0.3234f}, {0.1627f, -1.0170f, 1.6051f, -0.3347f},
    {0.1773f, -1.1420f, 1.7385f, -0.3426f}, {0.1908f, -1.2652f, 1.8650f, -0.3476f},
    {0.2031f, -1.3864f, 1.9851f, -0.3501f},
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::array<float, 4> GammaRatios(float gamma) {
  float g = gamma * 10 + 0.5f;
  // Clamp before converting: NaN and huge values have no integer.
  int i = 10;
  if (g >= 22) {
    i = 22;
  } else if (g > 10) {
    i = std::clamp(static_cast<int>(g), 10, 22);
  }
  const float* row = kGammaTable[i - 10];
  const float a = 4.031434f, b = 4.0156865f;
  return {row[0] * a * 0.25f, row[1] * b * 0.25f, row[2] * a * 0.25f, row[3] * b * 0.25f};
}

namespace {

float Correct(float c, float l, const std::array<float, 4>& r) {
  return Clamp01(c + c * (1 - c) * ((r[0] * l + r[1]) * c + (r[2] * l + r[3])));
}

}  // namespace

float TextCoverage(float coverage, float contrast, float thin, const std::array<float, 3>& color,
                   const std::array<float, 4>& ratios) {
  float lum = 0.3f * color[0] + 0.59f * color[1] + 0.11f * color[2];
  float k = thin + contrast * Clamp01(3 - 4 * lum);
  float c = (1 + k) * coverage / (k * coverage + 1);
  float l = 0.25f * color[0] + 0.5f * color[1] + 0.25f * color[2];
  return Correct(c, l, ratios);
}

std::array<float, 3> SubpixelCoverage(float contrast, float thin, const std::array<float, 3>& coverage,
                                      const std::array<float, 3>& color, const std::array<float, 4>& ratios) {
  float lum = 0.3f * color[0] + 0.59f * color[1] + 0.11f * color[2];
  float k = thin + contrast * Clamp01(3 - 4 * lum);
  std::array<float, 3> out;
  for (int i = 0; i < 3; i++) {
    float c = (1 + k) * coverage[i] / (k * coverage[i] + 1);
    out[i] = Correct(c, color[i], ratios);
  }
  return out;
}

namespace {

float ToLinear(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  float q = (x + 0.055f) / 1.055f;
  return static_cast<float>(std::pow(static_cast<double>(q), 2.4));
}

}  // namespace

std::array<float, 3> Oklab(navo::scene::Color c) {
  float r = ToLinear(static_cast<float>(c.R) / 255.0f);
  float g = ToLinear(static_cast<float>(c.G) / 255.0f);
  float b = ToLinear(static_cast<float>(c.B) / 255.0f);
  float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
  float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
  float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  float l_ = static_cast<float>(std::cbrt(static_cast<double>(l)));
  float m_ = static_cast<float>(std::cbrt(static_cast<double>(m)));
  float s_ = static_cast<float>(std::cbrt(static_cast<double>(s)));
  return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
          1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
          0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

}  // namespace navo::scene
