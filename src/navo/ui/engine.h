// The per-window runtime of the toolkit: the node arena of a build pass, retained per-element
// state, the build context and the engine that runs frames. Internal to the toolkit and its
// tests; view functions use Element and Context (element.h).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "navo/ui/color.h"
#include "navo/ui/input_event.h"
#include "navo/ui/key_hash.h"
#include "navo/ui/keys.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/switches.h"
#include "navo/ui/text_measure.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/types.h"

namespace navo::text {
class System;
}

namespace navo::ui {

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

struct engine;
struct svgScratch;
struct context;
struct node;
struct state;
class Context;
class Element;

// Element kinds; they enter element ids.
enum kind : uint8_t { kindBox = 0, kindText = 1, kindImage = 2, kindTextInput = 3, kindIcon = 4 };

// Behaviour bits of node::flags.
enum : uint32_t {
  flagPress = 0x1,
  flagFocusable = 0x2,
  flagEditable = 0x4,
  flagDragWindow = 0x8,
  flagScrollX = 0x10,
  flagScrollY = 0x20,
  flagClipX = 0x40,
  flagClipY = 0x80,
  flagOutOfFlow = 0x100,
  flagDisabled = 0x200,
  flagPointerPos = 0x400,
  flagPassThrough = 0x800,
  flagDrags = 0x1000,
  flagHover = 0x2000,
  flagNoFocusRing = 0x4000,
  flagFileDrop = 0x8000,
  flagContextMenu = 0x10000,
  flagSelectable = 0x20000,
  flagInvisible = 0x40000,
  flagDebug = 0x80000,
  flagModal = 0x400000,
  flagKeepFocus = 0x2000000,
  flagValueDrop = 0x4000000,
  flagInert = 0x8000000,
  flagDividers = 0x40000000,
  flagUnselectable = 0x80000000,
};

// Bits of node::logical: values given on a logical side.
enum : uint8_t {
  logPadStart = 0x01,
  logPadEnd = 0x02,
  logMarginStart = 0x04,
  logMarginEnd = 0x08,
  logBorderStart = 0x10,
  logBorderEnd = 0x20,
  logInsetStart = 0x40,
  logInsetEnd = 0x80,
};

// Bits of textStyle::set.
enum : uint32_t {
  tsFamily = 0x1,
  tsSize = 0x2,
  tsWeight = 0x4,
  tsItalic = 0x8,
  tsColor = 0x10,
  tsLineHeight = 0x20,
  tsAlign = 0x40,
  tsUnderline = 0x80,
  tsStrike = 0x100,
  tsSpacing = 0x200,
  tsFeatures = 0x400,
  tsDecoColor = 0x800,
  tsDecoThick = 0x1000,
  tsBackground = 0x2000,
  tsSelection = 0x4000,
  tsLang = 0x8000,
  tsAll = 0xFFFF,
};

// Sides and corners: top, right, bottom, left.
enum { sideTop = 0, sideRight = 1, sideBottom = 2, sideLeft = 3 };

// A width, height, limit, basis or inset: unit 0 auto, 1 pixels, 2 percent.
struct length {
  float v = 0;
  uint8_t u = 0;
  bool operator==(const length&) const = default;
  // Pixels give v; percent give v / 100 x base when base is finite and not negative; otherwise
  // the length does not resolve.
  bool resolve(float base, float& out) const {
    if (u == 1) {
      out = v;
      return true;
    }
    if (u == 2 && base >= 0 && base < std::numeric_limits<float>::infinity()) {
      out = v / 100 * base;
      return true;
    }
    return false;
  }
};
inline length px(float v) { return {v, 1}; }
inline length pct(float v) { return {v, 2}; }

struct textStyle {
  uint32_t set = 0;
  std::string family;
  float size = 0;
  int weight = 0;
  bool italic = false;
  Color color;
  float lineHeight = 0;
  bool fixedLine = false;
  Align align = AlignStart;
  bool underline = false, wavy = false, strike = false;
  float spacing = 0;
  std::string features;
  std::string lang;
  Color decoColor;
  float decoThick = 0;
  Color background;
  Color selection;

};

struct shadow {
  float x = 0, y = 0, blur = 0, spread = 0;
  Color color;
  bool inset = false;
};

struct stripes {
  Color color;
  float width = 0, gap = 0, angle = 0;
};

struct gridCell {
  int16_t col = 0, row = 0, colSpan = 0, rowSpan = 0;
};

// The seldom used paints of an element, made by the first setter that needs them. border: 0 the
// border colour, 1 borderLinear, 2 borderConic.
struct gradients {
  ui::ConicGradient conic;
  ui::LinearGradient borderLinear;
  ui::ConicGradient borderConic;
  uint8_t border = 0;
};

struct measure {
  float availW = 0, availH = 0, w = 0, h = 0;
};

using InputFn = std::function<bool(InputEvent&)>;

// The per-pass record of one element.
struct node {
  // identity and tree
  uint64_t epoch = 0;
  bool hasKey = false;
  uint64_t key = 0;  // hash of the explicit key
  context* c = nullptr;
  uint64_t id = 0;
  uint8_t kind = kindBox;
  uint32_t flags = 0;
  node *parent = nullptr, *first = nullptr, *last = nullptr, *next = nullptr;
  int nchild = 0;
  int depth = 0;
  state* st = nullptr;
  ScrollState* track = nullptr;
  // flex
  bool row = false, wrap = false, reverse = false, wrapReverse = false;
  uint8_t dir = 0;
  uint8_t logical = 0;
  Align justify = AlignAuto, align = AlignAuto, self = AlignAuto, alignContent = AlignAuto;
  float gapX = 0, gapY = 0;
  std::array<float, 4> pad{}, margin{}, border{};
  length width, height, minW, minH, maxW, maxH;
  float grow = 0, shrink = 1;
  length basis;
  std::array<length, 4> inset{};
  float aspect = 0;
  // grid
  bool grid = false;
  std::vector<Track> cols, rows;
  Align justifyItems = AlignAuto;
  gridCell cell;
  Align justifySelf = AlignAuto;
  // visuals
  Color bg;
  uint8_t fill = 0;  // 0 bg, 1 grad, 2 stripes, 3 material, 4 the conic gradient of grads
  ui::LinearGradient grad;
  stripes stripe;
  std::shared_ptr<gradients> grads;
  bool gray = false;
  std::array<float, 4> radius{};
  Color borderC;
  uint8_t borderStyle = 0;
  std::vector<shadow> shadows;
  float blur = 0;
  float opacity = 0;
  bool opacitySet = false;
  uint8_t cursor = 0;
  // value input run after the element's construction (at most one per element and pass)
  std::function<void(node*)> valueInput;
  // input hand-off
  InputFn inputFn, keyFirstFn;
  Rect caret;
  bool takesText = false, noIME = false;
  // text
  std::string text;
  textStyle ts;
  int maxLines = 0;
  bool single = false, noWrap = false;
  std::string ellipsis;
  // accessibility and widgets
  std::string label;
  std::string widget;
  // layout results
  float x = 0, y = 0, w = 0, h = 0;
  double contentW = 0, contentH = 0;
  std::array<float, 4> barInset{};
  double scrollBase = 0;
  node* popover = nullptr;
  node* placeOn = nullptr;
  node* followX = nullptr;
  float rowMinW = 0;
  TextMetrics tl;  // the laid-out text of a text element
  std::array<measure, 4> measures{};
  int nmeasure = 0;
  float leaf[2] = {0, 0};
  bool leafOK = false;
  uint8_t leaving = 0;
  uint8_t attach = 0;
  int32_t serial = 0;
  // transforms and painting
  ui::Transform transform;
  float originX = 0.5f, originY = 0.5f;
  bool originSet = false;
  bool backface = false;
  scene::Affine poseM;  // the pose transform of an animation; unset without one
  float poseFade = 0;
  scene::Affine world;  // layout to window coordinates; unset when nothing above is transformed
  float rotate = 0;     // an icon's rotation in degrees
  std::array<int, 2> runes{};  // an inline element's character range within its parent text
  std::vector<Rect> frags;     // an inline element's text fragments (layout coordinates)
  bool ghosts = false;         // has exit-animating children
  bool webView = false;        // hosts a native web view (punches a hole)
  bool contentSet = false;     // a content transition is set
  std::function<void(node*)> styleFn;                     // paint-time restyling
  std::function<void(Painter&, Rect)> paintFn, paintAfterFn;  // Draw, DrawOver
  // effects, materials and pictures (images.cpp, effects.cpp, materials.cpp)
  std::shared_ptr<ui::Material> material;
  std::shared_ptr<ui::Effect> effect;
  std::shared_ptr<ui::SVG> svg;
  std::shared_ptr<ui::Bitmap> bitmap;  // an image element's picture
  uint8_t fit = 0;                 // an image element's Fit
  bool effecting = false;          // painting into its own effect layer

  // Resets every field to its default, keeping the storage of lists and texts.
  void clear();
  bool rtl() const { return dir & 1; }
  // Sets the element's custom effect; Material sets its background material (fill 3), asking a
  // nodeMaterialBuilder for the element's own material first.
  node* Effect(std::shared_ptr<ui::Effect> e);
  node* Material(std::shared_ptr<ui::Material> m);

  // ---- property setters (return the node) ----
  node* add(node* child);
  node* Row();
  node* Column();
  node* Reverse();
  node* Wrap();
  node* WrapReverse();
  node* Gap(float v);
  node* GapX(float v);
  node* GapY(float v);
  node* Justify(Align a);
  node* AlignItems(Align a);
  node* AlignSelf(Align a);
  node* AlignContent(Align a);
  node* Center();
  node* Grow(float g);
  node* Shrink(float s);
  node* Basis(float v);
  node* BasisPercent(float v);
  node* Padding(const float* v, size_t n);
  node* PaddingX(float v);
  node* PaddingY(float v);
  node* Margin(const float* v, size_t n);
  node* MarginX(float v);
  node* MarginY(float v);
  node* ScrollbarInsets(const float* v, size_t n);
  node* Border(float width, Color c);
  node* BorderWidth(const float* v, size_t n);
  node* BorderColor(Color c);
  node* SetBorderStyle(BorderStyle s);
  node* Width(float v);
  node* Height(float v);
  node* Size(float w, float h);
  node* WidthPercent(float v);
  node* HeightPercent(float v);
  node* FillWidth();
  node* FillHeight();
  node* Fill();
  node* MinWidth(float v);
  node* MinHeight(float v);
  node* MaxWidth(float v);
  node* MaxHeight(float v);
  node* MinWidthPercent(float v);
  node* MinHeightPercent(float v);
  node* MaxWidthPercent(float v);
  node* MaxHeightPercent(float v);
  node* AspectRatio(float r);
  node* Absolute();
  node* Top(float v);
  node* Right(float v);
  node* Bottom(float v);
  node* Left(float v);
  node* TopPercent(float v);
  node* RightPercent(float v);
  node* BottomPercent(float v);
  node* LeftPercent(float v);
  node* Attach(uint8_t a, uint8_t o);
  node* AttachTo(node* target, uint8_t a, uint8_t o);
  node* Background(Color c);
  node* Stripes(Color c, float width, float gap, float angle);
  node* Gradient(Color from, Color to, float angle);
  node* LinearGradient(const ui::LinearGradient& g);
  node* ConicGradient(const ui::ConicGradient& g);
  node* BorderLinearGradient(const ui::LinearGradient& g);
  node* BorderConicGradient(const ui::ConicGradient& g);
  node* Grayscale();
  // transforms
  node* Transform(const ui::Transform& t);
  node* Translate(float x, float y);
  node* Scale(float sx, float sy);
  node* Skew(float ax, float ay);
  node* Rotate(float degrees);
  node* RotateX(float degrees);
  node* RotateY(float degrees);
  node* Perspective(float d);
  node* TransformOrigin(float fx, float fy);
  node* BackfaceHidden();
  // The element's own contribution to its world transform with its box's corner at (x, y).
  scene::Affine transformAt(float x, float y) const;
  // The element's committed box in layout coordinates (untransformed).
  Rect LayoutBounds() const;
  node* Selectable();
  node* Unselectable();
  // The gradients record, made on first use.
  gradients* Gradients();
  node* Blur(float r);
  node* Radius(const float* v, size_t n);
  node* Shadow(float x, float y, float blur, float spread, Color c);
  node* InsetShadow(float x, float y, float blur, float spread, Color c);
  node* Dividers(float width, Color c);
  node* Opacity(float o);
  node* Cursor(ui::Cursor c);
  node* Clip();
  node* ClipX();
  node* ClipY();
  node* Invisible();
  node* Debug();
  node* Font(std::string_view family);
  node* FontSize(float v);
  node* FontWeight(int w);
  node* Bold();
  node* Italic();
  node* TextColor(Color c);
  node* SelectionColor(Color c);
  node* LineHeight(float v);
  node* FixedLineHeight(float v);
  node* TextAlign(Align a);
  node* Underline();
  node* WavyUnderline();
  node* Strikethrough();
  node* LetterSpacing(float v);
  node* FontFeatures(const std::string_view* f, size_t n);
  node* DecorationColor(Color c);
  node* DecorationThickness(float v);
  node* TextBackground(Color c);
  node* Lang(std::string_view tag);
  node* MaxLines(int n);
  node* SingleLine();
  node* NoWrap();
  node* Ellipsis(std::string_view s);
  node* Disabled(bool b);
  node* Focusable();
  node* DragWindow();
  node* PassThrough();
  node* FocusRing(bool b);
  node* KeepFocus();
  node* Label(std::string_view s);
  // grid
  node* Grid();
  node* Columns(int n);
  node* Rows(int n);
  node* ColumnTracks(const Track* t, size_t n);
  node* RowTracks(const Track* t, size_t n);
  node* ColumnStart(int v);
  node* RowStart(int v);
  node* ColumnSpan(int v);
  node* RowSpan(int v);
  node* JustifyItems(Align a);
  node* JustifySelf(Align a);
  // writing direction
  node* Direction(ui::Direction d);
  node* PaddingStart(float v);
  node* PaddingEnd(float v);
  node* MarginStart(float v);
  node* MarginEnd(float v);
  node* BorderStartWidth(float v);
  node* BorderEndWidth(float v);
  node* Start(float v);
  node* End(float v);
  node* StartPercent(float v);
  node* EndPercent(float v);
  // scrolling
  node* TrackScroll(ScrollState* s);
  node* ScrollIntoView();
  node* ScrollWith(node* other);
  node* RowWidth(float w);
  // input hand-off
  node* HandleInput(InputFn fn);
  node* HandleKeyFirst(InputFn fn);
  node* TextCaret(float x, float y, float w, float h);
  node* InputMethod(bool on);

  // ---- focus and value inputs ----
  // Makes a live element focusable and the focused element.
  node* Focus();
  // Marks a live element changed in this pass.
  node* SetChanged();
  // Registers the element's value input: the first call of a pass queues it with the current
  // construction depth; a later call only replaces the function.
  node* OnValueInput(std::function<void(node*)> fn);
  // Queues an input action, run once the construction that registered it has ended, when the
  // element is live and enabled then.
  node* AfterInput(std::function<void()> fn);

  // ---- queries ----
  bool Changed();
  bool Submitted();
  bool IsDisabled() const;
  bool hasState() const;
  bool disabled() const;
  Rect Bounds() const;
  bool Clicked();
  bool Shortcut(Modifiers mods, Key key);
};

void setDir(node* n, bool rtl, bool explicitDir);
void swapLogical(node* n);

// One typed value kept under a key (element locals and the value binding).
struct typedValue {
  std::type_index keyType = typeid(void);
  uint64_t key = 0;
  std::type_index type = typeid(void);
  std::shared_ptr<void> value;
};

// The retained per-element record, kept across frames under the element id.
struct state {
  engine* rt = nullptr;
  uint64_t id = 0;
  uint64_t seen = 0;
  int pass = 0;
  uint64_t born = 0;
  uint64_t lookedSeen = 0;
  int lookedPass = 0;
  // committed after layout
  uint64_t parent = 0;
  uint32_t flags = 0;
  bool rtl = false;
  float x = 0, y = 0, w = 0, h = 0;
  InputFn input, keyFirst;
  Rect caret;
  bool takesText = false, noIME = false;
  // one-pass input results
  int clicks = 0, rightClicks = 0, doubleClicks = 0;
  bool pressPending = false, released = false;
  float dragX = 0, dragY = 0;
  // value inputs
  bool changed = false, submitted = false, changeDelivered = false, submitDelivered = false;
  bool noticeQueued = false, typing = false, pendingSubmit = false;
  typedValue valueBinding;
  // id of the router page the element was built in (0 outside pages); set by the router
  uint64_t page = 0;
  // element locals, by key
  std::vector<typedValue> locals;
  // scrolling
  double scrollX = 0, scrollY = 0;
  double contentW = 0, contentH = 0;
  ScrollState* track = nullptr;
  uint64_t moveFrame = 0;
  double startX = 0, startY = 0;
  // per-pass drag declarations, cleared by every lookup
  bool dragDeclared = false;
  // the world transform of the last commit
  scene::Affine world;
  // the offscreen layer of an element with an effect or blur
  std::shared_ptr<Canvas> effectLayer;
  // selectable text: the selection between anchor and caret (rune offsets); none when absent
  struct textSelection {
    int64_t anchor = 0, caret = 0;
  };
  std::shared_ptr<textSelection> selection;

  void clear() { *this = state{}; }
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
class stateMap {
 public:
  state* find(uint64_t id) const {
    if (n_ == 0) return nullptr;
    for (size_t i = id & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.st == nullptr) return nullptr;
      if (s.id == id) return s.st;
    }
  }
  state* operator[](uint64_t id) const { return find(id); }
  size_t count(uint64_t id) const { return find(id) != nullptr ? 1 : 0; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Files st under id, which must not be present.
  void insert(uint64_t id, state* st);
  void erase(uint64_t id);
  template <typename F>
  void forEach(F&& fn) const {
    for (const slot& s : slots_)
      if (s.st != nullptr) fn(s.st);
  }

 private:
  struct slot {
    uint64_t id = 0;
    state* st = nullptr;
  };
  std::vector<slot> slots_;
  size_t n_ = 0;
  size_t mask_ = 0;
};

// The owner shared by every element handle of one window.
struct elementOwner {
  engine* rt = nullptr;
  uint32_t generation = 0;
};

// The window host as the engine sees it.
class Host {
 public:
  virtual ~Host() = default;
  virtual void invalidate() {}
  virtual void requestFrame() {}
  virtual std::string readClipboard() { return {}; }
  virtual void writeClipboard(std::string_view) {}
  // done may be empty; it receives the error, or none when the URL was opened.
  virtual void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) {
    (void)url;
    (void)done;
  }
  virtual void afterTimer(Time) {}
  virtual std::string locale() { return {}; }
  virtual bool rightToLeft() { return false; }
  virtual TitleBar titleBar() { return {}; }
  virtual bool vibrancy() { return false; }
};

// One queued callback of a build pass.
enum actionKind : uint8_t { actClick = 0, actChange = 1, actSubmit = 2, actShortcut = 3, actWindowShortcut = 4 };

struct elementRef {
  elementOwner* owner = nullptr;
  uint32_t slot = 0, gen = 0;
};

// The binding of one Handle in one window.
struct refState {
  Context* window = nullptr;  // the window's public Context
  elementRef element;         // the element bound in the latest build
  uint64_t id = 0;            // the element's id as last seen; 0 until first seen
  bool requested = false;     // a focus request waits
  bool closed = false;        // the window's engine has closed
};

// What the copies of one Handle share.
struct handleState {
  std::vector<std::shared_ptr<refState>> bindings;
  bool pending = false;  // focus asked for while bound in no open window
};

// The link from a window's Services to its engine; the engine clears it when it goes away.
struct servicesLink {
  std::mutex mu;  // guards rt; taken by other threads in Invalidate
  engine* rt = nullptr;
};

// Value inputs and input actions registered in a pass, with the construction depth then.
struct valueInputEntry {
  node* n = nullptr;
  int building = 0;
};
struct inputAction {
  node* n = nullptr;
  std::function<void()> fn;
  int building = 0;
};

struct action {
  elementRef element;
  std::shared_ptr<refState> handle;  // shortcuts registered through a Handle
  Context* window = nullptr;
  uint8_t kind = 0;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  std::function<void()> fn;
  bool ready = false;
};

// A shortcut registration (element id 0 for window shortcuts) or a delivered key press.
struct shortcutReg {
  uint64_t id = 0;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
};

// Scratch records of the flex and grid engines.
struct flexItem {
  node* e = nullptr;
  float base = 0, hyp = 0, minMain = 0, maxMain = 0, main = 0, cross = 0;
  bool frozen = false;
  float marginMain = 0, marginCr = 0;
  int line = 0;
};
struct flexLine {
  int start = 0, end = 0;
  float main = 0, cross = 0, pos = 0;
};
struct gridItem {
  node* e = nullptr;
  int col = -1, row = -1, colSpan = 1, rowSpan = 1;
  float w = 0, offX = 0;
};
struct contrib {
  int start = 0, span = 1;
  float min = 0, max = 0;
};

using chunk = std::array<node, 32>;

// The per-window build context.
struct context {
  engine* rt = nullptr;
  node* parent = nullptr;
  node* root = nullptr;
  std::vector<std::unique_ptr<chunk>> chunks;
  int used = 0;
  int dirty = 0;
  ui::Theme* theme = nullptr;
  ui::Theme passTheme;
  Time now{};
  float w = 0, h = 0;
  TitleBar titleBar;
  bool vibrancy = false;
  node* overlay = nullptr;
  uint64_t nextKey = 0;
  bool keySet = false;
  std::vector<node*> reveal;
  bool inert = false;
  std::vector<std::unique_ptr<chunk>> spare;
  int spareDirty = 0;
  struct divider {
    node* e;
    float width;
    Color color;
  };
  std::vector<divider> dividers;

  node* alloc();
  void reset(Time frameTime, float width, float height);
  void finish();
  node* newElement(uint8_t k);
  void rekey(node* n, uint64_t keyHash);
  node* overlayRoot();
  node* Root() const { return root; }
  node* nodeAt(int slot) const { return &(*chunks[slot / 32])[slot % 32]; }

  // services
  ui::Theme* Theme() { return theme; }
  void SetTheme(ui::Theme* t);
  void Invalidate();
  void AnimationFrame();
  void DisableAnimations();
  void After(Duration d);
  std::string ReadClipboard();
  void WriteClipboard(std::string_view s);
  void Announce(std::string_view s);
  void OpenURL(std::string url);
  void OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn);
  bool Shortcut(Modifiers mods, Key key);
  ui::Direction Direction() const;
};

uint64_t mix(uint64_t a, uint64_t b);
uint64_t keyedID(uint64_t parentID, uint64_t keyHash);

// The runtime of one window.
struct engine {
  explicit engine(std::function<void(Context&)> view, Host* host = nullptr);
  ~engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  std::function<void(Context&)> view;
  Host* host = nullptr;
  Host defaultHost;
  TextMeasurer* measurer = nullptr;
  context build;
  std::unique_ptr<Context> publicContext;
  std::shared_ptr<servicesLink> services;
  elementOwner* arena = nullptr;
  bool handleChecks = true;
  bool closed = false;
  bool closing = false;
  bool inFrame = false;
  uint64_t frame = 0;
  std::shared_ptr<svgScratch> svgs;  // icon and picture scratch, made on first use (icons.cpp)
  int pass = 0;
  int lastPass = 0;
  uint64_t epoch = 0;
  int building = 0;
  bool consumed = false;
  bool animating = false;
  bool late = false;
  uint64_t instantFrame = 0;
  bool exitsBuilt = false;
  uint8_t dirOverride = 0;  // the inspector's override: 0 none, 1 ltr, 2 rtl
  ui::Theme theme;          // the window theme copied into every pass
  std::string lang;
  Modifiers mods = Modifiers::kNone;
  float pointerX = 0, pointerY = 0;
  std::function<Time()> clock;
  stateMap states;
  std::vector<state*> free;
  std::vector<action> actions;
  // handles bound in this window, in creation order
  std::vector<std::shared_ptr<refState>> refs;
  uint64_t focused = 0;  // id of the focused element
  bool windowFocused = true;
  bool focusRead = false;
  // value inputs of the pass
  std::vector<valueInputEntry> inputs;
  size_t inputAt = 0;
  std::vector<size_t> waitingInputs;
  std::vector<inputAction> afterInputs;
  size_t afterInputAt = 0;
  std::vector<size_t> waitingActions;
  bool applyingInputs = false;
  std::vector<state*> notices, typedInputs;
  std::vector<std::string> announcements;
  std::vector<shortcutReg> regs, nextRegs, delivered;
  uint64_t modal = 0;
  std::vector<uint64_t> revealIDs;
  // ids of router pages kept alive while not shown; refilled by every pass
  std::vector<uint64_t> kept;
  std::mutex wakeMu;  // guards wakeAt only
  std::optional<Time> wakeAt;
  std::vector<flexItem> flexItems;
  std::vector<flexLine> flexLines;
  std::vector<gridItem> gridItems;
  std::vector<uint8_t> gridOcc;
  std::vector<contrib> gridCs;
  std::vector<float> gridF;
  std::vector<uint64_t> duplicates;  // ids reported as duplicate keys (diagnostics)
  std::vector<state*> pruneScratch;
  // painting
  scene::Scene scene;
  ui::Painter painter;
  // ids of the elements under the pointer, innermost first (the scroll bars show on hover)
  std::vector<uint64_t> hover;
  // the scroll bar being dragged: its element's state, the content size at the drag's start
  struct {
    state* st = nullptr;
    double contentW = 0, contentH = 0;
    bool horizontal = false;
  } scrollDrag;
  std::vector<opaqueBox> under;  // kept between paints for their storage only
  std::vector<Rect> holes;
  uint64_t paints = 0;
  text::System* text = nullptr;  // the text system; null uses the process-wide one
  Time repaintAt{};              // a pending repaint request; zero means none
  bool repainting = false;       // another repaint-only frame is asked for
  bool focusVisible = false;     // the focused element shows its focus ring
  std::function<bool()> accelerated;  // the host's renderer answer; empty means false
  ui::glyphRun run;
  text::Params textRequest;  // reused for the text system's layout requests while painting
  // Strokes an open path (layout units) in a colour; set by the vector-path renderer. While
  // unset, paths (wavy underlines) draw nothing.
  std::function<void(Painter&, std::span<const Point>, float width, Color)> strokePath;

  // Paints the tree into the scene (after layout and commit).
  void paint(node* root, float width, float height, float scale);
  // The text system painting uses.
  text::System& textSystem();

  // Runs one full frame: build passes, layout, commit, prune, finish.
  void runFrame(float width, float height);
  Time now() const { return clock ? clock() : std::chrono::system_clock::now(); }
  bool direction() const;  // right to left
  void requestFrame();
  void scheduleAt(Time t);
  void armTimer();
  void close();

  std::pair<state*, bool> lookState(uint64_t id);
  state* stateFor(uint64_t id) { return lookState(id).first; }
  void unlook(state* st);
  void discard(state* st);
  void prune();
  // Whether the state or one of up to 64 enclosing router pages is kept alive.
  bool keptAlive(const state* st) const;
  void commit(node* n);
  void endPass();
  // Reports a duplicate key to the diagnostics, once per id.
  void duplicateKey(uint64_t id) {
    if (std::find(duplicates.begin(), duplicates.end(), id) == duplicates.end()) duplicates.push_back(id);
  }

  // Constructor bracket: raises the construction depth; lowers it and applies the inputs that
  // waited for it.
  void beginBuild() { building++; }
  void endBuild();
  // Applies the value inputs and input actions whose construction has ended (all when final).
  void finalizeInputs(bool final);
  void applyInputs() { finalizeInputs(false); }
  void applyFocusRequests();

  void runNoticeActions();
  void runActions();
  node* actionNode(const action& a);
  bool deliver(state* st, InputEvent* ev);

  void layoutTree(node* root, float width, float height);
  void reveal(uint64_t id);
};

// Resolution of element handles.
node* lookupRef(const elementRef& e);               // without the stale check
node* resolveRef(const elementRef& e);              // stops the program on a stale handle
elementRef wrapNode(node* n);
bool isDisabledAction(node* n);
// Binds the handle to the node (Element::Bind).
void bindHandle(node* n, Handle* h);

// The element's local of type T under the key, made with make() when missing or of another type.
template <typename T, typename K, typename F>
T& coreLocal(node* n, const K& key, F&& make) {
  std::vector<typedValue>& locals = n->st->locals;
  uint64_t h = KeyHash(key);
  // Texts are one key type however they are spelled (literal, string, string_view).
  std::type_index kt = std::is_convertible_v<const K&, std::string_view> ? std::type_index(typeid(std::string_view))
                                                                          : std::type_index(typeid(std::remove_cvref_t<K>));
  typedValue* slot = nullptr;
  for (typedValue& v : locals) {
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
T& valueBindingOf(state* st) {
  typedValue& v = st->valueBinding;
  if (v.type != typeid(T)) {
    v.type = typeid(T);
    v.value = std::make_shared<T>();
  }
  return *static_cast<T*>(v.value.get());
}

// ---- layout (internal functions shared by the flex, grid and placement code) ----
float marginX(const node* n);
float marginY(const node* n);
inline bool isAuto(float m) { return m == kUnbounded; }
float clampW(const node* n, float w, float avail);
float clampH(const node* n, float h, float avail);
float intrinsic(node* n, bool maxContent);
float fitWidth(node* n, float avail, float container);
float heightAt(node* n, float width, float container);
float contentHeight(node* n, float width);
void layoutBox(node* n, float w, float h);
// Drops the window's pictures not used for more than 30 frames up to `frame` (icons.cpp).
void svgsEvict(svgScratch& s, uint64_t frame);
std::pair<float, float> boxLayout(node* n, bool place, float aw, float ah);
std::pair<float, float> relative(const node* n, float aw, float ah);
std::pair<float, float> flexLayout(node* n, bool place, float aw, float ah);
std::pair<float, float> gridLayout(node* n, bool place, float aw, float ah);
float gridIntrinsic(node* n, bool maxContent);
void layoutAbsolute(node* n);
void place(node* n, float ox, float oy);
std::pair<float, float> laidOutOrigin(const node* n);
Rect laidOutBox(const node* n);
bool adoptScroll(node* n);
void scrollStep(node* n);
double effectiveScrollX(const node* n);
void revealAll(engine* rt, node* root);
// A resolved text style; its texts point into the elements' own styles.
struct textStyleRef {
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
textStyleRef resolvedText(const node* n);
TextParams textParams(const node* n, const textStyleRef& ts, float width);
std::pair<float, float> leafWidths(node* n);
uint8_t physicalAnchor(uint8_t a, bool rtl);

}  // namespace navo::ui
