// The builder interface of the toolkit: the element handle, the build context handed to view
// functions, and the element constructors.
#pragma once

#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <concepts>
#include <vector>

#include "base/error.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/input/draggable.h"
#include "navo/ui/input/focus_ops.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/key_hash.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/element/types.h"
#include "navo/ui/motion/motion.h"

namespace navo::platform {
class WebView;
}

namespace navo::ui {

struct Engine;
struct Node;
struct BuildContext;
struct ElementOwner;
struct ServicesLink;
class Menu;
struct TextRange;
class TextKey;
struct Painter;

// What a subtree's build asked of the frame, watched while its builder runs (Element::KeepWhole,
// frame/build_keep.cpp): the inputs it is built under and the registrations before it.
struct KeepWatch {
  uint64_t inputs = 0, engine = 0;
  bool building = false, animating = false, attached = false;
  size_t actions = 0, shortcuts = 0, announcements = 0, reveal = 0;
  uint64_t binds = 0;
  const void* overlay = nullptr;
  int64_t wake = 0;
};
bool keepWhole(Node* n, uint64_t inputs, KeepWatch& w);
void keepWholeBuilt(Node* n, const KeepWatch& w);

// The value handle of one element, valid only during the build pass that made it. The zero
// Element stands for no element: every operation on it does nothing and answers zero values.
// Using a handle of an earlier pass stops the program; keep a Handle across passes instead.
class Element {
 public:
  Element() = default;

  // Whether the handle resolves to an element of the current pass; never stops the program.
  bool Valid() const;
  // Builds the function's elements as children of this element.
  template <typename F>
  Element Children(F&& fn) const {
    Node* n = resolve();
    if (n == nullptr) return {};
    Node* prev = enterChildren(n);
    std::forward<F>(fn)();
    leaveChildren(n, prev);
    // The handle that resolved names the element still: a pass keeps its owner and slots.
    return *this;
  }
  // The same, or the children of the last frame kept whole, unbuilt (fn is not called), with their
  // layout and commit, while inputs are unchanged and nothing inside asks for a build (a press, a
  // click, the focus, the pointer over an element that follows it). inputs is the caller's key of
  // everything fn reads (its texts, states, the sizes it is offered): a missed input leaves the
  // subtree stale. The engine folds the theme, the scale, the window's size and the inherited text
  // style on its own (frame/build_keep.cpp).
  template <typename F>
  Element KeepWhole(uint64_t inputs, F&& fn) const {
    Node* n = resolve();
    if (n == nullptr) return {};
    KeepWatch w;
    if (keepWhole(n, inputs, w)) return *this;
    Node* prev = enterChildren(n);
    std::forward<F>(fn)();
    leaveChildren(n, prev);
    keepWholeBuilt(n, w);
    return *this;
  }
  // Gives the element a keyed identity (call it right after construction).
  template <typename T>
  Element Key(const T& value, std::source_location at = std::source_location::current()) const {
    return keyed(KeyHash(value), &KeepKeyAt<T>, &value, &at);
  }

  // Binds the stable handle to this element for the current build; Ref is the same. Binding a
  // second, different element of the same build to one handle stops the program.
  Element Bind(Handle* h) const;
  Element Ref(Handle* h) const { return Bind(h); }

  // Callbacks run after the pass (click, change, submit, element shortcut).
  Element OnClick(std::function<void()> fn) const;
  Element OnChange(std::function<void()> fn) const;
  Element OnSubmit(std::function<void()> fn) const;
  Element OnShortcut(Modifiers mods, ui::Key key, std::function<void()> fn) const;

  // Overlays and menus (widgets/). A modal element keeps focus, Tab and window shortcuts inside.
  Element Modal() const;
  // The element's context menu, and the menu of a menu button; fn fills it when it is asked for
  // and again in the pass after a pick.
  Element ContextMenu(std::function<void(ui::Menu&)> fn) const;
  Element Menu(std::function<void(ui::Menu&)> fn) const;
  // The same from any callable (a lambda), which is made into a std::function only in the pass
  // that fills the menu (asked for, or delivering a pick); the other passes only mark the element,
  // building and dropping no function. The callable is only called during this call.
  template <std::invocable<ui::Menu&> F>
  Element ContextMenu(F&& fn) const {
    return withMenu(false, fn);
  }
  template <std::invocable<ui::Menu&> F>
  Element Menu(F&& fn) const {
    return withMenu(true, fn);
  }
  // A key that works while this overlay is shown; the overlay built last wins. True once per press.
  bool OverlayShortcut(Modifiers mods, ui::Key key) const;
  // Whether the latest pointer press landed outside the element and the element it is attached to.
  bool PressedOutside() const;
  // Hosts a native web view in the element's content box.
  Element WebView(std::shared_ptr<platform::WebView> view) const;

#include "navo/ui/element/element_methods.inc"
#include "navo/ui/motion/element_motion.inc"
#include "navo/ui/element/element_focus.inc"

  // Written by hand, not generated: methods that other rooms define.
  // Registers a shortcut of the element for each of count keys (key(i) gives the i-th), as Shortcut
  // does for each, with the element resolved once (element/actions.cpp); pressed(i) runs for each
  // key whose press waits, which it takes.
  void Shortcuts(size_t count, const std::function<std::pair<Modifiers, ui::Key>(size_t)>& key,
                 const std::function<void(size_t)>& pressed) const;
  // Custom drawing of the element's content, after its background (paint/custom_draw.cpp); the
  // rectangle is the element's box in its layout units.
  Element Draw(std::function<void(Painter&, Rect)> fn) const;
  // Custom drawing over the element: after its content, children and scroll bars, outside its
  // clip; the rectangle is the element's box, as for Draw.
  Element DrawOver(std::function<void(Painter&, Rect)> fn) const;
  // The key of what Draw and DrawOver draw besides the element's box, look and text style: while
  // it is unchanged the frame may keep its last display list instead of calling them. The caller
  // folds into it everything its drawing reads; without a key (0) they are called every frame.
  Element PaintKey(uint64_t key) const;
  // The accessible label as a text the caller keeps across passes (a list's row labels made once
  // while the row stays in view): the element shares it where Label(string_view) copies it.
  Element Label(const std::shared_ptr<const std::string>& kept) const;
  // Text inputs (text/textinput_element.cpp): options set anew after the builder every build,
  // and queries of the engine; each does nothing, or answers zeros, on an element without one.
  Element Placeholder(std::string_view text) const;
  Element ReadOnly(bool on = true) const;
  Element Password() const;
  Element Lines(int64_t minimum, int64_t maximum) const;
  Element OnPaste(std::function<bool(std::string_view)> fn) const;
  Element OnTextKey(std::function<bool(const ui::TextKey&)> fn) const;
  Element TextRanges(std::initializer_list<ui::TextRange> ranges) const;
  std::pair<int64_t, int64_t> TextSelection() const;
  std::pair<int64_t, int64_t> TextAnchorCaret() const;
  Element SetTextSelection(int64_t anchor, int64_t caret) const;
  bool Composing() const;

  bool operator==(const Element&) const = default;

  // Internal: the node of the handle (stops the program on a stale handle).
  Node* resolve() const;
  // Internal: the node when the handle belongs to that engine's current owner, else null.
  Node* nodeFor(Engine* rt) const;
  static Element wrap(Node* n);

  ElementOwner* owner = nullptr;
  uint32_t slot = 0;
  uint32_t gen = 0;

 private:
  // Marks the element's menu (a menu button's when asButton) and answers whether this pass fills
  // it; none for the zero Element.
  enum class MenuPass : uint8_t { kNone, kMarked, kFills };
  MenuPass markMenu(bool asButton) const;
  template <typename F>
  Element withMenu(bool asButton, F& fn) const {
    switch (markMenu(asButton)) {
      case MenuPass::kNone:
        return {};
      case MenuPass::kMarked:
        return *this;
      case MenuPass::kFills:
        break;
    }
    std::function<void(ui::Menu&)> f = [&fn](ui::Menu& m) { fn(m); };
    return asButton ? Menu(std::move(f)) : ContextMenu(std::move(f));
  }
  // keep writes the key's value for a duplicate report (value is only read during the call).
  Element keyed(uint64_t hash, KeepKeyFn keep = nullptr, const void* value = nullptr,
                const std::source_location* at = nullptr) const;
  Element on(uint8_t kind, Modifiers mods, ui::Key key, std::function<void()> fn) const;
  static Node* enterChildren(Node* n);
  static void leaveChildren(Node* n, Node* prev);
};

// Regional format settings: the locale they come from, the first day of the week (0 Sunday) and
// the hour cycle (12 or 24; 0 when unknown).
struct Region {
  std::string Locale;
  int FirstWeekday = 0;
  int HourCycle = 0;
  bool operator==(const Region&) const = default;
};

// The window's services for code outside the view function. Holding one does not keep the
// window alive: once its engine is gone every operation does nothing and answers empty values.
// Any thread may call them: Invalidate goes to the window at once; the clipboard and URL calls
// of other threads run on the window's UI thread (through its Post) and the clipboard calls wait
// for their answer there, so the UI thread must not wait for such a caller.
class Services {
 public:
  Services() = default;
  explicit Services(std::shared_ptr<ServicesLink> link) : link_(std::move(link)) {}
  // Whether both serve the same window.
  bool operator==(const Services&) const = default;

  // Asks the window for a new frame (also while the window is closing).
  void Invalidate() const;
  // The clipboard's text; empty when the window is closed or gone. A failed read gives its
  // error, never part of the data.
  base::Result<std::string> ReadClipboard() const;
  // A failed write gives its error.
  base::Status WriteClipboard(std::string_view text) const;
  // The clipboard's data in the given formats (all offered when empty); empty data when the
  // window is closed or gone.
  base::Result<transfer::Data> ReadClipboardData(const std::vector<transfer::Format>& formats = {}) const;
  std::vector<transfer::Format> ClipboardFormats() const;
  base::Status WriteClipboardData(const transfer::Data& data) const;
  // Opens the URL outside the application (http, https and mailto only; a refused URL is
  // logged); nothing when the window is closed or gone.
  void OpenURL(std::string url) const;
  // Called while a key is handled, for an action that runs later (posted) and may move the
  // focus: the keys and text after it wait for the end of the window's next full frame, then
  // reach the element focused then, in order. On the window's UI thread; nothing elsewhere or
  // when the window is closed or gone.
  void HoldInput() const;

 private:
  std::shared_ptr<ServicesLink> link_;
};

// The build context handed to a view function; one per window. Outside a view pass (or of a
// closed window) its operations do nothing and answer zero values.
class Context {
 public:
  explicit Context(Engine* rt, std::shared_ptr<ServicesLink> services = nullptr)
      : rt_(rt), services_(std::move(services)) {}

  bool Valid() const;
  // Keys the next element made.
  template <typename T>
  Context& Key(const T& value, std::source_location at = std::source_location::current()) {
    setKey(KeyHash(value), &KeepKeyAt<T>, &value, &at);
    return *this;
  }
  // Asks for a new frame; works from any thread and outside frames.
  void Invalidate();
  // The window's services (empty for a Context without a window).
  ui::Services Services() const { return ui::Services(services_); }
  // The handle's element of this pass in this window, or the zero Element.
  Element Resolve(Handle& h);
  bool Focused(Handle& h);
  bool FocusWithin(Handle& h);

  ui::Theme* Theme();
  void SetTheme(ui::Theme* theme);
  std::pair<float, float> Size();
  ui::TitleBar TitleBar();
  bool Vibrancy();
  // Whether the window has the keyboard focus now; reading it makes a focus change build a frame.
  bool WindowFocused();
  // Whether the system asks for reduced motion (its preferences, read once per system change).
  bool ReduceMotion();
  std::chrono::system_clock::time_point Now();
  Element Root();
  ui::Direction Direction();
  std::string Locale();
  // The window's regional format settings, asked of the window at every call (zero values
  // without a window).
  ui::Region Region();
  ui::Modifiers Modifiers();
  void AnimationFrame();
  void DisableAnimations();
  void After(std::chrono::nanoseconds d);
  base::Result<std::string> ReadClipboard();
  base::Status WriteClipboard(std::string_view text);
  void Announce(std::string_view text);
  void OpenURL(std::string url);
  void OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn);
  bool Shortcut(ui::Modifiers mods, ui::Key key);
  void OnShortcut(ui::Modifiers mods, ui::Key key, std::function<void()> fn);
  // In a build: the keyboard input waiting for an earlier key's action (Services::HoldInput), and
  // what arrives after this frame, keeps waiting while a view asks for it in every frame, at most
  // 2 s from the first waiting event; for a focus target still being made (a terminal starting).
  void KeepInputHeld();

  // Internal: the engine when it exists and is open; the build context when also inside a frame.
  Engine* runtime() const;
  BuildContext* build() const;

 private:
  void setKey(uint64_t hash, KeepKeyFn keep = nullptr, const void* value = nullptr,
              const std::source_location* at = nullptr);
  Engine* rt_;
  std::shared_ptr<ServicesLink> services_;
};

// Constructors. With a Context that cannot build they make nothing and return the zero Element.
Element Box(Context& c);
Element Column(Context& c);
Element Row(Context& c);
Element Text(Context& c, std::string_view text);
Element Scroll(Context& c);
Element ScrollHorizontal(Context& c);
Element Spacer(Context& c);
Element Divider(Context& c);
struct ImageSource;
struct SVG;
// An image element showing a bitmap or an SVG picture (images.h); an icon element showing an SVG
// as a single-colour symbol in the element's text colour (svg.h).
Element Image(Context& c, const ImageSource& source);
Element Icon(Context& c, const std::shared_ptr<SVG>& svg);

}  // namespace navo::ui
