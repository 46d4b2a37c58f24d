/*
 * Turns font preferences into measured advances and answers from them where text lies and how far
 * a view must scroll. NewFontMetrics shapes a few samples once; width then adds up advances for
 * ASCII and shapes only other text. Geometry converts between lines and content offsets, through
 * the wrapped-row index if there is one, else by uniform rows. The width cache, RevealColumn and
 * ScrollToCaret build on both, and change the caller's cache or offset in place.
 */
#include "oskel/editor/view_metrics.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/text_layout.h"
#include "navo/ui/text/textlines.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {

namespace {

std::string joinFeatures(const settings::Prefs& prefs) { return base::Join(prefs.FontFeatures, ","); }

// The advance of a text shaped as one unwrapped line with the metrics' font.
float shapedWidth(const FontMetrics& f, std::string_view text) {
  navo::ui::Font font;
  font.Family = f.family;
  font.Size = f.size;
  font.Weight = static_cast<int>(f.weight);
  font.Features = f.features;
  auto layout = navo::ui::ShapeText(text, font, 0);
  // Without a layout the advance is 0; a charW of 0 then makes is() answer false.
  return layout ? layout->Size().first : 0;
}

}  // namespace

bool FontMetrics::is(const settings::Prefs& prefs) const {
  // Compared with the preferences they were made from, not with the family and features derived
  // from them: this runs for every shown view every frame, and deriving them allocates.
  return charW != 0 && fromFamily == prefs.FontFamily && size == prefs.FontSize &&
         weight == prefs.FontWeight && fromFeatures == prefs.FontFeatures && lineHeight == prefs.LineHeight;
}

float FontMetrics::width(std::string_view text) const {
  const float tab = tabW > 0 ? tabW : 4 * charW;
  float x = 0;
  for (unsigned char c : text) {
    // One byte outside ASCII discards the sum so far and shapes the whole text, tabs included.
    if (c >= 128) return shapedWidth(*this, text);
    if (c == '\t') {
      // Moves to the next tab stop: with 32-pixel tabs, x 24 goes to 32 and x 32 to 64. The 0.001
      // keeps a sum that rounding left just under a stop, such as 31.99, from advancing only to
      // that stop.
      if (tab > 0) x = (std::floor(x / tab + 0.001f) + 1) * tab;
    } else {
      x += charW;
    }
  }
  return x;
}

float FontMetrics::gutterWidth(int64_t lines) const {
  int64_t digits = 1;
  // 9,999 lines need four digits and 10,000 need five; the minimum of four keeps the gutter from
  // changing width in shorter texts.
  for (int64_t v = lines; v >= 10; v /= 10) ++digits;
  return static_cast<float>(std::max<int64_t>(digits, 4)) * charW + 28;
}

FontMetrics NewFontMetrics(const settings::Prefs& prefs) {
  FontMetrics f;
  // The editor lays text out in a grid of equal advances: a missing code font falls back to a
  // monospaced face.
  f.family = navo::ui::MonospaceFamily(prefs.FontFamily);
  f.fromFamily = prefs.FontFamily;
  f.fromFeatures = prefs.FontFeatures;
  f.size = prefs.FontSize;
  f.weight = prefs.FontWeight;
  // shapedWidth reads family, size, weight and features from f, so all four must be set before the
  // measuring below.
  f.features = joinFeatures(prefs);
  f.lineHeight = prefs.LineHeight;
  // Rounded to the nearest whole pixel: a factor of 1.5 at size 13 gives 19.5, so 20.
  f.lineH = std::floor(prefs.LineHeight * prefs.FontSize + 0.5f);
  // Averaging over 64 digits spreads any rounding of the total.
  f.charW = shapedWidth(f, std::string(64, '0')) / 64;
  f.tabW = shapedWidth(f, "\t");
  if (f.tabW <= 0) f.tabW = 4 * f.charW;
  return f;
}

float ViewGutterWidth(const FontMetrics& font, int64_t lines, bool reviewHints) {
  return font.gutterWidth(lines) + (reviewHints ? 16.0f : 0.0f);
}

void ViewFrame::begin(std::chrono::system_clock::time_point now, float& y) {
  // Several builds with the same frame time count as one frame.
  if (now != frameAt) {
    frameAt = now;
    ++frame;
  }
  // A pin made in frame 5 survives further builds of frame 5 and is applied once, in the next
  // frame built.
  if (pinFrame != 0 && pinFrame < frame) {
    y = pinY;
    pinFrame = 0;
  }
}

float TrackedRows::Top(int64_t n) const { return lines_.Top(n); }
int64_t TrackedRows::At(float y) const { return lines_.At(y); }
std::vector<int64_t> TrackedRows::Rows(int64_t n) const { return lines_.Rows(n); }

float Geometry::top(int64_t i) const {
  // Index n is allowed and gives the bottom of the last line, which callers use for line heights
  // and the total height.
  i = std::clamp<int64_t>(i, 0, std::max<int64_t>(n, 0));
  if (rows) return rows->Top(i);
  return static_cast<float>(i) * lineH;
}

int64_t Geometry::lineAt(float y) const {
  // Returns early because the clamp below needs n - 1 to be at least 0.
  if (n <= 0) return 0;
  int64_t line = 0;
  if (rows) {
    line = rows->At(y);
  } else if (lineH > 0 && y > 0) {
    // Converted in double so that a huge offset limits to the last line instead of overflowing.
    line = static_cast<int64_t>(std::min<double>(std::floor(double(y) / lineH), double(n)));
  }
  return std::clamp<int64_t>(line, 0, n - 1);
}

int64_t Geometry::row(int64_t line, int64_t col) const {
  if (!rows) return 0;
  auto starts = rows->Rows(line);
  int64_t r = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    // A column equal to a row's start belongs to that row: with starts 0, 40 and 80, column 39 is
    // in row 0 and column 40 in row 1.
    if (starts[i] <= col) r = static_cast<int64_t>(i);
  }
  return r;
}

float VisibleWidth(MeasuredWidth& cache, WidestColumns& widest, const FontMetrics& font,
                   const navo::ui::TextSnapshot& snap, int64_t first, int64_t last) {
  if (!cache.valid || cache.version != snap.Version() || !(cache.font == font)) {
    cache = MeasuredWidth{snap.Version(), -1, -1, font, true, 0};
  }
  // Reset by version alone: column counts do not depend on the font, unlike the pixels above.
  if (widest.version != snap.Version()) widest = WidestColumns{0, snap.Version()};
  const int64_t n = snap.LineCount();
  first = std::clamp<int64_t>(first, 0, n - 1);
  last = std::clamp<int64_t>(last, 0, n - 1);
  if (first == cache.first && last == cache.last) return cache.pixels;
  cache.first = first;
  cache.last = last;
  for (int64_t i = first; i <= last; ++i) {
    auto [start, end] = snap.LineRange(i);
    std::string text = snap.Slice(start, std::min(end, start + kMeasureRunes));
    widest.cols = std::max(widest.cols, columns(text));
    // Grows from the cached width instead of starting at 0, so scrolling away from a long line
    // does not narrow the content.
    cache.pixels = std::max(cache.pixels, font.width(text));
  }
  return cache.pixels;
}

float ContentWidth(float pixels, const WidestColumns& widest, uint64_t version, const FontMetrics& font,
                   float gutter) {
  float w = pixels;
  // Columns counted for another version say nothing about this text and are ignored.
  if (widest.version == version) w = std::max(w, static_cast<float>(widest.cols) * font.charW);
  return w + gutter + kContentPadRight;
}

void RevealColumn(float& x, const FontMetrics& font, const navo::ui::TextSnapshot& snap, int64_t caret,
                  float viewW, float gutter) {
  if (viewW <= 0) return;
  caret = std::clamp<int64_t>(caret, 0, snap.Len());
  const int64_t start = snap.LineRange(snap.LineAt(caret)).first;
  const float cx = gutter + font.width(snap.Slice(start, caret));
  // The gutter covers the left of the view, so a caret left of x + gutter is hidden.
  if (x + gutter > cx) {
    x = std::max(cx - gutter - 4 * font.charW, 0.0f);
  } else if (cx > x + viewW - kContentPadRight) {
    // With a gutter of 60, charW 8, viewW 400 and the caret at column 50, cx is 460 and x becomes
    // 116. The caret then shows at 344, four characters before the limit of 376.
    x = cx - viewW + kContentPadRight + 4 * font.charW;
  }
}

std::vector<int64_t> ScrollToCaret(float& y, const Geometry& g, const navo::ui::TextSnapshot& snap,
                                   int64_t caret, bool reveal, bool keep, float viewH,
                                   const StickyAtFn& stickyAt) {
  auto sticky = stickyAt ? stickyAt(y) : std::vector<int64_t>{};
  if (viewH <= 0 || (!reveal && !keep)) return sticky;
  auto stickyFor = [&](float offset) { return stickyAt ? stickyAt(offset) : std::vector<int64_t>{}; };
  caret = std::clamp<int64_t>(caret, 0, snap.Len());
  const int64_t line = snap.LineAt(caret);
  const int64_t col = caret - snap.LineRange(line).first;
  const float lineH = g.lineH;
  const float cy = kContentPadTop + g.top(line) + static_cast<float>(g.row(line, col)) * lineH;
  // The content height includes the padding at both ends; content shorter than the view cannot
  // scroll.
  const float most = std::max(g.top(g.n) + 2 * kContentPadTop - viewH, 0.0f);
  auto limit = [&](float v) { return std::clamp(v, 0.0f, most); };
  const auto stickyH = [&] { return static_cast<float>(sticky.size()) * lineH; };
  if (reveal && (cy < stickyH() + y || cy + lineH > y + viewH - lineH)) {
    y = limit(cy - viewH / 3);
    sticky = stickyFor(y);
  }
  // The sticky rows depend on the offset and the offset on their number, so both are worked out in
  // turns until y stays put. The limit of three ends the loop where they would keep alternating.
  for (int pass = 0; pass < 3; ++pass) {
    const float margin = std::max(stickyH(), kContentPadTop);
    const float before = y;
    if (cy - y < margin) {
      y -= margin - (cy - y);
    } else if (cy + lineH > y + viewH - kContentPadTop) {
      y = cy + lineH - viewH + kContentPadTop;
    }
    y = limit(y);
    if (y == before) break;
    // Also runs after the last pass, so the returned lines match the final y.
    sticky = stickyFor(y);
  }
  return sticky;
}

}  // namespace oskel::editor
