// Where a key press goes: the key-down sequence (which consumer takes which key, and what the
// surface is told), shortcut routing by priority, the one retry, Escape handed to the host, and
// keys by position.
#include <gtest/gtest.h>

#include <memory>

#include "key_window.h"

// The table rows name only the fields that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace navo::ui {
namespace {

using testing::KeyWindow;
using testing::N;
using testing::TestEditor;
using M = Modifiers;

// What the focused element F of the sequence test is and what is registered around it.
struct KeySetup {
  int keyFirst = 0;  // 0 none, 1 declines, 2 takes
  int input = 0;     // 0 none, 1 declines, 2 takes
  bool editor = false, editable = false, selectable = false;
  bool textKeyCallback = false;
  std::vector<std::pair<M, Key>> editorWants;
  bool typeAhead = false, group = false, menuButton = false, press = false, toggle = false,
       contextMenu = false;
  std::vector<std::pair<M, Key>> windowShortcuts;
  bool drag = false;
  bool inspector = false, picking = false;  // the developer inspector is enabled; it is picking
};

struct SequenceCase {
  const char* name;
  KeySetup s;
  M mods;
  Key key;
  bool answer;
  const char* taker;  // the first consumer that took the key
};

TEST(KeyDownSequenceTest, EachStepTakesItsKeys) {
  const M none = M::kNone, ctrl = M::kCtrl, shift = M::kShift, alt = M::kAlt;
  std::vector<std::pair<M, Key>> ctrlA = {{ctrl, Key::kA}};
  SequenceCase cases[] = {
      {"key-first callback takes", {.keyFirst = 2, .input = 2}, none, Key::kA, true, "keyFirst"},
      {"key-first declines, input takes", {.keyFirst = 1, .input = 2}, none, Key::kA, true, "input"},
      {"input skipped when a window shortcut claims",
       {.input = 2, .windowShortcuts = {{ctrl, Key::kS}}},
       ctrl,
       Key::kS,
       false,
       "queued"},
      {"input declines", {.input = 1}, none, Key::kF5, false, "queued"},
      {"letter without modifiers left to the text",
       {.editor = true, .editable = true, .textKeyCallback = true},
       none,
       Key::kA,
       false,
       "queued"},
      {"shifted punctuation left to the text",
       {.editor = true, .editable = true, .textKeyCallback = true},
       shift,
       Key::kSlash,
       false,
       "queued"},
      {"Ctrl+A to the text key when the editor wants it",
       {.editor = true,
        .editable = true,
        .textKeyCallback = true,
        .editorWants = ctrlA,
        .windowShortcuts = {{ctrl, Key::kA}}},
       ctrl,
       Key::kA,
       true,
       "textKey"},
      {"Ctrl+A to a claiming shortcut when the editor does not want it",
       {.editor = true, .editable = true, .textKeyCallback = true, .windowShortcuts = {{ctrl, Key::kA}}},
       ctrl,
       Key::kA,
       false,
       "queued"},
      {"Ctrl+A to the text key when nothing claims it",
       {.editor = true, .editable = true, .textKeyCallback = true},
       ctrl,
       Key::kA,
       true,
       "textKey"},
      {"text key needs the text-input flag",
       {.editor = true, .textKeyCallback = true},
       ctrl,
       Key::kA,
       false,
       "queued"},
      {"context-menu key opens the menu", {.contextMenu = true}, none, Key::kContextMenu, false, "menu"},
      {"Shift+F10 opens the menu", {.contextMenu = true}, shift, Key::kF10, false, "menu"},
      {"claimed context-menu key",
       {.contextMenu = true, .windowShortcuts = {{none, Key::kContextMenu}}},
       none,
       Key::kContextMenu,
       false,
       "queued"},
      {"editor caret key queued as an edit",
       {.editor = true, .editable = true, .editorWants = {{none, Key::kLeft}}},
       none,
       Key::kLeft,
       false,
       "edit"},
      {"selectable text takes caret keys too",
       {.editor = true, .selectable = true, .editorWants = {{shift, Key::kRight}}},
       shift,
       Key::kRight,
       false,
       "edit"},
      {"type-ahead letter", {.typeAhead = true}, none, Key::kB, false, "typed"},
      {"type-ahead digit with Shift", {.typeAhead = true}, shift, Key::k7, false, "typed"},
      {"type-ahead ignores Ctrl", {.typeAhead = true}, ctrl, Key::kB, false, "queued"},
      {"type-ahead claimed by a window shortcut",
       {.typeAhead = true, .windowShortcuts = {{none, Key::kB}}},
       none,
       Key::kB,
       false,
       "queued"},
      {"arrow in a focus group", {.group = true}, none, Key::kRight, false, "group"},
      {"group arrow with a window shortcut still moves",
       {.group = true, .windowShortcuts = {{none, Key::kRight}}},
       none,
       Key::kRight,
       false,
       "group"},
      {"Tab moves the focus", {}, none, Key::kTab, false, "tab"},
      {"Ctrl+Tab is no traversal", {}, ctrl, Key::kTab, false, "queued"},
      {"Tab claimed by a window shortcut",
       {.windowShortcuts = {{none, Key::kTab}}},
       none,
       Key::kTab,
       false,
       "queued"},
      {"menu button opens on Down", {.menuButton = true}, none, Key::kDown, false, "menuButton"},
      {"menu button opens on Alt+Down", {.menuButton = true}, alt, Key::kDown, false, "menuButton"},
      {"menu button ignores Up", {.menuButton = true}, none, Key::kUp, false, "queued"},
      {"Enter activates", {.press = true}, none, Key::kEnter, false, "click"},
      {"Space activates", {.press = true}, none, Key::kSpace, false, "click"},
      {"Enter with a window shortcut still activates a button",
       {.press = true, .windowShortcuts = {{none, Key::kEnter}}},
       none,
       Key::kEnter,
       false,
       "click"},
      {"Enter on a toggle goes to the window shortcut",
       {.press = true, .toggle = true, .windowShortcuts = {{none, Key::kEnter}}},
       none,
       Key::kEnter,
       false,
       "queued"},
      {"Space on that toggle toggles it",
       {.press = true, .toggle = true, .windowShortcuts = {{none, Key::kEnter}}},
       none,
       Key::kSpace,
       false,
       "click"},
      {"Shift+Enter does not activate", {.press = true}, shift, Key::kEnter, false, "queued"},
      {"Escape cancels a running drag", {.input = 2, .drag = true}, none, Key::kEscape, true, "drag"},
      {"plain key queued for shortcuts", {}, none, Key::kF7, false, "queued"},
      {"F12 opens the inspector before any callback",
       {.keyFirst = 2, .inspector = true},
       none,
       Key::kF12,
       true,
       "inspector open"},
      {"Ctrl+Shift+I opens the inspector",
       {.inspector = true},
       ctrl | shift,
       Key::kI,
       true,
       "inspector open"},
      {"Ctrl+Shift+C opens the panel and starts picking",
       {.inspector = true},
       ctrl | shift,
       Key::kC,
       true,
       "inspector open and picking"},
      {"Escape ends picking before it cancels a drag",
       {.drag = true, .inspector = true, .picking = true},
       none,
       Key::kEscape,
       true,
       "inspector stops picking"},
      {"F12 without the inspector", {}, none, Key::kF12, false, "queued"},
      {"Ctrl+I is no inspector key", {.inspector = true}, ctrl, Key::kI, false, "queued"},
  };
  for (const SequenceCase& c : cases) {
    const KeySetup& s = c.s;
    auto ed = std::make_shared<TestEditor>();
    ed->hasKeyCallback = s.textKeyCallback;
    ed->wanted = s.editorWants;
    std::vector<std::string> log;
    Node *f = nullptr, *g = nullptr;
    KeyWindow w([&](Context& cx) {
      for (auto& [m, k] : s.windowShortcuts) cx.Shortcut(m, k);
      Column(cx).Children([&] {
        Element fe = Box(cx).Size(100, 30);
        if (s.contextMenu) fe.ContextMenu([](Menu&) {});
        f = N(fe);
        f->Focusable();
        if (s.keyFirst != 0)
          f->HandleKeyFirst([&, takes = s.keyFirst == 2](InputEvent& ev) {
            EXPECT_EQ(ev.Kind, InputKind::kKeyDown);
            if (takes) log.push_back("keyFirst");
            return takes;
          });
        if (s.input != 0)
          f->HandleInput([&, takes = s.input == 2](InputEvent& ev) {
            if (ev.Kind == InputKind::kKeyDown && takes) log.push_back("input");
            return takes;
          });
        if (s.editor) {
          f->Editor(ed);
          if (!s.editable) f->flags &= ~flagEditable;
        }
        if (s.selectable) f->flags |= flagSelectable;
        if (s.typeAhead) f->flags |= flagTypeAhead;
        if (s.menuButton) f->flags |= flagMenuButton;
        if (s.press) f->flags |= flagPress;
        if (s.toggle) f->flags |= flagToggle;
        g = N(Box(cx).Size(100, 30));
        g->Focusable();
      });
      if (s.group) {
        f->parent->FocusGroup(Horizontal);
      }
    });
    w.frame();
    uint64_t fid = f->id, gid = g->id;
    w.e.focusState.focused = fid;
    if (s.drag) w.e.drag.start(0, {});
    w.e.insp.enabled = s.inspector;
    w.e.insp.picking = s.picking;
    bool answer = w.key(c.mods, c.key);
    if (w.e.insp.open && w.e.insp.picking)
      log.insert(log.begin(), "inspector open and picking");
    else if (w.e.insp.open)
      log.insert(log.begin(), "inspector open");
    else if (w.e.insp.picking != s.picking)
      log.insert(log.begin(), s.picking ? "inspector stops picking" : "inspector picking");
    State* fs = w.st(fid);
    std::string taker = log.empty() ? "" : log.front();
    if (taker.empty()) {
      if (!ed->textKeys.empty())
        taker = "textKey";
      else if (!ed->queued.empty())
        taker = "edit";
      else if (!fs->typed.empty())
        taker = "typed";
      else if (w.e.menus.asked == fid)
        taker = w.e.menus.button ? "menuButton" : "menu";
      else if (fs->clicks > 0)
        taker = "click";
      else if (s.drag && w.e.drag->canceled)
        taker = "drag";
      else if (w.e.focusState.focused == gid)
        taker = s.group ? "group" : "tab";
      else if (!w.e.shortcuts.keys.empty())
        taker = "queued";
    }
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(taker, c.taker) << c.name;
    EXPECT_LE(log.size(), 1u) << c.name;
  }
}

// ---- routing ----

TEST(RouteKeyTest, PriorityOfRegistrations) {
  const uint64_t focusedID = 10, parentID = 11, otherID = 12, overlayA = 20, overlayB = 21;
  std::vector<uint64_t> chain = {focusedID, parentID};
  auto reg = [](uint64_t id, bool overlay = false, int32_t serial = 0) {
    return ShortcutReg{id, M::kCtrl, Key::kK, overlay, serial};
  };
  struct Case {
    const char* name;
    std::vector<ShortcutReg> regs;
    bool found;
    uint64_t target;
  } cases[] = {
      {"focused beats parent and window", {reg(0), reg(parentID), reg(focusedID)}, true, focusedID},
      {"parent beats window", {reg(0), reg(parentID)}, true, parentID},
      {"overlay beats window", {reg(0), reg(overlayA, true, 3)}, true, overlayA},
      {"element in the chain beats overlay", {reg(overlayA, true, 3), reg(parentID)}, true, parentID},
      {"element outside the chain is no target", {reg(otherID)}, false, 0},
      {"higher serial of two overlays", {reg(overlayB, true, 9), reg(overlayA, true, 3)}, true, overlayB},
      {"equal serials: the later one", {reg(overlayA, true, 5), reg(overlayB, true, 5)}, true, overlayB},
      {"window alone", {reg(0)}, true, 0},
      {"nothing", {}, false, 0},
      {"other keys do not match", {ShortcutReg{focusedID, M::kCtrl, Key::kJ}}, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t target = 99;
    bool found = ShortcutRoutes::route(c.regs, chain, M::kCtrl, Key::kK, target);
    EXPECT_EQ(found, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(target, c.target) << c.name;
    }
  }
}

TEST(ShortcutRoutingTest, FocusedElementShortcutWinsOverParentAndWindow) {
  std::vector<std::string> fired;
  Node* inner = nullptr;
  KeyWindow w([&](Context& c) {
    if (c.Shortcut(M::kCtrl, Key::kK)) fired.push_back("window");
    Element outer = Column(c).Children([&] {
      Element in = Box(c).Size(40, 20).Focusable();
      inner = N(in);
      if (in.Shortcut(M::kCtrl, Key::kK)) fired.push_back("inner");
    });
    if (outer.Shortcut(M::kCtrl, Key::kK)) fired.push_back("outer");
  });
  w.frame();
  w.e.focusState.focused = inner->id;
  EXPECT_FALSE(w.key(M::kCtrl, Key::kK));
  w.frame();
  EXPECT_EQ(fired, std::vector<std::string>{"inner"});
  // Without the focus, the window takes it.
  w.e.focusState.focused = 0;
  w.key(M::kCtrl, Key::kK);
  w.frame();
  EXPECT_EQ(fired, (std::vector<std::string>{"inner", "window"}));
}

TEST(ShortcutRoutingTest, ShortcutRegisteredInTheHandlingFrameIsTakenThroughOneRetry) {
  int frameNo = 0, taken = 0, takenInFrame = 0;
  bool show = false;
  KeyWindow w([&](Context& c) {
    if (show && c.Shortcut(M::kCtrl, Key::kP)) {
      taken++;
      takenInFrame = frameNo;
    }
  });
  w.frame();
  w.key(M::kCtrl, Key::kP);
  // The registering view appears only in the frame that routes the press.
  show = true;
  frameNo = 2;
  w.frame();
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(w.e.shortcuts.retried.size(), 1u);
  frameNo = 3;
  w.frame();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(takenInFrame, 3);
  EXPECT_TRUE(w.e.shortcuts.retried.empty());
}

TEST(ShortcutRoutingTest, PressIsNeverRetriedTwice) {
  // Pass 0 of every frame registers nothing and asks for another pass; pass 1 registers. A
  // routed press is therefore never taken, and each settling finds the registration of pass 1.
  int seen = 0;
  KeyWindow w;
  w.view = [&](Context& c) {
    if (w.e.pass == 0) {
      w.e.consumed = true;
      return;
    }
    if (c.Shortcut(M::kCtrl, Key::kR)) seen++;
  };
  w.frame();
  w.key(M::kCtrl, Key::kR);
  w.frame();  // routed to the window, not taken in pass 0, found again in pass 1: retried
  ASSERT_EQ(w.e.shortcuts.retried.size(), 1u);
  EXPECT_TRUE(w.e.shortcuts.retried[0].retried);
  w.frame();  // the retry goes the same way and is dropped
  EXPECT_TRUE(w.e.shortcuts.retried.empty());
  w.frame();
  EXPECT_TRUE(w.e.shortcuts.retried.empty());
  EXPECT_TRUE(w.e.shortcuts.keys.empty());
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(w.host.escapes, 0);
}

TEST(ShortcutRoutingTest, UnroutedEscapeReachesTheHost) {
  struct Case {
    const char* name;
    bool windowEscape;
    bool drag;
    M mods;
    int escapes;
  } cases[] = {
      {"nothing takes Escape", false, false, M::kNone, 1},
      {"a shortcut takes Escape", true, false, M::kNone, 0},
      {"a drag cancel takes Escape", false, true, M::kNone, 0},
      {"Shift+Escape is no host escape", false, false, M::kShift, 0},
  };
  for (const Case& c : cases) {
    int taken = 0;
    KeyWindow w([&](Context& cx) {
      if (c.windowEscape && cx.Shortcut(M::kNone, Key::kEscape)) taken++;
    });
    w.frame();
    if (c.drag) w.e.drag.start(0, {});
    w.key(c.mods, Key::kEscape);
    w.frame();
    w.frame();
    EXPECT_EQ(w.host.escapes, c.escapes) << c.name;
    EXPECT_EQ(taken, c.windowEscape ? 1 : 0) << c.name;
  }
}

// ---- keys by position ----

TEST(KeysByPositionTest, PhysicalKeyStandsInForAMissingCode) {
  int taken = 0;
  KeyWindow w([&](Context& c) {
    if (c.Shortcut(M::kCtrl, Key::kQ)) taken++;
  });
  w.frame();
  // No logical key, the Q position, Ctrl held: used as Ctrl+Q.
  w.key(M::kCtrl, Key::kNone, Key::kQ);
  w.frame();
  EXPECT_EQ(taken, 1);
  EXPECT_NE(w.e.shortcuts.byPosition[static_cast<int>(Key::kQ) / 64], 0u);
  // Without a command modifier nothing counts by position.
  w.key(M::kShift, Key::kNone, Key::kQ);
  EXPECT_EQ(w.e.shortcuts.byPosition, (std::array<uint64_t, 4>{}));
  w.key(M::kCtrl, Key::kNone, Key::kQ);
  // The key-up uses the physical key and forgets it.
  std::vector<Key> ups;
  Node* f = nullptr;
  w.view = [&](Context& c) {
    f = N(Box(c).Size(10, 10).Focusable().HandleInput([&](InputEvent& ev) {
      if (ev.Kind == InputKind::kKeyUp) ups.push_back(ev.Key);
      return false;
    }));
  };
  w.frame();
  w.e.focusState.focused = f->id;
  w.keyUp(M::kCtrl, Key::kNone, Key::kQ);
  EXPECT_EQ(ups, std::vector<Key>{Key::kQ});
  EXPECT_EQ(w.e.shortcuts.byPosition, (std::array<uint64_t, 4>{}));
  // A later key-up of the same position without the mark stays without a key.
  w.keyUp(M::kNone, Key::kNone, Key::kQ);
  EXPECT_EQ(ups, (std::vector<Key>{Key::kQ, Key::kNone}));
}

// ---- type-ahead across an action that has not run yet ----

// Two focusable fields that record the text reaching them, the focus moved to the second by a
// window shortcut (Ctrl+K) or by an action posted from a key the first field's key-first callback
// took (Ctrl+J).
struct TwoFields {
  std::string first, second;
  bool moveNow = false;     // set by the "posted" action: the view moves the focus this frame
  bool buildSecond = true;  // the second field is built
  Handle secondField;
  Node* a = nullptr;
  KeyWindow w;
  TwoFields() {
    w.view = [this](Context& c) {
      if (c.Shortcut(M::kCtrl, Key::kK)) secondField.Focus(c);
      if (moveNow) {
        moveNow = false;
        secondField.Focus(c);
      }
      Column(c).Children([&] {
        a = N(Box(c)
                  .Size(100, 20)
                  .Focusable()
                  .HandleKeyFirst([&c](InputEvent& ev) {
                    if (ev.Kind != InputKind::kKeyDown || ev.Mods != M::kCtrl || ev.Key != Key::kJ)
                      return false;
                    c.Services().HoldInput();
                    return true;
                  })
                  .HandleInput([this](InputEvent& ev) {
                    if (ev.Kind == InputKind::kText) first += ev.Text;
                    return ev.Kind == InputKind::kText;
                  }));
        if (buildSecond)
          Box(c).Size(100, 20).Focusable().Bind(&secondField).HandleInput([this](InputEvent& ev) {
            if (ev.Kind == InputKind::kText) second += ev.Text;
            return ev.Kind == InputKind::kText;
          });
      });
    };
    w.frame();
    w.e.focusState.focused = a->id;
    w.frame();
  }
  void text(const std::string& t) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Text;
    ev.Text = t;
    w.send(ev);
  }
};

TEST(HeldInputTest, KeysTypedAfterAShortcutReachWhatItFocused) {
  TwoFields f;
  // One turn of events: the shortcut, then text typed before any frame ran.
  f.w.key(M::kCtrl, Key::kK);
  f.text("ab");
  f.text("c");
  EXPECT_EQ(f.first, "");
  f.w.frame();
  EXPECT_EQ(f.first, "");
  EXPECT_EQ(f.second, "abc");
  EXPECT_TRUE(f.w.e.held.events.empty());
}

TEST(HeldInputTest, APostedActionHoldsTheKeysAfterItsKey) {
  TwoFields f;
  f.w.key(M::kCtrl, Key::kJ);
  f.text("xy");
  // The posted action runs before the next frame and moves the focus in it.
  f.moveNow = true;
  f.w.frame();
  EXPECT_EQ(f.first, "");
  EXPECT_EQ(f.second, "xy");
}

TEST(HeldInputTest, PlainTypingIsNotHeld) {
  TwoFields f;
  f.w.key(M::kNone, Key::kA);
  f.text("a");
  f.text("b");
  EXPECT_EQ(f.first, "ab");
  EXPECT_TRUE(f.w.e.held.events.empty());
  EXPECT_FALSE(f.w.e.held.armed);
}

TEST(HeldInputTest, AFocusNeverGivenReleasesTheKeysAfterAFewFrames) {
  TwoFields f;
  f.buildSecond = false;
  f.w.frame();
  f.w.key(M::kCtrl, Key::kJ);
  f.text("q");
  f.moveNow = true;  // asks for a field that is not built
  for (int i = 1; i < HeldInput::kFocusFrames; i++) {
    f.w.frame();
    EXPECT_EQ(f.first, "") << "frame " << i;
  }
  f.w.frame();
  // Nothing is lost: the text reaches the element that kept the focus.
  EXPECT_EQ(f.first, "q");
  EXPECT_TRUE(f.w.e.held.events.empty());
}

TEST(HeldInputTest, AHeldShortcutHoldsTheRestAgain) {
  TwoFields f;
  // Ctrl+J (posted, nothing moves), text, then Ctrl+K and more text: each part reaches the field
  // focused when it is delivered.
  f.w.key(M::kCtrl, Key::kJ);
  f.text("1");
  f.w.key(M::kCtrl, Key::kK);
  f.text("2");
  f.w.frame();  // Ctrl+J's action ran: "1" reaches the first field, Ctrl+K waits for its frame
  EXPECT_EQ(f.first, "1");
  EXPECT_EQ(f.second, "");
  f.w.frame();
  EXPECT_EQ(f.first, "1");
  EXPECT_EQ(f.second, "2");
}

TEST(HeldInputTest, AViewKeepsTheInputHeldWhileItsTargetIsMade) {
  TwoFields f;
  bool making = true;  // the second field's content is on its way
  auto view = f.w.view;
  f.w.view = [&](Context& c) {
    view(c);
    if (making) c.KeepInputHeld();
  };
  f.w.key(M::kCtrl, Key::kJ);
  f.text("a");
  f.w.frame();
  f.text("b");  // arrives while the view keeps the input held
  f.w.clock.Advance(std::chrono::milliseconds(500));
  f.w.frame();
  EXPECT_EQ(f.first, "");
  EXPECT_EQ(f.second, "");
  // Made: the view moves the focus and no longer keeps the input.
  making = false;
  f.moveNow = true;
  f.w.frame();
  EXPECT_EQ(f.first, "");
  EXPECT_EQ(f.second, "ab");
  EXPECT_FALSE(f.w.e.held.armed);
}

TEST(HeldInputTest, KeptInputGoesWhereTheFocusIsAfterTheLimit) {
  TwoFields f;
  auto view = f.w.view;
  f.w.view = [&](Context& c) {
    view(c);
    c.KeepInputHeld();  // a target that never comes
  };
  f.w.key(M::kCtrl, Key::kJ);
  f.text("z");
  f.w.frame();
  EXPECT_EQ(f.first, "");
  f.w.clock.Advance(HeldInput::kLimit);
  f.w.frame();
  EXPECT_EQ(f.first, "z");
  EXPECT_TRUE(f.w.e.held.events.empty());
}

}  // namespace
}  // namespace navo::ui
