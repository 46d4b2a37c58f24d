// Layouts kept between frames: after each change to one input deep in the tree, an engine that
// reuses the boxes of unchanged subtrees places every element exactly where an engine laying the
// whole tree out again and a fresh engine do.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::CountingMeasurer;
using testing::Harness;

// The inputs of the view; each change below alters one of them.
struct Model {
  float leafW = 40;
  float midPad = 4;
  float gap = 2;
  int rows = 6;
  bool reversed = false;
  float grow = 1;
  std::string label = "abc";
  Align align = AlignStart;
  float inset = 10;
  int hidden = -1;
  bool wrap = false;
  float rowWidth = 0;  // the strip's scrolling width (0: none)
  float cellW = 30;
  bool sharedKey = false;  // two rows are given the same key
  // Inputs of one box in a kept subtree, each in its own word of the key.
  bool percentWidth = false;  // the same number as a percentage instead of pixels
  float margin = 0;
  float minW = 0;
  float maxH = 0;
  float basis = 0;
  float aspect = 0;
  Align justifySelf = AlignAuto;
  // Inputs of the kept texts and grids.
  float fontSize = 0;  // the middle column's font size (0: inherited)
  int gridCols = 2;
  float track = 0;                 // the grid's first column as a fixed track (0: equal columns)
  int span = 0;                    // the column span of the grid's first item (0: one column)
  Align justifyItems = AlignAuto;  // the grid's item alignment
  float itemGap = 0;               // a gap between the cells of the grid's first item (0: none given)
  std::string note = "x";
  int noteLines = 0;
  // A kept subtree whose parent stops laying its children out, and an element attached to another.
  bool iconHolder = false;
  bool attached = false;
};

void view(Context& c, const Model& m) {
  // The attached element's target lies in the overlay, which is laid out after the element.
  Element target;
  if (m.attached) {
    Element::wrap(c.build()->overlayRoot()).Children([&] {
      target = Box(c).Absolute().Left(30).Top(40).Size(20, 10).Children([&] { Box(c).Size(4, 4); });
    });
  }
  Column(c).Fill().Padding(8).Gap(m.gap).Children([&] {
    Row(c).Height(30).Gap(4).Children([&] {
      for (int i = 0; i < 3; i++) Box(c).Size(20, 20);
      Element probe = Box(c).Height(12);
      if (m.percentWidth) {
        probe.WidthPercent(10);
      } else {
        probe.Width(10);
      }
      if (m.margin != 0) probe.Margin(m.margin);
      if (m.minW != 0) probe.MinWidth(m.minW);
      if (m.maxH != 0) probe.MaxHeight(m.maxH);
      if (m.basis != 0) probe.Basis(m.basis);
      if (m.aspect != 0) probe.AspectRatio(m.aspect);
      if (m.justifySelf != AlignAuto) probe.JustifySelf(m.justifySelf);
      Spacer(c);
      Box(c).Width(m.leafW).Height(10);
    });
    Row(c).Grow(1).Children([&] {
      Element mid = Column(c).Width(200).Padding(m.midPad).Gap(2);
      if (m.fontSize > 0) mid.FontSize(m.fontSize);
      mid.Children([&] {
        for (int k = 0; k < m.rows; k++) {
          int i = m.reversed ? m.rows - 1 - k : k;
          Row(c.Key(m.sharedKey && i == 1 ? 0 : i))
              .Height(22)
              .Padding(4, 6)
              .Gap(6)
              .AlignItems(m.align)
              .Children([&] {
                Box(c).Size(14, 14);
                if (i != m.hidden) Box(c).Height(8).Width(static_cast<float>(20 + i * 9));
                if (i == 2) Text(c, m.label);
              });
        }
      });
      Column(c).Grow(m.grow).Padding(6).Children([&] {
        Element strip = Row(c).Gap(3);
        if (m.wrap) strip.Wrap();
        if (m.rowWidth > 0) strip.RowWidth(m.rowWidth);
        strip.Children([&] {
          for (int i = 0; i < 12; i++) Box(c).Size(i == 5 ? m.cellW : 30, 12).Margin(1);
        });
        Box(c).WidthPercent(50).Height(20).Children([&] {
          Box(c).Absolute().Left(m.inset).Top(2).Size(6, 6);
          Box(c).Absolute().Right(3).Bottom(m.inset / 5).Size(4, 4);
        });
        Column(c).Grow(1).Center().Children([&] { Box(c).Size(m.leafW / 2, 10); });
        Element holder = m.iconHolder ? Icon(c.Key(77), nullptr) : Box(c.Key(77));  // one id for both
        holder.Size(50, 20).Children([&] {
          Row(c).Gap(2).Children([&] {
            Box(c).Size(5, 5);
            Box(c).Size(7, 7);
          });
        });
      });
      Column(c).Width(120).Padding(5).Children([&] {
        Element grid = Box(c).Grid().Gap(2);
        if (m.track > 0) {
          const Track tracks[] = {Fixed(m.track), Fr(1)};
          grid.ColumnTracks(tracks);
        } else {
          grid.Columns(m.gridCols);
        }
        if (m.justifyItems != AlignAuto) grid.JustifyItems(m.justifyItems);
        grid.Children([&] {
          for (int i = 0; i < 4; i++) {
            Element item = Box(c).Height(10 + static_cast<float>(i)).Width(12);
            if (i == 0 && m.span > 0) item.ColumnSpan(m.span);
            if (i == 0 && m.itemGap > 0) {
              item.Row().GapX(m.itemGap).Children([&] {
                Box(c).Size(6, 6);
                Box(c).Size(6, 6);
              });
            }
          }
        });
        Row(c).Children([&] {
          Element note = Text(c, m.note);
          if (m.noteLines > 0) note.MaxLines(m.noteLines);
        });
        if (m.attached) Box(c).Size(9, 9).AttachTo(target, AnchorBottom, AnchorTop);
      });
    });
  });
}

struct Placed {
  uint64_t id;
  float x, y, w, h;
  bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& p, std::ostream* os) {
  *os << "{" << (p.id & 0xFFFF) << ": " << p.x << ", " << p.y << ", " << p.w << ", " << p.h << "}";
}

void collect(const Node* n, std::vector<Placed>& out) {
  out.push_back({n->id, n->x, n->y, n->w, n->h});
  for (const Node* k = n->first; k != nullptr; k = k->next) collect(k, out);
}

std::vector<Placed> boxes(Harness& h) {
  std::vector<Placed> out;
  collect(h.e.build.root, out);
  return out;
}

int count(const Node* n) {
  int c = 1;
  for (const Node* k = n->first; k != nullptr; k = k->next) c += count(k);
  return c;
}

// Whether the subtree holds an element laid out in every frame: a text or a grid.
bool laidEveryFrame(const Node* n) {
  if (n->kind == kindText || n->grid) return true;
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    if (laidEveryFrame(k)) return true;
  }
  return false;
}

int restored(const Node* n) {
  int count = n->laid == 2;
  for (const Node* k = n->first; k != nullptr; k = k->next) count += restored(k);
  return count;
}

// Once with the keys taken in the build, once by the layout's key walk alone.
class KeptLayoutWalkTest : public ::testing::TestWithParam<int> {};

TEST_P(KeptLayoutWalkTest, ChangesDeepInTheTreeLayOutAsAFullPass) {
  Model m;
  Harness kept([&](Context& c) { view(c, m); });
  kept.e.layout.keysInBuildAbove = GetParam();
  Harness full([&](Context& c) { view(c, m); });
  full.e.layout.memos = false;
  float w = 800, h = 600;
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}},
      {"a leaf's width", [&] { m.leafW = 55; }},
      {"a column's padding", [&] { m.midPad = 7; }},
      {"the root's gap", [&] { m.gap = 5; }},
      {"a row more", [&] { m.rows = 7; }},
      {"a row less", [&] { m.rows = 5; }},
      {"keyed rows reversed", [&] { m.reversed = true; }},
      {"a leaf left out", [&] { m.hidden = 3; }},
      {"a grow factor", [&] { m.grow = 2; }},
      {"a text", [&] { m.label = "a longer label"; }},
      {"cross alignment", [&] { m.align = AlignCenter; }},
      {"an absolute inset", [&] { m.inset = 17; }},
      {"wrapping", [&] { m.wrap = true; }},
      {"one item of a wrapped row", [&] { m.cellW = 90; }},
      {"a row's scrolling width", [&] { m.rowWidth = 400; }},
      {"that width", [&] { m.rowWidth = 500; }},
      {"no scrolling width", [&] { m.rowWidth = 0; }},
      {"the window size", [&] { w = 640; }},
      {"the window size back", [&] { w = 800; }},
      {"nothing again", [] {}},
      {"the window height", [&] { h = 420; }},
      {"two rows sharing a key", [&] { m.sharedKey = true; }},
      {"two rows still sharing a key", [&] { m.leafW = 41; }},
      {"a width's unit", [&] { m.percentWidth = true; }},
      {"a margin", [&] { m.margin = 3; }},
      {"a minimum width", [&] { m.minW = 33; }},
      {"a maximum height", [&] { m.maxH = 5; }},
      {"a flex basis", [&] { m.basis = 70; }},
      {"an aspect ratio", [&] { m.aspect = 2; }},
      {"a grid self alignment", [&] { m.justifySelf = AlignEnd; }},
      {"a width's unit back", [&] { m.percentWidth = false; }},
      {"a font size above a text", [&] { m.fontSize = 22; }},
      {"the font size back", [&] { m.fontSize = 0; }},
      {"a grid's column count", [&] { m.gridCols = 3; }},
      {"a grid's track", [&] { m.track = 40; }},
      {"the grid's track width", [&] { m.track = 25; }},
      {"a grid item's column span", [&] { m.span = 2; }},
      {"the grid's item alignment", [&] { m.justifyItems = AlignEnd; }},
      {"a gap inside a grid item", [&] { m.itemGap = 3; }},
      {"that gap's width", [&] { m.itemGap = 5; }},
      {"a text in a row of its own", [&] { m.note = "a note that wraps over lines"; }},
      {"that text's line limit", [&] { m.noteLines = 1; }},
      {"a kept row's parent becomes an icon", [&] { m.iconHolder = true; }},
      {"the icon a box again", [&] { m.iconHolder = false; }},
      {"an element attached to one in the overlay", [&] { m.attached = true; }},
      {"a leaf's width beside the attached element", [&] { m.leafW = 47; }},
      {"the attached element gone", [&] { m.attached = false; }},
      {"everything back", [&] { m = Model{}; }},
  };
  kept.frame(w, h);
  full.frame(w, h);
  int reused = 0;
  for (const Change& ch : changes) {
    ch.apply();
    kept.frame(w, h);
    full.frame(w, h);
    Harness fresh([&](Context& c) { view(c, m); });
    fresh.frame(w, h);
    EXPECT_EQ(boxes(kept), boxes(full)) << ch.what;
    EXPECT_EQ(boxes(kept), boxes(fresh)) << ch.what;
    reused += restored(kept.e.build.root);
  }
  // The unchanged subtrees were given their kept boxes, not laid out again.
  EXPECT_GT(reused, 100);
}

INSTANTIATE_TEST_SUITE_P(KeysInBuild, KeptLayoutWalkTest, ::testing::Values(-1, 1 << 20));

TEST(KeptLayoutTest, AnUnchangedFrameRestoresTheWholeTree) {
  Model m;
  Harness kept([&](Context& c) { view(c, m); });
  kept.frame();
  kept.frame();
  // The root itself is not kept (its subtree holds text and a grid), but every subtree without
  // them is restored, its top and all its descendants.
  std::vector<Placed> before = boxes(kept);
  kept.frame();
  EXPECT_EQ(boxes(kept), before);
  EXPECT_GE(restored(kept.e.build.root), 40);
  int tops = 0;
  std::function<void(const Node*)> check = [&](const Node* n) {
    if (n->first != nullptr && !laidEveryFrame(n)) {
      tops++;
      EXPECT_EQ(restored(n), count(n)) << (n->id & 0xFFFF);
      return;
    }
    for (const Node* k = n->first; k != nullptr; k = k->next) check(k);
  };
  check(kept.e.build.root);
  EXPECT_EQ(tops, 7);  // the top row, five rows of the middle column and the growing column
}

// An element without a layout key keeps no box (a row of a scroller): recording the frame's layout
// leaves its memo unwritten, unless two elements of the frame share a state, which the frame mark
// of the memo tells apart. A keyed element marks its memo.
TEST(KeptLayoutTest, RecordingALayoutLeavesAKeylessElementsMemoUnwritten) {
  bool twice = false;
  Node *row = nullptr, *kept = nullptr;
  Harness h([&](Context& c) {
    Column(c).Children([&] {
      Scroll(c).Height(100).Children([&] {
        row = N(Box(c.Key(1)).Height(20));
        if (twice) Box(c.Key(1)).Height(20);
      });
      kept = N(Column(c).Children([&] { Box(c).Size(10, 10); }));
    });
  });
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    h.frame();
    ASSERT_EQ(row->layoutKey, 0u);
    ASSERT_NE(kept->layoutKey, 0u);
    EXPECT_NE(row->st->memo.saved, h.e.frame);
    EXPECT_EQ(row->st->kept.key, 0u);
    EXPECT_EQ(kept->st->memo.saved, h.e.frame);
  }
  twice = true;
  h.frame();
  EXPECT_EQ(row->st->memo.saved, h.e.frame);
  EXPECT_EQ(row->st->kept.key, 0u);
}

// A node keeps the low 32 bits of the frame number its layout key was taken in: across their wrap
// (and that of the next 2^32 frames) unchanged subtrees are still restored, and changed ones laid
// out as by an engine keeping nothing, with the keys taken in the build and by the key walk.
TEST(KeptLayoutTest, LayoutsAreKeptAcrossTheWrapOfTheFrameNumbersLowBits) {
  struct Step {
    const char* what;
    std::function<void(Model&)> apply;
  };
  const std::vector<Step> steps = {
      {"nothing", [](Model&) {}},
      {"a leaf's width", [](Model& m) { m.leafW = 55; }},
      {"nothing", [](Model&) {}},
      {"nothing", [](Model&) {}},
      {"a text", [](Model& m) { m.label = "a longer label"; }},
      {"nothing", [](Model&) {}},
      {"a row more", [](Model& m) { m.rows = 7; }},
      {"nothing", [](Model&) {}},
  };
  for (uint64_t start : {(uint64_t{1} << 32) - 5, (uint64_t{1} << 33) - 5, (uint64_t{1} << 32) + 1}) {
    for (int above : {-1, 1 << 20}) {
      SCOPED_TRACE(::testing::Message() << start << " " << above);
      Model m;
      Harness kept([&](Context& c) { view(c, m); });
      kept.e.layout.keysInBuildAbove = above;
      kept.e.frame = start;
      Harness full([&](Context& c) { view(c, m); });
      full.e.layout.memos = false;
      kept.frame();
      kept.frame();
      full.frame();
      for (const Step& st : steps) {
        st.apply(m);
        kept.frame();
        full.frame();
        EXPECT_EQ(boxes(kept), boxes(full)) << st.what << " at " << kept.e.frame;
        if (std::string_view(st.what) == "nothing") {
          EXPECT_GE(restored(kept.e.build.root), 40) << kept.e.frame;
        }
      }
    }
  }
}

TEST(KeptLayoutTest, SubtreesWithTextsAndGridsAreKept) {
  Model m;
  Harness kept([&](Context& c) { view(c, m); });
  kept.frame();
  kept.frame();
  std::vector<Placed> before = boxes(kept);
  kept.frame();
  EXPECT_EQ(boxes(kept), before);
  // Every element holding a text or a grid below the root's child was given its kept box.
  int tops = 0;
  std::function<void(const Node*)> check = [&](const Node* n) {
    if (n->laid == 2) {
      EXPECT_EQ(restored(n), count(n)) << (n->id & 0xFFFF);
      if (laidEveryFrame(n)) tops++;
      return;
    }
    for (const Node* k = n->first; k != nullptr; k = k->next) check(k);
  };
  check(kept.e.build.root);
  EXPECT_GE(tops, 1);
  EXPECT_GE(restored(kept.e.build.root), count(kept.e.build.root) - 2);
}

// The measurements an element kept are taken when first asked for: an element restored with its
// subtree leaves them in its state, one laid out again at a width it was measured at measures
// nothing, and so does one laid out without being measured and measured again a frame later, while
// a changed text measures anew. Each frame places every element as a fresh engine does.
TEST(KeptLayoutTest, KeptMeasurementsServeLaterFrames) {
  float gap = 4;
  std::string last = "the last label";
  bool scrolls = false;
  auto view = [&](Context& c) {
    Scroll(c).Fill().Padding(4).Children([&] {
      // In a scrolling strip the box's percent width does not resolve: it is measured; in a plain
      // one nothing measures it (it clips, so its content sets no minimum width).
      Element strip = scrolls ? ScrollHorizontal(c.Key(100)) : Row(c.Key(100));
      strip.Height(30).Width(200).Children(
          [&] { Box(c).WidthPercent(50).Height(20).Clip().Children([&] { Text(c, "inside a box"); }); });
      for (int i = 0; i < 6; i++) {
        Row(c.Key(i)).Padding(2).Gap(i == 0 ? gap : 4).Children([&] {
          Text(c, i == 5 ? last : "several words that wrap at this width").Width(60);
          Column(c).Children([&] { Text(c, "a column's text"); });
        });
      }
    });
  };
  CountingMeasurer counting;
  Harness kept(view);
  kept.e.measurer = &counting;
  struct Step {
    const char* what;
    std::function<void()> apply;
    int measures;  // whether a text is measured in the frame (-1: either)
  };
  const std::vector<Step> steps = {
      {"the first frame", [] {}, 1},
      {"nothing", [] {}, 0},
      {"nothing again", [] {}, 0},
      {"a row's gap: its texts laid out again at their widths", [&] { gap = 9; }, 0},
      {"that gap back", [&] { gap = 4; }, 0},
      {"a text", [&] { last = "another label"; }, 1},
      {"nothing after it", [] {}, 0},
      {"a scrolling strip: the box measured", [&] { scrolls = true; }, 1},
      {"the strip plain", [&] { scrolls = false; }, -1},
  };
  for (const Step& st : steps) {
    st.apply();
    counting.calls = 0;
    kept.frame();
    if (st.measures >= 0) {
      EXPECT_EQ(counting.calls != 0, st.measures == 1) << st.what << ": " << counting.calls;
    }
    Harness fresh(view);
    fresh.e.measurer = &counting;
    fresh.frame();
    EXPECT_EQ(boxes(kept), boxes(fresh)) << st.what;
  }
  // A frame that lays the box out without measuring it keeps the widths measured before.
  scrolls = true;
  kept.frame();
  const Node* box = kept.e.build.root->first->first->first;
  ASSERT_EQ(box->first->kind, kindText);
  const uint8_t widths = box->st->memo.intrinsicOK;
  EXPECT_NE(widths, 0);
  scrolls = false;
  kept.frame();
  EXPECT_EQ(kept.e.build.root->first->first->first->st->memo.intrinsicOK, widths);
}

// Keys taken as elements close in the build: writes that reach an element after it closed (a
// setter through a kept element or handle, a query that marks it, children added to it) and
// inputs its children read that change before it closes send the frame back to the layout's own
// key walk. Every frame places and commits as a fresh engine does; `late` says whether the keys
// taken in the build were set aside.
struct Late {
  float leafW = 30;
  float lateW = 0;          // a width given to the leaf after later elements were made (0: none)
  float handleW = 0;        // the same through a handle resolved late
  bool parentFont = false;  // a font size given to a parent after its children
  float parentPad = 2;      // a padding given to a parent after its children (still open)
  bool moreKids = false;    // children added to a closed element
  bool hoverGrow = false;   // a closed element grows while hovered
  bool clickLate = false;   // a closed element is asked whether it was clicked
  bool swapped = false;     // two keyed siblings in the other order
  bool dropOne = false;     // one keyed sibling left out
  float deepW = 8;          // a leaf deep below unchanged parents
  bool parentRTL = false;   // a parent's direction given after its children
  bool parentKey = false;   // a parent keyed after its children
};

void lateView(Context& c, const Late& m, Handle* handle) {
  Column(c).Fill().Padding(4).Gap(2).Children([&] {
    Element first = Row(c).Gap(2).Children([&] {
      Box(c).Size(12, 10);
      Text(c, "abc");
    });
    Element leaf = Box(c).Size(m.leafW, 10);
    Element probe = Box(c).Size(20, 10).Bind(handle);
    Element parent = Column(c).Children([&] {
      Text(c, "styled text");
      Box(c).Size(5, 5).MarginStart(6);
      Row(c).Width(40).Children([&] {
        Box(c).Size(5, 5);
        Box(c).Size(7, 5);
      });
    });
    if (m.parentFont) parent.FontSize(24);
    if (m.parentRTL) parent.Direction(RightToLeft);
    if (m.parentKey) parent = parent.Key(99);
    parent.Padding(m.parentPad);
    Row(c).Gap(1).Children([&] {
      for (int k : m.swapped ? std::vector<int>{2, 1, 0} : std::vector<int>{0, 1, 2}) {
        if (m.dropOne && k == 1) continue;
        Row(c.Key(k)).Padding(1).Children([&] {
          Box(c).Size(static_cast<float>(4 + k), 4);
          Column(c).Children([&] { Box(c).Size(k == 0 ? m.deepW : 8, 3); });
        });
      }
    });
    if (m.lateW > 0) leaf.Width(m.lateW);
    if (m.handleW > 0) c.Resolve(*handle).Width(m.handleW);
    if (m.moreKids) first.Children([&] { Box(c).Size(30, 30); });
    if (m.hoverGrow && leaf.Hovered()) leaf.Height(25);
    if (m.clickLate) probe.Clicked();
  });
}

TEST(KeptLayoutTest, LateWritesLayOutAndCommitAsAFreshEngine) {
  Late m;
  Handle hk, hf;
  Harness kept([&](Context& c) { lateView(c, m, &hk); });
  Harness full([&](Context& c) { lateView(c, m, &hf); });
  full.e.layout.memos = false;
  float px = -1, py = -1;  // the pointer (negative: outside)
  auto pointer = [&](Harness& h) {
    platform::SurfaceEvent ev;
    ev.Kind = px < 0 ? platform::SurfaceEventKind::PointerLeave : platform::SurfaceEventKind::PointerMove;
    ev.X = px;
    ev.Y = py;
    h.e.event(ev);
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool late;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, false},
      {"a closed leaf's width", [&] { m.lateW = 45; }, true},
      {"that width again", [] {}, true},
      {"the same width twice", [&] { m.lateW = m.leafW; }, true},
      {"no late width", [&] { m.lateW = 0; }, false},
      {"a width through a handle resolved late", [&] { m.handleW = 33; }, true},
      {"no width through the handle", [&] { m.handleW = 0; }, false},
      {"a parent's font size after its children", [&] { m.parentFont = true; }, true},
      {"no font size", [&] { m.parentFont = false; }, false},
      {"a parent's padding after its children", [&] { m.parentPad = 6; }, false},
      {"a parent's direction after its children", [&] { m.parentRTL = true; }, true},
      {"no direction", [&] { m.parentRTL = false; }, false},
      {"a parent keyed after its children", [&] { m.parentKey = true; }, true},
      {"no key", [&] { m.parentKey = false; }, false},
      {"children added to a closed element", [&] { m.moreKids = true; }, true},
      {"no children added", [&] { m.moreKids = false; }, false},
      {"hover asked of a closed element", [&] { m.hoverGrow = true; }, true},
      {"the pointer over it",
       [&] {
         const Node* leaf = kept.e.build.root->first->first->next;
         px = leaf->x + 2, py = leaf->y + 2;
       },
       true},
      {"the pointer away", [&] { px = -1, py = -1; }, true},
      {"no hover asked", [&] { m.hoverGrow = false; }, false},
      {"a click asked of a closed element", [&] { m.clickLate = true; }, true},
      {"no click asked", [&] { m.clickLate = false; }, false},
      {"a changed leaf under unchanged parents", [&] { m.deepW = 15; }, false},
      {"keyed siblings reordered", [&] { m.swapped = true; }, false},
      {"a keyed sibling removed", [&] { m.dropOne = true; }, false},
      {"everything back", [&] { m = Late{}; }, false},
      {"nothing again", [] {}, false},
  };
  kept.frame();
  full.frame();
  for (const Change& ch : changes) {
    ch.apply();
    pointer(kept);
    pointer(full);
    kept.frame();
    full.frame();
    EXPECT_EQ(kept.e.build.keysStale, ch.late) << ch.what;
    Handle hh;
    Harness fresh([&](Context& c) { lateView(c, m, &hh); });
    fresh.frame();
    pointer(fresh);
    fresh.frame();
    EXPECT_EQ(boxes(kept), boxes(full)) << ch.what;
    EXPECT_EQ(boxes(kept), boxes(fresh)) << ch.what;
    ASSERT_EQ(kept.e.hitList.hits.size(), fresh.e.hitList.hits.size()) << ch.what;
    for (size_t i = 0; i < kept.e.hitList.hits.size(); i++) {
      const Hit &a = kept.e.hitList.hits[i], &b = fresh.e.hitList.hits[i];
      EXPECT_EQ(a.st->id, b.st->id) << ch.what;
      EXPECT_EQ(a.r, b.r) << ch.what;
      EXPECT_EQ(a.flags, b.flags) << ch.what;
    }
    EXPECT_EQ(kept.e.focus.order, fresh.e.focus.order) << ch.what;
    if (px >= 0) {
      EXPECT_EQ(kept.e.build.root->first->first->next->h, 25) << ch.what;
    }
    // Without late writes the keyed subtrees are restored from the keys taken in the build.
    if (!ch.late) {
      EXPECT_GE(restored(kept.e.build.root), 10) << ch.what;
    }
  }
}

// A theme set after the root's first children changes the text style they inherit, which the
// build read as they closed: every element is placed as a fresh engine places it, and the keys
// taken in the build are set aside in the frames that set it.
TEST(KeptLayoutTest, AThemeSetAfterTheRootsChildrenLaysOutAsAFreshEngine) {
  Theme large;
  large.FontSize = 22;
  bool late = false;
  const auto view = [&](Context& c) {
    Column(c).Padding(4).Children([&] {
      Row(c).Gap(2).Children([&] {
        Text(c, "abc");
        Box(c).Size(5, 5);
      });
      Text(c, "styled text");
    });
    if (late) c.SetTheme(&large);
  };
  Harness kept(view);
  kept.frame();
  for (bool set : {false, true, true, false, false}) {
    late = set;
    kept.frame();
    EXPECT_EQ(kept.e.build.keysStale, set) << set;
    Harness fresh(view);
    fresh.frame();
    EXPECT_EQ(boxes(kept), boxes(fresh)) << set;
  }
}

// A scroller of keyed rows, a badge placed absolutely on it, and a horizontal scroller of keyed
// cells narrower than itself (right to left they hug its right edge).
struct RowList {
  int rows = 8;
  int longRow = -1;  // the row whose label wraps over lines
  bool reversed = false;
  float gap = 2;
  float pad = 6;
  Align align = AlignAuto;
  bool rtl = false;
  float inset = 4;
  float rowMargin = 0;  // the margin of the fourth row
};

void listView(Context& c, const RowList& m, ScrollState* scroll) {
  // The column's minimum height is given, so that nothing measures the scrollers' children.
  Column(c).Fill().MinHeight(0).Children([&] {
    Element list = Scroll(c).Fill().Padding(m.pad).Gap(m.gap).TrackScroll(scroll);
    if (m.rtl) list.Direction(RightToLeft);
    if (m.align != AlignAuto) list.AlignItems(m.align);
    list.Children([&] {
      for (int k = 0; k < m.rows; k++) {
        int i = m.reversed ? m.rows - 1 - k : k;
        Element row = Row(c.Key(i)).Padding(3).Gap(4);
        if (i == 3 && m.rowMargin > 0) row.Margin(m.rowMargin);
        row.Children([&] {
          Text(c, i == m.longRow ? "a label long enough to wrap over several lines at this width" : "label");
          Box(c).Size(10 + static_cast<float>(i), 8);
        });
      }
      Box(c).Absolute().Right(m.inset).Top(2).Size(5, 5);
    });
    Element strip = ScrollHorizontal(c).Height(30).Gap(3);
    if (m.rtl) strip.Direction(RightToLeft);
    strip.Children([&] {
      for (int i = 0; i < 4; i++) {
        Box(c.Key(100 + i)).Width(20).Children([&] { Box(c).Size(4, 4); });
      }
    });
  });
}

// Whether the flex layout of a box asked for a measurement of one of its children.
bool measuredChildren(const Node* n) {
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    if ((k->extras & extrasMeasured) != 0) return true;
  }
  return false;
}

class KeptScrollerTest : public ::testing::TestWithParam<int> {};

// A scroller (never kept itself) whose rows all hold their kept boxes lays them out as in the last
// frame when nothing it reads changed, without measuring them; after any change it lays them out
// again. Either way every element is placed as by an engine keeping nothing and by a fresh one.
TEST_P(KeptScrollerTest, UnchangedRowsAreLaidOutAsAFullPass) {
  RowList m;
  ScrollState keptScroll, fullScroll;
  Harness kept([&](Context& c) { listView(c, m, &keptScroll); });
  kept.e.layout.keysInBuildAbove = GetParam();
  Harness full([&](Context& c) { listView(c, m, &fullScroll); });
  full.e.layout.memos = false;
  float w = 500, h = 400;
  double scrollY = 0;
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool listSame, stripSame;  // the scroller reads what it read in the last frame
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, true, true},
      {"one row's height", [&] { m.longRow = 2; }, false, true},
      {"nothing after it", [] {}, true, true},
      {"a row more", [&] { m.rows = 9; }, false, true},
      {"a row less", [&] { m.rows = 7; }, false, true},
      {"the rows reversed", [&] { m.reversed = true; }, false, true},
      {"the window's width", [&] { w = 380; }, false, false},
      {"the window's height", [&] { h = 300; }, false, false},  // both scrollers shrink
      {"scrolled", [&] { scrollY = 25; }, true, true},
      {"the scroller's gap", [&] { m.gap = 5; }, false, true},
      {"the scroller's padding", [&] { m.pad = 9; }, false, true},
      {"the cross alignment", [&] { m.align = AlignCenter; }, false, true},
      {"a row's margin", [&] { m.rowMargin = 4; }, false, true},
      {"the badge's inset", [&] { m.inset = 11; }, true, true},
      {"right to left", [&] { m.rtl = true; }, false, false},
      {"nothing right to left", [] {}, true, true},
      {"scrolled right to left", [&] { scrollY = 5; }, true, true},
      {"one row's height right to left", [&] { m.longRow = 5; }, false, true},
      {"everything back", [&] { m = RowList{}; }, false, false},
      {"nothing again", [] {}, true, true},
  };
  kept.frame(w, h);
  full.frame(w, h);
  kept.frame(w, h);
  full.frame(w, h);
  for (const Change& ch : changes) {
    ch.apply();
    keptScroll.Y = fullScroll.Y = scrollY;
    kept.frame(w, h);
    full.frame(w, h);
    ScrollState freshScroll;
    freshScroll.Y = scrollY;
    Harness fresh([&](Context& c) { listView(c, m, &freshScroll); });
    fresh.frame(w, h);
    EXPECT_EQ(boxes(kept), boxes(full)) << ch.what;
    EXPECT_EQ(boxes(kept), boxes(fresh)) << ch.what;
    const Node* column = kept.e.build.root->first;
    EXPECT_EQ(measuredChildren(column->first), !ch.listSame) << ch.what;
    EXPECT_EQ(measuredChildren(column->first->next), !ch.stripSame) << ch.what;
  }
}

INSTANTIATE_TEST_SUITE_P(KeysInBuild, KeptScrollerTest, ::testing::Values(-1, 1 << 20));

}  // namespace
}  // namespace navo::ui
