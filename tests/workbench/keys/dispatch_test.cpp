// Key dispatch through real keybindings.json files and the toolkit's key routing: chords and their
// precedence, later entries and removals, Escape, routed text inputs, the when-context, the
// default strokes that yield to the file, and a held key released after the focus moved.
#include <gtest/gtest.h>

#include "workbench/keys/keys_window.h"
#include "navo/ui/text/textinput.h"
#include "support/workbench/window.h"
#include "workbench/keys/keys.h"

namespace pelko::testing {
namespace {

using ui::Key;
using ui::Modifiers;
constexpr Modifiers kCtrl = Modifiers::kCtrl;
constexpr Modifiers kNone = Modifiers::kNone;

std::string unavailable(std::string_view name) {
  return "Keybinding command unavailable: " + std::string(name);
}

// A window shown through its own root view, with the focus nowhere (the window place).
struct WindowKeys : KeysWindow {
  explicit WindowKeys(std::string text) : KeysWindow(std::move(text)) {
    h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
    frames(2);
  }
};

TEST(Dispatch, ChordContinuesDespiteAnExactMatchThenRunsTheChord) {
  WindowKeys w(R"([
    {"key": "ctrl+k", "command": "first.command"},
    {"key": "ctrl+k ctrl+s", "command": "second.command"},
  ])");
  uint64_t failures = w.app.failures();
  w.press(kCtrl, Key::kK);
  EXPECT_TRUE(w.app.keys().chordPending());
  EXPECT_EQ(w.app.failures(), failures);  // "first.command" did not run
  w.press(kCtrl, Key::kS);
  EXPECT_FALSE(w.app.keys().chordPending());
  EXPECT_EQ(w.app.status(), unavailable("second.command"));
  EXPECT_EQ(w.app.failures(), failures + 1);
}

TEST(Dispatch, LaterEntryWinsAndRemovalsActOnEarlierEntriesOnly) {
  struct Case {
    const char* file;
    const char* ran;  // empty: nothing runs
  };
  const Case cases[] = {
      {R"([{"key": "ctrl+j", "command": "a.one"}, {"key": "ctrl+j", "command": "a.two"}])", "a.two"},
      {R"([{"key": "ctrl+j", "command": "-file.save"}, {"key": "ctrl+j", "command": "file.save"}])",
       "file.save"},
      {R"([{"key": "ctrl+j", "command": "file.save"}, {"key": "ctrl+j", "command": "-file.save"}])", ""},
      {R"([{"key": "ctrl+j", "command": "a.one", "when": "editorTextFocus"}])", ""},
      {R"([{"key": "ctrl+j", "command": "a.one", "when": "!editorTextFocus && sideBarVisible"}])", "a.one"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.file);
    WindowKeys w(tc.file);
    uint64_t failures = w.app.failures();
    w.press(kCtrl, Key::kJ);
    if (std::string_view(tc.ran).empty()) {
      EXPECT_EQ(w.app.failures(), failures);
    } else {
      EXPECT_EQ(w.app.status(), unavailable(tc.ran));
    }
  }
}

TEST(Dispatch, EscapeAtWindowLevelDropsTheChord) {
  WindowKeys w(R"([{"key": "ctrl+k ctrl+s", "command": "file.save"}])");
  w.press(kCtrl, Key::kK);
  ASSERT_TRUE(w.app.keys().chordPending());
  w.press(kNone, Key::kEscape);
  EXPECT_FALSE(w.app.keys().chordPending());
  uint64_t failures = w.app.failures();
  w.press(kCtrl, Key::kS);  // starts afresh: Ctrl+S alone is bound to nothing
  EXPECT_EQ(w.app.failures(), failures);
}

TEST(Dispatch, KeybindingsPanelOpenRegistersNoWindowBindings) {
  WindowKeys w(R"([{"key": "ctrl+j", "command": "a.one"}])");
  w.app.keys().openKeybindings();
  w.frame();
  uint64_t failures = w.app.failures();
  w.press(kCtrl, Key::kJ);
  EXPECT_EQ(w.app.failures(), failures);
  w.app.keys().closeKeybindings();
  w.frame();
  w.press(kCtrl, Key::kJ);
  EXPECT_EQ(w.app.status(), unavailable("a.one"));
}

// A window whose only content is a routed text input (or, after `moveFocus`, a plain focusable
// box that takes no part in key routing), with the keys' per-frame work around it.
struct InputKeys : KeysWindow {
  std::string text;
  bool moveFocus = false;
  explicit InputKeys(std::optional<std::string> file) : KeysWindow(std::move(file)) {
    view = [this](ui::Context& c) {
      Keys& keys = app.keys();
      keys.beginFrame(c);
      ui::Element root = ui::Column(c).Fill().Children([&] {
        ui::Element input = keys.textInput(c, &text).Width(300);
        ui::Element plain = ui::Box(c).Width(50).Height(20).Focusable();
        if (moveFocus) {
          plain.Focus();
        } else {
          input.Focus();
        }
        if (ui::Element overlay = ui::Box(c); keys.escapeOverlay(overlay)) ++escapes;
      });
      keys.endFrame(c, root);
    };
    h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
    frames(2);
  }
  int escapes = 0;
  void type(std::string_view s) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Text;
    ev.Text = std::string(s);
    h.send(ev);
    frame();
  }
};

TEST(Dispatch, BreakingStrokeIsConsumedAndNothingIsTypedDuringAChord) {
  InputKeys w(R"([{"key": "ctrl+k ctrl+s", "command": "file.save", "when": "textInputFocus"}])");
  w.type("a");
  ASSERT_EQ(w.text, "a");
  w.down(kCtrl, Key::kK);
  EXPECT_TRUE(w.app.keys().chording());
  w.type("b");  // swallowed while the chord waits
  w.up(kCtrl, Key::kK);
  uint64_t failures = w.app.failures();
  w.down(kNone, Key::kX);  // breaks the chord: consumed, runs nothing
  w.type("x");             // the text of the breaking key, still held
  w.up(kNone, Key::kX);
  EXPECT_EQ(w.text, "a");
  EXPECT_EQ(w.app.failures(), failures);
  EXPECT_FALSE(w.app.keys().chording());
  w.type("c");
  EXPECT_EQ(w.text, "ac");
}

TEST(Dispatch, EscapeInAnOverlayDropsTheChordFirstThenCloses) {
  InputKeys w(R"([{"key": "ctrl+k ctrl+s", "command": "file.save"}])");
  w.press(kCtrl, Key::kK);
  ASSERT_TRUE(w.app.keys().chordPending());
  w.press(kNone, Key::kEscape);
  EXPECT_FALSE(w.app.keys().chordPending());
  EXPECT_EQ(w.escapes, 0);  // the overlay stays
  w.press(kNone, Key::kEscape);
  EXPECT_EQ(w.escapes, 1);
}

TEST(Dispatch, EmptyFileRoutesNothingAndSwallowsNothing) {
  for (const char* file : {"[]", "// only a comment\n", ""}) {
    SCOPED_TRACE(file);
    InputKeys w(std::string{file});
    EXPECT_TRUE(w.app.keys().mapping().Bindings.empty());
    w.down(kCtrl, Key::kK);
    EXPECT_FALSE(w.app.keys().chording());
    w.type("z");
    w.up(kCtrl, Key::kK);
    EXPECT_EQ(w.text, "z");
  }
}

// A binding consumes a key-down in a routed input; before the key is released the focus moves to
// an element that takes no part in routing, which gets the key-up instead. Holding must end
// there, or the input would swallow all typing when it gets the focus back.
TEST(Dispatch, HeldKeyReleasedAfterTheFocusMovedEndsHolding) {
  InputKeys w(R"([{"key": "ctrl+j", "command": "a.one"}])");
  w.down(kCtrl, Key::kJ);
  ASSERT_TRUE(w.app.keys().chording());
  w.moveFocus = true;
  w.frames(2);
  w.up(kCtrl, Key::kJ);
  EXPECT_FALSE(w.app.keys().chording());
  w.moveFocus = false;
  w.frames(2);
  w.type("q");
  EXPECT_EQ(w.text, "q");
}

TEST(Dispatch, HeldKeyUpInTheRoutedInputEndsHolding) {
  InputKeys w(R"([{"key": "ctrl+j", "command": "a.one"}])");
  w.down(kCtrl, Key::kJ);
  ASSERT_TRUE(w.app.keys().chording());
  w.type("j");  // the bound key's text is swallowed
  w.up(kCtrl, Key::kJ);
  EXPECT_FALSE(w.app.keys().chording());
  w.type("k");
  EXPECT_EQ(w.text, "k");
}

TEST(Dispatch, WhenContextByPlace) {
  KeysWindow w;
  Keys& k = w.app.keys();
  using P = KeyPlace;
  struct Row {
    const char* name;
    std::vector<P> truePlaces;
  };
  const std::vector<P> all = {P::kWindow,     P::kEditorText, P::kTextInput,     P::kTerminal, P::kExplorer,
                              P::kDiffReview, P::kImage,      P::kSearchResults, P::kScmList};
  const Row rows[] = {
      {"inputFocus", {P::kEditorText, P::kTextInput, P::kTerminal}},
      {"textInputFocus", {P::kEditorText, P::kTextInput}},
      {"editorTextFocus", {P::kEditorText}},
      {"editorFocus", {P::kEditorText, P::kDiffReview, P::kImage}},
      {"editorHasSelection", {}},  // no document is active
      {"editorReadonly", {}},
      {"terminalFocus", {P::kTerminal}},
      {"terminalTextSelectedInFocused", {P::kTerminal}},
      {"terminalIsOpen", {}},
      {"terminalHasBeenCreated", {}},
      {"terminalProcessSupported", all},
      {"listFocus", {P::kExplorer, P::kSearchResults, P::kScmList}},
      {"sideBarFocus", {P::kExplorer, P::kSearchResults, P::kScmList}},
      {"filesExplorerFocus", {P::kExplorer}},
      {"explorerViewletFocus", {P::kExplorer}},
      {"explorerViewletVisible", all},
      {"sideBarVisible", all},
#ifdef _WIN32
      {"isWindows", all},
#else
      {"isWindows", {}},
#endif
      {"isMac", {}},
      {"somethingElse", {}},
  };
  for (const Row& r : rows) {
    for (P p : all) {
      bool want = std::find(r.truePlaces.begin(), r.truePlaces.end(), p) != r.truePlaces.end();
      EXPECT_EQ(k.whenContext(p, r.name), want) << r.name << " at place " << static_cast<int>(p);
    }
  }
}

TEST(Dispatch, DefaultKeyDisabledAndShortcutLabel) {
  struct Case {
    const char* file;
    const char* id;
    Modifiers mods;
    Key key;
    bool disabled;
  };
  const Case cases[] = {
      {"[]", "file.save", kCtrl, Key::kS, false},
      {R"([{"key": "ctrl+k s", "command": "a.one"}])", "sel.deleteLine", kCtrl | Modifiers::kShift, Key::kK,
       false},
      {R"([{"key": "ctrl+k s", "command": "a.one"}])", "file.anything", kCtrl, Key::kK, true},
      {R"([{"key": "ctrl+b", "command": "a.one", "when": "isMac"}])", "view.sidebar", kCtrl, Key::kB, true},
      {R"([{"key": "ctrl+j", "command": "-file.save"}])", "file.save", kCtrl, Key::kS, true},
      {R"([{"key": "ctrl+j", "command": "-file.open"}])", "file.save", kCtrl, Key::kS, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.file);
    KeysWindow w(tc.file);
    EXPECT_EQ(w.app.keys().defaultKeyDisabled(tc.id, tc.mods, tc.key), tc.disabled);
  }

  KeysWindow labels(R"([
    {"key": "ctrl+k ctrl+s", "command": "file.save"},
    {"key": "ctrl+j", "command": "go.line", "when": "editorTextFocus"},
    {"key": "ctrl+shift+p", "command": "a.other"},
  ])");
  Keys& k = labels.app.keys();
  EXPECT_EQ(k.shortcutLabel("file.save", "CmdOrCtrl+S"), "Ctrl+K Ctrl+S");
  EXPECT_EQ(k.shortcutLabel("go.line", "Ctrl+G"), "Ctrl+G");  // the when-clause keeps it off the label
  EXPECT_EQ(k.shortcutLabel("go.commands", "Shift+CmdOrCtrl+P"), "");  // the user took the stroke
  EXPECT_EQ(k.shortcutLabel("file.new", "CmdOrCtrl+N"), "CmdOrCtrl+N");
}

TEST(Shortcuts, BuiltinTableParsesToItsStrokes) {
  const auto& rows = builtinShortcuts();
  ASSERT_EQ(rows.size(), 29u);
  struct Want {
    std::string_view id;
    Modifiers mods;
    Key key;
    bool overlay;
  };
  const Modifiers cs = kCtrl | Modifiers::kShift, ca = kCtrl | Modifiers::kAlt;
  const Want want[29] = {
      {"file.new", kCtrl, Key::kN, false},
      {"file.saveAs", cs, Key::kS, false},
      {"file.openFolder", kCtrl, Key::kO, false},
      {"file.openFolderWindow", ca, Key::kO, false},
      {"file.saveAll", ca, Key::kS, false},
      {"file.close", kCtrl, Key::kW, false},
      {"file.reopenClosed", cs, Key::kT, true},
      {"edit.replaceInFiles", cs, Key::kH, true},
      {"go.line", kCtrl, Key::kG, false},
      {"go.symbol", cs, Key::kO, false},
      {"go.nextTab", kCtrl, Key::kTab, false},
      {"go.prevTab", cs, Key::kTab, false},
      {"go.nextProject", cs, Key::kRightBracket, false},
      {"go.prevProject", cs, Key::kLeftBracket, false},
      {"view.explorer", cs, Key::kE, false},
      {"view.sidebar", kCtrl, Key::kB, true},
      {"view.scm", cs, Key::kG, false},
      {"git.nextChange", Modifiers::kAlt, Key::kF5, false},
      {"git.prevChange", Modifiers::kShift | Modifiers::kAlt, Key::kF5, false},
      {"view.newTerminal", cs, Key::kGrave, false},
      {"view.terminal", kCtrl, Key::kGrave, false},
      {"view.splitRight", kCtrl, Key::kBackslash, false},
      {"view.nextColumn", ca, Key::kRight, true},
      {"view.prevColumn", ca, Key::kLeft, true},
      {"view.wordWrapTab", Modifiers::kAlt, Key::kZ, false},
      {"view.togglePreview", cs, Key::kV, false},
      {"view.zoomIn", kCtrl, Key::kEqual, false},
      {"view.zoomOut", kCtrl, Key::kMinus, false},
      {"view.zoomReset", kCtrl, Key::k0, false},
  };
  for (size_t i = 0; i < 29; ++i) {
    EXPECT_EQ(rows[i].id, want[i].id) << i;
    EXPECT_EQ(rows[i].stroke.Mods, want[i].mods) << want[i].id;
    EXPECT_EQ(rows[i].stroke.Key, want[i].key) << want[i].id;
    EXPECT_EQ(rows[i].overlay, want[i].overlay) << want[i].id;
  }
  // Every default accelerator parses; the menu rows are the 19 with accelerators left to a menu bar.
  for (const DefaultAccel& a : defaultAccels())
    EXPECT_TRUE(oskel::keymap::ParseAccel(a.accel).has_value()) << a.id;
  EXPECT_EQ(menuShortcuts().size(), 19u);
  EXPECT_EQ(menuShortcuts().front().id, "file.save");
}

TEST(Shortcuts, UnavailableCommandsTakeNoStroke) {
  // Without a project or a document, Source Control and Save are unavailable: their strokes pass
  // through untouched (Ctrl+N would make a new untitled document).
  WindowKeys w("[]");
  uint64_t failures = w.app.failures();
  w.press(kCtrl | Modifiers::kShift, Key::kG);
  w.press(kCtrl, Key::kS);
  EXPECT_FALSE(w.app.scm().visible());
  EXPECT_EQ(w.app.failures(), failures);
  EXPECT_EQ(w.app.status(), std::string(kStartupStatus));
}

// Gives the window a view of its keys alone, without a menu bar, whose accelerators would take
// strokes such as Ctrl+G by another path, and the keyboard focus.
void keysOnly(KeysWindow& w) {
  w.view = [&w](ui::Context& c) {
    Keys& keys = w.app.keys();
    keys.beginFrame(c);
    ui::Element root = ui::Column(c).Fill();
    keys.endFrame(c, root);
  };
  w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
}

TEST(Shortcuts, AvailabilityFollowsTheStateFromOneFrameToTheNext) {
  // Go to Line needs an active document and no panel over it. The frames read the window's state
  // once for all their shortcuts; each frame reads it afresh, so the stroke follows the document
  // opening and the keyboard-shortcuts panel opening and closing.
  KeysWindow w("[]");
  keysOnly(w);
  w.frames(2);
  w.press(kCtrl, Key::kG);
  EXPECT_FALSE(w.app.commands().quickOpen());
  ASSERT_TRUE(w.app.newUntitledFile());
  w.frame();
  ASSERT_NE(w.app.activeDocument(), nullptr);
  w.press(kCtrl, Key::kG);
  EXPECT_TRUE(w.app.commands().quickOpen());
  EXPECT_EQ(w.app.commands().quickQuery(), ":");
  w.app.commands().closeQuick();
  w.app.keys().openKeybindings();
  w.frame();
  ASSERT_TRUE(w.app.keys().panelOpen());
  w.press(kCtrl, Key::kG);
  EXPECT_FALSE(w.app.commands().quickOpen());
  w.app.keys().closeKeybindings();
  w.frame();
  ASSERT_FALSE(w.app.keys().panelOpen());
  w.press(kCtrl, Key::kG);
  EXPECT_TRUE(w.app.commands().quickOpen());
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(Shortcuts, KeymapReplacedMeanwhileTakesAndGivesBackAStroke) {
  // The frames keep what the keymap decides about the built-in strokes until the keymap is
  // replaced: a file removing Go to Line frees Ctrl+G from the next frame on, and one without the
  // removal gives it back.
  KeysWindow w("[]");
  keysOnly(w);
  ASSERT_TRUE(w.app.newUntitledFile());
  w.frames(2);
  w.press(kCtrl, Key::kG);
  ASSERT_TRUE(w.app.commands().quickOpen());
  w.app.commands().closeQuick();
  ASSERT_TRUE(
      w.app.keys().acceptKeybindings(oskel::keymap::Parse(R"([{"key": "ctrl+j", "command": "-go.line"}])")));
  w.frame();
  w.press(kCtrl, Key::kG);
  EXPECT_FALSE(w.app.commands().quickOpen());
  ASSERT_TRUE(
      w.app.keys().acceptKeybindings(oskel::keymap::Parse(R"([{"key": "ctrl+j", "command": "other"}])")));
  w.frame();
  w.press(kCtrl, Key::kG);
  EXPECT_TRUE(w.app.commands().quickOpen());
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(Indexed, DigitShortcutsApplyUnlessTakenOrChording) {
  KeysWindow w(
      R"([{"key": "alt+1", "command": "a.one", "when": "isMac"}, {"key": "ctrl+k x", "command": "b"}])");
  w.frames(1);
  Keys& k = w.app.keys();
  const Modifiers alt = Modifiers::kAlt, ca = kCtrl | Modifiers::kAlt;
  struct Case {
    Modifiers mods;
    Key key;
    bool applies;
    int index;
  };
  const Case cases[] = {
      {alt, Key::k9, true, -1},   {alt, Key::k2, true, 1},  {alt, Key::k8, true, 7},
      {alt, Key::k0, false, 0},   {alt, Key::k1, false, 0},  // a binding on Alt+1 wins, whatever its when
      {ca, Key::k2, false, 0},                               // no native frame with project tabs
      {kCtrl, Key::k2, false, 0},
  };
  for (const Case& tc : cases) {
    auto ix = k.indexedShortcut(tc.mods, tc.key);
    EXPECT_EQ(ix.applies, tc.applies) << static_cast<int>(tc.key);
    if (tc.applies) {
      EXPECT_EQ(ix.index, tc.index);
      EXPECT_FALSE(ix.project);
    }
  }
  ASSERT_TRUE(k.keyStroke(kCtrl, Key::kK, KeyPlace::kWindow));
  EXPECT_FALSE(k.indexedShortcut(alt, Key::k2).applies);  // off while a chord is pending
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

// The indexed lookup answers exactly as the keymap's own Lookup over random files with chords,
// repeated keys, removals and when-clauses, for every sequence of up to three strokes.
TEST(Dispatch, IndexedLookupMatchesTheKeymap) {
  const char* keys[] = {"ctrl+a", "ctrl+b", "alt+a"};
  const char* whens[] = {"", "editorTextFocus", "terminalFocus", "!inputFocus"};
  const char* commands[] = {"c.one", "c.two", "-c.one", "-c.two", "c.three"};
  std::vector<oskel::keymap::Stroke> alphabet;
  for (const char* k : keys) alphabet.push_back(*oskel::keymap::ParseStroke(k));
  std::vector<std::vector<oskel::keymap::Stroke>> sequences;
  for (auto& a : alphabet) {
    sequences.push_back({a});
    for (auto& b : alphabet) {
      sequences.push_back({a, b});
      for (auto& c : alphabet) sequences.push_back({a, b, c});
    }
  }
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 40; ++round) {
    std::string file = "[";
    int entries = 1 + static_cast<int>(next(12));
    for (int e = 0; e < entries; ++e) {
      std::string key = keys[next(3)];
      for (uint32_t extra = next(3); extra > 0; --extra) key += std::string(" ") + keys[next(3)];
      file += R"({"key": ")" + key + R"(", "command": ")" + commands[next(5)] + "\"";
      if (const char* w = whens[next(4)]; *w) file += R"(, "when": ")" + std::string(w) + "\"";
      file += "},";
    }
    file += "]";
    SCOPED_TRACE(file);
    KeysWindow w(file);
    Keys& k = w.app.keys();
    const oskel::keymap::Map& map = k.mapping();
    ASSERT_EQ(map.Bindings.size(), static_cast<size_t>(entries));
    for (KeyPlace place : {KeyPlace::kWindow, KeyPlace::kEditorText, KeyPlace::kTerminal}) {
      auto pred = [&](std::string_view n) { return k.whenContext(place, n); };
      for (const auto& seq : sequences) {
        auto want = map.Lookup(seq, pred);
        auto got = k.lookup(seq, place);
        ASSERT_EQ(got.pending, want.pending);
        ASSERT_EQ(got.binding == nullptr, want.binding == nullptr);
        if (want.binding != nullptr) {
          EXPECT_EQ(got.binding, want.binding);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(Dispatch, UserFileCanStopEscapeClosingOverlays) {
  struct Case {
    const char* file;
    int escapes;  // overlay closings after one Escape
  };
  const Case cases[] = {
      {"[]", 1},
      {R"([{"key": "ctrl+j", "command": "a.one"}])", 1},
      {R"([{"key": "ctrl+j", "command": "-ui.dismiss"}])", 0},
      {R"([{"key": "escape", "command": "a.one", "when": "isMac"}])", 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.file);
    // A window with one overlay, no focused input, so that Escape reaches the overlay.
    KeysWindow w(std::string{tc.file});
    int escapes = 0;
    w.view = [&](ui::Context& c) {
      Keys& keys = w.app.keys();
      keys.beginFrame(c);
      ui::Element root = ui::Column(c).Fill().Children([&] {
        if (ui::Element overlay = ui::Box(c); keys.escapeOverlay(overlay)) ++escapes;
      });
      keys.endFrame(c, root);
    };
    w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
    w.frames(2);
    w.press(kNone, Key::kEscape);
    EXPECT_EQ(escapes, tc.escapes);
  }
}

TEST(Dispatch, TerminalThatKeysCannotAddressKeepsEveryKey) {
  KeysWindow w(R"([{"key": "ctrl+j", "command": "a.one", "when": "terminalFocus"}])");
  Keys& k = w.app.keys();
  uint64_t failures = w.app.failures();
  // No terminal of this window is known (and none shows the window's folder): nothing is taken,
  // not the user's binding, not Ctrl+P, not Alt+1.
  EXPECT_FALSE(k.terminalKey(7, 1, kCtrl, Key::kJ));
  EXPECT_FALSE(k.terminalKey(7, 1, kCtrl, Key::kP));
  EXPECT_FALSE(k.terminalKey(7, 1, Modifiers::kAlt, Key::k1));
  EXPECT_FALSE(k.terminalKey(0, 0, kCtrl, Key::kJ));
  w.frame();
  EXPECT_EQ(w.app.failures(), failures);
  EXPECT_FALSE(k.chording());
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(Dispatch, LosingTheWindowFocusDropsChordAndHeldKey) {
  InputKeys w(R"([{"key": "ctrl+k ctrl+s", "command": "file.save"}, {"key": "ctrl+j", "command": "a.one"}])");
  w.press(kCtrl, Key::kK);
  ASSERT_TRUE(w.app.keys().chordPending());
  w.h.send(keyEvent(platform::SurfaceEventKind::FocusOut, kNone, Key::kNone));
  w.frame();
  EXPECT_FALSE(w.app.keys().chording());
  w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
  w.frame();
  w.down(kCtrl, Key::kJ);
  ASSERT_TRUE(w.app.keys().chording());  // held
  w.h.send(keyEvent(platform::SurfaceEventKind::FocusOut, kNone, Key::kNone));
  w.frame();
  EXPECT_FALSE(w.app.keys().chording());
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(Dispatch, StatusBarWaitsForTheNextKeyOfAChord) {
  WindowKeys w(R"([{"key": "ctrl+k ctrl+s", "command": "file.save"}])");
  const char* waiting = "Waiting for next shortcut key…";
  EXPECT_EQ(support::workbench::findText(w.h.e.build.root, waiting), nullptr);
  w.press(kCtrl, Key::kK);
  w.frame();
  EXPECT_NE(support::workbench::findText(w.h.e.build.root, waiting), nullptr);
  w.press(kNone, Key::kEscape);
  w.frame();
  EXPECT_EQ(support::workbench::findText(w.h.e.build.root, waiting), nullptr);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

// A fixed default stroke registered through defaultShortcut (ordinary) and defaultOverlay fires
// until the user's file takes its first stroke or removes its command.
TEST(Dispatch, DefaultStrokesYieldToTheFile) {
  struct Case {
    const char* file;
    bool fires;
  };
  const Case cases[] = {
      {"[]", true},
      {R"([{"key": "ctrl+j", "command": "other"}])", true},
      {R"([{"key": "ctrl+s ctrl+s", "command": "other", "when": "isMac"}])", false},
      {R"([{"key": "ctrl+j", "command": "-file.save"}])", false},
  };
  for (bool overlay : {false, true}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::string(tc.file) + (overlay ? " overlay" : " ordinary"));
      KeysWindow w(std::string{tc.file});
      int fired = 0;
      w.view = [&](ui::Context& c) {
        Keys& keys = w.app.keys();
        keys.beginFrame(c);
        ui::Element root =
            ui::Column(c).Fill().Children([&] { ui::Box(c).Width(20).Height(20).Focusable().Focus(); });
        bool hit = overlay ? keys.defaultOverlay(root, "file.save", kCtrl, Key::kS)
                           : keys.defaultShortcut(root, "file.save", kCtrl, Key::kS);
        if (hit) ++fired;
        keys.endFrame(c, root);
      };
      w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, kNone, Key::kNone));
      w.frames(2);
      w.press(kCtrl, Key::kS);
      EXPECT_EQ(fired, tc.fires ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace pelko::testing
