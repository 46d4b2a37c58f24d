// Rich text spans: layout styles and keys, the span cache, paint records and the measurement
// cache; and the inline-text steps built on them.
#include "navo/ui/text/richtext.h"

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/text/inline.h"

namespace navo::ui {
namespace {

Span piece(std::string text) {
  Span s;
  s.Text = std::move(text);
  return s;
}

TEST(RichTextTest, JoinAndStyleEnds) {
  std::vector<Span> spans{piece("ab"), piece("c")};
  SpanCache c;
  EXPECT_EQ(c.join(spans), "abc");
  c.update(spans);
  ASSERT_EQ(c.styles.size(), 2u);
  EXPECT_EQ(c.styles[0].End, 2);
  EXPECT_EQ(c.styles[1].End, 3);
  // A character of several bytes still advances the end by one.
  std::vector<Span> wide{piece("\xE4\xB8\xAD\xE6\x96\x87"), piece("\xF0\x9F\x98\x80")};
  c.update(wide);
  EXPECT_EQ(c.styles[0].End, 2);
  EXPECT_EQ(c.styles[1].End, 3);
  EXPECT_EQ(text::DecodeSpans(c.key).size(), 2u);
}

TEST(RichTextTest, ColoursKeepTheKeyWeightsChangeIt) {
  std::vector<Span> spans{piece("one "), piece("two")};
  SpanCache c;
  const std::string* joined = &c.join(spans);
  c.update(spans);
  std::string key = c.key;
  EXPECT_FALSE(c.paints);
  spans[1].Color = RGB(1, 2, 3);
  spans[0].Underline = true;
  spans[0].Background = RGB(9, 9, 9);
  // The same text object and the same key: no new layout, only new painting.
  EXPECT_EQ(&c.join(spans), joined);
  c.update(spans);
  EXPECT_EQ(c.key, key);
  EXPECT_TRUE(c.paints);
  spans[1].Weight = 700;
  c.update(spans);
  EXPECT_NE(c.key, key);
  EXPECT_EQ(text::DecodeSpans(c.key).at(1).Weight, 700);
  // A changed text is joined anew.
  spans[1].Text = "three";
  EXPECT_EQ(c.join(spans), "one three");
  EXPECT_EQ(encodeSpans(spans),
            text::EncodeSpans(std::vector<text::Span>{layoutStyle(spans[0], 4), layoutStyle(spans[1], 9)}));
}

text::Line lineOf(std::vector<std::pair<int64_t, float>> clusters, float size) {
  text::Line l;
  l.Y = 100;
  l.Height = 24;
  l.Baseline = 118;
  float x = 0;
  for (auto [c, adv] : clusters) {
    text::Glyph g;
    g.Cluster = c;
    g.X = x;
    g.Advance = adv;
    g.Size = size;
    x += adv;
    l.Glyphs.push_back(g);
  }
  return l;
}

TEST(RichTextTest, RunsAndPieces) {
  SpanPaint sp;
  sp.spans = {piece("ab"), piece("cd"), piece("e")};
  SpanCache c;
  c.update(sp.spans);
  sp.styles = c.styles;
  EXPECT_EQ(sp.at(0), 0);
  EXPECT_EQ(sp.at(1), 0);
  EXPECT_EQ(sp.at(2), 1);
  EXPECT_EQ(sp.at(4), 2);
  EXPECT_EQ(sp.at(5), -1);
  sp.spans[1].Color = RGB(5, 5, 5);
  EXPECT_EQ(sp.color(1, RGB(0, 0, 0)), RGB(5, 5, 5));
  EXPECT_EQ(sp.color(0, RGB(7, 7, 7)), RGB(7, 7, 7));
  EXPECT_EQ(sp.color(-1, RGB(7, 7, 7)), RGB(7, 7, 7));
  // Glyphs in visual order; a right-to-left piece keeps its glyphs together.
  text::Line l = lineOf({{0, 10}, {1, 10}, {3, 8}, {2, 8}, {4, 6}, {9, 5}}, 16);
  std::vector<SpanPaint::Run> runs;
  sp.runs(l, [&](const SpanPaint::Run& r) { runs.push_back(r); });
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].piece, 0);
  EXPECT_EQ(runs[0].first, 0u);
  EXPECT_EQ(runs[0].end, 2u);
  EXPECT_EQ(runs[0].minX, 0);
  EXPECT_EQ(runs[0].maxX, 20);
  EXPECT_EQ(runs[1].piece, 1);
  EXPECT_EQ(runs[1].maxX, 36);
  EXPECT_EQ(runs[2].piece, 2);
  EXPECT_EQ(runs[3].piece, -1);
}

// The lookup from a hint gives the searched answer for every offset and hint, empty pieces and
// offsets past the last included.
TEST(RichTextTest, HintedPieceLookupAgreesWithTheSearch) {
  SpanPaint sp;
  sp.spans = {piece("ab"), piece(""), piece("cd"), piece("e"), piece("fgh")};
  SpanCache c;
  c.update(sp.spans);
  sp.styles = c.styles;
  for (int64_t offset = 0; offset <= 9; offset++) {
    for (int64_t hint = -1; hint <= 6; hint++) {
      EXPECT_EQ(sp.at(offset, hint), sp.at(offset)) << "offset " << offset << ", hint " << hint;
    }
  }
  EXPECT_EQ(sp.at(2, 0), 2);
  EXPECT_EQ(sp.at(8, 4), -1);
}

// Whether any piece has a background or a decoration, which the painter tests before walking
// the runs for them.
TEST(RichTextTest, BackgroundsAndDecorationsAreFound) {
  SpanPaint sp;
  sp.spans = {piece("ab"), piece("cd")};
  EXPECT_FALSE(sp.backgrounds());
  EXPECT_FALSE(sp.decorated());
  sp.spans[1].Color = RGB(5, 5, 5);
  EXPECT_FALSE(sp.backgrounds());
  EXPECT_FALSE(sp.decorated());
  sp.spans[1].Background = RGB(1, 2, 3);
  EXPECT_TRUE(sp.backgrounds());
  sp.spans[0].Strikethrough = true;
  EXPECT_TRUE(sp.decorated());
  sp.spans[0].Strikethrough = false;
  sp.spans[0].WavyUnderline = true;
  EXPECT_TRUE(sp.decorated());
}

TEST(RichTextTest, BackgroundsAndDecorations) {
  SpanPaint sp;
  sp.spans = {piece("ab"), piece("cd")};
  sp.styles = {layoutStyle(sp.spans[0], 2), layoutStyle(sp.spans[1], 4)};
  text::Line l = lineOf({{0, 10}, {1, 10}, {2, 10}, {3, 10}}, 16);
  SpanPaint::Run run{0, 0, 2, 0, 20};
  EXPECT_FALSE(sp.background(l, run, 5, 7).has_value());
  sp.spans[0].Background = RGB(1, 1, 1);
  sp.spans[0].Radius = 4;
  std::optional<SpanPaint::Fill> f = sp.background(l, run, 5, 7);
  ASSERT_TRUE(f.has_value());
  EXPECT_FLOAT_EQ(f->r.X, 5 - 3.52f);
  EXPECT_FLOAT_EQ(f->r.W, 20 + 2 * 3.52f);
  EXPECT_FLOAT_EQ(f->r.Y, 7 + 118 - 0.98f * 16);
  EXPECT_FLOAT_EQ(f->r.H, 21.12f);
  EXPECT_EQ(f->radius, 4);
  sp.spans[0].Radius = 2;
  f = sp.background(l, run, 5, 7);
  EXPECT_FLOAT_EQ(f->r.X, 3);
  EXPECT_FLOAT_EQ(f->r.W, 24);
  // Square: the run's width, the line's height.
  sp.spans[0].Radius = 0;
  f = sp.background(l, run, 5, 7);
  EXPECT_EQ(f->r, (Rect{5, 107, 20, 24}));
  EXPECT_EQ(f->radius, 0);

  SpanPaint::Run second{1, 2, 4, 20, 40};
  EXPECT_FALSE(sp.decoration(second, RGB(3, 3, 3), 1.5f).has_value());
  sp.spans[1].WavyUnderline = true;
  std::optional<SpanPaint::Decoration> d = sp.decoration(second, RGB(3, 3, 3), 1.5f);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->underline);
  EXPECT_TRUE(d->wavy);
  EXPECT_FALSE(d->strike);
  EXPECT_EQ(d->color, RGB(3, 3, 3));
  EXPECT_EQ(d->thickness, 1.5f);
  sp.spans[1].DecorationColor = RGB(8, 8, 8);
  sp.spans[1].DecorationThickness = 3;
  d = sp.decoration(second, RGB(3, 3, 3), 1.5f);
  EXPECT_EQ(d->color, RGB(8, 8, 8));
  EXPECT_EQ(d->thickness, 3);
}

TEST(RichTextTest, TheMeasurementCacheHoldsEightLists) {
  MeasureCache mc;
  text::Style base;
  base.Family = "Sans";
  base.Size = 14;
  std::vector<std::vector<Span>> lists;
  for (int i = 0; i < 9; i++) lists.push_back({piece("list " + std::to_string(i))});
  const text::Params& first = mc.richParams(lists[0], 100, base);
  EXPECT_EQ(first.Text, "list 0");
  EXPECT_EQ(first.Width, 100);
  EXPECT_EQ(first.Style, base);
  EXPECT_EQ(mc.made, 1);
  mc.richParams(lists[0], 100, base);
  EXPECT_EQ(mc.made, 1);
  mc.richParams(lists[0], 101, base);  // another width
  EXPECT_EQ(mc.made, 2);
  for (int i = 1; i < 9; i++) mc.richParams(lists[size_t(i)], 100, base);
  EXPECT_EQ(mc.made, 10);
  // The first list's entry was overwritten in turn: it is made again.
  mc.richParams(lists[0], 100, base);
  EXPECT_EQ(mc.made, 11);
  mc.richParams(lists[8], 100, base);
  EXPECT_EQ(mc.made, 11);
}

// ---- inline text ----

TEST(InlineTextTest, JoiningChildren) {
  std::string_view kids[] = {"first", "\xC3\xA9t\xC3\xA9"};
  InlineJoin j = joinInline("", kids);
  EXPECT_EQ(j.text, "first\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(j.runes.size(), 2u);
  EXPECT_EQ(j.runes[0], std::make_pair(int64_t(0), int64_t(5)));
  EXPECT_EQ(j.runes[1], std::make_pair(int64_t(5), int64_t(8)));
  j = joinInline("Go to ", std::span<const std::string_view>(kids, 1));
  EXPECT_EQ(j.runes[0], std::make_pair(int64_t(6), int64_t(11)));
}

TEST(InlineTextTest, PieceStyles) {
  TextStyle ts;
  InlineLook look;
  look.resolvedColor = RGB(10, 20, 30);
  EXPECT_EQ(spanStyle(ts, look), Span{});
  // A disabled child at half its resolved colour's alpha, with an opacity of 0.5 at a quarter.
  look.disabled = true;
  EXPECT_EQ(spanStyle(ts, look).Color, RGBA(10, 20, 30, 0.5f));
  look.opacity = 0.5f;
  EXPECT_EQ(spanStyle(ts, look).Color.A, AlphaByte(0.25f));
  look = InlineLook{};
  // A plain background serves when no text background is set.
  look.background = RGB(200, 200, 0);
  EXPECT_EQ(spanStyle(ts, look).Background, RGB(200, 200, 0));
  ts.set |= tsBackground;
  ts.background = RGB(0, 0, 200);
  EXPECT_EQ(spanStyle(ts, look).Background, RGB(0, 0, 200));
  // A wavy underline is that only.
  ts.set |= tsUnderline | tsWeight | tsFamily;
  ts.underline = ts.wavy = true;
  ts.weight = 600;
  ts.family = "Mono";
  Span s = spanStyle(ts, look);
  EXPECT_TRUE(s.WavyUnderline);
  EXPECT_FALSE(s.Underline);
  EXPECT_EQ(s.Weight, 600);
  EXPECT_EQ(s.Font, "Mono");
  ts.wavy = false;
  s = spanStyle(ts, look);
  EXPECT_TRUE(s.Underline);
  EXPECT_FALSE(s.WavyUnderline);
}

TEST(InlineTextTest, LayeringAndPieces) {
  Span style;
  style.Font = "Serif";
  style.Weight = 700;
  style.Color = RGB(1, 1, 1);
  style.Italic = true;
  style.Radius = 9;
  Span p = piece("x");
  p.Weight = 300;
  p.Underline = true;
  Span o = over(p, style);
  EXPECT_EQ(o.Text, "x");
  EXPECT_EQ(o.Font, "Serif");
  EXPECT_EQ(o.Weight, 300);
  EXPECT_EQ(o.Color, RGB(1, 1, 1));
  EXPECT_TRUE(o.Italic);
  EXPECT_TRUE(o.Underline);
  EXPECT_EQ(o.Radius, 0);
  std::vector<Span> out;
  appendInlinePieces(out, {}, "link", style);
  appendInlinePieces(out, {p, piece("y")}, "ignored", style);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Text, "link");
  EXPECT_EQ(out[0].Weight, 700);
  EXPECT_EQ(out[2].Text, "y");
}

// A link that wraps over two lines has two fragments and a box enclosing both; before layout
// nothing (the caller leaves the box empty).
TEST(InlineTextTest, AWrappedLinkHasTwoFragments) {
  text::System sys(std::make_unique<text::testing::FakeEngine>());
  std::string_view kids[] = {"click here now"};
  InlineJoin j = joinInline("please ", kids);
  text::Params p;
  p.Text = j.text;
  p.Style.Size = 18;
  p.Width = 150;
  auto l = sys.Layout(p);
  ASSERT_EQ(l->Lines.size(), 2u);
  std::vector<Rect> frags = inlineFragments(*l, j.runes[0].first, j.runes[0].second, 100, 50);
  ASSERT_EQ(frags.size(), 2u);
  EXPECT_EQ(frags[0].Y, 50);
  EXPECT_EQ(frags[1].Y, 68);
  EXPECT_EQ(frags[0].X, 100 + 70);
  EXPECT_EQ(frags[1].X, 100);
  Rect box = fragmentBox(frags);
  EXPECT_EQ(box.X, 100);
  EXPECT_EQ(box.Y, 50);
  EXPECT_EQ(box.H, 36);
  EXPECT_EQ(box.W, std::max(frags[0].X + frags[0].W, frags[1].X + frags[1].W) - 100);
  EXPECT_EQ(fragmentBox({}), Rect{});
}

}  // namespace
}  // namespace navo::ui
