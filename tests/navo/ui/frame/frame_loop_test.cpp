#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "frame_host.h"
#include "harness.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/selectable.h"

namespace navo::ui::testing {
namespace {

using namespace std::chrono_literals;
using K = platform::SurfaceEventKind;

TEST(FrameLoopTest, PassesRunWhileInputIsConsumed) {
  for (bool consume : {false, true}) {
    FrameHarness h([&](Context& c) {
      Box(c).Size(10, 10);
      if (consume) h.e.consumed = true;
    });
    h.frameEvent();
    EXPECT_EQ(h.views, consume ? 3 : 1) << consume;
    EXPECT_EQ(h.e.schedule.passesRun, consume ? 3 : 1) << consume;
    EXPECT_EQ(h.host.presents, 1);
    // A third consuming pass asks for nothing more.
    EXPECT_EQ(h.host.frameRequests, 0);
  }
}

TEST(FrameLoopTest, CloseInsideTheViewSkipsLayoutPaintAndPresent) {
  Node* box = nullptr;
  FrameHarness h([&](Context& c) {
    box = N(Box(c).Size(10, 10));
    h.e.close();
  });
  uint64_t paints = h.e.painting.paints;
  h.frameEvent();
  EXPECT_EQ(h.views, 1);
  EXPECT_EQ(box->w, 0);  // not laid out
  EXPECT_EQ(h.e.painting.paints, paints);
  EXPECT_EQ(h.host.presents, 0);
  EXPECT_TRUE(h.e.closed);
  EXPECT_FALSE(h.e.inFrame);
  // The close stopped both timers; a closed engine runs no frames.
  ASSERT_FALSE(h.host.repaintTimers.empty());
  EXPECT_EQ(h.host.repaintTimers.back(), Time{});
  EXPECT_EQ(h.host.afterTimers.back(), Time{});
  h.frameEvent();
  EXPECT_EQ(h.views, 1);
}

TEST(FrameLoopTest, ElementsOfTheFirstPassOnlyLoseTheirState) {
  uint64_t early = 0, steady = 0;
  FrameHarness h([&](Context& c) {
    steady = N(Box(c.Key("steady")))->id;
    if (h.e.pass == 0) {
      early = N(Box(c.Key("early")))->id;
      h.e.consumed = true;
    }
  });
  h.frameEvent();
  EXPECT_EQ(h.e.schedule.passesRun, 2);
  EXPECT_NE(h.e.states.find(steady), nullptr);
  EXPECT_EQ(h.e.states.find(early), nullptr);
}

TEST(FrameLoopTest, ReleasedStatesRefillTheReuseListUpTo256) {
  int n = 300;
  FrameHarness h([&](Context& c) {
    for (int i = 0; i < n; i++) Box(c);
  });
  h.frameEvent();
  ASSERT_EQ(h.e.states.size(), 301u);
  ASSERT_TRUE(h.e.states.free.empty());
  n = 0;
  h.frameEvent();
  EXPECT_EQ(h.e.states.size(), 1u);  // the root
  EXPECT_EQ(h.e.states.free.size(), 256u);
  // New elements take their states from the list.
  n = 10;
  h.frameEvent();
  EXPECT_EQ(h.e.states.free.size(), 246u);
}

// Whether the frame event after a frame that asked for a repaint runs a repaint-only frame.
TEST(FrameLoopTest, RepaintOnlyUnlessSomethingChanged) {
  struct Case {
    const char* name;
    std::function<void(FrameHarness&, text::System&)> change;
    bool repaintOnly;
  };
  const Case cases[] = {
      {"nothing", [](FrameHarness&, text::System&) {}, true},
      {"width", [](FrameHarness& h, text::System&) { h.host.sz.w = 700; }, false},
      {"height", [](FrameHarness& h, text::System&) { h.host.sz.h = 500; }, false},
      {"scale", [](FrameHarness& h, text::System&) { h.host.sz.scale = 2; }, false},
      {"text generation", [](FrameHarness&, text::System& ts) { ts.SetLanguage("de"); }, false},
      {"pointer event", [](FrameHarness& h, text::System&) { h.send(K::PointerMove); }, false},
      {"key event", [](FrameHarness& h, text::System&) { h.send(K::KeyDown); }, false},
      {"content changed", [](FrameHarness& h, text::System&) { h.e.changed(); }, false},
  };
  for (const Case& tc : cases) {
    text::System ts;
    bool ask = true;
    FrameHarness h([&](Context& c) {
      Box(c).Size(10, 10);
      if (ask) h.e.schedule.repainting = true;
    });
    h.e.painting.text = &ts;
    h.frameEvent();
    EXPECT_TRUE(h.e.schedule.redraw) << tc.name;
    EXPECT_EQ(h.host.frameRequests, 1) << tc.name;
    ask = false;
    tc.change(h, ts);
    h.frameEvent();
    EXPECT_EQ(h.views, tc.repaintOnly ? 1 : 2) << tc.name;
    EXPECT_EQ(h.host.presents, 2) << tc.name;
    EXPECT_EQ(h.e.frame, tc.repaintOnly ? 1u : 2u) << tc.name;
  }
}

TEST(FrameLoopTest, RequestEventAsksForAFullFrame) {
  bool ask = true;
  FrameHarness h([&](Context& c) {
    Box(c);
    if (ask) h.e.schedule.repainting = true;
  });
  h.frameEvent();
  ask = false;
  ASSERT_TRUE(h.e.schedule.redraw);
  h.send(K::Resized);
  EXPECT_FALSE(h.e.schedule.redraw);
  EXPECT_EQ(h.host.frameRequests, 2);
  h.frameEvent();
  EXPECT_EQ(h.views, 2);
}

TEST(FrameLoopTest, NoRootMeansAFullFrame) {
  FrameHarness h([](Context& c) { Box(c); });
  h.e.schedule.redraw = true;  // as if a repaint were pending
  h.frameEvent();
  EXPECT_EQ(h.views, 1);
}

TEST(FrameLoopTest, RepaintTimerToleratesOneMillisecondEarly) {
  bool ask = true;
  Time due{};
  FrameHarness h([&](Context& c) {
    Box(c).Size(10, 10);
    if (ask) h.e.schedule.repaintAt = due = h.clock.Now() + 10ms;
  });
  h.frameEvent();
  ask = false;
  EXPECT_EQ(h.host.frameRequests, 0);
  ASSERT_FALSE(h.host.repaintTimers.empty());
  EXPECT_EQ(h.host.repaintTimers.back(), due);
  EXPECT_EQ(h.e.schedule.repaintDue, due);

  h.clock.Advance(8ms);  // 2 ms early
  h.e.schedule.repaintNow();
  EXPECT_EQ(h.host.frameRequests, 0);
  EXPECT_EQ(h.e.schedule.repaintDue, due);

  h.clock.Advance(1500us);  // 0.5 ms early
  h.e.schedule.repaintNow();
  EXPECT_EQ(h.host.frameRequests, 1);
  EXPECT_EQ(h.e.schedule.repaintDue, Time{});
  h.frameEvent();
  EXPECT_EQ(h.views, 1);  // repaint-only
  EXPECT_EQ(h.host.presents, 2);
  // Nothing asked again: the repaint timer is stopped.
  EXPECT_EQ(h.host.repaintTimers.back(), Time{});
}

TEST(FrameLoopTest, OccludedWindowHoldsFramesUntilReleased) {
  struct Case {
    const char* name;
    std::function<void(Engine&)> ask;
  };
  const Case cases[] = {
      {"animating", [](Engine& e) { e.schedule.animating = true; }},
      {"repainting", [](Engine& e) { e.schedule.repainting = true; }},
      {"repaint time", [](Engine& e) { e.schedule.repaintAt = e.now() + 5ms; }},
  };
  for (const Case& tc : cases) {
    bool ask = true;
    FrameHarness h([&](Context& c) {
      Box(c);
      if (ask) tc.ask(h.e);
    });
    h.host.isOccluded = true;
    h.frameEvent();
    ask = false;
    EXPECT_TRUE(h.e.schedule.held) << tc.name;
    EXPECT_EQ(h.host.frameRequests, 0) << tc.name;
    EXPECT_EQ(h.host.repaintTimers.back(), Time{}) << tc.name;
    // Another event does not release held frames; kind 20 does, once.
    h.send(K::PointerMove);
    EXPECT_TRUE(h.e.schedule.held) << tc.name;
    h.host.isOccluded = false;
    h.send(K::Visible);
    EXPECT_FALSE(h.e.schedule.held) << tc.name;
    EXPECT_EQ(h.host.frameRequests, 1) << tc.name;
    h.send(K::Visible);
    EXPECT_EQ(h.host.frameRequests, 1) << tc.name;
  }
}

TEST(FrameLoopTest, NextFrameOutcomes) {
  // animating: a full frame at once; repainting: redraw and a frame; repaintAt: redraw and the
  // timer; none: nothing.
  struct Case {
    const char* name;
    std::function<void(Engine&)> ask;
    int requests;
    bool redraw, timer;
  };
  const Case cases[] = {
      {"animating", [](Engine& e) { e.schedule.animating = true; }, 1, false, false},
      {"animating and repainting", [](Engine& e) { e.schedule.animating = e.schedule.repainting = true; }, 1,
       false, false},
      {"repainting", [](Engine& e) { e.schedule.repainting = true; }, 1, true, false},
      {"repaint time", [](Engine& e) { e.schedule.repaintAt = e.now() + 5ms; }, 0, true, true},
      {"none", [](Engine&) {}, 0, false, false},
  };
  for (const Case& tc : cases) {
    FrameHarness h([&](Context& c) {
      Box(c);
      tc.ask(h.e);
    });
    h.frameEvent();
    EXPECT_EQ(h.host.frameRequests, tc.requests) << tc.name;
    EXPECT_EQ(h.e.schedule.redraw, tc.redraw) << tc.name;
    EXPECT_EQ(h.host.repaintTimers.back() != Time{}, tc.timer) << tc.name;
  }
}

TEST(FrameLoopTest, RequestsDuringAFrame) {
  // A frame request made while the frame runs is dropped; a content change is not.
  for (bool change : {false, true}) {
    bool ask = true;
    FrameHarness h([&](Context& c) {
      Box(c);
      if (!ask) return;
      if (change) {
        h.e.changed();
      } else {
        h.e.requestFrame();
      }
    });
    h.frameEvent();
    EXPECT_EQ(h.host.frameRequests, change ? 1 : 0) << change;
  }
}

TEST(FrameLoopTest, ThemeIsAskedOncePerChange) {
  Color background;
  FrameHarness h([&](Context& c) { background = c.Theme()->Background; });
  h.frameEvent();
  h.frameEvent();
  EXPECT_EQ(h.host.darkQueries, 1);
  EXPECT_EQ(h.host.prefQueries, 1);
  Color light = background;
  // The system turned dark: the connection's theme callback forgets the answers and asks for a
  // frame, which a running frame does not swallow.
  h.host.darkMode = true;
  h.view = [&](Context& c) {
    background = c.Theme()->Background;
    h.e.themeState.forget();
    h.e.changed();
    h.view = [&](Context& c2) { background = c2.Theme()->Background; };
  };
  h.frameEvent();
  EXPECT_EQ(h.host.frameRequests, 1);
  h.frameEvent();
  EXPECT_EQ(h.host.darkQueries, 2);
  EXPECT_EQ(h.host.prefQueries, 2);
  EXPECT_NE(background, light);
  EXPECT_TRUE(h.e.themeState.theme.Dark);
}

TEST(FrameLoopTest, WakeUpTimerTakesTheEarliestTime) {
  FrameHarness h([&](Context& c) {
    c.After(50ms);
    c.After(20ms);
  });
  Time t0 = h.clock.Now();
  h.frameEvent();
  ASSERT_FALSE(h.host.afterTimers.empty());
  EXPECT_EQ(h.host.afterTimers.back(), t0 + 20ms);
  h.view = nullptr;
  h.frameEvent();
  EXPECT_EQ(h.host.afterTimers.back(), Time{});
}

TEST(FrameLoopTest, CursorOverWebViewsAndClickables) {
  uint64_t web = 0, text = 0, button = 0;
  FrameHarness h([&](Context& c) {
    Node* w = N(Box(c).Size(10, 10).Cursor(CursorPointer));
    w->webView = true;
    web = w->id;
    Box(c).Cursor(CursorText).Children([&] {
      Node* b = N(Box(c).Size(10, 10));
      b->flags |= flagPress;
      button = b->id;
    });
    text = N(Box(c).Size(10, 10).Cursor(CursorText))->id;
  });
  h.frameEvent();
  h.e.pointer.hover = {web};
  h.e.pointer.updateCursor();
  EXPECT_TRUE(h.e.pointer.webViewCursor);
  EXPECT_TRUE(h.host.cursors.empty());
  h.e.pointer.hover = {text, 1};
  h.e.pointer.updateCursor();
  ASSERT_EQ(h.host.cursors.size(), 1u);
  EXPECT_EQ(h.host.cursors.back(), CursorText);
  // A clickable element without a cursor of its own inside a text-cursor element: the default.
  uint64_t parent = h.e.states.find(button)->parent;
  h.e.pointer.hover = {button, parent, 1};
  h.e.pointer.updateCursor();
  ASSERT_EQ(h.host.cursors.size(), 2u);
  EXPECT_EQ(h.host.cursors.back(), CursorDefault);
}

TEST(FrameLoopTest, KeptPagesSurviveWithinSixtyFourLinks) {
  // 70 nested router pages; later only the outermost is kept alive. A page at nesting level k
  // reaches it in k + 1 states, so levels 0 to 63 survive and the deeper ones go.
  constexpr uint32_t kPage = 0x10000000;
  bool build = true;
  std::vector<uint64_t> ids;
  FrameHarness h([&](Context& c) {
    if (!build) {
      h.e.states.kept.push_back(ids[0]);
      return;
    }
    ids.clear();
    std::function<void(int)> nest = [&](int level) {
      Node* n = N(Box(c).Children([&] {
        if (level + 1 < 70) nest(level + 1);
      }));
      n->flags |= kPage;
      ids.push_back(n->id);
    };
    nest(0);
    std::reverse(ids.begin(), ids.end());  // outermost first
  });
  h.frameEvent();
  ASSERT_EQ(ids.size(), 70u);
  h.e.focusState.focused = ids[10];
  build = false;
  h.frameEvent();
  for (size_t k = 0; k < ids.size(); k++) {
    EXPECT_EQ(h.e.states.find(ids[k]) != nullptr, k <= 63) << k;
  }
  // A kept element that is not built cannot hold the focus.
  EXPECT_EQ(h.e.focusState.focused, 0u);
}

TEST(FrameLoopTest, FocusReturnsToTheOpenerOfAVanishedPopup) {
  for (bool openerStays : {true, false}) {
    bool popup = true;
    uint64_t opener = 0, pop = 0, inner = 0;
    FrameHarness h([&](Context& c) {
      if (openerStays || popup) opener = N(Box(c.Key("opener")).Focusable())->id;
      if (!popup) return;
      pop = N(Box(c.Key("popup")).Children([&] { inner = N(Box(c).Focusable())->id; }))->id;
    });
    h.frameEvent();
    h.e.focusState.openers.push_back({pop, opener});
    h.e.focusState.focused = inner;
    popup = false;
    h.frameEvent();
    EXPECT_TRUE(h.e.focusState.openers.empty()) << openerStays;
    EXPECT_EQ(h.e.focusState.focused, openerStays ? opener : 0u) << openerStays;
  }
}

TEST(FrameLoopTest, FrameTimeComesFromTheClock) {
  Time seen{};
  FrameHarness h([&](Context& c) { seen = c.Now(); });
  h.clock.Advance(3s);
  h.frameEvent();
  EXPECT_EQ(seen, h.clock.Now());
}

// The selectable texts' step after each pass takes each text's scope on its way down the tree and
// looks up a text's record only where the text selects or did: the texts inside a selectable box
// take its scope, a text inside a focusable element there takes none, a text that selects on its
// own is its own, and the plain texts around them are passed over without a look-up.
TEST(FrameLoopTest, SelectableTextsTakeTheirScopesOnTheWayDown) {
  uint64_t scope = 0, inButton = 0, own = 0;
  std::vector<uint64_t> scoped;
  bool ownSelects = true;
  FrameHarness h([&](Context& c) {
    scoped.clear();
    Column(c).Children([&] {
      for (int i = 0; i < 40; ++i) Text(c, "plain " + std::to_string(i));
      Element box = Box(c).Selectable();
      scope = N(box)->id;
      box.Children([&] {
        Column(c).Children([&] {
          for (int i = 0; i < 3; ++i) scoped.push_back(N(Text(c, "scoped " + std::to_string(i)))->id);
          Box(c).Focusable().Children([&] { inButton = N(Text(c, "in a button"))->id; });
        });
      });
      Element t = Text(c, "its own");
      if (ownSelects) t.Selectable();
      own = N(t)->id;
    });
  });
  h.frameEvent();
  WindowTexts& w = windowTexts(h.e);
  ASSERT_EQ(scoped.size(), 3u);
  for (uint64_t id : scoped) {
    ASSERT_EQ(w.elements.count(id), 1u) << id;
    EXPECT_EQ(w.elements.at(id).scope, scope) << id;
  }
  EXPECT_EQ(w.elements.count(inButton), 0u);
  ASSERT_EQ(w.elements.count(own), 1u);
  EXPECT_EQ(w.elements.at(own).scope, 0u);
  EXPECT_EQ(windowTexts(h.e).selection.texts.size(), 4u);

  // Each pass of a frame looks up the four selecting texts' records, not the forty-one others.
  uint64_t before = h.e.selection.lookups;
  h.frameEvent();
  EXPECT_EQ(h.e.selection.lookups - before, 4u * static_cast<uint64_t>(h.e.schedule.passesRun));

  // A text that stops selecting is still looked up: its record is kept while it is shown.
  ownSelects = false;
  before = h.e.selection.lookups;
  h.frameEvent();
  EXPECT_EQ(h.e.selection.lookups - before, 4u * static_cast<uint64_t>(h.e.schedule.passesRun));
  EXPECT_EQ(windowTexts(h.e).selection.texts.size(), 3u);
  h.frameEvent();
  h.frameEvent();
  EXPECT_EQ(w.elements.count(own), 1u);
}

}  // namespace
}  // namespace navo::ui::testing
