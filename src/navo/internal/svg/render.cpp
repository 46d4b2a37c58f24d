// The renderer: walks the render tree with a matrix and a group opacity, covers shapes with the
// vector rasterizer, paints colours and gradients, realises opacity, clips and masks with
// recycled layers and composites with exact 8-bit source-over. One draw is bounded: at most
// kMaxLiveLayers layers at once and a budget of covered, painted and composited pixels plus
// flattened points; past it the rest of the document is not drawn.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "navo/internal/svg/internal.h"
#include "navo/internal/vec/rasterizer.h"

namespace navo::svg {

namespace {
// DrawNode charges this per visit in the same units as pixels and points, so an empty node uses as
// much budget as a 16 by 16 pixel area.
constexpr int64_t kNodeCost = 256;
// Cleared layers a pooled renderer may hold between draws. At 1000 by 1000 pixels each takes
// 4,000,000 bytes, so up to 16,000,000 stay allocated.
constexpr size_t kKeptLayers = 4;
}  // namespace

// The source must be premultiplied: r, g and b at most a, so the sums fit a byte. For example r =
// 50, a = 102 over an opaque 200 gives k = 153 and 50 + 120 = 170, with alpha 102 + 153 = 255.
void Over(uint8_t* d, int r, int g, int b, int a) {
  int k = 255 - a;
  d[0] = uint8_t(r + Div255(d[0] * k));
  d[1] = uint8_t(g + Div255(d[1] * k));
  d[2] = uint8_t(b + Div255(d[2] * k));
  d[3] = uint8_t(a + Div255(d[3] * k));
}


// Colour and opacity are multiplied as doubles and rounded once, to the nearest byte. White at
// opacity 0.5 gives 128 in all four channels.
void Premul(const RGBA& c, double opacity, int out[4]) {
  double a = Clamp01(c.a * opacity);
  // Converting NaN to int is undefined, so a NaN alpha becomes fully transparent.
  if (std::isnan(a)) a = 0;
  out[0] = int(std::floor(Clamp01(c.r) * a * 255 + 0.5));
  out[1] = int(std::floor(Clamp01(c.g) * a * 255 + 0.5));
  out[2] = int(std::floor(Clamp01(c.b) * a * 255 + 0.5));
  out[3] = int(std::floor(255 * a + 0.5));
}

// An empty rectangle is neutral here; otherwise a fresh layer's empty dirty area would drag the
// result towards its own coordinates.
IRect UnionRect(const IRect& p, const IRect& q) {
  if (p.Empty()) return q;
  if (q.Empty()) return p;
  return {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1), std::max(p.y1, q.y1)};
}

// Returns whether the point is painted and, if so, its offset along the stops. PaintCov turns that
// offset into a table index without a range check, so a true result must carry a value from 0 to
// 1.
std::pair<bool, double> Gradient::At(double x, double y) const {
  double t;
  if (!radial) {
    double dx = x2 - x1, dy = y2 - y1, l2 = dx * dx + dy * dy;
    // A zero-length axis has no direction to project on; offset 1 selects the end of the gradient
    // and avoids dividing by zero.
    if (l2 == 0) return {true, 1};
    t = ((x - x1) * dx + (y - y1) * dy) / l2;
  } else {
    if (r <= 0) return {true, 1};
    // Finds t for which the point lies on the circle interpolated between (fx, fy, fr) and (cx,
    // cy, r), that is A*t*t - 2*B*t + C = 0. With both centres at 0, fr = 0 and r = 10, the point
    // (5, 0) gives A = -100, B = 0, C = 25 and roots -0.5 and 0.5, of which 0.5 is taken.
    double cdx = cx - fx, cdy = cy - fy, dr = r - fr, pdx = x - fx, pdy = y - fy;
    double A = cdx * cdx + cdy * cdy - dr * dr, B = pdx * cdx + pdy * cdy + fr * dr,
           C = pdx * pdx + pdy * pdy - fr * fr;
    // With A near zero the equation is linear, and the quadratic formula would divide by almost
    // nothing.
    if (std::fabs(A) < 1e-12) {
      if (B == 0) return {false, 0};
      t = C / (2 * B);
    } else {
      double D = B * B - A * C;
      if (D < 0) return {false, 0};
      double sq = std::sqrt(D), t1 = (B + sq) / A, t2 = (B - sq) / A;
      // A may be negative, so t1 is not necessarily the larger root. The larger one wins unless
      // its circle would have a negative radius; then the smaller is tried under the same test.
      t = std::max(t1, t2);
      if (fr + t * dr < 0) {
        t = std::min(t1, t2);
        if (fr + t * dr < 0) return {false, 0};
      }
    }
  }
  if (spread == 1) {
    // Reflection has period 2 and is symmetric about 0, so the sign can be dropped: 1.3 and -1.3
    // both become 0.7.
    t = std::fmod(std::fabs(t), 2.0);
    if (t > 1) t = 2 - t;
  } else if (spread == 2) {
    // Subtracting the floor also handles negative values: -0.25 becomes 0.75.
    t = t - std::floor(t);
  } else {
    t = Clamp01(t);
  }
  // Written so that a NaN fails the test and the point is left unpainted.
  if (t >= 0 && t <= 1) return {true, t};
  return {false, 0};
}

// Holds the scratch state of one draw at a time. flat, dashed, outline and cov are shared by the
// methods and overwritten by the next shape, so a result of Cover must be used before anything
// else is covered.
class Renderer {
 public:
  int w = 0, h = 0;
  RGBA current;
  vec::Rasterizer z;
  std::vector<uint8_t> cov;
  Polys flat, dashed, outline;
  Stroker stroker;
  // Layers ready for reuse. Each has the size w by h and all-zero pixels, which TakeLayer relies
  // on when it hands one out without clearing it.
  std::vector<std::unique_ptr<Layer>> free;
  int live = 0;
  int64_t work = 0;

  // Kept layers have the old size, and rows are addressed through w, so a change of size must drop
  // them.
  void SetSize(int nw, int nh) {
    if (nw != w || nh != h) {
      w = nw;
      h = nh;
      free.clear();
    }
  }

  // The sum is kept even when the answer is false, so once the budget is passed later charges fail
  // too, until DrawDoc sets work back to 0.
  bool Charge(int64_t n) {
    work += n;
    return work <= kDrawBudget;
  }
  bool Spent() const { return work > kDrawBudget; }

  // Hands out a transparent layer, or null when the count or the total bytes would pass the limit;
  // callers must handle null. Each layer obtained has to go back through Release, or live stays
  // too high for the rest of the draw.
  std::unique_ptr<Layer> TakeLayer() {
    int64_t bytes = int64_t(w) * h * 4;
    if (live >= kMaxLiveLayers || (live + 1) * bytes > kMaxLiveLayerBytes) return nullptr;
    live++;
    if (!free.empty()) {
      auto l = std::move(free.back());
      free.pop_back();
      return l;
    }
    auto l = std::make_unique<Layer>();
    l->pix.assign(size_t(bytes), 0);
    return l;
  }

  // Clears just the dirty rectangle, which is cheaper than the whole layer but means that code
  // writing pixels must also extend dirty. Pixels left outside it would show up in the next use of
  // the layer.
  void Release(std::unique_ptr<Layer> l) {
    if (!l) return;
    live--;
    const IRect& d = l->dirty;
    if (!d.Empty())
      for (int y = d.y0; y < d.y1; y++)
        std::fill_n(l->pix.begin() + (int64_t(y) * w + d.x0) * 4, size_t(d.x1 - d.x0) * 4, 0);
    l->dirty = {};
    free.push_back(std::move(l));
  }

  void DrawNode(const Node& n, Layer* L, double x, const Matrix& M);
  void Content(const Node& n, Layer* L, double x, const Matrix& m);
  void Fill(const Shape& s, Layer* L, double x, const Box& bbox, const Matrix& m);
  void StrokeShape(const Shape& s, Layer* L, double x, const Box& bbox, const Matrix& m);
  bool Cover(const Polys& P, bool evenOdd, IRect* r);
  void PaintCov(Layer* L, const IRect& R, const Paint& p, double o, const Box& bbox, const Matrix& m);
  void Composite(Layer* L, const Layer& T, double x);
  void Scale(Layer* L, const std::vector<uint8_t>& mask);
  void Clip(Layer* L, const ClipDef& C, bool hasBox, const Box& bbox, const Matrix& m);
  void ClipMask(const ClipDef& C, bool hasBox, const IRect& R, const Box& bbox, const Matrix& m,
                std::vector<uint8_t>* mask, int depth);
  void ClipNode(const Node& n, const IRect& R, std::vector<uint8_t>* mask, const Matrix& M);
  void MaskLayer(Layer* L, const MaskDef& D, bool hasBox, const Box& bbox, const Matrix& m);
};

// Opacity is passed down to the paint where possible. A group with overlapping content needs its
// own layer: two opaque shapes at 0.5 would give alpha 0.75 where they overlap if faded
// separately, but 0.5 as a group.
void Renderer::DrawNode(const Node& n, Layer* L, double x, const Matrix& M) {
  x *= n.opacity;
  // Every visit costs something, so shared masks whose content is masked again cannot fan out
  // without bound.
  if (!(x > 0) || !Charge(kNodeCost)) return;
  Matrix m = Mul(M, n.m);
  if (!n.clip && !n.mask && (n.opacity >= 1 || n.single)) {
    Content(n, L, x, m);
    return;
  }
  auto T = TakeLayer();
  if (!T) return;  // too many layers held at once: this subtree is not drawn
  // Content is drawn at full opacity because Composite applies x; passing x here as well would
  // apply it twice.
  Content(n, T.get(), 1, m);
  if (n.clip) Clip(T.get(), *n.clip, n.hasBox, n.bbox, m);
  if (n.mask) MaskLayer(T.get(), *n.mask, n.hasBox, n.bbox, m);
  Composite(L, *T, x);
  Release(std::move(T));
}

void Renderer::Content(const Node& n, Layer* L, double x, const Matrix& m) {
  if (n.shape) {
    if (n.shape->strokeFirst) {
      StrokeShape(*n.shape, L, x, n.bbox, m);
      Fill(*n.shape, L, x, n.bbox, m);
    } else {
      Fill(*n.shape, L, x, n.bbox, m);
      StrokeShape(*n.shape, L, x, n.bbox, m);
    }
    return;
  }
  // Kids are drawn in list order, so later ones cover earlier ones.
  for (const auto& k : n.kids) DrawNode(*k, L, x, m);
}

void Renderer::Fill(const Shape& s, Layer* L, double x, const Box& bbox, const Matrix& m) {
  if (s.fill.kind == 0 || Spent()) return;
  flat.Reset();
  Flatten(*s.path, true, &flat, m);
  if (!Charge(int64_t(flat.pts.size()))) return;
  IRect r;
  if (Cover(flat, s.evenOdd, &r)) PaintCov(L, r, s.fill, x * s.fillOpacity, bbox, m);
}

// The outline is built in the shape's own units and m is applied to it afterwards, so a matrix
// that scales x and y differently also distorts the line width.
void Renderer::StrokeShape(const Shape& s, Layer* L, double x, const Box& bbox, const Matrix& m) {
  if (s.stroke.kind == 0 || !(s.width > 0) || Spent()) return;
  double k = Stretch(m);
  // k is a divisor for the tolerance below, so a zero, NaN or infinite stretch ends the stroke
  // here.
  if (!(k > 0) || !std::isfinite(k)) return;
  flat.Reset();
  Flatten(*s.path, false, &flat, m);
  if (!Charge(int64_t(flat.pts.size()))) return;
  const Polys* src = &flat;
  if (s.dashes && !s.dashes->empty()) {
    dashed.Reset();
    Dash(flat, *s.dashes, &dashed, 65536, s.dashOffset);
    if (!Charge(int64_t(dashed.pts.size()))) return;
    src = &dashed;
  }
  outline.Reset();
  stroker.hw = 0.5 * s.width;
  stroker.join = vec::Join(s.join);
  stroker.cap = vec::Cap(s.cap);
  stroker.miter = s.miter;
  // The tolerance is in shape units; dividing by the stretch keeps it near 0.1 pixel after the
  // transform. At a stretch of 4 it is 0.025.
  stroker.tol = 0.1 / k;
  stroker.out = &outline;
  stroker.Stroke(*src);
  if (!Charge(int64_t(outline.pts.size()))) return;
  outline.Transform(m);
  IRect r;
  // The outline consists of overlapping pieces, so even-odd filling would punch holes where they
  // meet.
  if (Cover(outline, false, &r)) PaintCov(L, r, s.stroke, x * s.strokeOpacity, bbox, m);
}

// Rasterizes P into cov for its bounding box cut to the canvas. On success *out gives that box,
// and cov has one byte per pixel with the box width as row length; on false *out is left
// untouched.
bool Renderer::Cover(const Polys& P, bool evenOdd, IRect* out) {
  if (P.Len() == 0) return false;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const double lim = 16777216;
  for (const Point& p : P.pts) {
    // The limit is 2^24, up to which float holds every integer, and it keeps the int conversions
    // below in range. One point outside it, or a NaN, drops the whole shape.
    if (!(p.x > -lim && p.x < lim && p.y > -lim && p.y < lim)) return false;
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // The upper bounds are exclusive with one spare pixel: x from 1.2 to 3.5 gives columns 1 up to
  // but not including 5.
  IRect r{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1};
  r.x0 = std::max(r.x0, 0);
  r.y0 = std::max(r.y0, 0);
  r.x1 = std::min(r.x1, w);
  r.y1 = std::min(r.y1, h);
  if (r.Empty()) return false;
  int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
  // The rasterizer's work: the rows every edge crosses (clipped to the area) and the mask.
  int64_t rows = 0;
  for (int64_t i = 0; i < P.Len(); i++) {
    std::span<const Point> poly = P.At(i).pts;
    for (size_t k = 0; k < poly.size(); k++) {
      const Point& p = poly[k];
      const Point& q = poly[k + 1 < poly.size() ? k + 1 : 0];
      double lo = std::max(std::min(p.y, q.y), double(r.y0)), hi = std::min(std::max(p.y, q.y), double(r.y1));
      // Horizontal edges and those outside the rows add nothing. An edge from y = 2.5 to 10 counts
      // 7 + 1 = 8 rows.
      if (hi > lo) rows += int64_t(hi - lo) + 1;
    }
  }
  if (!Charge(rows + int64_t(rw) * rh)) return false;
  z.Reset(rw, rh);
  for (int64_t i = 0; i < P.Len(); i++) {
    std::span<const Point> poly = P.At(i).pts;
    // Coordinates are made relative to the box while still double, so less precision is lost in
    // the narrowing to float.
    z.MoveTo(float(poly[0].x - r.x0), float(poly[0].y - r.y0));
    for (size_t k = 1; k < poly.size(); k++) z.LineTo(float(poly[k].x - r.x0), float(poly[k].y - r.y0));
    z.ClosePath();
  }
  cov.resize(size_t(rw) * size_t(rh));
  if (evenOdd) z.MaskEvenOdd(cov.data(), rw);
  else z.Mask(cov.data(), rw);
  *out = r;
  return true;
}

// Blends paint p into L through the coverage left by the last Cover call, so R must be the
// rectangle that call returned. Kind 1 is a fixed colour, 2 the current colour and 3 a gradient.
void Renderer::PaintCov(Layer* L, const IRect& R, const Paint& p, double o, const Box& bbox,
                        const Matrix& m) {
  int rw = R.x1 - R.x0;
  if (p.kind == 1 || p.kind == 2) {
    int c[4];
    Premul(p.kind == 1 ? p.color : current, o, c);
    if (c[3] == 0) return;
    for (int y = R.y0; y < R.y1; y++) {
      const uint8_t* cv = cov.data() + size_t(y - R.y0) * size_t(rw);
      uint8_t* d = L->pix.data() + (int64_t(y) * w + R.x0) * 4;
      for (int x = 0; x < rw; x++, d += 4) {
        int k = cv[x];
        if (k == 0) continue;
        if (k == 255 && c[3] == 255) {
          d[0] = uint8_t(c[0]), d[1] = uint8_t(c[1]), d[2] = uint8_t(c[2]), d[3] = 255;
        } else {
          Over(d, Div255(c[0] * k), Div255(c[1] * k), Div255(c[2] * k), Div255(c[3] * k));
        }
      }
    }
  } else if (p.kind == 3 && p.grad) {
    const Gradient& G = *p.grad;
    Matrix g = m;
    if (G.bbox) {
      // Box units on a box without width or height have no usable scale, so nothing is painted.
      if (bbox.w == 0 || bbox.h == 0) return;
      g = Mul(g, Matrix{bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
    }
    g = Mul(g, G.m);
    // Pixels are mapped back into gradient space, which needs the inverse; a matrix without one
    // paints nothing.
    auto [inv, ok] = Invert(g);
    if (!ok) return;
    // Colours are computed once for 256 offsets, opacity included, so each pixel needs only a
    // lookup. At least one stop is required, as stops[0] is read unconditionally.
    int lut[256][4];
    size_t j = 0, ns = G.stops.size();
    for (int i = 0; i < 256; i++) {
      double t = i / 255.0;
      while (j + 1 < ns && t >= G.stops[j + 1].offset) j++;
      auto colorOf = [&](const Stop& s) {
        RGBA c = s.current ? current : s.color;
        c.a *= s.opacity;
        return c;
      };
      RGBA c;
      if (t <= G.stops[0].offset) {
        c = colorOf(G.stops[0]);
      } else if (j + 1 >= ns) {
        c = colorOf(G.stops[j]);
      } else {
        RGBA a = colorOf(G.stops[j]), b = colorOf(G.stops[j + 1]);
        // The divisor is positive: j has moved past each next stop whose offset t has reached.
        // Stops at 0, 0.5, 0.5 and 1 thus give a hard edge, with entry 127 blending the first pair
        // and entry 128 the last.
        double f = (t - G.stops[j].offset) / (G.stops[j + 1].offset - G.stops[j].offset);
        c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
      }
      Premul(c, o, lut[i]);
    }
    for (int y = R.y0; y < R.y1; y++) {
      const uint8_t* cv = cov.data() + size_t(y - R.y0) * size_t(rw);
      uint8_t* d = L->pix.data() + (int64_t(y) * w + R.x0) * 4;
      for (int x = 0; x < rw; x++, d += 4) {
        int k = cv[x];
        if (k == 0) continue;
        // Samples at the pixel centre, hence the added 0.5.
        Point uv = Apply(inv, R.x0 + x + 0.5, y + 0.5);
        auto [in, t] = G.At(uv.x, uv.y);
        if (!in) continue;
        const int* e = lut[int(std::floor(255 * t + 0.5))];
        Over(d, Div255(e[0] * k), Div255(e[1] * k), Div255(e[2] * k), Div255(e[3] * k));
      }
    }
  } else {
    return;
  }
  // Adds the whole of R even if some pixels stayed untouched; dirty has to contain all written
  // pixels but may be larger.
  L->dirty = UnionRect(L->dirty, R);
}

// Both layers have the canvas size, so the same offset addresses the same pixel in each. If the
// budget does not cover the area, T is left out entirely.
void Renderer::Composite(Layer* L, const Layer& T, double x) {
  const IRect& d = T.dirty;
  if (d.Empty()) return;
  if (!Charge(int64_t(d.x1 - d.x0) * (d.y1 - d.y0))) return;
  int k = int(std::floor(255 * Clamp01(x) + 0.5));
  for (int y = d.y0; y < d.y1; y++) {
    const uint8_t* s = T.pix.data() + (int64_t(y) * w + d.x0) * 4;
    uint8_t* p = L->pix.data() + (int64_t(y) * w + d.x0) * 4;
    for (int i = d.x0; i < d.x1; i++, s += 4, p += 4) {
      if (s[3] == 0) continue;
      if (k == 255) Over(p, s[0], s[1], s[2], s[3]);
      else Over(p, Div255(k * s[0]), Div255(k * s[1]), Div255(k * s[2]), Div255(k * s[3]));
    }
  }
  L->dirty = UnionRect(L->dirty, d);
}

// The mask must match L's dirty rectangle exactly, row by row. Pixels outside are already zero,
// and all four channels are scaled because they are premultiplied.
void Renderer::Scale(Layer* L, const std::vector<uint8_t>& mask) {
  const IRect& d = L->dirty;
  int rw = d.x1 - d.x0;
  for (int y = d.y0; y < d.y1; y++) {
    uint8_t* p = L->pix.data() + (int64_t(y) * w + d.x0) * 4;
    const uint8_t* mv = mask.data() + size_t(y - d.y0) * size_t(rw);
    for (int i = 0; i < rw; i++, p += 4) {
      int v = mv[i];
      if (v == 255) continue;
      if (v == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else {
        for (int c = 0; c < 4; c++) p[c] = uint8_t(Div255(p[c] * v));
      }
    }
  }
}

void Renderer::Clip(Layer* L, const ClipDef& C, bool hasBox, const Box& bbox, const Matrix& m) {
  const IRect& d = L->dirty;
  if (d.Empty()) return;
  // Starts at zero, meaning fully hidden, so a clip without shapes or one the budget cannot cover
  // erases the layer instead of leaving it unclipped.
  std::vector<uint8_t> mask(size_t(d.x1 - d.x0) * size_t(d.y1 - d.y0), 0);
  if (Charge(int64_t(mask.size()))) ClipMask(C, hasBox, d, bbox, m, &mask, 0);
  Scale(L, mask);
}

// Joins the shapes of C into a mask that must arrive zeroed, then multiplies it by the mask of C's
// own clip, if there is one.
void Renderer::ClipMask(const ClipDef& C, bool hasBox, const IRect& R, const Box& bbox,
                        const Matrix& m, std::vector<uint8_t>* mask, int depth) {
  Matrix cm = Mul(m, C.m);
  if (C.bbox) {
    if (!hasBox || bbox.w == 0 || bbox.h == 0) return;
    cm = Mul(cm, Matrix{bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
  }
  for (const auto& k : C.kids) ClipNode(*k, R, mask, cm);
  if (C.clip) {
    // The compiler caps clip chains; this guard keeps the drawing bounded on its own.
    if (depth + 1 >= kMaxRefNesting) {
      std::fill(mask->begin(), mask->end(), 0);
      return;
    }
    std::vector<uint8_t> inner(mask->size(), 0);
    // Takes m and not cm, so the nested clip is placed relative to the clipped element, unaffected
    // by the transform of C.
    ClipMask(*C.clip, hasBox, R, bbox, m, &inner, depth + 1);
    for (size_t i = 0; i < mask->size(); i++) (*mask)[i] = uint8_t(Div255((*mask)[i] * inner[i]));
  }
}

// Only the path and its fill rule are read here; paint and opacity play no part in a clip shape.
void Renderer::ClipNode(const Node& n, const IRect& R, std::vector<uint8_t>* mask, const Matrix& M) {
  if (Spent()) return;
  Matrix m = Mul(M, n.m);
  if (n.shape) {
    flat.Reset();
    Flatten(*n.shape->path, true, &flat, m);
    if (!Charge(int64_t(flat.pts.size()))) return;
    IRect r;
    if (!Cover(flat, n.shape->evenOdd, &r)) return;
    int rw = r.x1 - r.x0, mw = R.x1 - R.x0;
    for (int y = std::max(r.y0, R.y0); y < std::min(r.y1, R.y1); y++)
      for (int x = std::max(r.x0, R.x0); x < std::min(r.x1, R.x1); x++) {
        int c = cov[size_t(y - r.y0) * size_t(rw) + size_t(x - r.x0)];
        uint8_t& o = (*mask)[size_t(y - R.y0) * size_t(mw) + size_t(x - R.x0)];
        // Union of two coverages, which cannot exceed 255: 128 with 128 gives 256 - 64 = 192.
        o = uint8_t(o + c - Div255(o * c));
      }
    return;
  }
  for (const auto& k : n.kids) ClipNode(*k, R, mask, m);
}

// Multiplies L by the rendered mask content, limited to the mask region. The early exits scale by
// all-zero values, so a mask that cannot be drawn hides the layer.
void Renderer::MaskLayer(Layer* L, const MaskDef& D, bool hasBox, const Box& bbox, const Matrix& m) {
  const IRect R = L->dirty;
  if (R.Empty()) return;
  int rw = R.x1 - R.x0;
  std::vector<uint8_t> values(size_t(rw) * size_t(R.y1 - R.y0), 0);
  Box region = D.region;
  Matrix cm = m;
  if (D.units || D.content) {
    // Either kind of box units needs a box with a size.
    if (!hasBox || bbox.w == 0 || bbox.h == 0) {
      Scale(L, values);
      return;
    }
    if (D.units)
      region = {region.x * bbox.w + bbox.x, region.y * bbox.h + bbox.y, region.w * bbox.w,
                region.h * bbox.h};
    if (D.content) cm = Mul(m, Matrix{bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
  }
  if (!Charge(int64_t(values.size()))) {
    Scale(L, values);
    return;
  }
  auto T = TakeLayer();
  if (!T) {
    Scale(L, values);
    return;
  }
  // Must run before the region is covered below, because drawing the kids overwrites flat and cov.
  for (const auto& k : D.kids) DrawNode(*k, T.get(), 1, cm);
  for (int y = R.y0; y < R.y1; y++) {
    const uint8_t* p = T->pix.data() + (int64_t(y) * w + R.x0) * 4;
    uint8_t* v = values.data() + size_t(y - R.y0) * size_t(rw);
    for (int x = 0; x < rw; x++, p += 4) {
      if (D.alpha) v[x] = p[3];
      else v[x] = uint8_t(std::min(255, (54 * p[0] + 183 * p[1] + 19 * p[2] + 128) >> 8));
    }
  }
  // The values are copied out by now, so the layer can go back before the remaining work.
  Release(std::move(T));
  Path rp;
  rp.Rect(region.x, region.y, region.w, region.h, 0, 0);
  flat.Reset();
  // Uses m and not cm: region was already converted from box units above, and a second box scaling
  // would misplace it.
  Flatten(rp, true, &flat, m);
  IRect r;
  bool ok = Cover(flat, false, &r);
  int crw = r.x1 - r.x0;
  for (int y = R.y0; y < R.y1; y++)
    for (int x = R.x0; x < R.x1; x++) {
      uint8_t& v = values[size_t(y - R.y0) * size_t(rw) + size_t(x - R.x0)];
      if (ok && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
        v = uint8_t(Div255(v * cov[size_t(y - r.y0) * size_t(crw) + size_t(x - r.x0)]));
      else
        v = 0;
    }
  Scale(L, values);
}

// ---- pool and the document drawing call ---------------------------------------------------------

namespace {
// Function-local statics are built on first use, in a thread-safe way, so the pool does not depend
// on initialization order across source files.
std::mutex& PoolMutex() {
  static std::mutex m;
  return m;
}
// Callers must hold PoolMutex while using the returned vector.
std::vector<std::unique_ptr<Renderer>>& Pool() {
  static std::vector<std::unique_ptr<Renderer>> p;
  return p;
}
}  // namespace

// The lock covers only the exchange with the pool; drawing runs outside it, with the renderer
// owned by this object alone.
PooledRenderer::PooledRenderer() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  auto& p = Pool();
  if (!p.empty()) {
    r = std::move(p.back());
    p.pop_back();
  } else {
    r = std::make_unique<Renderer>();
  }
}

PooledRenderer::~PooledRenderer() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  Pool().push_back(std::move(r));
}

// Draws into a transparent layer first, then blends that over dst. Layer pixel (0, 0) lands at
// dst.pix, so m must map to coordinates relative to the target's top left corner.
void DrawDoc(const DocData& d, const Target& dst, Color8 current, const Matrix& m) {
  // Widened before subtracting, since the difference of two ints can overflow.
  int64_t W = int64_t(dst.maxX) - dst.minX, H = int64_t(dst.maxY) - dst.minY;
  if (W <= 0 || H <= 0 || !d.root || dst.pix == nullptr) return;
  if (W * H * 4 > kMaxLiveLayerBytes) return;  // no layer of that size can be held
  PooledRenderer pr;
  Renderer& r = *pr.r;
  r.SetSize(int(W), int(H));
  r.current = {current.r / 255.0, current.g / 255.0, current.b / 255.0, current.a / 255.0};
  // A pooled renderer still carries the count of its previous draw; each draw starts with the full
  // budget.
  r.work = 0;
  r.live = 0;
  auto L = r.TakeLayer();
  if (!L) return;
  r.DrawNode(*d.root, L.get(), 1, m);
  // A reference into the layer, so it must not be used after Release.
  const IRect& dr = L->dirty;
  for (int y = dr.y0; y < dr.y1; y++) {
    const uint8_t* s = L->pix.data() + (int64_t(y) * W + dr.x0) * 4;
    uint8_t* t = dst.pix + int64_t(y) * dst.stride + int64_t(dr.x0) * 4;
    for (int x = dr.x0; x < dr.x1; x++, s += 4, t += 4) {
      if (s[3] == 255) std::copy_n(s, 4, t);
      else if (s[3] != 0) Over(t, s[0], s[1], s[2], s[3]);
    }
  }
  r.Release(std::move(L));
  // A hostile document may have needed many layers at once; a pooled renderer keeps only a few.
  if (r.free.size() > kKeptLayers) r.free.resize(kKeptLayers);
}

}  // namespace navo::svg
