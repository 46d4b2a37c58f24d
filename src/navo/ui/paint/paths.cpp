// Vector paths: the builder, flattening at the device scale, and the painter's path calls, which
// rasterize each filled or stroked path into one coverage mask cached by the text system and draw
// it as a single tinted or gradient-painted glyph.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "navo/internal/raster/paint.h"
#include "navo/internal/scene/atlas.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"
#include "navo/ui/frame/switches.h"

namespace navo::ui {

namespace {

constexpr float kCircleK = 0.5522848f;

// A byte of alpha from a value: clamped to 0..1, then round-half-up of v × 255.
// A streaming 64-bit hash over bytes, eight at a time.
struct KeyHasher {
  uint64_t h;
  uint64_t word = 0;
  int fill = 0;
  uint64_t total = 0;

  explicit KeyHasher(uint64_t seed) : h(seed) {}
  void byte(uint8_t b) {
    word |= static_cast<uint64_t>(b) << (8 * fill);
    total++;
    if (++fill == 8) {
      h = mix(h, word);
      word = 0;
      fill = 0;
    }
  }
  void u32(uint32_t v) {
    if (fill <= 4) {
      word |= static_cast<uint64_t>(v) << (8 * fill);
      fill += 4;
      total += 4;
      if (fill == 8) {
        h = mix(h, word);
        word = 0;
        fill = 0;
      }
      return;
    }
    for (int i = 0; i < 4; i++) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  uint64_t sum() const { return mix(mix(h, word), total); }
};

}  // namespace

// ---- building ----

Path& Path::Reset() {
  cmds.clear();
  trim = {0, 1};
  trimmed = false;
  return *this;
}

Path& Path::MoveTo(float x, float y) {
  cmds.push_back(PathCmd{0, {Point{x, y}, Point{}, Point{}}});
  return *this;
}

Path& Path::LineTo(float x, float y) {
  cmds.push_back(PathCmd{1, {Point{x, y}, Point{}, Point{}}});
  return *this;
}

Path& Path::QuadTo(float cx, float cy, float x, float y) {
  cmds.push_back(PathCmd{2, {Point{cx, cy}, Point{x, y}, Point{}}});
  return *this;
}

Path& Path::CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  cmds.push_back(PathCmd{3, {Point{c1x, c1y}, Point{c2x, c2y}, Point{x, y}}});
  return *this;
}

Path& Path::Close() {
  cmds.push_back(PathCmd{4, {}});
  return *this;
}

Path& Path::Circle(float cx, float cy, float r) {
  float k = kCircleK * r;
  MoveTo(cx + r, cy);
  CubeTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  CubeTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  CubeTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  CubeTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  return Close();
}

Path& Path::Trim(float from, float to) {
  if (!std::isfinite(from) || !std::isfinite(to)) Fatal("ui: trim values must be finite");
  trim = {std::clamp(from, 0.0f, 1.0f), std::clamp(to, 0.0f, 1.0f)};
  trimmed = true;
  return *this;
}

Rect Path::Bounds() const {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const PathCmd& c : cmds) {
    int n = c.op == 0 || c.op == 1 ? 1 : c.op == 2 ? 2 : c.op == 3 ? 3 : 0;
    for (int i = 0; i < n; i++) {
      Point p = c.pts[static_cast<size_t>(i)];
      if (!any) {
        x0 = x1 = p.X;
        y0 = y1 = p.Y;
        any = true;
        continue;
      }
      x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y);
      x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    }
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void Path::flatten(PathScratch& sc, float s) const {
  vec::FlatPath& f = sc.flat;
  f.Clear();
  vec::PointF cur{0, 0}, start{0, 0};
  int32_t from = 0;
  auto end = [&](bool closed) {
    f.EndPoly(from, closed);
    from = static_cast<int32_t>(f.pts.size());
  };
  for (const PathCmd& c : cmds) {
    vec::PointF p[3];
    for (int i = 0; i < 3; i++)
      p[i] = {c.pts[static_cast<size_t>(i)].X * s, c.pts[static_cast<size_t>(i)].Y * s};
    switch (c.op) {
      case 0:
        end(false);
        f.pts.push_back(p[0]);
        cur = start = p[0];
        break;
      case 1:
        f.pts.push_back(p[0]);
        cur = p[0];
        break;
      case 2: {
        int n = vec::CurveSteps(cur, p[0], p[1], p[1]);
        for (int i = 1; i <= n; i++) {
          float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
          f.pts.push_back({u * u * cur.x + 2 * u * t * p[0].x + t * t * p[1].x,
                           u * u * cur.y + 2 * u * t * p[0].y + t * t * p[1].y});
        }
        cur = p[1];
        break;
      }
      case 3: {
        int n = vec::CurveSteps(cur, p[0], p[1], p[2]);
        for (int i = 1; i <= n; i++) {
          float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
          float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
          f.pts.push_back({a * cur.x + b * p[0].x + d * p[1].x + e * p[2].x,
                           a * cur.y + b * p[0].y + d * p[1].y + e * p[2].y});
        }
        cur = p[2];
        break;
      }
      case 4:
        if (static_cast<int32_t>(f.pts.size()) > from) {
          end(true);
          cur = start;
        }
        break;
      default:
        break;
    }
  }
  end(false);
  if (trimmed) f.Trim(trim[0], trim[1]);
}

// ---- the mask ----

uint64_t pathMaskKey(const vec::FlatPath& f, float hw, float x0, float y0) {
  KeyHasher k(Startup().pathSeed);
  k.u64(hw > 0 ? (static_cast<uint64_t>(std::bit_cast<uint32_t>(hw)) << 8) + 2 : 1);
  for (int i = 0; i < f.Polys(); i++) {
    vec::FlatPath::Poly p = f.At(i);
    for (vec::PointF q : p.pts) {
      k.u32(std::bit_cast<uint32_t>(std::round((q.x - x0) * 4)));
      k.u32(std::bit_cast<uint32_t>(std::round((q.y - y0) * 4)));
    }
    k.byte(p.closed ? 0xFE : 0xFF);
  }
  return k.sum();
}

text::MaskPicture PathScratch::rasterizePath() {
  const PathJob& j = job;
  size_t n = static_cast<size_t>(j.w) * static_cast<size_t>(j.h);
  if (pix.size() < n) pix.resize(n);
  raster.Reset(j.w, j.h);
  if (j.f != nullptr) {
    if (j.hw > 0)
      vec::StrokeInto(raster, loop, *j.f, j.hw, j.x0, j.y0);
    else
      vec::FillInto(raster, *j.f, j.x0, j.y0);
  }
  raster.Mask(pix.data(), j.w);
  text::MaskPicture pic;
  pic.W = j.w;
  pic.H = j.h;
  pic.Pix.assign(pix.begin(), pix.begin() + static_cast<std::ptrdiff_t>(n));
  return pic;
}

void Painter::drawPathPaint(PathScratch& sc, const LinearGradient* lin, const ConicGradient* con, float width,
                            Color c) {
  vec::FlatPath& f = sc.flat;
  if (f.Polys() == 0) return;
  float hw = std::max(width, 0.0f) / 2;
  if (!(hw >= 0) || !std::isfinite(hw)) return;
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  bool nan = false;
  for (vec::PointF p : f.pts) {
    nan |= std::isnan(p.x) || std::isnan(p.y);
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  if (nan) return;
  float x0 = std::floor(minX - hw), y0 = std::floor(minY - hw);
  // The size is checked as a float before it becomes an integer: infinite or huge bounds would
  // make the conversion undefined. A mask needs its side plus the atlas's one-pixel gutter, so
  // 4096 pixels can never be placed and is refused here rather than marking the atlas full.
  float fw = std::ceil(maxX + hw - x0) + 1, fh = std::ceil(maxY + hw - y0) + 1;
  if (!(fw > 0 && fh > 0) || fw + 1 > scene::Atlas::kMaxSize || fh + 1 > scene::Atlas::kMaxSize) return;
  int w = static_cast<int>(fw), h = static_cast<int>(fh);
  for (vec::PointF& p : f.pts) {
    p.x = std::round((p.x - x0) * 4) * 0.25f + x0;
    p.y = std::round((p.y - y0) * 4) * 0.25f + y0;
  }
  uint64_t key = pathMaskKey(f, hw, x0, y0);
  sc.job = PathJob{&f, w, h, hw, x0, y0};
  if (!sc.rasterize) sc.rasterize = [&sc] { return sc.rasterizePath(); };
  text::GlyphImage img = rt->textSystem().Mask(key, sc.rasterize);
  sc.job.f = nullptr;
  if (!img.OK || img.W == 0 || img.H == 0) return;

  scene::Glyph g;
  g.X = x0;
  g.Y = y0;
  g.W = img.W;
  g.H = img.H;
  g.U = img.X;
  g.V = img.Y;
  g.UW = img.W;
  g.VH = img.H;
  g.Color = scene::Color{c.R, c.G, c.B, raster::To8(static_cast<float>(c.A) / 255.0f * opacity)};
  g.Wide = glyphWide(c);
  scene::Op op;
  op.Kind = scene::Kind::kGlyphs;
  op.Start = static_cast<int32_t>(s->Glyphs.size());
  s->Glyphs.push_back(g);
  op.End = static_cast<int32_t>(s->Glyphs.size());
  if (lin != nullptr || con != nullptr) {
    op.Rect = scene::Rect{minX - hw, minY - hw, maxX - minX + 2 * hw, maxY - minY + 2 * hw};
    op.Opacity = opacity;
    if (lin != nullptr) {
      gradient(op, *lin);
      op.Wide = wide(&lin->From, &lin->To, nullptr);
    } else {
      conic(op, con->Stops, con->Oklab, con->Center.X, con->Center.Y, con->Angle);
    }
  }
  add(std::move(op));
}

// ---- the path calls ----

void Painter::FillPath(const Path& path, Color c) {
  path.flatten(rt->painting.paths, scale);
  drawPathPaint(rt->painting.paths, nullptr, nullptr, 0, c);
}

void Painter::FillPathGradient(const Path& path, const LinearGradient& g) {
  path.flatten(rt->painting.paths, scale);
  drawPathPaint(rt->painting.paths, &g, nullptr, 0, g.From);
}

void Painter::FillPathConicGradient(const Path& path, const ConicGradient& g) {
  path.flatten(rt->painting.paths, scale);
  drawPathPaint(rt->painting.paths, nullptr, &g, 0, Color{255, 255, 255, 255, {}});
}

void Painter::StrokePath(const Path& path, float width, Color c) {
  path.flatten(rt->painting.paths, scale);
  float w = width * scale;
  float fade = rt->painting.paths.flat.CapFade(w);
  c.A = raster::To8(static_cast<float>(c.A) / 255.0f * fade);
  drawPathPaint(rt->painting.paths, nullptr, nullptr, w, c);
}

void Painter::StrokePathGradient(const Path& path, float width, const LinearGradient& g) {
  path.flatten(rt->painting.paths, scale);
  float w = width * scale;
  float fade = rt->painting.paths.flat.CapFade(w);
  if (fade >= 1) {
    drawPathPaint(rt->painting.paths, &g, nullptr, w, g.From);
    return;
  }
  LinearGradient faded = g;
  faded.From.A = raster::To8(static_cast<float>(g.From.A) / 255.0f * fade);
  faded.To.A = raster::To8(static_cast<float>(g.To.A) / 255.0f * fade);
  drawPathPaint(rt->painting.paths, &faded, nullptr, w, faded.From);
}

void Painter::StrokePathConicGradient(const Path& path, float width, const ConicGradient& g) {
  path.flatten(rt->painting.paths, scale);
  float w = width * scale;
  float saved = opacity;
  opacity *= rt->painting.paths.flat.CapFade(w);
  drawPathPaint(rt->painting.paths, nullptr, &g, w, Color{255, 255, 255, 255, {}});
  opacity = saved;
}

void Painter::StrokePolyline(std::span<const Point> points, float width, Color c) {
  if (!(width > 0) || !std::isfinite(width) || c.A == 0) return;
  PathScratch& sc = rt->painting.paths;
  vec::FlatPath& f = sc.flat;
  f.Clear();
  int32_t from = 0;
  auto end = [&] {
    f.EndPoly(from, false);
    from = static_cast<int32_t>(f.pts.size());
  };
  for (Point p : points) {
    vec::PointF q{p.X * scale, p.Y * scale};
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
      end();
      continue;
    }
    f.pts.push_back(q);
  }
  end();
  float w = width * scale;
  if (!std::isfinite(w)) return;
  if (Accelerated() && c.A == 255 && opacity == 1) {
    float hw = w / 2;
    for (int i = 0; i < f.Polys(); i++) {
      vec::FlatPath::Poly poly = f.At(i);
      for (size_t j = 1; j < poly.pts.size(); j++) {
        vec::PointF a = poly.pts[j - 1], b = poly.pts[j];
        float dx = b.x - a.x, dy = b.y - a.y;
        float l = static_cast<float>(std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
        if (!std::isfinite(l)) continue;
        scene::Op op;
        op.Kind = scene::Kind::kFill;
        op.Rect = scene::Rect{-hw, -hw, l + w, w};
        op.Radii = {hw, hw, hw, hw};
        op.Color = sceneColor(c);
        op.Wide = wide(&c, nullptr, nullptr);
        op.Opacity = opacity;
        scene::Affine t;
        if (l > 0) {
          t.A = dx / l, t.B = dy / l, t.C = -t.B, t.D = t.A;
        } else {
          t.A = 1, t.D = 1;
        }
        t.X = a.x, t.Y = a.y;
        t.Set = !(t.A == 1 && t.B == 0 && t.C == 0 && t.D == 1 && t.X == 0 && t.Y == 0);
        if (!t.Set) t = scene::Affine{};
        op.Transform = t;
        add(std::move(op));
      }
    }
    return;
  }
  drawPathPaint(sc, nullptr, nullptr, w, c);
}

}  // namespace navo::ui
