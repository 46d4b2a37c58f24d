// The frame loop's hooks for the inspector, the id lookup that lives for one frame, and clicks
// held back for the next pass; and the value input of controls bound to a bool.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "frame_host.h"
#include "harness.h"
#include "host_support.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/input/toggle.h"

namespace navo::ui::testing {
namespace {

using namespace std::chrono_literals;

TEST(InspectorHooksTest, PanelWidthsLeaveTheApplicationItsShare) {
  struct Case {
    bool open;
    float window, stored;
    float app, storedAfter;
  };
  const Case cases[] = {
      {false, 1000, 0, 1000, 0},   {true, 1000, 0, 580, 420}, {true, 1000, 100, 740, 100},
      {true, 1000, 900, 160, 900}, {true, 500, 0, 250, 420},  {true, 500, 300, 250, 300},
      {true, 100, 0, 50, 420},
  };
  for (const Case& c : cases) {
    float seen = -1;
    Harness h([&](Context& ctx) { seen = ctx.Size().first; });
    h.e.insp.open = c.open;
    h.e.insp.width = c.stored;
    h.frame(c.window, 300);
    EXPECT_EQ(seen, c.app) << c.window << " " << c.stored;
    EXPECT_EQ(h.e.insp.appW, c.app) << c.window << " " << c.stored;
    EXPECT_EQ(h.e.build.root->w, c.app) << c.window << " " << c.stored;
    EXPECT_EQ(h.e.insp.width, c.storedAfter) << c.window << " " << c.stored;
  }
}

TEST(InspectorHooksTest, TimesOfFullAndRepaintOnlyFramesGoToTheHistory) {
  base::FakeClock lapClock;
  FrameHarness h([&](Context& c) {
    Box(c).Size(10, 10);
    lapClock.Advance(2ms);  // build time
  });
  h.host.sz = {800, 600, 1};
  h.e.insp.clock = &lapClock;
  // Closed: nothing is recorded.
  h.frameEvent();
  EXPECT_EQ(h.e.insp.frames, 0);
  h.e.insp.open = true;
  h.frameEvent();
  ASSERT_EQ(h.e.insp.frames, 1);
  EXPECT_EQ(h.e.insp.history[0], (Inspector::Times{2ms, 0ms, 0ms}));
  // A repaint-only frame records no build or layout time.
  h.e.schedule.repainting = true;
  h.e.schedule.next();
  ASSERT_TRUE(h.e.repaintOnly(h.host.sz));
  int views = h.views;
  h.frameEvent();
  EXPECT_EQ(h.views, views);
  ASSERT_EQ(h.e.insp.frames, 2);
  EXPECT_EQ(h.e.insp.history[1], (Inspector::Times{0ms, 0ms, 0ms}));
  // The ring holds the last 120 frames.
  for (int i = 0; i < 119; i++) h.frameEvent();
  EXPECT_EQ(h.e.insp.frames, 121);
  EXPECT_EQ(h.e.insp.history[0], (Inspector::Times{2ms, 0ms, 0ms}));
}

TEST(InspectorHooksTest, TheConnectionTogglesOnlyAllowedDeveloperTools) {
  for (bool allowed : {false, true}) {
    base::FakeClock clock;
    float seen = -1;
    Content content = View([&](Context& c) { seen = c.Size().first; });
    support::HeadlessWindow w;
    w.Surface().size = {1000, 400, 1};
    w.Conn().DevTools = allowed;
    content.AttachContent(&w.Conn(), clock);
    platform::SurfaceEvent paint;
    paint.Kind = platform::SurfaceEventKind::Paint;
    w.Send(paint);
    EXPECT_EQ(seen, 1000);
    int requests = w.Surface().frameRequests;
    w.Conn().ToggleDevTools();
    EXPECT_EQ(w.Surface().frameRequests, requests + (allowed ? 1 : 0)) << allowed;
    w.Send(paint);
    EXPECT_EQ(seen, allowed ? 580 : 1000) << allowed;
    w.Conn().ToggleDevTools();
    w.Send(paint);
    EXPECT_EQ(seen, 1000) << allowed;
    w.Conn().Detach();
  }
}

TEST(ByIDTest, FilledOnDemandAndEmptiedAfterEveryFullFrame) {
  Harness h;
  uint64_t a = 0, b = 0;
  Node *first = nullptr, *second = nullptr;
  size_t during = 0;
  h.view = [&](Context& c) {
    Column(c).Children([&] {
      a = Box(c).ID();
      b = Text(c, "b").ID();
      Box(c).Children([&] { first = N(Box(c.Key("k"))); });
      Box(c).Children([&] { second = N(Box(c.Key("k"))); });
    });
    auto& m = h.e.elementIndex.fill(h.e.build.root);
    during = m.size();
    EXPECT_EQ(m.at(a)->id, a);
    EXPECT_EQ(m.at(b)->text, "b");
    EXPECT_EQ(m.at(1), h.e.build.root);
    // Distinct parents give distinct keyed ids.
    EXPECT_NE(first->id, second->id);
  };
  h.frame();
  EXPECT_EQ(during, 8u);  // the root, the column and its six descendants
  EXPECT_TRUE(h.e.elementIndex.empty());
}

TEST(ByIDTest, ALaterElementWithTheSameIDWins) {
  Harness h;
  Node *early = nullptr, *late = nullptr;
  Node* found = nullptr;
  h.view = [&](Context& c) {
    early = N(Box(c.Key("same")));
    late = N(Box(c.Key("same")));  // a duplicate key: the same id
    found = h.e.elementIndex.fill(h.e.build.root).at(early->id);
  };
  h.frame();
  ASSERT_EQ(early->id, late->id);
  EXPECT_EQ(found, late);
}

TEST(ClickLaterTest, AHeldBackClickIsSeenByTheNextPassOnly) {
  Harness h;
  std::vector<std::pair<int, bool>> clicked;  // pass, Clicked
  uint64_t id = 0;
  h.view = [&](Context& c) {
    Element b = Box(c).Size(10, 10);
    id = b.ID();
    clicked.push_back({h.e.pass, b.Clicked()});
    if (h.e.pass == 0 && h.e.frame == 2) {
      h.e.pointer.clickLater.push_back(id);
      h.e.pointer.clickLater.push_back(12345);  // no state: ignored
      h.e.consumed = true;
    }
  };
  h.frame();
  clicked.clear();
  h.e.states[id]->clickMods = Modifiers::kCtrl;
  h.frame();
  EXPECT_EQ(clicked, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
  EXPECT_EQ(h.e.states[id]->clickMods, Modifiers::kNone);
  EXPECT_TRUE(h.e.pointer.clickLater.empty());
}

TEST(PruneTest, APlatformDragEndsWhenItsSourceIsNotBuiltEvenIfKept) {
  struct CancelHost : RecordingHost {
    int cancels = 0;
    void cancelDataDrag() override { cancels++; }
  };
  for (bool kept : {false, true}) {
    CancelHost host;
    base::FakeClock clock;
    bool build = true;
    uint64_t src = 0;
    Engine e(
        [&](Context& c) {
          if (build) {
            src = Box(c).Size(10, 10).ID();
          } else if (kept) {
            e.states.kept.push_back(src);
          }
        },
        &host, &clock);
    e.runFrame(100, 100);
    e.drag.start(src, {}).native = true;
    e.runFrame(100, 100);
    EXPECT_EQ(host.cancels, 0) << kept;  // still built
    build = false;
    e.runFrame(100, 100);
    EXPECT_EQ(e.states.find(src) != nullptr, kept);
    EXPECT_EQ(host.cancels, 1) << kept;
    e.runFrame(100, 100);
    EXPECT_EQ(host.cancels, 1) << kept;  // once
  }
}

TEST(CloseTest, FocusBoundVariablesAreDropped) {
  Harness h;
  int field = 0;
  h.view = [&](Context& c) { Box(c).Size(20, 20).FocusBind(&field, 1); };
  h.frame();
  EXPECT_EQ(h.e.focusState.fields.size(), 1u);
  h.e.close();
  EXPECT_TRUE(h.e.focusState.fields.empty());
}

TEST(ToggleInputTest, AClickInvertsTheVariableInTheSamePass) {
  Harness h;
  bool on = false;
  std::vector<std::pair<bool, bool>> seen;  // value, Changed right after the builder
  uint64_t id = 0;
  int changes = 0;
  h.view = [&](Context& c) {
    Element box = Box(c).Size(10, 10).OnChange([&] { changes++; });
    id = box.ID();
    bindToggle(N(box), &on);
    seen.push_back({on, box.Changed()});
  };
  h.frame();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_NE(h.e.states[id]->flags & flagPress, 0u);
  seen.clear();
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  // Inverted and changed in the pass that saw the click; the next pass sees no change.
  EXPECT_TRUE(on);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, true));
  EXPECT_EQ(seen[1], std::make_pair(true, false));
  EXPECT_EQ(changes, 1);
  seen.clear();
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  EXPECT_FALSE(on);
  h.frame();
  EXPECT_FALSE(on);  // no click, no change
}

TEST(ToggleInputTest, ADisabledControlKeepsItsValue) {
  Harness h;
  bool on = false;
  uint64_t id = 0;
  h.view = [&](Context& c) {
    Box(c).Disabled(true).Children([&] {
      Element box = Box(c).Size(10, 10);
      id = box.ID();
      bindToggle(N(box), &on);
    });
  };
  h.frame();
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  EXPECT_FALSE(on);
}

}  // namespace
}  // namespace navo::ui::testing

namespace navo::ui::testing {
namespace {

TEST(ServicesDataTest, ClipboardDataRoundTripsThroughTheWindow) {
  Hosted h;
  Services svc = h.e->publicContext->Services();
  base::Result<transfer::Data> url = transfer::URLData("https://example.org/a");
  ASSERT_TRUE(url);
  ASSERT_TRUE(svc.WriteClipboardData(*url));
  EXPECT_EQ(svc.ClipboardFormats(),
            (std::vector<transfer::Format>{std::string(transfer::kURIList), std::string(transfer::kText)}));
  // Only the formats asked for come back.
  base::Result<transfer::Data> got = svc.ReadClipboardData({std::string(transfer::kText)});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Formats(), std::vector<transfer::Format>{std::string(transfer::kText)});
  EXPECT_EQ(*got->Read(transfer::kText), "https://example.org/a");
  // A closed window answers empty data.
  h.e->close();
  base::Result<transfer::Data> closed = svc.ReadClipboardData();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->Empty());
  EXPECT_TRUE(svc.ClipboardFormats().empty());
}

}  // namespace
}  // namespace navo::ui::testing

namespace navo::ui::testing {
namespace {

TEST(CommitGroupsTest, ANestedFocusGroupBelongsToTheOuterOne) {
  Node *outer = nullptr, *inner = nullptr, *a = nullptr, *b = nullptr;
  Harness h([&](Context& c) {
    Element o = Row(c).Children([&] {
      a = N(Box(c).Size(30, 20).Focusable());
      Element i = Row(c).Children([&] { b = N(Box(c).Size(30, 20).Focusable()); });
      inner = N(i)->FocusGroup(Horizontal);
    });
    outer = N(o)->FocusGroup(Horizontal);
  });
  h.frame();
  ASSERT_EQ(h.e.focus.groups.size(), 1u);
  EXPECT_EQ(h.e.focus.groups[0].id, outer->id);
  ASSERT_EQ(h.e.focus.order, (std::vector<uint64_t>{a->id, b->id}));
  EXPECT_EQ(h.e.focus.scopes[0].group, outer->id);
  EXPECT_EQ(h.e.focus.scopes[1].group, outer->id);
  EXPECT_NE(inner->id, outer->id);
}

}  // namespace
}  // namespace navo::ui::testing
