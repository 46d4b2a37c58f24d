// The DirectWrite engine's decisions that need no DirectWrite (see dwpolicy.h).
#include "navo/internal/text/dwpolicy.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "fmt/format.h"
#include "navo/internal/text/system.h"
#include "navo/internal/text/text.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::text::dw {

// ---- families ----

const std::vector<std::string>& genericFamilies(const std::string& g) {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"system-ui", {"Segoe UI", "Tahoma", "Arial"}},
      {"sans-serif", {"Segoe UI", "Arial"}},
      {"serif", {"Times New Roman", "Cambria", "Georgia"}},
      {"monospace", {"Cascadia Mono", "Consolas", "Courier New"}},
  };
  static const std::vector<std::string> none;
  auto it = table.find(g);
  return it == table.end() ? none : it->second;
}

namespace {

// The first existing candidate of a generic family, or empty.
std::string firstCandidate(const std::string& g, const existsFn& has) {
  for (const std::string& c : genericFamilies(g))
    if (has(c)) return c;
  return "";
}

// A non-generic entry: the application family it aliases, else itself when the system has it.
bool resolveEntry(const std::string& entry, const aliasTable& aliases, const existsFn& has, family& out) {
  if (auto a = aliases.find(base::ToLowerASCII(entry)); a != aliases.end()) {
    out = {a->second, true};
    return true;
  }
  if (has(entry)) {
    out = {entry, false};
    return true;
  }
  return false;
}

}  // namespace

family resolveFamily(std::string_view list, const aliasTable& aliases, const existsFn& has) {
  for (const std::string& entry : familyList(list)) {
    std::string g = generic(entry);
    if (!g.empty()) {
      if (std::string c = firstCandidate(g, has); !c.empty()) return {c, false};
      continue;
    }
    family f;
    if (resolveEntry(entry, aliases, has, f)) return f;
  }
  if (std::string c = firstCandidate("system-ui", has); !c.empty()) return {c, false};
  return {"Segoe UI", false};
}

std::vector<family> fallbackFamilies(std::string_view list, const aliasTable& aliases, const existsFn& has) {
  std::vector<family> out;
  bool primary = false;
  for (const std::string& entry : familyList(list)) {
    std::string g = generic(entry);
    if (!g.empty()) {
      if (!primary && !firstCandidate(g, has).empty()) primary = true;
      continue;
    }
    family f;
    if (!resolveEntry(entry, aliases, has, f)) continue;
    if (!primary) {
      primary = true;
      continue;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// ---- shaping results ----

std::vector<uint32_t> glyphUnits(std::span<const uint16_t> clusters, size_t glyphCount) {
  std::vector<uint32_t> out(glyphCount, 0);
  size_t j = 0;
  while (j < clusters.size()) {
    size_t k = j;
    while (k < clusters.size() && clusters[k] == clusters[j]) k++;
    size_t v = clusters[j];
    size_t w = k < clusters.size() ? size_t(clusters[k]) : glyphCount;
    for (size_t g = v; g < std::min(w, glyphCount); g++) out[g] = uint32_t(j);
    j = k;
  }
  return out;
}

shapedRun runOf(const recordedRun& r, const FontRef& font, std::span<const int64_t> unitToRune, float x) {
  shapedRun out;
  out.font = font;
  size_t last = unitToRune.empty() ? 0 : unitToRune.size() - 1;
  auto rune = [&](size_t u) { return unitToRune.empty() ? 0 : unitToRune[std::min(u, last)]; };
  out.start = rune(r.pos);
  out.end = rune(size_t(r.pos) + r.n);
  size_t count = r.glyphs.size();
  std::vector<uint32_t> units = glyphUnits(r.clusters, count);
  out.glyphs.reserve(count);
  float pen = x;
  for (size_t k = 0; k < count; k++) {
    Glyph g;
    g.Font = font;
    g.ID = r.glyphs[k];
    float adv = k < r.advances.size() ? r.advances[k] : 0;
    float dx = k < r.offsets.size() ? r.offsets[k].first : 0;
    g.Advance = adv;
    g.Y = k < r.offsets.size() ? -r.offsets[k].second : 0;
    g.Cluster = rune(size_t(r.pos) + units[k]);
    g.RTL = r.rtl;
    if (!r.rtl) {
      g.X = pen + dx;
      pen += adv;
    } else {
      pen -= adv;
      g.X = pen - dx;
    }
    out.glyphs.push_back(std::move(g));
  }
  return out;
}

float penBefore(const recordedRun& r, uint32_t u) {
  std::vector<uint32_t> units = glyphUnits(r.clusters, r.glyphs.size());
  float sum = 0;
  for (size_t k = 0; k < r.glyphs.size() && k < r.advances.size(); k++)
    if (r.pos + units[k] < u) sum += r.advances[k];
  return r.rtl ? r.x - sum : r.x + sum;
}

int wordWrapping(float width, bool wholeWords) {
  if (!(width > 0)) return 1;
  return wholeWords ? 3 : 0;
}

std::vector<int64_t> runeToUnit(std::span<const char32_t> runes) {
  std::vector<int64_t> out;
  out.reserve(runes.size() + 1);
  int64_t u = 0;
  for (char32_t r : runes) {
    out.push_back(u);
    u += (r >= 0x10000 && r <= 0x10FFFF) ? 2 : 1;
  }
  out.push_back(u);
  return out;
}

std::vector<shapedLine> linesOf(std::span<const uint32_t> lengths, uint32_t units,
                                std::span<const int64_t> unitToRune, std::vector<uint32_t>& ends) {
  std::vector<shapedLine> out;
  ends.clear();
  uint32_t sum = 0;
  auto rune = [&](uint32_t u) { return unitToRune[std::min(u, units)]; };
  for (uint32_t len : lengths) {
    shapedLine l;
    l.start = rune(sum);
    sum += len;
    l.end = rune(sum);
    ends.push_back(sum);
    out.push_back(std::move(l));
  }
  return out;
}

int64_t lineAt(std::span<const uint32_t> ends, uint32_t pos) {
  auto it = std::upper_bound(ends.begin(), ends.end(), pos);
  return it == ends.end() ? -1 : int64_t(it - ends.begin());
}

size_t objectLine(std::span<const uint32_t> ends, uint32_t u) {
  if (ends.empty()) return 0;
  for (size_t k = 0; k + 1 < ends.size(); k++)
    if (ends[k] > u) return k;
  return ends.size() - 1;
}

void placeTab(shapedLine& line, int64_t rune, const FontRef& font, float x, float width) {
  for (shapedRun& r : line.runs) std::erase_if(r.glyphs, [&](const Glyph& g) { return g.Cluster == rune; });
  shapedRun run;
  run.font = font;
  run.start = rune;
  run.end = rune + 1;
  Glyph g;
  g.Font = font;
  g.Cluster = rune;
  g.X = x;
  g.Advance = width;
  g.Object = true;
  run.glyphs.push_back(std::move(g));
  line.runs.push_back(std::move(run));
}

void insertObjectRun(shapedLine& line, int64_t rune, float left, float width, bool rtl) {
  shapedRun run;
  run.start = rune;
  run.end = rune + 1;
  Glyph g;
  g.X = left;
  g.Advance = width;
  g.Cluster = rune;
  g.RTL = rtl;
  run.glyphs.push_back(std::move(g));
  auto at = std::find_if(line.runs.begin(), line.runs.end(),
                         [&](const shapedRun& r) { return !r.glyphs.empty() && r.glyphs[0].X >= left; });
  line.runs.insert(at, std::move(run));
}

std::vector<std::pair<int64_t, int64_t>> spanRanges(std::span<const Span> spans, int64_t n) {
  std::vector<std::pair<int64_t, int64_t>> out;
  int64_t prev = 0;
  for (const Span& s : spans) {
    int64_t start = std::min(prev, n);
    int64_t end = std::max(start, std::min(s.End, n));
    out.emplace_back(start, end);
    prev = std::max(prev, s.End);
  }
  return out;
}

std::vector<objectRune> objectRunes(std::span<const Span> spans, int64_t n) {
  std::vector<objectRune> out;
  auto ranges = spanRanges(spans, n);
  for (size_t i = 0; i < spans.size(); i++) {
    if (!(spans[i].ObjectWidth > 0)) continue;
    for (int64_t r = ranges[i].first; r < ranges[i].second; r++)
      out.push_back({r, spans[i].ObjectWidth, spans[i].ObjectHeight});
  }
  return out;
}

// ---- long paragraphs ----

clusterCap capClusters(std::span<const char32_t> text) {
  clusterCap out;
  const int64_t n = int64_t(text.size());
  // A grapheme over the cap holds a longer stretch of code points beyond ASCII; without one the
  // boundaries are not looked for.
  int64_t stretch = 0, longest = 0;
  for (char32_t c : text) {
    stretch = c < 0x80 ? 0 : stretch + 1;
    longest = std::max(longest, stretch);
  }
  if (longest < kMaxClusterRunes) return out;
  std::vector<int64_t> starts;
  GraphemeStarts(text.data(), n, starts);
  for (size_t i = 0; i + 1 < starts.size(); i++)
    if (starts[i + 1] - starts[i] > kMaxClusterRunes) out.capped.push_back({starts[i], starts[i + 1]});
  if (out.capped.empty()) return out;
  out.runes.reserve(size_t(n));
  out.toText.reserve(size_t(n) + 1);
  out.toGiven.assign(size_t(n) + 1, 0);
  auto c = out.capped.begin();
  for (int64_t r = 0; r < n;) {
    if (c != out.capped.end() && r == c->first + kMaxClusterRunes) {
      // The tail from r to the grapheme's end stands as one U+FFFD.
      int64_t at = int64_t(out.runes.size());
      for (int64_t k = r; k < c->second; k++) out.toGiven[size_t(k)] = at;
      out.runes.push_back(0xFFFD);
      out.toText.push_back(r);
      r = c->second;
      ++c;
      continue;
    }
    out.toGiven[size_t(r)] = int64_t(out.runes.size());
    out.runes.push_back(text[size_t(r)]);
    out.toText.push_back(r);
    r++;
  }
  out.toGiven[size_t(n)] = int64_t(out.runes.size());
  out.toText.push_back(n);
  return out;
}

void uncapLines(std::vector<shapedLine>& lines, const clusterCap& cap) {
  if (cap.runes.empty()) return;
  const int64_t m = int64_t(cap.runes.size());
  auto text = [&](int64_t g) { return cap.toText[size_t(std::clamp<int64_t>(g, 0, m))]; };
  // A cluster inside a capped grapheme joins the grapheme's start.
  auto cluster = [&](int64_t c) {
    auto g =
        std::upper_bound(cap.capped.begin(), cap.capped.end(), std::pair<int64_t, int64_t>{c, INT64_MAX});
    if (g != cap.capped.begin() && c < std::prev(g)->second) return std::prev(g)->first;
    return c;
  };
  for (shapedLine& l : lines) {
    l.start = text(l.start), l.end = text(l.end);
    for (shapedRun& r : l.runs) {
      r.start = text(r.start), r.end = text(r.end);
      for (Glyph& g : r.glyphs)
        if (g.Cluster >= 0) g.Cluster = cluster(text(g.Cluster));
    }
  }
}

std::vector<Span> capSpans(std::span<const Span> spans, const clusterCap& cap, int64_t n) {
  std::vector<Span> out(spans.begin(), spans.end());
  if (cap.runes.empty()) return out;
  for (Span& s : out) s.End = cap.toGiven[size_t(std::clamp<int64_t>(s.End, 0, n))];
  return out;
}

namespace {

// Whether a piece may end before rune i: a white space that lets a line break (not a no-break
// space) after a rune that is not white space and does not join what follows (Prepend). Shaping
// never reaches over such a space, and a piece that ends before it keeps it in the next piece,
// where it is drawn with the words after it: DirectWrite draws no glyphs for a line's trailing
// white space, which the join of a long line would then miss.
bool spaceCut(std::span<const char32_t> text, int64_t i) {
  char32_t before = text[size_t(i - 1)], at = text[size_t(i)];
  if (!isWhiteSpace(at) || isWhiteSpace(before)) return false;
  if (at == 0xA0 || at == 0x2007 || at == 0x202F) return false;
  return unicode::GraphemeClassOf(before) != unicode::GraphemeClass::Prepend;
}

}  // namespace

int64_t pieceEnd(std::span<const char32_t> text, int64_t from, int64_t limit) {
  const int64_t n = int64_t(text.size());
  limit = std::max<int64_t>(limit, 2);
  if (n - from <= limit) return n;
  const int64_t last = from + limit;
  for (int64_t i = last; i > from; i--)
    if (spaceCut(text, i)) return i;
  // No space: the last grapheme boundary, found over the window and the rune after it.
  std::vector<int64_t> starts;
  GraphemeStarts(text.data() + from, limit + 1, starts);
  for (size_t k = starts.size(); k-- > 0;)
    if (starts[k] > 0 && starts[k] <= limit) return from + starts[k];
  return last;
}

std::vector<Span> pieceSpans(std::span<const Span> spans, std::span<const std::pair<int64_t, int64_t>> ranges,
                             int64_t from, int64_t to) {
  std::vector<Span> out;
  // Ranges tile the text in order: the first that ends past from, then the ones that start before to.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), from,
                             [](int64_t f, const std::pair<int64_t, int64_t>& r) { return f < r.second; });
  for (; it != ranges.end() && it->first < to; ++it) {
    if (it->second <= it->first) continue;
    Span s = spans[size_t(it - ranges.begin())];
    s.End = std::min(it->second, to) - from;
    out.push_back(std::move(s));
  }
  return out;
}

void shiftLine(shapedLine& line, int64_t runes, float dx) {
  line.start += runes, line.end += runes;
  for (shapedRun& r : line.runs) {
    r.start += runes, r.end += runes;
    for (Glyph& g : r.glyphs) {
      if (g.Cluster >= 0) g.Cluster += runes;
      g.X += dx;
    }
  }
}

std::pair<float, float> lineExtent(const shapedLine& line) {
  float lo = INFINITY, hi = -INFINITY;
  for (const shapedRun& r : line.runs)
    for (const Glyph& g : r.glyphs) lo = std::min(lo, g.X), hi = std::max(hi, g.X + g.Advance);
  if (lo > hi) return {0, 0};
  return {lo, hi};
}

std::vector<shapedLine> shapeInPieces(std::span<const char32_t> text, float width, bool rtl, int64_t limit,
                                      const pieceFn& piece) {
  std::vector<shapedLine> out;
  const int64_t n = int64_t(text.size());
  const bool wrap = width > 0;
  shapedLine pending;  // a line the next piece continues
  bool open = false;
  float lo = 0, hi = 0;  // its glyphs' extent
  auto close = [&] {
    out.push_back(std::move(pending));
    pending = shapedLine{};
    open = false;
  };
  for (int64_t from = 0; from < n;) {
    const int64_t to = pieceEnd(text, from, limit);
    // An open line leaves its piece what room it has; with none, the piece's first line holds
    // only what cannot break from the open line (the rest of a word, a space).
    const float w = open && wrap ? std::max(width - (hi - lo), 1.0f) : width;
    std::vector<shapedLine> got = piece(from, to, w);
    if (got.empty()) got.push_back(shapedLine{0, to - from, {}});  // nothing laid out: still covered
    for (shapedLine& l : got) shiftLine(l, from, 0);
    const bool last = to == n;
    // An empty line after a mandatory break at the piece's end: the next piece starts afresh.
    bool hard = false;
    if (!last && got.size() > 1 && got.back().start == got.back().end) got.pop_back(), hard = true;
    size_t i = 0;
    if (open) {
      // The piece's first line continues the open one: past it to the right, or (right to left)
      // to its left, where a wrapped piece's narrower box already puts it.
      // Placed by the extents rather than by summed advances: DirectWrite's pen drifts from
      // that sum over a long piece.
      shapedLine& first = got[0];
      auto [flo, fhi] = lineExtent(first);
      float dx = rtl ? (wrap ? 0 : lo - fhi) : hi - flo;
      shiftLine(first, 0, dx);
      lo = std::min(lo, flo + dx), hi = std::max(hi, fhi + dx);
      pending.end = first.end;
      for (shapedRun& r : first.runs) pending.runs.push_back(std::move(r));
      i = 1;
      if (got.size() == 1 && !last && !hard) {
        from = to;
        continue;
      }
      close();
      if (wrap && got.size() > 1) {
        // The rest was laid out in the narrower box: again, at the full width.
        from = got[1].start;
        continue;
      }
    }
    if (last || hard) {
      for (; i < got.size(); i++) out.push_back(std::move(got[i]));
      from = to;
      continue;
    }
    if (i == got.size()) {
      from = to;
      continue;
    }
    if (wrap && got.size() - i >= 2 && got.back().start > from) {
      // Every line but the last is whole; the last is laid out again with what follows it.
      for (; i + 1 < got.size(); i++) out.push_back(std::move(got[i]));
      from = got.back().start;
      continue;
    }
    // The lines are whole but the last, which runs on into the next piece.
    for (; i + 1 < got.size(); i++) out.push_back(std::move(got[i]));
    pending = std::move(got.back());
    std::tie(lo, hi) = lineExtent(pending);
    open = true;
    from = to;
  }
  if (open) close();
  return out;
}

// ---- rendering settings ----

renderSettings decideSettings(const platformSettings& p) {
  renderSettings s;
  if (!p.haveParams) return s;
  s.clearLevel = p.clearLevel;
  s.text.GammaRatios = scene::GammaRatios(p.gamma);
  s.text.Contrast = p.greyContrast;
  s.text.SubpixelContrast = p.contrast;
  s.bgr = p.geometry == geometryBGR;
  s.aliased = p.smoothing == 0 || p.renderingMode == modeAliased;
  s.clearType = !s.aliased && p.smoothingType == kSmoothingClearType && p.geometry != geometryFlat;
  return s;
}

std::pair<scene::TextParams, bool> textParamsOf(const renderSettings& s) {
  if (s.aliased) return {scene::TextParams{}, false};
  return {s.text, s.clearType};
}

std::pair<int, int> recommendedMode(bool ok, int mode, int gridFit) {
  if (!ok || mode == modeDefault || mode == modeOutline) return {modeNaturalSymmetric, 0};
  return {mode, gridFit};
}

int positionsFor(int mode, bool wish, bool clearType) {
  if (mode == modeAliased || mode == modeGdiClassic || mode == modeGdiNatural) return 1;
  if (wish && clearType) return 6;
  if (mode == modeNatural) return 8;
  if (mode == modeNaturalSymmetricDownsampled) return 2;
  return 4;
}

// ---- rasterisation ----

bool textureFits(const pixelRect& r) {
  return !r.empty() && r.w() <= kMaxTextureSide && r.h() <= kMaxTextureSide;
}

void clearTypePixels(const uint8_t* texture, size_t pixels, bool bgr, float level, uint8_t* out) {
  level = std::clamp(level, 0.0f, 1.0f);
  for (size_t i = 0; i < pixels; i++) {
    const uint8_t* t = texture + 3 * i;
    float c[3] = {float(t[0]), float(t[1]), float(t[2])};
    if (bgr) std::swap(c[0], c[2]);
    float m = (c[0] + c[1] + c[2]) / 3;
    uint8_t* d = out + 4 * i;
    for (int k = 0; k < 3; k++) d[k] = uint8_t(std::trunc((c[k] - m) * level + m + 0.5f));
    d[3] = uint8_t(std::trunc(m + 0.5f));
  }
}

void greyFromClearType(const uint8_t* texture, size_t pixels, uint8_t* out) {
  for (size_t i = 0; i < pixels; i++) {
    const uint8_t* t = texture + 3 * i;
    out[i] = uint8_t((unsigned(t[0]) + t[1] + t[2] + 1) / 3);
  }
}

std::array<float, 4> layerColor(std::array<float, 4> runColor, uint16_t paletteIndex) {
  if (paletteIndex == 0xFFFF) return {0, 0, 0, 1};
  return runColor;
}

bitmap compositeLayers(std::span<const colorLayer> layers) {
  bitmap out;
  if (layers.empty()) return out;
  pixelRect u = layers[0].r;
  for (const colorLayer& l : layers) {
    u.left = std::min(u.left, l.r.left), u.top = std::min(u.top, l.r.top);
    u.right = std::max(u.right, l.r.right), u.bottom = std::max(u.bottom, l.r.bottom);
  }
  // Layers that each fit can still span more than the cache keeps: refused before allocating.
  if (!textureFits(u)) return out;
  int64_t W = u.w(), H = u.h();
  out.pix.assign(size_t(W * H * 4), 0);
  for (const colorLayer& l : layers) {
    int64_t w = l.r.w(), h = l.r.h();
    if (w <= 0 || h <= 0 || l.alpha.size() < size_t(w * h)) continue;
    for (int64_t y = 0; y < h; y++) {
      for (int64_t x = 0; x < w; x++) {
        float a = float(l.alpha[size_t(y * w + x)]) / 255 * l.color[3];
        if (a == 0) continue;
        uint8_t* d = out.pix.data() + ((y + l.r.top - u.top) * W + (x + l.r.left - u.left)) * 4;
        for (int k = 0; k < 3; k++)
          d[k] = uint8_t(std::trunc(l.color[k] * a * 255 + float(d[k]) * (1 - a) + 0.5f));
        d[3] = uint8_t(std::trunc(255 * a + float(d[3]) * (1 - a) + 0.5f));
      }
    }
  }
  out.left = u.left, out.top = u.top, out.w = W, out.h = H;
  out.color = true;
  return out;
}

bool thinFamily(std::string_view name) {
  static const char* const thin[] = {"Courier New",
                                     "Rod",
                                     "Miriam Fixed",
                                     "Rod Transparent",
                                     "Simplified Arabic Fixed",
                                     "Fixed Miriam Transparent"};
  for (const char* t : thin)
    if (name == t) return true;
  return false;
}

std::string hresultError(std::string_view what, uint32_t hr) {
  return fmt::format("{} (HRESULT 0x{:08x})", what, hr);
}

}  // namespace navo::text::dw
