// A head-less window for keyboard, focus, text-input and accessibility tests: an engine with a
// host that records what the engine hands to the surface, an injected clock, scripted surface
// events, a text editor and a text-input client that record what reaches them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/strings.h"
#include "harness.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui::testing {

// Records the host calls of key routing, text input and accessibility.
struct KeyRecordingHost : Host {
  int escapes = 0;
  std::vector<platform::TextInputState> textStates;
  std::vector<platform::AccessTree> trees;
  int frames = 0;
  void escape() override { escapes++; }
  void setTextInput(const platform::TextInputState& s) override { textStates.push_back(s); }
  // Copies the tree out through the pointer, so t must not be null here.
  void updateAccessibility(const platform::AccessTree* t) override { trees.push_back(*t); }
  void requestFrame() override { frames++; }
};

// Host and clock are declared before the engine because its initializer takes their addresses. The
// engine's callback captures this, so a window has to stay where it was constructed.
struct KeyWindow {
  KeyRecordingHost host;
  base::FakeClock clock;
  std::function<void(Context&)> view;
  // Looks view up on each call, so a test can assign another view between frames; an empty one
  // builds nothing.
  Engine e{[this](Context& c) {
             if (view) view(c);
           },
           &host, &clock};
  explicit KeyWindow(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {
    // Set in the constructor, so the flags already hold when the first frame runs.
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void frame() { e.runFrame(800, 600); }
  bool send(platform::SurfaceEvent ev) { return e.event(ev); }
  // Without a physical key the press uses k for both fields: key(kCtrl, kK) sends kK as Key and
  // PhysicalKey. key(kCtrl, kNone, kQ) sends no logical key and kQ as the position, the case that
  // tests keys by position.
  bool key(Modifiers m, Key k, Key physical = Key::kNone, bool repeat = false) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(physical == Key::kNone ? k : physical);
    if (k == Key::kNone) ev.PhysicalKey = static_cast<platform::Key>(physical);
    ev.Mods = static_cast<platform::Modifiers>(m);
    ev.Repeat = repeat;
    return e.event(ev);
  }
  // The physical key is passed on as given, with no fallback to k, so a test states which position
  // is released.
  bool keyUp(Modifiers m, Key k, Key physical) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyUp;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(physical);
    ev.Mods = static_cast<platform::Modifiers>(m);
    return e.event(ev);
  }
  State* st(uint64_t id) { return e.states.find(id); }
};

// A text editor that records the edits and keys that reach it.
struct TestEditor : TextEditor {
  std::string txt;
  bool ro = false, multi = false, secret = false;
  bool hasKeyCallback = false, keyCallbackTakes = true;
  std::vector<std::pair<Modifiers, Key>> wanted;  // the keys the editor handles itself
  std::vector<std::pair<Modifiers, Key>> textKeys;
  std::vector<EditEvent> queued;
  std::vector<std::pair<int, int>> visual;
  int anchor = 0, caretAt = 0;
  std::string hint;

  // Modifiers must match exactly: an entry {kCtrl, kA} does not cover Ctrl+Shift+A.
  bool wants(Modifiers m, Key k) override {
    for (auto& w : wanted)
      if (w.first == m && w.second == k) return true;
    return false;
  }
  bool hasTextKey() override { return hasKeyCallback; }
  // The key is recorded before the answer, so textKeys also holds keys the callback declines.
  bool textKey(Modifiers m, Key k) override {
    textKeys.emplace_back(m, k);
    return keyCallbackTakes;
  }
  // Edits are only stored, never applied: txt, anchor and caretAt stay as the test set them.
  void queue(EditEvent ev) override { queued.push_back(std::move(ev)); }
  bool readOnly() override { return ro; }
  bool multiline() override { return multi; }
  bool password() override { return secret; }
  std::string placeholder() override { return hint; }
  std::string text() override { return txt; }
  // Counts code points, not bytes: "é" is two bytes in UTF-8 but has length 1.
  int length() override { return static_cast<int>(base::RuneCount(txt)); }
  std::pair<int, int> anchorCaret() override { return {anchor, caretAt}; }
  std::vector<std::pair<int, int>> ranges() override { return visual; }
  void setSelection(int a, int c) override {
    anchor = a;
    caretAt = c;
  }
};

// A text-input client over a UTF-16 text that records the surface's calls.
struct TestClient : platform::TextInputClient {
  std::vector<std::string> calls;
  platform::TextSelection sel;
  std::optional<platform::TextRange> marked;
  bool boundsOK = true;
  platform::TextRange lastSelected;
  std::string lastText;

  // The position depends on the start alone, 7 units per index from 10: a range starting at 3
  // gives x = 31, whatever its end.
  Bounds BoundsForRange(platform::TextRange r) override {
    Bounds b;
    b.OK = boundsOK;
    b.Rect = {10.0 + 7.0 * r.Start, 20, 1, 16};
    b.Covered = r;
    return b;
  }
  std::pair<int, bool> IndexForPoint(double, double) override { return {0, false}; }
  std::optional<platform::TextRange> MarkedRange() override { return marked; }
  // Logs "replace 2-5 ab" for a range and "replace - ab" for a null one. Either way the marked
  // range is dropped, as the text is then committed.
  void ReplaceText(const platform::TextRange* range, std::string_view text) override {
    calls.push_back(std::string("replace ") +
                    (range != nullptr ? std::to_string(range->Start) + "-" + std::to_string(range->End) + " "
                                      : std::string("- ")) +
                    std::string(text));
    marked.reset();
  }
  platform::TextSelection Selection() override { return sel; }
  // The range to replace is ignored and the mark starts at 0, as if the marked text were the whole
  // text.
  void SetMarkedText(const platform::TextRange* range, std::string_view text,
                     platform::TextRange selected) override {
    (void)range;
    lastText = std::string(text);
    lastSelected = selected;
    calls.push_back("mark " + std::string(text));
    // Measured in UTF-16 units, so one emoji outside the basic plane gives a mark of length 2.
    // Empty text still leaves a mark, of length 0, rather than none.
    marked = platform::TextRange{0, static_cast<int>(base::UTF16Length(text))};
  }
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override { return {"", r}; }
  void UnmarkText() override {
    calls.push_back("unmark");
    marked.reset();
  }
};

}  // namespace navo::ui::testing
