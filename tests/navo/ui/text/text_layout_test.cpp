// TextLayout: UTF-16 offsets snapped to grapheme clusters, alignment, inline objects, and two
// threads on one layout.
#include "navo/ui/text/text_layout.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_engine.h"

namespace navo::ui {
namespace {

struct LayoutRig {
  text::System sys{std::make_unique<text::testing::FakeEngine>()};
  Font font = [] {
    Font f;
    f.Size = 18;
    return f;
  }();
  std::shared_ptr<TextLayout> shape(std::string_view t, float width = 0) {
    return ShapeText(t, font, width, &sys);
  }
};

TEST(TextLayoutTest, EmptyText) {
  LayoutRig lr;
  auto l = lr.shape("");
  EXPECT_EQ(l->Caret(5).X, 0);
  EXPECT_EQ(l->Caret(5).W, 1);
  EXPECT_EQ(l->Caret(5).H, 18);
  EXPECT_EQ(l->NextBoundary(0), 0);
  EXPECT_EQ(l->PreviousBoundary(0), 0);
  EXPECT_EQ(l->IndexAt({50, 5}), 0);
  EXPECT_TRUE(l->Objects().empty());
}

TEST(TextLayoutTest, SnappingTable) {
  LayoutRig lr;
  const std::string grin = "\xF0\x9F\x98\x80";  // two units
  auto a = lr.shape(grin + "a");
  // Inside the pair: the caret before the character.
  EXPECT_EQ(a->Caret(1), a->Caret(0));
  EXPECT_EQ(a->Caret(2).X, 10);
  EXPECT_EQ(a->Caret(3).X, 20);
  EXPECT_EQ(a->Caret(99).X, 20);
  EXPECT_EQ(a->NextBoundary(0), 2);
  EXPECT_EQ(a->NextBoundary(1), 2);
  EXPECT_EQ(a->NextBoundary(3), 3);
  EXPECT_EQ(a->PreviousBoundary(3), 2);
  EXPECT_EQ(a->PreviousBoundary(2), 0);
  EXPECT_EQ(a->IndexAt({19, 5}), 3);
  EXPECT_EQ(a->IndexAt({9, 5}), 2);
  EXPECT_EQ(a->MoveCaret({0, text::Downstream}, 1).Index, 2);
  EXPECT_EQ(a->MoveCaret({1, text::Downstream}, 1).Index, 2);

  // A base letter with a combining mark: one cluster of two code points.
  auto e = lr.shape("e\xCC\x81x");
  EXPECT_EQ(e->Caret(1), e->Caret(0));
  std::vector<Rect> one = e->SelectionRects({platform::TextRange{0, 1}});
  EXPECT_EQ(one, e->SelectionRects({platform::TextRange{0, 2}}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].X, 0);
  EXPECT_EQ(one[0].W, 20);  // both code points
  EXPECT_EQ(e->SelectionRects({platform::TextRange{2, 0}}), one);
  EXPECT_EQ(e->NextBoundary(1), 2);
  EXPECT_EQ(e->PreviousBoundary(3), 2);
  // Several ranges append in order.
  std::vector<Rect> two = e->SelectionRects({platform::TextRange{2, 3}, platform::TextRange{0, 1}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].X, 20);
  EXPECT_EQ(two[1].X, 0);
}

TEST(TextLayoutTest, MixedDirectionInUnits) {
  LayoutRig lr;
  const std::string grin = "\xF0\x9F\x98\x80";
  // Runes x 0, the grin 1, a space 2, two Hebrew letters 3 and 4, a space 5, b 6; from rune 2 on
  // the units are one more than the runes.
  auto l = lr.shape("x" + grin + " \xD7\x90\xD7\x91 b");
  auto unitOf = [](int64_t r) { return int(r + (r >= 2 ? 1 : 0)); };
  std::vector<platform::TextRange> r = l->SelectionRanges({0, text::Downstream}, {5, text::Downstream});
  std::vector<platform::TextRange> want;
  l->withLayout([&](const text::Layout& t, const SpanPaint* paint) {
    EXPECT_EQ(paint, nullptr);
    for (text::Range x : t.SelectionRanges({0, text::Downstream}, {4, text::Downstream})) {
      want.push_back({unitOf(x.Start), unitOf(x.End)});
    }
  });
  EXPECT_EQ(r, want);
  EXPECT_EQ(r, (std::vector<platform::TextRange>{{0, 4}, {5, 6}}));
  // A caret position inside the pair moves like one at its start.
  EXPECT_EQ(l->SelectionRanges({2, text::Downstream}, {5, text::Downstream}),
            l->SelectionRanges({1, text::Downstream}, {5, text::Downstream}));
}

TEST(TextLayoutTest, AlignmentFollowsTheDirection) {
  LayoutRig lr;
  struct Case {
    Align align;
    Direction dir;
    float x;  // of the first line
  };
  for (Case c : {Case{AlignStart, LeftToRight, 0}, Case{AlignEnd, LeftToRight, 180},
                 Case{AlignCenter, LeftToRight, 90}, Case{AlignStart, RightToLeft, 180},
                 Case{AlignEnd, RightToLeft, 0}, Case{AlignCenter, RightToLeft, 90}}) {
    auto l = shapeTextAligned("ab", c.align, c.dir, {}, 200, lr.font, &lr.sys);
    float x = -1;
    l->withLayout([&](const text::Layout& t, const SpanPaint*) { x = t.Lines.at(0).X; });
    EXPECT_EQ(x, c.x) << int(c.align) << " " << int(c.dir);
  }
}

TEST(TextLayoutTest, ObjectsAndSpans) {
  LayoutRig lr;
  std::vector<Span> spans(3);
  spans[0].Text = "ab";
  spans[1].Text = "\xEF\xBF\xBC";  // the object's character
  spans[1].ObjectWidth = 30;
  spans[2].Text = "c";
  spans[2].Color = RGB(200, 0, 0);
  auto l = shapeTextAligned(
      "ab\xEF\xBF\xBC"
      "c",
      AlignStart, LeftToRight, spans, 0, lr.font, &lr.sys);
  std::vector<TextObject> objs = l->Objects();
  ASSERT_EQ(objs.size(), 1u);
  EXPECT_EQ(objs[0].Index, 2);
  EXPECT_EQ(objs[0].Rect.W, 30);
  EXPECT_EQ(objs[0].Rect.H, 0);  // no object height: at the baseline
  float baseline = 0;
  l->withLayout([&](const text::Layout& t, const SpanPaint* paint) {
    baseline = t.Lines.at(0).Baseline;
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->at(3), 2);
    EXPECT_EQ(paint->color(2, Color{}), RGB(200, 0, 0));
  });
  EXPECT_EQ(objs[0].Rect.Y, baseline);
  spans[1].ObjectHeight = 12;
  auto tall = shapeTextAligned(
      "ab\xEF\xBF\xBC"
      "c",
      AlignStart, LeftToRight, spans, 0, lr.font, &lr.sys);
  objs = tall->Objects();
  ASSERT_EQ(objs.size(), 1u);
  EXPECT_EQ(objs[0].Rect.H, 12);
  EXPECT_EQ(objs[0].Rect.Y, baseline - 12);
}

// Two threads ask one layout at once, its lazily filled caret tables included.
TEST(TextLayoutTest, TwoThreadsOnOneLayout) {
  LayoutRig lr;
  std::string t;
  for (int i = 0; i < 40; i++) t += "word \xD7\x90\xD7\x91 ffi ";
  auto l = lr.shape(t, 300);
  // The answers one thread alone gives, computed on a twin layout.
  auto twin = lr.shape(t, 300);
  std::vector<Rect> carets;
  for (int u = 0; u < 200; u++) carets.push_back(twin->Caret(u));
  std::vector<Rect> rects = twin->SelectionRects({platform::TextRange{3, 150}});
  std::atomic<int> bad{0};
  auto work = [&] {
    for (int round = 0; round < 20; round++) {
      for (int u = 0; u < 200; u++) {
        if (!(l->Caret(u) == carets[size_t(u)])) bad++;
      }
      if (l->SelectionRects({platform::TextRange{3, 150}}) != rects) bad++;
      l->MoveCaret({7, text::Downstream}, 3);
      l->PositionAt({120, 40});
    }
  };
  { std::jthread a(work), b(work); }
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace navo::ui
