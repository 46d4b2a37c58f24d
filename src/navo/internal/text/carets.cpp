// Caret tables, caret stops, hit testing, caret movement and selection geometry of a layout.
#include <algorithm>
#include <cmath>
#include <optional>

#include "navo/internal/text/text.h"

namespace navo::text {

namespace {

// A maximal run of adjacent glyphs sharing Cluster and Runes: the unit of hit testing.
struct cluster {
  float x0 = 0, x1 = 0;
  bool rtl = false;
  int64_t start = 0, count = 0;
};

void clustersOf(const Line& line, std::vector<cluster>& out) {
  out.clear();
  const auto& gs = line.Glyphs;
  const size_t n = gs.size();
  out.reserve(n);
  // Each glyph's fields are read once: a long line's tables are mostly this walk.
  for (size_t i = 0; i < n;) {
    const int64_t start = gs.cluster(i), count = gs.runes(i);
    float x0 = gs.x(i), x1 = x0 + gs.advance(i);
    size_t j = i + 1;
    for (; j < n && gs.cluster(j) == start && gs.runes(j) == count; j++) {
      const float x = gs.x(j);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + gs.advance(j));
    }
    if (count >= 1) out.push_back({x0, x1, gs.rtl(i), start, count});
    i = j;
  }
}

float along(const cluster& c, int64_t l) {
  float d = (c.x1 - c.x0) * float(l) / float(c.count);
  return c.rtl ? c.x1 - d : c.x0 + d;
}

void fillCarets(const Line& line, const std::vector<cluster>& clusters) {
  int64_t n = line.End - line.Start;
  std::vector<float>& t = line.carets;
  t.assign(size_t(std::max<int64_t>(n, 0) + 1), NAN);
  for (const cluster& c : clusters)
    for (int64_t l = 0; l < c.count; l++) {
      int64_t k = c.start + l - line.Start;
      if (k >= 0 && k <= n) t[size_t(k)] = along(c, l);
    }
  for (const cluster& c : clusters) {
    int64_t k = c.start + c.count - line.Start;
    if (k >= 0 && k <= n && std::isnan(t[size_t(k)])) t[size_t(k)] = c.rtl ? c.x0 : c.x1;
  }
  for (int64_t k = int64_t(t.size()) - 1; k >= 0; k--) {
    if (!std::isnan(t[size_t(k)])) continue;
    if (k == int64_t(t.size()) - 1)
      t[size_t(k)] = line.RTL ? line.X : line.X + line.Width;
    else
      t[size_t(k)] = t[size_t(k + 1)];
  }
}

// The scratch of fillStops, kept per thread so that a long line's tables do not allocate (and
// fault in) their working memory afresh on every layout.
constexpr uint8_t kBoundary = 1, kHasStop = 2;

struct stopScratch {
  std::vector<uint8_t> marks;  // per position of the line's range: kBoundary, kHasStop
  std::vector<cluster> clusters;

  // A very long line's scratch is not kept for the rest of the thread's life.
  void trim() {
    if (marks.capacity() > (1u << 20)) *this = stopScratch{};
  }
};
thread_local stopScratch scratch;

// Marks the grapheme boundaries of the line's positions [Start, End] in marks (linear in the line,
// where a search per position made the tables of a 50,000-character line cost more than its
// shaping). A position outside that range, which a cluster may name, is searched for in bounds.
struct boundaryMarks {
  const std::vector<int64_t>& bounds;
  std::vector<uint8_t>& marks;
  int64_t base = 0, span = 0;

  boundaryMarks(const Line& line, const std::vector<int64_t>& bounds, std::vector<uint8_t>& marks)
      : bounds(bounds),
        marks(marks),
        base(line.Start),
        span(std::max<int64_t>(line.End - line.Start, 0) + 1) {
    marks.assign(size_t(span), 0);
    auto lo = std::lower_bound(bounds.begin(), bounds.end(), line.Start);
    for (auto it = lo; it != bounds.end() && *it <= line.End; ++it) marks[size_t(*it - base)] = kBoundary;
  }
  bool inside(int64_t p) const { return p >= base && p < base + span; }
  bool isBoundary(int64_t p) const {
    return inside(p) ? (marks[size_t(p - base)] & kBoundary) != 0
                     : std::binary_search(bounds.begin(), bounds.end(), p);
  }
};

// The upstream carets: those of carets, except that a grapheme boundary ending a cluster sits at
// that cluster's end (the far side of the cluster before it, where its line is mixed).
void fillUpstream(const Line& line, const boundaryMarks& bm, const std::vector<cluster>& clusters) {
  line.upstream = line.carets;
  for (const cluster& c : clusters) {
    int64_t p = c.start + c.count;
    if (p >= line.Start && p <= line.End && bm.isBoundary(p))
      line.upstream[size_t(p - line.Start)] = along(c, c.count);
  }
}

// The caret stops of the line in x order (see caretStop).
void fillStops(const Line& line, boundaryMarks& bm, const std::vector<cluster>& clusters) {
  auto& stops = line.stops;
  stops.clear();
  auto& marks = bm.marks;
  const int64_t base = bm.base, span = bm.span;
  auto inside = [&](int64_t p) { return bm.inside(p); };
  auto isBoundary = [&](int64_t p) { return bm.isBoundary(p); };
  size_t expected = 0;
  for (const cluster& c : clusters) expected += size_t(c.count) + 1;
  stops.reserve(std::min<size_t>(expected, size_t(span)) + 1);
  for (const cluster& c : clusters) {
    for (int64_t j = 0; j <= c.count; j++) {
      int64_t p = c.start + j;
      if (!isBoundary(p)) continue;
      float x = along(c, j);
      int arrival = j == 0 ? -1 : j == c.count ? 1 : 0;
      if (c.rtl) arrival = -arrival;
      Affinity aff = j == c.count ? Upstream : Downstream;
      stops.push_back({{p, aff}, x, arrival});
      if (inside(p)) marks[size_t(p - base)] |= kHasStop;
    }
  }
  // A boundary of the line no cluster gave a stop gets one at its caret.
  for (int64_t k = 0; k < span; k++) {
    if (marks[size_t(k)] == kBoundary) stops.push_back({{base + k, Downstream}, line.carets[size_t(k)], 0});
  }
  if (stops.empty()) stops.push_back({{line.Start, Downstream}, line.X, 0});
  // Left-to-right text gives its stops in x order already; sorting a sorted list stably changes
  // nothing, so only a list out of order is sorted.
  auto byX = [](const caretStop& a, const caretStop& b) { return a.x < b.x; };
  if (!std::is_sorted(stops.begin(), stops.end(), byX)) std::stable_sort(stops.begin(), stops.end(), byX);
}

}  // namespace

Layout::Layout(const Layout& o)
    : Params(o.Params),
      Runes(o.Runes),
      Lines(o.Lines),
      Width(o.Width),
      Height(o.Height),
      Truncated(o.Truncated) {}

// The tables come in two steps, each under its own once flag: the boundaries and the carets, which
// drawing a caret or a selection needs, and then the stops, which only hit testing and caret
// movement read. A keystroke on a long line lays it out afresh and asks for its caret: it pays
// for the first step alone.
void Layout::tables() const {
  std::call_once(once_, [this] {
    GraphemeStarts(Runes.data(), int64_t(Runes.size()), boundaries_);
    for (const Line& line : Lines) {
      clustersOf(line, scratch.clusters);
      fillCarets(line, scratch.clusters);
      boundaryMarks bm(line, boundaries_, scratch.marks);
      fillUpstream(line, bm, scratch.clusters);
    }
    scratch.trim();
  });
}

void Layout::stopTables() const {
  tables();
  std::call_once(stopsOnce_, [this] {
    for (const Line& line : Lines) {
      clustersOf(line, scratch.clusters);
      boundaryMarks bm(line, boundaries_, scratch.marks);
      fillStops(line, bm, scratch.clusters);
    }
    scratch.trim();
  });
}

const std::vector<int64_t>& Layout::Boundaries() const {
  tables();
  return boundaries_;
}

const std::vector<float>& Layout::lineCarets(size_t line) const {
  tables();
  return Lines[line].carets;
}

const std::vector<caretStop>& Layout::visualStops(size_t line) const {
  stopTables();
  return Lines[line].stops;
}

int64_t Layout::LineAt(int64_t offset) const {
  if (Lines.empty()) return -1;
  for (size_t i = 0; i < Lines.size(); i++) {
    if (Lines[i].End > offset) return int64_t(i);
    if (Lines[i].End == offset && (i + 1 == Lines.size() || Lines[i + 1].Start > offset)) return int64_t(i);
  }
  return int64_t(Lines.size()) - 1;
}

int64_t Layout::caretLine(CaretPosition pos) const {
  int64_t li = LineAt(pos.Index);
  if (pos.Affinity == Upstream && li > 0 && pos.Index == Lines[size_t(li)].Start &&
      Lines[size_t(li)].Start == Lines[size_t(li - 1)].End)
    return li - 1;
  return li;
}

Layout::CaretBox Layout::Caret(int64_t offset) const { return CaretAt({offset, Downstream}); }

Layout::CaretBox Layout::CaretAt(CaretPosition pos) const {
  if (Lines.empty()) return {};
  tables();
  pos.Index = std::clamp<int64_t>(pos.Index, 0, int64_t(Runes.size()));
  const Line& line = Lines[size_t(caretLine(pos))];
  const std::vector<float>& t = pos.Affinity == Upstream ? line.upstream : line.carets;
  int64_t k = std::clamp<int64_t>(pos.Index - line.Start, 0, int64_t(t.size()) - 1);
  return {t[size_t(k)], line.Y, line.Height};
}

namespace {
size_t lineAtY(const std::vector<Line>& lines, float y) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].Y + lines[i].Height > y) return i;
  return lines.size() - 1;
}
}  // namespace

int64_t Layout::IndexAt(float x, float y) const {
  if (Lines.empty()) return 0;
  tables();
  const Line& line = Lines[lineAtY(Lines, y)];
  size_t best = 0;
  for (size_t i = 1; i < line.carets.size(); i++)
    if (std::abs(line.carets[i] - x) < std::abs(line.carets[best] - x)) best = i;
  return line.Start + int64_t(best);
}

CaretPosition Layout::PositionAt(float x, float y) const {
  if (Lines.empty()) return {0, Downstream};
  stopTables();
  const Line& line = Lines[lineAtY(Lines, y)];
  const caretStop* best = nullptr;
  float bestD = 0;
  for (const caretStop& s : line.stops) {
    float d = std::abs(s.x - x);
    if (!best || d < bestD ||
        (d == bestD && s.position.Affinity == Downstream && s.position.Index == best->position.Index)) {
      best = &s;
      bestD = d;
    }
  }
  return best->position;
}

namespace {
// Among the stops within 0.01 of d: the first arrived at in direction s, else the last. A stop
// whose position belongs to another line (skip) is left out, so that moving onto an adjacent line
// never answers the very position the caret came from.
template <typename Skip>
const caretStop* pickStop(const std::vector<caretStop>& stops, float d, int s, Skip skip) {
  const caretStop* last = nullptr;
  for (const caretStop& st : stops) {
    if (std::abs(st.x - d) > 0.01f || skip(st.position)) continue;
    if (st.arrival == s) return &st;
    last = &st;
  }
  return last;
}
}  // namespace

CaretPosition Layout::MoveCaret(CaretPosition pos, int64_t count) const {
  if (count == 0 || Lines.empty()) return pos;
  stopTables();
  int s = count < 0 ? -1 : 1;
  int64_t li = caretLine(pos);
  float c = CaretAt(pos).x;
  const Line& line = Lines[size_t(li)];
  const auto& stops = line.stops;
  auto keep = [](CaretPosition) { return false; };
  if (s < 0) {
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
      if (it->x < c - 0.001f) return pickStop(stops, it->x, s, keep)->position;
  } else {
    for (const caretStop& st : stops)
      if (st.x > c + 0.001f) return pickStop(stops, st.x, s, keep)->position;
  }
  int64_t next = (s < 0) != line.RTL ? li - 1 : li + 1;
  if (next < 0 || next >= int64_t(Lines.size())) return pos;
  const auto& other = Lines[size_t(next)].stops;
  float d = s < 0 ? other.back().x : other.front().x;
  // The end stop of a wrapped line (the next line's start, downstream) resolves to the next line;
  // picking it when moving back up would leave the caret where it was.
  const caretStop* st = pickStop(other, d, s, [&](CaretPosition q) { return caretLine(q) != next; });
  if (!st) st = pickStop(other, d, s, keep);
  return st->position;
}

std::vector<Range> Layout::SelectionRanges(CaretPosition a, CaretPosition b) const {
  std::vector<Range> out;
  if (Lines.empty()) return out;
  tables();
  int64_t la = caretLine(a), lb = caretLine(b);
  float xa = CaretAt(a).x, xb = CaretAt(b).x;
  if (lb < la) {
    std::swap(la, lb);
    std::swap(xa, xb);
  }
  const auto& bounds = boundaries_;
  for (int64_t li = la; li <= lb; li++) {
    const Line& line = Lines[size_t(li)];
    float lo, hi;
    if (la == lb) {
      lo = std::min(xa, xb);
      hi = std::max(xa, xb);
    } else {
      lo = line.X;
      hi = line.X + line.Width;
      if (li == la) (line.RTL ? hi : lo) = xa;
      if (li == lb) (line.RTL ? lo : hi) = xb;
    }
    auto it = std::lower_bound(bounds.begin(), bounds.end(), line.Start);
    for (; it != bounds.end() && it + 1 != bounds.end() && *(it + 1) <= line.End; ++it) {
      int64_t g0 = *it, g1 = *(it + 1);
      float e0 = CaretAt({g0, Downstream}).x, e1 = CaretAt({g1, Upstream}).x;
      float x0 = std::min(e0, e1), x1 = std::max(e0, e1);
      if (x1 - x0 > 0 && x0 >= lo - 0.01f && x1 <= hi + 0.01f) out.push_back({g0, g1});
    }
    if (li < lb && line.End < Lines[size_t(li + 1)].Start)
      out.push_back({line.End, Lines[size_t(li + 1)].Start});
  }
  std::sort(out.begin(), out.end(), [](const Range& x, const Range& y) { return x.Start < y.Start; });
  std::vector<Range> merged;
  for (const Range& r : out) {
    if (!merged.empty() && r.Start <= merged.back().End)
      merged.back().End = std::max(merged.back().End, r.End);
    else
      merged.push_back(r);
  }
  return merged;
}

std::vector<Rect> Layout::AppendSelection(std::vector<Rect> rects, int64_t a, int64_t b, bool toEnd) const {
  const std::pair<int64_t, int64_t> range{std::min(a, b), toEnd ? int64_t(Runes.size()) + 1 : std::max(a, b)};
  appendSelections({&range, 1}, toEnd, {&rects, 1});
  return rects;
}

std::vector<std::vector<Rect>> Layout::Selections(std::span<const std::pair<int64_t, int64_t>> ranges) const {
  std::vector<std::vector<Rect>> out(ranges.size());
  bool ordered = true;
  for (size_t k = 0; k < ranges.size() && ordered; k++) {
    ordered = ranges[k].first < ranges[k].second && (k == 0 || ranges[k - 1].second <= ranges[k].first);
  }
  if (ordered) {
    appendSelections(ranges, false, out);
  } else {
    for (size_t k = 0; k < ranges.size(); k++) out[k] = Selection(ranges[k].first, ranges[k].second);
  }
  return out;
}

void Layout::appendSelections(std::span<const std::pair<int64_t, int64_t>> ranges, bool toEnd,
                              std::span<std::vector<Rect>> outs) const {
  // Ranges sorted and disjoint: those meeting a line, or a cluster, are consecutive, found by
  // binary search on either end.
  auto firstEndingAfter = [&](size_t from, size_t to, int64_t at) {
    return size_t(std::partition_point(ranges.begin() + ptrdiff_t(from), ranges.begin() + ptrdiff_t(to),
                                       [&](const auto& r) { return r.second <= at; }) -
                  ranges.begin());
  };
  std::vector<size_t> callStart(ranges.size());
  for (size_t k = 0; k < ranges.size(); k++) callStart[k] = outs[k].size();
  std::vector<std::vector<Rect>> lineRects(ranges.size());
  for (size_t li = 0; li < Lines.size(); li++) {
    const Line& line = Lines[li];
    // The ranges with lo <= line.End and hi > line.Start.
    const size_t r0 = firstEndingAfter(0, ranges.size(), line.Start);
    const size_t r1 = size_t(std::partition_point(ranges.begin() + ptrdiff_t(r0), ranges.end(),
                                                  [&](const auto& r) { return r.first <= line.End; }) -
                             ranges.begin());
    if (r0 >= r1) continue;
    for (size_t k = r0; k < r1; k++) lineRects[k].clear();
    // The line's clusters walked in place: only those that meet a range have their extent
    // measured, and no list of them is made (a preview asks this for every link or code span).
    const auto& gs = line.Glyphs;
    for (size_t i = 0, n = gs.size(); i < n;) {
      const int64_t start = gs.cluster(i), count = gs.runes(i);
      size_t j = i + 1;
      while (j < n && gs.cluster(j) == start && gs.runes(j) == count) j++;
      const size_t first = i;
      i = j;
      if (count < 1) continue;
      std::optional<cluster> c;
      for (size_t k = firstEndingAfter(r0, r1, start); k < r1 && ranges[k].first < start + count; k++) {
        const auto [lo, hi] = ranges[k];
        int64_t s0 = std::max(lo, start), s1 = std::min(hi, start + count);
        if (s0 >= s1) continue;
        if (!c) {
          c = cluster{gs.x(first), gs.x(first) + gs.advance(first), gs.rtl(first), start, count};
          for (size_t g = first + 1; g < j; g++) {
            c->x0 = std::min(c->x0, gs.x(g));
            c->x1 = std::max(c->x1, gs.x(g) + gs.advance(g));
          }
        }
        float u = float(s0 - c->start) / float(c->count), v = float(s1 - c->start) / float(c->count);
        if (c->rtl) {
          float nu = 1 - v, nv = 1 - u;
          u = nu;
          v = nv;
        }
        Rect r{c->x0 + u * (c->x1 - c->x0), line.Y, (v - u) * (c->x1 - c->x0), line.Height};
        std::vector<Rect>& lr = lineRects[k];
        if (!lr.empty()) {
          Rect& p = lr.back();
          if (r.X >= p.X - 0.01f && r.X <= p.X + p.W + 0.01f) {
            p.W = std::max(p.X + p.W, r.X + r.W) - p.X;
            continue;
          }
        }
        lr.push_back(r);
      }
    }
    bool last = li + 1 == Lines.size();
    if ((!last && Lines[li + 1].Start > line.End) || (last && toEnd)) {
      // The line break, for the range holding it.
      const size_t k = firstEndingAfter(r0, r1, line.End);
      if (k < r1 && ranges[k].first <= line.End) {
        float w = Params.Style.FontSize() / 3;
        lineRects[k].push_back({line.RTL ? line.X - w : line.X + line.Width, line.Y, w, line.Height});
      }
    }
    for (size_t k = r0; k < r1; k++) {
      std::vector<Rect>& lr = lineRects[k];
      std::stable_sort(lr.begin(), lr.end(), [](const Rect& x, const Rect& y) { return x.X < y.X; });
      std::vector<Rect>& rects = outs[k];
      for (const Rect& r : lr) {
        if (r.W <= 0) continue;
        if (rects.size() > callStart[k]) {
          Rect& p = rects.back();
          if (p.Y == r.Y && p.X + p.W >= r.X - 0.01f) {
            p.W = std::max(p.X + p.W, r.X + r.W) - p.X;
            continue;
          }
        }
        rects.push_back(r);
      }
    }
  }
}

std::vector<Rect> Layout::Selection(int64_t a, int64_t b) const { return AppendSelection({}, a, b, false); }
std::vector<Rect> Layout::SelectionOn(int64_t a, int64_t b, bool toEnd) const {
  return AppendSelection({}, a, b, toEnd);
}
std::vector<Rect> Layout::SelectionVisual(int64_t a, int64_t b, bool toEnd) const {
  return AppendSelection({}, a, b, toEnd);
}

}  // namespace navo::text
