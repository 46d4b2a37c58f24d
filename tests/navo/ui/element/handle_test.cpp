// Stable handles, focus requests through them, and the window's services.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;

struct CountingHost : Host {
  std::atomic<int> invalidates = 0;
  int frames = 0;
  std::string clip = "clip";
  std::vector<std::string> opened;
  void invalidate() override { invalidates++; }
  void requestFrame() override { frames++; }
  base::Result<std::string> readClipboard() override { return clip; }
  base::Status writeClipboard(std::string_view s) override {
    clip = s;
    return {};
  }
  void openURL(std::string url, std::function<void(std::optional<base::Error>)>) override {
    opened.push_back(url);
  }
};

TEST(HandleTest, BindingFollowsTheElementAcrossFrames) {
  Harness h;
  Handle hd;
  int before = 0;  // unkeyed siblings in front: the bound element's id changes
  bool build = true;
  uint64_t id = 0;
  Element resolved;
  h.view = [&](Context& c) {
    for (int i = 0; i < before; i++) Box(c).Height(10);
    if (build) {
      Element e = Box(c).Size(40, 20).Bind(&hd).Bind(&hd);  // the same element twice is fine
      id = e.ID();
      resolved = c.Resolve(hd);
      EXPECT_EQ(resolved, e);
    } else {
      EXPECT_EQ(c.Resolve(hd), Element{});
    }
  };
  h.frame();
  EXPECT_EQ(hd.Bounds(h.ctx()), (Rect{0, 0, 40, 20}));
  before = 2;
  h.frame();
  EXPECT_EQ(hd.Bounds(h.ctx()), (Rect{0, 20, 40, 20}));
  EXPECT_EQ(hd.binding(&h.e)->id, id);
  build = false;
  h.frame();
  // The element is gone and so is its state.
  EXPECT_EQ(hd.Bounds(h.ctx()), Rect{});
  // Copies share the binding.
  Handle copy = hd;
  EXPECT_EQ(copy.binding(&h.e), hd.binding(&h.e));
  // A handle never used has no binding and answers zero values.
  Handle fresh;
  EXPECT_EQ(fresh.binding(&h.e), nullptr);
  EXPECT_FALSE(fresh.Focused(h.ctx()));
  EXPECT_FALSE(fresh.FocusWithin(h.ctx()));
  EXPECT_EQ(fresh.Bounds(h.ctx()), Rect{});
}

TEST(HandleDeathTest, BindingTwoElementsInOneBuildStops) {
  EXPECT_DEATH(
      {
        Harness h;
        Handle hd;
        h.view = [&](Context& c) {
          Box(c).Bind(&hd);
          Box(c).Ref(&hd);
        };
        h.frame();
      },
      "ui: Handle bound to two controls in one build");
}

TEST(HandleTest, RebindingToAnotherElementInTheNextBuildIsAllowed) {
  Harness h;
  Handle hd;
  h.view = [&](Context& c) {
    Element a = Box(c).Size(10, 10);
    Element b = Box(c).Size(10, 30);
    (h.e.frame == 1 ? a : b).Bind(&hd);
  };
  h.frame();
  h.frame();
  EXPECT_EQ(hd.Bounds(h.ctx()).H, 30);
}

TEST(HandleTest, FocusRequestWaitsForTheFirstBinding) {
  Harness h;
  Handle hd, outer;
  bool build = false;
  h.view = [&](Context& c) {
    if (!build) return;
    Box(c).Bind(&outer).Children([&] { Box(c).Bind(&hd); });
  };
  hd.Focus();
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, 0u);
  build = true;
  h.frame();
  ASSERT_NE(h.e.focusState.focused, 0u);
  EXPECT_EQ(h.e.focusState.focused, hd.binding(&h.e)->id);
  EXPECT_EQ(h.e.lastPass, 1);  // the new focus made another pass
  EXPECT_TRUE(hd.Focused(h.ctx()));
  EXPECT_TRUE(h.e.focusState.read);
  EXPECT_TRUE(hd.FocusWithin(h.ctx()));
  EXPECT_TRUE(outer.FocusWithin(h.ctx()));
  EXPECT_FALSE(outer.Focused(h.ctx()));
  // In the background the focus stays inside, but the element is not focused for the user.
  h.e.focusState.windowFocused = false;
  EXPECT_FALSE(hd.Focused(h.ctx()));
  EXPECT_TRUE(hd.FocusWithin(h.ctx()));
  EXPECT_TRUE(h.ctx().FocusWithin(hd));
  h.e.focusState.windowFocused = true;
  EXPECT_TRUE(h.ctx().Focused(hd));
  // Focusing the focused element again starts no further pass.
  hd.Focus(h.ctx());
  h.frame();
  EXPECT_EQ(h.e.lastPass, 0);
  // The focused element disappears: nothing is focused.
  build = false;
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, 0u);
  EXPECT_FALSE(hd.FocusWithin(h.ctx()));
}

TEST(HandleTest, FocusWaitsWhileDisabledAndCancelDropsIt) {
  Harness h;
  Handle hd;
  bool disabled = true;
  h.view = [&](Context& c) { Box(c).Disabled(disabled).Children([&] { Box(c).Bind(&hd); }); };
  h.frame();
  hd.Focus(h.ctx());
  EXPECT_TRUE(hd.binding(&h.e)->requested);
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, 0u);
  disabled = false;
  h.frame();  // commits the enabled flags
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, hd.binding(&h.e)->id);

  Handle other;
  h.view = [&](Context& c) { Box(c).Bind(&other); };
  h.frame();
  h.e.focusState.focused = 0;
  other.Focus();
  other.CancelFocus();
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, 0u);
  other.Focus(h.ctx());
  other.CancelFocus(h.ctx());
  h.frame();
  EXPECT_EQ(h.e.focusState.focused, 0u);
}

TEST(HandleTest, FocusOutsideAFrameAsksForOne) {
  CountingHost host;
  Handle hd;
  Engine e([&](Context& c) { Box(c).Bind(&hd); }, &host);
  e.runFrame(100, 100);
  int before = host.frames;
  hd.Focus();
  EXPECT_EQ(host.frames, before + 1);
}

TEST(HandleTest, OneHandleInTwoWindows) {
  Handle hd;
  Harness a([&](Context& c) { Box(c).Bind(&hd); });
  Harness b([&](Context& c) { Box(c).Bind(&hd); });
  a.frame();
  b.frame();
  hd.Focus(b.ctx());
  a.frame();
  b.frame();
  EXPECT_EQ(a.e.focusState.focused, 0u);
  EXPECT_NE(b.e.focusState.focused, 0u);
  // Once one window is closed, the other is the only one left.
  b.e.close();
  EXPECT_TRUE(b.e.refs.empty());
  EXPECT_EQ(hd.binding(&b.e), nullptr);
  hd.Focus();
  a.frame();
  EXPECT_NE(a.e.focusState.focused, 0u);
}

TEST(HandleDeathTest, FocusWithoutAContextInTwoWindowsStops) {
  Handle hd;
  Harness a([&](Context& c) { Box(c).Bind(&hd); });
  Harness b([&](Context& c) { Box(c).Bind(&hd); });
  a.frame();
  b.frame();
  EXPECT_DEATH(hd.Focus(), "ui: Handle.Focus needs a Context when bound in several windows");
}

TEST(HandleTest, BindingsOfAClosedOrDestroyedWindowAreDead) {
  Handle hd;
  {
    Harness h([&](Context& c) { Box(c).Bind(&hd); });
    h.frame();
    ASSERT_EQ(hd.hs->bindings.size(), 1u);
  }
  EXPECT_TRUE(hd.hs->bindings[0]->closed);
  // A window made later gets a new binding; the dead one is dropped.
  Harness h2([&](Context& c) { Box(c).Bind(&hd); });
  h2.frame();
  ASSERT_EQ(hd.hs->bindings.size(), 1u);
  EXPECT_FALSE(hd.hs->bindings[0]->closed);
}

TEST(HandleTest, ShortcutThroughAHandle) {
  Harness h;
  Handle hd;
  int fired = 0;
  bool build = true;
  h.view = [&](Context& c) {
    if (build) Box(c).Bind(&hd);
    hd.OnShortcut(c, Modifiers::kCtrl, Key::kK, [&] { fired++; });
  };
  h.frame();
  uint64_t id = hd.binding(&h.e)->id;
  h.e.shortcuts.delivered = {{id, Modifiers::kCtrl, Key::kK}};
  h.frame();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(h.e.lastPass, 1);
  // The registration for the next frame names the bound element.
  EXPECT_EQ(h.e.shortcuts.regs.size(), 1u);
  EXPECT_EQ(h.e.shortcuts.regs[0].id, id);
  build = false;
  h.e.shortcuts.delivered = {{id, Modifiers::kCtrl, Key::kK}};
  h.frame();
  EXPECT_EQ(fired, 1);
}

TEST(HandleTest, TrackScrollBindsTheScrollState) {
  Harness h;
  ScrollState ss;
  h.view = [&](Context& c) {
    Box(c).Height(15);
    Scroll(c).Size(50, 60).TrackScroll(&ss).Children([&] { Box(c).Height(200); });
  };
  h.frame();
  EXPECT_EQ(ss.Bounds(h.ctx()), (Rect{0, 15, 50, 60}));
  EXPECT_EQ(ss.MaxY, 140);
}

TEST(ServicesObjectTest, ForwardsWhileTheWindowLives) {
  CountingHost host;
  Services svc;
  {
    Engine e(nullptr, &host);
    svc = e.publicContext->Services();
    EXPECT_EQ(svc.ReadClipboard(), "clip");
    svc.WriteClipboard("new");
    EXPECT_EQ(host.clip, "new");
    svc.OpenURL("https://example.org/");
    EXPECT_EQ(host.opened.size(), 1u);
    // Many threads may ask for frames at once.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; i++) {
      threads.emplace_back([&] {
        for (int k = 0; k < 100; k++) svc.Invalidate();
      });
    }
    threads.clear();
    EXPECT_EQ(host.invalidates, 400);
    e.publicContext->Invalidate();
    EXPECT_EQ(host.invalidates, 401);
    // A closed window still takes frame requests, but no clipboard or URL traffic.
    e.close();
    svc.Invalidate();
    EXPECT_EQ(host.invalidates, 402);
    EXPECT_EQ(svc.ReadClipboard(), "");
    svc.WriteClipboard("closed");
    svc.OpenURL("https://example.org/2");
    EXPECT_EQ(host.clip, "new");
    EXPECT_EQ(host.opened.size(), 1u);
  }
  // The engine is gone: nothing at all, and no crash.
  svc.Invalidate();
  EXPECT_EQ(host.invalidates, 402);
  EXPECT_EQ(svc.ReadClipboard(), "");
  EXPECT_EQ(Services().ReadClipboard(), "");
}

}  // namespace
}  // namespace navo::ui
