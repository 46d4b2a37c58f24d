// The retained per-element record (State), kept across frames under the element id, with the
// records it holds (typed values, focus scopes, drag tracks), the map from id to state and the
// owner shared by the element handles of one window. Internal to the toolkit.
#pragma once

#include <memory>
#include <new>

#include "navo/ui/frame/node.h"

namespace navo::ui {

// What a text element's last paint laid out and drew, and what a list row's last paint added to
// the display list (paint/painter.h); its states free them through PaintSlotDelete, defined where
// each is complete.
struct TextPaint;
struct RowPaint;
template <class T>
struct PaintSlotDelete {
  void operator()(T* p) const;
};
template <>
void PaintSlotDelete<TextPaint>::operator()(TextPaint* p) const;
template <>
void PaintSlotDelete<RowPaint>::operator()(RowPaint* p) const;
// The owner of one: a copy of a state (an exit ghost) starts without it.
template <class T>
class PaintSlot {
 public:
  PaintSlot() = default;
  PaintSlot(const PaintSlot&) {}
  PaintSlot& operator=(const PaintSlot& other) {
    if (this != &other) p_.reset();
    return *this;
  }
  PaintSlot(PaintSlot&&) = default;
  PaintSlot& operator=(PaintSlot&&) = default;
  ~PaintSlot() = default;
  T* get() const { return p_.get(); }
  T* operator->() const { return p_.get(); }
  void reset(T* p = nullptr) { p_.reset(p); }
  // Gives up the record without freeing it (a discarded state hands it on for reuse).
  T* release() { return p_.release(); }
  friend bool operator==(const PaintSlot& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  std::unique_ptr<T, PaintSlotDelete<T>> p_;
};
using TextPaintSlot = PaintSlot<TextPaint>;
using RowPaintSlot = PaintSlot<RowPaint>;

// One typed value kept under a key (element locals and the value binding).
struct TypedValue {
  std::type_index keyType = typeid(void);
  uint64_t key = 0;
  std::type_index type = typeid(void);
  std::shared_ptr<void> value;
};

// The modal element, popover anchor and focus group in force at an element (0: none).
struct FocusScope {
  uint64_t modal = 0, anchor = 0, group = 0;
  bool operator==(const FocusScope&) const = default;
};

// The movement history of one press: totals since the press in local and window units, and a
// ring of the last 8 samples for release velocities.
struct DragSample {
  Time at{};
  float x = 0, y = 0, wx = 0, wy = 0;
};
struct DragTrack {
  float x = 0, y = 0;    // total local movement since the press
  float ox = 0, oy = 0;  // the press point, window coordinates
  float wx = 0, wy = 0;  // total window movement since the press
  bool far = false;      // the pointer has once been 4 units or more from the press point
  std::array<DragSample, 8> samples{};
  int n = 0;     // valid samples
  int last = 0;  // index of the newest sample

  // Forgets everything; the press point becomes the origin.
  void reset(float originX, float originY);
  // Samples the totals at time t.
  void add(Time t);
  // Adds a movement (local and window amounts); a move without window movement adds nothing.
  void move(Time t, float dx, float dy, float dwx, float dwy);
  // Local and window velocities in units per second at `now`, from the samples up to 100 ms
  // older than the newest; zeros with fewer than 2 samples or a newest one over 50 ms old.
  struct Velocities {
    float vx = 0, vy = 0, wx = 0, wy = 0;
  };
  Velocities velocities(Time now) const;
};

// One step of the keys the commit and the painter fold over what they read: the word is added, the
// sum multiplied by an odd constant, and the high half folded into the low one. The multiplication
// alone would leave the fold linear: a value moved between two words of equal weight (two lanes
// joined, or the top bits of any two words) would give the same key and hide a change.
[[gnu::always_inline]] inline uint64_t mixIn(uint64_t h, uint64_t v) {
  const uint64_t x = (h + v) * 0x9E3779B97F4A7C15ull;
  return x ^ (x >> 32);
}

// Two floats as one word for such a fold, bit for bit: a in the low half, b in the high one.
inline uint64_t floatsOf(float a, float b) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) | static_cast<uint64_t>(std::bit_cast<uint32_t>(b))
                                                                 << 32;
}

// The retained per-element record, kept across frames under the element id. It starts on a cache
// line, so the lookup and the close of the element in the build read one line of it.
struct alignas(64) State {
  // States are packed into large pages (element/store.cpp): a frame reads a few lines of each, and
  // spread over the heap's small pages they cost an address translation each.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t);
  static void operator delete(void* p);
  static void operator delete(void* p, std::align_val_t);

  // The first 64 bytes hold what every lookup, the close of the element in the build and the
  // end of every pass touch: the id, the passes that saw the state and the kept box.
  uint64_t id = 0;
  uint64_t seen = 0;
  uint64_t lookedSeen = 0;  // seen before the lookup of this pass (StateStore::unlook restores it)
  KeptBox kept;
  uint8_t pass = 0;        // the pass of the frame seen (passes count from 0 to 2)
  uint8_t lookedPass = 0;  // pass before the lookup of this pass
  // The pass declared a drag source or a drop target (the declarations below, which every
  // lookup clears); kept beside seen so lookups of other elements read no further.
  bool dragDeclared = false;
  // The next four lines hold what the commit writes of every element and what the painter and
  // the layout read of it, so a steady frame touches the first five lines of the state. The
  // painter reads of every element its layout transition record (while it declares one,
  // motion/layout_transition.h) and its native web view.
  struct TransitionRec* trec = nullptr;
  std::shared_ptr<platform::WebView> web;  // the native web view the element hosts
  // committed after layout, read by hit testing and input routing
  uint64_t parent = 0;
  uint32_t flags = 0;
  bool rtl = false;
  bool clips = false;  // clips its children to clipRect with clipRadii
  CursorChoice cursor = CursorChoice::None;
  ui::Role role = RoleAuto;
  uint8_t checked = 0;
  bool webView = false;
  bool takesText = false, noIME = false;
  // caret, textClient, input or keyFirst below is set; while clear the commit reads none of them
  bool handOff = false;
  // id of the router page the element was built in (0 outside pages); set by the router
  uint64_t page = 0;
  uint64_t anchor = 0;  // the element it is attached to
  float x = 0, y = 0, w = 0, h = 0;
  float vx = 0, vy = 0, vw = 0, vh = 0;  // visible rectangle in window coordinates
  float cx = 0, cy = 0, cw = 0, ch = 0;  // content box, layout coordinates
  Rect clipRect;                         // layout coordinates
  std::array<float, 4> clipRadii{};      // top-left, top-right, bottom-right, bottom-left
  // the world transform of the last commit
  scene::Affine world;
  FocusScope scope;
  Engine* rt = nullptr;
  // one-pass input results
  bool pressPending = false, released = false;
  // holds a dropped value, data or files not yet seen by a pass (StateStore::dropHolders)
  bool holdsDrop : 1 = false;
  // has a one-pass result and is listed in StateStore::resultStates
  bool resultQueued : 1 = false;
  int8_t expand = 0;  // an expand (1) or collapse (-1) request from assistive technology
  int clicks = 0, rightClicks = 0, doubleClicks = 0;
  // the rest of the layout pass's record of the element's subtree from the last frame
  // (layout/layout.cpp): its head ends the fifth line, and the height measurements, which start
  // the sixth, are read only when it has some
  LayoutMemo memo;
  float dragX = 0, dragY = 0;  // one-pass input results, with those above
  // input hand-off, committed from the node (see handOff)
  Rect caret;
  platform::TextInputClient* textClient = nullptr;
  InputFn input, keyFirst;
  // the press this element holds (input/pointer.cpp)
  Modifiers pressMods = Modifiers::kNone;  // held when the press began
  Modifiers clickMods = Modifiers::kNone;  // of the press that made the last click
  bool pressed = false;
  float pressX = 0, pressY = 0;  // the press point, local coordinates
  DragTrack drag;
  float releaseVX = 0, releaseVY = 0;  // local velocity at the release
  float releaseWX = 0, releaseWY = 0;  // window velocity at the release
  // value inputs
  bool changed = false, submitted = false, changeDelivered = false, submitDelivered = false;
  bool noticeQueued = false, typing = false, pendingSubmit = false;
  TypedValue valueBinding;
  // element locals, by key
  std::vector<TypedValue> locals;
  // scrolling
  double scrollX = 0, scrollY = 0;
  double contentW = 0, contentH = 0;
  ScrollState* track = nullptr;
  uint64_t moveFrame = 0;
  double startX = 0, startY = 0;
  uint64_t born = 0;
  // committed for scrolling elements (commit.cpp)
  std::array<float, 4> barInset{};
  // The last flex layout of the children of an element that is not kept itself (a scroller), in
  // the frame that ran it (layout/layout.cpp): the key of what it read (0: none) and the size of
  // its content.
  struct FlexMemo {
    uint64_t key = 0;
    uint64_t frame = 0;
    float contentW = 0, contentH = 0;
  };
  FlexMemo flexMemo;
  // the offscreen layer of an element with an effect or blur
  std::shared_ptr<Canvas> effectLayer;
  // selectable text: the selection between anchor and caret (rune offsets); none when absent
  struct TextSelection {
    int64_t anchor = 0, caret = 0;
  };
  std::shared_ptr<TextSelection> selection;
  // ---- drops and web views ----
  // whether the element takes a dragged value as a drop; cleared by every lookup
  std::function<bool(const std::any&)> accepts;
  std::any droppedValue;  // the value dropped on the element in this pass
  bool hasDropped = false;
  // How the element's last value drag ended, for the pass after it: 0 none ended, 1 dropped on a
  // target (in this window or another window of the process), 2 ended without a drop.
  uint8_t dragEnded = 0;
  // ---- drag sources and data drops (input/drags.cpp, input/data_drags.cpp) ----
  // Source declarations, cleared by every lookup so they hold what the current pass declared.
  std::any dragValue;                // the value the element drags
  std::function<std::any()> dragFn;  // makes the value when the drag starts
  struct DataSource {
    std::function<transfer::Data()> data;
    transfer::DragOptions options;
  };
  std::shared_ptr<DataSource> dataSource;           // the element starts native data drags
  std::optional<transfer::DropOptions> dataTarget;  // the element takes native data drops
  std::optional<transfer::Drop> dataDropped;        // the data drop delivered to it
  std::vector<std::string> dropped;                 // file paths dropped on it since the last pass
  float dropX = 0, dropY = 0;                       // where the value was dropped, window coordinates
  bool dragSource() const { return dragValue.has_value() || dragFn != nullptr || dataSource != nullptr; }
  std::shared_ptr<DragRec> dragRec;  // a draggable element's position and motion (input/draggable.cpp)
  // ---- menus ----
  std::function<EditFacts()> editFacts;                 // set for a text field with an editor
  std::function<void(const std::string&)> editCommand;  // runs an edit command on that editor
  // ---- keyboard, text input and accessibility ----
  std::shared_ptr<TextEditor> editor;        // the editor of a text widget
  std::shared_ptr<TextAdapter> textAdapter;  // presents textClient to the surface
  std::string typed;                         // the type-ahead buffer
  Time typedAt{};
  // the frame in which the element last took a tooltip (widgets/tooltip.cpp): kept here, where
  // the build already holds the element's record, rather than in a map looked up per anchor
  uint64_t tipFrame = 0;
  std::shared_ptr<ListFrame> rowList;  // a list row's list and index, for scrolling it into view
  int rowIndex = -1;

  // The element's place in the walk of the last commit that recorded it (CommitCache::recs): an
  // element whose place moved finds its record there, and a discarded state's record is dropped
  // there, so a state made again at the same address never takes it.
  uint32_t commitSlot = ~uint32_t{0};
  // keyed animations of the element (motion/keyed.h), made on first use
  std::shared_ptr<MotionState> motion;
  // the content last painted and the transition from the content it replaced
  // (motion/content_transition.cpp), made on first use
  std::shared_ptr<ContentRec> crec;
  // what a text element's last paint laid out and drew, kept for the next (paint/text_paint.cpp),
  // made on first use
  TextPaintSlot textPaint;
  // what a list row's last paint added to the display list, appended again, moved, while the row
  // paints the same (paint/row_paint.cpp); made by the list for each row it builds
  RowPaintSlot rowPaint;

  // Resets every member to its default in place: the members are destroyed and value-initialised
  // anew, which costs what they hold, instead of a default record built, moved in member by
  // member and then destroyed (a state is cleared each time a list row scrolls out of view).
  // Global placement: the class's own operator new allocates.
  void clear() {
    std::destroy_at(this);
    ::new (static_cast<void*>(this)) State();
  }
  // Marks the state seen in the given frame and pass by a lookup, keeping what it held before for
  // StateStore::unlook.
  void markSeen(uint64_t inFrame, int inPass) {
    lookedSeen = seen;
    lookedPass = pass;
    seen = inFrame;
    pass = static_cast<uint8_t>(inPass);
  }
  // Queues the state's change or submit notice on its engine, once per pass.
  void notice();
  void markChanged();
  // Inside a frame marks the submission; between frames keeps it for the element's next value
  // input.
  void markSubmitted();
  // Records the offsets before the first change of this frame.
  void beginMove();
};

// The engine's map from element id to retained state: open addressing with linear probing and
// backward-shift deletion over one array, so lookups touch one cache line and a frame that
// neither adds nor removes ids never allocates. Ids are already well mixed and serve as hashes.
class StateMap {
 public:
  State* find(uint64_t id) const {
    if (n_ == 0) return nullptr;
    for (size_t i = id & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.st == nullptr) return nullptr;
      if (s.id == id) return s.st;
    }
  }
  State* operator[](uint64_t id) const { return find(id); }
  size_t count(uint64_t id) const { return find(id) != nullptr ? 1 : 0; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Files st under id, which must not be present.
  void insert(uint64_t id, State* st);
  void erase(uint64_t id);
  template <typename F>
  void forEach(F&& fn) const {
    for (const Slot& s : slots_)
      if (s.st != nullptr) fn(s.st);
  }

 private:
  struct Slot {
    uint64_t id = 0;
    State* st = nullptr;
  };
  std::vector<Slot> slots_;
  size_t n_ = 0;
  size_t mask_ = 0;
};

// The owner shared by every element handle of one window.
struct ElementOwner {
  Engine* rt = nullptr;
  uint32_t generation = 0;
  // The element the build made last, as its handle names it (newestName), and its node: a handle
  // naming it resolves to that node without the checks any other needs. kNoNewest, which no
  // handle names, outside a frame and once the owner is retired.
  static constexpr uint64_t kNoNewest = ~uint64_t{0};
  static constexpr uint64_t newestName(uint32_t slot, uint32_t gen) { return uint64_t{gen} << 32 | slot; }
  uint64_t newest = kNoNewest;
  Node* newestNode = nullptr;
  // The node of the handle naming slot in pass gen when that is the element just made; else null.
  Node* newestAt(uint32_t slot, uint32_t gen) const {
    return newest == newestName(slot, gen) ? newestNode : nullptr;
  }
};

}  // namespace navo::ui
