#include "navo/internal/raster/drawer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "navo/internal/raster/convert.h"

namespace navo::raster {

namespace {

constexpr int64_t kPixelsPerWorker = 131072;

bool GlyphRange(const scene::Scene& s, const scene::Op& op) {
  return op.Start >= 0 && op.Start <= op.End && static_cast<size_t>(op.End) <= s.Glyphs.size();
}

// The pixel box of a float rectangle with one pixel of margin for anti-aliasing.
PixRect Outset(const scene::Rect& r) {
  return Normalized(FloorInt(static_cast<double>(r.X - 1)), FloorInt(static_cast<double>(r.Y - 1)),
                    CeilInt(static_cast<double>(r.X + r.W + 1)), CeilInt(static_cast<double>(r.Y + r.H + 1)));
}

bool SquareRect(const scene::Op& op) {
  if (op.Transform.Set) return false;
  for (float r : op.Radii) {
    if (r != 0) return false;
  }
  return true;
}

bool Covers(const scene::Rect& r, const PixRect& a) {
  return r.X <= static_cast<float>(a.x0) && r.Y <= static_cast<float>(a.y0) &&
         r.X + r.W >= static_cast<float>(a.x1) && r.Y + r.H >= static_cast<float>(a.y1);
}

// Whether the scene's first drawing operation paints every pixel of the area with one opaque
// colour, whatever lay beneath: a square, untransformed, borderless fill of a solid opaque colour
// covering the area, inside clips that cover it too. A window's or a full-window element's
// background is one; clearing the area first would only be painted over.
bool FirstFillCovers(const scene::Scene& s, const PixRect& area) {
  for (const scene::Op& op : s.Ops) {
    if (op.Kind == scene::Kind::kPushClip) {
      if (!SquareRect(op) || !Covers(op.Rect, area)) return false;
      continue;
    }
    return op.Kind == scene::Kind::kFill && SquareRect(op) && op.Paint == scene::Paint::kSolid &&
           op.Wide == 0 && op.Color.A == 255 && OpacityOf(op) == 1.0f && !scene::HasBorder(op) &&
           Covers(op.Rect, area);
  }
  return false;
}

}  // namespace

namespace {

// The union of GlyphBounds over a run of untransformed glyphs with sizes of at least 0 and
// coordinates well inside the float range, from the extremes of their rectangles: the pixel
// rounding keeps order, and every glyph's bounds are then at least two pixels wide and high (none
// is empty, which the union would skip). False, with nothing set, for any other run.
bool PlainRunBounds(const scene::Scene& s, const scene::Op& op, PixRect* out) {
  if (op.Transform.Set || op.Start >= op.End || GeneralPaths()) return false;
  constexpr float kFar = 1.0e6f;
  float x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
  for (int32_t i = op.Start; i < op.End; i++) {
    const scene::Glyph& g = s.Glyphs[static_cast<size_t>(i)];
    float l = g.X - 1, t = g.Y - 1, r = g.X + g.W + 1, b = g.Y + g.H + 1;
    bool plain = g.TransformAt == 0 && g.W >= 0 && g.H >= 0 && l > -kFar && t > -kFar && r < kFar && b < kFar;
    if (!plain) return false;
    x0 = std::min(x0, l), y0 = std::min(y0, t), x1 = std::max(x1, r), y1 = std::max(y1, b);
  }
  *out = PixRect{FloorInt(static_cast<double>(x0)), FloorInt(static_cast<double>(y0)),
                 CeilInt(static_cast<double>(x1)), CeilInt(static_cast<double>(y1))};
  return true;
}

}  // namespace

PixRect GlyphBounds(const scene::Op& op, const scene::Glyph& g, const scene::Affine& own) {
  return Outset(op.Transform.Mul(own).Bounds(scene::Rect{g.X, g.Y, g.W, g.H}));
}

void OpBounds(const scene::Scene& s, std::vector<PixRect>* out, std::vector<PixRect>* clips) {
  OpBoundsKnown(s, {}, 0, 0, out, clips);
}

void OpBoundsKnown(const scene::Scene& s, const std::vector<PixRect>& known, size_t head, size_t tail,
                   std::vector<PixRect>* out, std::vector<PixRect>* clips) {
  using scene::Kind;
  PixRect box{0, 0, s.Width, s.Height};
  clips->clear();
  size_t n = s.Ops.size();
  head = std::min({head, known.size(), n});
  tail = std::min({tail, known.size() - head, n - head});
  for (size_t i = 0; i < n; i++) {
    const scene::Op& op = s.Ops[i];
    const scene::Affine& t = op.Transform;
    if (i < head || i >= n - tail) {
      // Known: only the clip stack follows the operation.
      PixRect k = i < head ? known[i] : known[known.size() - (n - i)];
      if (op.Kind == Kind::kPushClip) {
        clips->push_back(box);
        box = Intersect(box, Outset(t.Bounds(op.Rect)));
      } else if (op.Kind == Kind::kPopClip && !clips->empty()) {
        box = clips->back();
        clips->pop_back();
      }
      out->push_back(k);
      continue;
    }
    PixRect b;
    switch (op.Kind) {
      case Kind::kFill:
      case Kind::kImage:
      case Kind::kEffect:
      case Kind::kHole:
        b = Outset(t.Bounds(op.Rect));
        break;
      case Kind::kShadow:
        if (op.Inset) {
          b = Outset(t.Bounds(op.Cast));
        } else {
          float e = 1.5f * op.Blur + 1;
          b = Outset(
              t.Bounds(scene::Rect{op.Rect.X - e, op.Rect.Y - e, op.Rect.W + 2 * e, op.Rect.H + 2 * e}));
        }
        break;
      case Kind::kGlyphs:
        if (GlyphRange(s, op) && !PlainRunBounds(s, op, &b)) {
          for (int32_t i = op.Start; i < op.End; i++)
            b = Union(b, GlyphBounds(op, s.Glyphs[i], s.GlyphTransform(s.Glyphs[i])));
        }
        break;
      case Kind::kPushClip:
        b = Outset(t.Bounds(op.Rect));
        clips->push_back(box);
        box = Intersect(box, b);
        break;
      case Kind::kPopClip:
        if (!clips->empty()) {
          box = clips->back();
          clips->pop_back();
        }
        break;
      default:
        break;
    }
    out->push_back(Intersect(b, box));
  }
}

namespace {
std::atomic<bool> gGeneralPaths{false};
}  // namespace

void SetGeneralPaths(bool on) { gGeneralPaths.store(on, std::memory_order_relaxed); }
bool GeneralPaths() { return gGeneralPaths.load(std::memory_order_relaxed); }

int64_t Drawer::Processors() {
  // Asked once: the C library reads it from the system's files on every call.
  static const int64_t n = [] {
    unsigned c = std::thread::hardware_concurrency();
    return c == 0 ? int64_t{1} : static_cast<int64_t>(c);
  }();
  return n;
}

std::pair<int64_t, int64_t> Drawer::Split(int64_t w, int64_t h, int64_t rows, int64_t procs) {
  int64_t bands = (rows + h - 1) / rows;
  int64_t n = std::min({(w * h) / kPixelsPerWorker, procs, bands, Team::kMaxMembers});
  return {std::max<int64_t>(n, 1), bands};
}

void Drawer::Draw(Image* dst, const scene::Scene& s, PixRect area, const std::vector<PixRect>& bounds) {
  area = Intersect(area, PixRect{0, 0, dst->W, dst->H});
  BlurImages(s, area, bounds);
  // Segments: everything beneath an effect with a pixel function is drawn before it runs.
  int64_t start = 0;
  scene::EffectPixels* px = nullptr;
  const scene::BackdropImage* b = nullptr;
  for (size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::Kind::kEffect || op.Start < 0 ||
        static_cast<size_t>(op.Start) >= s.Effects.size() || !Overlaps(bounds[i], area)) {
      continue;
    }
    const scene::EffectOp& e = s.Effects[static_cast<size_t>(op.Start)];
    scene::EffectPixels* p = Pixels(e.Effect);
    if (p == nullptr) continue;
    DrawOps(dst, s, area, start, static_cast<int64_t>(i), bounds, px, b);
    b = nullptr;
    if (e.Effect->Backdrop) {
      bd_.Read(*dst, scene::BackdropOf(dst->W, dst->H, op.Transform.Bounds(op.Rect), e.Blur));
      bd_.img.Transform = op.Transform;
      b = &bd_.img;
    }
    scene::Rect r = op.Rect;
    if (e.Masked()) r.X = e.Origin[0], r.Y = e.Origin[1];
    p->Begin(e, r, scene::FitRadii(op.Rect, op.Radii));
    start = static_cast<int64_t>(i);
    px = p;
  }
  DrawOps(dst, s, area, start, static_cast<int64_t>(s.Ops.size()), bounds, px, b);
  if (any_blurred_) {
    blurred_.clear();
    any_blurred_ = false;
  }
}

scene::EffectPixels* Drawer::Pixels(const std::shared_ptr<const scene::Effect>& e) {
  if (!e || !e->Pixels) return nullptr;
  auto it = fx_.find(e.get());
  if (it != fx_.end() && it->second.px) return it->second.px.get();
  FxEntry& entry = fx_[e.get()];
  entry.effect = e;
  entry.px = e->Pixels();
  return entry.px.get();
}

void Drawer::BlurImages(const scene::Scene& s, PixRect area, const std::vector<PixRect>& bounds) {
  for (size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::Kind::kImage || !(op.Blur > 0) || !op.Image || op.Image->W <= 0 ||
        op.Image->H <= 0 || !Overlaps(bounds[i], area)) {
      continue;
    }
    if (!any_blurred_) {
      blurred_.assign(s.Ops.size(), nullptr);
      any_blurred_ = true;
    }
    blurred_[i] = BlurImage(*op.Image, op.Src, op.Blur);
  }
}

void Drawer::DrawOps(Image* dst, const scene::Scene& s, PixRect area, int64_t from, int64_t to,
                     const std::vector<PixRect>& bounds, scene::EffectPixels* px,
                     const scene::BackdropImage* b) {
  if (from >= to && from > 0) return;
  if (Empty(area)) return;
  int64_t rows = px ? 16 : 64;
  auto [n, parts] = Split(area.x1 - area.x0, area.y1 - area.y0, rows, Processors());
  if (static_cast<int64_t>(rs_.size()) < n) rs_.resize(static_cast<size_t>(n));
  for (BandRenderer& r : rs_) r.blurred = any_blurred_ ? &blurred_ : nullptr;
  if (n == 1) {
    rs_[0].RenderArea(dst, &s, area, from, to, bounds, px, b);
    return;
  }
  job_ = Job{dst, &s, area, &bounds, from, to, rows, px, b};
  job_.listed = !GeneralPaths();
  if (job_.listed) ListBands(parts);
  if (!bands_.HasWork()) bands_.SetWork([this](int64_t m, int64_t p) { Band(m, p); });
  bands_.Run(n, parts);
  job_ = Job{};
}

void Drawer::ListBands(int64_t parts) {
  const std::vector<scene::Op>& ops = job_.s->Ops;
  const std::vector<PixRect>& bounds = *job_.bounds;
  const PixRect& area = job_.area;
  // The bands [first, last] an operation is walked in: every band for a clip, which the clip
  // stack follows wherever it draws; the bands its bounds overlap for a drawing operation of
  // [from, to); none for the others, which RenderArea skips.
  auto range = [&](int64_t i, int64_t* first, int64_t* last) {
    scene::Kind k = ops[static_cast<size_t>(i)].Kind;
    if (k == scene::Kind::kPushClip || k == scene::Kind::kPopClip) {
      *first = 0, *last = parts - 1;
      return true;
    }
    const PixRect& r = bounds[static_cast<size_t>(i)];
    if (i < job_.from || !Overlaps(r, area)) return false;
    *first = (std::max(r.y0, area.y0) - area.y0) / job_.rows;
    *last = std::min((std::min(r.y1, area.y1) - 1 - area.y0) / job_.rows, parts - 1);
    return true;
  };
  band_at_.assign(static_cast<size_t>(parts + 1), 0);
  int64_t first = 0, last = 0;
  for (int64_t i = 0; i < job_.to; i++) {
    if (!range(i, &first, &last)) continue;
    for (int64_t p = first; p <= last; p++) band_at_[static_cast<size_t>(p + 1)]++;
  }
  for (int64_t p = 0; p < parts; p++)
    band_at_[static_cast<size_t>(p + 1)] += band_at_[static_cast<size_t>(p)];
  band_ops_.resize(static_cast<size_t>(band_at_[static_cast<size_t>(parts)]));
  fill_at_.assign(band_at_.begin(), band_at_.end() - 1);
  for (int64_t i = 0; i < job_.to; i++) {
    if (!range(i, &first, &last)) continue;
    for (int64_t p = first; p <= last; p++)
      band_ops_[static_cast<size_t>(fill_at_[static_cast<size_t>(p)]++)] = static_cast<int32_t>(i);
  }
}

void Drawer::Band(int64_t member, int64_t part) {
  int64_t y0 = job_.area.y0 + part * job_.rows;
  int64_t y1 = std::min(y0 + job_.rows, job_.area.y1);
  std::span<const int32_t> list;
  bool listed = job_.listed;
  if (listed) {
    list = std::span<const int32_t>(
        band_ops_.data() + band_at_[static_cast<size_t>(part)],
        static_cast<size_t>(band_at_[static_cast<size_t>(part + 1)] - band_at_[static_cast<size_t>(part)]));
  }
  rs_[static_cast<size_t>(member)].RenderArea(job_.dst, job_.s, PixRect{job_.area.x0, y0, job_.area.x1, y1},
                                              job_.from, job_.to, *job_.bounds, job_.px, job_.b,
                                              listed ? &list : nullptr);
}

bool GlyphRangeOK(const scene::Scene& s, int64_t start, int64_t end) {
  return start >= 0 && start <= end && end <= static_cast<int64_t>(s.Glyphs.size());
}

void BandRenderer::RenderArea(Image* dst, const scene::Scene* s, PixRect area, int64_t from, int64_t to,
                              const std::vector<PixRect>& bounds, scene::EffectPixels* px,
                              const scene::BackdropImage* b, const std::span<const int32_t>* list) {
  using scene::Kind;
  dst_ = dst;
  s_ = s;
  clips_.clear();
  span_buf_.clear();
  area_ = Intersect(area, PixRect{0, 0, dst->W, dst->H});
  if (Empty(area_)) return;
  if (from == 0 && !FirstFillCovers(*s, area_)) Clear(s->Clear);
  UpdateBounds();
  int64_t n = list ? static_cast<int64_t>(list->size()) : to;
  for (int64_t at = 0; at < n; at++) {
    int64_t i = list ? int64_t{(*list)[static_cast<size_t>(at)]} : at;
    const scene::Op& op = s->Ops[static_cast<size_t>(i)];
    if (op.Kind == Kind::kPushClip) {
      PushClip(op);
      continue;
    }
    if (op.Kind == Kind::kPopClip) {
      PopClip();
      continue;
    }
    if (i < from || !Overlaps(bounds[static_cast<size_t>(i)], area_)) continue;
    switch (op.Kind) {
      case Kind::kFill:
        if (op.Transform.Set) {
          Transformed(op);
        } else {
          Fill(op);
        }
        break;
      case Kind::kShadow:
        if (op.Transform.Set) {
          Transformed(op);
        } else if (op.Inset) {
          InsetShadow(op);
        } else {
          Shadow(op);
        }
        break;
      case Kind::kGlyphs: {
        if (!GlyphRangeOK(*s, op.Start, op.End)) break;
        bool transformed = op.Transform.Set;
        for (int32_t g = op.Start; g < op.End && !transformed; g++) {
          transformed = s->Glyphs[static_cast<size_t>(g)].TransformAt != 0;
        }
        if (transformed) {
          TransformedGlyphs(op);
        } else {
          Glyphs(op);
        }
        break;
      }
      case Kind::kImage: {
        const BlurredImage* bl = blurred ? (*blurred)[static_cast<size_t>(i)].get() : nullptr;
        const scene::Op* draw = &op;
        scene::Op copy;
        if (bl) {
          copy = op;
          copy.Image = bl->img.get();
          copy.Src = bl->src;
          copy.Blur = 0;
          draw = &copy;
        }
        if (draw->Transform.Set) {
          Transformed(*draw);
        } else {
          DrawImage(*draw);
        }
        break;
      }
      case Kind::kEffect: {
        if (i != from || px == nullptr) break;
        const scene::EffectOp& e = s->Effects[static_cast<size_t>(op.Start)];
        if (e.Masked()) {
          MaskedEffect(op, e, px);
        } else if (op.Transform.Set) {
          Transformed(op, px, b);
        } else {
          Effect(op, px, b);
        }
        break;
      }
      case Kind::kHole:
        if (op.Transform.Set) {
          Transformed(op);
        } else {
          Hole(op);
        }
        break;
      default:
        break;
    }
  }
}

void BandRenderer::Clear(scene::Color c) {
  float a = c.A / 255.0f;
  uint8_t px[4] = {To8(c.B / 255.0f * a), To8(c.G / 255.0f * a), To8(c.R / 255.0f * a), To8(a)};
  int64_t w = area_.x1 - area_.x0;
  uint8_t* first = Row(area_.y0) + area_.x0 * 4;
  for (int64_t x = 0; x < w; x++) std::memcpy(first + x * 4, px, 4);
  for (int64_t y = area_.y0 + 1; y < area_.y1; y++) {
    std::memcpy(Row(y) + area_.x0 * 4, first, static_cast<size_t>(w * 4));
  }
}

void BandRenderer::UpdateBounds() {
  x0 = area_.x0, y0 = area_.y0, x1 = area_.x1, y1 = area_.y1;
  for (const Clip& c : clips_) {
    if (!c.valid) {
      x1 = x0, y1 = y0;
      return;
    }
    scene::Rect r = c.transform.Bounds(c.shape.r);
    x0 = std::max(x0, FloorInt(static_cast<double>(r.X)));
    y0 = std::max(y0, FloorInt(static_cast<double>(r.Y)));
    x1 = std::min(x1, CeilInt(static_cast<double>(r.X + r.W)));
    y1 = std::min(y1, CeilInt(static_cast<double>(r.Y + r.H)));
  }
}

void BandRenderer::PushClip(const scene::Op& op) {
  Clip c;
  scene::Radii radii = scene::Corners(op);
  c.shape = NewShape(op.Rect, radii);
  c.round = false;
  for (float v : radii) c.round = c.round || v != 0 || std::isnan(v);
  c.transform = op.Transform;
  c.valid = op.Transform.Inverse(&c.inverse);
  c.spans = -1;
  if (c.shape.continuous && !c.transform.Set) {
    c.spans = static_cast<int64_t>(span_buf_.size());
    span_buf_.resize(span_buf_.size() + static_cast<size_t>(2 * (area_.y1 - area_.y0)), kSpanUnknown);
  }
  clips_.push_back(c);
  UpdateBounds();
}

void BandRenderer::PopClip() {
  if (clips_.empty()) return;
  if (clips_.back().spans >= 0) span_buf_.resize(static_cast<size_t>(clips_.back().spans));
  clips_.pop_back();
  UpdateBounds();
}

float BandRenderer::ClipCoverage(int64_t x, int64_t y) {
  float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  float c = 1;
  for (const Clip& k : clips_) {
    if (k.transform.Set) {
      if (!k.valid) return 0;
      c *= TransformedCoverage(k.shape, k.transform, k.inverse, cx, cy);
    } else if (k.round) {
      c *= Coverage(k.shape, cx, cy);
    } else {
      const scene::Rect& r = k.shape.r;
      c *= std::clamp(std::min(cx - r.X, r.X + r.W - cx) + 0.5f, 0.0f, 1.0f) *
           std::clamp(std::min(cy - r.Y, r.Y + r.H - cy) + 0.5f, 0.0f, 1.0f);
    }
    if (c == 0) return 0;
  }
  return c;
}

std::pair<int64_t, int64_t> BandRenderer::ClipSolid(int64_t y) {
  int64_t lo = x0, hi = x1;
  for (const Clip& k : clips_) {
    if (k.transform.Set) return {lo, lo};
    std::pair<int64_t, int64_t> span;
    if (k.spans >= 0 && y >= area_.y0 && y < area_.y1) {
      size_t at = static_cast<size_t>(k.spans + 2 * (y - area_.y0));
      if (span_buf_[at] == kSpanUnknown) {
        auto sp = SolidSpan(k.shape, static_cast<float>(y), static_cast<float>(y + 1));
        span_buf_[at] = static_cast<int32_t>(std::clamp<int64_t>(sp.first, INT32_MIN + 1, INT32_MAX));
        span_buf_[at + 1] = static_cast<int32_t>(std::clamp<int64_t>(sp.second, INT32_MIN + 1, INT32_MAX));
      }
      span = {span_buf_[at], span_buf_[at + 1]};
    } else {
      span = SolidSpan(k.shape, static_cast<float>(y), static_cast<float>(y + 1));
    }
    lo = std::max(lo, span.first);
    hi = std::min(hi, span.second);
  }
  return {lo, hi};
}

bool BandRenderer::PixelBounds(const scene::Rect& r, int64_t* bx0, int64_t* by0, int64_t* bx1,
                               int64_t* by1) const {
  *bx0 = std::max(x0, FloorInt(static_cast<double>(r.X)));
  *bx1 = std::min(x1, CeilInt(static_cast<double>(r.X + r.W)));
  *by0 = std::max(y0, FloorInt(static_cast<double>(r.Y)));
  *by1 = std::min(y1, CeilInt(static_cast<double>(r.Y + r.H)));
  return *bx0 < *bx1 && *by0 < *by1;
}

#if defined(__SSE2__)
namespace {

// How many of the 4 x 4 samples of the pixel at centre (x, y) have a distance to the rounded
// rectangle s at or below 0: the scalar sample loop of TransformedCoverage with its exact
// arithmetic (the point mapping of an affine inverse and SDRoundRect), one sample row of four
// at a time. The min and max operands are ordered to match std::min and std::max with NaN.
int InsideSamples(const Shape& s, const scene::Affine& inv, float x, float y) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 sign = _mm_set1_ps(-0.0f);
  const float hw = s.r.W / 2, hh = s.r.H / 2;
  const __m128 vhw = _mm_set1_ps(hw), vhh = _mm_set1_ps(hh);
  const __m128 ox = _mm_set1_ps(s.r.X), oy = _mm_set1_ps(s.r.Y);
  const __m128 k0 = _mm_set1_ps(s.radii[0]), k1 = _mm_set1_ps(s.radii[1]);
  const __m128 k2 = _mm_set1_ps(s.radii[2]), k3 = _mm_set1_ps(s.radii[3]);
  const __m128 vA = _mm_set1_ps(inv.A), vB = _mm_set1_ps(inv.B), vC = _mm_set1_ps(inv.C);
  const __m128 vD = _mm_set1_ps(inv.D), vX = _mm_set1_ps(inv.X), vY = _mm_set1_ps(inv.Y);
  // Sample columns: x + (j + 0.5) x 0.25 - 0.5.
  const __m128 px = _mm_sub_ps(
      _mm_add_ps(_mm_set1_ps(x),
                 _mm_setr_ps((0 + 0.5f) * 0.25f, (1 + 0.5f) * 0.25f, (2 + 0.5f) * 0.25f, (3 + 0.5f) * 0.25f)),
      _mm_set1_ps(0.5f));
  const __m128 apx = _mm_mul_ps(vA, px), bpx = _mm_mul_ps(vB, px);
  // Each lane counts its inside samples down from 0 (a true comparison is -1).
  __m128i count = _mm_setzero_si128();
  for (int i = 0; i < 4; i++) {
    __m128 py = _mm_set1_ps(y + (i + 0.5f) * 0.25f - 0.5f);
    __m128 lx = _mm_add_ps(_mm_add_ps(apx, _mm_mul_ps(vC, py)), vX);
    __m128 ly = _mm_add_ps(_mm_add_ps(bpx, _mm_mul_ps(vD, py)), vY);
    __m128 dx = _mm_sub_ps(_mm_sub_ps(lx, ox), vhw), dy = _mm_sub_ps(_mm_sub_ps(ly, oy), vhh);
    // Corner radius by quadrant; a NaN coordinate takes the last corner, as the scalar chain.
    __m128 xl = _mm_cmplt_ps(dx, zero), yl = _mm_cmplt_ps(dy, zero);
    __m128 xg = _mm_cmpge_ps(dx, zero), yg = _mm_cmpge_ps(dy, zero);
    __m128 m0 = _mm_and_ps(xl, yl);
    __m128 m1 = _mm_andnot_ps(m0, _mm_and_ps(xg, yl));
    __m128 m2 = _mm_andnot_ps(_mm_or_ps(m0, m1), _mm_and_ps(xg, yg));
    __m128 m3 = _mm_andnot_ps(_mm_or_ps(_mm_or_ps(m0, m1), m2), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    __m128 k = _mm_or_ps(_mm_or_ps(_mm_and_ps(m0, k0), _mm_and_ps(m1, k1)),
                         _mm_or_ps(_mm_and_ps(m2, k2), _mm_and_ps(m3, k3)));
    __m128 qx = _mm_add_ps(_mm_sub_ps(_mm_andnot_ps(sign, dx), vhw), k);
    __m128 qy = _mm_add_ps(_mm_sub_ps(_mm_andnot_ps(sign, dy), vhh), k);
    // std::max(q, 0) is q < 0 ? 0 : q, which _mm_max_ps(0, q) gives; likewise below.
    __m128 mx = _mm_max_ps(zero, qx), my = _mm_max_ps(zero, qy);
    __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)));
    __m128 far = _mm_min_ps(zero, _mm_max_ps(qy, qx));
    __m128 d = _mm_sub_ps(_mm_add_ps(len, far), k);
    count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmple_ps(d, zero)));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
  return -(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

}  // namespace
#endif

float TransformedCoverage(const Shape& s, const scene::Affine& t, const scene::Affine& inverse, float x,
                          float y) {
  if (!inverse.Set) return Coverage(s, x, y);
  auto l = inverse.Point(x, y);
  if (t.Perspective() && t.G * l[0] + t.H * l[1] + 1 <= 0) return 0;
  auto dist = [&](float lx, float ly) {
    if (s.continuous) return s.ContDist(lx, ly).first;
    return scene::SDRoundRect(s.r, lx, ly, s.radii);
  };
  float d = dist(l[0], l[1]);
  auto p = inverse.VectorAt(x, y, 0.5f, 0.5f), q = inverse.VectorAt(x, y, 0.5f, -0.5f);
  float m = std::max(std::fabs(p[0]) + std::fabs(p[1]), std::fabs(q[0]) + std::fabs(q[1]));
  if (d < -2 * m) return 1;
  if (d > 2 * m) return 0;
  int count = 0;
#if defined(__SSE2__)
  if (!s.continuous && !inverse.Perspective()) return InsideSamples(s, inverse, x, y) * 0.0625f;
#endif
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      auto sp = inverse.Point(x + (j + 0.5f) * 0.25f - 0.5f, y + (i + 0.5f) * 0.25f - 0.5f);
      if (dist(sp[0], sp[1]) <= 0) count++;
    }
  }
  return count * 0.0625f;
}

}  // namespace navo::raster
