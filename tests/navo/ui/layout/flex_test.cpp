// Layout pass and flex layout, as whole trees. Text is measured by the fixed measurer: 8 units
// per character, 16 per line.
#include <gtest/gtest.h>

#include "boxes.h"
#include "harness.h"

namespace navo::ui {
namespace {

using testing::CountingMeasurer;
using testing::Harness;
using testing::N;

using testing::Box4;
Box4 box(const Node* n) { return {n->x, n->y, n->w, n->h}; }

// Lays out the tree the function builds in a window of the given size and returns the boxes of
// the children of the element it returns, in window coordinates.
std::vector<Box4> kids(const std::function<Element(Context&)>& make, float w = 800, float h = 600) {
  Harness hs;
  Node* top = nullptr;
  hs.view = [&](Context& c) { top = N(make(c)); };
  hs.frame(w, h);
  std::vector<Box4> out;
  for (Node* k = top->first; k != nullptr; k = k->next) out.push_back(box(k));
  return out;
}

using V = std::vector<Box4>;

TEST(FlexTest, GrowSharesTheLineEqually) {
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().AlignItems(AlignStretch).Size(310, 50).Gap(5).Children([&] {
                for (int i = 0; i < 3; i++) Box(c).Grow(1);
              });
            }),
            (V{{0, 0, 100, 50}, {105, 0, 100, 50}, {210, 0, 100, 50}}));
  // A child whose min-content width is larger is frozen there; the others share the rest.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().AlignItems(AlignStretch).Size(310, 50).Gap(5).Children([&] {
                Text(c, "aaaaaaaaaaaaaaa").Grow(1);  // min-content 120
                Box(c).Grow(1);
                Box(c).Grow(1);
              });
            }),
            (V{{0, 0, 120, 50}, {125, 0, 90, 50}, {220, 0, 90, 50}}));
}

TEST(FlexTest, NothingGrowsInAHorizontalScroller) {
  EXPECT_EQ(kids([](Context& c) {
              return ScrollHorizontal(c).Size(310, 50).Gap(5).Children([&] {
                Text(c, "ab").Grow(1);
                Text(c, "abc").Grow(1);
              });
            }),
            (V{{0, 17, 16, 16}, {21, 17, 24, 16}}));
}

TEST(FlexTest, ShrinkByWeightOnlyWhenClipping) {
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().AlignItems(AlignStretch).Size(150, 10).Children([&] {
                Box(c).Width(200).ClipX();
                Box(c).Width(100).ClipX();
              });
            }),
            (V{{0, 0, 100, 10}, {100, 0, 50, 10}}));
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().AlignItems(AlignStretch).Size(150, 10).Children([&] {
                Box(c).Width(200);
                Box(c).Width(100);
              });
            }),
            (V{{0, 0, 200, 10}, {200, 0, 100, 10}}));
  // An explicit minimum lets a pixel width shrink down to it.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().AlignItems(AlignStretch).Size(150, 10).Children([&] {
                Box(c).Width(200).MinWidth(0);
                Box(c).Width(100).MinWidth(60);
              });
            }),
            (V{{0, 0, 90, 10}, {90, 0, 60, 10}}));
}

TEST(FlexTest, DirectionAndReverse) {
  struct Case {
    const char* name;
    std::function<Element(Context&)> make;
    V want;
  } cases[] = {
      {"rtl row",
       [](Context& c) {
         return Box(c).Row().Size(300, 20).Direction(RightToLeft).Children([&] {
           Box(c).Size(50, 10);
           Box(c).Size(60, 10);
         });
       },
       {{250, 5, 50, 10}, {190, 5, 60, 10}}},
      {"rtl row reversed",
       [](Context& c) {
         return Box(c).Row().Reverse().Size(300, 20).Direction(RightToLeft).Children([&] {
           Box(c).Size(50, 10);
           Box(c).Size(60, 10);
         });
       },
       {{0, 5, 50, 10}, {50, 5, 60, 10}}},
      {"ltr row reversed",
       [](Context& c) { return Box(c).Row().Reverse().Size(300, 20).Children([&] { Box(c).Size(50, 10); }); },
       {{250, 5, 50, 10}}},
      {"rtl column start",
       [](Context& c) {
         return Box(c).Size(300, 100).AlignItems(AlignStart).Direction(RightToLeft).Children([&] {
           Box(c).Size(50, 10);
         });
       },
       {{250, 0, 50, 10}}},
      {"rtl column wrap-reverse",
       [](Context& c) {
         return Box(c)
             .Size(300, 100)
             .AlignItems(AlignStart)
             .WrapReverse()
             .Direction(RightToLeft)
             .Children([&] { Box(c).Size(50, 10); });
       },
       {{0, 0, 50, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kids(c.make), c.want) << c.name;
}

TEST(FlexTest, CrossAlignmentAndStretch) {
  struct Case {
    const char* name;
    std::function<Element(Context&)> make;
    V want;
  } cases[] = {
      {"row centres by default",
       [](Context& c) { return Box(c).Row().Size(200, 100).Children([&] { Box(c).Size(20, 20); }); },
       {{0, 40, 20, 20}}},
      {"single line stretches to the box",
       [](Context& c) {
         return Box(c).Row().AlignItems(AlignAuto).Size(200, 100).Children([&] {
           Box(c).Width(20);
           Box(c).Size(20, 30);
           Box(c).Width(20).AspectRatio(2);
           Box(c).Width(20).MarginY(kUnbounded);
         });
       },
       {{0, 0, 20, 100}, {20, 0, 20, 30}, {40, 0, 20, 10}, {60, 50, 20, 0}}},
      {"column stretches horizontally",
       [](Context& c) {
         return Box(c).Size(300, 100).Children([&] {
           Box(c).Height(10);
           Box(c).Height(10).Margin(0, 5);
         });
       },
       {{0, 0, 300, 10}, {5, 10, 290, 10}}},
      {"centre alignment overflows on both sides",
       [](Context& c) {
         return Box(c).Size(100, 100).AlignItems(AlignCenter).Justify(AlignCenter).Children([&] {
           Box(c).Size(200, 200);
         });
       },
       {{-50, 0, 200, 200}}},
      {"end alignment",
       [](Context& c) {
         return Box(c).Row().Size(100, 50).AlignItems(AlignEnd).Children([&] {
           Box(c).Size(10, 10);
           Box(c).Size(10, 10).AlignSelf(AlignStart);
         });
       },
       {{0, 40, 10, 10}, {10, 0, 10, 10}}},
      {"center sets both",
       [](Context& c) { return Box(c).Size(100, 50).Center().Children([&] { Box(c).Size(10, 10); }); },
       {{45, 20, 10, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kids(c.make), c.want) << c.name;
}

TEST(FlexTest, JustifyAndAutoMargins) {
  auto three = [](Align j) {
    return [j](Context& c) {
      return Box(c).Row().Size(300, 10).Justify(j).Children([&] {
        for (int i = 0; i < 3; i++) Box(c).Size(50, 10);
      });
    };
  };
  struct Case {
    Align j;
    std::vector<float> xs;
  } cases[] = {
      {AlignStart, {0, 50, 100}},         {AlignStretch, {0, 50, 100}},
      {AlignAuto, {0, 50, 100}},          {AlignCenter, {75, 125, 175}},
      {AlignEnd, {150, 200, 250}},        {AlignSpaceBetween, {0, 125, 250}},
      {AlignSpaceAround, {25, 125, 225}}, {AlignSpaceEvenly, {37.5f, 125, 212.5f}},
  };
  for (const auto& c : cases) {
    std::vector<float> xs;
    for (auto& b : kids(three(c.j))) xs.push_back(b.x);
    EXPECT_EQ(xs, c.xs) << int(c.j);
  }
  // Auto margins take the free space before justify applies.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().Size(300, 10).Justify(AlignCenter).Children([&] {
                Box(c).Size(50, 10).MarginStart(kUnbounded);
              });
            }),
            (V{{250, 0, 50, 10}}));
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().Size(300, 10).Children([&] { Box(c).Size(50, 10).MarginX(kUnbounded); });
            }),
            (V{{125, 0, 50, 10}}));
}

TEST(FlexTest, WrappingLines) {
  // Breaks before a child that would overflow; a child wider than the box sits alone.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Row().Wrap().AlignItems(AlignStart).Size(100, 100).Children([&] {
                Box(c).Size(60, 10);
                Box(c).Size(30, 10);
                Box(c).Size(20, 10);
                Box(c).Size(120, 10);
              });
            }),
            (V{{0, 0, 60, 10}, {60, 0, 30, 10}, {0, 10, 20, 10}, {0, 20, 120, 10}}));
  struct Case {
    Align ac;
    std::vector<float> ys;
    float h0;
  } cases[] = {
      {AlignAuto, {0, 10}, 10},    {AlignStart, {0, 10}, 10},        {AlignCenter, {40, 50}, 10},
      {AlignEnd, {80, 90}, 10},    {AlignSpaceBetween, {0, 90}, 10}, {AlignSpaceAround, {20, 70}, 10},
      {AlignStretch, {0, 50}, 50},
  };
  for (const auto& c : cases) {
    auto got = kids([&](Context& ctx) {
      return Box(ctx).Row().Wrap().AlignItems(AlignAuto).AlignContent(c.ac).Size(100, 100).Children([&] {
        Box(ctx).Size(60, 10);
        Box(ctx).Width(60).MinHeight(10);
      });
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].y, c.ys[0]) << int(c.ac);
    EXPECT_EQ(got[1].y, c.ys[1]) << int(c.ac);
    EXPECT_EQ(got[1].h, c.h0) << int(c.ac);
  }
}

TEST(FlexTest, BoxModel) {
  // MaxWidth 100 with MinWidth 150: the minimum wins.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Size(300, 10).AlignItems(AlignStart).Children([&] {
                Box(c).Width(200).MaxWidth(100).MinWidth(150).Height(10);
              });
            }),
            (V{{0, 0, 150, 10}}));
  // Padding and border wider than the box: an empty content box, text laid out at width 1.
  Node* t = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(20, 100).AlignItems(AlignStart).Padding(0, 15).Border(2, RGB(0, 0, 0)).Children([&] {
      t = N(Text(c, "ab cd"));
    });
  });
  h.frame();
  EXPECT_EQ(t->w, 16);  // the widest word: a text never gets less than its min-content here
  EXPECT_EQ(t->tl.lines, 2);
  // A percent width in a horizontal scroller falls back to the content width.
  EXPECT_EQ(kids([](Context& c) {
              return ScrollHorizontal(c).Size(300, 20).Children([&] { Text(c, "abcd").WidthPercent(50); });
            }),
            (V{{0, 2, 32, 16}}));
  // In-flow insets: the left one in a left-to-right element, the right one in a right-to-left one.
  EXPECT_EQ(kids([](Context& c) {
              return Box(c).Size(100, 100).AlignItems(AlignStart).Children([&] {
                Box(c).Size(10, 10).Left(5).Right(7).Top(3);
                Box(c).Size(10, 10).Left(5).Right(7).Bottom(4).Direction(RightToLeft);
              });
            }),
            (V{{5, 3, 10, 10}, {-7, 6, 10, 10}}));
}

TEST(FlexTest, IntrinsicWidths) {
  Harness h;
  Node *row = nullptr, *wrapRow = nullptr, *scroller = nullptr, *input = nullptr;
  h.view = [&](Context& c) {
    auto fill = [&] {
      Text(c, "aa bb").MarginX(1);  // min 16, max 40
      Text(c, "ccc");               // 24
      Text(c, "d");                 // 8
    };
    row = N(Box(c).Row().Gap(5).Children(fill));
    wrapRow = N(Box(c).Row().Wrap().Gap(5).Children(fill));
    scroller = N(Scroll(c).Padding(3).Border(1, RGB(0, 0, 0)).Children(fill));
    input = N(Box(c).Children([&] { N(Text(c, ""))->kind = kindTextInput; }).Padding(0, 4));
  };
  h.e.runFrame(800, 600);
  EXPECT_EQ(intrinsic(row, false), 16 + 2 + 24 + 8 + 10);
  EXPECT_EQ(intrinsic(row, true), 40 + 2 + 24 + 8 + 10);
  EXPECT_EQ(intrinsic(wrapRow, false), 24);
  EXPECT_EQ(intrinsic(wrapRow, true), 40 + 2 + 24 + 8 + 10);
  EXPECT_EQ(intrinsic(scroller, false), 8);
  EXPECT_EQ(intrinsic(scroller, true), 42 + 8);
  EXPECT_EQ(intrinsic(input, true), 208);
}

// A row's single line of definite height is that height, and an item that stretches to it takes
// it without its content being measured for a height that would be replaced; an item aligned
// otherwise, and every item of a row without a definite height or of a wrapping one, is measured.
TEST(FlexTest, ARowStretchesItsItemsWithoutMeasuringThem) {
  auto measured = [](const Node* n) { return (n->extras & extrasScratch) != 0 && n->nmeasure > 0; };
  Harness h;
  h.e.layout.memos = false;
  Node *stretched = nullptr, *capped = nullptr, *margined = nullptr, *centred = nullptr;
  Node *loose = nullptr, *wrapped = nullptr;
  auto texts = [&](Context& c) {
    Text(c, "aa bb cc");
    Text(c, "dd");
  };
  h.view = [&](Context& c) {
    Column(c).Children([&] {
      Box(c).Row().AlignItems(AlignStretch).Size(400, 50).Children([&] {
        stretched = N(Column(c).Width(40).Children([&] { texts(c); }));
        capped = N(Column(c).Width(40).MaxHeight(30).Children([&] { texts(c); }));
        margined = N(Column(c).Width(40).MarginY(5).Children([&] { texts(c); }));
        centred = N(Column(c).Width(40).AlignSelf(AlignCenter).Children([&] { texts(c); }));
      });
      Box(c).Row().AlignItems(AlignStretch).Width(400).Children([&] {
        loose = N(Column(c).Width(40).Children([&] { texts(c); }));
      });
      Box(c).Row().Wrap().Size(400, 50).Children(
          [&] { wrapped = N(Column(c).Width(40).Children([&] { texts(c); })); });
    });
  };
  for (int frame = 0; frame < 2; ++frame) {
    h.frame();
    SCOPED_TRACE(frame);
    EXPECT_EQ(box(stretched), (Box4{0, 0, 40, 50}));
    EXPECT_EQ(box(capped), (Box4{40, 0, 40, 30}));
    EXPECT_EQ(box(margined), (Box4{80, 5, 40, 40}));
    // "aa bb cc" wraps at 40 into two lines, "dd" is one: 48 high, centred in 50.
    EXPECT_EQ(box(centred), (Box4{120, 1, 40, 48}));
    EXPECT_EQ(box(loose), (Box4{0, 50, 40, 48}));
    // A wrapping row's line is as high as its content.
    EXPECT_EQ(box(wrapped), (Box4{0, 98, 40, 48}));
    EXPECT_FALSE(measured(stretched));
    EXPECT_FALSE(measured(capped));
    EXPECT_FALSE(measured(margined));
    EXPECT_TRUE(measured(centred));
    EXPECT_TRUE(measured(loose));
    EXPECT_TRUE(measured(wrapped));
  }
}

// An item whose main size is its own length (here a percentage of its column) has an automatic
// minimum no larger than that length: its content is measured for it only when the line shrinks
// the item below the length, where the minimum then holds.
TEST(FlexTest, AnItemsOwnHeightIsMeasuredForItsMinimumOnlyWhenShrunk) {
  auto measured = [](const Node* n) { return (n->extras & extrasScratch) != 0 && n->nmeasure > 0; };
  Harness h;
  h.e.layout.memos = false;
  Node *fits = nullptr, *shrunk = nullptr, *held = nullptr;
  auto texts = [&](Context& c) {
    Text(c, "aa bb cc");
    Text(c, "dd");
  };
  h.view = [&](Context& c) {
    Row(c).Children([&] {
      // The whole height: nothing shrinks.
      Column(c).Width(40).Height(100).Children(
          [&] { fits = N(Column(c).Width(40).HeightPercent(100).Children([&] { texts(c); })); });
      // Two halves and a fixed 40 share 100: each half shrinks by 20 to 30, below its content.
      Column(c).Width(40).Height(100).Children([&] {
        shrunk = N(Column(c).Width(40).HeightPercent(50).Children([&] { Text(c, "dd"); }));
        held = N(Column(c).Width(40).HeightPercent(50).Children([&] { texts(c); }));
        Box(c).Width(40).Height(40).Shrink(0);
      });
    });
  };
  for (int frame = 0; frame < 2; ++frame) {
    const LayoutScratch& s = h.e.layout.scratch;
    const uint64_t skipped = s.minsSkipped, late = s.minsMeasured;
    h.frame();
    SCOPED_TRACE(frame);
    EXPECT_EQ(box(fits), (Box4{0, 0, 40, 100}));
    // The half holding one line (16) takes the shrunk 30 and the one holding 48 keeps it: the rest
    // shrinks the first further, to 12 above its 16, which stays.
    EXPECT_EQ(box(shrunk), (Box4{40, 0, 40, 16}));
    EXPECT_EQ(box(held), (Box4{40, 16, 40, 48}));
    EXPECT_FALSE(measured(fits));
    EXPECT_TRUE(measured(shrunk));
    EXPECT_TRUE(measured(held));
    EXPECT_EQ(s.minsMeasured - late, 2u);
    EXPECT_GE(s.minsSkipped - skipped, 1u);
  }
}

TEST(FlexTest, HeightCacheKeepsFourWidths) {
  CountingMeasurer counting;
  Harness h;
  Node* t = nullptr;
  h.e.measurer = &counting;
  h.view = [&](Context& c) { t = N(Text(c, "aa bb cc")); };
  h.frame();
  t->nmeasure = 0;
  counting.calls = 0;
  for (float w : {10, 20, 30, 40}) heightAt(t, w, 100);
  EXPECT_EQ(counting.calls, 4);
  EXPECT_EQ(heightAt(t, 20, 999), 48);  // cached, even for another container height
  EXPECT_EQ(counting.calls, 4);
  heightAt(t, 50, 100);
  heightAt(t, 50, 100);
  EXPECT_EQ(counting.calls, 6);  // the fifth width is not stored
}

TEST(FlexTest, ATextIsMeasuredOnceAtTheWidthItIsLaidOutAt) {
  CountingMeasurer counting;
  std::string label = "aa bb cc dd";
  Harness h;
  Node* t = nullptr;
  h.e.measurer = &counting;
  // Layouts kept between frames would not measure the unchanged text at all (see the next test):
  // this one looks at a single layout run.
  h.e.layout.memos = false;
  h.view = [&](Context& c) { Column(c).Width(50).Children([&] { t = N(Text(c, label)); }); };
  h.frame();
  int first = counting.calls;
  TextMetrics laid = t->tl;
  h.frame();
  // Its height at the column's fixed width, once: laying it out there reads that measurement
  // instead of measuring again.
  EXPECT_EQ(counting.calls - first, 1);
  EXPECT_EQ(t->tl.lines, laid.lines);
  // A changed text in the next frame is measured again, and laid out as a fresh engine does.
  label = "aa bb cc dd ee ff gg";
  h.frame();
  Harness fresh;
  Node* ft = nullptr;
  fresh.view = [&](Context& c) { Column(c).Width(50).Children([&] { ft = N(Text(c, label)); }); };
  fresh.frame();
  EXPECT_EQ(t->tl.lines, ft->tl.lines);
  EXPECT_EQ(t->tl.height, ft->tl.height);
  EXPECT_EQ(t->h, ft->h);
  EXPECT_GT(t->tl.lines, laid.lines);
}

// A text whose content, style and width are unchanged keeps its measurement from the last frame,
// whether its parent's layout is kept or laid out again; a change to any of them measures it again
// and lays it out as a fresh engine does.
TEST(FlexTest, AnUnchangedTextIsNotMeasuredAgain) {
  struct Model {
    std::string label = "aa bb cc dd";
    float width = 50;
    float size = 0;      // the column's font size (0: inherited)
    std::string family;  // the root's font family (empty: inherited)
    int maxLines = 0;
    bool grow = false;  // a sibling that makes the column lay out again
  };
  Model m;
  auto view = [&](Context& c, Node** out) {
    Element root = Column(c).Fill();
    if (!m.family.empty()) root.Font(m.family);
    root.Children([&] {
      Element col = Column(c).Width(m.width);
      if (m.size > 0) col.FontSize(m.size);
      col.Children([&] {
        Element t = Text(c, m.label);
        if (m.maxLines > 0) t.MaxLines(m.maxLines);
        *out = N(t);
        Box(c).Size(m.grow ? 20 : 10, 10);
      });
    });
  };
  CountingMeasurer counting;
  Harness h;
  Node* t = nullptr;
  h.e.measurer = &counting;
  h.view = [&](Context& c) { view(c, &t); };
  h.frame();
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool measures;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, false},
      {"a sibling's size", [&] { m.grow = true; }, false},
      {"the text", [&] { m.label = "aa bb cc dd ee ff gg"; }, true},
      {"nothing again", [] {}, false},
      {"the width", [&] { m.width = 70; }, true},
      {"an inherited font size", [&] { m.size = 20; }, true},
      {"a font family two levels up", [&] { m.family = "Serif"; }, true},
      {"a line limit", [&] { m.maxLines = 1; }, true},
      {"everything back", [&] { m = Model{}; }, true},
      {"nothing at last", [] {}, false},
  };
  for (const Change& ch : changes) {
    ch.apply();
    int before = counting.calls;
    h.frame();
    if (ch.measures) {
      EXPECT_GT(counting.calls, before) << ch.what;
    } else {
      EXPECT_EQ(counting.calls, before) << ch.what;
    }
    Harness fresh;
    Node* ft = nullptr;
    fresh.view = [&](Context& c) { view(c, &ft); };
    fresh.frame();
    EXPECT_EQ(t->tl.lines, ft->tl.lines) << ch.what;
    EXPECT_EQ(t->tl.width, ft->tl.width) << ch.what;
    EXPECT_EQ(t->tl.height, ft->tl.height) << ch.what;
    EXPECT_EQ((Rect{t->x, t->y, t->w, t->h}), (Rect{ft->x, ft->y, ft->w, ft->h})) << ch.what;
  }
}

}  // namespace
}  // namespace navo::ui
