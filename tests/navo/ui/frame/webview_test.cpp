// Web-view placement with stand-in handles: frames and clips, covers from toolkit content on
// top, inert notings, one placement per view, the empty list after the last view, the hole's
// corners, presses inside a view and tabbing out of one.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/headless_surface.h"
#include "navo/internal/scene/scene.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;
using R = platform::RectF;

// A web view handle that does nothing; the toolkit compares handles by identity only.
class StandInWebView : public platform::WebView {
 public:
  void Close() override {}
  void Focus() override {}
  void TabInto(bool backward) override { tabbedInto.push_back(backward); }
  void LoadURL(std::string_view) override {}
  void LoadHTML(std::string_view, std::string_view) override {}
  std::string URL() override { return {}; }
  void Eval(std::string_view) override {}
  void Reload(bool) override {}
  void StopLoading() override {}
  uintptr_t WebViewHandle() override { return 0; }
  std::vector<bool> tabbedInto;
};

struct ListHost : Host {
  std::vector<std::vector<PlacedWebView>> lists;
  std::vector<std::pair<platform::WebView*, bool>> tabbedInto;
  void placeWebViews(const std::vector<PlacedWebView>& p) override { lists.push_back(p); }
  void tabIntoWebView(const std::shared_ptr<platform::WebView>& v, bool backward) override {
    tabbedInto.push_back({v.get(), backward});
  }
};

// A web view element; the handle goes on its retained state.
Node* WebBox(Context&, const std::shared_ptr<platform::WebView>& v, Element el) {
  Node* n = N(el);
  if (n->st != nullptr) n->st->web = v;
  return n;
}

// Notes a web view element as the commit does at its place in the walk: before its own hit record.
void note(Engine& e, Node* n, bool inert, Rect clip, float scale = 1) {
  std::vector<Hit> all = e.hitList.hits;
  size_t at = all.size();
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i].st == n->st) {
      at = i;
      break;
    }
  }
  e.hitList.hits.resize(at);
  e.webViews.note(n, inert, clip, scale, e.hitList.count);
  e.hitList.hits = all;
}

TEST(WebViewPlacementTest, FrameAndClip) {
  auto v = std::make_shared<StandInWebView>();
  struct Case {
    const char* name;
    float x, y, w, h;  // the web view's box
    float pad;
    Rect clip;
    float scale;
    bool placed;
    R frame, clip2;
  } cases[] = {
      {"whole", 10, 20, 100, 50, 0, {0, 0, 800, 600}, 1, true, {10, 20, 100, 50}, {10, 20, 100, 50}},
      {"content box", 10, 20, 100, 50, 5, {0, 0, 800, 600}, 1, true, {15, 25, 90, 40}, {15, 25, 90, 40}},
      {"half clipped", 10, 20, 100, 50, 0, {0, 0, 60, 600}, 1, true, {10, 20, 100, 50}, {10, 20, 50, 50}},
      {"clipped out", 10, 20, 100, 50, 0, {200, 0, 100, 600}, 1, false, {}, {}},
      {"snapped to device pixels",
       10.2f,
       20.3f,
       100,
       50,
       0,
       {0, 0, 800, 600},
       2,
       true,
       {10, 20.5, 100, 50},
       {10, 20.5, 100, 50}},
      {"empty content box", 10, 20, 8, 50, 5, {0, 0, 800, 600}, 1, false, {}, {}},
  };
  for (const Case& k : cases) {
    Node* web = nullptr;
    Harness h([&](Context& c) {
      Box(c).Size(800, 600).Children(
          [&] { web = WebBox(c, v, Box(c).Absolute().Left(k.x).Top(k.y).Size(k.w, k.h).Padding(k.pad)); });
    });
    h.frame();
    h.e.webViews.places.clear();
    note(h.e, web, false, k.clip, k.scale);
    const auto& list = h.e.webViews.placements(h.e.hitList);
    ASSERT_EQ(list.size(), k.placed ? 1u : 0u) << k.name;
    if (!k.placed) continue;
    EXPECT_EQ(list[0].v, v) << k.name;
    EXPECT_EQ(list[0].frame, k.frame) << k.name;
    EXPECT_EQ(list[0].clip, k.clip2) << k.name;
  }
}

TEST(WebViewPlacementTest, InvisibleElementIsNotPlaced) {
  auto v = std::make_shared<StandInWebView>();
  Node* web = nullptr;
  Harness h([&](Context& c) { web = WebBox(c, v, Box(c).Size(100, 100)); });
  h.frame();
  web->flags |= flagInvisible;
  h.e.webViews.places.clear();  // the frame's commit placed it while it was visible
  note(h.e, web, true, Rect{0, 0, 800, 600});
  EXPECT_TRUE(h.e.webViews.places.empty());
}

TEST(WebViewPlacementTest, CoversAreToolkitContentOnTop) {
  auto v = std::make_shared<StandInWebView>();
  Node *web = nullptr, *before = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      before = N(Box(c).Absolute().Left(0).Top(0).Size(30, 30));
      web = WebBox(c, v, Box(c).Absolute().Left(0).Top(0).Size(200, 200).Children([&] {
        // Content inside the web view's element lies on top of it too.
        Box(c).Absolute().Left(150).Top(150).Size(20, 20);
      }));
      // A button on top, a child lying entirely inside it, a box half outside the view.
      Box(c).Absolute().Left(10).Top(10).Size(50, 20).Children(
          [&] { Box(c).Absolute().Left(5).Top(5).Size(10, 10); });
      Box(c).Absolute().Left(180).Top(100).Size(50, 10);
    });
  });
  h.frame();
  note(h.e, web, false, Rect{0, 0, 800, 600});
  const auto& list = h.e.webViews.placements(h.e.hitList);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].covers, (std::vector<R>{{150, 150, 20, 20}, {10, 10, 50, 20}, {180, 100, 20, 10}}));
  (void)before;
  // Inert: the whole visible view is covered.
  h.e.webViews.places.clear();
  note(h.e, web, true, Rect{0, 0, 100, 600});
  EXPECT_EQ(h.e.webViews.placements(h.e.hitList)[0].covers, (std::vector<R>{{0, 0, 100, 200}}));
}

TEST(WebViewPlacementTest, OnePlacementPerView) {
  auto v = std::make_shared<StandInWebView>();
  auto other = std::make_shared<StandInWebView>();
  struct Case {
    const char* name;
    std::vector<std::pair<bool, float>> notings;  // (inert, x) of each noting, in commit order
    std::vector<std::pair<bool, float>> want;     // (inert, x) of the placed entries
  } cases[] = {
      {"inert, live, live: the last live", {{true, 0}, {false, 10}, {false, 20}}, {{false, 20}}},
      {"live, inert: the first", {{false, 0}, {true, 10}}, {{false, 0}}},
      {"live, live: the first", {{false, 0}, {false, 10}}, {{false, 0}}},
      {"inert, inert: the first", {{true, 0}, {true, 10}}, {{true, 0}}},
  };
  for (const Case& k : cases) {
    Harness h;
    h.e.webViews.places.clear();
    // Another view noted between keeps its place.
    for (size_t i = 0; i < k.notings.size(); i++) {
      auto [inert, x] = k.notings[i];
      h.e.webViews.places.push_back(WebPlace{v, {x, 0, 10, 10}, {x, 0, 10, 10}, 0, inert});
      if (i == 0)
        h.e.webViews.places.push_back(WebPlace{other, {500, 0, 10, 10}, {500, 0, 10, 10}, 0, false});
    }
    std::vector<std::pair<bool, float>> got;
    int others = 0;
    for (const PlacedWebView& p : h.e.webViews.placements(h.e.hitList)) {
      if (p.v == other) {
        others++;
        continue;
      }
      got.push_back({!p.covers.empty(), static_cast<float>(p.frame.X)});
    }
    EXPECT_EQ(got, k.want) << k.name;
    EXPECT_EQ(others, 1) << k.name;
  }
}

TEST(WebViewPlacementTest, OneEmptyListAfterTheLastView) {
  auto v = std::make_shared<StandInWebView>();
  ListHost host;
  Harness h;
  h.e.host = &host;
  h.e.webViews.send();
  EXPECT_TRUE(host.lists.empty());  // never any web view: nothing sent
  h.e.webViews.places.push_back(WebPlace{v, {0, 0, 10, 10}, {0, 0, 10, 10}, 0, false});
  h.e.webViews.send();
  h.e.webViews.send();
  ASSERT_EQ(host.lists.size(), 2u);
  EXPECT_EQ(host.lists[1].size(), 1u);
  h.e.webViews.places.clear();
  h.e.webViews.send();
  h.e.webViews.send();
  h.e.webViews.send();
  ASSERT_EQ(host.lists.size(), 3u);
  EXPECT_TRUE(host.lists[2].empty());
}

TEST(WebViewPlacementTest, HoleFollowsTheInsideOfTheBorder) {
  auto v = std::make_shared<StandInWebView>();
  Harness h([&](Context& c) {
    Node* n = WebBox(c, v, Box(c).Size(100, 60).Padding(4).Border(1, Color{}));
    n->radius = {8, 8, 8, 8};
    n->webView = true;
  });
  h.e.runFrame(800, 600, 2);
  std::vector<scene::Op> holes;
  for (const scene::Op& op : h.e.painting.scene.Ops)
    if (op.Kind == scene::Kind::kHole) holes.push_back(op);
  ASSERT_EQ(holes.size(), 1u);
  // Content box 5..95 x 5..55 in units, 10..190 x 10..110 in device pixels.
  EXPECT_EQ(holes[0].Rect, (scene::Rect{10, 10, 180, 100}));
  for (float r : holes[0].Radii) EXPECT_EQ(r, 6);
  EXPECT_FALSE(holes[0].Continuous);
}

TEST(WebViewInputTest, PressInsideAViewTakesTheKeyboardOnlyForThePrimaryButton) {
  auto v = std::make_shared<StandInWebView>();
  for (int button : {0, 1}) {
    Node *web = nullptr, *field = nullptr;
    Harness h([&](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        field = N(Box(c).Size(100, 20));
        field->Focusable();
        web = WebBox(c, v, Box(c).Size(200, 200));
      });
    });
    h.frame();
    h.e.focusState.focused = field->id;
    h.e.pointer.downs.clear();
    h.e.webViews.press(button, web->x + 5, web->y + 5);
    EXPECT_EQ(h.e.focusState.focused, button == 0 ? 0 : field->id) << button;
    EXPECT_EQ(h.e.pointer.downs, (std::vector<uint64_t>{web->id})) << button;
    EXPECT_TRUE(h.e.webViews.over());
    // A press where nothing is records 0.
    h.e.webViews.press(1, 900, 900);
    EXPECT_EQ(h.e.pointer.downs.back(), 0u);
  }
}

TEST(WebViewInputTest, TabbingOutMovesToTheNeighbours) {
  auto v = std::make_shared<StandInWebView>();
  ListHost host;
  Node *a = nullptr, *web = nullptr, *b = nullptr;
  Harness h([&](Context& c) {
    Box(c).Size(800, 600).Children([&] {
      a = N(Box(c).Size(100, 20));
      a->Focusable();
      web = WebBox(c, v, Box(c).Size(200, 200));
      web->Focusable();
      b = N(Box(c).Size(100, 20));
      b->Focusable();
    });
  });
  h.e.host = &host;
  h.frame();
  h.e.focusState.focused = 0;
  h.e.webViews.tabOut(v, false);
  EXPECT_EQ(h.e.focusState.focused, b->id);
  h.e.focusState.focused = 0;
  h.e.webViews.tabOut(v, true);
  EXPECT_EQ(h.e.focusState.focused, a->id);
  // Moving focus onto the web view's element hands it the keyboard.
  h.e.overlays.stepFocus(false);
  EXPECT_EQ(h.e.focusState.focused, web->id);
  ASSERT_EQ(host.tabbedInto.size(), 1u);
  EXPECT_EQ(host.tabbedInto[0], (std::pair<platform::WebView*, bool>{v.get(), false}));
}

TEST(WebViewStandInTest, LinuxSurfaceHasNoRealWebView) {
  support::HeadlessSurface s;
  auto r = s.NewWebView(nullptr, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::kNotSupported));
  EXPECT_EQ(std::string(r.error().what()), "not supported on this platform");
}

}  // namespace
}  // namespace navo::ui
