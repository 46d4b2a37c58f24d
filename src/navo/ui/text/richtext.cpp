// Span lists: layout styles and keys, the element's span cache, paint records and the
// measurement cache.
#include "navo/ui/text/richtext.h"

#include <algorithm>

#include "base/strings.h"

namespace navo::ui {

// Reduces styled pieces to what text layout needs, and works out their colours, backgrounds and
// decorations for painting. Each layout style stores a running end in runes, so a piece starts
// where the one before it ends. SpanCache compares these styles to decide whether its key still
// holds, SpanPaint searches them to find a glyph's piece, and MeasureCache encodes them into its
// parameters.
text::Span layoutStyle(const Span& s, int64_t end) {
  text::Span t;
  t.End = end;
  t.Family = s.Font;
  t.Size = s.Size;
  t.Weight = s.Weight;
  t.Italic = s.Italic;
  t.LetterSpacing = s.LetterSpacing;
  t.Features = s.Features;
  t.Lang = s.Lang;
  t.ObjectWidth = s.ObjectWidth;
  t.ObjectHeight = s.ObjectHeight;
  return t;
}

namespace {

std::vector<text::Span> layoutStyles(const std::vector<Span>& spans) {
  std::vector<text::Span> out;
  out.reserve(spans.size());
  int64_t end = 0;
  for (const Span& s : spans) {
    // Ends count runes, not bytes: "héy" then "ab" gives 3 and 5, although the first text takes 4
    // bytes.
    end += int64_t(base::RuneCount(s.Text));
    out.push_back(layoutStyle(s, end));
  }
  return out;
}

// Must compare every field that layoutStyle fills: one left out here would let update keep a stale
// key.
bool sameStyle(const text::Span& a, const text::Span& b) {
  return a.End == b.End && a.Family == b.Family && a.Size == b.Size && a.Weight == b.Weight &&
         a.Italic == b.Italic && a.LetterSpacing == b.LetterSpacing && a.Features == b.Features &&
         a.ObjectWidth == b.ObjectWidth && a.ObjectHeight == b.ObjectHeight && a.Lang == b.Lang;
}

}  // namespace

std::string encodeSpans(const std::vector<Span>& spans) { return text::EncodeSpans(layoutStyles(spans)); }

std::string joinSpans(const std::vector<Span>& spans) {
  size_t n = 0;
  for (const Span& s : spans) n += s.Text.size();
  std::string out;
  out.reserve(n);
  for (const Span& s : spans) out += s.Text;
  return out;
}

// ---- the element's cache ----

const std::string& SpanCache::join(const std::vector<Span>& spans) {
  // Compared piece by piece without building the concatenation.
  size_t at = 0;
  bool same = true;
  for (const Span& s : spans) {
    // at only advances over matched bytes, so it stays within text and compare cannot throw.
    if (at + s.Text.size() > text.size() || text.compare(at, s.Text.size(), s.Text) != 0) {
      same = false;
      break;
    }
    at += s.Text.size();
  }
  // Matching pieces may cover only a prefix: cached "abc" against "a", "b" stops at 2, not 3, and
  // is joined again.
  if (same && at == text.size()) return text;
  text = joinSpans(spans);
  return text;
}

void SpanCache::update(const std::vector<Span>& spans) {
  // Comes before the early return, because a recoloured list keeps its styles but may change
  // paints.
  paints = std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.paints(); });
  // An empty key counts as not built yet, so the first call builds it.
  bool same = !key.empty() && styles.size() == spans.size();
  int64_t end = 0;
  for (size_t i = 0; same && i < spans.size(); i++) {
    end += int64_t(base::RuneCount(spans[i].Text));
    // Moving a boundary counts as a change: "ab", "c" ends at 2, 3, but "a", "bc" at 1, 3.
    same = sameStyle(layoutStyle(spans[i], end), styles[i]);
  }
  if (same) return;
  styles = layoutStyles(spans);
  key = text::EncodeSpans(styles);
}

// ---- paint records ----

int64_t SpanPaint::at(int64_t offset) const {
  // Needs ends in ascending order. With ends 2 and 5, offset 1 gives piece 0, offset 2 gives piece
  // 1 and offset 5 gives -1. An empty piece shares its predecessor's end and is never returned.
  auto it = std::upper_bound(styles.begin(), styles.end(), offset,
                             [](int64_t v, const text::Span& s) { return v < s.End; });
  return it == styles.end() ? -1 : int64_t(it - styles.begin());
}

ui::Color SpanPaint::color(int64_t piece, ui::Color def) const {
  // The index may be the -1 that at returns past the last piece.
  if (piece < 0 || piece >= int64_t(spans.size()) || spans[size_t(piece)].Color.A == 0) return def;
  return spans[size_t(piece)].Color;
}

bool SpanPaint::backgrounds() const {
  return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.Background.A != 0; });
}

bool SpanPaint::decorated() const {
  return std::any_of(spans.begin(), spans.end(),
                     [](const Span& s) { return s.Underline || s.WavyUnderline || s.Strikethrough; });
}

std::optional<SpanPaint::Fill> SpanPaint::background(const text::Line& line, const Run& run, float ox,
                                                     float oy) const {
  if (run.piece < 0 || run.piece >= int64_t(spans.size())) return std::nullopt;
  const Span& s = spans[size_t(run.piece)];
  if (s.Background.A == 0) return std::nullopt;
  Fill f;
  f.color = s.Background;
  if (s.Radius > 0) {
    float size = run.first < line.Glyphs.size() ? line.Glyphs.fontSize(run.first) : 0;
    // At size 20 the pad is at most 4.4, so radius 3 pads by 3 and radius 6 by 4.4. The box starts
    // 19.6 above the baseline and is 26.4 high, reaching 6.8 below it.
    float pad = std::min(0.22f * size, s.Radius);
    f.r = Rect{ox + run.minX - pad, oy + line.Baseline - 0.98f * size, run.maxX - run.minX + 2 * pad,
               1.32f * size};
    f.radius = s.Radius;
  } else {
    f.r = Rect{ox + run.minX, oy + line.Y, run.maxX - run.minX, line.Height};
  }
  return f;
}

std::optional<SpanPaint::Decoration> SpanPaint::decoration(const Run& run, ui::Color elementColor,
                                                           float elementThickness) const {
  if (run.piece < 0 || run.piece >= int64_t(spans.size())) return std::nullopt;
  const Span& s = spans[size_t(run.piece)];
  Decoration d;
  // A wavy piece reports underline too, and wavy wins when both are set.
  d.underline = s.Underline || s.WavyUnderline;
  d.wavy = s.WavyUnderline;
  d.strike = s.Strikethrough;
  if (!d.underline && !d.strike) return std::nullopt;
  // The piece's own text Color is not consulted here, only its decoration colour.
  d.color = s.DecorationColor.A != 0 ? s.DecorationColor : elementColor;
  d.thickness = s.DecorationThickness > 0 ? s.DecorationThickness : elementThickness;
  return d;
}

// ---- the measurement cache ----

const text::Params& MeasureCache::richParams(const std::vector<Span>& spans, float width,
                                             const text::Style& base) {
  for (const Entry& e : measured) {
    // Piece equality includes colours, so a recoloured list misses here even though its key would
    // be the same.
    if (e.used && e.params.Width == width && e.params.Style == base && e.spans == spans) return e.params;
  }
  Entry& e = measured[nextMeasured];
  // The slot after the last wraps to 0, so a returned reference holds its values until eight more
  // misses overwrite that entry.
  nextMeasured = (nextMeasured + 1) % measured.size();
  e.used = true;
  e.spans = spans;
  e.params = text::Params{};
  e.params.Text = joinSpans(spans);
  e.params.Width = width;
  e.params.Style = base;
  e.params.Spans = encodeSpans(spans);
  made++;
  return e.params;
}

}  // namespace navo::ui
