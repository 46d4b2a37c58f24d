// Font metrics with the real text system, gutter widths, row geometry, the widest visible line and
// the scrolling that keeps the caret visible.
#include "oskel/editor/view_metrics.h"

#include <gtest/gtest.h>

#include "navo/ui/paint/painter.h"

#include <cmath>
#include <map>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace view_metrics_test {

settings::Prefs monoPrefs(float size, float factor) {
  settings::Prefs p;
  p.FontFamily = "DejaVu Sans Mono";
  p.FontSize = size;
  p.FontWeight = 400;
  p.LineHeight = factor;
  p.FontFeatures = {"liga=0", "calt=0"};
  return p;
}

// Metrics with fixed advances, as the cases of the measurements give them.
FontMetrics fixedMetrics(float charW, float tabW, float lineH = 20) {
  FontMetrics f;
  f.family = "DejaVu Sans Mono";
  f.size = 13;
  f.weight = 400;
  f.lineHeight = 1.55f;
  f.lineH = lineH;
  f.charW = charW;
  f.tabW = tabW;
  return f;
}

navo::ui::TextSnapshot snapOf(std::string_view text) { return navo::ui::NewTextBuffer(text)->Snapshot(); }

std::string numbered(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
  return s;
}

TEST(FontMetrics, RowHeightIsRoundedToWholePixels) {
  struct Case {
    float size, factor, lineH;
  } cases[] = {{13, 1.55f, 20}, {14, 1.5f, 21}, {12, 1.0f, 12}, {10, 1.25f, 13}, {16, 1.6f, 26}};
  for (const auto& c : cases) {
    auto f = NewFontMetrics(monoPrefs(c.size, c.factor));
    EXPECT_EQ(f.lineH, c.lineH) << c.size << " x " << c.factor;
  }
}

// The defaults name Consolas, which Linux machines rarely have: the editor's grid must still get
// a monospaced face, or the caret and selections drift away from the drawn glyphs.
TEST(FontMetrics, AMissingCodeFontIsMeasuredAsMonospace) {
  auto prefs = monoPrefs(13, 1.55f);
  prefs.FontFamily = "Consolas-not-installed";
  auto f = NewFontMetrics(prefs);
  EXPECT_EQ(f.family, "Consolas-not-installed, monospace");
  EXPECT_TRUE(f.is(prefs));
  // The face the view draws with gives "i" and "W" the advance the metrics give every character.
  navo::ui::Font font;
  font.Family = f.family;
  font.Size = f.size;
  font.Weight = static_cast<int>(f.weight);
  std::vector<navo::ui::Glyph> g = navo::ui::Shape("iW", font);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NEAR(g[0].Advance, f.charW, 0.05);
  EXPECT_NEAR(g[1].Advance, f.charW, 0.05);
}

TEST(FontMetrics, MeasuredWithTheRealFont) {
  auto prefs = monoPrefs(13, 1.55f);
  auto f = NewFontMetrics(prefs);
  EXPECT_EQ(f.family, "DejaVu Sans Mono, monospace");
  EXPECT_EQ(f.features, "liga=0,calt=0");
  EXPECT_EQ(f.weight, 400);
  // A monospaced font at 13 px advances a little under 8 px per character.
  EXPECT_GT(f.charW, 6.5f);
  EXPECT_LT(f.charW, 9.0f);
  EXPECT_GT(f.tabW, 0.0f);
  // ASCII widths come from the advance; the shaped "é" of a monospaced font is as wide as "0".
  EXPECT_FLOAT_EQ(f.width("0000"), 4 * f.charW);
  EXPECT_NEAR(f.width("\xC3\xA9"), f.charW, 0.05);

  EXPECT_TRUE(f.is(prefs));
  auto other = prefs;
  other.FontWeight = 700;
  EXPECT_FALSE(f.is(other));
  other = prefs;
  other.FontFeatures = {"liga=0"};
  EXPECT_FALSE(f.is(other));
  other = prefs;
  other.LineHeight = 1.5f;
  EXPECT_FALSE(f.is(other));
  FontMetrics unmeasured = f;
  unmeasured.charW = 0;
  EXPECT_FALSE(unmeasured.is(prefs));
}

TEST(FontMetrics, Widths) {
  auto f = fixedMetrics(8, 32);
  struct Case {
    std::string text;
    float want;
  } cases[] = {
      {"", 0}, {"a", 8}, {"a\tb", 40}, {"\t", 32}, {"\t\t", 64}, {"abcd\tx", 72}, {"abc\t", 32},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(f.width(c.text), c.want) << c.text;
  // The same text with "é" for "a" is shaped with the font: its width is not the sum of fixed
  // advances (the real font's advance is not 8 px).
  float shaped = f.width("\xC3\xA9\tb");
  EXPECT_GT(shaped, 0.0f);
  EXPECT_NE(shaped, 40.0f);
  // Without a measured tab width a tab is four characters.
  EXPECT_FLOAT_EQ(fixedMetrics(8, 0).width("\tx"), 40);
}

TEST(FontMetrics, GutterWidth) {
  auto f = fixedMetrics(8, 32);
  struct Case {
    int64_t lines;
    float want;
  } cases[] = {{0, 60}, {9, 60}, {9999, 60}, {10000, 68}, {12345, 68}, {1234567, 84}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(f.gutterWidth(c.lines), c.want) << c.lines;
}

TEST(FontMetrics, Columns) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {{"", 0}, {"abc", 3}, {"\t", 4}, {"a\t", 4}, {"abcd\t", 8}, {"\xC3\xA9\t", 4}, {"\xff\xfe", 2}};
  for (const auto& c : cases) EXPECT_EQ(columns(c.text), c.want) << c.text;
}

// A wrapped-row index from a table: line i has rows[i] wrapped rows of `h` each, breaking every
// `every` runes.
class TableRows final : public RowIndex {
 public:
  TableRows(std::vector<int64_t> rows, float h, int64_t every)
      : rows_(std::move(rows)), h_(h), every_(every) {}
  float Top(int64_t n) const override {
    float y = 0;
    for (int64_t i = 0; i < n && i < int64_t(rows_.size()); ++i) y += float(rows_[size_t(i)]) * h_;
    return y;
  }
  int64_t At(float y) const override {
    for (int64_t i = 0; i < int64_t(rows_.size()); ++i) {
      if (y < Top(i + 1)) return i;
    }
    return int64_t(rows_.size()) - 1;
  }
  std::vector<int64_t> Rows(int64_t n) const override {
    std::vector<int64_t> out{0};
    for (int64_t r = 1; n >= 0 && n < int64_t(rows_.size()) && r < rows_[size_t(n)]; ++r)
      out.push_back(r * every_);
    return out;
  }

 private:
  std::vector<int64_t> rows_;
  float h_;
  int64_t every_;
};

TEST(Geometry, UnwrappedAndWrapped) {
  Geometry plain{nullptr, 20, 10};
  EXPECT_FLOAT_EQ(plain.top(3), 60);
  EXPECT_FLOAT_EQ(plain.top(10), 200);
  struct Case {
    float y;
    int64_t line;
  } cases[] = {{-50, 0}, {0, 0}, {19.9f, 0}, {20, 1}, {199, 9}, {5000, 9}, {1e30f, 9}};
  for (const auto& c : cases) EXPECT_EQ(plain.lineAt(c.y), c.line) << c.y;
  EXPECT_EQ(plain.row(3, 500), 0);

  TableRows table({1, 3, 1, 2}, 20, 10);
  Geometry wrapped{&table, 20, 4};
  EXPECT_FLOAT_EQ(wrapped.top(2), 80);
  EXPECT_EQ(wrapped.lineAt(79), 1);
  EXPECT_EQ(wrapped.lineAt(80), 2);
  struct RowCase {
    int64_t line, col, row;
  } rows[] = {{1, 0, 0}, {1, 9, 0}, {1, 10, 1}, {1, 25, 2}, {1, 500, 2}, {0, 40, 0}, {3, 10, 1}};
  for (const auto& c : rows) EXPECT_EQ(wrapped.row(c.line, c.col), c.row) << c.line << ":" << c.col;
}

TEST(VisibleWidth, GrowsWhileTheTextStaysAndResetsOnChange) {
  auto f = fixedMetrics(8, 32);
  // Lines 0-1 are short, line 5 is the widest (40 columns), line 7 has a tab.
  std::string text = "ab\nabcd\nx\nx\nx\n" + std::string(40, 'w') + "\nx\n\tz";
  auto buf = navo::ui::NewTextBuffer(text);
  MeasuredWidth cache;
  WidestColumns widest;
  auto s = buf->Snapshot();
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s, 0, 1), 32);
  EXPECT_EQ(widest.cols, 4);
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s, 4, 7), 320);
  EXPECT_EQ(widest.cols, 40);
  // Scrolling back keeps the widest line seen so far.
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s, 0, 1), 320);
  EXPECT_FLOAT_EQ(ContentWidth(cache.pixels, widest, s.Version(), f, 60), 320 + 60 + 24);
  // Another font measures afresh.
  auto wide = fixedMetrics(10, 40);
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, wide, s, 0, 1), 40);
  // A change of the text measures afresh; the widest columns of the old version no longer count.
  buf->Replace(0, 0, "!");
  auto s2 = buf->Snapshot();
  EXPECT_FLOAT_EQ(ContentWidth(10, widest, s2.Version(), f, 60), 10 + 60 + 24);
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s2, 0, 1), 32);
  EXPECT_EQ(widest.cols, 4);
  EXPECT_EQ(widest.version, s2.Version());
  // Out-of-range lines are limited to the text.
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s2, -5, 100), 320);
}

TEST(VisibleWidth, LongLinesAreMeasuredUpToTheLimit) {
  auto f = fixedMetrics(1, 4);
  auto s = snapOf(std::string(kMeasureRunes + 5000, 'a'));
  MeasuredWidth cache;
  WidestColumns widest;
  EXPECT_FLOAT_EQ(VisibleWidth(cache, widest, f, s, 0, 0), float(kMeasureRunes));
  EXPECT_EQ(widest.cols, kMeasureRunes);
}

TEST(RevealColumn, KeepsTheCaretBetweenGutterAndRightEdge) {
  auto f = fixedMetrics(8, 32);
  auto s = snapOf("first\n" + std::string(100, 'x') + "\n\tx");
  const int64_t line1 = 6, line2 = 107;
  struct Case {
    float x;
    int64_t caret;
    float w, want;
  } cases[] = {
      {0, line1 + 100, 400, 860 - 400 + 24 + 32},  // beyond the right edge: 4 characters of room
      {516, line1 + 10, 400, 140 - 60 - 32},       // left of the visible part
      {40, line1 + 2, 400, 0},                     // never below 0
      {0, line1 + 30, 400, 0},                     // visible: unchanged
      {0, line1 + 100, 0, 0},                      // no viewport: nothing
      {0, line2 + 2, 400, 0},                      // after a tab: 60 + 40 fits
      {0, 999, 100, 60 + 40 - 100 + 24 + 32},      // caret past the end limited to it
  };
  for (const auto& c : cases) {
    float x = c.x;
    RevealColumn(x, f, s, c.caret, c.w, 60);
    EXPECT_FLOAT_EQ(x, c.want) << c.caret;
  }
}

TEST(ScrollToCaret, RevealThirdDownKeepVisibleAndStickyMargin) {
  auto s = snapOf(numbered(100));
  Geometry g{nullptr, 20, s.LineCount()};
  auto line = [&](int64_t n) { return s.LineRange(n).first; };
  const float h = 300;
  std::vector<int64_t> two{3, 4};
  struct Case {
    std::string name;
    float y;
    int64_t caret;
    bool reveal, keep, sticky;
    float want;
  } cases[] = {
      // Line 50 (y 1008) beyond the bottom, revealed: a third of the way down.
      {"reveal below", 0, line(50), true, false, false, 1008 - 100},
      // Without reveal but kept visible: its bottom 8 px above the viewport's bottom.
      {"keep below", 0, line(50), false, true, false, 1008 + 20 - 300 + 8},
      // Neither flag: nothing moves.
      {"neither", 0, line(50), false, false, false, 0},
      // Above the top, kept: 8 px below the top.
      {"keep above", 900, line(40), false, true, false, 808 - 8},
      // Two sticky rows cover the top: the caret goes below them.
      {"keep under sticky", 500, line(25), false, true, true, 508 - 40},
      // Revealed under the sticky rows: a third of the way down, then below the rows.
      {"reveal under sticky", 500, line(25), true, false, true, 508 - 100},
      // The first line at the top: the offset stays 0.
      {"first line", 500, line(0), true, true, false, 0},
      // The last line: limited to the largest offset (all lines plus 16 px of padding).
      {"last line", 0, line(99), true, true, false, 2000 + 16 - 300},
      // Already visible: unchanged.
      {"visible", 400, line(25), true, true, false, 400},
  };
  for (const auto& c : cases) {
    float y = c.y;
    int calls = 0;
    auto sticky = [&](float off) {
      ++calls;
      return c.sticky && off > 8 ? two : std::vector<int64_t>{};
    };
    auto got = ScrollToCaret(y, g, s, c.caret, c.reveal, c.keep, h, sticky);
    EXPECT_FLOAT_EQ(y, c.want) << c.name;
    EXPECT_EQ(got, sticky(y)) << c.name;
    EXPECT_LE(calls, 6) << c.name;
  }
  // A caret revealed a third of the way down sits exactly there.
  float y = 0;
  ScrollToCaret(y, g, s, line(60), true, false, h, nullptr);
  EXPECT_FLOAT_EQ(8 + 60 * 20 - y, h / 3);
  // No viewport: unchanged.
  y = 0;
  ScrollToCaret(y, g, s, line(60), true, true, 0, nullptr);
  EXPECT_FLOAT_EQ(y, 0);
}

TEST(ScrollToCaret, WrappedRowOfTheCaret) {
  auto s = snapOf("a\n" + std::string(35, 'b') + "\nc");
  TableRows table({1, 4, 1}, 20, 10);
  Geometry g{&table, 20, 3};
  // The caret in the fourth row of line 1 (column 30): y = 8 + 20 + 3 * 20 = 88.
  float y = 0;
  ScrollToCaret(y, g, s, 2 + 30, false, true, 60, nullptr);
  EXPECT_FLOAT_EQ(y, 88 + 20 - 60 + 8);
}

}  // namespace view_metrics_test
}  // namespace oskel::editor

namespace oskel::editor {
namespace view_metrics_test {

TEST(ViewFrame, CountsFramesAndPutsAPinBackOneFrameLater) {
  using std::chrono::system_clock;
  const auto t0 = system_clock::time_point{} + std::chrono::seconds(100);
  ViewFrame f;
  float y = 0;
  f.begin(t0, y);
  EXPECT_EQ(f.frame, 1u);
  f.begin(t0, y);  // a second build pass of the same frame
  EXPECT_EQ(f.frame, 1u);
  // Pinned at 120 in frame 1; the text area scrolls to 400 in the same frame.
  f.pin(120);
  y = 400;
  f.begin(t0, y);
  EXPECT_FLOAT_EQ(y, 400);  // the same frame: not yet
  f.begin(t0 + std::chrono::milliseconds(16), y);
  EXPECT_EQ(f.frame, 2u);
  EXPECT_FLOAT_EQ(y, 120);
  EXPECT_EQ(f.pinFrame, 0u);
  y = 300;
  f.begin(t0 + std::chrono::milliseconds(32), y);
  EXPECT_FLOAT_EQ(y, 300);  // put back once only
}

TEST(ViewFrame, GutterWithReviewHints) {
  auto f = fixedMetrics(8, 32);
  EXPECT_FLOAT_EQ(ViewGutterWidth(f, 9, false), 60);
  EXPECT_FLOAT_EQ(ViewGutterWidth(f, 12345, true), 84);
}

}  // namespace view_metrics_test
}  // namespace oskel::editor
