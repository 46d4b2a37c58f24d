// The Element wrappers of drag and drop, draggable elements and the popover and item marks,
// driven through head-less frames and scripted surface events.
#include <gtest/gtest.h>

#include "drag_support.h"
#include "harness.h"
#include "input_harness.h"
#include "navo/ui/input/drops.h"

namespace navo::ui {
namespace {

using testing::DropRecordingHost;
using testing::Harness;
using testing::InputHarness;
using testing::Move;
using testing::N;
using testing::Press;
using K = platform::SurfaceEventKind;

struct Card {
  int n = 0;
};

TEST(ElementDragWrappersTest, TheZeroElementAnswersNothing) {
  Element z;
  EXPECT_FALSE(z.Dismissed());
  EXPECT_FALSE(z.Highlighted());
  EXPECT_EQ(z.Drag(Card{1}), Element{});
  EXPECT_FALSE(z.Dragging());
  EXPECT_EQ(z.DragData(transfer::TextData("x")), Element{});
  EXPECT_EQ(z.DragDataFrom([] { return transfer::TextData("x"); }), Element{});
  EXPECT_TRUE(z.DroppedFiles().empty());
  EXPECT_FALSE(z.FileDragOver());
  EXPECT_FALSE(z.DataDrop({{"text/plain"}, transfer::kCopy}).has_value());
  Point p{3, 4};
  EXPECT_EQ(z.Draggable(&p), Element{});
  EXPECT_EQ(p, (Point{3, 4}));
  EXPECT_EQ(z.DragOffset(), Point{});
}

// A value drag from a source to a typed drop target, asked about through the wrappers only.
TEST(ElementDragWrappersTest, AValueDragCarriesItsValueToTheTarget) {
  std::vector<int> got;
  std::vector<bool> dragging, over;
  InputHarness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      Element src = Box(c).Size(100, 40).Drag(Card{7});
      Element dst = Box(c).Size(300, 100);
      dragging.push_back(src.Dragging());
      over.push_back(DragOver<Card>(dst).second);
      auto [v, ok] = Drop<Card>(dst);
      if (ok) got.push_back(v.n);
    });
  });
  h.frame();
  h.move(50, 20);
  h.down(50, 20);
  h.frame();
  EXPECT_FALSE(dragging.back());
  h.move(50, 60);
  h.frame();
  h.move(50, 90);
  h.frame();
  EXPECT_TRUE(dragging.back());
  EXPECT_TRUE(over.back());
  h.up(50, 90);
  dragging.clear();
  h.frame();
  EXPECT_EQ(got, std::vector<int>{7});
  ASSERT_FALSE(dragging.empty());
  EXPECT_FALSE(dragging.back());
  EXPECT_FALSE(over.back());
}

// DragData and DragDataFrom start native data drags through the window host.
TEST(ElementDragWrappersTest, DataSourcesStartNativeDrags) {
  for (bool fromFunction : {false, true}) {
    DropRecordingHost host;
    Harness h;
    h.e.host = &host;
    int made = 0;
    transfer::DragOptions opts;
    opts.Operations = transfer::kMove;
    h.view = [&](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        Element el = Box(c).Size(600, 40);
        if (fromFunction) {
          el.DragDataFrom(
              [&] {
                made++;
                return transfer::TextData("made");
              },
              {opts});
        } else {
          el.DragData(transfer::TextData("fixed"), {opts});
        }
      });
    };
    h.frame();
    Press(h.e, 100, 20);
    Move(h.e, 110, 20);
    ASSERT_EQ(host.starts.size(), 1u) << fromFunction;
    EXPECT_EQ(*host.starts[0].data.Read(transfer::kText), fromFunction ? "made" : "fixed");
    EXPECT_EQ(host.starts[0].opts.Operations, transfer::kMove);
    EXPECT_EQ(made, fromFunction ? 1 : 0);
  }
}

// File drags and drops arrive as surface events; the wrappers mark the target and report them.
TEST(ElementDragWrappersTest, FileDropsReachTheTargetUnderThePointer) {
  std::vector<std::vector<std::string>> dropped;
  bool over = false;
  InputHarness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      Box(c).Size(200, 100);
      Element t = Box(c).Size(200, 100);
      dropped.push_back(t.DroppedFiles());
      over = t.FileDragOver();
    });
  });
  h.frame();
  EXPECT_FALSE(h.send(K::FileDragOver, 50, 50));  // the first box takes no files
  EXPECT_TRUE(h.send(K::FileDragOver, 50, 150));
  h.frame();
  EXPECT_TRUE(over);
  h.send(K::FileDragLeave);
  h.frame();
  EXPECT_FALSE(over);
  platform::SurfaceEvent drop;
  drop.Kind = K::FileDrop;
  drop.X = 20;
  drop.Y = 120;
  drop.Files = {"/tmp/a.txt", "/tmp/b.txt"};
  EXPECT_TRUE(h.send(drop));
  dropped.clear();
  h.frame();
  ASSERT_EQ(dropped.size(), 2u);  // the pass that saw the files asked for one more
  EXPECT_EQ(dropped[0], (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
  EXPECT_TRUE(dropped[1].empty());
}

// A data drop target takes a native drop in the first format it prefers that the drag offers.
TEST(ElementDragWrappersTest, ADataDropIsDeliveredOnce) {
  std::vector<transfer::Drop> drops;
  InputHarness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      Element t = Box(c).Size(300, 200);
      if (auto d = t.DataDrop({{"text/html", "text/plain"}, transfer::kCopy})) drops.push_back(*d);
    });
  });
  h.frame();
  platform::DataDragEvent drag;
  drag.Offer = {{"text/plain"}, transfer::kCopy, 0};
  drag.Data = transfer::TextData("hello");
  platform::SurfaceEvent ev;
  ev.Kind = K::DataDragOver;
  ev.X = 100;
  ev.Y = 100;
  ev.Drag = &drag;
  EXPECT_TRUE(h.send(ev));
  EXPECT_EQ(drag.Formats, std::vector<transfer::Format>{"text/plain"});
  EXPECT_EQ(drag.Operation, transfer::kCopy);
  ev.Kind = K::DataDrop;
  EXPECT_TRUE(h.send(ev));
  h.frame();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(*drops[0].Data.Read(transfer::kText), "hello");
  EXPECT_EQ(drops[0].Operation, transfer::kCopy);
  h.frame();
  EXPECT_EQ(drops.size(), 1u);
}

// Draggable moves the element with the pointer and writes the offset to the bound point.
TEST(ElementDragWrappersTest, DraggableWritesItsOffset) {
  Point pos;
  Point shown;
  bool dragging = false;
  DraggableOptions opts;
  opts.Axis = DragHorizontal;
  InputHarness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      Box(c).Size(400, 300).Children([&] {
        Element el = Box(c).Size(50, 50).Draggable(&pos, opts);
        shown = el.DragOffset();
        dragging = el.Dragging();
      });
    });
  });
  h.frame();
  h.move(25, 25);
  h.down(25, 25);
  h.frame();
  EXPECT_FALSE(dragging);
  for (int i = 1; i <= 10; i++) {
    h.advance(16);
    h.move(25 + 6 * i, 25 + 3 * i);
    h.frame();
  }
  EXPECT_TRUE(dragging);
  EXPECT_FLOAT_EQ(pos.X, 60);
  EXPECT_FLOAT_EQ(pos.Y, 0);  // horizontal only
  EXPECT_EQ(shown, pos);
}

// The item and popover marks are read back in the pass that set them and are gone in the next.
TEST(ElementDragWrappersTest, MarksLastOnePass) {
  bool mark = true;
  std::vector<bool> seen;
  Harness h([&](Context& c) {
    Element a = Box(c).Size(10, 10);
    Element b = Box(c).Size(10, 10);
    if (mark) {
      N(a)->Highlighted(true);
      N(b)->MarkDismissed();
    }
    seen = {a.Highlighted(), a.Dismissed(), b.Highlighted(), b.Dismissed()};
  });
  h.frame();
  EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true}));
  mark = false;
  h.frame();
  EXPECT_EQ(seen, (std::vector<bool>{false, false, false, false}));
}

TEST(ElementDragWrappersDeathTest, MisuseStopsTheProgram) {
  Harness h;
  transfer::DragOptions a, b;
  h.view = [&](Context& c) { Box(c).DragData(transfer::TextData("x"), {a, b}); };
  EXPECT_DEATH(h.frame(), "ui: DragData expects at most one options value");
  Harness h2;
  h2.view = [&](Context& c) { Box(c).DragDataFrom(nullptr); };
  EXPECT_DEATH(h2.frame(), "ui: nil drag data source");
}

}  // namespace
}  // namespace navo::ui
