// Flattened paths in device pixels: trimming, the curve step rule, and the round-joined offset
// outline of strokes.
#include "navo/internal/vec/outline.h"

#include "navo/internal/vec/stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

namespace {

// The most pieces one round join may take; far more than any mask-sized radius needs, it keeps
// the count finite and small for absurd radii.
constexpr int kMaxJoinSegments = 4096;

// The distance of two points: the hypotenuse in double precision, as a float.
float dist(PointF a, PointF b) { return float(std::hypot(double(b.x) - a.x, double(b.y) - a.y)); }

struct Dir {
  double x = 0, y = 0;
};

Dir unit(PointF a, PointF b) {
  double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  double l = std::sqrt(dx * dx + dy * dy);
  return {dx / l, dy / l};
}

}  // namespace

void FlatPath::Clear() {
  pts.clear();
  starts.clear();
  closed.clear();
  trimmed = false;
  kept = 0;
}

FlatPath::Poly FlatPath::At(int i) const {
  size_t s = size_t(starts[size_t(i)]);
  size_t e = i + 1 < Polys() ? size_t(starts[size_t(i) + 1]) : pts.size();
  return {std::span<const PointF>(pts.data() + s, e - s), closed[size_t(i)] != 0};
}

void FlatPath::EndPoly(int32_t from, bool isClosed) {
  if (int64_t(pts.size()) - from < 2) {
    pts.resize(size_t(from));
    return;
  }
  starts.push_back(from);
  closed.push_back(isClosed ? 1 : 0);
}

void FlatPath::Trim(float from, float to) {
  float total = 0;
  for (int i = 0; i < Polys(); i++) {
    Poly p = At(i);
    for (size_t j = 1; j < p.pts.size(); j++) total += dist(p.pts[j - 1], p.pts[j]);
    if (p.closed) total += dist(p.pts.back(), p.pts.front());
  }
  trimmed = true;
  float a = from * total, b = to * total;
  kept = std::max(b - a, 0.0f);
  keptPts.clear();
  keptStarts.clear();
  keptClosed.clear();
  float pos = 0;
  for (int i = 0; i < Polys(); i++) {
    Poly p = At(i);
    bool run = false;
    size_t n = p.pts.size();
    size_t segs = p.closed ? n : n - 1;
    for (size_t j = 0; j < segs; j++) {
      PointF ps = p.pts[j], q = p.pts[(j + 1) % n];
      float d = dist(ps, q);
      float s = std::max(a, pos);
      pos += d;
      float e = std::min(b, pos);
      if (d == 0 || s >= e) {
        if (d != 0) run = false;
        continue;
      }
      // Whether the kept range starts at the segment's start and runs to its end is decided on
      // the lengths, not on the fractions: (pos − (pos − d)) / d is not always exactly 1 in
      // floating point, and a run broken there would cut a trimmed curve into pieces.
      float t0 = s <= pos - d ? 0 : (s - (pos - d)) / d;
      bool toEnd = e >= pos;
      float t1 = toEnd ? 1 : (e - (pos - d)) / d;
      if (!run) {
        keptStarts.push_back(int32_t(keptPts.size()));
        keptClosed.push_back(0);
        keptPts.push_back(t0 == 0 ? ps : PointF{ps.x + (q.x - ps.x) * t0, ps.y + (q.y - ps.y) * t0});
      }
      keptPts.push_back(toEnd ? q : PointF{ps.x + (q.x - ps.x) * t1, ps.y + (q.y - ps.y) * t1});
      run = toEnd;
    }
  }
  pts.swap(keptPts);
  starts.swap(keptStarts);
  closed.swap(keptClosed);
}

float FlatPath::CapFade(float width) const {
  if (!trimmed || !(width > 0) || width <= kept) return 1;
  return kept / width;
}

int CurveSteps(PointF p0, PointF p1, PointF p2, PointF p3) {
  float l = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
  // Compared as a double before converting: a NaN or huge length would make the cast undefined.
  double n = std::trunc(2 * std::sqrt(double(l)));
  if (n >= 64) return 64;
  if (!(n >= 2)) return 2;
  return int(n);
}

void FillInto(Rasterizer& r, const FlatPath& f, float x0, float y0) {
  for (int i = 0; i < f.Polys(); i++) {
    FlatPath::Poly p = f.At(i);
    r.MoveTo(p.pts[0].x - x0, p.pts[0].y - y0);
    for (size_t j = 1; j < p.pts.size(); j++) r.LineTo(p.pts[j].x - x0, p.pts[j].y - y0);
    r.ClosePath();
  }
}

int JoinSegments(double sweep, double hw) {
  double step = 2 * std::acos(std::max(1 - 0.02 / hw, -1.0));
  double n = std::ceil(std::abs(sweep) / step);
  if (!(n >= 1)) return 1;
  if (n >= kMaxJoinSegments) return kMaxJoinSegments;
  return int(n);
}

void Disc(Rasterizer& r, float cx, float cy, float radius) {
  float k = 0.5522848f * radius;
  r.MoveTo(cx + radius, cy);
  r.CubeTo(cx + radius, cy + k, cx + k, cy + radius, cx, cy + radius);
  r.CubeTo(cx - k, cy + radius, cx - radius, cy + k, cx - radius, cy);
  r.CubeTo(cx - radius, cy - k, cx - k, cy - radius, cx, cy - radius);
  r.CubeTo(cx + k, cy - radius, cx + radius, cy - k, cx + radius, cy);
  r.ClosePath();
}

namespace {

// Appends the points pts[from..] of the scratch to out as one closed polygon turning the positive
// way (shoelace sum ≥ 0), then removes them again. Pieces that all turn the same way add up under
// the non-zero rule instead of cancelling, so together they fill exactly their union.
void piece(Polys& out, std::vector<PointF>& pts, size_t from) {
  size_t n = pts.size() - from;
  if (n >= 3) {
    const PointF* p = pts.data() + from;
    double a = 0;
    PointF prev = p[n - 1];
    for (size_t i = 0; i < n; i++) {
      a += double(prev.x) * p[i].y - double(prev.y) * p[i].x;
      prev = p[i];
    }
    out.Start();
    if (a >= 0) {
      for (size_t i = 0; i < n; i++) out.Add(p[i].x, p[i].y);
    } else {
      for (size_t i = n; i-- > 0;) out.Add(p[i].x, p[i].y);
    }
    out.End(true);
  }
  pts.resize(from);
}

// A round piece at v: from v + s (s of length hw) turning by sweep radians to v + e, the corner
// the neighbouring piece shares.
void wedge(Polys& r, std::vector<PointF>& pts, PointF v, Dir s, Dir e, double sweep, double hw) {
  size_t from = pts.size();
  pts.push_back(v);
  pts.push_back({float(v.x + s.x), float(v.y + s.y)});
  double a0 = std::atan2(s.y, s.x);
  int segs = JoinSegments(sweep, hw);
  for (int j = 1; j < segs; j++) {
    double a = a0 + j * sweep / segs;
    pts.push_back({float(v.x + hw * std::cos(a)), float(v.y + hw * std::sin(a))});
  }
  pts.push_back({float(v.x + e.x), float(v.y + e.y)});
  piece(r, pts, from);
}

}  // namespace

void StrokeInto(Rasterizer& r, std::vector<PointF>& loop, const FlatPath& f, float hw, float x0, float y0) {
  const double rw = hw;
  // Per-segment scratch, kept from call to call on this thread.
  thread_local std::vector<Dir> dirs;
  thread_local std::vector<double> lens;
  thread_local std::vector<JoinCut> cuts;
  thread_local std::vector<uint8_t> leaves;
  // The pieces of the whole stroke, cut to tile it (UnitePieces) before they are drawn.
  thread_local Polys pieces;
  thread_local OverlapCheck check;
  pieces.Reset();
  check.Reset(rw, rw);
  // The left offset of a unit direction: rw·(−d.y, d.x).
  auto left = [&](Dir d) { return Dir{-d.y * rw, d.x * rw}; };
  for (int i = 0; i < f.Polys(); i++) {
    FlatPath::Poly p = f.At(i);
    loop.clear();
    for (PointF q : p.pts) {
      PointF m{q.x - x0, q.y - y0};
      if (!loop.empty() && loop.back() == m) continue;
      loop.push_back(m);
    }
    if (p.closed && loop.size() > 2 && loop.back() == loop.front()) loop.pop_back();
    const size_t n = loop.size();
    if (n == 1) {
      Disc(r, loop[0].x, loop[0].y, hw);
      continue;
    }
    const bool ring = p.closed && n >= 3;
    const size_t segs = ring ? n : n - 1;
    // Each segment's direction and length, and how its pieces meet its neighbours' (see JoinCut):
    // the pieces tile the stroke, so that their summed coverage is the stroke's at its edges too.
    dirs.resize(segs);
    lens.resize(segs);
    for (size_t j = 0; j < segs; j++) {
      PointF a = loop[j], b = loop[(j + 1) % n];
      dirs[j] = unit(a, b);
      lens[j] = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    }
    cuts.assign(n, JoinCut{});
    for (size_t j = ring ? 0 : 1; j < (ring ? n : n - 1); j++) {
      size_t in = (j + segs - 1) % segs;
      cuts[j] = CutAt({dirs[in].x, dirs[in].y}, lens[in], {dirs[j].x, dirs[j].y}, lens[j], rw);
    }
    for (size_t j = 0; j < segs; j++) KeepInnerEdge(cuts[j], cuts[(j + 1) % n], lens[j]);
    auto segmentPiece = [&](size_t j, Point q[6]) {
      PointF a = loop[j], b = loop[(j + 1) % n];
      Dir o = left(dirs[j]);
      return SegmentPiece({a.x, a.y}, {b.x, b.y}, {o.x, o.y}, cuts[j], cuts[(j + 1) % n], q);
    };
    struct sink {
      Polys* r;
      std::vector<PointF>* loop;
    } to{&pieces, &loop};
    auto put = [](void* ctx, const Point* q, int k) {
      auto* s = static_cast<sink*>(ctx);
      size_t from = s->loop->size();
      for (int i2 = 0; i2 < k; i2++) s->loop->push_back({float(q[i2].x), float(q[i2].y)});
      piece(*s->r, *s->loop, from);
      s->loop->resize(from);
    };
    LeavesOut(cuts, segs, ring, leaves);
    check.Chain(ring);
    for (PointF q : loop) check.Add({q.x, q.y});
    for (size_t j = 0; j < segs; j++)
      check.Direction({dirs[j].x, dirs[j].y}, lens[j] > 0 && std::isfinite(lens[j]));
    for (size_t j = ring ? 0 : 1; j < (ring ? n : n - 1); j++) check.Turn(j, cuts[j], j < segs && leaves[j]);
    for (size_t j = 0; j < segs; j++) {
      Point q[6], prev[6];
      int k = segmentPiece(j, q);
      // Turning without a cut, the segment overlaps the one before: it leaves that one's piece out.
      if (leaves[j]) {
        int kp = segmentPiece((j + segs - 1) % segs, prev);
        ConvexDifference(std::span<const Point>(q, size_t(k)), std::span<const Point>(prev, size_t(kp)), put,
                         &to);
        continue;
      }
      put(&to, q, k);
    }
    // A round piece on the outer side of every turn, between the segments' square corners there.
    for (size_t j = ring ? 0 : 1; j < (ring ? n : n - 1); j++) {
      if (!cuts[j].turns) continue;  // straight on
      PointF v = loop[j];
      Dir d = dirs[(j + segs - 1) % segs], e = dirs[j];
      double c = d.x * e.y - d.y * e.x, t = d.x * e.x + d.y * e.y;
      Dir sd = left(d), se = left(e);
      if (c > 0) {
        // The left side is the inside of the turn: round the right side.
        wedge(pieces, loop, v, Dir{-sd.x, -sd.y}, Dir{-se.x, -se.y}, std::atan2(c, t), rw);
      } else {
        wedge(pieces, loop, v, sd, se, c == 0 ? -std::numbers::pi : std::atan2(c, t), rw);
      }
    }
    // Half discs at the ends of an open line, each bulging away from the line.
    if (!ring) {
      Dir out = left(dirs[segs - 1]), back = left(dirs[0]);
      wedge(pieces, loop, loop[n - 1], Dir{-out.x, -out.y}, out, std::numbers::pi, rw);
      wedge(pieces, loop, loop[0], back, Dir{-back.x, -back.y}, std::numbers::pi, rw);
    }
  }
  loop.clear();
  if (check.Needed()) UnitePieces(pieces, 0, Stroker::kUniteWork + 32 * int64_t(pieces.pts.size()));
  for (int64_t i = 0; i < pieces.Len(); i++) {
    Polys::Poly p = pieces.At(i);
    r.MoveTo(float(p.pts[0].x), float(p.pts[0].y));
    for (size_t j = 1; j < p.pts.size(); j++) r.LineTo(float(p.pts[j].x), float(p.pts[j].y));
    r.ClosePath();
  }
}

}  // namespace navo::vec
