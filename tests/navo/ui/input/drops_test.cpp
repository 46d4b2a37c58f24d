// Typed drop targets on the engine's drag records: a target takes only its value type, a drop
// is reported once, and the end of a platform drag calls the source's Done once.
#include <gtest/gtest.h>

#include "harness.h"
#include "navo/ui/input/drops.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

struct TabValue {
  int tab = 0;
};
struct RailValue {
  std::string root;
};

// An outer target for rail values around an inner one for tab values.
struct DropWindow {
  Harness h;
  Node *outer = nullptr, *inner = nullptr;
  std::vector<std::pair<std::string, bool>> seen;  // per pass: what each target reported
  DropWindow() {
    h.view = [this](Context& c) {
      Box(c).Size(800, 600).Children(
          [&] { outer = N(Box(c).Size(300, 300).Children([&] { inner = N(Box(c).Size(100, 100)); })); });
      auto [tab, tabOver] = DragOver<TabValue>(inner);
      auto [rail, railOver] = DragOver<RailValue>(outer);
      auto [dropped, got] = Drop<TabValue>(inner);
      auto [droppedRail, gotRail] = Drop<RailValue>(outer);
      std::string s;
      if (tabOver) s += "over inner " + std::to_string(tab.tab) + ";";
      if (railOver) s += "over outer " + rail.root + ";";
      if (got) s += "drop inner " + std::to_string(dropped.tab) + ";";
      if (gotRail) s += "drop outer " + droppedRail.root + ";";
      seen.push_back({s, h.e.consumed});
      h.e.overlays.endPass();
    };
    h.frame();
  }
  std::vector<uint64_t> chain() { return {inner->id, outer->id}; }
};

TEST(TypedDropTest, ATargetTakesOnlyItsType) {
  DropWindow w;
  EXPECT_EQ(DropTargetIn(w.h.e, w.chain(), std::any(TabValue{3})), w.inner->id);
  EXPECT_EQ(DropTargetIn(w.h.e, w.chain(), std::any(RailValue{"/p"})), w.outer->id);
  EXPECT_EQ(DropTargetIn(w.h.e, w.chain(), std::any(42)), 0u);
  // A disabled target is passed by.
  w.h.e.states.find(w.inner->id)->flags |= flagDisabled;
  EXPECT_EQ(DropTargetIn(w.h.e, w.chain(), std::any(TabValue{3})), 0u);
}

TEST(TypedDropTest, DragOverFollowsTheDrag) {
  DropWindow w;
  w.h.e.drag.start(0, {});
  w.h.e.drag->value = TabValue{7};
  w.h.e.drag->over = w.inner->id;
  w.seen.clear();
  w.h.frame();
  ASSERT_FALSE(w.seen.empty());
  EXPECT_EQ(w.seen[0].first, "over inner 7;");
  // Over the outer element, a tab value is nothing to it.
  w.h.e.drag->over = w.outer->id;
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen[0].first, "");
  // Canceled: over nobody.
  w.h.e.drag->over = w.inner->id;
  w.h.e.drag->canceled = true;
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen[0].first, "");
  // A platform drag over the window carries its local value.
  w.h.e.drag.reset();
  platform::DataDragEvent ev;
  ev.Local = RailValue{"/q"};
  w.h.e.drops.incoming = &ev;
  w.h.e.drops.dataOver = w.outer->id;
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen[0].first, "over outer /q;");
  w.h.e.drops.incoming = nullptr;
}

TEST(TypedDropTest, ADropIsReportedOnce) {
  DropWindow w;
  DeliverDrop(w.h.e, w.inner->id, TabValue{9});
  w.seen.clear();
  w.h.frame();
  // The pass that saw the drop asked for another; that one and the next frame see nothing.
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[0], (std::pair<std::string, bool>{"drop inner 9;", true}));
  EXPECT_EQ(w.seen[1].first, "");
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen[0].first, "");
  // A value of another type is not a drop for the tab target.
  DeliverDrop(w.h.e, w.inner->id, RailValue{"/r"});
  w.seen.clear();
  w.h.frame();
  EXPECT_EQ(w.seen[0].first, "");
}

// A drop delivered to an element that a pass does not build waits for the pass that builds it.
TEST(TypedDropTest, ADropWaitsForAPassThatBuildsItsTarget) {
  Harness h;
  bool skipFirstPass = false;
  uint64_t target = 0;
  std::vector<std::string> seen;  // per pass
  h.view = [&](Context& c) {
    if (skipFirstPass && h.e.pass == 0) {
      h.e.consumed = true;  // another pass follows
      seen.push_back("unbuilt");
      h.e.overlays.endPass();
      return;
    }
    Node* inner = N(Box(c).Size(100, 100));
    target = inner->id;
    auto [dropped, got] = Drop<TabValue>(inner);
    seen.push_back(got ? "drop " + std::to_string(dropped.tab) : "");
    h.e.overlays.endPass();
  };
  h.frame();
  skipFirstPass = true;
  DeliverDrop(h.e, target, TabValue{4});
  seen.clear();
  h.frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"unbuilt", "drop 4", ""}));
  EXPECT_TRUE(h.e.states.dropHolders.empty());
}

TEST(TypedDropTest, DoneRunsOnceForEveryEnding) {
  struct Case {
    const char* name;
    transfer::Result result;
  } cases[] = {
      {"dropped", {transfer::kMove, false, std::nullopt}},
      {"canceled", {0, true, std::nullopt}},
      {"failed start", {0, false, base::Error("drag: no pointer grab")}},
  };
  for (const Case& k : cases) {
    DropWindow w;
    w.h.e.drag.start(0, {});
    w.h.e.drag->native = true;
    w.h.e.pointer.pressed = w.h.e.states.find(w.outer->id);
    w.h.e.drops.dataOver = w.inner->id;
    std::vector<transfer::Result> done;
    w.h.e.drags.dataDone(k.result, [&](const transfer::Result& r) { done.push_back(r); });
    ASSERT_EQ(done.size(), 1u) << k.name;
    EXPECT_EQ(done[0].Operation, k.result.Operation) << k.name;
    EXPECT_EQ(done[0].Canceled, k.result.Canceled) << k.name;
    EXPECT_EQ(done[0].Err.has_value(), k.result.Err.has_value()) << k.name;
    EXPECT_FALSE(w.h.e.drag.running()) << k.name;
    EXPECT_EQ(w.h.e.pointer.pressed, nullptr) << k.name;
    EXPECT_EQ(w.h.e.drops.dataOver, 0u) << k.name;
  }
}

// A window whose platform drags end when the test says, or fail to start.
struct DragHost : Host {
  bool refuse = false;
  bool alsoCompleteOnRefusal = false;
  std::function<void(const transfer::Result&)> done;
  std::any local;
  base::Status startDataDrag(const transfer::Data&, std::any l, const transfer::DragOptions& opts, float,
                             float) override {
    std::function<void(const transfer::Result&)> d = opts.Done;
    local = std::move(l);
    if (refuse) {
      if (alsoCompleteOnRefusal) d(transfer::Result{0, true, std::nullopt});
      return base::Fail(base::Error("drag: no pointer grab"));
    }
    done = std::move(d);
    return base::Ok();
  }
};

TEST(TypedDropTest, PlatformDragEndsOnceWhateverTheOutcome) {
  struct Case {
    const char* name;
    bool refuse, alsoComplete;
    int endings;  // how often the host reports the end
    transfer::Result end;
    bool wantErr, wantCanceled;
  } cases[] = {
      {"dropped", false, false, 2, {transfer::kCopy, false, std::nullopt}, false, false},
      {"canceled", false, false, 1, {0, true, std::nullopt}, false, true},
      {"failed start", true, false, 0, {}, true, false},
      {"failed start reported twice", true, true, 0, {}, false, true},
  };
  for (const Case& k : cases) {
    DragHost host;
    host.refuse = k.refuse;
    host.alsoCompleteOnRefusal = k.alsoComplete;
    Harness h;
    h.e.host = &host;
    std::vector<transfer::Result> done;
    transfer::DragOptions opts;
    opts.Done = [&](const transfer::Result& r) { done.push_back(r); };
    h.e.drags.startData(7, TabValue{4}, transfer::Data{}, opts);
    if (!k.refuse) {
      // The local value travels with the drag; the drag is in progress until the end.
      ASSERT_NE(std::any_cast<TabValue>(&host.local), nullptr) << k.name;
      EXPECT_EQ(std::any_cast<TabValue>(host.local).tab, 4) << k.name;
      EXPECT_TRUE(h.e.drag.running()) << k.name;
      EXPECT_TRUE(done.empty()) << k.name;
      for (int i = 0; i < k.endings; i++) host.done(k.end);
    }
    ASSERT_EQ(done.size(), 1u) << k.name;
    EXPECT_EQ(done[0].Err.has_value(), k.wantErr) << k.name;
    EXPECT_EQ(done[0].Canceled, k.wantCanceled) << k.name;
    EXPECT_FALSE(h.e.drag.running()) << k.name;
  }
}

}  // namespace
}  // namespace navo::ui
