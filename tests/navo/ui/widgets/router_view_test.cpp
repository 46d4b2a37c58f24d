// The router shown in a head-less window with a fake clock: slides, fades and instant changes,
// a restart during a slide, focus returned to the element left, kept history pages, the keys.
#include <gtest/gtest.h>

#include <map>

#include "input/input_harness.h"
#include "navo/ui/widgets/router.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {
namespace {

using testing::InputHarness;
using testing::N;

// A router filling a 400x300 box. Tests change the history through the router and then run a
// frame, which is when the view takes up the change. The harness is declared last because its view
// function uses the members above it, which must outlive it.
struct RouterWindow {
  Router r;
  std::map<std::string, uint64_t> probes;  // path -> id of the focusable probe on its page
  std::map<std::string, int> builds;       // path -> times its retained counter was made
  InputHarness h{[this](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(400, 300).Children([&] {
      r.View(c, [&](Route& route) {
        std::string path = route.Path();
        Element probe = Box(c).Size(50, 20);
        N(probe)->Focusable();
        probes[path] = probe.ID();
        // The maker runs only when the probe has no kept value, so the count tells how often the
        // page's state was made, not how many frames were built.
        coreLocal<int>(N(probe), "made", [&] { return ++builds[path]; });
      });
    });
  }};
  RouteView& view() { return r.view; }
};

TEST(RouterViewTest, DirectionOfPageChanges) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    PageTransition transition;
    bool reduce;
    bool animates;
    // 1 slides forward and -1 slides back. 0 stands for both a fade and no change, so only the
    // leaving page tells those two apart.
    int dir;
  } cases[] = {
      {"deeper slides forward", "/a", "/a/b", TransitionAuto, false, true, 1},
      {"shallower slides back", "/a/b", "/a", TransitionAuto, false, true, -1},
      {"sideways fades", "/a", "/b", TransitionAuto, false, true, 0},
      {"reduced motion fades", "/a", "/a/b", TransitionAuto, true, true, 0},
      {"always fade", "/a", "/a/b", TransitionFade, false, true, 0},
      {"no animation", "/a", "/a/b", TransitionNone, false, false, 0},
      {"query only: no change", "/a", "/a?x=1", TransitionAuto, false, false, 0},
  };
  for (const Case& k : cases) {
    RouterWindow w;
    w.r.Transition = k.transition;
    w.h.e.themeState.prefs.ReduceMotion = k.reduce;
    // Pushed before the first frame, so the starting page is the first one shown and the second
    // push is the only change that can animate.
    w.r.Push(k.from);
    w.h.frame();
    w.r.Push(k.to);
    w.h.frame();
    EXPECT_EQ(w.view().leaving != nullptr, k.animates) << k.name;
    EXPECT_EQ(w.view().dir, k.dir) << k.name;
    if (!k.animates) continue;
    // The change ends by the clock: 250 ms for a slide, 150 ms for a fade.
    w.h.advance(k.dir != 0 ? 249 : 149);
    w.h.frame();
    EXPECT_NE(w.view().leaving, nullptr) << k.name;
    w.h.advance(2);
    w.h.frame();
    EXPECT_EQ(w.view().leaving, nullptr) << k.name;
  }
}

TEST(RouterViewTest, NavigatingDuringASlideRestartsFromThePageShown) {
  RouterWindow w;
  w.r.Push("/a");
  w.h.frame();
  w.r.Push("/a/b");
  w.h.frame();
  w.h.advance(100);
  w.h.frame();
  // With 100 of the 250 ms gone the slide is well under way, so the zero checked below can only
  // come from a restart.
  EXPECT_GT(w.view().progress.value, 0.3);
  w.r.Push("/a/b/c");
  w.h.frame();
  ASSERT_NE(w.view().leaving, nullptr);
  // The page that was still sliding in is now the one that leaves. "/a", which was leaving before,
  // is dropped.
  EXPECT_EQ(w.view().leaving->loc, "/a/b");
  EXPECT_EQ(w.view().dir, 1);
  EXPECT_DOUBLE_EQ(w.view().progress.value, 0);
}

TEST(RouterViewTest, FocusMovesToTheNewPageAndReturnsOnBack) {
  RouterWindow w;
  // Without an animation each page change is complete after a single frame.
  w.r.Transition = TransitionNone;
  w.r.Push("/list");
  w.h.frame();
  uint64_t listProbe = w.probes["/list"];
  // Focus is placed by hand on the page about to be left. The router has to remember this id when
  // it moves on, since Back must restore exactly this element.
  w.h.e.focusState.focused = listProbe;
  w.r.Push("/list/item");
  w.h.frame();
  // The new page itself takes the focus: not the probe, but inside the router.
  EXPECT_NE(w.h.e.focusState.focused, 0u);
  EXPECT_NE(w.h.e.focusState.focused, listProbe);
  w.r.Back();
  w.h.frame();
  EXPECT_EQ(w.h.e.focusState.focused, listProbe);
}

TEST(RouterViewTest, FocusOutsideTheRouterStaysAndTheTitleIsAnnounced) {
  uint64_t outside = 0;
  Router r;
  r.Transition = TransitionNone;
  std::vector<std::string> said;
  InputHarness h([&](Context& c) {
    Element o = Box(c).Size(10, 10);
    N(o)->Focusable();
    outside = o.ID();
    r.View(c, [&](Route& route) {
      if (route.Match("/b")) route.Title("Page B");
      Box(c).Size(5, 5);
    });
    // Copied during the pass, after the router has run. Each frame overwrites the copy, so the
    // check at the end sees the second frame alone.
    said = h.e.accessibility.announcements;
  });
  h.frame();
  // The focused element is not part of the router, so the page change must leave it alone. The new
  // page's title is announced all the same.
  h.e.focusState.focused = outside;
  r.Push("/b");
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, outside);
  EXPECT_EQ(said, (std::vector<std::string>{"Page B"}));
}

TEST(RouterViewTest, TenNearestPagesKeepTheirStateTheEleventhIsRebuilt) {
  RouterWindow w;
  w.r.Transition = TransitionNone;
  for (int i = 1; i <= 12; i++) {
    w.r.Push("/p" + std::to_string(i));
    // Each page needs a frame of its own, because its probe and counter exist only once it has
    // been built.
    w.h.frame();
  }
  // At /p12: /p2 .. /p11 are the ten nearest; "/" and /p1 are further away.
  for (int i = 2; i <= 11; i++)
    EXPECT_NE(w.h.e.states.find(w.probes["/p" + std::to_string(i)]), nullptr) << i;
  EXPECT_EQ(w.h.e.states.find(w.probes["/p1"]), nullptr);
  // "/" is index 0, so "/p12" is at index 12 and ten steps back reach index 2.
  w.r.Go(-10);  // to /p2: kept, its counter is not made again
  w.h.frame();
  EXPECT_EQ(w.builds["/p2"], 1);
  w.r.Go(-1);  // to /p1: dropped, built afresh
  w.h.frame();
  EXPECT_EQ(w.builds["/p1"], 2);
}

// The arrow that goes back follows the reading direction, while the browser keys do not: browser
// back leads to "/a" in a right-to-left box too.
TEST(RouterViewTest, AltArrowsAndBrowserKeys) {
  struct Case {
    const char* name;
    bool rtl;
    uint8_t mods;
    Key key;
    const char* want;
  } cases[] = {
      {"alt left goes back", false, 4, Key::kLeft, "/a"},
      {"alt right goes forward", false, 4, Key::kRight, "/c"},
      {"right to left: alt right goes back", true, 4, Key::kRight, "/a"},
      {"browser back", true, 0, Key::kBrowserBack, "/a"},
      {"browser forward", false, 0, Key::kBrowserForward, "/c"},
  };
  for (const Case& k : cases) {
    Router r;
    InputHarness h([&](Context& c) {
      Box(c)
          .Absolute()
          .Left(0)
          .Top(0)
          .Size(300, 300)
          .Direction(k.rtl ? RightToLeft : LeftToRight)
          .Children([&] { r.View(c, [&](Route&) { Box(c).Size(5, 5); }); });
    });
    r.Push("/a");
    r.Push("/b");
    r.Push("/c");
    // Stepping back from "/c" leaves an entry on either side of "/b", so a move in either
    // direction shows in the location.
    r.Back();
    // The router must have been built once before the key arrives, and it is built again after the
    // key before the location is read.
    h.frame();
    ASSERT_EQ(r.Location(), "/b");
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<uint16_t>(k.key);
    ev.Mods = k.mods;
    h.send(ev);
    h.frame();
    EXPECT_EQ(r.Location(), k.want) << k.name;
  }
}

TEST(RouterViewTest, LinkPushesBarePathsOnTheRouter) {
  Router r;
  InputHarness h([&](Context& c) { r.View(c, [&](Route&) { Link(c, "go", "/settings").Size(100, 20); }); });
  h.frame();
  // The link is 100x20 in the top left corner, so this point lies on it. Its bare path goes to the
  // router whose view it is built in.
  h.click(5, 5);
  h.frame();
  EXPECT_EQ(r.Location(), "/settings");
}

TEST(RouterViewDeathTest, NestedViewNeedsARestParameter) {
  Router r;
  InputHarness h([&](Context& c) {
    r.View(c, [&](Route& route) {
      // The pattern matches but has no rest parameter, so there is no remainder of the path for
      // the inner view to route. The abort comes while the frame is built, which is why the whole
      // frame runs inside the death check.
      route.Match("/");
      route.View(c, [](Route&) {});
    });
  });
  EXPECT_DEATH(h.frame(), "ui: Route.View with no \\{name...\\} in the pattern matched");
}

}  // namespace
}  // namespace navo::ui
