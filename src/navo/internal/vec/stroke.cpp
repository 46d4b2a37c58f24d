// The stroker (segment, join and cap pieces of one orientation that tile the stroke) and the dasher.
#include "navo/internal/vec/stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

void Stroker::Setup(const StrokeStyle& s, Polys* o) {
  hw = 0.5 * s.width;
  join = s.join;
  cap = s.cap;
  miter = s.miter;
  tol = s.tol;
  out = o;
}

bool Stroker::Full() const { return int64_t(out->pts.size()) >= kMaxPoints; }

void Stroker::Stroke(const Polys& in) {
  const int64_t first = out->Len();
  const size_t points = out->pts.size();
  // Bevel joins and butt caps stay within the half width of the polyline; round pieces reach
  // 1.2533 times as far (their inner vertices lie outside the circle, at most sqrt(π/2) times
  // its radius with two or more steps), square caps √2 times, mitres to the miter limit.
  double reach = std::max({join == Join::kMiter ? miter : 1.0, cap == Cap::kSquare ? 1.4143 : 1.0,
                           join == Join::kRound || cap == Cap::kRound ? 1.2534 : 1.0});
  check_.Reset(hw, hw * reach);
  strokeEach(in);
  // An outline cut short at the point limit is drawn as it is.
  if (!Full() && check_.Needed())
    UnitePieces(*out, first, kUniteWork + 32 * int64_t(out->pts.size() - points));
}

void Stroker::strokeEach(const Polys& in) {
  for (int64_t i = 0; i < in.Len(); i++) {
    if (Full()) return;
    Polys::Poly poly = in.At(i);
    pts_.clear();
    for (Point p : poly.pts)
      if (pts_.empty() || !(pts_.back() == p)) pts_.push_back(p);
    bool closed = poly.closed;
    if (closed && pts_.size() > 1 && pts_.back() == pts_.front()) pts_.pop_back();
    size_t n = pts_.size();
    if (n == 1) {
      check_.Chain(false);
      check_.Add(pts_[0]);
      Dot(pts_[0].x, pts_[0].y);
      continue;
    }
    // Segment j runs from point j to point j + 1 (the last of a closed polygon back to 0); the
    // vertex of point j joins segments j - 1 and j.
    size_t segs = closed ? n : n - 1;
    frames_.resize(segs);
    for (size_t j = 0; j < segs; j++) frames_[j] = frameOf(pts_[j], pts_[(j + 1) % n], hw);
    cuts_.assign(n, JoinCut{});
    for (size_t j = closed ? 0 : 1; j < (closed ? n : n - 1); j++) {
      const Frame &a = frames_[(j + segs - 1) % segs], &b = frames_[j];
      if (a.ok && b.ok) cuts_[j] = CutAt(a.u, a.len, b.u, b.len, hw);
    }
    for (size_t j = 0; j < segs; j++) KeepInnerEdge(cuts_[j], cuts_[(j + 1) % n], frames_[j].len);
    Point q[6], prev[6];
    LeavesOut(cuts_, segs, closed, leaves_);
    check_.Chain(closed);
    for (Point p : pts_) check_.Add(p);
    for (size_t j = 0; j < segs; j++) check_.Direction(frames_[j].u, frames_[j].ok);
    for (size_t j = closed ? 0 : 1; j < (closed ? n : n - 1); j++)
      check_.Turn(j, cuts_[j], j < segs && leaves_[j]);
    for (size_t j = 0; j < segs; j++) {
      if (!frames_[j].ok) continue;
      int k = SegmentPiece(pts_[j], pts_[(j + 1) % n], frames_[j].n, cuts_[j], cuts_[(j + 1) % n], q);
      // Turning without a cut, the segment overlaps the one before: it leaves that one's piece out.
      size_t before = (j + segs - 1) % segs;
      if (leaves_[j] && frames_[before].ok) {
        int kp = SegmentPiece(pts_[before], pts_[j], frames_[before].n, cuts_[before], cuts_[j], prev);
        ConvexDifference(
            std::span<const Point>(q, size_t(k)), std::span<const Point>(prev, size_t(kp)),
            [](void* self, const Point* p, int m) {
              static_cast<Stroker*>(self)->Polygon(std::span<const Point>(p, size_t(m)));
            },
            this);
        continue;
      }
      Polygon(std::span<const Point>(q, size_t(k)));
    }
    for (size_t j = 0; j < n; j++)
      if (cuts_[j].turns) joinPiece(pts_[j], frames_[(j + segs - 1) % segs], frames_[j]);
    if (!closed) {
      const Frame &first = frames_[0], &last = frames_[segs - 1];
      if (first.ok) capPiece(pts_[0], {-first.u.x, -first.u.y}, first.n);
      if (last.ok) capPiece(pts_[n - 1], last.u, {-last.n.x, -last.n.y});
    }
  }
}

Stroker::Frame Stroker::frameOf(Point a, Point b, double hw) {
  Frame f;
  double dx = b.x - a.x, dy = b.y - a.y;
  double l = std::sqrt(dx * dx + dy * dy);
  if (!(l > 0) || !std::isfinite(l)) return f;  // no direction
  f.u = {dx / l, dy / l};
  f.n = {-f.u.y * hw, f.u.x * hw};
  f.len = l;
  f.ok = std::isfinite(f.n.x) && std::isfinite(f.n.y);
  return f;
}

JoinCut CutAt(Point u, double lenIn, Point w, double lenOut, double hw) {
  JoinCut c;
  double cross = u.x * w.y - u.y * w.x;
  double dot = u.x * w.x + u.y * w.y;
  if (std::abs(cross) < 1e-12 && dot > 0) return c;  // straight on: the square ends meet
  c.turns = true;
  // The inner edges cross hw·tan(θ/2) from the vertex (θ the turn, cos(θ/2) = ch).
  double ch = std::sqrt(std::max(0.5 * (dot + 1), 0.0));
  double d = hw * std::sqrt(std::max(1 - ch * ch, 0.0)) / ch;
  if (!(ch > 1e-6) || !std::isfinite(d) || d > std::min(lenIn, lenOut)) return c;
  c.cut = true;
  c.depth = d;
  c.innerLeft = cross > 0;
  // The incoming segment's inner normal (its left one when the turn is to the left), moved back.
  Point inner = c.innerLeft ? Point{-u.y * hw, u.x * hw} : Point{u.y * hw, -u.x * hw};
  c.pin = {inner.x - u.x * d, inner.y - u.y * d};
  return c;
}

void KeepInnerEdge(JoinCut& start, JoinCut& end, double len) {
  if (start.cut && end.cut && start.innerLeft == end.innerLeft && start.depth + end.depth > len)
    (start.depth > end.depth ? start : end).cut = false;
}

int SegmentPiece(Point p0, Point p1, Point n, const JoinCut& start, const JoinCut& end, Point q[6]) {
  int k = 0;
  auto at = [](Point v, Point d) { return Point{v.x + d.x, v.y + d.y}; };
  auto left = [&](Point v) { return Point{v.x + n.x, v.y + n.y}; };
  auto right = [&](Point v) { return Point{v.x - n.x, v.y - n.y}; };
  // Start, from the left corner to the right one.
  if (start.cut) {
    q[k++] = start.innerLeft ? at(p0, start.pin) : left(p0);
    q[k++] = p0;
    q[k++] = start.innerLeft ? right(p0) : at(p0, start.pin);
  } else {
    q[k++] = left(p0);
    q[k++] = right(p0);
  }
  // End, from the right corner to the left one.
  if (end.cut) {
    q[k++] = end.innerLeft ? right(p1) : at(p1, end.pin);
    q[k++] = p1;
    q[k++] = end.innerLeft ? at(p1, end.pin) : left(p1);
  } else {
    q[k++] = right(p1);
    q[k++] = left(p1);
  }
  return k;
}

namespace {

double twiceArea(const Point* p, int n) {
  double a = 0;
  for (int i = 0, j = n - 1; i < n; j = i++) a += p[j].x * p[i].y - p[j].y * p[i].x;
  return a;
}

struct Extent {
  double x0, y0, x1, y1;
};

Extent extentOf(std::span<const Point> p) {
  Extent e{p[0].x, p[0].y, p[0].x, p[0].y};
  for (Point q : p)
    e.x0 = std::min(e.x0, q.x), e.x1 = std::max(e.x1, q.x), e.y0 = std::min(e.y0, q.y),
    e.y1 = std::max(e.y1, q.y);
  return e;
}

// Whether an edge line of the convex polygon p leaves all of q on its outer side, or within eps
// (a distance) inside it.
bool separates(std::span<const Point> p, std::span<const Point> q, double eps) {
  const int n = int(p.size());
  double turn = twiceArea(p.data(), n);
  if (!(std::abs(turn) > 0)) return true;  // no area: nothing to overlap
  turn = turn > 0 ? 1 : -1;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    double dx = p[size_t(i)].x - p[size_t(j)].x, dy = p[size_t(i)].y - p[size_t(j)].y;
    double lim = eps * std::sqrt(dx * dx + dy * dy);
    if (!(lim > 0)) continue;
    bool outside = true;
    for (Point w : q)
      if (turn * (dx * (w.y - p[size_t(j)].y) - dy * (w.x - p[size_t(j)].x)) > lim) {
        outside = false;
        break;
      }
    if (outside) return true;
  }
  return false;
}

}  // namespace

void LeavesOut(std::span<const JoinCut> cuts, size_t segs, bool ring, std::vector<uint8_t>& out) {
  out.assign(segs, 0);
  for (size_t j = ring ? 0 : 1; j < segs; j++) {
    size_t before = (j + segs - 1) % segs;
    bool wholeBefore = j == 0 ? true : !out[before];
    if (ring && j == segs - 1 && out[0]) continue;  // the first piece leaves this one out
    out[j] = cuts[j].turns && !cuts[j].cut && wholeBefore && before != j;
  }
}

bool ConvexOverlap(std::span<const Point> a, std::span<const Point> b) {
  if (a.size() < 3 || b.size() < 3) return false;
  Extent ea = extentOf(a), eb = extentOf(b);
  if (ea.x1 <= eb.x0 || eb.x1 <= ea.x0 || ea.y1 <= eb.y0 || eb.y1 <= ea.y0) return false;
  // Pieces that share an edge computed from the same points may cross it by rounding only.
  double scale = std::max({1.0, std::abs(ea.x0), std::abs(ea.x1), std::abs(ea.y0), std::abs(ea.y1)});
  double eps = 1e-9 * scale;
  return !separates(a, b, eps) && !separates(b, a, eps);
}

int ConvexDifference(std::span<const Point> a, std::span<const Point> b,
                     void (*part)(void*, const Point*, int), void* ctx) {
  const int nb = int(b.size()), na = int(a.size());
  double ab = nb >= 3 ? twiceArea(b.data(), nb) : 0;
  if (na < 3 || !(std::abs(ab) > 0)) {
    part(ctx, a.data(), na);
    return 1;
  }
  // Both boxes first: pieces that only touch are passed on whole.
  Extent ea = extentOf(a), eb = extentOf(b);
  if (ea.x1 <= eb.x0 || eb.x1 <= ea.x0 || ea.y1 <= eb.y0 || eb.y1 <= ea.y0) {
    part(ctx, a.data(), na);
    return 1;
  }
  const double turn = ab > 0 ? 1 : -1;  // b's inside lies to this side of its edges
  const double big = std::max({ea.x1 - ea.x0, ea.y1 - ea.y0, 1.0});
  const double eps = 1e-9 * big * big;
  // What is left of a stays convex: each edge line of b adds at most one point to it, and a side
  // holds at most one point more than the polygon it was cut from.
  const int cap = na + nb + 2;
  constexpr int kSmall = 16;
  Point small[3 * kSmall];
  std::vector<Point> large;
  Point* rest = small;
  if (cap > kSmall) {
    large.resize(size_t(3) * size_t(cap));
    rest = large.data();
  }
  const int room = cap > kSmall ? cap : kSmall;
  Point* in = rest + room;
  Point* out = in + room;
  int nr = na;
  std::copy(a.begin(), a.end(), rest);
  int parts = 0;
  for (int e = 0; e < nb && nr >= 3; e++) {
    Point p = b[size_t(e)], q = b[size_t((e + 1) % nb)];
    double dx = q.x - p.x, dy = q.y - p.y;
    if (dx == 0 && dy == 0) continue;
    auto side = [&](Point v) { return turn * (dx * (v.y - p.y) - dy * (v.x - p.x)); };
    int ni = 0, no = 0;
    for (int i = 0; i < nr; i++) {
      Point u = rest[i], v = rest[(i + 1) % nr];
      double su = side(u), sv = side(v);
      if (su >= 0) in[ni++] = u;
      if (su <= 0) out[no++] = u;
      if ((su > 0 && sv < 0) || (su < 0 && sv > 0)) {
        // Where the edge u-v crosses the line: the same point closes both sides.
        double t = su / (su - sv);
        Point c{u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
        in[ni++] = c;
        out[no++] = c;
      }
      if (ni > room - 2 || no > room - 2) {  // cannot happen for convex input; stay in bounds
        part(ctx, a.data(), na);
        return 1;
      }
    }
    if (no >= 3 && std::abs(twiceArea(out, no)) > eps) {
      part(ctx, out, no);
      parts++;
    }
    nr = ni;
    std::copy(in, in + ni, rest);
  }
  return parts;
}

namespace {

double cross3(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The squared distance from p to the segment a-b.
double pointSegment2(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Whether the segments a-b and c-d are further apart than the distance whose square is d2.
bool segmentsApart(Point a, Point b, Point c, Point d, double d2) {
  double r = std::sqrt(d2);
  if (std::max(a.x, b.x) + r < std::min(c.x, d.x) || std::max(c.x, d.x) + r < std::min(a.x, b.x) ||
      std::max(a.y, b.y) + r < std::min(c.y, d.y) || std::max(c.y, d.y) + r < std::min(a.y, b.y))
    return true;
  double d1 = cross3(a, b, c), e1 = cross3(a, b, d), d3 = cross3(c, d, a), e3 = cross3(c, d, b);
  if (((d1 > 0 && e1 < 0) || (d1 < 0 && e1 > 0)) && ((d3 > 0 && e3 < 0) || (d3 < 0 && e3 > 0))) return false;
  return pointSegment2(a, c, d) > d2 && pointSegment2(b, c, d) > d2 && pointSegment2(c, a, b) > d2 &&
         pointSegment2(d, a, b) > d2;
}

// For an open polyline: no two segments that are not neighbours, and neither end and a segment
// other than its own, come within gap of each other, unless the turning between them (turn[k]
// summed up to point k) stays below a quarter turn. At most `work` pairs are measured.
bool apart(const std::vector<Point>& p, const std::vector<double>& turn, double gap) {
  constexpr double kQuarter = 1.5707;
  int work = 1024;
  const size_t segs = p.size() - 1;
  const double g2 = gap * gap;
  if (!(g2 < INFINITY)) return false;
  // Segments i and j: the turns at points i + 1 to j lie between them.
  for (size_t i = 0; i < segs; i++)
    for (size_t j = i + 2; j < segs; j++) {
      if (turn[j] - turn[i] < kQuarter) continue;
      if (--work < 0 || !segmentsApart(p[i], p[i + 1], p[j], p[j + 1], g2)) return false;
    }
  // The first end and segment j: the turns at points 1 to j.
  for (size_t j = 1; j < segs; j++) {
    if (turn[j] - turn[0] < kQuarter) continue;
    if (--work < 0 || !(pointSegment2(p[0], p[j], p[j + 1]) > g2)) return false;
  }
  // The last end and segment j: the turns at points j + 1 to segs - 1.
  for (size_t j = 0; j + 1 < segs; j++) {
    if (turn[segs - 1] - turn[j] < kQuarter) continue;
    if (--work < 0 || !(pointSegment2(p[segs], p[j], p[j + 1]) > g2)) return false;
  }
  return true;
}

}  // namespace

void OverlapCheck::Reset(double hw, double reach) {
  hw_ = hw;
  reach_ = reach;
  open_ = false;
  needed_ = false;
  chains_ = 0;
}

void OverlapCheck::Chain(bool ring) {
  end();
  open_ = true;
  ring_ = ring;
  simple_ = cone_ = true;
  haveFirst_ = havePrev_ = haveBox_ = false;
  pts_.clear();
  turn_.clear();
  sign_ = crossings_ = 0;
}

void OverlapCheck::Add(Point p) {
  if (pts_.size() <= kPairPoints) {
    pts_.push_back(p);
    turn_.push_back(0);
  }
  if (!haveBox_) {
    box_ = {p.x, p.y, p.x, p.y};
    haveBox_ = true;
    return;
  }
  box_.x0 = std::min(box_.x0, p.x), box_.y0 = std::min(box_.y0, p.y);
  box_.x1 = std::max(box_.x1, p.x), box_.y1 = std::max(box_.y1, p.y);
}

void OverlapCheck::Direction(Point u, bool ok) {
  if (!ok) {
    simple_ = false;
    return;
  }
  if (!haveFirst_) {
    first_ = u;
    haveFirst_ = true;
  } else if (!ring_ && u.x * first_.x + u.y * first_.y < 0.7072) {
    cone_ = false;  // turned by 45 degrees or more from the start
  }
  if (ring_ && havePrev_) {
    // A ring turning one way goes round once when its direction crosses the +x axis once.
    bool up = prev_.y < 0 && u.y >= 0, down = prev_.y >= 0 && u.y < 0;
    if ((up || down) && prev_.x + u.x > 0) crossings_++;
  }
  prev_ = u;
  havePrev_ = true;
}

void OverlapCheck::Turn(size_t at, const JoinCut& c, bool leavesOut) {
  if (!c.turns) return;
  if (!c.cut || leavesOut) {
    simple_ = false;
    return;
  }
  // The turn θ at this point: θ ≤ 2·tan(θ/2) = 2·depth/hw.
  if (!ring_ && at < turn_.size()) turn_[at] = 2 * c.depth / hw_;
  int sign = c.innerLeft ? 1 : -1;
  if (ring_ && sign_ != 0 && sign != sign_) simple_ = false;
  sign_ = sign;
}

void OverlapCheck::end() {
  if (!open_) return;
  open_ = false;
  if (ring_ && havePrev_ && haveFirst_) {
    // The closing step, from the last direction back to the first.
    bool up = prev_.y < 0 && first_.y >= 0, down = prev_.y >= 0 && first_.y < 0;
    if ((up || down) && prev_.x + first_.x > 0) crossings_++;
    if (crossings_ != 1) simple_ = false;
  }
  if (!ring_ && simple_ && !cone_) {
    for (size_t k = 1; k < turn_.size(); k++) turn_[k] += turn_[k - 1];
    simple_ = pts_.size() <= kPairPoints && apart(pts_, turn_, 2 * reach_);
  }
  if (!simple_ || chains_ >= kChains) {
    needed_ = true;
    return;
  }
  if (!haveBox_) return;
  Box b{box_.x0 - reach_, box_.y0 - reach_, box_.x1 + reach_, box_.y1 + reach_};
  for (int i = 0; i < chains_; i++) {
    const Box& o = boxes_[i];
    if (o.x0 < b.x1 && b.x0 < o.x1 && o.y0 < b.y1 && b.y0 < o.y1) needed_ = true;
  }
  boxes_[chains_++] = b;
}

bool OverlapCheck::Needed() {
  end();
  return needed_;
}

void UnitePieces(Polys& out, int64_t from, int64_t budget) {
  const int64_t n = out.Len() - from;
  if (n < 2) return;
  // The scratch is kept per thread from call to call.
  struct Scratch {
    std::vector<Extent> boxes;
    std::vector<uint32_t> order, active;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (later piece, earlier piece)
    std::vector<Point> pieces;                         // the pieces as they came
    std::vector<int64_t> starts;
    std::vector<Point> frags, next;  // the parts of the piece being cut
    std::vector<int> fragStarts, nextStarts;
  };
  thread_local Scratch s;
  auto pointsOf = [&](int64_t i) {
    Polys::Poly p = out.At(from + i);
    return p.pts;
  };
  s.boxes.resize(size_t(n));
  s.order.resize(size_t(n));
  for (int64_t i = 0; i < n; i++) {
    s.boxes[size_t(i)] = extentOf(pointsOf(i));
    s.order[size_t(i)] = uint32_t(i);
  }
  // Pairs of pieces whose boxes overlap, swept along the longer side of the whole; a pile of
  // pieces all over each other is left as it is rather than cut pair by pair.
  Extent all = s.boxes[0];
  for (const Extent& e : s.boxes)
    all.x0 = std::min(all.x0, e.x0), all.y0 = std::min(all.y0, e.y0), all.x1 = std::max(all.x1, e.x1),
    all.y1 = std::max(all.y1, e.y1);
  if (all.y1 - all.y0 > all.x1 - all.x0)
    for (Extent& e : s.boxes) e = {e.y0, e.x0, e.y1, e.x1};
  std::sort(s.order.begin(), s.order.end(),
            [&](uint32_t p, uint32_t q) { return s.boxes[p].x0 < s.boxes[q].x0; });
  const size_t pairLimit = size_t(16) * size_t(n) + 1024;
  int64_t sweep = 64 * n + 65536;  // boxes compared
  s.pairs.clear();
  s.active.clear();
  for (uint32_t i : s.order) {
    const Extent& b = s.boxes[i];
    size_t keep = 0;
    sweep -= int64_t(s.active.size());
    for (uint32_t a : s.active) {
      const Extent& e = s.boxes[a];
      if (!(e.x1 > b.x0)) continue;
      s.active[keep++] = a;
      if (e.y0 < b.y1 && b.y0 < e.y1) s.pairs.push_back(a < i ? std::pair{i, a} : std::pair{a, i});
    }
    s.active.resize(keep);
    s.active.push_back(i);
    if (s.pairs.size() > pairLimit || sweep < 0) return;
  }
  if (s.pairs.empty()) return;
  std::sort(s.pairs.begin(), s.pairs.end());

  // Each piece is cut by the earlier ones it overlaps (the pieces as they came: together they
  // cover what the earlier parts do). Nothing is rewritten until a piece needs cutting.
  int64_t rebuilt = -1;  // the first piece rewritten, once one is
  auto original = [&](int64_t i) {
    if (rebuilt < 0) return pointsOf(i);
    int64_t b = s.starts[size_t(i)], e = s.starts[size_t(i) + 1];
    return std::span<const Point>(s.pieces.data() + b, size_t(e - b));
  };
  auto emit = [&](std::span<const Point> p) {
    out.Start();
    for (Point q : p) out.Add(q);
    out.End(true);
  };
  size_t k = 0;
  for (int64_t i = 0; i < n; i++) {
    size_t first = k;
    while (k < s.pairs.size() && s.pairs[k].first == uint32_t(i)) k++;
    std::span<const Point> piece = original(i);
    bool cut = false;
    for (size_t c = first; c < k && !cut && budget > 0; c++) {
      std::span<const Point> q = original(s.pairs[c].second);
      budget -= int64_t(piece.size() + q.size());
      cut = ConvexOverlap(piece, q);
    }
    if (!cut) {
      if (rebuilt >= 0) emit(piece);
      continue;
    }
    if (rebuilt < 0) {
      // Keep every piece as it came (later ones are cut by them), then write them again from
      // this one on.
      rebuilt = i;
      const int64_t base = out.starts[size_t(from)];
      s.pieces.assign(out.pts.begin() + base, out.pts.end());
      s.starts.resize(size_t(n) + 1);
      for (int64_t j = 0; j < n; j++) s.starts[size_t(j)] = out.starts[size_t(from + j)] - base;
      s.starts[size_t(n)] = int64_t(s.pieces.size());
      out.pts.resize(size_t(out.starts[size_t(from + i)]));
      out.starts.resize(size_t(from + i));
      out.closed.resize(size_t(from + i));
      piece = original(i);
    }
    s.frags.assign(piece.begin(), piece.end());
    s.fragStarts.assign({0, int(piece.size())});
    for (size_t c = first; c < k; c++) {
      std::span<const Point> q = original(s.pairs[c].second);
      s.next.clear();
      s.nextStarts.assign(1, 0);
      auto keep = [](void* ctx, const Point* p, int m) {
        auto* sc = static_cast<Scratch*>(ctx);
        sc->next.insert(sc->next.end(), p, p + m);
        sc->nextStarts.push_back(int(sc->next.size()));
      };
      for (size_t f = 0; f + 1 < s.fragStarts.size(); f++) {
        std::span<const Point> part(s.frags.data() + s.fragStarts[f],
                                    size_t(s.fragStarts[f + 1] - s.fragStarts[f]));
        budget -= int64_t(part.size() + q.size());
        if (budget > 0 && ConvexOverlap(part, q)) {
          size_t before = s.next.size();
          ConvexDifference(part, q, keep, &s);
          budget -= int64_t(s.next.size() - before);  // the points the parts add count too
        } else {
          keep(&s, part.data(), int(part.size()));
        }
      }
      s.frags.swap(s.next);
      s.fragStarts.swap(s.nextStarts);
    }
    for (size_t f = 0; f + 1 < s.fragStarts.size(); f++)
      emit(std::span<const Point>(s.frags.data() + s.fragStarts[f],
                                  size_t(s.fragStarts[f + 1] - s.fragStarts[f])));
  }
}

void Stroker::Segment(double x0, double y0, double x1, double y1) {
  Frame f = frameOf({x0, y0}, {x1, y1}, hw);
  if (!f.ok) return;
  Point q[6];
  int k = SegmentPiece({x0, y0}, {x1, y1}, f.n, JoinCut{}, JoinCut{}, q);
  Polygon(std::span<const Point>(q, size_t(k)));
}

void Stroker::JoinAt(Point a, Point v, Point b) {
  Frame in = frameOf(a, v, hw), out = frameOf(v, b, hw);
  if (in.ok && out.ok) joinPiece(v, in, out);
}

void Stroker::joinPiece(Point v, const Frame& fin, const Frame& fout) {
  const Point in = fin.u, ou = fout.u;
  double cross = in.x * ou.y - in.y * ou.x;
  double dot = in.x * ou.x + in.y * ou.y;
  if (std::abs(cross) < 1e-12 && dot > 0) return;
  // The outer side of the turn: the segments' square corners there, as their pieces have them.
  bool innerLeft = cross > 0;
  Point s1 = innerLeft ? Point{-fin.n.x, -fin.n.y} : fin.n;
  Point s2 = innerLeft ? Point{-fout.n.x, -fout.n.y} : fout.n;
  Point c1{v.x + s1.x, v.y + s1.y}, c2{v.x + s2.x, v.y + s2.y};
  Point bevel[3] = {v, c1, c2};
  if (join == Join::kBevel) {
    Polygon(bevel);
    return;
  }
  // The cosine of half the turning angle (in and out are unit vectors, so dot is its cosine).
  double c = std::sqrt(std::max(0.5 * (dot + 1), 0.0));
  if (join == Join::kRound) {
    // A turn whose arc stays within the tolerance of its chord is bevelled.
    if (tol > hw * (1 - c)) {
      Polygon(bevel);
      return;
    }
    // A reversal turns the half disc forwards, round the end (from the left normal that is a
    // quarter turn clockwise first), not back over the segments.
    double sweep =
        cross == 0 ? -std::numbers::pi : std::atan2(s1.x * s2.y - s1.y * s2.x, s1.x * s2.x + s1.y * s2.y);
    Wedge(v.x, v.y, s1.x, s1.y, sweep, &c2);
    return;
  }
  if (miter * c >= 1) {
    double mx = s1.x + s2.x, my = s1.y + s2.y;
    double ml = std::hypot(mx, my);
    if (ml > 0) {
      Point tip{v.x + mx / ml * (hw / c), v.y + my / ml * (hw / c)};
      Point q[4] = {v, c1, tip, c2};
      Polygon(q);
      return;
    }
  }
  Polygon(bevel);
}

void Stroker::CapAt(Point e, Point f) {
  Frame fr = frameOf(f, e, hw);
  if (fr.ok) capPiece(e, fr.u, {-fr.n.x, -fr.n.y});
}

// The cap at end e of a segment whose outward direction is u; n is the normal (length hw) that
// turns to u by a quarter turn counter-clockwise (e + n and e − n are the segment's corners).
void Stroker::capPiece(Point e, Point u, Point n) {
  Point a{e.x + n.x, e.y + n.y}, b{e.x - n.x, e.y - n.y};
  switch (cap) {
    case Cap::kRound:
      Wedge(e.x, e.y, n.x, n.y, std::numbers::pi, &b);
      break;
    case Cap::kSquare: {
      Point q[4] = {a, {a.x + hw * u.x, a.y + hw * u.y}, {b.x + hw * u.x, b.y + hw * u.y}, b};
      Polygon(q);
      break;
    }
    default:
      break;
  }
}

void Stroker::Dot(double x, double y) {
  if (cap == Cap::kRound) {
    Wedge(x, y, hw, 0, 2 * std::numbers::pi);
  } else if (cap == Cap::kSquare) {
    Point q[4] = {{x - hw, y - hw}, {x + hw, y - hw}, {x + hw, y + hw}, {x - hw, y + hw}};
    Polygon(q);
  }
}

void Stroker::Wedge(double cx, double cy, double sx, double sy, double sweep, const Point* end) {
  if (Full()) return;
  double f = std::acos(std::max(1 - tol / hw, -1.0));
  int steps = 1;
  if (2 * f > 0) {
    // Compared as a double before converting: a NaN or huge count would make the cast undefined.
    double n = std::ceil(std::abs(sweep) / (2 * f));
    steps = n >= 256 ? 256 : n >= 1 ? int(n) : 1;
  }
  bool full = std::abs(sweep) >= 2 * std::numbers::pi;
  if (full) steps = std::max(steps, 8);
  // The inner vertices sit slightly outside the radius so that the chords' area matches the arc.
  double alpha = std::abs(sweep) / steps;
  double rr = hw * std::sqrt(alpha / std::sin(alpha));
  if (!std::isfinite(rr)) rr = hw;
  double a0 = std::atan2(sy, sx);
  out->Start();
  if (full) {
    out->Add(cx + sx * rr / hw, cy + sy * rr / hw);
  } else {
    out->Add(cx, cy);
    out->Add(cx + sx, cy + sy);
  }
  for (int i = 1; i < steps; i++) {
    double a = a0 + i * sweep / steps;
    out->Add(cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  if (!full) {
    if (end)
      out->Add(*end);
    else
      out->Add(cx + hw * std::cos(a0 + sweep), cy + hw * std::sin(a0 + sweep));
  }
  finish();
}

void Stroker::Polygon(std::span<const Point> points) {
  if (Full()) return;
  out->Start();
  for (Point p : points) out->Add(p);
  finish();
}

void Stroker::finish() {
  int64_t before = out->Len();
  out->End(true);
  if (out->Len() == before) return;
  Point* p = out->pts.data() + out->starts.back();
  size_t n = out->pts.size() - size_t(out->starts.back());
  double sum = 0;
  Point prev = p[n - 1];
  for (size_t i = 0; i < n; i++) {
    sum += prev.x * p[i].y - prev.y * p[i].x;
    prev = p[i];
  }
  if (sum < 0) std::reverse(p, p + n);
}

void Dash(const Polys& in, std::span<const double> dashes, Polys& out, int64_t limit, double offset) {
  size_t count = dashes.size();
  if (count == 0) return;
  double total = 0;
  for (double d : dashes) total += d;
  if (!(total > 0) || !std::isfinite(total)) return;
  double o = std::fmod(offset, total);
  if (!std::isfinite(o)) o = 0;
  int64_t made = 0;
  for (int64_t i = 0; i < in.Len(); i++) {
    Polys::Poly poly = in.At(i);
    double r = o < 0 ? o + total : o;
    size_t k = 0;
    // An entry of length 0 never absorbs the offset, so the walk ends within one period.
    for (size_t guard = 0; r > dashes[k] && guard < 2 * count; guard++) {
      r -= dashes[k];
      k = (k + 1) % count;
    }
    double remain = dashes[k] - r;
    bool on = k % 2 == 0;
    if (on) {
      out.Start();
      out.Add(poly.pts[0]);
    }
    size_t n = poly.pts.size();
    size_t segs = poly.closed ? n : n - 1;
    for (size_t j = 0; j < segs; j++) {
      Point p = poly.pts[j], q = poly.pts[(j + 1) % n];
      double len = std::hypot(q.x - p.x, q.y - p.y);
      if (!std::isfinite(len)) return;
      double t = 0;
      while (remain < len - t) {
        t += remain;
        Point at{p.x + (q.x - p.x) * (t / len), p.y + (q.y - p.y) * (t / len)};
        if (on) {
          out.Add(at);
          out.End(false);
          if (++made >= limit) return;
        } else {
          out.Start();
          out.Add(at);
        }
        k = (k + 1) % count;
        on = !on;
        remain = dashes[k];
      }
      if (on) out.Add(q);
      remain -= len - t;
    }
    out.End(false);
  }
}

}  // namespace navo::vec
