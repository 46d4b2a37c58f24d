// Build context services and actions.
#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;
using testing::Harness;
using testing::N;

// Stands in for the platform and records what the engine asks of it. Nothing happens by itself:
// timers do not fire and an opened address is answered only when the test calls pending.
struct FakeHost : Host {
  int invalidates = 0, frames = 0;
  std::vector<Time> timers;
  std::string clip;
  std::vector<std::string> opened;
  // Holds one callback. A second openURL replaces it, so a test that needs the callback must make
  // that call last.
  std::function<void(std::optional<base::Error>)> pending;
  bool rtl = false;
  void invalidate() override { invalidates++; }
  void requestFrame() override { frames++; }
  base::Result<std::string> readClipboard() override { return clip; }
  base::Status writeClipboard(std::string_view s) override {
    clip = s;
    return {};
  }
  void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) override {
    opened.push_back(url);
    pending = std::move(done);
  }
  void afterTimer(Time t) override {
    // A default time is not recorded, so the list holds only timers that were really set.
    if (t != Time{}) timers.push_back(t);
  }
  std::string locale() override { return "de-CH"; }
  bool rightToLeft() override { return rtl; }
  TitleBar titleBar() override { return {30, 70, 140}; }
  bool vibrancy() override { return true; }
};

// Runs an engine against the fake host and a fake clock. The engine keeps the host's address and a
// lambda that captures this, so the object must stay where it was made.
struct HostedHarness {
  FakeHost host;
  std::function<void(Context&)> view;
  Engine e{[this](Context& c) {
             // The check lets a test set view to null and still run an empty frame.
             if (view) view(c);
           },
           &host};
  Time t0 = Time{} + 1000s;
  // Members are initialized in declaration order, so t0 has to stay above the clock that starts
  // from it.
  base::FakeClock clock{t0};
  HostedHarness() {
    // The clock is declared after the engine and does not exist yet when the engine is
    // constructed, so it is handed over here.
    e.clock = &clock;
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void frame(float w = 800, float h = 600) { e.runFrame(w, h); }
};

TEST(ServicesTest, WindowShortcutFiresOncePerPress) {
  Harness h;
  int fired = 0;
  h.view = [&](Context& c) {
    // Both calls ask for the same key. The first takes the press and the second gets false, so the
    // sum over all calls and passes is 1.
    fired += c.Shortcut(Modifiers::kCtrl, Key::kK);
    fired += c.Shortcut(Modifiers::kCtrl, Key::kK);
    fired += c.Shortcut(Modifiers::kNone, Key::kK);
  };
  // An id of 0 addresses the press to the window rather than to an element.
  h.e.shortcuts.delivered.push_back({0, Modifiers::kCtrl, Key::kK});
  h.frame();
  EXPECT_EQ(fired, 1);
  // Passes count from 0, so 1 means that a second pass ran.
  EXPECT_EQ(h.e.lastPass, 1);  // the shortcut consumed input
  // The last pass's registrations (not those of every pass) route the next frame's keys.
  ASSERT_EQ(h.e.shortcuts.regs.size(), 3u);
  EXPECT_EQ(h.e.shortcuts.regs[0].id, 0u);
}

// Shortcuts registers each key as Shortcut does, in order, on the element: a waiting press of one
// of them fires it once, and the next frame routes by all of them.
TEST(ServicesTest, ElementShortcutsRegisterEachKeyAsShortcutDoes) {
  Harness h;
  const std::vector<std::pair<Modifiers, Key>> keys = {
      {Modifiers::kCtrl, Key::kK}, {Modifiers::kCtrl, Key::kS}, {Modifiers::kNone, Key::kF2}};
  std::vector<size_t> fired;
  uint64_t root = 0;
  h.view = [&](Context& c) {
    Element r = c.Root();
    root = testing::N(r)->id;
    r.Shortcuts(
        keys.size(), [&](size_t i) { return keys[i]; }, [&](size_t i) { fired.push_back(i); });
  };
  // The first frame only serves to learn the root's id, which the press below must carry.
  h.frame();
  h.e.shortcuts.delivered.push_back({root, Modifiers::kCtrl, Key::kS});
  h.frame();
  // The pressed combination is the entry at index 1, and it must be reported a single time.
  EXPECT_EQ(fired, std::vector<size_t>{1});
  ASSERT_EQ(h.e.shortcuts.regs.size(), keys.size());
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(h.e.shortcuts.regs[i].id, root);
    EXPECT_EQ(h.e.shortcuts.regs[i].mods, keys[i].first);
    EXPECT_EQ(h.e.shortcuts.regs[i].key, keys[i].second);
  }
}

TEST(ServicesTest, WindowShortcutOutsideAModalLayerNeverFires) {
  Harness h;
  // Both start at the opposite of what is expected, so the test cannot pass if the view does not
  // run.
  bool outside = true, inside = false;
  // The id is worked out before the box exists, from the root's id 1 and the key. It matches only
  // while the box stays a direct child of the root with this key.
  h.e.focusState.modal = keyedID(1, KeyHash("modal"));
  h.view = [&](Context& c) {
    // The accepted press leads to a second pass, in which both calls would answer false and
    // overwrite the results of the first.
    if (h.e.pass > 0) return;
    outside = c.Shortcut(Modifiers::kCtrl, Key::kK);
    Box(c).Key("modal").Children([&] { inside = c.Shortcut(Modifiers::kCtrl, Key::kS); });
  };
  h.e.shortcuts.delivered = {{0, Modifiers::kCtrl, Key::kK}, {0, Modifiers::kCtrl, Key::kS}};
  h.frame();
  EXPECT_FALSE(outside);
  EXPECT_TRUE(inside);
}

TEST(ServicesTest, Announcements) {
  Harness h;
  std::vector<std::string> seen;
  h.view = [&](Context& c) {
    c.Announce("");
    c.Announce("saved");
    c.Announce("saved");
    // While the build is inert, an announcement is dropped rather than kept for later. Equal texts
    // outside that stretch are not merged, so "saved" is expected twice.
    c.build()->inert = true;
    c.Announce("hidden page");
    c.build()->inert = false;
    // Copied inside the view because the engine's own list is empty again once the frame ends.
    seen = h.e.accessibility.announcements;
  };
  h.frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"saved", "saved"}));
  EXPECT_TRUE(h.e.accessibility.announcements.empty());  // emptied at the end of the frame
}

TEST(ServicesTest, AfterArmsTheEarliestTimer) {
  HostedHarness h;
  h.view = [&](Context& c) {
    c.After(500ms);
    c.After(100ms);
  };
  h.frame();
  // Two requests in one frame result in one timer, for the earlier of 500 ms and 100 ms.
  ASSERT_EQ(h.host.timers.size(), 1u);
  EXPECT_EQ(h.host.timers[0], h.t0 + 100ms);
  // A frame that asks for nothing must not set a timer again, so the count stays at 1.
  h.view = nullptr;
  h.frame();
  EXPECT_EQ(h.host.timers.size(), 1u);
}

TEST(ServicesTest, AnimationFrameLastsOneFrame) {
  Harness h;
  bool animate = true;
  h.view = [&](Context& c) {
    if (animate) c.AnimationFrame();
  };
  h.frame();
  EXPECT_TRUE(h.e.schedule.animating);
  // The request holds for one frame, so a view that stops asking ends the animation.
  animate = false;
  h.frame();
  EXPECT_FALSE(h.e.schedule.animating);
  h.view = [&](Context& c) { c.DisableAnimations(); };
  h.frame();
  // Disabling is stored as a frame number, so it ends by itself when the next frame has another
  // number.
  EXPECT_EQ(h.e.motion.instantFrame, h.e.frame);
}

TEST(ServicesTest, SetThemeForOnePassOnly) {
  Harness h;
  h.e.themeState.theme.Background = RGB(1, 1, 1);
  h.e.themeState.theme.Text = RGB(2, 2, 2);
  Theme dark;
  dark.Background = RGB(9, 9, 9);
  dark.Text = RGB(8, 8, 8);
  dark.FontSize = 20;
  dark.Font = "Mono";
  std::vector<Color> bgs;
  h.view = [&](Context& c) {
    // Taken at the start of each pass, before SetTheme, so every entry shows the theme that the
    // pass began with.
    bgs.push_back(N(c.Root())->bg);
    if (h.e.pass == 0) {
      // The root exists already when the theme changes, so SetTheme must also restyle it. The
      // engine hands back the same pointer, which means dark has to outlive the pass.
      c.SetTheme(&dark);
      EXPECT_EQ(c.Theme(), &dark);
      Node* r = N(c.Root());
      EXPECT_EQ(r->bg, RGB(9, 9, 9));
      EXPECT_EQ(r->ts.color, RGB(8, 8, 8));
      EXPECT_EQ(r->ts.size, 20);
      EXPECT_EQ(r->ts.family, "Mono");
      // Asks for a second pass, which has to start from the engine's own theme again.
      h.e.consumed = true;
    } else {
      EXPECT_EQ(c.Theme()->Background, RGB(1, 1, 1));
    }
  };
  h.frame();
  EXPECT_EQ(bgs, (std::vector<Color>{RGB(1, 1, 1), RGB(1, 1, 1)}));
}

TEST(ServicesTest, HostValuesAndClipboard) {
  HostedHarness h;
  h.view = [&](Context& c) {
    EXPECT_EQ(c.Size(), (std::pair{640.0f, 480.0f}));
    EXPECT_EQ(c.TitleBar(), (TitleBar{30, 70, 140}));
    EXPECT_TRUE(c.Vibrancy());
    EXPECT_EQ(c.Now(), h.t0);
    EXPECT_EQ(c.Locale(), "de-CH");
    c.WriteClipboard("copied");
    EXPECT_EQ(c.ReadClipboard(), "copied");
    // The root takes its language from the host's locale and marks it as set.
    EXPECT_EQ(N(c.Root())->ts.lang, "de-CH");
    EXPECT_EQ(N(c.Root())->ts.set & tsLang, tsLang);
  };
  h.frame(640, 480);
  Context& c = *h.e.publicContext;
  // The public context may be used between frames. Size then answers zeros, while Invalidate still
  // reaches the host.
  EXPECT_EQ(c.Size(), (std::pair{0.0f, 0.0f}));  // outside a frame
  c.Invalidate();
  EXPECT_EQ(h.host.invalidates, 1);
}

TEST(ServicesTest, OpenURLThenCallsBackAndAsksForAFrame) {
  HostedHarness h;
  std::optional<base::Error> outcome;
  bool called = false;
  h.view = [&](Context& c) {
    // This plain call comes first so that the fake host is left holding the callback of the second
    // one.
    c.OpenURL("https://a.example");
    c.OpenURLThen("https://b.example", [&](std::optional<base::Error> err) {
      called = true;
      outcome = std::move(err);
    });
  };
  h.frame();
  EXPECT_EQ(h.host.opened, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  ASSERT_TRUE(h.host.pending);
  // The answer arrives after the frame has ended. The callback runs within this call, and one new
  // frame is requested so that the view can show the outcome.
  h.host.pending(base::Error("no handler"));
  EXPECT_TRUE(called);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->Message(), "no handler");
  EXPECT_EQ(h.host.frames, 1);
}

TEST(ServicesTest, DirectionFollowsTheCurrentParent) {
  HostedHarness h;
  h.host.rtl = true;
  // The start values are the reverse of the expected ones, so a view that does not run fails the
  // test.
  ui::Direction top = LeftToRight, inner = RightToLeft;
  h.view = [&](Context& c) {
    top = c.Direction();
    // Inside Children the box is the current parent, so its own direction counts and not the
    // window's.
    Box(c).Direction(LeftToRight).Children([&] { inner = c.Direction(); });
  };
  h.frame();
  EXPECT_EQ(top, RightToLeft);
  EXPECT_EQ(inner, LeftToRight);
  EXPECT_EQ(h.e.publicContext->Direction(), LeftToRight);  // outside a frame
}

// ---- actions ----

TEST(ActionsTest, OnClickRunsOnceForAClick) {
  Harness h;
  int runs = 0, passes = 0;
  uint64_t id = 0;
  uint32_t flags = 0;
  h.view = [&](Context& c) {
    passes++;
    Element b = Box(c).OnClick([&] { runs++; });
    id = b.ID();
    flags = N(b)->flags;
  };
  h.frame();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(flags & flagPress, flagPress);  // a press target without asking Clicked
  // A click is simulated by raising the count in the retained state and queueing that state for
  // the next frame. The state exists only after the first frame built the element.
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  // Reset so that only the passes of the frame with the click are counted.
  passes = 0;
  h.frame();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(passes, 2);  // the action consumed input, so a second pass ran without it
}

TEST(ActionsTest, DisabledSubtreeNeverClicks) {
  Harness h;
  int runs = 0;
  uint64_t id = 0;
  h.view = [&](Context& c) {
    // The click is put on the child, while only its parent is disabled. The action must still not
    // run.
    Box(c).Disabled(true).Children([&] { id = Box(c).OnClick([&] { runs++; }).ID(); });
  };
  h.frame();
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  EXPECT_EQ(runs, 0);
}

TEST(ActionsTest, TwoChangeActionsBothRunOnce) {
  Harness h;
  int a = 0, b = 0;
  uint64_t id = 0;
  h.view = [&](Context& c) { id = Box(c).OnChange([&] { a++; }).OnChange([&] { b++; }).ID(); };
  h.frame();
  h.e.states[id]->changed = true;
  h.frame();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  // One change reaches both actions, and the mark records that it was handed out.
  EXPECT_TRUE(h.e.states[id]->changeDelivered);
}

TEST(ActionsTest, ContextOnShortcutKinds) {
  Harness h;
  std::vector<uint8_t> kinds;
  h.view = [&](Context& c) {
    c.OnShortcut(Modifiers::kCtrl, Key::kS, [] {});
    Box(c).Children([&] { c.OnShortcut(Modifiers::kCtrl, Key::kO, [] {}); });
    c.OnShortcut(Modifiers::kCtrl, Key::kP, nullptr);  // no callback: nothing
    // The queue is read inside the view, while it still holds this pass's actions. The same call
    // gives a window shortcut at the top level and an element shortcut inside a box.
    for (auto& a : h.e.actions.queue) kinds.push_back(a.kind);
  };
  h.frame();
  EXPECT_EQ(kinds, (std::vector<uint8_t>{actWindowShortcut, actShortcut}));
}

TEST(ActionsTest, ShortcutActionsFireAndModalBlocksWindowShortcuts) {
  Harness h;
  int window = 0, element = 0;
  uint64_t id = 0;
  h.view = [&](Context& c) {
    c.OnShortcut(Modifiers::kCtrl, Key::kS, [&] { window++; });
    id = Box(c).OnShortcut(Modifiers::kCtrl, Key::kO, [&] { element++; }).ID();
  };
  h.frame();
  // One press is addressed to the window and one to the box by its id, so each must reach its own
  // action.
  h.e.shortcuts.delivered = {{0, Modifiers::kCtrl, Key::kS}, {id, Modifiers::kCtrl, Key::kO}};
  h.frame();
  EXPECT_EQ(window, 1);
  EXPECT_EQ(element, 1);
  // No element built here has this id, so the window shortcut counts as outside the modal layer
  // and the count stays at 1.
  h.e.focusState.modal = 12345;
  h.e.shortcuts.delivered = {{0, Modifiers::kCtrl, Key::kS}};
  h.frame();
  EXPECT_EQ(window, 1);
}

TEST(ActionsTest, ActionsLiveForTheirPass) {
  Harness h;
  int runs = 0;
  uint64_t id = 0;
  h.view = [&](Context& c) {
    // The click runs the action of pass 0 and causes pass 1. Since that pass registers none, a
    // second run would mean that the old action had survived.
    if (h.e.pass == 0) {
      id = Box(c).OnClick([&] { runs++; }).ID();
    } else {
      Box(c);  // pass 1 builds the element without the action
    }
  };
  h.frame();
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  EXPECT_EQ(runs, 1);
}

TEST(ActionsTest, DeliverAndInputSetters) {
  FakeHost host;
  Engine e(nullptr, &host);
  InputEvent ev;
  ev.X = 3;
  // Without a state, or with a state that has no input handler, the event is refused and its
  // coordinates stay as they were.
  EXPECT_FALSE(e.actions.deliver(nullptr, &ev));
  State st;
  EXPECT_FALSE(e.actions.deliver(&st, &ev));
  EXPECT_EQ(ev.X, 3);
  st.x = 10;
  st.y = 20;
  e.pointer.x = 15;
  e.pointer.y = 27;
  // The handler accepts only local coordinates: 15 - 10 = 5 and 27 - 20 = 7. A true result
  // therefore shows that they were converted before the call.
  st.input = [](InputEvent& in) { return in.X == 5 && in.Y == 7; };
  EXPECT_TRUE(e.actions.deliver(&st, &ev));
  EXPECT_EQ(ev.X, 5);
  EXPECT_EQ(ev.Y, 7);
  // Only the delivered event asks for a frame; the two refused ones do not.
  EXPECT_EQ(host.frames, 1);

  Harness h;
  Node *a = nullptr, *b = nullptr;
  h.view = [&](Context& c) {
    // Giving a caret marks the element as taking text. Turning the input method off sets its own
    // mark and must not imply the other.
    a = N(Box(c).TextCaret({1, 2, 3, 4}));
    b = N(Box(c).InputMethod(false));
  };
  h.frame();
  EXPECT_TRUE(a->rare().takesText);
  EXPECT_EQ(a->rare().caret, (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(a->rare().noIME);
  EXPECT_TRUE(b->rare().noIME);
  EXPECT_FALSE(b->rare().takesText);
}

}  // namespace
}  // namespace navo::ui
