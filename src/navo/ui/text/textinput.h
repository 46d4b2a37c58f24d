// Measuring, laying out and painting an input element's engine: the single-line input with its
// origin, alignment and horizontal scroll, the intrinsic height of inputs and text areas, and
// the layers of both (range backgrounds, selection, text, composition underline, the blinking
// caret). The element runtime hands in what it knows of the element (InputBox, InputLook).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

class Editor;
struct Painter;

// The caret blinks in phases of this length, and only for this long after the last activity.
inline constexpr std::chrono::milliseconds kCaretPhase{530};
inline constexpr std::chrono::seconds kCaretBlinkFor{30};

// The element's side of laying out an input.
struct InputBox {
  float borderLeft = 0, borderTop = 0, padLeft = 0, padTop = 0;
  bool focused = false;  // it has the keyboard focus
  bool rtl = false;      // it runs right to left
  text::Align align = text::AlignStart;
};

// The shaping parameters of a single-line input: the element's text parameters with the display
// text, the style key of the whole text (none in a password input), spaces kept, one line.
text::Params inputParams(Editor& ed, const text::Params& element);
// The intrinsic content height: a text area's from its line limits and paragraphs, a single
// line's from its layout. element carries the element's text parameters for the width.
float inputHeight(Editor& ed, const text::Params& element, float width);
// Lays out a single-line input at content size w x h (origin, alignment, horizontal scroll).
void layoutInput(Editor& ed, const text::Params& element, float w, float h, const InputBox& box);

// What painting an input needs of its element and window.
struct InputLook {
  float x = 0, y = 0;     // the element's corner in the painter's coordinates
  Rect inner;             // the element's box inside its border
  float contentLeft = 0;  // the content box's left edge, from x
  bool focused = false;   // the window's focused element, in a window with keyboard focus
  Time blinkStart{};      // the runtime's blink start
  TextStyleRef style;     // the resolved text style (colour, selection colour)
  // The element's text parameters for the content width, which the placeholder is laid out with
  // (its text set by paintInput); null paints it with default parameters. A pointer, so that a
  // look is made without copying a request's strings: painting an unchanged input allocates
  // nothing.
  const text::Params* placeholder = nullptr;
};

// Whether the input shows its placeholder: it has one, and neither text nor a composition.
bool showsPlaceholder(const Editor& ed);

// Paints the element's content: placeholder, then a text area's paragraphs or the single line's
// layers, clipped to the box inside the border.
void paintInput(Editor& ed, Painter& p, const InputLook& look);

// The blinking caret: drawn in even phases since the blink start, a wake-up at the next phase
// boundary while less than 30 s have passed. x, y, h in the painter's layout units.
void paintCaret(Painter& p, const InputLook& look, float x, float y, float h);

// ---- input elements in the runtime (textinput_element.cpp) ----

class Element;
class Context;
class TextBuffer;
class TextEditor;

// Builders of input elements: a single-line input or a text area bound to the application's
// string, unstyled (TextInputBase) or with the theme's field look; and a text area bound to a
// shared TextBuffer. Options (ReadOnly, Password, Lines, ...) are set after the builder, every
// build, with the Element's text-input methods.
Element TextInputBase(Context& c, std::string* value, bool multiline = false);
Element TextInput(Context& c, std::string* value);
Element TextArea(Context& c, std::string* value);
Element TextAreaBuffer(Context& c, std::shared_ptr<TextBuffer> buffer);
// An input element was given a key after its builder: `was` is the engine of the state it left.
// The binding (string or buffer) and the options given so far move to the engine of the keyed
// state, and the element's text-input client becomes that engine's.
void rekeyInputElement(Node* n, const std::shared_ptr<TextEditor>& was);
// The engine of an input element of the current pass, or null.
Editor* inputEditor(Element e);
Editor* inputEditor(const Node* n);
// The key of what an input paints inside its box besides its element's look, box and the window's
// focus and caret blink: its engine, the text's version and layout, the composition, the caret
// and selection, the scroll and origin, the placeholder and the coloured ranges, and of a text
// area its paragraphs' version and the view's scroll. 0 for an input without an engine.
uint64_t inputPaintKey(const Node* n);

// The layout and painter hooks of input elements (kind 3): the intrinsic content height, the
// layout at the content size, and the content painted with the element's box at (x, y).
float inputContentHeight(Node* n, float width);
void layoutInputElement(Node* n, float w, float h);
void paintInputElement(Painter& p, Node* n, float x, float y, float w, float h);

}  // namespace navo::ui
