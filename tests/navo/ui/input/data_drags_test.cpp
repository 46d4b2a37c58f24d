// Native data drags from elements (through a recording host), native drags and drops arriving
// from outside, file drops, and the drop formats told to the surface.
#include <gtest/gtest.h>

#include "drag_support.h"
#include "harness.h"
#include "navo/ui/input/drops.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::DropRecordingHost;
using testing::Harness;
using testing::Move;
using testing::N;
using testing::Press;

// The value carried by drags inside the process. Targets ask for it by its C++ type, so a drag
// carrying an int does not match.
struct Tab {
  int n = 0;
};

using testing::kRed;

// src 0,0 600x40 (a data drag source) above outer 0,40 300x200 (takes text/plain by copy) which
// holds inner 0,40 100x100 (takes text/html by move, and Tab values), above files 0,240 200x100.
struct DataWindow {
  // Declared before the harness, and so destroyed after it, because the engine keeps a bare
  // pointer to this host.
  DropRecordingHost host;
  Harness h;
  Node *src = nullptr, *outer = nullptr, *inner = nullptr, *files = nullptr;
  // Switches read by the view; a change takes effect with the next frame, not at once.
  bool targets = true, innerDisabled = false, showSource = true;
  transfer::DragOptions options;
  bool withOptions = false;
  int dataCalls = 0;
  std::vector<transfer::Result> done;
  // per pass
  std::vector<std::string> seen;
  // Gets one entry on every pass, an empty one too, so its size also tells how many passes ran.
  std::vector<std::vector<std::string>> dropped;
  bool fileOver = false, tabOver = false;
  std::vector<transfer::Drop> outerDrops, innerDrops;
  DataWindow() {
    h.e.host = &host;
    options.Done = [this](const transfer::Result& r) { done.push_back(r); };
    // The view captures this, so a DataWindow must stay where it was built. On each pass it builds
    // the elements first and then registers source and targets on the nodes, picking up in the
    // same calls whatever was dropped.
    h.view = [this](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        if (showSource) src = N(Box(c).Key("src").Size(600, 40).Background(kRed));
        outer = N(Box(c).Size(300, 200).Children(
            [&] { inner = N(Box(c).Size(100, 100).Disabled(innerDisabled)); }));
        files = N(Box(c).Size(200, 100));
      });
      if (showSource) {
        auto fn = [this] {
          // Counts how often the data is asked for; it is made only when a drag starts, not on
          // each pass.
          dataCalls++;
          return transfer::TextData("dragged");
        };
        if (withOptions) {
          src->DragDataFrom(fn, {options});
        } else {
          // Without the test's own options the source still gets the Done callback, so the results
          // land in done either way.
          transfer::DragOptions o;
          o.Done = options.Done;
          src->DragDataFrom(fn, {o});
        }
      }
      if (targets) {
        // The call declares what the target takes and also returns a drop waiting for it. A pass
        // that skips it, as with targets off, offers none of these formats.
        if (auto d = outer->DataDrop({{"text/plain"}, transfer::kCopy})) outerDrops.push_back(*d);
        if (auto d = inner->DataDrop({{"text/html", std::string(transfer::kSession)}, transfer::kMove})) {
          innerDrops.push_back(*d);
        }
      }
      tabOver = DragOver<Tab>(inner).second;
      auto [tab, gotTab] = Drop<Tab>(inner);
      if (gotTab) seen.push_back("tab " + std::to_string(tab.n));
      dropped.push_back(files->DroppedFiles());
      fileOver = files->FileDragOver();
      h.e.overlays.endPass();
    };
    // The first frame runs here, so a test starts with the nodes set, the targets known and one
    // list of formats already sent.
    h.frame();
  }
};

TEST(DataDragTest, DropFormatsAreSentOnChangeOnly) {
  DataWindow w;
  w.targets = false;
  w.host.formats.clear();
  w.h.frame();
  using F = std::vector<transfer::Format>;
  // These three are offered even with no data target in the window. The lists are compared in
  // order, and the expected ones are sorted by name.
  F builtIn{"application/x-navo-drag-session", "application/x-navo-file-list", "text/uri-list"};
  ASSERT_EQ(w.host.formats.size(), 1u);
  EXPECT_EQ(w.host.formats[0], builtIn);
  w.h.frame();
  EXPECT_EQ(w.host.formats.size(), 1u);
  w.targets = true;
  w.h.frame();
  ASSERT_EQ(w.host.formats.size(), 2u);
  EXPECT_EQ(w.host.formats[1], (F{"application/x-navo-drag-session", "application/x-navo-file-list",
                                  "text/html", "text/plain", "text/uri-list"}));
  w.h.frame();
  EXPECT_EQ(w.host.formats.size(), 2u);
  // A disabled target's formats are not offered.
  w.innerDisabled = true;
  // Two frames run but the count may rise by one only: the list without text/html is sent once.
  w.h.frame();
  w.h.frame();
  ASSERT_EQ(w.host.formats.size(), 3u);
  EXPECT_EQ(w.host.formats[2], (F{"application/x-navo-drag-session", "application/x-navo-file-list",
                                  "text/plain", "text/uri-list"}));
}

TEST(DataDragTest, TheWalkFindsTheTargetThatTakesTheDrag) {
  // offered, ops and local describe the arriving drag; the fields after them are what must come
  // back. The drag is held at 50,90, inside both inner and outer. Inner is asked first, and outer
  // gets its turn when the formats or operations do not suit inner.
  struct Case {
    const char* name;
    std::vector<transfer::Format> offered;
    transfer::Operation ops;
    std::any local;
    bool taken;
    const char* target;  // "inner", "outer" or ""
    transfer::Operation op;
    std::vector<transfer::Format> formats;
  } cases[] = {
      {"move-only target under a copy-only source",
       {"text/html", "text/plain"},
       transfer::kCopy,
       {},
       true,
       "outer",
       transfer::kCopy,
       {"text/plain"}},
      {"move allowed",
       {"text/html"},
       transfer::kCopy | transfer::kMove,
       {},
       true,
       "inner",
       transfer::kMove,
       {"text/html"}},
      {"the session format never matches",
       {std::string(transfer::kSession)},
       transfer::kMove,
       {},
       false,
       "",
       0,
       {}},
      {"an in-process value",
       {std::string(transfer::kSession)},
       transfer::kCopy,
       Tab{4},
       true,
       "inner",
       transfer::kCopy,
       {}},
      {"an in-process value without copy",
       {std::string(transfer::kSession)},
       transfer::kMove,
       Tab{4},
       false,
       "",
       0,
       {}},
      {"a value of another type",
       {"text/plain"},
       transfer::kCopy,
       42,
       true,
       "outer",
       transfer::kCopy,
       {"text/plain"}},
  };
  for (const Case& k : cases) {
    DataWindow w;
    platform::DataDragEvent ev;
    ev.Offer = {k.offered, k.ops, 0};
    ev.Local = k.local;
    // Formats and Operation start with leftover values, so the checks below show that dragOver
    // overwrites them, with an empty list and 0 when nothing takes the drag.
    ev.Formats = {"stale"};
    ev.Operation = 3;
    EXPECT_EQ(w.h.e.drops.dragOver(&ev, 50, 90), k.taken) << k.name;
    uint64_t want = std::string(k.target) == "inner"   ? w.inner->id
                    : std::string(k.target) == "outer" ? w.outer->id
                                                       : 0;
    EXPECT_EQ(w.h.e.drops.dataOver, want) << k.name;
    EXPECT_EQ(ev.Operation, k.op) << k.name;
    EXPECT_EQ(ev.Formats, k.formats) << k.name;
    EXPECT_FLOAT_EQ(w.h.e.pointer.x, 50);
    w.h.frame();
    // The typed query answers only for an in-process value. The row "move allowed" also lands on
    // inner but carries none, so tabOver must stay false there.
    bool tabWanted = std::string(k.target) == "inner" && k.local.has_value();
    EXPECT_EQ(w.tabOver, tabWanted) << k.name;
    // Stands for the drag leaving. The engine lets go of the incoming drag at once, while the view
    // sees it gone on the next pass.
    w.h.e.drops.clearOver();
    EXPECT_EQ(w.h.e.drops.incoming, nullptr);
    w.h.frame();
    EXPECT_FALSE(w.tabOver) << k.name;
  }
}

TEST(DataDragTest, ADropDeliversTheNegotiatedFormatsOnce) {
  DataWindow w;
  platform::DataDragEvent ev;
  ev.Offer = {{"text/uri-list", "text/plain"}, transfer::kCopy | transfer::kMove, transfer::kMove};
  ev.Data = transfer::New({transfer::NewItem(
      {transfer::Bytes(transfer::kURIList, "https://a.example/"), transfer::Bytes(transfer::kText, "a")})});
  // The point 200,100 is inside outer but right of inner, which ends at x 100. Outer takes only
  // text/plain, so the text/uri-list part of the data is filtered out before delivery.
  EXPECT_TRUE(w.h.e.drops.drop(&ev, 200, 100));
  EXPECT_EQ(ev.Operation, transfer::kCopy);  // the outer target takes copies only
  w.h.frame();
  ASSERT_EQ(w.outerDrops.size(), 1u);  // seen by one pass only
  EXPECT_EQ(w.outerDrops[0].Operation, transfer::kCopy);
  EXPECT_EQ(w.outerDrops[0].Data.Formats(), std::vector<transfer::Format>{"text/plain"});
  EXPECT_EQ(*w.outerDrops[0].Data.Read(transfer::kText), "a");
  w.h.frame();
  EXPECT_EQ(w.outerDrops.size(), 1u);

  // Unreadable data refuses the drop.
  platform::DataDragEvent bad;
  // The text here comes from a function that fails. The drop has to read it before accepting,
  // since a refusal must return false and set the operation to 0.
  bad.Offer = {{"text/plain"}, transfer::kCopy, 0};
  bad.Data = transfer::New({transfer::NewItem(
      {transfer::Provided(transfer::kText, [] { return base::Result<std::string>(base::Fail("gone")); })})});
  EXPECT_FALSE(w.h.e.drops.drop(&bad, 200, 100));
  EXPECT_EQ(bad.Operation, 0);
  w.h.frame();
  EXPECT_EQ(w.outerDrops.size(), 1u);

  // An in-process value lands as a typed drop.
  platform::DataDragEvent local;
  local.Offer = {{std::string(transfer::kSession)}, transfer::kCopy, 0};
  local.Local = Tab{9};
  EXPECT_TRUE(w.h.e.drops.drop(&local, 50, 90));
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen, std::vector<std::string>{"tab 9"});
  // The value came through Drop<Tab> alone. Inner's DataDrop must not report it too, although it
  // lists the session format.
  EXPECT_TRUE(w.innerDrops.empty());

  // Nothing under the point takes it.
  EXPECT_FALSE(w.h.e.drops.drop(&ev, 700, 500));
  EXPECT_FALSE(w.h.e.drops.drop(nullptr, 50, 90));
}

TEST(DataDragTest, FileDropsAccumulateUntilTheNextPass) {
  DataWindow w;
  Engine& e = w.h.e;
  EXPECT_TRUE(e.drops.fileDrag(50, 300));
  w.h.frame();
  EXPECT_TRUE(w.fileOver);
  // A point outside the window means the files have left, so the target under the last point is
  // cleared.
  EXPECT_FALSE(e.drops.fileDrag(-1, -1));
  w.h.frame();
  EXPECT_FALSE(w.fileOver);
  // Both points lie in the files box, 0,240 200x100. The two drops come before a pass has run, so
  // their paths are joined in order of arrival.
  EXPECT_TRUE(e.drops.fileDrop({"/a", "/b"}, 50, 300));
  EXPECT_TRUE(e.drops.fileDrop({"/c"}, 60, 310));
  EXPECT_FALSE(e.drops.fileDrop({"/d"}, 700, 500));  // no target there
  EXPECT_FALSE(e.drops.fileDrop({}, 50, 300));       // no paths
  EXPECT_EQ(e.drops.dropOver, 0u);
  w.dropped.clear();
  w.h.frame();
  // The pass that saw the files asked for another, which sees none.
  ASSERT_EQ(w.dropped.size(), 2u);
  EXPECT_EQ(w.dropped[0], (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_TRUE(w.dropped[1].empty());
  w.dropped.clear();
  w.h.frame();
  EXPECT_TRUE(w.dropped[0].empty());
}

TEST(DataDragTest, AnElementStartsANativeDragWithItsImage) {
  DataWindow w;
  Engine& e = w.h.e;
  // The press is 5 units from the old edge of a later check: moving 2 units, to 597, starts
  // nothing, while 4 units, to 595, starts the drag.
  Press(e, 599, 20);
  Move(e, 597, 20);
  EXPECT_TRUE(w.host.starts.empty());  // below the threshold
  Move(e, 595, 20);
  ASSERT_EQ(w.host.starts.size(), 1u);
  EXPECT_EQ(w.dataCalls, 1);
  const testing::DragHostRecord& r = w.host.starts[0];
  EXPECT_EQ(*r.data.Read(transfer::kText), "dragged");
  EXPECT_FLOAT_EQ(r.x, 595);
  EXPECT_FLOAT_EQ(r.y, 20);
  ASSERT_TRUE(r.opts.Preview.has_value());
  // The picture of the 600 wide source is cut to 512 columns. The pointer near 595 lies beyond
  // that, so the hotspot is held at the last column, 511.
  EXPECT_EQ(r.opts.Preview->Width, 512);
  EXPECT_EQ(r.opts.Preview->Height, 40);
  EXPECT_EQ(r.opts.Hotspot.X, 511);
  EXPECT_EQ(r.opts.Hotspot.Y, 20);
  ASSERT_EQ(r.opts.Preview->Pixels.size(), 512u * 40u * 4u);
  // Looks at the first and the last pixel. The last starts at byte (511 + 39 * 512) * 4 = 81916 of
  // 81920, so the red reaches both corners of the cut picture.
  for (size_t at : {size_t{0}, (size_t{511} + 39 * 512) * 4}) {
    EXPECT_EQ(r.opts.Preview->Pixels[at], 255);
    EXPECT_EQ(r.opts.Preview->Pixels[at + 1], 0);
    EXPECT_EQ(r.opts.Preview->Pixels[at + 2], 0);
    EXPECT_EQ(r.opts.Preview->Pixels[at + 3], 255);
  }
  ASSERT_TRUE(e.drag.running());
  EXPECT_TRUE(e.drag->native);
  Move(e, 10, 300);  // the platform moves a native drag
  EXPECT_EQ(w.host.starts.size(), 1u);
  EXPECT_TRUE(e.drags.end());  // the release belongs to the native loop
  EXPECT_TRUE(e.drag.running());
  // Escape asks the platform to cancel; the end comes through Done, once.
  EXPECT_TRUE(e.drags.cancel());
  EXPECT_EQ(w.host.cancels, 1);
  r.opts.Done(transfer::Result{0, true, std::nullopt});
  r.opts.Done(transfer::Result{transfer::kCopy, false, std::nullopt});
  ASSERT_EQ(w.done.size(), 1u);
  EXPECT_TRUE(w.done[0].Canceled);
  EXPECT_FALSE(e.drag.running());
  // Finishing the drag also forgets the pressed element; the test sends no release that would do
  // it.
  EXPECT_EQ(e.pointer.pressed, nullptr);
}

TEST(DataDragTest, ARefusedStartEndsAtOnce) {
  DataWindow w;
  w.host.refuse = base::Error("navo: a native data drag is already active");
  Press(w.h.e, 100, 20);
  Move(w.h.e, 110, 20);
  ASSERT_EQ(w.done.size(), 1u);
  EXPECT_EQ(w.done[0].Operation, 0);
  // A refusal is told apart from a cancelled drag: Operation is 0 in both, but here Canceled is
  // false and Err holds the host's error.
  EXPECT_FALSE(w.done[0].Canceled);
  ASSERT_TRUE(w.done[0].Err.has_value());
  EXPECT_EQ(w.done[0].Err->Message(), "navo: a native data drag is already active");
  EXPECT_FALSE(w.h.e.drag.running());
  EXPECT_EQ(w.h.e.pointer.pressed, nullptr);
}

TEST(DataDragTest, TheApplicationsImageIsUsedAsGiven) {
  DataWindow w;
  w.withOptions = true;
  w.options.Preview = transfer::Image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  w.options.Hotspot = {1, 0};
  w.options.Operations = transfer::kMove;
  // The source took its options on the last pass, so another frame is needed before the new ones
  // count.
  w.h.frame();
  Press(w.h.e, 100, 20);
  Move(w.h.e, 110, 20);
  ASSERT_EQ(w.host.starts.size(), 1u);
  EXPECT_EQ(w.host.starts[0].opts.Preview->Width, 2);
  // Byte 4 is the first of the second pixel, at four bytes each; finding 5 there shows the pixels
  // were passed on unchanged.
  EXPECT_EQ(w.host.starts[0].opts.Preview->Pixels[4], 5);
  EXPECT_EQ(w.host.starts[0].opts.Hotspot.X, 1);
  EXPECT_EQ(w.host.starts[0].opts.Operations, transfer::kMove);
}

TEST(DataDragTest, ASourceThatGoesAwayCancelsItsDrag) {
  DataWindow w;
  Press(w.h.e, 100, 20);
  Move(w.h.e, 110, 20);
  ASSERT_EQ(w.host.starts.size(), 1u);
  // A frame that still builds the source leaves the drag alone; only the pass without it asks the
  // host to cancel.
  w.h.frame();
  EXPECT_EQ(w.host.cancels, 0);
  w.showSource = false;
  w.h.frame();
  EXPECT_EQ(w.host.cancels, 1);
  // Closing the window cancels a native drag and forgets it.
  w.showSource = true;
  w.h.frame();
  // The host never called Done, so the drag was still running after the first cancel. Closing asks
  // once more and then drops the drag without waiting for an answer.
  w.h.e.close();
  EXPECT_EQ(w.host.cancels, 2);
  EXPECT_FALSE(w.h.e.drag.running());
}

TEST(DataDragDeathTest, MisuseStopsTheProgram) {
  Harness h;
  transfer::DragOptions a, b;
  h.view = [&](Context& c) { N(Box(c))->DragData(transfer::TextData("x"), {a, b}); };
  // The statement runs in a child process, so the abort does not end the test run. The second case
  // uses a harness of its own.
  EXPECT_DEATH(h.frame(), "ui: DragData expects at most one options value");
  Harness h2;
  h2.view = [&](Context& c) { N(Box(c))->DragDataFrom(nullptr); };
  EXPECT_DEATH(h2.frame(), "ui: nil drag data source");
}

}  // namespace
}  // namespace navo::ui
