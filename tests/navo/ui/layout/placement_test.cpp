// Absolute and anchored placement, grid layout, scrolling and text style resolution, as trees.
#include <gtest/gtest.h>

#include "boxes.h"
#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

using testing::Box4;
using V = std::vector<Box4>;

// Runs one frame of the view and returns the window boxes of the elements it marked.
struct Tree {
  // Declared before the node list because the nodes in it belong to this harness's engine.
  Harness h;
  // Nodes of the latest frame, in the order the view marked them. That need not be tree order, and
  // expected boxes are listed in this same order.
  std::vector<Node*> marked;
  // Runs the first frame at once, so boxes() can be read right after construction. The stored view
  // captures this, so a Tree must stay where it was built: a copied or moved one would still write
  // to the old object's list.
  explicit Tree(std::function<void(Context&, std::function<Element(Element)>)> make, float w = 800,
                float hh = 600) {
    h.view = [this, make](Context& c) {
      // Every frame builds the tree anew, so the old pointers are dropped first. Otherwise boxes()
      // would also list nodes of earlier frames, and fixed indexes such as boxes()[0] would point
      // at them.
      marked.clear();
      make(c, [this](Element e) {
        marked.push_back(N(e));
        // Handing the element back lets a test mark it in the middle of a call chain, as in
        // m(e).ScrollIntoView().
        return e;
      });
    };
    h.frame(w, hh);
  }
  V boxes() const {
    V out;
    for (Node* n : marked) out.push_back({n->x, n->y, n->w, n->h});
    return out;
  }
  // Runs the same view again. Variables the view captured by reference can be changed in between
  // to drive the next frame.
  void frame(float w = 800, float hh = 600) { h.frame(w, hh); }
};

using Mark = std::function<Element(Element)>;

TEST(AbsoluteTest, InsetsAgainstThePaddingBox) {
  struct Case {
    const char* name;
    std::function<void(Context&, Mark)> make;
    V want;
  } cases[] = {
      {"both insets, no width",
       [](Context& c, Mark m) {
         // Width comes from what the insets and margins leave: 200 - 10 - 10 - 5 - 5 = 170, and x
         // is 10 + 5 = 15.
         Box(c).Size(200, 100).Children(
             [&] { m(Box(c).Absolute().Left(10).Right(10).Height(10).MarginX(5)); });
       },
       {{15, 0, 170, 10}}},
      {"left wins left to right, right wins right to left",
       [](Context& c, Mark m) {
         Box(c).Size(200, 100).Children([&] { m(Box(c).Absolute().Left(10).Right(20).Size(50, 10)); });
         // Both insets and a width are one constraint too many, so the end side's inset is
         // dropped. Here x is 200 - 20 - 50 = 130. The y of 100 is only because this box is
         // stacked below the first one.
         Box(c).Size(200, 100).Direction(RightToLeft).Children([&] {
           m(Box(c).Absolute().Left(10).Right(20).Size(50, 10));
         });
       },
       {{10, 0, 50, 10}, {130, 100, 50, 10}}},
      {"auto margins centre or push",
       [](Context& c, Mark m) {
         Box(c).Size(200, 100).Children([&] {
           // An unbounded margin is an auto margin. The free width is 200 - 10 - 10 - 50 = 130;
           // two auto margins take 65 each, giving x = 75.
           m(Box(c).Absolute().Left(10).Right(10).Size(50, 10).MarginX(kUnbounded));
           // A single auto margin takes all 130, which pushes the box to x = 140.
           m(Box(c).Absolute().Left(10).Right(10).Size(50, 10).MarginStart(kUnbounded));
           // The vertical axis works alike: 100 - 10 - 10 - 20 = 60 is free, half of it above, so
           // y = 10 + 30 = 40.
           m(Box(c).Absolute().Top(10).Bottom(10).Size(50, 20).MarginY(kUnbounded));
         });
       },
       {{75, 0, 50, 10}, {140, 0, 50, 10}, {0, 40, 50, 20}}},
      {"no insets: top left, or top right when right to left",
       [](Context& c, Mark m) {
         Box(c).Size(200, 100).Children([&] { m(Box(c).Absolute().Size(30, 10)); });
         Box(c).Size(200, 100).Direction(RightToLeft).Children([&] { m(Box(c).Absolute().Size(30, 10)); });
       },
       {{0, 0, 30, 10}, {170, 100, 30, 10}}},
      {"percent insets resolve against the padding box",
       [](Context& c, Mark m) {
         // The border of 10 leaves a padding box of 200 by 100 starting at (10, 10). Half of that
         // plus the border gives (110, 60); percentages of the full 220 by 120 would give other
         // numbers.
         Box(c).Size(220, 120).Border(10, RGB(0, 0, 0)).Children([&] {
           m(Box(c).Absolute().LeftPercent(50).TopPercent(50).Size(10, 10));
           // Measured from the padding box's far corner at (210, 110): 210 - 5 - 10 = 195 and 110
           // - 5 - 10 = 95.
           m(Box(c).Absolute().Bottom(5).Right(5).Size(10, 10));
         });
       },
       {{110, 60, 10, 10}, {195, 95, 10, 10}}},
      {"attached to the parent",
       [](Context& c, Mark m) {
         Box(c).Size(210, 110).Border(5, RGB(0, 0, 0)).Children([&] {
           // Attaching to the parent also uses the box inside the border. Its centre is (105, 55),
           // less half of the element's 20 by 10, which gives (95, 50).
           m(Box(c).Size(20, 10).Attach(AnchorCenter, AnchorCenter));
           // The inner corner is at (205, 105), so the element's own bottom end corner lands there
           // from (185, 95).
           m(Box(c).Size(20, 10).Attach(AnchorBottomEnd, AnchorBottomEnd));
         });
       },
       {{95, 50, 20, 10}, {185, 95, 20, 10}}},
  };
  // The case name is streamed into the failure message because all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(Tree(c.make).boxes(), c.want) << c.name;
}

// A target placed absolutely in the window and an element attached to it in the overlay layer.
V anchored(Rect target, float w, float h, Anchor a, Anchor o, bool rtl = false) {
  // Capturing by reference is enough here: the tree runs its only frame in its constructor and
  // does not outlive this call.
  Tree t(
      [&](Context& c, Mark m) {
        // The target is marked first, so the attached element is at index 1. It is also built
        // before the element that refers to it.
        Element b = m(Box(c).Absolute().Left(target.X).Top(target.Y).Size(target.W, target.H));
        if (rtl) b.Direction(RightToLeft);
        // The element is built under the overlay root, not beside its target, so its place comes
        // from the anchors and the 400 by 300 window.
        Element::wrap(c.build()->overlayRoot()).Children([&] { m(Box(c).Size(w, h).AttachTo(b, a, o)); });
      },
      400, 300);
  return {t.boxes()[1]};
}

// The first anchor is a point on the target, the second the point of the element laid on it. The
// flip: 290 + 50 passes the window height of 300, so the box goes to 270 - 50 = 220. The mirror:
// 350 + 100 overflows by 50, so right edges align at 390 - 100 = 290. The clamp: 400 - 4 - 350 =
// 46.
TEST(AbsoluteTest, AttachToFlipsAndClamps) {
  // A menu below a button near the bottom flips above it and is not clamped vertically.
  EXPECT_EQ(anchored({10, 270, 80, 20}, 100, 50, AnchorBottomLeft, AnchorTopLeft), (V{{10, 220, 100, 50}}));
  // Sticking out at the right: the mirror position when it overflows less.
  EXPECT_EQ(anchored({350, 10, 40, 20}, 100, 50, AnchorBottomLeft, AnchorTopLeft), (V{{290, 30, 100, 50}}));
  // Neither side fits: clamped 4 units inside the window.
  EXPECT_EQ(anchored({100, 10, 10, 20}, 350, 50, AnchorBottomLeft, AnchorTopLeft), (V{{46, 30, 350, 50}}));
  // A tooltip centred above its target, sticking out at the left edge.
  EXPECT_EQ(anchored({0, 100, 20, 20}, 100, 30, AnchorTop, AnchorBottom), (V{{4, 70, 100, 30}}));
  // Logical anchors follow the target's direction, which the element takes.
  EXPECT_EQ(anchored({100, 10, 50, 20}, 30, 10, AnchorBottomStart, AnchorTopStart), (V{{100, 30, 30, 10}}));
  // With the target right to left, start means the right edge: 150 - 30 = 120, where the left to
  // right case above gives 100.
  EXPECT_EQ(anchored({100, 10, 50, 20}, 30, 10, AnchorBottomStart, AnchorTopStart, true),
            (V{{120, 30, 30, 10}}));
  EXPECT_EQ(physicalAnchor(AnchorEnd, false), AnchorRight);
  EXPECT_EQ(physicalAnchor(AnchorEnd, true), AnchorLeft);
  EXPECT_EQ(physicalAnchor(40, false), AnchorBottomRight);  // held to 14 (bottom end)
}

TEST(AbsoluteTest, AttachToWithoutTargetStaysInFlow) {
  Tree t([](Context& c, Mark m) {
    Box(c).Size(100, 100).AlignItems(AlignStart).Children([&] {
      m(Box(c).Size(10, 10));
      // With no element to attach to, the box is laid out as an ordinary child, directly below its
      // sibling at y = 10.
      m(Box(c).Size(10, 10).AttachTo(Element{}, AnchorBottom, AnchorTop));
    });
  });
  EXPECT_EQ(t.boxes(), (V{{0, 0, 10, 10}, {0, 10, 10, 10}}));
}

// ---- grid ----

TEST(GridTest, Placement) {
  struct Case {
    const char* name;
    std::function<void(Context&, Mark)> make;
    V want;
  } cases[] = {
      {"three columns, seven children",
       [](Context& c, Mark m) {
         // Each column is 300 / 3 = 100 wide. Children fill row by row, so the seventh opens a
         // third row, and rows are as tall as their content.
         Box(c).Grid().Columns(3).Width(300).Children([&] {
           for (int i = 0; i < 7; i++) m(Box(c).Height(10));
         });
       },
       {{0, 0, 100, 10},
        {100, 0, 100, 10},
        {200, 0, 100, 10},
        {0, 10, 100, 10},
        {100, 10, 100, 10},
        {200, 10, 100, 10},
        {0, 20, 100, 10}}},
      {"an explicit column beyond the tracks widens the grid",
       [](Context& c, Mark m) {
         // Column 5 adds two auto columns after the three fixed ones. Their content widths are 0
         // and 20, and the remaining 300 - 30 - 20 = 250 is shared equally. Column 4 becomes 125
         // wide, so column 5 starts at 30 + 125 = 155.
         Box(c).Grid().ColumnTracks({Fixed(10), Fixed(10), Fixed(10)}).Width(300).Children([&] {
           m(Box(c).ColumnStart(5).Size(20, 10));
         });
       },
       {{155, 0, 20, 10}}},
      {"a negative span reaches the last explicit track",
       [](Context& c, Mark m) {
         // From column 2 to the end of the four explicit tracks is three columns of 100.
         Box(c).Grid().Columns(4).Width(400).Children(
             [&] { m(Box(c).ColumnStart(2).ColumnSpan(-1).Height(10)); });
       },
       {{100, 0, 300, 10}}},
      {"an auto-placed span wider than the tracks",
       [](Context& c, Mark m) {
         Box(c)
             .Grid()
             .Justify(AlignStart)
             .ColumnTracks({Fixed(50), Fixed(50), Fixed(50)})
             .Width(400)
             .Children([&] {
               m(Box(c).ColumnSpan(5).Size(300, 10));
               // The span fills the whole first row, so this item goes to row 2. It has no width
               // of its own and takes that of its column, 125, starting at 150 + 125 = 275.
               m(Box(c).ColumnStart(5).Height(10));
             });
       },
       // The spanning item's 150 extra units go to the two auto columns (base 75 each, limit
       // 150), which then grow towards their limits from the free width: 125 each.
       {{0, 0, 300, 10}, {275, 10, 125, 10}}},
      {"a fixed column left of the cursor moves to the next row",
       [](Context& c, Mark m) {
         Box(c).Grid().Columns(3).Width(300).Children([&] {
           m(Box(c).Height(10));
           m(Box(c).Height(10));
           // The cursor already stands at column 3, so column 1 is only reachable in the next row.
           // Placement never goes back: the item after it continues at column 2 of that row and
           // leaves the gap in the first row open.
           m(Box(c).ColumnStart(1).Height(10));
           m(Box(c).Height(10));
         });
       },
       {{0, 0, 100, 10}, {100, 0, 100, 10}, {0, 10, 100, 10}, {100, 10, 100, 10}}},
      {"a row without a column takes the first free column",
       [](Context& c, Mark m) {
         Box(c).Grid().Columns(3).Width(300).Children([&] {
           m(Box(c).RowStart(1).ColumnStart(1).Height(10));
           // Column 1 of the row is already taken by the item placed explicitly, so the search
           // ends at column 2.
           m(Box(c).RowStart(1).Height(10));
         });
       },
       {{0, 0, 100, 10}, {100, 0, 100, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tree(c.make).boxes(), c.want) << c.name;
}

TEST(GridTest, TrackSizing) {
  struct Case {
    const char* name;
    std::function<void(Context&, Mark)> make;
    V want;
  } cases[] = {
      {"fractions with a gap",
       [](Context& c, Mark m) {
         // The gap is taken off before the fractions are shared: 310 - 10 = 300 over three parts
         // gives 100 and 200, and the second column starts at 110.
         Box(c).Grid().ColumnTracks({Fr(1), Fr(2)}).GapX(10).Width(310).Children([&] {
           m(Box(c).Height(10));
           m(Box(c).Height(10));
         });
       },
       {{0, 0, 100, 10}, {110, 0, 200, 10}}},
      {"fractions below one use only their share",
       [](Context& c, Mark m) {
         // The sum of fractions is held to at least one, so 0.5 of 200 is 100. Dividing by the
         // real sum would fill the whole width.
         Box(c).Grid().ColumnTracks({Fr(0.5f)}).Width(200).Children([&] { m(Box(c).Height(10)); });
       },
       {{0, 0, 100, 10}}},
      {"an auto column takes its max-content width first",
       [](Context& c, Mark m) {
         // The harness's text is 8 units per character and 16 high, so "abcd" is 32 wide and the
         // fraction column gets the other 268.
         Box(c).Grid().ColumnTracks({AutoTrack(), Fr(1)}).Width(300).Children([&] {
           m(Text(c, "abcd"));
           m(Box(c).Height(10));
         });
       },
       {{0, 0, 32, 16}, {32, 0, 268, 10}}},
      {"auto columns share the leftover when justify is unset",
       [](Context& c, Mark m) {
         // Contents are 16 and 32 wide. The leftover 252 is split equally, not in proportion, so
         // each column grows by 126 to 142 and 158.
         Box(c).Grid().ColumnTracks({AutoTrack(), AutoTrack()}).Width(300).Children([&] {
           m(Text(c, "ab"));
           m(Text(c, "abcd"));
         });
       },
       {{0, 0, 142, 16}, {142, 0, 158, 16}}},
      {"justify start keeps content widths",
       [](Context& c, Mark m) {
         Box(c).Grid().Justify(AlignStart).ColumnTracks({AutoTrack(), AutoTrack()}).Width(300).Children([&] {
           m(Text(c, "ab"));
           m(Text(c, "abcd"));
         });
       },
       {{0, 0, 16, 16}, {16, 0, 32, 16}}},
      {"justify stretch does not stretch auto columns",
       [](Context& c, Mark m) {
         // An explicit stretch differs from leaving justify unset: the columns keep their content
         // widths, as with start.
         Box(c)
             .Grid()
             .Justify(AlignStretch)
             .ColumnTracks({AutoTrack(), AutoTrack()})
             .Width(300)
             .Children([&] {
               m(Text(c, "ab"));
               m(Text(c, "abcd"));
             });
       },
       {{0, 0, 16, 16}, {16, 0, 32, 16}}},
      {"justify centre distributes the leftover",
       [](Context& c, Mark m) {
         // The columns take 100 of 300, and half of the remaining 200 goes in front of the first.
         Box(c).Grid().Justify(AlignCenter).ColumnTracks({Fixed(50), Fixed(50)}).Width(300).Children([&] {
           m(Box(c).Height(10));
           m(Box(c).Height(10));
         });
       },
       {{100, 0, 50, 10}, {150, 0, 50, 10}}},
      {"unbounded width: fractions fit their largest item",
       [](Context& c, Mark m) {
         // A horizontal scroller lays its content out with no width limit, so there is no free
         // width to share. The fraction column falls back to its content, 6 characters or 48
         // units. The single auto row still fills the height of 50.
         ScrollHorizontal(c).Grid().ColumnTracks({AutoTrack(), Fr(1)}).Size(100, 50).Children([&] {
           m(Text(c, "abcd"));
           m(Text(c, "abcdef"));
         });
       },
       {{0, 0, 32, 50}, {32, 0, 48, 50}}},
      {"spans include gaps and the row spacing",
       [](Context& c, Mark m) {
         // The rows and gap need 20 + 5 + 30 = 55. The other 45 goes between the rows, and an item
         // spanning both covers it too, which makes it 100 high.
         Box(c)
             .Grid()
             .Columns(2)
             .RowTracks({Fixed(20), Fixed(30)})
             .GapX(10)
             .GapY(5)
             .AlignContent(AlignSpaceBetween)
             .Size(210, 100)
             .Children([&] { m(Box(c).RowSpan(2)); });
         // Spanning both columns includes the gap: 100 + 10 + 100 = 210. The y of 100 is the
         // height of the grid above.
         Box(c).Grid().Columns(2).GapX(10).Width(210).Children([&] { m(Box(c).ColumnSpan(2).Height(10)); });
       },
       {{0, 0, 100, 100}, {0, 100, 210, 10}}},
      {"right to left: the first column on the right, start against the cell's right edge",
       [](Context& c, Mark m) {
         Box(c).Grid().Columns(2).Width(200).Direction(RightToLeft).Children([&] {
           m(Box(c).Height(10));
           // The second column covers 0 to 100 and its start is the right edge, so x = 100 - 20 =
           // 80.
           m(Box(c).JustifySelf(AlignStart).Size(20, 10));
         });
       },
       {{100, 0, 100, 10}, {80, 0, 20, 10}}},
      {"centre overflows the cell; stretch is held to the cell less margins",
       [](Context& c, Mark m) {
         Box(c).Grid().Columns(2).Width(200).Children([&] {
           // Centring does not stop at the cell's edges: (100 - 150) / 2 = -25.
           m(Box(c).JustifySelf(AlignCenter).Size(150, 10));
           m(Box(c).MarginX(5).Height(10));
         });
       },
       {{-25, 0, 150, 10}, {105, 0, 90, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tree(c.make).boxes(), c.want) << c.name;
}

// With no children the size is 30 by 10 + 5 + 20 = 35. The available width of 100 does not widen
// it.
TEST(GridTest, EmptyGridIsItsFixedTracksAndGaps) {
  Harness h;
  Node* g = nullptr;
  h.view = [&](Context& c) {
    g = N(Box(c).Grid().ColumnTracks({Fixed(30)}).RowTracks({Fixed(10), Fixed(20)}).GapY(5));
  };
  h.frame();
  EXPECT_EQ(gridLayout(g, false, 100, kUnbounded), (std::pair{30.0f, 35.0f}));
}

TEST(GridTest, IntrinsicWidthIgnoresFractionColumnsForMinContent) {
  Harness h;
  Node* g = nullptr;
  h.view = [&](Context& c) {
    g = N(Box(c).Grid().ColumnTracks({AutoTrack(), Fr(1)}).GapX(4).Children([&] {
      Text(c, "ab");
      Text(c, "abcdef");
    }));
  };
  h.frame();
  // The widths are asked for after the frame has ended, so the flag is raised for these two calls
  // and lowered again afterwards.
  h.e.inFrame = true;
  // Min-content counts the auto column's 16 and the gap of 4. The fraction column adds nothing
  // here, but its 48 is part of the max-content width below.
  EXPECT_EQ(gridIntrinsic(g, false), 16 + 4);
  EXPECT_EQ(gridIntrinsic(g, true), 16 + 4 + 48);
  h.e.inFrame = false;
  // Measuring borrows these shared buffers. Each call must leave them as it found them, or a grid
  // measured inside another would see foreign entries.
  EXPECT_TRUE(h.e.layout.scratch.gridItems.empty());
  EXPECT_TRUE(h.e.layout.scratch.gridF.empty());
  EXPECT_TRUE(h.e.layout.scratch.flexItems.empty());
}

// ---- scrolling ----

TEST(ScrollTest, BoundStateIsClampedAndPublished) {
  ScrollState ss;
  // Far past the end on purpose: 400 of content in a height of 100 leaves a largest offset of 300,
  // which the frame writes back.
  ss.Y = 10000;
  Tree t([&](Context& c, Mark m) {
    Scroll(c).Size(100, 100).TrackScroll(&ss).Children([&] { m(Box(c).Height(400)); });
  });
  EXPECT_EQ(ss.Y, 300);
  EXPECT_EQ(ss.MaxY, 300);
  EXPECT_EQ(ss.MaxX, 0);
  EXPECT_EQ(t.boxes(), (V{{0, -300, 100, 400}}));
  EXPECT_TRUE(t.h.e.schedule.animating);  // the offsets moved in this frame
  // An offset within range is taken as it is on the next frame.
  ss.Y = 120;
  t.frame();
  EXPECT_EQ(t.boxes(), (V{{0, -120, 100, 400}}));
}

// The largest offset is 500 - 200 = 300. At offset 0 the content's right edge meets the
// scroller's, so x is -300; at 300 the left end shows and x is 0. The y of 20 comes from centring
// 10 in a height of 50.
TEST(ScrollTest, RightToLeftOffsetsCountFromTheRight) {
  ScrollState ss;
  auto make = [&](Context& c, Mark m) {
    ScrollHorizontal(c).Size(200, 50).Direction(RightToLeft).TrackScroll(&ss).Children([&] {
      m(Box(c).Size(500, 10));
    });
  };
  Tree t(make);
  EXPECT_EQ(t.boxes(), (V{{-300, 20, 500, 10}}));  // offset 0 shows the right end
  ss.X = 300;
  t.frame();
  EXPECT_EQ(t.boxes(), (V{{0, 20, 500, 10}}));
  // Short content hugs the right edge.
  Tree narrow([](Context& c, Mark m) {
    ScrollHorizontal(c).Size(200, 50).Direction(RightToLeft).Children([&] { m(Box(c).Size(50, 10)); });
  });
  EXPECT_EQ(narrow.boxes(), (V{{150, 20, 50, 10}}));
}

TEST(ScrollTest, OutOfFlowChildrenDoNotScroll) {
  ScrollState ss;
  ss.Y = 50;
  Tree t([&](Context& c, Mark m) {
    Scroll(c).Size(100, 100).TrackScroll(&ss).Children([&] {
      m(Box(c).Height(400));
      // Stays at y = 0 while its sibling in flow moves up by 50.
      m(Box(c).Absolute().Top(0).Size(10, 10));
    });
  });
  EXPECT_EQ(t.boxes(), (V{{0, -50, 100, 400}, {0, 0, 10, 10}}));
}

TEST(ScrollTest, RevealScrollsJustEnough) {
  ScrollState ss;
  // Captured by reference, so changing these between frames picks another row or resizes it
  // without a new tree.
  int target = 5;
  float size = 50;
  auto make = [&](Context& c, Mark m) {
    Scroll(c).Size(100, 100).Border(2, RGB(0, 0, 0)).TrackScroll(&ss).Children([&] {
      for (int i = 0; i < 10; i++) {
        Element e = Box(c).Height(i == target ? size : 50);
        if (i == target) m(e).ScrollIntoView();
      }
    });
  };
  Tree t(make);
  // The border leaves 96 visible. Row 5 ends at 300, so the smallest offset that shows it fully is
  // 300 - 96 = 204.
  EXPECT_EQ(ss.Y, 204);
  EXPECT_EQ(t.boxes()[0].y + t.boxes()[0].h, 98);  // bottom meets the border's inner edge
  // Above the visible part: its top meets the top border.
  target = 1;
  t.frame();
  EXPECT_EQ(ss.Y, 50);
  EXPECT_EQ(t.boxes()[0].y, 2);
  // Taller than the visible part: aligned with its top.
  target = 4;
  size = 150;
  // Starts above the row so that the reveal has to scroll down. Matching the bottom edges would
  // give 350 - 96 = 254 and hide the top; the row's top at 200 wins instead.
  ss.Y = 0;
  t.frame();
  EXPECT_EQ(ss.Y, 200);
  EXPECT_EQ(t.boxes()[0].y, 2);
}

TEST(ScrollTest, NestedScrollersRevealInnermostFirst) {
  ScrollState outer, inner;
  Tree t([&](Context& c, Mark m) {
    Scroll(c).Size(100, 100).TrackScroll(&outer).Children([&] {
      Box(c).Height(150);
      Scroll(c).Size(80, 80).TrackScroll(&inner).Children([&] {
        Box(c).Height(100);
        m(Box(c).Height(20)).ScrollIntoView();
      });
    });
  });
  // The inner scroller moves first, by 120 - 80 = 40. That leaves the target at 150 + 100 - 40 =
  // 210 to 230 in the outer content, so the outer one needs 230 - 100 = 130. The target ends up at
  // 210 - 130 = 80.
  EXPECT_EQ(inner.Y, 40);
  EXPECT_EQ(outer.Y, 130);
  EXPECT_EQ(t.boxes(), (V{{0, 80, 80, 20}}));
}

TEST(ScrollTest, RevealInsideAnOutOfFlowChildLeavesTheScroller) {
  ScrollState ss;
  Tree t([&](Context& c, Mark m) {
    Scroll(c).Size(100, 100).TrackScroll(&ss).Children([&] {
      Box(c).Height(400);
      // The target lies below the visible part, but scrolling would not move its out-of-flow
      // parent, so the offset has to stay at 0.
      Box(c).Absolute().Top(300).Size(10, 10).Children([&] { m(Box(c).Size(5, 5)).ScrollIntoView(); });
    });
  });
  EXPECT_EQ(ss.Y, 0);
}

TEST(ScrollTest, ScrollWithFollowsTheBody) {
  ScrollState ss;
  ss.X = 40;
  Tree t([&](Context& c, Mark m) {
    Element body = ScrollHorizontal(c).Size(100, 20).TrackScroll(&ss).Children([&] { Box(c).Size(300, 10); });
    // The row has no scroll state of its own and takes the body's offset of 40. The y is the
    // body's height of 20 plus 5 from centring.
    Box(c).Row().Size(100, 20).ScrollWith(body).Children([&] { m(Box(c).Size(300, 10)); });
  });
  EXPECT_EQ(t.boxes(), (V{{-40, 25, 300, 10}}));
}

// What a frame placed and committed: every element's window box, the box, visible part and
// content corner its state took, the hit entries, and the scroll offsets after the frame.
struct Committed {
  // Each element adds two entries: twelve values for its boxes, then its content corner, where the
  // unused places are zero.
  std::vector<std::array<float, 12>> elements;
  std::vector<std::array<float, 4>> hits;
  std::vector<float> scrolls;
  // Floats are compared exactly, since both ways of placing must give the same values and not
  // merely close ones.
  bool operator==(const Committed&) const = default;
};

// Walks parents before children and siblings in order, so a difference in tree order also makes
// two results unequal.
void collectCommitted(Engine& e, const Node* n, Committed& out) {
  const State* st = e.states.find(n->id);
  // A failed assertion leaves only this call: the element and its subtree are skipped and the walk
  // goes on with its siblings.
  ASSERT_NE(st, nullptr);
  out.elements.push_back(
      {n->x, n->y, n->w, n->h, st->x, st->y, st->w, st->h, st->vx, st->vy, st->vw, st->vh});
  out.elements.push_back({st->cx, st->cy, st->cw, st->ch});
  for (const Node* k = n->first; k != nullptr; k = k->next) collectCommitted(e, k, out);
}

// The commit places the tree as it walks it; with commitPlaces off the layout places it first in
// a walk of its own. Both place every element at the same window box, in the same order where
// that counts (a scroller clamps its offset as it is placed, and an element following it reads
// the offset then), and commit the same states and hit entries, in every frame.
TEST(ScrollTest, TheCommitPlacesAsTheLayoutDoes) {
  struct Case {
    const char* name;
    std::function<void(Context&, ScrollState*)> make;
  };
  const std::vector<Case> cases = {
      {"kept rows in a scroller, with out-of-flow children in and beside them",
       [](Context& c, ScrollState* ss) {
         Scroll(c).Size(200, 120).Padding(3).Gap(2).TrackScroll(&ss[0]).Children([&] {
           for (int i = 0; i < 12; i++) {
             Row(c.Key(i)).Padding(2).Gap(4).Children([&] {
               Text(c, "row");
               Box(c).Size(10 + static_cast<float>(i), 8);
               Box(c).Absolute().Right(1).Top(1).Size(3, 3);
             });
           }
           Box(c).Absolute().Left(5).Top(7).Size(9, 9).Children([&] { Box(c).Size(4, 4); });
         });
       }},
      {"a scroller in an out-of-flow box clamped, followed by an element in flow after it",
       [](Context& c, ScrollState* ss) {
         Box(c).Size(300, 200).Children([&] {
           // Declared outside the nested lambdas so that the row built later can follow the
           // scroller created inside the absolute box.
           Element body;
           Box(c).Absolute().Left(10).Top(20).Children([&] {
             body = ScrollHorizontal(c).Size(100, 20).TrackScroll(&ss[0]).Children(
                 [&] { Box(c).Size(250, 10); });
           });
           // Order matters here. With an offset of 900 the body is clamped to 250 - 100 = 150, and
           // the row must see 150, so the scroller has to be placed before the row is.
           Box(c).Row().Size(100, 20).ScrollWith(body).Children([&] { Box(c).Size(300, 10); });
         });
       }},
      {"nested and right-to-left scrollers, an empty one, out-of-flow children of a scrolled one",
       [](Context& c, ScrollState* ss) {
         ScrollHorizontal(c).Size(150, 90).Direction(RightToLeft).TrackScroll(&ss[0]).Children([&] {
           for (int i = 0; i < 5; i++) {
             Box(c.Key(i)).Width(50).Children([&] {
               Element inner = Scroll(c).Size(40, 40);
               // Only the first two inner scrollers are bound, to states 1 and 2. The other three
               // run without a bound state, so both kinds are covered.
               if (i < 2) inner.TrackScroll(&ss[1 + i]);
               inner.Children([&] {
                 Box(c).Height(120);
                 Box(c).Absolute().Bottom(2).Size(6, 6);
               });
             });
           }
           Box(c).Absolute().Left(4).Top(4).Size(8, 8);
         });
         Scroll(c).Size(30, 30).TrackScroll(&ss[3]);
       }},
  };
  struct Step {
    const char* what;
    std::array<float, 8> scroll;  // X and Y of four scrollers
  };
  // Offsets are set again before every step, and an empty list means all zero. The repeated steps
  // cover frames in which nothing moved, where results kept from the frame before may be used.
  const std::vector<Step> steps = {
      {"first frame", {}},
      {"nothing", {}},
      {"scrolled", {30, 25, 0, 40, 0, 10, 0, 0}},
      {"nothing after it", {30, 25, 0, 40, 0, 10, 0, 0}},
      {"past the end of each (clamped)", {900, 900, 900, 900, 900, 900, 900, 900}},
      {"back", {}},
  };
  for (const Case& k : cases) {
    // Each harness has its own offsets because a frame writes clamped values back. With shared
    // ones the second harness would start from the first one's results.
    ScrollState inCommit[4], inLayout[4];
    Harness a([&](Context& c) { k.make(c, inCommit); });
    Harness b([&](Context& c) { k.make(c, inLayout); });
    b.e.commitCache.places = false;
    // Both harnesses live through all steps of a case, so state kept from one frame to the next is
    // compared as well.
    for (const Step& s : steps) {
      for (int i = 0; i < 4; i++) {
        inCommit[i].X = inLayout[i].X = s.scroll[static_cast<size_t>(2 * i)];
        inCommit[i].Y = inLayout[i].Y = s.scroll[static_cast<size_t>(2 * i + 1)];
      }
      a.frame(400, 300);
      b.frame(400, 300);
      Committed got, want;
      for (auto [h, out] : {std::pair{&a, &got}, std::pair{&b, &want}}) {
        collectCommitted(h->e, h->e.build.root, *out);
        for (const Hit& hit : h->e.hitList.hits) out->hits.push_back({hit.r.X, hit.r.Y, hit.r.W, hit.r.H});
      }
      for (int i = 0; i < 4; i++) {
        // Read after the frame, so these are the clamped offsets and not the ones set above.
        got.scrolls.insert(got.scrolls.end(), {inCommit[i].X, inCommit[i].Y});
        want.scrolls.insert(want.scrolls.end(), {inLayout[i].X, inLayout[i].Y});
      }
      EXPECT_TRUE(got == want) << k.name << ": " << s.what;
      // Guards against a comparison that passes only because both sides collected next to nothing.
      EXPECT_GT(got.hits.size(), 3u) << k.name;
    }
  }
}

// ---- text ----

TEST(TextTest, StyleResolution) {
  Harness h;
  h.e.themeState.theme.Font = "Sans";
  h.e.themeState.theme.FontSize = 14;
  h.e.themeState.theme.Text = RGB(1, 2, 3);
  TextStyleRef got, fixed, lang;
  TextParams p14, p0;
  h.view = [&](Context& c) {
    // Size, weight and language are set on the box and must reach the text inside it, while family
    // and colour come from the theme.
    Box(c).FontSize(20).Bold().Lang("fr").Children([&] {
      got = resolvedText(N(Text(c, "a")));
      fixed = resolvedText(N(Text(c, "b").FontSize(14).FixedLineHeight(28)));
      // The nearest ancestor's language wins, so "de" is expected and not the outer "fr".
      Box(c).Lang("de").Children([&] { lang = resolvedText(N(Text(c, "c").Lang(""))); });
    });
    // Outside the box, so the theme's size of 14 applies. The fixed height is turned into a ratio
    // to the font size: 28 / 14 = 2.
    Node* t = N(Text(c, "d").FixedLineHeight(28));
    p14 = textParams(t, resolvedText(t), 0);
    // Theme and root size are both cleared before resolving again. The ratio is still expected to
    // be 2, so a size of zero must not end up as the divisor.
    c.Theme()->FontSize = 0;
    N(c.Root())->ts.size = 0;
    p0 = textParams(t, resolvedText(t), 0);
  };
  h.frame();
  EXPECT_EQ(got.family, "Sans");
  EXPECT_EQ(got.size, 20);
  EXPECT_EQ(got.weight, 700);
  EXPECT_EQ(got.color, RGB(1, 2, 3));
  EXPECT_EQ(p14.lineHeight, 2);
  EXPECT_EQ(p0.lineHeight, 2);
  EXPECT_EQ(lang.lang, "de");
}

TEST(TextTest, AlignmentByDirection) {
  struct Case {
    bool rtl;
    Align a;
    // When false, the alignment is left unset and the value in the row is not applied. Those rows
    // check the default for each direction.
    bool set;
    // Start gives 0 or 4 and end gives 2 or 3, depending on direction, so right to left is not a
    // plain swap of the two. Centre is 1 either way.
    int want;
  } cases[] = {
      {false, AlignStart, false, 0}, {false, AlignEnd, true, 2}, {false, AlignCenter, true, 1},
      {true, AlignStart, false, 4},  {true, AlignEnd, true, 3},  {true, AlignCenter, true, 1},
  };
  for (const auto& cs : cases) {
    Harness h;
    // Not a value any row expects, so a view that did not run would show up as a failure.
    int got = -1;
    h.view = [&](Context& c) {
      Element t = Text(c, "x");
      if (cs.rtl) t.Direction(RightToLeft);
      if (cs.set) t.TextAlign(cs.a);
      got = textParams(N(t), resolvedText(N(t)), 0).align;
    };
    h.frame();
    EXPECT_EQ(got, cs.want) << cs.rtl << " " << int(cs.a);
  }
}

TEST(TextTest, LeafWidths) {
  Harness h;
  // The first number of each pair is the width without wrapping, the second the narrowest the text
  // can take.
  std::pair<float, float> plain, single, nowrap, empty, input;
  h.view = [&](Context& c) {
    plain = leafWidths(N(Text(c, "aa bbb")));
    single = leafWidths(N(Text(c, "aa bbb").SingleLine()));
    nowrap = leafWidths(N(Text(c, "aa bbb").NoWrap()));
    empty = leafWidths(N(Text(c, "")));
    Element in = Text(c, "");
    // The kind is changed before measuring, because the widths depend on it: an input is expected
    // to ask for 200 and to shrink to 0.
    N(in)->kind = kindTextInput;
    input = leafWidths(N(in));
  };
  h.frame();
  // Six characters make 48, and the longest word, "bbb", makes 24. A single line may shrink to 0,
  // while unwrapped text keeps its full 48 as the minimum.
  EXPECT_EQ(plain, (std::pair{48.0f, 24.0f}));
  EXPECT_EQ(single, (std::pair{48.0f, 0.0f}));
  EXPECT_EQ(nowrap, (std::pair{48.0f, 48.0f}));
  EXPECT_EQ(empty, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(input, (std::pair{200.0f, 0.0f}));
}

}  // namespace
}  // namespace navo::ui
