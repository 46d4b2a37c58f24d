// The apply steps of text inputs: what the user did between frames (queued keys, platform
// edits already published) reaches the application's string or shared TextBuffer inside a build
// pass, under the options the element was shown with when the input arrived.
//
// These functions work on the engine alone; the element runtime supplies what it knows of the
// element in this pass (InputFacts) and marks the element changed when they say so.
#pragma once

#include <utility>

#include "navo/ui/text/editor.h"

namespace navo::ui {

// The element of an apply step, as the runtime sees it in this pass.
struct InputFacts {
  bool live = true;       // built in this pass with its retained state
  bool disabled = false;  // itself, an ancestor, or its retained flags
  bool focused = false;   // it has the keyboard focus
};

// Rolls the options over for a new build: those the user saw go to `shown`, the live ones are
// cleared so this build's option setters declare them again.
void rollOptions(Editor& ed);

// Runs fn with the `shown` options in force, then puts this build's options back.
template <class Fn>
decltype(auto) withShown(Editor& ed, Fn&& fn) {
  struct Swap {
    Editor& ed;
    explicit Swap(Editor& e) : ed(e) { swap(); }
    ~Swap() { swap(); }
    void swap() {
      std::swap(ed.readOnly, ed.shown.readOnly);
      std::swap(ed.password, ed.shown.password);
      std::swap(ed.onPaste, ed.shown.onPaste);
      std::swap(ed.onTextKey, ed.shown.onTextKey);
    }
  } swap(ed);
  return std::forward<Fn>(fn)();
}

// Drops the input method's composition and its state.
void dropComposition(Editor& ed);

// Queues an edit as the runtime does for a focused input; a buffer-bound engine first follows
// its buffer, so a key typed after another writer's change applies to the new text.
void queueEdit(Editor& ed, EditEvent e);

// The apply step of a string-bound input (under the shown options). True when the bound string
// received the engine's text: the element is to be marked changed.
bool applyString(Editor& ed, const InputFacts& f);

// The apply step of a buffer-bound input (under the shown options). True when the element is to
// be marked changed. A platform edit published to the buffer while the element is disabled,
// gone or read-only is taken back.
bool applyBuffer(Editor& ed, const InputFacts& f);

}  // namespace navo::ui
