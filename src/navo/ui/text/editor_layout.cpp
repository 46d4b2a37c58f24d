// The single-line input's display text and layout, and the application's styled ranges: merged
// into disjoint pieces, located by binary search, and turned into a style key for shaping (only
// weights reshape) and colour spans for painting.
#include <algorithm>

#include "base/strings.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

std::string Editor::displayText() const {
  std::string t = String();
  if (!compose.empty()) t.insert(size_t(buf.byteOf(caret)), compose);
  if (!password) return t;
  // One bullet per rune: every rune offset of the display text is also one of the masked text.
  std::string masked;
  size_t n = base::RuneCount(t);
  masked.reserve(n * 3);
  for (size_t i = 0; i < n; i++) masked += "\xE2\x80\xA2";
  return masked;
}

const std::shared_ptr<const text::Layout>& Editor::shapeInput(const text::Params& p) {
  text::System& ts = textSystem();
  uint64_t g = ts.Generation();
  if (layout == nullptr || !(layout->Params == p) || g != layoutGeneration) {
    layout = ts.Shape(p);
    layoutGeneration = g;
    layoutVersion = buf.version;
    layoutCompose = compose;
    layoutPassword = password;
  }
  return layout;
}

bool Editor::laidOut() const { return layout != nullptr || (area != nullptr && area->version != 0); }

// ---- styled ranges ----

void Editor::sortRanges() {
  RangeMerge& m = merge;
  if (ranges == m.given) {
    ranges.assign(m.merged.begin(), m.merged.end());
    apart = true;
    return;
  }
  m.given.assign(ranges.begin(), ranges.end());
  m.points.clear();
  for (const TextRange& r : m.given) {
    m.points.push_back(r.Start);
    m.points.push_back(r.End);
  }
  std::sort(m.points.begin(), m.points.end());
  m.points.erase(std::unique(m.points.begin(), m.points.end()), m.points.end());
  m.starts.resize(m.given.size());
  for (size_t i = 0; i < m.starts.size(); i++) m.starts[i] = int32_t(i);
  std::stable_sort(m.starts.begin(), m.starts.end(),
                   [&](int32_t a, int32_t b) { return m.given[size_t(a)].Start < m.given[size_t(b)].Start; });
  m.all.clear();
  m.colors.clear();
  m.weights.clear();
  // Max-heaps by range number: the top is the active range given last. Expired ranges leave
  // only when they reach the top.
  auto push = [](std::vector<int32_t>& h, int32_t v) {
    h.push_back(v);
    std::push_heap(h.begin(), h.end());
  };
  auto settle = [&](std::vector<int32_t>& h, int64_t p) {
    while (!h.empty() && m.given[size_t(h.front())].End <= p) {
      std::pop_heap(h.begin(), h.end());
      h.pop_back();
    }
  };
  ranges.clear();
  size_t si = 0;
  for (size_t k = 0; k + 1 < m.points.size(); k++) {
    int64_t p = m.points[k], q = m.points[k + 1];
    for (; si < m.starts.size() && m.given[size_t(m.starts[si])].Start <= p; si++) {
      int32_t i = m.starts[si];
      push(m.all, i);
      if (m.given[size_t(i)].Color.A != 0) push(m.colors, i);
      if (m.given[size_t(i)].Weight != 0) push(m.weights, i);
    }
    settle(m.all, p);
    settle(m.colors, p);
    settle(m.weights, p);
    if (m.all.empty()) continue;
    ui::Color c = m.colors.empty() ? ui::Color{} : m.given[size_t(m.colors.front())].Color;
    int64_t w = m.weights.empty() ? 0 : m.given[size_t(m.weights.front())].Weight;
    if (!ranges.empty() && ranges.back().End == p && ranges.back().Color == c && ranges.back().Weight == w) {
      ranges.back().End = q;
    } else {
      ranges.push_back(TextRange{p, q, c, w});
    }
  }
  m.merged.assign(ranges.begin(), ranges.end());
  apart = true;
}

size_t Editor::inReach(int64_t a) {
  if (!apart) sortRanges();
  auto it = std::lower_bound(ranges.begin(), ranges.end(), a,
                             [](const TextRange& r, int64_t v) { return r.Start < v; });
  size_t i = size_t(it - ranges.begin());
  if (i > 0 && ranges[i - 1].End > a) i--;
  return i;
}

namespace {

// The spans of runes a..b of the merged ranges from index from on, with the composition (cc
// runes at cp, or none when cp is negative) standing unstyled inside. Appends to styles (and to
// paint when given); answers whether some range sets a weight and whether one sets a colour.
struct RangeStyle {
  bool weighted = false, coloured = false;
};
RangeStyle styleRanges(const std::vector<TextRange>& ranges, size_t from, int64_t a, int64_t b, int64_t cp,
                       int64_t cc, std::vector<text::Span>& styles, std::vector<Span>* paint) {
  RangeStyle out;
  auto emit = [&](int64_t end, const TextRange* r) {
    text::Span t;
    t.End = end;
    if (r != nullptr) t.Weight = r->Weight;
    styles.push_back(t);
    if (paint == nullptr) return;
    Span s;
    if (r != nullptr) {
      s.Color = r->Color;
      s.Weight = r->Weight;
    }
    paint->push_back(s);
  };
  int64_t done = 0;  // the end of the last span, relative to a
  for (size_t i = from; i < ranges.size() && ranges[i].Start < b; i++) {
    const TextRange& r = ranges[i];
    int64_t t = std::max(r.Start, a), u = std::min(r.End, b);
    if (t >= u) continue;
    if (cp >= 0 && t < cp && cp < u) {
      if (done < t - a) emit(t - a, nullptr);
      emit(cp - a, &r);
      if (cc > 0) emit(cp + cc - a, nullptr);
      emit(u + cc - a, &r);
      done = u + cc - a;
    } else {
      if (cp >= 0) {
        if (cp <= t) t += cc;
        if (cp < u) u += cc;
      }
      if (done < t - a) emit(t - a, nullptr);
      emit(u - a, &r);
      done = u - a;
    }
    out.weighted = out.weighted || r.Weight > 0;
    out.coloured = out.coloured || r.Color.A > 0;
  }
  return out;
}

}  // namespace

std::string Editor::rangeKey(int64_t a, int64_t b) {
  if (ranges.empty()) return {};
  size_t from = inReach(a);
  // Colours alone never change the key, so recolouring never reshapes text.
  bool weighted = false;
  for (size_t i = from; i < ranges.size() && ranges[i].Start < b; i++) {
    if (ranges[i].Weight >= 1 && ranges[i].Start < b && ranges[i].End > a) weighted = true;
  }
  if (!weighted) return {};
  bool composing = !compose.empty() && a <= caret && caret <= b;
  std::vector<text::Span> styles;
  styles.reserve(2 * (ranges.size() - from) + 1);
  RangeStyle st = styleRanges(ranges, from, a, b, composing ? caret : -1, composing ? runeCount(compose) : 0,
                              styles, nullptr);
  return st.weighted ? text::EncodeSpans(styles) : std::string();
}

const SpanPaint* Editor::rangeSpans(int64_t a, int64_t b) {
  if (ranges.empty()) return nullptr;
  size_t from = inReach(a);
  bool composing = !compose.empty() && a <= caret && caret <= b;
  paintStyles.clear();
  paintSpans.clear();
  RangeStyle st = styleRanges(ranges, from, a, b, composing ? caret : -1, composing ? runeCount(compose) : 0,
                              paintStyles, &paintSpans);
  if (!st.coloured) return nullptr;
  // Swapped in and out so that the storage of both stays with the engine.
  painted.spans.swap(paintSpans);
  painted.styles.swap(paintStyles);
  return &painted;
}

}  // namespace navo::ui
