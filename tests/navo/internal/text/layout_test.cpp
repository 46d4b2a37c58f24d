#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "fake_engine.h"
#include "navo/internal/text/system.h"

namespace navo::text {
namespace {

using testing::FakeEngine;

Params P(std::string text, float width = 0) {
  Params p;
  p.Text = std::move(text);
  p.Style.Size = 20;
  p.Width = width;
  return p;
}

std::u32string Visible(const Layout& l, const Line& line) {
  std::u32string s;
  for (const Glyph& g : line.Glyphs)
    if (g.Runes == 0)
      s += U'\u2026';  // the ellipsis mark takes no runes
    else
      s += l.Runes[size_t(g.Cluster)];
  return s;
}

struct ParagraphFixture : ::testing::Test {
  std::unique_ptr<System> stub = std::make_unique<System>(std::make_unique<stubEngine>());
  FakeEngine* fake = nullptr;
  std::unique_ptr<System> sys;
  ParagraphFixture() {
    auto e = std::make_unique<FakeEngine>();
    fake = e.get();
    sys = std::make_unique<System>(std::move(e));
  }
};

using Paragraphs = ParagraphFixture;

TEST_F(Paragraphs, EmptyTextAndLineFeeds) {
  auto e = stub->Layout(P(""));
  ASSERT_EQ(e->Lines.size(), 1u);
  EXPECT_TRUE(e->Lines[0].Glyphs.empty());
  EXPECT_EQ(e->Lines[0].Start, 0);
  EXPECT_EQ(e->Lines[0].End, 0);
  EXPECT_EQ(e->Lines[0].Height, 20);
  EXPECT_EQ(e->Height, 20);

  auto t = stub->Layout(P("ab\n"));
  ASSERT_EQ(t->Lines.size(), 2u);
  EXPECT_EQ(t->Lines[0].End, 2);
  EXPECT_EQ(t->Lines[1].Start, 3);
  EXPECT_EQ(t->Lines[1].End, 3);
  EXPECT_EQ(t->Lines[1].Y, 20);
  EXPECT_EQ(stub->Layout(P("\n\n"))->Lines.size(), 3u);

  auto cr = stub->Layout(P("ab\r\ncd"));
  ASSERT_EQ(cr->Lines.size(), 2u);
  EXPECT_EQ(cr->Lines[0].Glyphs.size(), 2u);  // the carriage return is not shaped
  EXPECT_EQ(cr->Lines[0].End, 3);             // but lies inside the line
  EXPECT_EQ(cr->Lines[1].Start, 4);
  EXPECT_EQ(cr->Lines[1].Glyphs[0].Cluster, 4);
  EXPECT_FALSE(cr->Truncated);
}

TEST_F(Paragraphs, InvalidUTF8BecomesReplacementRunes) {
  auto l = stub->Layout(P("a\xFF\xE2\x82z"));
  EXPECT_EQ(l->Runes, (std::vector<char32_t>{U'a', 0xFFFD, 0xFFFD, 0xFFFD, U'z'}));
}

TEST_F(Paragraphs, WrapsAndDropsTrailingSpaces) {
  auto l = sys->Layout(P("hello world", 60));
  ASSERT_EQ(l->Lines.size(), 2u);
  EXPECT_EQ(l->Lines[0].Start, 0);
  EXPECT_EQ(l->Lines[0].End, 6);
  EXPECT_EQ(l->Lines[0].Width, 50);  // the space is dropped
  EXPECT_EQ(l->Lines[0].Glyphs.size(), 5u);
  EXPECT_EQ(l->Lines[1].Start, 6);
  EXPECT_EQ(l->Lines[1].End, 11);
  EXPECT_EQ(l->Lines[1].Y, 20);
  EXPECT_EQ(l->Width, 50);

  Params keep = P("hello world", 60);
  keep.KeepSpaces = true;
  auto k = sys->Layout(keep);
  EXPECT_EQ(k->Lines[0].Width, 60);
  EXPECT_EQ(k->Lines[0].Glyphs.size(), 6u);

  Params nowrap = P("hello world", 60);
  nowrap.NoWrap = true;
  EXPECT_EQ(sys->Layout(nowrap)->Lines.size(), 1u);
}

TEST_F(Paragraphs, MaxLinesCutsWithEllipsis) {
  Params p = P("hello world again", 80);
  p.MaxLines = 1;
  auto l = sys->Layout(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  EXPECT_TRUE(l->Truncated);
  // The tail is fitted on one line: "hello w" is 70, the mark 10, the width 80.
  EXPECT_EQ(Visible(*l, l->Lines[0]), U"hello w\u2026");
  EXPECT_EQ(l->Lines[0].End, 7);  // where the visible text stops, not the paragraph end
  EXPECT_EQ(l->Lines[0].Glyphs.back().Cluster, 7);
  EXPECT_EQ(l->Lines[0].Glyphs.back().Runes, 0);

  // Exactly two lines followed by another paragraph: the second line gets the mark.
  Params two = P("aaa bbb\nccc", 40);
  two.MaxLines = 2;
  auto t = sys->Layout(two);
  ASSERT_EQ(t->Lines.size(), 2u);
  EXPECT_TRUE(t->Truncated);
  EXPECT_EQ(Visible(*t, t->Lines[1]), U"bbb\u2026");

  // Not even one grapheme fits beside the mark: the mark alone.
  Params tiny = P("abc def", 15);
  tiny.MaxLines = 1;
  auto m = sys->Layout(tiny);
  EXPECT_EQ(Visible(*m, m->Lines[0]), U"\u2026");
  EXPECT_EQ(m->Lines[0].Start, 0);
  EXPECT_EQ(m->Lines[0].End, 0);

  // A custom mark and a mark width taken from the cache on the second build.
  Params custom = P("hello world again", 80);
  custom.MaxLines = 1;
  custom.Ellipsis = "..";
  auto c = sys->Shape(custom);
  EXPECT_EQ(c->Lines[0].Glyphs.size(), 7u);  // "hello" + two dots
  int shapes = fake->shapes;
  sys->Shape(custom);
  EXPECT_EQ(fake->shapes - shapes, 3);  // paragraph, tail and cut line; the mark width is cached
}

TEST_F(Paragraphs, SpansPerParagraphAndUnderTheMark) {
  Span a, b;
  a.End = 1;
  a.Size = 30;
  b.End = 4;
  b.Size = 40;
  Params p = P("ab\ncd");
  p.Spans = EncodeSpans({a, b});
  sys->Layout(p);
  ASSERT_EQ(fake->shapedSpans.size(), 2u);
  ASSERT_EQ(fake->shapedSpans[1].size(), 1u);  // "cd": the second span, relative and clipped
  EXPECT_EQ(fake->shapedSpans[1][0].End, 1);
  EXPECT_EQ(fake->shapedSpans[1][0].Size, 40);

  // The mark takes the style of a span that ends exactly where the kept text ends.
  Span all;
  all.End = 17;
  all.Weight = 700;
  Params cut = P("hello world again", 80);
  cut.MaxLines = 1;
  cut.Spans = EncodeSpans({all});
  fake->shapedSpans.clear();
  fake->shapedTexts.clear();
  auto l = sys->Layout(cut);
  EXPECT_EQ(fake->shapedTexts.back(), U"hello w\u2026");
  ASSERT_EQ(fake->shapedSpans.back().size(), 1u);
  EXPECT_EQ(fake->shapedSpans.back()[0].End, 8);
  EXPECT_EQ(l->Lines[0].End, 7);
}

TEST_F(Paragraphs, NoWrapWithMaxLines) {
  Params one = P("a long single line");
  one.NoWrap = true;
  one.MaxLines = 1;
  auto a = stub->Layout(one);
  EXPECT_EQ(a->Lines.size(), 1u);
  EXPECT_FALSE(a->Truncated);
  EXPECT_EQ(a->Lines[0].Glyphs.size(), 18u);

  Params two = one;
  two.Text = "first\nsecond";
  auto b = stub->Layout(two);
  ASSERT_EQ(b->Lines.size(), 1u);
  EXPECT_TRUE(b->Truncated);
  EXPECT_EQ(Visible(*b, b->Lines[0]), U"first\u2026");  // no width: the whole line is kept
}

TEST_F(Paragraphs, DirectionAndAlignment) {
  struct Case {
    const char* text;
    bool rtlDefault;
    Align align;
    float x;
    bool rtl;
  } cases[] = {
      {"\xD7\x90\xD7\x91", false, AlignEnd, 0, true},  // end of a right-to-left line: left
      {"\xD7\x90\xD7\x91", false, AlignStart, 80, true},
      {"\xD7\x90\xD7\x91", false, AlignRight, 80, true},
      {"\xD7\x90\xD7\x91", false, AlignLeft, 0, true},
      {"ab", false, AlignRight, 80, false},
      {"ab", false, AlignEnd, 80, false},
      {"ab", false, AlignCenter, 40, false},
      {"ab", false, Align(9), 0, false},            // unknown aligns left
      {"12, 3", true, AlignStart, 50, true},        // no letter: the default decides
      {"ab \xD7\x90", true, AlignStart, 0, false},  // Latin first: left to right
  };
  for (const auto& c : cases) {
    Params p = P(c.text, 100);
    p.RTL = c.rtlDefault;
    p.Align = c.align;
    auto l = stub->Layout(p);
    EXPECT_EQ(l->Lines[0].RTL, c.rtl) << c.text;
    EXPECT_EQ(l->Lines[0].X, c.x) << c.text << " align " << int(c.align);
    EXPECT_EQ(l->Lines[0].Glyphs[0].X, c.x) << c.text;
  }
}

TEST_F(Paragraphs, InlineObjects) {
  Span text;
  text.End = 2;
  Span obj;
  obj.End = 3;
  obj.ObjectWidth = 30;
  obj.ObjectHeight = 25;
  Params p =
      P("ab\xEF\xBF\xBC"
        "c");
  p.Spans = EncodeSpans({text, obj});
  auto l = stub->Layout(p);
  const Line& line = l->Lines[0];
  ASSERT_EQ(line.Glyphs.size(), 4u);
  EXPECT_TRUE(line.Glyphs[2].Object);
  EXPECT_EQ(line.Glyphs[2].Advance, 30);
  EXPECT_EQ(line.Glyphs[2].ID, 0u);
  EXPECT_FALSE(line.Glyphs[1].Object);
  EXPECT_EQ(line.Ascent, 25);
  EXPECT_EQ(line.Width, 60);
  EXPECT_EQ(line.Height, 29);  // ascent 25 + descent 4
}

using Carets = ParagraphFixture;

TEST_F(Carets, SoftWrap) {
  auto l = sys->Layout(P("hello world", 60));
  EXPECT_EQ(l->LineAt(6), 1);
  EXPECT_EQ(l->LineAt(5), 0);
  EXPECT_EQ(l->Caret(6), (Layout::CaretBox{0, 20, 20}));
  EXPECT_EQ(l->CaretAt({6, Upstream}), (Layout::CaretBox{50, 0, 20}));
  auto p = l->MoveCaret({4, Downstream}, 1);
  EXPECT_EQ(p, (CaretPosition{5, Upstream}));
  p = l->MoveCaret(p, 1);
  EXPECT_EQ(p, (CaretPosition{6, Downstream}));
  EXPECT_EQ(l->MoveCaret(p, -1), (CaretPosition{5, Upstream}));
  EXPECT_EQ(l->MoveCaret({0, Downstream}, -1), (CaretPosition{0, Downstream}));
  EXPECT_EQ(l->MoveCaret({3, Downstream}, 0), (CaretPosition{3, Downstream}));
  EXPECT_EQ(l->MoveCaret({11, Downstream}, 5), (CaretPosition{11, Downstream}));

  EXPECT_EQ(l->IndexAt(22, 5), 2);
  EXPECT_EQ(l->IndexAt(500, 500), 11);
  EXPECT_EQ(l->PositionAt(10, 5), (CaretPosition{1, Downstream}));  // two stops at x 10

  // Across the soft wrap the dropped space has no width and is not selected.
  EXPECT_EQ(l->SelectionRanges({3, Downstream}, {8, Downstream}), (std::vector<Range>{{3, 5}, {6, 8}}));
  auto rects = l->Selection(3, 8);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{30, 0, 20, 20}));
  EXPECT_EQ(rects[1], (Rect{0, 20, 20, 20}));
}

TEST_F(Carets, LineFeedSelection) {
  auto l = sys->Layout(P("ab\ncd"));
  EXPECT_EQ(l->SelectionRanges({1, Downstream}, {4, Downstream}), (std::vector<Range>{{1, 4}}));
  auto rects = l->Selection(1, 4);
  // "b", the line-break marker (size/3 wide) after the first line, then "c".
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].X, 10);
  EXPECT_FLOAT_EQ(rects[0].W, 10 + 20.0f / 3);
  EXPECT_EQ(rects[1], (Rect{0, 20, 10, 20}));

  auto all = l->SelectionOn(0, 0, true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FLOAT_EQ(all[1].W, 20 + 20.0f / 3);  // the flag adds a marker after the last line
  // Two calls onto one list never merge into each other.
  auto twice = l->AppendSelection(l->Selection(0, 1), 1, 2, false);
  EXPECT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0], (Rect{0, 0, 10, 20}));
  EXPECT_EQ(twice[1], (Rect{10, 0, 10, 20}));
}

TEST_F(Carets, Ligature) {
  auto l = sys->Layout(P("ffi"));
  ASSERT_EQ(l->Lines[0].Glyphs.size(), 1u);
  EXPECT_EQ(l->Lines[0].Glyphs[0].Runes, 3);
  EXPECT_EQ(l->lineCarets(0), (std::vector<float>{0, 10, 20, 30}));
  EXPECT_EQ(l->visualStops(0).size(), 4u);
  EXPECT_EQ(l->MoveCaret({0, Downstream}, 1), (CaretPosition{1, Downstream}));
  EXPECT_EQ(l->MoveCaret({2, Downstream}, 1), (CaretPosition{3, Upstream}));
  auto r = l->Selection(1, 2);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Rect{10, 0, 10, 20}));
  // "f" + combining accent: the ligature's inner offset 2 is inside a grapheme and gets no stop.
  auto g = sys->Layout(P("ffi\xCC\x81"));
  EXPECT_EQ(g->Boundaries(), (std::vector<int64_t>{0, 1, 2, 4}));
}

TEST_F(Carets, MixedDirection) {
  // "ab" then two Hebrew letters, shown reversed: a b ב א.
  auto l = sys->Layout(P("ab\xD7\x90\xD7\x91"));
  const Line& line = l->Lines[0];
  ASSERT_EQ(line.Glyphs.size(), 4u);
  EXPECT_EQ(line.Glyphs[2].Cluster, 3);
  EXPECT_FALSE(line.RTL);
  EXPECT_EQ(l->CaretAt({2, Downstream}).x, 40);
  EXPECT_EQ(l->CaretAt({2, Upstream}).x, 20);
  // Moving right from the end of "ab" crosses into the right-to-left run visually.
  // At x 30 lie offset 3 reached moving right (downstream) and offset 3 reached moving left.
  auto p = l->MoveCaret({2, Upstream}, 1);
  EXPECT_EQ(p, (CaretPosition{3, Downstream}));
  EXPECT_EQ(l->CaretAt(p).x, 30);
  EXPECT_EQ(l->MoveCaret(p, 1), (CaretPosition{2, Downstream}));
  EXPECT_EQ(l->MoveCaret({2, Downstream}, -1), (CaretPosition{3, Upstream}));
  // A visual selection covers the graphemes drawn between the two carets: from x 10 to x 20 only
  // "b"; from x 10 to x 40 (offset 2 downstream) "b" and both Hebrew letters.
  EXPECT_EQ(l->SelectionRanges({1, Downstream}, {4, Upstream}), (std::vector<Range>{{1, 2}}));
  EXPECT_EQ(l->SelectionRanges({1, Downstream}, {2, Downstream}), (std::vector<Range>{{1, 4}}));
  auto rects = l->Selection(1, 3);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{10, 0, 10, 20}));
  EXPECT_EQ(rects[1], (Rect{30, 0, 10, 20}));

  // A right-to-left paragraph: moving left goes forward in the text.
  auto r = sys->Layout(P("\xD7\x90\xD7\x91\xD7\x92"));
  EXPECT_TRUE(r->Lines[0].RTL);
  EXPECT_EQ(r->Caret(0).x, 30);
  EXPECT_EQ(r->MoveCaret({0, Downstream}, -1).Index, 1);
  EXPECT_EQ(r->MoveCaret({0, Downstream}, 1), (CaretPosition{0, Downstream}));
}

// Selections of a paragraph's consecutive pieces, from one walk, equal each piece's own
// Selection: over soft wraps, line feeds, a ligature, mixed and right-to-left text; pieces that
// overlap or come out of order are answered one by one, the same.
TEST_F(Carets, SelectionsOfPiecesEqualEachSelection) {
  struct Case {
    std::string text;
    float width;
  };
  const Case cases[] = {
      {"hello world and more words that wrap", 60},
      {"ab\ncd\n\nefgh\nij", 0},
      {"ffi ffi ffi", 40},
      {"ab\xD7\x90\xD7\x91 cd \xD7\x92x", 0},
      {"\xD7\x90\xD7\x91\xD7\x92 \xD7\x93\xD7\x94", 30},
  };
  for (const Case& c : cases) {
    auto l = sys->Layout(P(c.text, c.width));
    auto n = int64_t(l->Runes.size());
    // Every cut of the text into pieces of 1, 2 and 3 runes, and pieces with gaps between them.
    int compared = 0;
    for (int64_t step = 1; step <= 3; step++) {
      for (int64_t gap = 0; gap <= 1; gap++) {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (int64_t a = 0; a < n; a += step + gap) ranges.emplace_back(a, std::min(a + step, n));
        auto all = l->Selections(ranges);
        ASSERT_EQ(all.size(), ranges.size());
        for (size_t k = 0; k < ranges.size(); k++) {
          auto one = l->Selection(ranges[k].first, ranges[k].second);
          EXPECT_EQ(all[k], one) << c.text << " step " << step << " gap " << gap << " piece " << k;
          compared += one.empty() ? 0 : 1;
        }
      }
    }
    EXPECT_GT(compared, n) << c.text;
    std::vector<std::pair<int64_t, int64_t>> odd{{3, 5}, {0, 4}, {2, 2}, {1, n}};
    auto all = l->Selections(odd);
    ASSERT_EQ(all.size(), odd.size());
    for (size_t k = 0; k < odd.size(); k++) EXPECT_EQ(all[k], l->Selection(odd[k].first, odd[k].second));
  }
}

TEST(CaretsNoLines, EmptyLayoutValue) {
  Layout l;
  EXPECT_EQ(l.LineAt(0), -1);
  EXPECT_EQ(l.Caret(3), (Layout::CaretBox{0, 0, 0}));
  EXPECT_EQ(l.IndexAt(5, 5), 0);
  EXPECT_EQ(l.PositionAt(5, 5), (CaretPosition{0, Downstream}));
  EXPECT_TRUE(l.SelectionRanges({0, Downstream}, {1, Downstream}).empty());
  EXPECT_TRUE(l.Selection(0, 5).empty());
}

// The caret tables as their definition gives them, one position at a time: the reference the
// linear construction of Layout must equal.
struct ReferenceTables {
  std::vector<float> carets, upstream;
  std::vector<caretStop> stops;
};

ReferenceTables Reference(const Line& line, const std::vector<int64_t>& bounds) {
  struct cl {
    float x0, x1;
    bool rtl;
    int64_t start, count;
  };
  std::vector<cl> cs;
  for (size_t i = 0; i < line.Glyphs.size();) {
    size_t j = i;
    cl c{line.Glyphs.x(i), line.Glyphs.x(i) + line.Glyphs.advance(i), line.Glyphs.rtl(i),
         line.Glyphs.cluster(i), line.Glyphs.runes(i)};
    for (; j < line.Glyphs.size() && line.Glyphs.cluster(j) == c.start && line.Glyphs.runes(j) == c.count;
         j++) {
      c.x0 = std::min(c.x0, line.Glyphs.x(j));
      c.x1 = std::max(c.x1, line.Glyphs.x(j) + line.Glyphs.advance(j));
    }
    if (c.count >= 1) cs.push_back(c);
    i = j;
  }
  auto along = [](const cl& c, int64_t l) {
    float d = (c.x1 - c.x0) * float(l) / float(c.count);
    return c.rtl ? c.x1 - d : c.x0 + d;
  };
  auto isBoundary = [&](int64_t p) { return std::binary_search(bounds.begin(), bounds.end(), p); };
  ReferenceTables r;
  const int64_t n = line.End - line.Start;
  r.carets.assign(size_t(n + 1), NAN);
  for (const cl& c : cs)
    for (int64_t l = 0; l < c.count; l++)
      if (int64_t k = c.start + l - line.Start; k >= 0 && k <= n) r.carets[size_t(k)] = along(c, l);
  for (const cl& c : cs)
    if (int64_t k = c.start + c.count - line.Start; k >= 0 && k <= n && std::isnan(r.carets[size_t(k)]))
      r.carets[size_t(k)] = c.rtl ? c.x0 : c.x1;
  for (int64_t k = n; k >= 0; k--)
    if (std::isnan(r.carets[size_t(k)]))
      r.carets[size_t(k)] = k == n ? (line.RTL ? line.X : line.X + line.Width) : r.carets[size_t(k + 1)];
  r.upstream = r.carets;
  for (const cl& c : cs)
    for (int64_t j = 0; j <= c.count; j++) {
      int64_t p = c.start + j;
      if (!isBoundary(p)) continue;
      int arrival = j == 0 ? -1 : j == c.count ? 1 : 0;
      if (c.rtl) arrival = -arrival;
      if (j == c.count && p >= line.Start && p <= line.End) r.upstream[size_t(p - line.Start)] = along(c, j);
      r.stops.push_back({{p, j == c.count ? Upstream : Downstream}, along(c, j), arrival});
    }
  for (int64_t p : bounds) {
    if (p < line.Start || p > line.End) continue;
    bool has = std::any_of(r.stops.begin(), r.stops.end(),
                           [&](const caretStop& st) { return st.position.Index == p; });
    if (!has) r.stops.push_back({{p, Downstream}, r.carets[size_t(p - line.Start)], 0});
  }
  if (r.stops.empty()) r.stops.push_back({{line.Start, Downstream}, line.X, 0});
  std::stable_sort(r.stops.begin(), r.stops.end(),
                   [](const caretStop& a, const caretStop& b) { return a.x < b.x; });
  return r;
}

// Long lines of ligatures, combining marks and right-to-left runs, wrapped and not: every line's
// carets, upstream carets and stops equal the reference, whichever query comes first.
TEST_F(Carets, LongLineTablesEqualTheReference) {
  std::string text;
  for (int i = 0; i < 300; i++)
    text += i % 3 == 0 ? "ab ffi e\xCC\x81 " : i % 3 == 1 ? "\xD7\x90\xD7\x91 x" : "fi  q";
  for (float width : {0.0f, 700.0f}) {
    for (bool stopsFirst : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (stopsFirst ? " stops first" : " carets first"));
      Params p = P(text, width);
      // Wrapped, the spaces a line ends with are dropped: their boundaries get stops of their own.
      p.KeepSpaces = width == 0;
      auto l = sys->Shape(p);
      ASSERT_GT(l->Runes.size(), 1800u);
      if (width > 0) {
        ASSERT_GT(l->Lines.size(), 10u);
      }
      CaretPosition hit = stopsFirst ? l->PositionAt(35, 5) : CaretPosition{};
      Layout::CaretBox caret = l->CaretAt({7, Upstream});
      for (size_t li = 0; li < l->Lines.size(); li++) {
        const Line& line = l->Lines[li];
        ReferenceTables want = Reference(line, l->Boundaries());
        ASSERT_EQ(l->lineCarets(li), want.carets) << "line " << li;
        ASSERT_EQ(line.upstream, want.upstream) << "line " << li;
        const auto& stops = l->visualStops(li);
        ASSERT_EQ(stops.size(), want.stops.size()) << "line " << li;
        for (size_t k = 0; k < stops.size(); k++) {
          ASSERT_EQ(stops[k].position, want.stops[k].position) << "line " << li << " stop " << k;
          ASSERT_EQ(stops[k].x, want.stops[k].x) << "line " << li << " stop " << k;
          ASSERT_EQ(stops[k].arrival, want.stops[k].arrival) << "line " << li << " stop " << k;
        }
      }
      EXPECT_EQ(caret.x,
                l->Lines[size_t(l->LineAt(7))].upstream[7 - size_t(l->Lines[size_t(l->LineAt(7))].Start)]);
      if (stopsFirst) {
        EXPECT_EQ(hit, l->PositionAt(35, 5));
      }
    }
  }
}

// One cached layout queried from two threads at once: the caret tables are filled exactly once.
TEST_F(Carets, SharedLayoutFromTwoThreads) {
  for (int round = 0; round < 20; round++) {
    auto l = sys->Layout(P("hello world ffi \xD7\x90\xD7\x91 again " + std::to_string(round), 60));
    std::vector<float> xs[2];
    auto query = [&](int t) {
      for (int64_t i = 0; i <= int64_t(l->Runes.size()); i++) {
        xs[t].push_back(l->Caret(i).x);
        xs[t].push_back(l->CaretAt({i, Upstream}).x);
        xs[t].push_back(float(l->MoveCaret({i, Downstream}, 1).Index));
      }
      xs[t].push_back(float(l->Selection(0, 20).size()));
      xs[t].push_back(float(l->SelectionRanges({0, Downstream}, {20, Downstream}).size()));
    };
    std::thread a(query, 0), b(query, 1);
    a.join();
    b.join();
    EXPECT_EQ(xs[0], xs[1]);
  }
}

}  // namespace
}  // namespace navo::text
