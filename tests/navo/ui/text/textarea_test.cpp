// The text area's virtualised layout and TextLines on the scripted text engine (every rune 10
// wide, rows 18 high at size 18, greedy wrapping at spaces).
#include "navo/ui/text/textarea.h"

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textlines.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;

struct AreaRig {
  text::testing::FakeEngine* engine = nullptr;
  std::unique_ptr<text::System> sys;
  EditorRig r;
  AreaFrame f;

  explicit AreaRig(std::string_view text, bool bufferBound = false, float width = 0, float height = 180)
      : r("", true) {
    auto e = std::make_unique<text::testing::FakeEngine>();
    engine = e.get();
    sys = std::make_unique<text::System>(std::move(e));
    r->sys = sys.get();
    if (bufferBound) {
      r->bindBuffer(NewTextBuffer(text));
    } else {
      r->buf.set(text);
    }
    r.select(0, 0);
    r->area = std::make_unique<Area>();
    f.params.Style.Size = 18;
    f.params.Width = width;
    f.height = height;
  }
  Area& a() { return *r->area; }
  AreaPlacement layout() {
    AreaPlacement p = a().layout(*r, f);
    f.scrollY = p.scroll;  // the element keeps the offset it is given
    return p;
  }
  // Every paragraph's top agrees with summing the records one by one.
  void expectConsistentHeights(int64_t probes = 50) {
    const Buffer& b = r->buf;
    ASSERT_EQ(a().hs.size(), b.paraCount());
    double y = 0;
    int64_t step = std::max<int64_t>(1, b.paraCount() / probes);
    for (int64_t i = 0; i < b.paraCount(); i++) {
      if (i % step == 0) {
        ASSERT_NEAR(a().hs.top(i), y, 1e-9 * std::max(1.0, y)) << "paragraph " << i;
      }
      float h = b.paras[size_t(i)].h;
      y += h > 0 ? h : a().hs.est;
    }
    ASSERT_NEAR(a().totalHeight(), y, 1e-9 * std::max(1.0, y));
  }
};

// Lines of which every fourth wraps into two rows at width 200.
std::string mixedLines(int n) {
  std::string t;
  for (int i = 0; i < n; i++) {
    t += i % 4 == 0 ? "a long line that wraps " + std::to_string(i) : "short " + std::to_string(i);
    if (i + 1 < n) t += "\n";
  }
  return t;
}

TEST(TextAreaTest, EmptyText) {
  AreaRig ar("");
  ar.f.padTop = 4;
  ar.f.padBottom = 6;
  ar.f.borderTop = ar.f.borderBottom = 1;
  AreaPlacement p = ar.layout();
  EXPECT_EQ(ar.r->buf.paraCount(), 1);
  EXPECT_EQ(ar.a().line.Height, 18);
  EXPECT_DOUBLE_EQ(p.contentHeight, 18 + 4 + 6 + 2);
  EXPECT_DOUBLE_EQ(p.scroll, 0);
  Area::Caret c = ar.a().caretAt(*ar.r, 0, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.h, 18);
}

// 100,000 lines scrolled to the middle: only the view is shaped; the content height follows the
// estimate.
TEST(TextAreaTest, AHundredThousandLinesShapeOnlyTheView) {
  AreaRig ar(mixedLines(100000), true, 200, 600);
  ar.layout();
  int shapesAtTop = ar.engine->shapes;
  EXPECT_LT(shapesAtTop, 45);
  ar.f.scrollY = ar.a().totalHeight() / 2;
  AreaPlacement p = ar.layout();
  int shapedForMiddle = ar.engine->shapes - shapesAtTop;
  EXPECT_GT(shapedForMiddle, 20);
  EXPECT_LT(shapedForMiddle, 45);
  EXPECT_LT(ar.a().laid, 90);
  EXPECT_GT(ar.a().first, 30000);
  // The estimate is the mean of what was measured: a quarter of the lines are two rows.
  EXPECT_NEAR(ar.a().hs.est, 22.5, 1.5);
  auto [measured, unknown] = ar.a().hs.totals();
  EXPECT_NEAR(p.contentHeight, measured + double(unknown) * ar.a().hs.est, 1e-3);
  EXPECT_GT(unknown, 99800);
  ar.expectConsistentHeights();
}

// When paragraphs above the view are measured, the text at the view's top stays where it was:
// the correction goes into the scroll offset through the anchor.
TEST(TextAreaTest, TheFirstVisibleLineStaysPutWhileEstimatesAboveAreCorrected) {
  AreaRig ar(mixedLines(20000), true, 200, 300);
  ar.layout();
  ar.f.scrollY = 5000 * 22.5 + 7;
  ar.layout();
  Area& a = ar.a();
  int64_t anchor = a.anchor;
  double screen = a.hs.top(anchor) - a.scroll;
  double topBefore = a.hs.top(anchor);
  for (int64_t i = anchor - 401; i < anchor; i++) a.paraLayout(*ar.r, i);
  ar.layout();
  EXPECT_EQ(a.anchor, anchor);
  EXPECT_GT(std::abs(a.hs.top(anchor) - topBefore), 1.0);  // the estimates above were corrected
  EXPECT_NEAR(a.hs.top(anchor) - a.scroll, screen, 1e-6);
  EXPECT_NEAR(ar.f.scrollY, a.scroll, 1e-9);

  // Scrolling up through estimated text measures what comes into view; the anchor always names
  // the paragraph at the view's top edge.
  for (int step = 0; step < 20; step++) {
    ar.f.scrollY = a.scroll - 97;
    ar.layout();
    EXPECT_NEAR(a.hs.top(a.anchor) + a.anchorOff, a.scroll, 1e-6);
    EXPECT_LE(a.hs.top(a.anchor), a.scroll);
    EXPECT_GT(a.hs.top(a.anchor + 1), a.scroll);
  }
  ar.expectConsistentHeights();
}

TEST(TextAreaTest, TopPaddingIsMeasuredAndMovesTheAnchor) {
  AreaRig ar(mixedLines(200), true, 200, 100);
  ar.f.padTop = 60;
  ar.layout();
  ar.f.scrollY = 100 * 22.5;
  ar.layout();
  Area& a = ar.a();
  // The rows visible through the top padding are laid out.
  EXPECT_LT(a.first, a.anchor);
  EXPECT_GE(a.hs.top(a.anchor) + a.anchorOff - a.hs.top(a.first), 60);
  ar.expectConsistentHeights();
}

TEST(TextAreaTest, SelectingTheEndOfALongTextScrollsItIntoView) {
  AreaRig ar(mixedLines(3000), false, 200, 300);
  ar.layout();
  ar.r.select(ar.r->length(), ar.r->length());
  ar.r->revealCaret();
  AreaPlacement p = ar.layout();
  Area::Caret c = ar.a().caretAt(*ar.r, ar.r->caret, 0);
  EXPECT_NEAR(p.scroll, c.y + c.h - 300, 1e-6);
  EXPECT_EQ(ar.a().last, ar.r->buf.paraCount() - 1);
  // And back to the start.
  ar.r.select(0, 0);
  ar.r->revealCaret();
  p = ar.layout();
  EXPECT_EQ(p.scroll, 0);
}

TEST(TextAreaTest, EditsKeepTheHeightIndexIncremental) {
  AreaRig ar(mixedLines(300), false, 200, 400);
  ar.layout();
  ar.f.scrollY = 60 * 22.5;
  ar.layout();
  Area& a = ar.a();
  int64_t anchor = a.anchor;
  int64_t size = a.hs.size();
  // Typing inside one line adjusts the index in place.
  int64_t at = ar.r->buf.start(anchor + 2) + 1;
  ar.r.select(at, at);
  ar.r.type("x");
  EXPECT_EQ(a.hs.size(), size);
  EXPECT_EQ(a.version, ar.r->buf.version);
  EXPECT_EQ(ar.r->buf.paras[size_t(anchor + 2)].h, 0);  // measured again at the next layout
  ar.expectConsistentHeights();
  ar.layout();
  ar.expectConsistentHeights();
  // Joining lines above the view rebuilds it and moves the anchor with its paragraph.
  anchor = a.anchor;
  int64_t from = ar.r->buf.end(10), to = ar.r->buf.start(13);
  ar.r->deleteRange(from, to);
  EXPECT_EQ(a.hs.size(), size - 3);
  EXPECT_EQ(a.anchor, anchor - 3);
  ar.expectConsistentHeights();
  // An edit spanning the anchor puts it at the edit's first paragraph.
  int64_t before = a.anchor;
  ar.r->deleteRange(ar.r->buf.start(before - 2), ar.r->buf.start(before + 1));
  EXPECT_EQ(a.anchor, before - 2);
  EXPECT_EQ(a.anchorOff, 0);
  EXPECT_TRUE(a.reveal);
  ar.layout();
  ar.expectConsistentHeights();
}

// A layout whose inputs are those of the last placement keeps it; a scroll, a new height, an edit,
// paragraphs measured since or a range that changes the shaping place again. Whether kept or made,
// the placement is one that placing again leaves as it is.
TEST(TextAreaTest, AnUnchangedLayoutKeepsItsPlacement) {
  AreaRig ar(mixedLines(20000), true, 200, 400);
  ar.layout();
  ar.layout();
  Area& a = ar.a();
  auto expectPlaced = [&](const char* what) {
    SCOPED_TRACE(what);
    const int64_t first = a.first, last = a.last, anchor = a.anchor;
    const double scroll = a.scroll, anchorOff = a.anchorOff;
    a.place(*ar.r, ar.f.height, ar.f.padTop, ar.f.padBottom);
    EXPECT_EQ(a.first, first);
    EXPECT_EQ(a.last, last);
    EXPECT_EQ(a.anchor, anchor);
    EXPECT_DOUBLE_EQ(a.anchorOff, anchorOff);
    EXPECT_DOUBLE_EQ(a.scroll, scroll);
    ar.layout();  // the extra placement is the last one again
  };
  int64_t now = a.placements;
  for (int i = 0; i < 3; i++) ar.layout();
  EXPECT_EQ(a.placements, now);
  expectPlaced("unchanged");
  // Scrolled into estimated text.
  now = a.placements;
  ar.f.scrollY = 5000 * 22.5 + 7;
  ar.layout();
  EXPECT_GT(a.placements, now);
  EXPECT_GT(a.first, 4000);
  expectPlaced("scrolled");
  // Paragraphs above the view measured since (as a caret or hit look-up does): their real heights
  // move the anchor's top, and the layout places again to keep the text at the top edge in place.
  const double screen = a.hs.top(a.anchor) - a.scroll;
  for (int64_t i = a.anchor - 401; i < a.anchor; i++) a.paraLayout(*ar.r, i);
  now = a.placements;
  ar.layout();
  EXPECT_GT(a.placements, now);
  EXPECT_NEAR(a.hs.top(a.anchor) - a.scroll, screen, 1e-6);
  expectPlaced("measured above");
  // A lower view.
  now = a.placements;
  ar.f.height = 200;
  ar.layout();
  EXPECT_GT(a.placements, now);
  expectPlaced("lower");
  // An edit in view: the paragraph grows to two rows.
  now = a.placements;
  const int64_t at = ar.r->buf.start(a.first + 1);
  ar.r.select(at, at);
  ar.r.type("many more words that make it wrap ");
  ar.layout();
  EXPECT_GT(a.placements, now);
  expectPlaced("edited");
  // A weighted range shapes the text it covers: every layout places.
  now = a.placements;
  ar.r->ranges = {TextRange{at, at + 4, Color{}, 700}};
  ar.layout();
  ar.r->ranges = {TextRange{at, at + 4, Color{}, 700}};
  ar.layout();
  EXPECT_EQ(a.placements, now + 2);
}

TEST(TextAreaTest, FarLayoutsAreForgottenButTheirHeightsKept) {
  AreaRig ar(mixedLines(2000), false, 200, 180);
  ar.layout();
  for (int64_t i = 0; i < 2000; i++) ar.a().paraLayout(*ar.r, i);
  EXPECT_EQ(ar.a().laid, 2000);
  auto [m, unknown] = ar.a().hs.totals();
  EXPECT_EQ(unknown, 0);
  ar.layout();
  Area& a = ar.a();
  int64_t kept = 0;
  for (int64_t i = 0; i < 2000; i++) kept += ar.r->buf.cache(i) != nullptr;
  EXPECT_EQ(kept, a.laid);
  EXPECT_LE(a.laid, a.last + 128 + 1);
  EXPECT_EQ(ar.r->buf.cache(a.last + 200), nullptr);
  EXPECT_EQ(a.hs.totals(), std::make_pair(m, int64_t(0)));
  // The slots of forgotten layouts serve later ones.
  EXPECT_GE(ar.r->buf.freeSlots.size(), size_t(2000 - a.laid));
}

TEST(TextAreaTest, ShrinkingTheTextBringsTheScrollToTheTop) {
  AreaRig ar(mixedLines(500), false, 200, 300);
  ar.layout();
  ar.f.scrollY = 1e9;
  AreaPlacement p = ar.layout();
  // Clamped to the end; measuring the rows that came into view may still correct the total by
  // less than a row, which the next layout takes up.
  EXPECT_NEAR(p.scroll, ar.a().totalHeight() - 300, 18);
  EXPECT_EQ(ar.a().last, ar.r->buf.paraCount() - 1);
  ar.r->setText("just\ntwo");
  p = ar.layout();
  EXPECT_EQ(p.scroll, 0);
  EXPECT_EQ(ar.a().first, 0);
  EXPECT_EQ(ar.a().last, 1);
}

// The application's new text arrives between layouts; keys and hits before the next layout see
// the new paragraphs, not the old index.
TEST(TextAreaTest, GeometryAfterATextSetBetweenLayouts) {
  AreaRig ar(mixedLines(300), false, 200, 300);
  ar.layout();
  ar.r->setText("one\ntwo\nthree");
  ar.r.select(0, 0);
  ar.r.key(Key::kDown);
  EXPECT_EQ(ar.r->caret, 4);
  EXPECT_EQ(ar.a().hs.size(), 3);
  EXPECT_EQ(ar.r->hit(2, 40), 8);
  ar.r.key(Key::kDown, Modifiers::kShift);
  EXPECT_EQ(ar.r->span(), std::make_pair(int64_t(4), int64_t(8)));
}

TEST(TextAreaTest, ParameterChanges) {
  const std::string heb = "\xD7\x90\xD7\x91";
  AreaRig ar("abc\n" + heb + " x\ndef");
  ar.f.params.NoWrap = true;
  ar.f.params.Align = text::AlignLeft;
  ar.layout();
  EXPECT_EQ(ar.a().laid, 3);
  // Unwrapped left-aligned rows do not depend on the width: everything is kept.
  ar.f.params.Width = 300;
  ar.layout();
  EXPECT_EQ(ar.a().laid, 3);
  EXPECT_NE(ar.r->buf.cache(1), nullptr);
  // Start-aligned: only the paragraph with a right-to-left row is dropped (and laid out again).
  ar.f.params.Align = text::AlignStart;
  ar.layout();
  int shapes = ar.engine->shapes;
  ar.f.params.Width = 400;
  ar.layout();
  EXPECT_EQ(ar.engine->shapes - shapes, 1);
  // Any other change drops every layout.
  shapes = ar.engine->shapes;
  ar.f.params.Style.Size = 20;
  ar.layout();
  EXPECT_EQ(ar.engine->shapes - shapes, 3);
  EXPECT_EQ(ar.a().line.Height, 20);
}

TEST(TextAreaTest, WrappedHeightStopsAtTheLineLimit) {
  AreaRig ar(mixedLines(50), true, 200);
  ar.r->lines = {1, 4};
  int before = int(ar.a().shaped);
  float h = ar.a().wrappedHeight(*ar.r, ar.f.params);
  // Paragraph 0 wraps into two rows, then single rows: three paragraphs fill four lines.
  EXPECT_EQ(h, 18 * 4);
  EXPECT_EQ(ar.a().shaped - before, 3);
  EXPECT_EQ(ar.a().wrappedHeight(*ar.r, ar.f.params), h);
  EXPECT_EQ(ar.a().shaped - before, 3);  // cached
  ar.r->lines = {1, 0};
  ar.a().wrappedValid = false;
  EXPECT_EQ(ar.a().wrappedHeight(*ar.r, ar.f.params), 0);
  // String-bound: one layout of the whole text.
  AreaRig s("one\ntwo words here", false, 60);
  EXPECT_EQ(s.a().wrappedHeight(*s.r, s.f.params), 18 * 4);
}

TEST(TextLinesTest, Unbound) {
  TextLines tl;
  EXPECT_EQ(tl.Count(), 0);
  EXPECT_EQ(tl.Top(3), 54);
  EXPECT_EQ(tl.At(100), 0);
  EXPECT_EQ(tl.Rows(0), (std::vector<int64_t>{0}));
  EXPECT_EQ(tl.Height(), 0);
}

TEST(TextLinesTest, BoundToAnArea) {
  AreaRig ar("aaaa bbbb cccc dddd eeee\nshort\n\nlast", false, 100);
  ar.layout();
  TextLines tl;
  tl.bind(ar.r.ed);
  EXPECT_EQ(tl.Count(), 4);
  EXPECT_EQ(tl.Rows(0), (std::vector<int64_t>{0, 10, 20}));
  EXPECT_EQ(tl.Rows(1), (std::vector<int64_t>{0}));
  EXPECT_EQ(tl.Rows(9), (std::vector<int64_t>{0}));
  std::vector<int64_t> rows{7};
  tl.AppendRows(rows, 0);
  EXPECT_EQ(rows, (std::vector<int64_t>{7, 0, 10, 20}));
  EXPECT_EQ(tl.Top(1), 54);
  EXPECT_EQ(tl.Top(2), 72);
  EXPECT_EQ(tl.Top(99), tl.Height());
  EXPECT_EQ(tl.Height(), 54 + 3 * 18);
  EXPECT_EQ(tl.At(53), 0);
  EXPECT_EQ(tl.At(54), 1);
  EXPECT_EQ(tl.At(-5), 0);
  EXPECT_EQ(tl.At(1e6), 3);
  // A new text the area has not seen: the view brings it up to date before answering.
  ar.r->setText("x\naaaa bbbb cccc dddd eeee");
  EXPECT_EQ(tl.Count(), 2);
  EXPECT_EQ(tl.Top(1), 18);
  EXPECT_EQ(tl.Rows(1), (std::vector<int64_t>{0, 10, 20}));
  EXPECT_EQ(tl.Height(), 18 + 54);
  // Unbinding by an absent engine is ignored; a gone engine leaves the view unbound.
  tl.bind(nullptr);
  EXPECT_EQ(tl.Count(), 2);
  ar.r.ed.reset();
  EXPECT_EQ(tl.Count(), 0);
}

TEST(TextLinesTest, WithoutAnAreaTheSingleLineHeightServes) {
  EditorRig r("one\ntwo\nthree");
  text::System sys(std::make_unique<text::testing::FakeEngine>());
  r->sys = &sys;
  text::Params p;
  p.Text = r->displayText();
  p.Style.Size = 20;
  r->shapeInput(p);
  TextLines tl;
  tl.bind(r.ed);
  EXPECT_EQ(tl.Count(), 3);
  EXPECT_EQ(tl.Top(2), 40);
  EXPECT_EQ(tl.At(45), 2);
  EXPECT_EQ(tl.At(4500), 2);
  EXPECT_EQ(tl.Rows(1), (std::vector<int64_t>{0}));
}

}  // namespace
}  // namespace navo::ui
