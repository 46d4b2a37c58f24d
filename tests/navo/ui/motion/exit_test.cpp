// Exit animations and colour transitions in a head-less window on a fake clock: ghosts of
// removed elements, their ends, and colour mixes, checked against values from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"
#include "navo/ui/motion/layout_transition.h"
#include "clock_window.h"
#include "pixels.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

using testing::ease;

using Window = testing::ClockWindow;

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;

// Colours equal within one step per channel (the curve is evaluated in float there, in double
// here).
void expectColor(Color got, Color want, const std::string& at = "") {
  EXPECT_NEAR(got.R, want.R, 1) << at;
  EXPECT_NEAR(got.G, want.G, 1) << at;
  EXPECT_NEAR(got.B, want.B, 1) << at;
  EXPECT_NEAR(got.A, want.A, 1) << at;
}

// The ghost children of a node.
std::vector<Node*> ghostsOf(const Node* n) {
  std::vector<Node*> out;
  // Live children and ghosts hang in the same sibling list, and a nonzero leaving tells them
  // apart. Grandchildren are not visited, so pass the direct parent of the removed element.
  for (Node* c = n->first; c != nullptr; c = c->next)
    if (c->leaving != 0) out.push_back(c);
  return out;
}

// A column list of keyed 40-unit items; the items in `items` are built, each with an exit.
struct List {
  std::vector<std::string> items{"a", "b", "c"};
  ElementTransition t{.Exit = Motion{.Opacity = 0}};
  float ownOpacity = 0;
  bool focusable = false;
  bool showList = true;
  Node* list = nullptr;
  // nodes and ids run parallel to items and hold the latest build. After b is taken out of a, b,
  // c, nodes[1] is c, so a test must save b's id before the removal.
  std::vector<Node*> nodes;
  std::vector<uint64_t> ids;
  std::function<void(Context&)> view() {
    // The lambda captures this, so the List has to outlive the Window that calls it. It reads the
    // fields anew on each build, which is how a test changes the tree between frames.
    return [this](Context& c) {
      nodes.clear();
      ids.clear();
      Box(c).Size(400, 300).Background(kWhite).Children([&] {
        if (!showList) return;
        list = Box(c.Key("list"))
                   .Width(200)
                   .Children([&] {
                     for (const std::string& it : items) {
                       // The key comes from the item's name and not its index, so c remains the
                       // same element when b before it goes.
                       Element e = Box(c.Key(it)).Size(100, 40).Background(kRed).Transition(t);
                       if (ownOpacity > 0) e.Opacity(ownOpacity);
                       if (focusable) e.Focusable();
                       nodes.push_back(e.resolve());
                       ids.push_back(e.ID());
                     }
                   })
                   .resolve();
      });
    };
  }
};

// The items start at y 0, 40 and 80. The frame that misses b is time zero of its exit and of c's
// glide, so both are compared with the same ease(t).
TEST(Exit, FadeOutGhostStaysWhileSiblingsCloseTheGap) {
  List l;
  Window w(l.view());
  w.frame();
  w.step(16);
  uint64_t b = l.ids[1];
  EXPECT_TRUE(w.hasRecord(b));
  l.items = {"a", "c"};
  w.step(16.7);
  // The ghost stays where b was; c is laid out in b's place and glides there with its own
  // transition.
  std::vector<Node*> g = ghostsOf(l.list);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(l.list->ghosts);
  EXPECT_EQ(g[0]->id, b);
  EXPECT_EQ(g[0]->leaving, 1);
  EXPECT_EQ(g[0]->y, 40);  // where b was
  EXPECT_EQ(g[0]->h, 40);
  EXPECT_NEAR(g[0]->opacity, 1, 1e-6);
  EXPECT_NE(g[0]->flags & flagInert, 0u);
  double t = 0;
  // Uneven steps show that values follow elapsed time, not the number of frames. They add up to
  // 124.4 ms, at which the ghost must still exist.
  for (double dt : {8.0, 16.7, 33.0, 16.7, 50.0}) {
    t += dt;
    w.step(dt);
    g = ghostsOf(l.list);
    ASSERT_EQ(g.size(), 1u) << t;
    EXPECT_EQ(g[0]->y, 40);
    EXPECT_NEAR(g[0]->opacity, 1 - ease(t), 1e-5) << t;
    // The remaining item glides into the gap with its own transition.
    EXPECT_NEAR(l.nodes[1]->y, 80 - 40 * ease(t), 1e-3) << t;
  }
  // Now 224.4 ms after the removal, past the end of the exit: the ghost and b's record are gone in
  // the same frame.
  w.step(100);
  EXPECT_TRUE(ghostsOf(l.list).empty());
  EXPECT_FALSE(w.hasRecord(b));
  w.step(16);
  EXPECT_FALSE(w.e.schedule.animating);
}

// b is the last item, so no sibling glides over its place and the sampled pixel shows the ghost
// alone on the white background.
TEST(Exit, GhostIsPaintedAtItsPlaceAndFades) {
  List l;
  l.items = {"a", "b"};
  Window w(l.view());
  w.frame();
  w.step(16);
  l.items = {"a"};
  w.step(16);
  w.step(100);
  raster::Image img = raster::NewImage(w.e.painting.scene.Width, w.e.painting.scene.Height);
  raster::Render(&img, w.e.painting.scene);
  // Red at 1 - ease(100) opacity over white, at b's old place.
  double a = 1 - ease(100);
  // Red over white keeps the red channel at 255, while green and blue show the background's share.
  // With an opacity of 0.25 they would be 255 * 0.75, rounded to 191.
  int gb = int(std::lround(255 * (1 - a)));
  testing::ExpectNear(img, 50, 60, {255, gb, gb, 255}, 2);
  testing::ExpectNear(img, 50, 20, {255, 0, 0, 255});
  testing::ExpectNear(img, 150, 60, {255, 255, 255, 255});
}

TEST(Exit, CollapseInAColumnShrinksTheHeightClipped) {
  List l;
  // Opacity 1 keeps the ghost opaque, so the shrinking height is the change under test.
  l.t = {.Exit = Motion{.Opacity = 1, .Collapse = true}};
  Window w(l.view());
  w.frame();
  w.step(16);
  l.items = {"a", "c"};
  w.step(16);
  double t = 0;
  for (double dt : {8.0, 33.0, 16.7}) {
    t += dt;
    w.step(dt);
    std::vector<Node*> g = ghostsOf(l.list);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0]->h, 40 * (1 - ease(t)), 1e-3) << t;
    EXPECT_EQ(g[0]->w, 100);
    EXPECT_EQ(g[0]->flags & (flagClipX | flagClipY), flagClipX | flagClipY);
    EXPECT_FALSE(g[0]->opacity < 1);
  }
}

// With the list gone there is no parent to hold ghosts, so the records of its items go in the same
// frame and nothing is left to animate.
TEST(Exit, ParentRemovedDeletesTheExit) {
  List l;
  Window w(l.view());
  w.frame();
  w.step(16);
  uint64_t a = l.ids[0];
  l.showList = false;
  w.step(16);
  EXPECT_FALSE(w.hasRecord(a));
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Exit, InstantOrNonFadingReducedExitsVanish) {
  // An instant frame drops the exit. Reduced motion keeps an exit just when it fades: of the two X
  // = 30 rows, the one going to opacity 0 leaves a ghost. The last row is the collapse of the
  // second one without reduced motion.
  struct Case {
    bool instant, reduce;
    Motion exit;
    bool ghost;
  } cases[] = {
      {true, false, Motion{.Opacity = 0}, false},
      {false, true, Motion{.Opacity = 1, .Collapse = true}, false},
      {false, true, Motion{.X = 30, .Opacity = 1}, false},
      {false, true, Motion{.X = 30, .Opacity = 0}, true},
      {false, false, Motion{.Opacity = 1, .Collapse = true}, true},
  };
  for (const Case& k : cases) {
    List l;
    l.t = {.Exit = k.exit};
    bool instant = false;
    Window w([&](Context& c) {
      if (instant) c.DisableAnimations();
      l.view()(c);
    });
    w.e.themeState.prefs.ReduceMotion = k.reduce;
    w.frame();
    w.step(16);
    uint64_t b = l.ids[1];
    l.items = {"a", "c"};
    instant = k.instant;
    w.step(16);
    std::vector<Node*> g = ghostsOf(l.list);
    EXPECT_EQ(g.size(), k.ghost ? 1u : 0u) << k.instant << k.reduce;
    EXPECT_EQ(w.hasRecord(b), k.ghost);
    if (k.ghost && k.reduce) {
      EXPECT_EQ(g[0]->x, 0);  // no offset under reduced motion
      w.step(50);
      EXPECT_NEAR(ghostsOf(l.list)[0]->opacity, 1 - ease(50), 1e-5);
    }
  }
}

// The exit's opacity multiplies the element's own: the ghost goes from 0.5 * 1 to 0.5 * 0.2 = 0.1.
// At ease(t) = 0.5 that is 0.5 * 0.6 = 0.3.
TEST(Exit, OwnOpacityTimesExitOpacity) {
  List l;
  l.ownOpacity = 0.5f;
  l.t = {.Exit = Motion{.Opacity = 0.2f}};
  Window w(l.view());
  w.frame();
  w.step(16);
  l.items = {"a", "c"};
  w.step(16);
  double t = 0;
  // The leading 0 checks the removal frame itself without running another. The steps end at 198.7
  // ms, where a ghost is still expected.
  for (double dt : {0.0, 16.7, 33.0, 100.0, 49.0}) {
    t += dt;
    if (dt > 0) w.step(dt);
    std::vector<Node*> g = ghostsOf(l.list);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0]->opacity, 0.5 * (1 - 0.8 * ease(t)), 1e-5) << t;
  }
}

TEST(Exit, GhostsTakeNoHitsNorFocus) {
  List l;
  l.focusable = true;
  Window w(l.view());
  w.frame();
  w.step(16);
  uint64_t b = l.ids[1];
  EXPECT_NE(std::find(w.e.focus.order.begin(), w.e.focus.order.end(), b), w.e.focus.order.end());
  // Focus is put on b directly, so that the last check shows the removal took it away.
  w.e.focusState.focused = b;
  l.items = {"a", "c"};
  w.step(16);
  w.step(16);
  ASSERT_EQ(ghostsOf(l.list).size(), 1u);
  EXPECT_EQ(std::find(w.e.focus.order.begin(), w.e.focus.order.end(), b), w.e.focus.order.end());
  for (const Hit& h : w.e.hitList.hits) EXPECT_NE(h.st->id, b);
  std::vector<uint64_t> chain;
  w.e.hitList.appendChain(chain, 50, 60);  // on the ghost, where c glides in
  EXPECT_EQ(std::find(chain.begin(), chain.end(), b), chain.end());
  EXPECT_NE(w.e.focusState.focused, b);
}

TEST(Exit, ComingBackGlidesBackFromTheGhost) {
  List l;
  Window w(l.view());
  w.frame();
  w.step(16);
  l.items = {"a", "c"};
  w.step(16);
  w.step(50);
  double a0 = 1 - ease(50);
  ASSERT_EQ(ghostsOf(l.list).size(), 1u);
  EXPECT_NEAR(ghostsOf(l.list)[0]->opacity, a0, 1e-5);
  l.items = {"a", "b", "c"};
  w.step(20);
  // The exit's fade continued to this frame's time, then turns back toward 1.
  double a1 = 1 - ease(70);
  EXPECT_TRUE(ghostsOf(l.list).empty());
  EXPECT_NEAR(l.nodes[1]->opacity, a1, 1e-5);
  double t = 0;
  for (double dt : {8.0, 33.0, 16.7}) {
    t += dt;
    w.step(dt);
    EXPECT_NEAR(l.nodes[1]->opacity, a1 + (1 - a1) * ease(t), 1e-5) << t;
  }
  w.step(500);
  EXPECT_FALSE(l.nodes[1]->opacitySet);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Exit, GhostsSurviveArenaSwapsOverManyFrames) {
  // Items come and go every few frames while earlier exits run: ghosts copied from the previous
  // frame's tree, nested removals and returns.
  List l;
  l.items = {"a", "b", "c", "d", "e"};
  Window w(l.view());
  w.frame();
  const std::vector<std::vector<std::string>> plan = {
      {"a", "c", "d", "e"}, {"a", "e"}, {"a", "b", "e"},     {"e"}, {},
      {"a", "b", "c"},      {"c"},      {"a", "b", "c", "d"}};
  for (int i = 0; i < 40; i++) {
    // A new item set comes every third frame, after 49 or 74 ms, which is less than an exit takes,
    // so exits overlap.
    if (i % 3 == 0) l.items = plan[size_t(i / 3) % plan.size()];
    // The list is missing in frames 20 and 21, so running exits lose their parent midway.
    if (i == 20) l.showList = false;
    if (i == 22) l.showList = true;
    w.step(i % 2 == 0 ? 8 : 33);
  }
  w.step(1000);
  w.step(16);
  EXPECT_TRUE(ghostsOf(l.list).empty());
  // Each item left has one record and ghosts have none. The last change is at i = 39, plan entry
  // 13 % 8 = 5, so three records.
  EXPECT_EQ(w.e.motion.transitions->trans.size(), l.items.size());
}

// ---- colours ----

struct Swatch {
  Color bg = kRed, border = kBlue;
  ElementTransition t;
  bool show = true;
  Node* box = nullptr;
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      Box(c).Size(400, 300).Background(kWhite).Children([&] {
        if (show)
          box = Box(c.Key("s")).Size(100, 100).Background(bg).Border(2, border).Transition(t).resolve();
      });
    };
  }
};

TEST(Colors, RedToBlueCrossFadesAndRetargetsFromTheColourShown) {
  Swatch s;
  Window w(s.view());
  w.frame();
  EXPECT_EQ(s.box->bg, kRed);  // the first frame shows its colours at once
  s.bg = kBlue;
  s.border = kRed;
  w.step(16);
  EXPECT_EQ(s.box->bg, kRed);  // the mix starts at 0
  EXPECT_EQ(s.box->borderC, kBlue);
  EXPECT_TRUE(w.e.schedule.animating);
  EXPECT_TRUE(s.box->Transitioning());
  double t = 0;
  for (double dt : {8.0, 16.7, 33.0}) {
    t += dt;
    w.step(dt);
    float k = float(ease(t));
    expectColor(s.box->bg, mixPremultiplied(kRed, kBlue, k), std::to_string(t));
    expectColor(s.box->borderC, mixPremultiplied(kBlue, kRed, k), std::to_string(t));
    raster::Image img = raster::NewImage(w.e.painting.scene.Width, w.e.painting.scene.Height);
    raster::Render(&img, w.e.painting.scene);
    Color want = mixPremultiplied(kRed, kBlue, k);
    // The middle of the box, clear of the 2-unit border. Both colours are opaque, so the mix is
    // opaque too.
    testing::ExpectNear(img, 50, 50, {want.R, want.G, want.B, 255}, 2);
  }
  // A new colour mid-way mixes from the colour shown in the last frame.
  Color shown = s.box->bg;
  s.bg = kGreen;
  w.step(16.7);
  // The 16.7 ms of this step do not advance the old mix, unlike an exit that is turned back, which
  // first catches up with the frame's time.
  EXPECT_EQ(s.box->bg, shown);
  double u = 0;
  for (double dt : {8.0, 50.0}) {
    u += dt;
    w.step(dt);
    expectColor(s.box->bg, mixPremultiplied(shown, kGreen, float(ease(u))), std::to_string(u));
  }
  w.step(1000);
  EXPECT_EQ(s.box->bg, kGreen);
  w.step(16);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Colors, NewColoursShowAtOnceAfterAGapOrInAnInstantFrame) {
  Swatch s;
  bool instant = false;
  Window w([&](Context& c) {
    if (instant) c.DisableAnimations();
    s.view()(c);
  });
  w.frame();
  // Missing for a frame: the record goes (no exit), and the element comes back with new colours.
  s.show = false;
  w.step(16);
  s.show = true;
  // Without a record there is no old colour to mix from, so blue shows at once, as on a first
  // frame.
  s.bg = kBlue;
  w.step(16);
  EXPECT_EQ(s.box->bg, kBlue);
  EXPECT_FALSE(w.e.schedule.animating);
  instant = true;
  s.bg = kGreen;
  w.step(16);
  EXPECT_EQ(s.box->bg, kGreen);
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Colors, PositionOnlyDoesNotAnimateColours) {
  Swatch s;
  s.t = {.Position = true};
  Window w(s.view());
  w.frame();
  s.bg = kBlue;
  w.step(16);
  EXPECT_EQ(s.box->bg, kBlue);
  EXPECT_FALSE(w.e.schedule.animating);
  // Colors alone does.
  Swatch s2;
  s2.t = {.Colors = true};
  Window w2(s2.view());
  w2.frame();
  s2.bg = kBlue;
  w2.step(16);
  w2.step(100);
  expectColor(s2.box->bg, mixPremultiplied(kRed, kBlue, float(ease(100))));
}

// A colour mix moves nothing, and reduced motion leaves it on the same curve: 50 ms in, ease(50)
// is expected as usual.
TEST(Colors, ReducedMotionStillCrossFades) {
  Swatch s;
  Window w(s.view());
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  s.bg = kBlue;
  w.step(16);
  w.step(50);
  expectColor(s.box->bg, mixPremultiplied(kRed, kBlue, float(ease(50))));
}

}  // namespace
}  // namespace navo::ui
