// Subtrees kept whole (Element::KeepWhole): a bar whose view declares what it shows is not built
// while a list beside it scrolls, and its window paints, hit-tests and focuses what a window
// building it in every frame does; a change of its text, of a state it shows, of the window's size,
// of what its parent offers, and the pointer hovering or pressing inside build it again.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/widgets.h"
#include "paint_harness.h"
#include "same_input.h"

namespace navo::ui {
namespace {

struct Bar {
  std::string title = "main · 3 changes";
  bool on = false;          // a state the bar shows (its toggle's mark)
  float side = 0;           // the width of a panel beside the bar, which its inputs do not hold
  int builds = 0;           // calls of the bar's builder
  int clicks = 0;           // clicks its button took
  bool timer = false;       // its builder asks for a wake-up
  Handle* bound = nullptr;  // a handle its builder binds its title to
  Theme theme = LightTheme();
};

// What the bar's builder reads: its inputs.
uint64_t inputsOf(const Bar& b) {
  return std::hash<std::string>{}(b.title) * 31 + static_cast<uint64_t>(b.on);
}

// The bar above a scrolled column of lines; the kept window keeps the bar whole.
void view(Context& c, Bar& b) {
  testing::N(c.Root())->Background(RGB(255, 255, 255));
  c.SetTheme(&b.theme);
  Column(c).Fill().Children([&] {
    Row(c).Key(std::string_view("bar-line")).FillWidth().Children([&] {
      if (b.side > 0) Box(c).Width(b.side).Height(10).Background(RGB(10, 200, 10));
      Row(c)
          .Key(std::string_view("bar"))
          .Grow(1)
          .Height(24)
          .Gap(6)
          .Background(RGB(240, 240, 250))
          .AlignItems(AlignCenter)
          .KeepWhole(inputsOf(b), [&] {
            b.builds++;
            if (b.timer) c.After(std::chrono::seconds(5));
            Element title = Text(c, b.title).FontSize(12).SingleLine();
            if (b.bound != nullptr) title.Bind(b.bound);
            CompactButton(c, b.on ? "on" : "off").OnClick([&b] { b.clicks++; });
            Box(c).Width(8).Height(8).Background(b.on ? RGB(0, 160, 0) : RGB(160, 0, 0));
          });
    });
    Scroll(c).Grow(1).Children([&] {
      for (int i = 0; i < 60; i++) Text(c, "line " + std::to_string(i)).FontSize(12).Height(18);
    });
  });
}

// Every element of a frame's tree in order: its kind, id, box and text.
std::vector<std::string> treeOf(const Engine& e) {
  std::vector<std::string> out;
  std::vector<const Node*> stack{e.build.root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    out.push_back(std::to_string(static_cast<int>(n->kind)) + " " + std::to_string(n->id) + " " +
                  testing::RectText({n->x, n->y, n->w, n->h}) + " " + n->text);
    std::vector<const Node*> kids;
    for (const Node* k = n->first; k != nullptr; k = k->next) kids.push_back(k);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

void expectSameLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                     const std::string& what, const std::string& step) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
  if (at < a.size() || at < b.size()) {
    ADD_FAILURE() << step << ": the " << what << " part at " << at << ": "
                  << (at < a.size() ? a[at] : "(end)") << " | " << (at < b.size() ? b[at] : "(end)");
  }
}

struct Pair {
  Bar keptBar, freshBar;
  testing::WheeledWindow kept{[this](Context& c) { view(c, keptBar); }};
  testing::WheeledWindow fresh{[this](Context& c) { view(c, freshBar); }};
  float width = 320;

  Pair() {
    // The fresh window builds, lays out, commits and paints everything in every frame.
    fresh.keepNothing();
  }
  // Both frames, scrolled to `to`: equal listings, input and trees; the kept bar's builds in it.
  int frame(float to, const std::string& step) {
    const int had = keptBar.builds;
    std::vector<std::string> a = kept.frame(to, width);
    const int built = keptBar.builds - had;
    std::vector<std::string> b = fresh.frame(to, width);
    expectSameLists(a, b, "listings", step);
    testing::expectSameInput(kept.e, fresh.e, step, width, 200, 4);
    expectSameLists(treeOf(kept.e), treeOf(fresh.e), "trees", step);
    return built;
  }
  void change(const std::function<void(Bar&)>& fn) {
    fn(keptBar);
    fn(freshBar);
  }
  // The same pointer event to both windows.
  void pointer(platform::SurfaceEventKind kind, float x, float y) {
    for (Engine* e : {&kept.e, &fresh.e}) {
      platform::SurfaceEvent ev;
      ev.Kind = kind;
      ev.X = x;
      ev.Y = y;
      ev.Button = 0;
      ev.Clicks = 1;
      e->event(ev);
    }
  }
};

// The centre of the bar's button (a pressable entry in the bar, 0..24 high) in the window's hit
// list, or (-1, -1).
std::pair<float, float> barButton(const Engine& e) {
  float bx = -1, by = -1;
  for (size_t i = 0; i < e.hitList.hits.size(); i++) {
    const Hit& h = e.hitList.hits[i];
    if ((h.flags & flagPress) != 0 && h.r.Y < 24) {
      bx = h.r.X + h.r.W / 2;
      by = h.r.Y + h.r.H / 2;
    }
  }
  return {bx, by};
}

TEST(KeptWholeSubtreeTest, AnUnchangedBarIsNotBuiltWhileTheListScrolls) {
  Pair p;
  EXPECT_EQ(p.frame(0, "first frame"), 1);
  EXPECT_EQ(p.frame(0, "second frame"), 0);
  const uint64_t keeps = p.kept.e.commitCache.wholes.keeps;
  for (float to : {20.0f, 40.0f, 60.0f, 100.0f, 140.0f}) {
    EXPECT_EQ(p.frame(to, "scrolled to " + std::to_string(to)), 0) << to;
  }
  EXPECT_EQ(p.kept.e.commitCache.wholes.keeps - keeps, 5u);
  // The window that keeps nothing built the bar in every frame.
  EXPECT_EQ(p.freshBar.builds, 7);
  EXPECT_EQ(p.fresh.e.commitCache.wholes.keeps, 0u);
}

// A bar kept whole that did not move takes the hit entries its last commits wrote from their
// list, or finds them written at the same index, instead of writing each from its record: the
// pointer and the focus find what they find in a window building the bar in every frame, also once
// the bar moved and when it is built again.
TEST(KeptWholeSubtreeTest, AnUnmovedBarTakesItsHitEntriesFromTheLastCommits) {
  Pair p;
  p.frame(0, "first frame");
  p.frame(0, "second frame");
  uint64_t taken = p.kept.e.commitCache.keptEntriesTaken;
  int f = 0;
  for (float to : {20.0f, 40.0f, 60.0f, 80.0f, 100.0f}) {
    EXPECT_EQ(p.frame(to, "scrolled to " + std::to_string(to)), 0) << to;
    const uint64_t now = p.kept.e.commitCache.keptEntriesTaken;
    // The first frame that keeps it writes its entries; the next ones take them.
    if (f++ > 0) {
      EXPECT_GE(now - taken, 2u) << to;
    }
    taken = now;
  }
  // Moved by the panel beside it, it writes its entries at its new place, then takes them again.
  p.change([](Bar& b) { b.side = 30; });
  p.frame(120, "moved");
  p.frame(140, "moved, kept");
  taken = p.kept.e.commitCache.keptEntriesTaken;
  p.frame(160, "unmoved again");
  EXPECT_GT(p.kept.e.commitCache.keptEntriesTaken, taken);
  EXPECT_EQ(p.fresh.e.commitCache.keptEntriesTaken, 0u);
  // Its button takes a click where the taken entries say it lies.
  const auto [bx, by] = barButton(p.kept.e);
  ASSERT_GE(bx, 30);
  p.pointer(platform::SurfaceEventKind::PointerMove, bx, by);
  p.frame(160, "hovered");
  p.pointer(platform::SurfaceEventKind::PointerDown, bx, by);
  p.frame(160, "pressed");
  p.pointer(platform::SurfaceEventKind::PointerUp, bx, by);
  p.frame(160, "released");
  EXPECT_EQ(p.keptBar.clicks, 1);
  EXPECT_EQ(p.freshBar.clicks, 1);
}

TEST(KeptWholeSubtreeTest, EachKindOfInputBuildsTheBarAgain) {
  Pair p;
  p.frame(0, "first frame");
  p.frame(20, "scrolled");
  // Its text.
  p.change([](Bar& b) { b.title = "main · 4 changes"; });
  EXPECT_EQ(p.frame(40, "text changed"), 1);
  EXPECT_EQ(p.frame(60, "text kept"), 0);
  // A state it shows.
  p.change([](Bar& b) { b.on = true; });
  EXPECT_EQ(p.frame(80, "state changed"), 1);
  EXPECT_EQ(p.frame(100, "state kept"), 0);
  // The window's size.
  p.width = 360;
  EXPECT_EQ(p.frame(100, "window wider"), 1);
  EXPECT_EQ(p.frame(120, "wider kept"), 0);
  // What its parent offers, which its inputs do not hold: laid out at another box, it is built
  // again in the same frame.
  p.change([](Bar& b) { b.side = 40; });
  EXPECT_EQ(p.frame(140, "panel beside"), 1);
  EXPECT_EQ(p.frame(160, "panel kept"), 0);
  // The theme changed in place.
  p.change([](Bar& b) { b.theme.Text = RGB(90, 20, 20); });
  EXPECT_EQ(p.frame(160, "theme changed"), 1);
}

TEST(KeptWholeSubtreeTest, HoverAndPressInsideBuildTheBarAndTheClickArrives) {
  Pair p;
  p.frame(0, "first frame");
  EXPECT_EQ(p.frame(20, "scrolled"), 0);
  // The button lies right of the title, in the bar (0..24 high); find it in the hit list.
  const auto [bx, by] = barButton(p.kept.e);
  ASSERT_GE(bx, 0);
  // The pointer over the button, which follows it: built while it lies there.
  p.pointer(platform::SurfaceEventKind::PointerMove, bx, by);
  EXPECT_EQ(p.frame(20, "hovered"), 1);
  EXPECT_EQ(p.frame(20, "still hovered"), 1);
  // Pressed and released there: the click reaches the button's action.
  p.pointer(platform::SurfaceEventKind::PointerDown, bx, by);
  EXPECT_GE(p.frame(20, "pressed"), 1);
  p.pointer(platform::SurfaceEventKind::PointerUp, bx, by);
  EXPECT_GE(p.frame(20, "released"), 1);
  EXPECT_EQ(p.keptBar.clicks, 1);
  EXPECT_EQ(p.freshBar.clicks, 1);
  // Away from the bar, the button it focused still holds the focus: built while it does.
  p.pointer(platform::SurfaceEventKind::PointerMove, 100, 150);
  ASSERT_NE(p.kept.e.focusState.focused, 0u);
  EXPECT_EQ(p.frame(40, "pointer left"), 1);
  EXPECT_EQ(p.frame(60, "focused inside"), 1);
}

TEST(KeptWholeSubtreeTest, PressedAwayFromTheBarKeepsIt) {
  Pair p;
  p.frame(0, "first frame");
  EXPECT_EQ(p.frame(20, "scrolled"), 0);
  // A press and release on the scrolled lines, outside the bar, leaves it kept.
  p.pointer(platform::SurfaceEventKind::PointerMove, 100, 150);
  EXPECT_EQ(p.frame(20, "moved over the lines"), 0);
  p.pointer(platform::SurfaceEventKind::PointerDown, 100, 150);
  EXPECT_EQ(p.frame(20, "pressed on the lines"), 0);
  p.pointer(platform::SurfaceEventKind::PointerUp, 100, 150);
  EXPECT_EQ(p.frame(40, "released"), 0);
  EXPECT_EQ(p.keptBar.clicks, 0);
}

// What a build registers for the next frame (a wake-up, a handle's element) would be lost while
// kept: such a bar is built in every frame.
TEST(KeptWholeSubtreeTest, ABarThatRegistersIsBuiltInEveryFrame) {
  Pair p;
  p.change([](Bar& b) { b.timer = true; });
  p.frame(0, "first frame");
  EXPECT_EQ(p.frame(20, "timer asked"), 1);
  EXPECT_EQ(p.frame(40, "timer asked again"), 1);
  p.change([](Bar& b) { b.timer = false; });
  p.frame(40, "no timer");
  EXPECT_EQ(p.frame(60, "kept"), 0);
  Handle keptTitle, freshTitle;
  p.keptBar.bound = &keptTitle;
  p.freshBar.bound = &freshTitle;
  p.change([](Bar& b) { b.title = "bound title"; });
  EXPECT_EQ(p.frame(60, "bound"), 1);
  EXPECT_EQ(p.frame(80, "bound again"), 1);
}

}  // namespace
}  // namespace navo::ui
