// The text side of the platform's input methods.
//
// TextInputClient is the toolkit's eight-operation interface, in element-local terms, of a
// focused text element's input-method client: the built-in engine's WidgetTextInput below, or an
// application control that takes text itself (a terminal, a custom editor). Offsets are UTF-16
// code units into the client's text.
//
// TextInputAdapter sits between the platform and that client: the platform holds the adapter,
// and every call is checked against the runtime (the element must still be the focused, enabled
// text element of a focused window, with this very adapter), converted (ranges ordered,
// rectangles and points mapped through the element's position and world transform) and
// forwarded. When the client cannot be resolved every call does nothing and answers zeros.
//
// WidgetTextInput presents an engine's text with the composition inserted at the caret (the
// virtual text), turns the platform's calls into engine edits with the right undo steps and
// publishes the result to the bound TextBuffer or string. A password input shows the platform
// only its composition.
//
// Everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "navo/internal/platform/platform.h"
#include "navo/internal/scene/affine.h"
#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

class Editor;
struct InputEvent;

// ---- the toolkit's client interface ----

class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  // The rectangle of a range in element coordinates, the range it actually covers and whether
  // it is visible in the element's box.
  struct Bounds {
    Rect rect;
    platform::TextRange covered;
    bool visible = false;
  };
  virtual Bounds BoundsForRange(platform::TextRange r) = 0;
  virtual std::pair<int, bool> IndexForPoint(Point p) = 0;
  virtual std::optional<platform::TextRange> MarkedRange() = 0;
  virtual void ReplaceText(const platform::TextRange* range, std::string_view text) = 0;
  virtual platform::TextSelection Selection() = 0;
  virtual void SetMarkedText(const platform::TextRange* range, std::string_view text,
                             platform::TextRange selected) = 0;
  virtual std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) = 0;
  virtual void UnmarkText() = 0;
};

// ---- the adapter between the platform and a client ----

class TextInputAdapter;

// What the adapter reads of the element it serves, from the runtime's retained state.
struct AdapterElement {
  TextInputClient* client = nullptr;
  const TextInputAdapter* adapter = nullptr;  // the adapter the state holds now
  float x = 0, y = 0;                         // the element's position in the window
  scene::Affine world;                        // its world transform of the last frame
  bool disabled = false;
};

// What the adapter asks of the window's runtime.
class AdapterRuntime {
 public:
  virtual ~AdapterRuntime() = default;
  // The window is closing: no text input any more.
  virtual bool textInputClosed() = 0;
  // Whether the window has keyboard focus (reading it makes the frame depend on it).
  virtual bool windowFocused() = 0;
  virtual uint64_t focusedElement() = 0;
  // The retained state of an element, or none when it is gone.
  virtual std::optional<AdapterElement> element(uint64_t id) = 0;
  virtual bool building() = 0;
  virtual void requestFrame() = 0;
  // The runtime's text-input update: the platform learns caret, selection and composition.
  virtual void updateTextInput() = 0;
};

class TextInputAdapter : public platform::TextInputClient {
 public:
  TextInputAdapter(AdapterRuntime* rt, uint64_t id) : rt_(rt), id_(id) {}
  uint64_t id() const { return id_; }

  Bounds BoundsForRange(platform::TextRange r) override;
  std::pair<int, bool> IndexForPoint(double x, double y) override;
  std::optional<platform::TextRange> MarkedRange() override;
  void ReplaceText(const platform::TextRange* range, std::string_view text) override;
  platform::TextSelection Selection() override;
  void SetMarkedText(const platform::TextRange* range, std::string_view text,
                     platform::TextRange selected) override;
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override;
  void UnmarkText() override;

  // The element's client lost this adapter (another client, the element gone, the window
  // closing): a composition still in progress is committed as it stands.
  void release();

 private:
  // The client when its element is the focused, enabled text element of a focused window and
  // its state still holds this adapter; with the element's placement.
  struct Resolved {
    ui::TextInputClient* client = nullptr;
    AdapterElement el;
  };
  std::optional<Resolved> resolve();
  void changed();

  AdapterRuntime* rt_;
  uint64_t id_;
};

// ---- the engine's client ----

// What the engine's client asks of its element.
struct WidgetLink {
  // Whether the element's retained state still holds this engine.
  std::function<bool(const Editor&)> holds;
  // Offers text or a composition to the element's input callback; true when consumed.
  std::function<bool(InputEvent&)> offer;
  // The element's width and height at its last layout.
  std::function<std::pair<float, float>()> size;
};

class WidgetTextInput : public TextInputClient {
 public:
  WidgetTextInput(Editor* ed, WidgetLink link = {}) : ed_(ed), link_(std::move(link)) {}

  Bounds BoundsForRange(platform::TextRange r) override;
  std::pair<int, bool> IndexForPoint(Point p) override;
  std::optional<platform::TextRange> MarkedRange() override;
  void ReplaceText(const platform::TextRange* range, std::string_view text) override;
  platform::TextSelection Selection() override;
  void SetMarkedText(const platform::TextRange* range, std::string_view text,
                     platform::TextRange selected) override;
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override;
  void UnmarkText() override;

  // Brings the engine up to date before answering: follows its buffer, applies queued events.
  void prepare();
  // UTF-16 offset of the virtual text to a virtual rune offset, and back.
  int64_t virtualRune(int64_t u) const;
  int64_t virtualUnits(int64_t r) const;
  // The single-line layout, reshaped when the text, composition or password flag moved on.
  std::shared_ptr<const text::Layout> layout();

 private:
  bool alive() const;

  Editor* ed_;
  WidgetLink link_;
  bool processing_ = false;
};

}  // namespace navo::ui
