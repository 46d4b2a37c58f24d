// The per-window runtime of the toolkit: the build context and the engine that runs frames.
// Internal to the toolkit and its tests; view functions use Element and Context (element.h).
// The engine runs the frame's script (frame/frame_loop.cpp) over parts that each own one concern
// in a header of their own: the per-pass element record in node.h (its plain values in
// node_values.h), the retained per-element state in state.h and their store in state_store.h, the
// pass's inputs and callbacks (input/pass_inputs.h, element/actions.h), the layout run
// (layout/layout_pass.h), the commit cache in commit_cache.h, the hit list in hit_list.h,
// painting and paint reuse (paint/paint_state.h, paint/paint_reuse.h), the frame scheduler in
// scheduler.h, the animations (motion/animations.h), the pointer, keyboard, focus, text input,
// scrolling, drags and drops, accessibility (input/), the static-text selection
// (selectable_texts.h), menus and overlays (widgets/), web views (web_views.h) and the
// inspector (inspector_state.h).
//
// Sections, in order:
//   the host                    Host
//   handles                     RefState, HandleState, ServicesLink
//   BuildContext                one build pass: arena, slots, layout keys taken at close
//   Engine                      the frame's script and its parts
//   layout helpers              internal functions shared by flex, grid and placement
#pragma once

#include <algorithm>
#include <any>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <source_location>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/input/held_input.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/input/key_hash.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/frame/switches.h"
#include "navo/ui/frame/frame_lists.h"
#include "navo/ui/frame/frame_stats.h"
#include "navo/ui/frame/inspector_state.h"
#include "navo/ui/layout/layout_scratch.h"
#include "navo/ui/layout/text_measure.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/element/types.h"
#include "navo/ui/motion/motion.h"
#include "navo/ui/theme/follow.h"
#include "navo/ui/frame/webview.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/menu_records.h"
#include "navo/ui/widgets/overlays.h"
#include "navo/ui/frame/commit_cache.h"
#include "navo/ui/frame/element_index.h"
#include "navo/ui/frame/hit_list.h"
#include "navo/ui/frame/key_reports.h"
#include "navo/ui/frame/scheduler.h"
#include "navo/ui/frame/state.h"
#include "navo/ui/input/drop_state.h"
#include "navo/ui/input/element_drags.h"
#include "navo/ui/input/focus_order.h"
#include "navo/ui/input/pass_inputs.h"
#include "navo/ui/input/pointer_state.h"
#include "navo/ui/input/scroll_input.h"
#include "navo/ui/input/shortcut_routes.h"
#include "navo/ui/input/value_drag.h"
#include "navo/ui/frame/web_views.h"
#include "navo/ui/paint/paint_reuse.h"
#include "navo/ui/paint/paint_state.h"
#include "navo/ui/input/focus_state.h"
#include "navo/ui/element/actions.h"
#include "navo/ui/frame/state_store.h"
#include "navo/ui/layout/layout_pass.h"
#include "navo/ui/motion/animations.h"
#include "navo/ui/input/access.h"
#include "navo/ui/input/keyboard.h"
#include "navo/ui/input/text_editing.h"
#include "navo/ui/frame/selectable_texts.h"

namespace navo::text {
class System;
}

namespace navo::ui {

// The window host as the engine sees it. Every platform effect of the engine goes through it;
// the defaults do nothing, so an engine without a window runs head-less. A zero Time given to a
// timer stops it.
class Host : public ThemeHost {
 public:
  virtual ~Host() = default;
  virtual void invalidate() {}
  virtual void requestFrame() {}
  // Clipboard calls report their failures: a failed read gives its error and no data.
  virtual base::Result<std::string> readClipboard() { return std::string(); }
  virtual base::Status writeClipboard(std::string_view) { return {}; }
  virtual base::Result<transfer::Data> readClipboardData(const std::vector<transfer::Format>&) {
    return transfer::Data();
  }
  virtual std::vector<transfer::Format> clipboardFormats() { return {}; }
  virtual base::Status writeClipboardData(const transfer::Data&) { return {}; }
  virtual platform::Region region() { return {}; }
  // done may be empty; it receives the error, or none when the URL was opened.
  virtual void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) {
    (void)url;
    (void)done;
  }
  // The wake-up timer: at t the window is invalidated and a full frame runs.
  virtual void afterTimer(Time) {}
  virtual std::string locale() { return {}; }
  virtual bool rightToLeft() { return false; }
  virtual TitleBar titleBar() { return {}; }
  virtual bool vibrancy() { return false; }
  // ---- frames ----
  // The window's logical size and scale (a scale of 0 or less is reported as 1).
  virtual HostSize size() { return {}; }
  // Hands the frame's display list over; called once per full or repaint-only frame.
  virtual void present(scene::Scene*) {}
  // Whether the window is fully hidden; frames are then held until kind 20 arrives.
  virtual bool occluded() { return false; }
  // How the last frame was presented, for the frame statistics; empty when not known.
  virtual std::string framePath() { return {}; }
  // The repaint timer: at t the host posts the scheduler's repaintNow to the UI thread.
  virtual void repaintTimer(Time) {}
  virtual void setCursor(Cursor) {}
  virtual void updateAccessibility(const platform::AccessTree*) {}
  // The focused element's text-input state, sent only when it changed.
  virtual void setTextInput(const platform::TextInputState&) {}
  virtual void cancelDataDrag() {}
  virtual void escape() {}
  // A press on a window drag area: the platform's title-bar double-click action, and moving
  // the window with the pointer.
  virtual void titleBarDoubleClicked() {}
  virtual void startDrag() {}
  // Runs fn on the UI thread later; any thread may call it.
  virtual void post(std::function<void()> fn) { (void)fn; }
  // ---- menus and web views ----
  // Pops a menu up later, from the UI thread's queue; chosen receives the picked item's number.
  virtual void popupMenu(const platform::Menu& menu, float x, float y, std::function<void(int)> chosen) {
    (void)menu, (void)x, (void)y, (void)chosen;
  }
  // Each list replaces the previous one; web views not listed are hidden.
  virtual void placeWebViews(const std::vector<PlacedWebView>& placements) { (void)placements; }
  // Starts a platform drag of data with the in-process value from window point (x, y). No error
  // means the drag ends through opts.Done, exactly once. A window without platform drags refuses.
  virtual base::Status startDataDrag(const transfer::Data& data, std::any local,
                                     const transfer::DragOptions& opts, float x, float y) {
    (void)data, (void)local, (void)opts, (void)x, (void)y;
    return base::Fail(base::Error(base::kNotSupported));
  }
  // The formats the window's drop targets take, sorted; sent only when the list changes.
  virtual void setDropFormats(const std::vector<transfer::Format>& formats) { (void)formats; }
  // Hands the keyboard to a web view (at its last item when backward).
  virtual void tabIntoWebView(const std::shared_ptr<platform::WebView>& v, bool backward) {
    (void)v, (void)backward;
  }
  // ---- theme ----
  bool isDark() override { return false; }
  platform::Preferences preferences() override { return {}; }
};

// The binding of one Handle in one window.
struct RefState {
  Context* window = nullptr;  // the window's public Context
  ElementRef element;         // the element bound in the latest build
  uint64_t id = 0;            // the element's id as last seen; 0 until first seen
  bool requested = false;     // a focus request waits
  bool closed = false;        // the window's engine has closed
};

// What the copies of one Handle share.
struct HandleState {
  std::vector<std::shared_ptr<RefState>> bindings;
  bool pending = false;  // focus asked for while bound in no open window
};

// The link from a window's Services to its engine; the engine clears it when it goes away.
struct ServicesLink {
  std::mutex mu;  // guards rt; taken by other threads in Invalidate
  Engine* rt = nullptr;
  // The window's UI thread (the one that made the engine); calls from other threads are posted
  // to it.
  std::thread::id ui = std::this_thread::get_id();
};

// A run of 32 nodes of the build's arena. Chunks are packed into large pages (element/store.cpp):
// a pass over a large tree reads a few lines of every node, and nodes spread over the heap's small
// pages cost an address translation each.
struct Chunk : std::array<Node, 32> {
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t);
  static void operator delete(void* p);
  static void operator delete(void* p, std::align_val_t);
};

// The per-window build context.
struct BuildContext {
  Engine* rt = nullptr;
  Node* parent = nullptr;
  Node* root = nullptr;
  std::vector<std::unique_ptr<Chunk>> chunks;
  int used = 0;
  int dirty = 0;
  // The next free node of the current chunk and the chunk's end: alloc takes nodes in order and
  // moves to the next chunk (nextChunk) only when this one is used up. Both null before a build.
  Node* cursor = nullptr;
  Node* chunkEnd = nullptr;
  // The state found for each arena slot's element in the last pass: a view that builds the same
  // elements again fills the same slots, and their states are found without probing the map.
  // Emptied whenever a state is deleted, so it never holds a freed one.
  std::vector<State*> slotStates;
  ui::Theme* theme = nullptr;  // the pass's theme: the window's copy (ThemeState) or the view's
  Time now{};
  float w = 0, h = 0;
  TitleBar titleBar;
  bool vibrancy = false;
  Node* overlay = nullptr;
  uint64_t nextKey = 0;
  bool keySet = false;
  std::vector<Node*> reveal;
  bool inert = false;
  // Whether an element of this pass was attached to another (AttachTo): its layout reads the
  // target's box, wherever that lies in the tree.
  bool attached = false;
  std::vector<std::unique_ptr<Chunk>> spare;
  int spareDirty = 0;
  struct Divider {
    Node* e;
    float width;
    Color color;
  };
  std::vector<Divider> dividers;
  KeyLiteral nextKeyText;  // the value of nextKey, for a duplicate-key report

  // Layout keys taken as elements close (layout/layout.cpp), while their lines are still cached:
  // an element closes when an element that is not its descendant is made after it, or when the
  // layout starts. Open are the elements from the root to the newest one, each with what its
  // closed children gave so far. The layout keeps these keys unless something wrote to a closed
  // element (touch) or the pass left the simple shape (an overlay, an attachment, children added
  // to a closed element); it then takes every key in its own walk.
  struct KeyOpen {
    Node* n = nullptr;
    uint64_t style = 0;  // the style key in force at the element's parent
    uint64_t below = 0;  // the element's own style key, taken with its first child
    uint64_t kids = 0;   // the keys of its closed children, folded
    uint64_t id = 0;     // the element's id when its first child came
    bool kidsSeen = false;
    bool reached = false, reachKids = false;  // as the layout's key walk reaches it and its children
    bool keepable = false;
    bool ok = false;       // keepable and every closed child keyed
    bool copied = false;   // every closed child got its kept box
    bool touched = false;  // written through touch since its first child came
  };
  std::vector<KeyOpen> keyOpen;  // the first keyTop are open; the rest keep their storage
  size_t keyTop = 0;
  bool keying = false;     // this pass takes the keys as elements close
  bool keysStale = false;  // a closed element changed: the layout takes the keys again
  uint64_t keySeed = 0;    // the style key at the root when the pass began
  uint32_t keyStamp = 0;   // frameStamp of the pass's frame, taken as the root's first child opens
  // Opens the key of a new element, closing those it follows.
  void keyOpened(Node* n);
  // Opens the entry of n, its parent's style key being style.
  void openKey(Node* n, uint64_t style) {
    if (keyTop == keyOpen.size()) keyOpen.emplace_back();
    KeyOpen& e = keyOpen[keyTop++];
    e.n = n;
    e.style = style;
    e.kidsSeen = false;
  }
  // Closes every open element: false when the keys taken at close do not stand.
  bool keysClosed();
  // Marks the keys stale when n has closed: every write to an element after its making that may
  // change a layout input goes through here (handles, and the toolkit's own late writes).
  void touch(const Node* n) {
    if (keying && n != keyOpen[keyTop - 1].n) touchClosed(n);
  }
  void touchClosed(const Node* n);

  Node* alloc();
  void nextChunk();
  void reset(Time frameTime, float width, float height);
  void finish();
  Node* newElement(Kind k);
  void rekey(Node* n, uint64_t keyHash, KeepKeyFn keep = nullptr, const void* value = nullptr,
             const std::source_location* at = nullptr);
  Node* overlayRoot();
  Node* Root() const { return root; }
  Node* nodeAt(int slot) const {
    auto s = static_cast<unsigned>(slot);  // never negative: shifts and masks
    return &(*chunks[s / 32])[s % 32];
  }

  // services
  ui::Theme* Theme() { return theme; }
  void SetTheme(ui::Theme* t);
  void Invalidate();
  void AnimationFrame();
  void DisableAnimations();
  void After(Duration d);
  base::Result<std::string> ReadClipboard();
  base::Status WriteClipboard(std::string_view s);
  void Announce(std::string_view s);
  void OpenURL(std::string url);
  void OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn);
  bool Shortcut(Modifiers mods, Key key);
  ui::Direction Direction() const;
};

uint64_t mix(uint64_t a, uint64_t b);
uint64_t keyedID(uint64_t parentID, uint64_t keyHash);

// The runtime of one window.
struct Engine {
  // clock may be null: the real clock.
  explicit Engine(std::function<void(Context&)> view, Host* host = nullptr, base::Clock* clock = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::function<void(Context&)> view;
  Host* host = nullptr;
  Host defaultHost;
  TextMeasurer* measurer = nullptr;
  BuildContext build;
  std::unique_ptr<Context> publicContext;
  std::shared_ptr<ServicesLink> services;
  ElementOwner* arena = nullptr;
  bool handleChecks = true;
  bool closed = false;
  bool closing = false;
  bool inFrame = false;
  uint64_t frame = 0;
  int pass = 0;
  int lastPass = 0;
  uint64_t epoch = 0;
  bool consumed = false;
  bool late = false;
  // The row functions of the lists this frame built, let go when the frame ends.
  std::shared_ptr<FrameLists> frameLists = std::make_shared<FrameLists>();
  ThemeState themeState;  // the window theme copied into every pass (theme/follow.h)
  std::string lang;
  Modifiers mods = Modifiers::kNone;
  PointerState pointer{*this};   // moves, presses, hover, cursor (input/pointer_state.h)
  base::Clock* clock = nullptr;  // every time the engine reads: frame time, repaint timing
  StateStore states{*this};      // the retained states by id and the pass's bookkeeping over them
  std::vector<std::shared_ptr<RefState>> refs;  // handles bound in this window, in creation order
  FocusState focusState{*this};  // the focus, its moves, modal, openers, IME (input/focus_state.h)
  PassInputs passInputs{*this};  // the pass's construction depth and inputs (input/pass_inputs.h)
  Actions actions{*this};        // the pass's callbacks and input delivery (element/actions.h)
  std::shared_ptr<struct WidgetState> widgets;  // router, toasts, tooltips (widgets/widget_state.h)
  KeyReports keyReports;                        // duplicate keys reported (frame/key_reports.h)
  PaintState painting{*this};         // the paint walk, scene, painter and scratch (paint/paint_state.h)
  Scheduler schedule{*this};          // repaint requests, the next frame's request, wake-ups
  std::unique_ptr<FrameStats> stats;  // frame statistics; none unless switched on at start-up
  Inspector insp{*this};              // the in-window developer tools
  ElementIndex elementIndex;          // built nodes by id, on demand (frame/element_index.h)
  ShortcutRoutes shortcuts;           // registrations, waiting presses and their routes
  // ---- rebuilt by every commit ----
  HitList hitList{*this};   // the pointer targets and the hit tests
  FocusOrder focus;         // the focus order, scopes and groups (input/focus_order.h)
  CommitCache commitCache;  // the records of the last commits (frame/commit_cache.h)
  PaintReuse paintReuse;    // whole-frame paint reuse (paint/paint.cpp)

  // ---- the frame's script (frame_loop.cpp) ----
  // Handles one surface event (input/pointer.cpp); every kind but 0 makes the next frame a full
  // one. True only when a key down, a file or data drag over, or a drop was taken.
  bool event(const platform::SurfaceEvent& ev);
  // The frame event: a repaint-only frame when the last frame asked for one and nothing that
  // matters (size, scale, text generation, other events) changed since; else a full frame.
  void surfaceFrame();
  // Runs one full frame at the host's size: build passes, layout, commit, paint, present, prune.
  void runFrame();
  // The same at the given size (a window without a host size, tests and benchmarks).
  void runFrame(float width, float height, float scale = 1);
  // Paints the last full frame's tree again and presents it.
  void repaintFrame(float width, float height, float scale);
  // Whether the next frame event would run a repaint-only frame at this size.
  bool repaintOnly(HostSize size);
  Time now() const { return clock->Now(); }
  bool direction() const;  // right to left
  // Keyboard input after the event being handled waits for the end of the next full frame
  // (input/held_input.h).
  void holdInput() { held.armed = true; }
  // At the end of a full frame: delivers the waiting keyboard input in order, unless a focus
  // request still waits (for a few frames) or a delivered event holds the rest again.
  void releaseHeldInput();
  // Whether a focus request of a handle bound in this window has not been given yet.
  bool focusWaiting() const;
  // Asks for a full frame unless a frame is running (frame/scheduler.cpp, as changed).
  void requestFrame();
  // Asks for a full frame even while a frame runs (the host serves it after the frame).
  void changed();
  // Clears inFrame; performs a close asked for during the frame.
  void endFrame();
  // Shuts the engine down; deferred to the end of a running frame.
  void close();
  // The text system painting uses.
  text::System& textSystem();
  // The focused element's id and its ancestors' (innermost first); empty without a focused state.
  void focusChain(std::vector<uint64_t>& chain);
  // The frame step of the toasts (widgets/toast.cpp).
  void buildToasts();
  // ---- commit (commit.cpp) ----
  // Copies the laid-out tree into the retained states and rebuilds the hit list, the focus order
  // with its scopes and the focus groups.
  void commit(Node* root, float width, float height);
  void commitElement(Node* n, bool hidden, Rect clip, const PlaceOrigin* kids = nullptr);
  void commitChild(Node* c, bool hidden, Rect clip, uint64_t context, const PlaceOrigin* from);
  void commitPlaced(Node* c, bool hidden, Rect clip, uint64_t context, const PlaceOrigin* from, uint32_t at);
  void commitSubtree(Node* n, bool hidden, Rect clip, uint64_t context, uint32_t at);
  // Opens the modal, popover or focus-group scope of an element and records it in its state.
  void enterScope(Node* n);
  // Discards the states no pass of the frame looked up, keeping router pages kept alive.
  void prune();
  void endPass();
  // Reports a duplicate key to the diagnostics: logged and kept once per id.
  void duplicateKey(uint64_t id, const KeyLiteral& key);

  // ---- parts with methods of their own ----
  LayoutPass layout{*this};      // the layout run, its switches and scratch (layout/layout_pass.h)
  Animations motion{*this};      // transitions, exits, matches and poses (motion/animations.h)
  Menus menus{*this};            // popup menus: requests, the menu to show, picks (widgets/menu_records.h)
  DragState drag;                // the value dragged inside the window (input/value_drag.h)
  DropState drops{*this};        // platform drags over the window, drop targets and formats
  ElementDrags drags{*this};     // element drags and their hand-over to platform drags
  WebViews webViews{*this};      // the web views placed by the last commit
  Overlays overlays{*this};      // modal and popover scopes, overlay keys (widgets/overlays.h)
  ScrollInput scrolling{*this};  // wheel, keys and scroll bars (input/scroll_input.h)
  Keyboard keyboard{*this};      // key downs and ups, shortcut claims and routing (input/keyboard.h)
  TextEditing editing{*this};    // text and composition events, the input method's state
  HeldInput held;                // keyboard input waiting for an earlier key's action
  SelectableTexts selection{*this};    // the static-text selection (frame/selectable_texts.h)
  Accessibility accessibility{*this};  // the accessibility tree and announcements (input/access.h)
};

// Defined here, where Engine is complete: Hovered and the other queries ask it for every element.
inline bool Node::hasState() const {
  return c != nullptr && c->rt != nullptr && !c->rt->closed && st != nullptr;
}

// Moves one scroll container by (dx, dy) local units, clamped to its content; false when it did
// not move (input/scroll.cpp). dx is logical: negated in a right-to-left container.
bool scrollBy(State* st, float dx, float dy);

// Resolution of element handles.
Node* lookupRef(const ElementRef& e);   // without the stale check
Node* resolveRef(const ElementRef& e);  // stops the program on a stale handle
ElementRef wrapNode(Node* n);
bool isDisabledAction(Node* n);
// Binds the handle to the node (Element::Bind).
void bindHandle(Node* n, Handle* h);

// The element's local of type T under the key, made with make() when missing or of another type.
template <typename T, typename K, typename F>
T& coreLocal(Node* n, const K& key, F&& make) {
  std::vector<TypedValue>& locals = n->st->locals;
  uint64_t h = KeyHash(key);
  // Texts are one key type however they are spelled (literal, string, string_view).
  std::type_index kt = std::is_convertible_v<const K&, std::string_view>
                           ? std::type_index(typeid(std::string_view))
                           : std::type_index(typeid(std::remove_cvref_t<K>));
  TypedValue* slot = nullptr;
  for (TypedValue& v : locals) {
    if (v.keyType == kt && v.key == h) {
      if (v.type == typeid(T)) return *static_cast<T*>(v.value.get());
      slot = &v;
      break;
    }
  }
  if (slot == nullptr) {
    locals.push_back({kt, h, typeid(void), nullptr});
    slot = &locals.back();
  }
  auto value = std::make_shared<T>(std::forward<F>(make)());
  T& ref = *value;
  slot->type = typeid(T);
  slot->value = std::move(value);
  return ref;
}

// The state's value binding as a T; a binding of another type is replaced by a zero T.
template <typename T>
T& valueBindingOf(State* st) {
  TypedValue& v = st->valueBinding;
  if (v.type != typeid(T)) {
    v.type = typeid(T);
    v.value = std::make_shared<T>();
  }
  return *static_cast<T*>(v.value.get());
}

// ---- layout (internal functions shared by the flex, grid and placement code) ----
float marginX(const Node* n);
float marginY(const Node* n);
inline bool isAuto(float m) { return m == kUnbounded; }
float clampW(const Node* n, float w, float avail);
float clampH(const Node* n, float h, float avail);
float intrinsic(Node* n, bool maxContent);
float fitWidth(Node* n, float avail, float container);
float heightAt(Node* n, float width, float container);
float contentHeight(Node* n, float width);
void layoutBox(Node* n, float w, float h);
// Drops the window's pictures not used for more than 30 frames up to `frame` (icons.cpp).
void svgsEvict(SvgScratch& s, uint64_t frame);
std::pair<float, float> boxLayout(Node* n, bool place, float aw, float ah);
std::pair<float, float> relative(const Node* n, float aw, float ah);
std::pair<float, float> flexLayout(Node* n, bool place, float aw, float ah);
std::pair<float, float> gridLayout(Node* n, bool place, float aw, float ah);
float gridIntrinsic(Node* n, bool maxContent);
void layoutAbsolute(Node* n);
// Whether n scrolls its content on either axis.
inline bool scrolls(const Node* n) { return (n->flags & (flagScrollX | flagScrollY)) != 0; }
// Whether n is laid out in its parent's flow (not absolutely placed).
inline bool inFlow(const Node* n) { return (n->flags & flagOutOfFlow) == 0; }
// Where an element's children are placed from: its content corner (moved by its scrolling or by
// the element it follows) and whether that differs from its box's corner, from which its
// out-of-flow children are placed (all but leaving ones).
struct PlaceOrigin {
  float x = 0, y = 0;
  bool shifted = false;
  // The origin of child c of n.
  std::pair<float, float> of(const Node* n, const Node* c) const {
    if (shifted && !inFlow(c) && c->leaving != 1) return {n->x, n->y};
    return {x, y};
  }
};
// Moves n by its parent's origin (ox, oy) into window coordinates, steps its scrolling and
// answers its children's origin; place does the same for n's whole subtree.
PlaceOrigin placeSelf(Node* n, float ox, float oy);
void place(Node* n, float ox, float oy);
// Places child c of n, whose children's origin is o, with its subtree.
inline void placeChild(const Node* n, Node* c, const PlaceOrigin& o) {
  const auto [px, py] = o.of(n, c);
  if (c->first == nullptr && c->followed() == nullptr && !scrolls(c)) {
    // A leaf that neither follows nor scrolls only moves.
    c->x += px;
    c->y += py;
  } else {
    place(c, px, py);
  }
}
std::pair<float, float> laidOutOrigin(const Node* n);
Rect laidOutBox(const Node* n);
bool adoptScroll(Node* n);
void scrollStep(Node* n);
double effectiveScrollX(const Node* n);
void revealAll(Engine* rt, Node* root);
// A resolved text style; its texts point into the elements' own styles.
struct TextStyleRef {
  uint32_t set = 0;
  std::string_view family;
  float size = 0;
  int weight = 0;
  bool italic = false;
  Color color;
  float lineHeight = 0;
  bool fixedLine = false;
  Align align = AlignStart;
  bool underline = false, wavy = false, strike = false;
  float spacing = 0;
  std::string_view features;
  std::string_view lang;
  Color decoColor;
  float decoThick = 0;
  Color background;
  Color selection;
};
TextStyleRef resolvedText(const Node* n);
TextParams textParams(const Node* n, const TextStyleRef& ts, float width);
std::pair<float, float> leafWidths(Node* n);
uint8_t physicalAnchor(uint8_t a, bool rtl);

}  // namespace navo::ui
