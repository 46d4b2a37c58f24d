// The per-window runtime of the toolkit: the node arena of a build pass, retained per-element
// state, the build context and the engine that runs frames. Internal to the toolkit and its
// tests; view functions use Element and Context (element.h).
//
// Sections, in order:
//   kinds and bits              Kind; the flag, owns, logical and text-style bits
//   values                      Length, text styles, shadows, fills, grid cells, measures, memos
//   the node                    NodeRare/RareSlot, NodeFields (the hot lines), the extras bits,
//                               NodeSizing, NodeLinks, NodeScratch, NodeWorld, NodeKids, NodeTail,
//                               Node
//   retained state              drag tracks, State, StateMap, ElementOwner
//   the host                    HostSize, Host
//   commit and hit records      CommitRec, Hit, HitBox, GroupInfo
//   actions and handles         ElementRef, RefState, HandleState, actions, shortcuts
//   layout scratch              flex and grid items, contributions
//   BuildContext                one build pass: arena, slots, layout keys taken at close
//   Engine                      frames, input, focus, drags, services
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
#include "navo/ui/input/input_event.h"
#include "navo/ui/input/key_hash.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/frame/switches.h"
#include "navo/ui/frame/frame_stats.h"
#include "navo/ui/frame/inspector_state.h"
#include "navo/ui/layout/text_measure.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/element/types.h"
#include "navo/ui/motion/motion.h"
#include "navo/ui/theme/follow.h"
#include "navo/ui/frame/webview.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/menu_records.h"

namespace navo::text {
class System;
}

namespace navo::ui {

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

struct Engine;
struct PlaceOrigin;
struct SvgScratch;
struct BuildContext;
struct Node;
struct State;
struct MotionState;
struct ContentRec;
struct DragRec;
class Context;
class Element;

// Element kinds; they enter element ids.
enum Kind : uint8_t { kindBox = 0, kindText = 1, kindImage = 2, kindTextInput = 3, kindIcon = 4 };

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
  flagMenuButton = 0x1000000,
  flagKeepFocus = 0x2000000,
  flagValueDrop = 0x4000000,
  flagInert = 0x8000000,
  flagRouterPage = 0x10000000,
  flagDividers = 0x40000000,
  flagUnselectable = 0x80000000,
};

// Bits of node::owns: what this pass filled beyond the hot fields, so a clear reads and resets
// only that, and the commit and the painter read the line of the rare properties, shadows and
// gradients only where some are set. The text, the grid tracks, the text style, the fields of
// NodeTail that setters fill, the pose a drag gives (the other writers of NodeTail are told apart
// by kind, flags, poseSet and originSet: see Node::tailUsed), the rare properties, the shadows or
// gradients, and the transform (every writer goes through Node::Transform).
enum : uint8_t {
  ownsText = 0x1,
  ownsTracks = 0x2,
  ownsStyle = 0x4,
  ownsTail = 0x8,
  ownsPose = 0x10,
  ownsRare = 0x20,
  ownsPaints = 0x40,
  ownsTransform = 0x80,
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
struct Length {
  float v = 0;
  uint8_t u = 0;
  bool operator==(const Length&) const = default;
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
inline Length px(float v) { return {v, 1}; }
inline Length pct(float v) { return {v, 2}; }

// The plain values of a text style a pass over a styled text reads (the layout key, the commit's
// fold): copied as bytes when a node is cleared. One cache line: a node holds it on a line of its own.
struct TextStyleValues {
  uint32_t set = 0;
  float size = 0;
  int weight = 0;
  float lineHeight = 0;
  float spacing = 0;
  float decoThick = 0;
  bool italic = false;
  bool fixedLine = false;
  Align align = AlignStart;
  bool underline = false, wavy = false, strike = false;
  Color color;
  Color decoColor;
  Color background;
};

// Every value differs from its default only while one of the bits of set says it was given (the
// setters keep to that), so a style whose set is 0 is the default one, and the clear reads a text
// or the selection colour only where its bit is set.
struct TextStyle : TextStyleValues {
  std::string family;
  std::string features;
  std::string lang;
  Color selection;

  // Resets every value to its default, keeping the storage of the texts.
  void clear();
};

struct BoxShadow {
  float x = 0, y = 0, blur = 0, spread = 0;
  Color color;
  bool inset = false;
};

struct StripeFill {
  Color color;
  float width = 0, gap = 0, angle = 0;
};

struct GridCell {
  int16_t col = 0, row = 0, colSpan = 0, rowSpan = 0;
};

// The seldom used paints of an element, made by the first setter that needs them. border: 0 the
// border colour, 1 borderLinear, 2 borderConic.
struct GradientPaints {
  ui::ConicGradient conic;
  ui::LinearGradient borderLinear;
  ui::ConicGradient borderConic;
  uint8_t border = 0;
};

struct Measure {
  float availW = 0, availH = 0, w = 0, h = 0;
};

// What the layout pass keeps of an element's box between frames (layout/layout.cpp): the key of
// its subtree's layout inputs, its box as its parent's layout left it (before placement; boxed
// only when layoutBox ran on it) and a text's laid-out metrics. The build reads it as the element
// closes, so it shares the first line of the element's state with the lookup; packed, so that
// the pass marks fit beside it on that line.
struct [[gnu::packed]] KeptBox {
  uint64_t key = 0;  // 0: nothing kept
  float x = 0, y = 0, w = 0, h = 0;
  // a text element's layout (TextMetrics), handed back to the node with the box
  float textW = 0, textH = 0;
  int textLines = 0;
  bool boxed = false;

  TextMetrics text() const { return {textW, textH, textLines}; }
  void keepText(const TextMetrics& t) {
    textW = t.width;
    textH = t.height;
    textLines = t.lines;
  }
};

// The rest of the layout pass's record of an element: the frame that wrote it and the
// measurements, which depend on the subtree alone and are kept under the same key.
struct LayoutMemo {
  uint64_t saved = 0;  // the frame that wrote it
  float intrinsicW[2] = {0, 0};
  int nmeasure = 0;
  uint8_t intrinsicOK = 0;
  std::array<Measure, 4> measures{};
};

using InputFn = std::function<bool(InputEvent&)>;

// The properties that few elements set, kept out of Node so that building, laying out,
// committing and painting the common element touch less memory. One record belongs to a node
// slot and is reused from pass to pass; a pass that sets none of them leaves it untouched.
struct NodeRare {
  ui::LinearGradient grad;
  StripeFill stripe;
  // value input run after the element's construction (at most one per element and pass)
  std::function<void(Node*)> valueInput;
  // input hand-off
  InputFn inputFn, keyFirstFn;
  Rect caret;
  bool takesText = false, noIME = false;
  platform::TextInputClient* textClient = nullptr;  // set by HandleTextInput
  std::string ellipsis;
  std::string label;
  std::string widget;
  AccessProps acc;  // the rest of the accessibility description (input/access.cpp)
  Pose pose;            // the declared pose (motion/poses.cpp)
  Animation poseAnim;   // how it is reached when it changes
  std::shared_ptr<platform::WebView> web;  // the handle of the web view the element hosts
  bool contentSet = false;     // a content transition is set
  ui::ContentTransition content;  // that transition (motion/content_transition.cpp)
  std::function<void(Node*)> styleFn;                     // paint-time restyling
  std::function<void(Painter&, Rect)> paintFn, paintAfterFn;  // Draw, DrawOver
  // effects and materials (effects.cpp, materials.cpp)
  std::shared_ptr<ui::Material> material;
  std::shared_ptr<ui::Effect> effect;
};

// Holds a node slot's NodeRare record. Copying a node copies the record's contents when they are
// in use; assigning a node without them resets this slot's record but keeps it (and the storage
// of its texts) for the next pass.
class RareSlot {
 public:
  RareSlot() = default;
  RareSlot(const RareSlot& o);
  RareSlot& operator=(const RareSlot& o);
  ~RareSlot();
  // The record while in use in this pass; none otherwise.
  const NodeRare* get() const { return live_ ? rec_ : nullptr; }
  NodeRare& use();
  // Resets the record when in use; the record itself stays with the slot.
  void reset();

 private:
  bool live_ = false;  // first: get() reads the pointer only when the record is in use
  NodeRare* rec_ = nullptr;
};

// The hot plain fields of a node: what a pass over a plain element reads or writes. Every one
// copies as bytes, so clearing a node resets them all with one copy of the defaults. Grouped by
// cache line (a node starts on one) by the passes that read them: the tree, the box's corner and
// the marks (every walk); the box's size, its edges, the layout key and what the build writes; the
// sizes, insets and flex values (the layout and its key); what the commit and the painter read.
// The last field ends the record, which has no tail padding: the record is four whole lines.
// What few elements fill (the world transform, the children's count, blur and fade) lives in the
// seldom filled records below.
struct NodeFields {
  // identity, tree and the box's corner (one line: walks over children read nothing else of a
  // sibling, and the placement and the commit read the corner beside the marks)
  uint32_t flags = 0;
  uint8_t kind = kindBox;
  uint8_t dir = 0;
  uint8_t logical = 0;
  bool hasKey = false;
  State* st = nullptr;
  uint64_t id = 0;
  Node *parent = nullptr, *first = nullptr, *next = nullptr;
  float x = 0, y = 0;
  // The marks the key walk, the placement, the commit and the clear read of every element, beside
  // its box: the storage and seldom filled fields this pass filled (see ownsText and extrasSizing),
  // how the layout gave the box (1 laid out, 2 restored from the memos of the last frame, 0 before
  // either), exit marks, the attachment and the grid switch.
  uint8_t owns = 0;
  uint8_t extras = 0;
  uint8_t laid = 0;
  uint8_t leaving = 0;
  bool ghosts = false;  // has exit-animating children
  uint8_t attach = 0;
  bool grid = false;
  uint8_t fit = 0;  // an image element's Fit
  // layout results and edges (the layout, the commit and the painter), the layout memo of this
  // build (layout/layout.cpp): the key of the subtree's layout inputs (0: its layout is not kept
  // between frames) and the low bits of the frame the key was taken in (see frameStamp); then
  // what the build writes: the depth and the pass.
  float w = 0, h = 0;
  std::array<float, 4> pad{}, border{};
  uint64_t layoutKey = 0;
  uint32_t layoutFrame = 0;
  int depth = 0;
  BuildContext* c = nullptr;
  // The layout key reads the sizes, the insets, grow and shrink, and the flex switches and
  // alignments as whole words in this order (layout/layout.cpp holds it with asserts): one line.
  Length width, height;
  std::array<Length, 4> inset{};
  float grow = 0, shrink = 1;
  bool row = false, wrap = false, reverse = false, wrapReverse = false;
  Align justify = AlignAuto, align = AlignAuto, self = AlignAuto, alignContent = AlignAuto;
  // What the commit and the painter read of every element, in one line: its marks, then its
  // opacity, corner radii and colours; then the pass and slot that made the node.
  uint8_t cursor = 0;
  uint8_t role = 0;     // accessibility role (7 radio, 20 tab)
  uint8_t checked = 0;  // 0 not checkable, 1 unchecked, 2 checked or selected, 3 mixed
  bool webView = false;  // hosts a native web view (punches a hole)
  bool poseSet = false;  // a pose is declared this frame
  bool reposed = false;  // the pose moved in the current repaint-only frame
  bool backface = false;
  bool originSet = false;
  uint8_t fill = 0;  // 0 bg, 1 grad, 2 stripes, 3 material, 4 the conic gradient of grads
  bool gray = false;
  uint8_t borderStyle = 0;
  bool opacitySet = false;
  bool effecting = false;  // painting into its own effect layer
  // focus group: arrow keys move within it; orient is an Orientation bit set
  bool group = false, groupSelects = false;
  uint8_t orient = 0;
  float opacity = 0;
  std::array<float, 4> radius{};
  Color bg;
  Color borderC;
  uint32_t epoch = 0;  // the build pass that made the node (the low bits of the engine's epoch)
  int32_t serial = 0;
};

// The frame number as a node's layoutFrame keeps it: the low 32 bits, wrapping from 2^32 - 1 to 1,
// never to 0, which a cleared node holds (only the frame before the first keeps 0), so that a node
// keyed in no frame never looks keyed in this one.
inline uint32_t frameStamp(uint64_t frame) {
  return frame == 0 ? 0 : static_cast<uint32_t>((frame - 1) % 0xFFFFFFFFu) + 1;
}

// Bits of node::extras: which of the seldom filled layout records below this pass filled. A clear
// resets a record only when marked, and the passes over every element read one only where marked
// (otherwise it holds its defaults), so a plain element leaves their lines alone.
enum : uint8_t {
  extrasSizing = 0x1,   // NodeSizing: every setter of its fields marks it
  extrasLinks = 0x2,    // NodeLinks: the setters of the links mark it
  extrasScratch = 0x4,  // NodeScratch: the layout marks it when it measures the element
  extrasMeasured = 0x8,  // a measurement was asked for: the kept ones were taken (layout/layout.cpp)
  extrasWorld = 0x10,   // NodeWorld: written by setWorld once a world transform is set
};

// The layout inputs few elements give: limits, basis, margins, aspect ratio, gaps, the grid cell
// and the grid alignments. The layout key reads the lengths and the
// margins to the gaps as whole words in this order (layout/layout.cpp holds it with asserts).
struct NodeSizing {
  Length minW, minH, maxW, maxH;
  Length basis;
  std::array<float, 4> margin{};
  float aspect = 0;
  float gapX = 0, gapY = 0;
  GridCell cell;
  Align justifyItems = AlignAuto;
  Align justifySelf = AlignAuto;
};

// The elements a node is tied to: few elements are.
struct NodeLinks {
  Node* popover = nullptr;
  Node* followX = nullptr;
  ScrollState* track = nullptr;
  // The element an out-of-flow element is placed on, read through placedOn().
  Node* placeOn = nullptr;
};

// The max- and min-content widths once measured in this build (bit 0 max, bit 1 min of
// intrinsicOK) and a text's widths; they depend only on the subtree, not on the space.
struct NodeScratch {
  float intrinsicW[2] = {0, 0};
  float leaf[2] = {0, 0};
  bool leafOK = false;
  uint8_t intrinsicOK = 0;
  uint8_t nmeasure = 0;  // valid entries of measures
};

// The world transform (layout to window coordinates), set only where something above the element
// or the element itself is transformed: read through Node::world(), written through setWorld().
struct NodeWorld {
  scene::Affine worldM;
};

// The last child and the children's count, which the build alone reads (Node::add). They are
// written when the first child is added, so they hold something only while the node has children.
struct NodeKids {
  Node* lastKid = nullptr;
  int kidCount = 0;
};

// The plain fields few elements fill: the pose, the laid-out text, the scroll extents and what
// few setters give. A clear resets them only when the pass filled some (Node::tailUsed), so a
// pass over a plain element leaves their two lines alone.
struct NodeTail {
  scene::Affine poseM;  // the pose transform of an animation or a drag; unset without one
  TextMetrics tl;       // the laid-out text of a text element
  int maxLines = 0;
  // transforms and pictures
  float originX = 0.5f, originY = 0.5f;
  float rotate = 0;  // an icon's rotation in degrees
  // text
  bool single = false, noWrap = false;
  // widgets
  bool dismissed = false;    // a popover closed in this pass by its overlay shortcut or a press outside
  bool highlighted = false;  // an item shown as the current one of a list or menu
  std::array<int, 2> runes{};  // an inline element's character range within its parent text
  // scroll extents (layout of a scrolling element) and the scroll bars' insets
  double contentW = 0, contentH = 0;
  double scrollBase = 0;
  std::array<float, 4> barInset{};
  float blurR = 0;     // the element's blur radius (Blur); read through Node::blur()
  float poseFadeV = 0;  // how far a pose fades the element out; read through Node::poseFade()
};

// The unset transform, answered by world() of a node that has none.
inline constexpr scene::Affine kNoWorld{};

// The per-pass record of one element: the hot plain fields, the seldom filled ones, then those
// that own storage, which a clear empties but keeps. Nodes start on a cache line.
struct alignas(64) Node : NodeFields, NodeTail, NodeSizing, NodeLinks, NodeScratch, NodeWorld, NodeKids {
  // One line read only where owns marks some of it (ownsRare, ownsPaints): the seldom set
  // properties (rare() answers the defaults while none is set in this pass), the shadows and the
  // gradients.
  alignas(64) RareSlot rareSlot;
  std::vector<BoxShadow> shadows;
  std::shared_ptr<GradientPaints> grads;
  // Read by the clear and the commit only where owns marks it (ownsTransform); written through
  // Transform().
  alignas(64) ui::Transform transform;
  // Read by a clear only for elements other than boxes and for those that set a text style.
  // pictures (images.cpp)
  alignas(64) std::shared_ptr<ui::SVG> svg;
  std::shared_ptr<ui::Bitmap> bitmap;  // an image element's picture
  std::vector<Rect> frags;  // an inline element's text fragments (layout coordinates)
  // Filled only by the setters that mark ownsStyle, and read only where marked: its values on a
  // line of their own, then its texts and selection colour, read where their bits are set.
  alignas(64) TextStyle ts;
  // Filled only by the setters that mark owns, so a clear reads them only when marked: the grid
  // tracks, then the text on a line of its own.
  std::vector<Track> cols, rows;
  std::string text;
  // The height measurements of this build: the first nmeasure are valid, so a clear leaves the
  // line alone.
  std::array<Measure, 4> measures;

  // Resets every field to its default, keeping the storage of lists and texts.
  void clear();
  // Whether this pass may have filled a field of NodeTail: a setter or a drag marked it, or the
  // element is one that the layout, a pose or a transform origin fills them for.
  bool tailUsed() const {
    return (owns & (ownsTail | ownsPose)) != 0 || kind != kindBox || (flags & (flagScrollX | flagScrollY)) != 0 ||
           poseSet || originSet;
  }
  // The blur radius and the pose's fade, read from the tail only where this pass filled them: Blur
  // marks ownsTail, and only a declared pose fades.
  float blur() const { return (owns & ownsTail) != 0 ? blurR : 0; }
  float poseFade() const { return poseSet ? poseFadeV : 0; }
  // The world transform: the unset one unless setWorld gave one in this pass. Setting the unset
  // transform on a node without one writes nothing, so a plain element leaves the record alone.
  const scene::Affine& world() const { return (extras & extrasWorld) != 0 ? worldM : kNoWorld; }
  void setWorld(const scene::Affine& m) {
    if (!m.Set && (extras & extrasWorld) == 0) return;
    extras |= extrasWorld;
    worldM = m;
  }
  // The number of children added in this pass.
  int childCount() const { return first != nullptr ? kidCount : 0; }
  // Whether the pose transform is set: read only when a pose or a drag may have set it.
  bool posed() const { return (poseSet || (owns & ownsPose) != 0) && poseM.Set; }
  // The rare properties in use in this pass (none: null), and whether the element has shadows; a
  // plain element answers both from its hot fields.
  const NodeRare* rareSet() const { return (owns & ownsRare) != 0 ? rareSlot.get() : nullptr; }
  bool shadowed() const { return (owns & ownsPaints) != 0 && !shadows.empty(); }
  // Whether the element's own transform is in effect, and its matrix (the unset one when no
  // transform was given in this pass).
  bool transformed() const { return (owns & ownsTransform) != 0 && transform.set(); }
  scene::Affine ownTransform() const { return (owns & ownsTransform) != 0 ? transform.m : scene::Affine{}; }
  const NodeRare& rare() const;
  // The node's seldom set properties, made (or taken back from the slot's earlier passes) on
  // first use in a pass.
  NodeRare& rareMut() {
    owns |= ownsRare;
    return rareSlot.use();
  }
  bool rtl() const { return dir & 1; }
  // The element this one is placed on: only an out-of-flow element with links is, so any other
  // answers from its flags and marks and leaves the links' line unread.
  Node* placedOn() const {
    if ((flags & flagOutOfFlow) == 0 || (extras & extrasLinks) == 0) return nullptr;
    return placeOn;
  }
  // Whether the element is tied to another (a popover target, a scroll to follow, a scroll state
  // to track or an element to be placed on); a plain element answers from its marks.
  bool linked() const {
    return (extras & extrasLinks) != 0 &&
           (popover != nullptr || followX != nullptr || track != nullptr || placedOn() != nullptr);
  }
  // The links and the seldom given layout inputs, each marking its record as filled in this pass.
  NodeLinks& linksMut() {
    extras |= extrasLinks;
    return *this;
  }
  NodeSizing& sizingMut() {
    extras |= extrasSizing;
    return *this;
  }
  NodeScratch& scratchMut() {
    extras |= extrasScratch;
    return *this;
  }
  // The seldom given layout inputs: the record's while filled in this pass, the defaults otherwise.
  const NodeSizing& sizing() const;
  // The popover target and the element followed, read from the record only where it is filled.
  Node* popoverOn() const { return (extras & extrasLinks) != 0 ? popover : nullptr; }
  Node* followed() const { return (extras & extrasLinks) != 0 ? followX : nullptr; }
  // Sets the element's custom effect; Material sets its background material (fill 3), asking a
  // nodeMaterialBuilder for the element's own material first.
  Node* Effect(std::shared_ptr<ui::Effect> e);
  Node* Material(std::shared_ptr<ui::Material> m);

  // ---- property setters (return the node) ----
  Node* add(Node* child);
  Node* Row();
  Node* Column();
  Node* Reverse();
  Node* Wrap();
  Node* WrapReverse();
  Node* Gap(float v);
  Node* GapX(float v);
  Node* GapY(float v);
  Node* Justify(Align a);
  Node* AlignItems(Align a);
  Node* AlignSelf(Align a);
  Node* AlignContent(Align a);
  Node* Center();
  Node* Grow(float g);
  Node* Shrink(float s);
  Node* Basis(float v);
  Node* BasisPercent(float v);
  Node* Padding(const float* v, size_t n);
  Node* PaddingX(float v);
  Node* PaddingY(float v);
  Node* Margin(const float* v, size_t n);
  Node* MarginX(float v);
  Node* MarginY(float v);
  Node* ScrollbarInsets(const float* v, size_t n);
  Node* Border(float width, Color c);
  Node* BorderWidth(const float* v, size_t n);
  Node* BorderColor(Color c);
  Node* SetBorderStyle(BorderStyle s);
  Node* Width(float v);
  Node* Height(float v);
  Node* Size(float w, float h);
  Node* WidthPercent(float v);
  Node* HeightPercent(float v);
  Node* FillWidth();
  Node* FillHeight();
  Node* Fill();
  Node* MinWidth(float v);
  Node* MinHeight(float v);
  Node* MaxWidth(float v);
  Node* MaxHeight(float v);
  Node* MinWidthPercent(float v);
  Node* MinHeightPercent(float v);
  Node* MaxWidthPercent(float v);
  Node* MaxHeightPercent(float v);
  Node* AspectRatio(float r);
  Node* Absolute();
  Node* Top(float v);
  Node* Right(float v);
  Node* Bottom(float v);
  Node* Left(float v);
  Node* TopPercent(float v);
  Node* RightPercent(float v);
  Node* BottomPercent(float v);
  Node* LeftPercent(float v);
  Node* Attach(uint8_t a, uint8_t o);
  Node* AttachTo(Node* target, uint8_t a, uint8_t o);
  Node* Background(Color c);
  Node* Stripes(Color c, float width, float gap, float angle);
  Node* Gradient(Color from, Color to, float angle);
  Node* LinearGradient(const ui::LinearGradient& g);
  Node* ConicGradient(const ui::ConicGradient& g);
  Node* BorderLinearGradient(const ui::LinearGradient& g);
  Node* BorderConicGradient(const ui::ConicGradient& g);
  Node* Grayscale();
  // transforms
  Node* Transform(const ui::Transform& t);
  Node* Translate(float x, float y);
  Node* Scale(float sx, float sy);
  Node* Skew(float ax, float ay);
  Node* Rotate(float degrees);
  Node* RotateX(float degrees);
  Node* RotateY(float degrees);
  Node* Perspective(float d);
  Node* TransformOrigin(float fx, float fy);
  Node* BackfaceHidden();
  // Layout transitions (motion/layout_transition.cpp): declares how the element animates its
  // layout changes, entry and exit in this pass; whether a pose, drag or transition moves it.
  Node* Transition(const ElementTransition& t);
  // Shows the element at a window box: moves its subtree when the size is its own, else lays it
  // out at that size and places its subtree from there (motion/match.cpp).
  void showAt(float x, float y, float w, float h);
  bool Transitioning() const;
  // The element's own contribution to its world transform with its box's corner at (x, y).
  scene::Affine transformAt(float x, float y) const;
  // The element's committed box in layout coordinates (untransformed).
  Rect LayoutBounds() const;
  // The window point showing local point (x, y) of the last commit; (0, 0) without a live engine.
  std::pair<float, float> LocalToWindow(float x, float y) const;
  // The local point shown at a window point; false when the world transform cannot be inverted
  // or there is no live engine.
  std::tuple<float, float, bool> WindowToLocal(float wx, float wy) const;
  Node* Selectable();
  Node* Unselectable();
  // The gradients record, made on first use.
  GradientPaints* Gradients();
  Node* Blur(float r);
  Node* Radius(const float* v, size_t n);
  Node* Shadow(float x, float y, float blur, float spread, Color c);
  Node* InsetShadow(float x, float y, float blur, float spread, Color c);
  Node* Dividers(float width, Color c);
  Node* ContentTransition(const ui::ContentTransition& ct);
  Node* Opacity(float o);
  Node* Cursor(ui::Cursor c);
  Node* Clip();
  Node* ClipX();
  Node* ClipY();
  Node* Invisible();
  Node* Debug();
  Node* Font(std::string_view family);
  Node* FontSize(float v);
  Node* FontWeight(int w);
  Node* Bold();
  Node* Italic();
  Node* TextColor(Color c);
  Node* SelectionColor(Color c);
  Node* LineHeight(float v);
  Node* FixedLineHeight(float v);
  Node* TextAlign(Align a);
  Node* Underline();
  Node* WavyUnderline();
  Node* Strikethrough();
  Node* LetterSpacing(float v);
  Node* FontFeatures(const std::string_view* f, size_t n);
  Node* DecorationColor(Color c);
  Node* DecorationThickness(float v);
  Node* TextBackground(Color c);
  Node* Lang(std::string_view tag);
  Node* MaxLines(int n);
  Node* SingleLine();
  Node* NoWrap();
  Node* Ellipsis(std::string_view s);
  Node* Disabled(bool b);
  Node* Focusable();
  // Opens a modal scope: focus, Tab and window shortcuts stay inside the element (widgets/).
  Node* Modal();
  Node* DragWindow();
  Node* PassThrough();
  Node* FocusRing(bool b);
  Node* KeepFocus();
  Node* Label(std::string_view s);
  // grid
  Node* Grid();
  Node* Columns(int n);
  Node* Rows(int n);
  Node* ColumnTracks(const Track* t, size_t n);
  Node* RowTracks(const Track* t, size_t n);
  Node* ColumnStart(int v);
  Node* RowStart(int v);
  Node* ColumnSpan(int v);
  Node* RowSpan(int v);
  Node* JustifyItems(Align a);
  Node* JustifySelf(Align a);
  // writing direction
  Node* Direction(ui::Direction d);
  Node* PaddingStart(float v);
  Node* PaddingEnd(float v);
  Node* MarginStart(float v);
  Node* MarginEnd(float v);
  Node* BorderStartWidth(float v);
  Node* BorderEndWidth(float v);
  Node* Start(float v);
  Node* End(float v);
  Node* StartPercent(float v);
  Node* EndPercent(float v);
  // scrolling
  Node* TrackScroll(ScrollState* s);
  Node* ScrollIntoView();
  Node* ScrollWith(Node* other);
  Node* RowWidth(float w);
  // input hand-off
  Node* HandleInput(InputFn fn);
  Node* HandleKeyFirst(InputFn fn);
  Node* TextCaret(float x, float y, float w, float h);
  Node* InputMethod(bool on);

  // ---- focus and value inputs ----
  // Makes a live element focusable and the focused element.
  Node* Focus();
  // Marks a live element changed in this pass.
  Node* SetChanged();
  // Registers the element's value input: the first call of a pass queues it with the current
  // construction depth; a later call only replaces the function.
  Node* OnValueInput(std::function<void(Node*)> fn);
  // Queues an input action, run once the construction that registered it has ended, when the
  // element is live and enabled then.
  Node* AfterInput(std::function<void()> fn);

  // ---- drags and drops (input/drags.cpp, input/data_drags.cpp) ----
  // Makes the element a drag source of the value; while its drag runs an in-window drag takes the
  // new value.
  Node* Drag(std::any value);
  // The same with a value made when the drag starts (an empty answer does not start it).
  Node* dragFrom(std::function<std::any()> fn);
  // Whether the element's drag is running and not canceled.
  bool Dragging();
  // Makes the element the source of native data drags; at most one options value.
  Node* DragDataFrom(std::function<transfer::Data()> fn, const std::vector<transfer::DragOptions>& options = {});
  Node* DragData(transfer::Data data, const std::vector<transfer::DragOptions>& options = {});
  // Marks a file-drop target; the paths dropped on it since the last pass.
  std::vector<std::string> DroppedFiles();
  // Marks a file-drop target; whether a file drag is over it.
  bool FileDragOver();
  // Marks a data drop target taking the formats (in order of preference) with the operations;
  // the drop delivered to it since the last pass.
  std::optional<transfer::Drop> DataDrop(transfer::DropOptions options);

  // ---- queries ----
  bool Changed();
  bool Submitted();
  bool IsDisabled() const;
  bool hasState() const;
  bool disabled() const;
  Rect Bounds() const;
  bool Clicked();
  bool Shortcut(Modifiers mods, Key key);

  // ---- focus, text input and accessibility (input/focus.cpp, input/text_input.cpp, input/access.cpp) ----
  Node* AutoFocus();
  bool Focused();
  bool FocusVisible();
  bool FocusWithin();
  Node* FocusGroup(Orientation o);
  // Binds the focus to a field of the program's model (see FocusField); misuse stops the program.
  Node* focusBind(void* field, std::type_index fieldType, bool comparable, std::type_index valueType,
                  std::shared_ptr<void> value, const FocusOps& ops);
  Node* HandleTextInput(platform::TextInputClient* client);
  // Puts a text editor in the element's retained state and marks it a text input.
  Node* Editor(std::shared_ptr<TextEditor> ed);
  Node* Role(ui::Role r);
  Node* Checked(bool b);
  Node* Selected(bool b);
  Node* Mixed();
  Node* Expanded(bool b);
  Node* Expandable(bool b);
  Node* Value(std::string_view v);
  Node* Range(double min, double max, double now);
  Node* Step(double s);
  Node* Level(int l);
  // Description appends a help text after a line feed; Error marks the element invalid and puts
  // the error text in front of the description; Vertical marks a slider vertical (widgets/form.cpp).
  Node* Description(std::string_view d);
  Node* Error(std::string_view e);
  Node* Vertical();
  Node* ActiveDescendant(Node* d);
  Node* NameFrom(Node* other, bool join);
  Node* Access(std::function<void(platform::AccessNode&)> fn);
  // Marks the element as holding the rows of the list, and as the row at index of the list
  // (a row is focusable and focusing it selects it).
  Node* ListRows(std::shared_ptr<ListFrame> list);
  Node* ListRow(std::shared_ptr<ListFrame> list, int index);
  // The highlighted mark of an item, and the dismissed mark the popover builder sets.
  Node* Highlighted(bool b);
  bool Highlighted() const;
  Node* MarkDismissed();
  bool Dismissed() const;
  // Pointer queries (input/pointer.cpp); each marks the node for the input it asks about.
  int Clicks();
  Modifiers ClickModifiers() const;
  bool DoubleClicked();
  bool RightClicked();
  bool Hovered();
  bool Pressed();
  PointerAt PointerPosition();
  DragDelta Dragged();
  Velocity DragVelocity();
  DragRelease DragEnded();
  // Seen in this or the previous frame with a visible area.
  bool InView() const;
  Point LocalToWindowPoint(float x, float y) const;
  LocalPoint WindowToLocalPoint(float x, float y) const;
};

// The defaults of NodeRare, answered by rare() of a node that sets none of them.
extern const NodeRare kNoRare;

// The defaults of NodeSizing, answered by sizing() of a node that gives none of them.
extern const NodeSizing kNoSizing;

inline const NodeSizing& Node::sizing() const { return (extras & extrasSizing) != 0 ? *this : kNoSizing; }

inline const NodeRare& Node::rare() const {
  const NodeRare* r = rareSet();
  return r != nullptr ? *r : kNoRare;
}

void setDir(Node* n, bool rtl, bool explicitDir);
void swapLogical(Node* n);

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
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) | static_cast<uint64_t>(std::bit_cast<uint32_t>(b)) << 32;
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
  uint64_t lookedSeen = 0;  // seen before the lookup of this pass (Engine::unlook restores it)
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
  bool clips = false;                  // clips its children to clipRect with clipRadii
  uint8_t cursor = 0;                  // 0 none, else the cursor plus one
  uint8_t role = 0, checked = 0;
  bool webView = false;
  bool takesText = false, noIME = false;
  // caret, textClient, input or keyFirst below is set; while clear the commit reads none of them
  bool handOff = false;
  // id of the router page the element was built in (0 outside pages); set by the router
  uint64_t page = 0;
  uint64_t anchor = 0;                 // the element it is attached to
  float x = 0, y = 0, w = 0, h = 0;
  float vx = 0, vy = 0, vw = 0, vh = 0;  // visible rectangle in window coordinates
  float cx = 0, cy = 0, cw = 0, ch = 0;  // content box, layout coordinates
  Rect clipRect;                       // layout coordinates
  std::array<float, 4> clipRadii{};    // top-left, top-right, bottom-right, bottom-left
  // the world transform of the last commit
  scene::Affine world;
  FocusScope scope;
  Engine* rt = nullptr;
  // one-pass input results
  bool pressPending = false, released = false;
  // holds a dropped value, data or files not yet seen by a pass (Engine::dropHolders)
  bool holdsDrop : 1 = false;
  // has a one-pass result and is listed in Engine::resultStates
  bool resultQueued : 1 = false;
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
  // ---- drag sources and data drops (input/drags.cpp, input/data_drags.cpp) ----
  // Source declarations, cleared by every lookup so they hold what the current pass declared.
  std::any dragValue;                // the value the element drags
  std::function<std::any()> dragFn;  // makes the value when the drag starts
  struct DataSource {
    std::function<transfer::Data()> data;
    transfer::DragOptions options;
  };
  std::shared_ptr<DataSource> dataSource;        // the element starts native data drags
  std::optional<transfer::DropOptions> dataTarget;  // the element takes native data drops
  std::optional<transfer::Drop> dataDropped;     // the data drop delivered to it
  std::vector<std::string> dropped;              // file paths dropped on it since the last pass
  float dropX = 0, dropY = 0;                    // where the value was dropped, window coordinates
  bool dragSource() const { return dragValue.has_value() || dragFn != nullptr || dataSource != nullptr; }
  std::shared_ptr<DragRec> dragRec;  // a draggable element's position and motion (input/draggable.cpp)
  // ---- menus ----
  std::function<EditFacts()> editFacts;         // set for a text field with an editor
  std::function<void(const std::string&)> editCommand;  // runs an edit command on that editor
  // ---- keyboard, text input and accessibility ----
  std::shared_ptr<TextEditor> editor;             // the editor of a text widget
  std::shared_ptr<TextAdapter> textAdapter;        // presents textClient to the surface
  std::string typed;                               // the type-ahead buffer
  Time typedAt{};
  int8_t expand = 0;  // an expand (1) or collapse (-1) request from assistive technology
  std::shared_ptr<ListFrame> rowList;  // a list row's list and index, for scrolling it into view
  int rowIndex = -1;

  // The element's place in the walk of the last commit that recorded it (Engine::commitRecs): an
  // element whose place moved finds its record there, and a discarded state's record is dropped
  // there, so a state made again at the same address never takes it.
  uint32_t commitSlot = ~uint32_t{0};
  // keyed animations of the element (motion/keyed.h), made on first use
  std::shared_ptr<MotionState> motion;
  // the content last painted and the transition from the content it replaced
  // (motion/content_transition.cpp), made on first use
  std::shared_ptr<ContentRec> crec;

  void clear() { *this = State{}; }
  // Marks the state seen in the given frame and pass by a lookup, keeping what it held before for
  // Engine::unlook.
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
  Node* newestAt(uint32_t slot, uint32_t gen) const { return newest == newestName(slot, gen) ? newestNode : nullptr; }
};

// The window's size as the host reports it: logical width and height, and the scale.
struct HostSize {
  float w = 0, h = 0, scale = 1;
  bool operator==(const HostSize&) const = default;
};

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
  // The repaint timer: at t the host posts the engine's repaintNow to the UI thread.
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
  virtual base::Status startDataDrag(const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                                     float x, float y) {
    (void)data, (void)local, (void)opts, (void)x, (void)y;
    return base::Fail(base::Error(base::kNotSupported));
  }
  // The formats the window's drop targets take, sorted; sent only when the list changes.
  virtual void setDropFormats(const std::vector<transfer::Format>& formats) { (void)formats; }
  // Hands the keyboard to a web view (at its last item when backward).
  virtual void tabIntoWebView(const std::shared_ptr<platform::WebView>& v, bool backward) { (void)v, (void)backward; }
  // ---- theme ----
  bool isDark() override { return false; }
  platform::Preferences preferences() override { return {}; }
};

// What the commit of one element's subtree left, kept by its place in the commit's depth-first walk
// (an unchanged tree walks its elements in the same order), so that taking an unchanged subtree at
// the same place reads this compact list, in order, and not the element's state: the state, the
// key of what the commit read (0: not reusable), the low bits of the number of the commit that
// wrote or took it, its range of hit entries, and the places its subtree takes in the walk with,
// in the top two bits, how many commits in a row (up to 2) wrote its entries at the same index.
// One line holds two: aligned so that none straddles two lines.
struct alignas(32) CommitRec {
  State* st = nullptr;
  uint64_t key = 0;
  uint32_t number = 0;
  uint32_t hit = 0, hits = 0;
  uint32_t spanSteady = 0;
  static constexpr uint32_t kSpan = 0x3FFFFFFF;
  uint32_t span() const { return spanSteady & kSpan; }
  uint32_t steady() const { return spanSteady >> 30; }
};

// One pointer target of the commit: the element's state, its layout rectangle (or one text
// fragment of an inline element) and its flags.
struct Hit {
  State* st = nullptr;
  Rect r;
  uint32_t flags = 0;
};

// The quick-reject box of one hit entry, kept in a list beside the entries so that a hit test
// scans 16 bytes an entry: a whole-box entry's visible rectangle (window coordinates) widened by
// one unit against rounding, so a hit test rejects it without reading the entry or the state; the
// whole plane for a text fragment of an inline element, which takes the full test.
struct HitBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const HitBox&) const = default;
  // Whether the box may hold (x, y).
  bool near(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
inline constexpr HitBox kWholePlane{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

// The hit entries in runs of kHitRun, each with the box uniting the quick-reject boxes of its
// entries (Engine::hitRuns): a hit test passes over a whole run whose box does not hold the point.
// A run holding a text fragment's entry has the whole plane for its box and is never passed over.
inline constexpr size_t kHitRun = 64;

// A focus group of one frame: its orientation, direction, whether moving also selects, and the
// checked member (0: none).
struct GroupInfo {
  uint64_t id = 0;
  uint8_t orient = 0;
  bool rtl = false, selects = false;
  uint64_t checked = 0;
};

// One queued callback of a build pass.
enum ActionKind : uint8_t { actClick = 0, actChange = 1, actSubmit = 2, actShortcut = 3, actWindowShortcut = 4 };

struct ElementRef {
  ElementOwner* owner = nullptr;
  uint32_t slot = 0, gen = 0;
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

// Value inputs and input actions registered in a pass, with the construction depth then.
struct ValueInputEntry {
  Node* n = nullptr;
  int building = 0;
};
struct InputAction {
  Node* n = nullptr;
  std::function<void()> fn;
  int building = 0;
};

struct Action {
  ElementRef element;
  std::shared_ptr<RefState> handle;  // shortcuts registered through a Handle
  Context* window = nullptr;
  uint8_t kind = 0;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  std::function<void()> fn;
  bool ready = false;
};

// A shortcut registration (element id 0 for window shortcuts) or a delivered key press.
struct ShortcutReg {
  uint64_t id = 0;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  bool overlay = false;  // registered by an overlay; the greatest serial wins
  int32_t serial = 0;    // the registering element's creation number in its build
  bool retried = false;
};

// Scratch records of the flex and grid engines.
struct FlexItem {
  Node* e = nullptr;
  float base = 0, hyp = 0, minMain = 0, maxMain = 0, main = 0, cross = 0;
  bool frozen = false;
  float marginMain = 0, marginCr = 0;
  int line = 0;
};
struct FlexLine {
  int start = 0, end = 0;
  float main = 0, cross = 0, pos = 0;
};
struct GridItem {
  Node* e = nullptr;
  int col = -1, row = -1, colSpan = 1, rowSpan = 1;
  float w = 0, offX = 0;
};
struct Contrib {
  int start = 0, span = 1;
  float min = 0, max = 0;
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
  ui::Theme* theme = nullptr;
  ui::Theme passTheme;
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
    bool ok = false;      // keepable and every closed child keyed
    bool copied = false;  // every closed child got its kept box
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
  Node* newElement(uint8_t k);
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
  std::shared_ptr<SvgScratch> svgs;  // icon and picture scratch, made on first use (icons.cpp)
  int pass = 0;
  int lastPass = 0;
  uint64_t epoch = 0;
  int building = 0;
  bool consumed = false;
  bool animating = false;
  bool late = false;
  uint64_t instantFrame = 0;
  bool exitsBuilt = false;
  // Layout transitions, exits and colour transitions (motion/layout_transition.cpp,
  // motion/exit.cpp): the records by element id, made on first use.
  std::shared_ptr<struct Transitions> transitions;
  void animateLayout(Node* root, float w, float h);
  void animateExits(Node* root, Time now, bool reduce, bool instant);
  void animateColors(Node* n, TransitionRec* r);
  // Shared-element matches (motion/match.cpp): the records by match key, made on first use; the
  // layout pass's last step, and the paint-time note of an element's shown colours.
  std::shared_ptr<struct Matches> matches;
  void animateMatches();
  void noteMatchColors(Node* n, TransitionRec* r);
  uint8_t dirOverride = 0;  // the inspector's override: 0 none, 1 ltr, 2 rtl
  ui::Theme theme;          // the window theme copied into every pass
  // the selection of static text, its texts' engines and the measured span lists
  // (frame/selectable.cpp), made on first use
  std::shared_ptr<struct WindowTexts> textRoom;
  std::string lang;
  Modifiers mods = Modifiers::kNone;
  float pointerX = 0, pointerY = 0;
  base::Clock* clock = nullptr;  // every time the engine reads: frame time, repaint timing
  StateMap states;
  std::vector<State*> free;
  std::vector<Action> actions;
  // handles bound in this window, in creation order
  std::vector<std::shared_ptr<RefState>> refs;
  uint64_t focused = 0;  // id of the focused element
  bool windowFocused = true;
  bool focusRead = false;
  // value inputs of the pass
  std::vector<ValueInputEntry> inputs;
  size_t inputAt = 0;
  std::vector<size_t> waitingInputs;
  std::vector<InputAction> afterInputs;
  size_t afterInputAt = 0;
  std::vector<size_t> waitingActions;
  bool applyingInputs = false;
  std::vector<State*> notices, typedInputs;
  // The states given a one-pass input result (a click, a press, a release, a drag step) that no
  // pass has ended yet: the end of a pass clears the results of those it saw, without reading
  // every state of the pass.
  std::vector<State*> resultStates;
  void queueResult(State* st) {
    if (!st->resultQueued) {
      st->resultQueued = true;
      resultStates.push_back(st);
    }
  }
  // Ends the one-pass results of the states this pass built (element/store.cpp).
  void clearPassResults();
  bool builtInPass(const State* st) const;
  std::vector<std::string> announcements;
  // The ready-made widgets' per-window state (widgets/widget_state.h): the router being built,
  // toasts and tooltips; made on first use.
  std::shared_ptr<struct WidgetState> widgets;
  std::vector<ShortcutReg> regs, nextRegs, delivered;
  uint64_t modal = 0;
  std::vector<uint64_t> revealIDs;
  // ids of router pages kept alive while not shown; refilled by every pass
  std::vector<uint64_t> kept;
  std::mutex wakeMu;  // guards wakeAt only
  std::optional<Time> wakeAt;
  std::vector<FlexItem> flexItems;
  std::vector<FlexLine> flexLines;
  std::vector<GridItem> gridItems;
  std::vector<uint8_t> gridOcc;
  std::vector<Contrib> gridCs;
  std::vector<float> gridF;
  std::vector<uint64_t> duplicates;  // ids reported as duplicate keys (diagnostics)
  std::deque<std::string> warnings;  // the last 50 duplicate-key reports, oldest first
  std::vector<State*> pruneScratch;
  // States holding a drop that no pass has seen yet, so the end of a pass visits only these.
  std::vector<State*> dropHolders;
  // The number of states looked up in the current pass (seen == frame and pass == pass): when it
  // equals the number of states after the last pass, pruning has nothing to discard.
  size_t seenInPass = 0;
  // painting
  scene::Scene scene;
  ui::Painter painter;
  // ids of the elements under the pointer, innermost first (the scroll bars show on hover)
  std::vector<uint64_t> hover;
  // the scroll bar being dragged: its element's state, the content size at the drag's start
  struct {
    State* st = nullptr;
    double contentW = 0, contentH = 0;
    bool horizontal = false;
    float start = 0;  // the pointer along the bar at the press, box coordinates
    double from = 0;  // the scroll offset at the press
  } scrollDrag;
  std::vector<OpaqueBox> under;  // kept between paints for their storage only
  std::vector<Rect> holes;
  uint64_t paints = 0;
  text::System* text = nullptr;  // the text system; null uses the process-wide one
  Time repaintAt{};              // a pending repaint request; zero means none
  bool repainting = false;       // another repaint-only frame is asked for
  bool focusVisible = false;     // the focused element shows its focus ring
  std::function<bool()> accelerated;  // the host's renderer answer; empty means false
  ui::GlyphRun run;
  text::Params textRequest;  // reused for the text system's layout requests while painting
  // Replaces the painter's polyline stroker (wavy underlines) when set; tests use it to watch
  // the points. Unset, polylines go through Painter::StrokePolyline.
  std::function<void(Painter&, std::span<const Point>, float width, Color)> strokePath;
  // The path scratch every path call of the window overwrites (flattening, mask job, buffers).
  PathScratch paths;

  // ---- frame scheduling ----
  bool redraw = false;       // the next frame may be repaint-only
  Time repaintDue{};         // when the pending repaint-only frame is due; zero: none
  bool held = false;         // scheduling stopped while the window is occluded
  HostSize painted;          // size and scale of the last full frame
  uint64_t gen = 0;          // text-system generation at the start of the last full frame
  int passesRun = 0;         // build passes of the last full frame
  std::unique_ptr<FrameStats> stats;  // frame statistics; none unless switched on at start-up
  Inspector insp;                     // the in-window developer tools
  // Built nodes by id, filled on demand by elementsByID; emptied at the end of every full frame.
  std::unordered_map<uint64_t, Node*> byID;
  std::vector<Node*> byIDScratch;
  // Elements that get one click in the pass after the current one.
  std::vector<uint64_t> clickLater;
  uint8_t cursor = 0;        // the cursor last sent to the host; 255 while a web view owns it
  State* pressed = nullptr;  // the pressed element's state
  // ---- keyboard and focus (input/keyboard.cpp, input/focus.cpp) ----
  std::vector<KeyPress> keys;                    // presses waiting for shortcut routing
  std::vector<ShortcutReg> retried, unrouted;    // presses routed once more next frame; not taken
  std::array<uint64_t, 4> byPosition{};          // physical keys used as keys (bit per key code)
  Time blinkStart{};                             // the caret's blink cycle starts here
  std::vector<std::pair<uint64_t, uint64_t>> memberOf;   // element id to its focus group
  std::vector<std::pair<uint64_t, uint64_t>> groupLast;  // group id to the member focused last
  std::vector<std::unique_ptr<FocusField>> focusFields;
  ImeState ime;
  bool access = false;  // assistive technology asked for the accessibility tree
  // element id to the id of the element that opened it (popups)
  std::vector<std::pair<uint64_t, uint64_t>> openers;
  // ---- theme of the window ----
  bool themeOK = false;
  bool dark = false, darkKnown = false, prefsKnown = false;
  Preferences prefs;
  // ---- rebuilt by every commit ----
  std::vector<Hit> hits;
  std::vector<HitBox> hitBoxes;  // the quick-reject box of each entry of hits, at its index
  std::vector<HitBox> hitRuns;   // the united box of each run of kHitRun entries of hitBoxes
  std::vector<uint64_t> focusOrder;
  std::vector<FocusScope> focusScopes;
  std::vector<GroupInfo> groups;
  std::vector<Node*> posed;
  uint64_t modalLayer = 0;
  FocusScope commitScope;
  size_t hitCount = 0;  // the entries of hits written by the running commit
  // Text measured by one layout run, by node slot: a text's height is asked for before it is laid
  // out at the same width. A run's entries are not read after it; layoutRun is odd while a run
  // lasts, and text measured outside one is not kept.
  struct TextMemo {
    const Node* node = nullptr;
    uint64_t run = 0;
    float width = 0;
    TextMetrics metrics;
  };
  std::vector<TextMemo> textMemo;
  uint64_t layoutRun = 0;
  // Whether the painter passes over subtrees painting wholly outside its clip (paint/paint.cpp);
  // tests turn it off to compare with a full walk.
  bool cullUnseen = true;
  uint64_t commitPage = 0;
  // The hit entries of the last commit, from which an unchanged subtree's entries are copied; the
  // number of the running commit; whether the running subtree's commit read a web view's state.
  std::vector<Hit> keptHits;
  std::vector<HitBox> keptHitBoxes;
  // The run boxes of keptHits, and which runs of hits the running commit wrote entries into: the
  // boxes of the others are those of the commit before last, which wrote the same entries there.
  std::vector<HitBox> keptHitRuns;
  std::vector<uint8_t> hitRunWritten;
  uint64_t commits = 0;
  bool commitReadWeb = false;
  // The records of the commits by place in the walk (see CommitRec), which each commit updates in
  // place; the last commit's records of the places the running commit gave other elements, by
  // place (an element whose place moved later finds its record there); and the place of the
  // running commit's next element.
  std::vector<CommitRec> commitRecs;
  std::vector<std::pair<uint32_t, CommitRec>> displacedRecs;
  uint32_t commitAt = 0;
  // Whether the layout leaves the tree unplaced for the commit to place as it walks it (see
  // layoutTree), each element before the commit reads it; commitPlaces off: the layout places the
  // tree in a walk of its own in every frame (tests compare the two).
  bool placeInCommit = false;
  bool commitPlaces = true;
  // Whether two elements of the pass being built share one state (a duplicate key): the commit
  // then takes nothing and keeps no record, as the state holds the last of their commits.
  bool sharedStates = false;
  // Whether the commit reuses the records of unchanged subtrees and leaves (off: every commit
  // writes every state).
  bool reuseCommits = true;
  // Whole-frame paint reuse (paint/paint.cpp). The commit folds into paintFold what the painter
  // reads of every element it commits (of an unchanged subtree: the subtree's commit key, which
  // holds the same) and sets paintUnkeyed when an element paints something no key holds (custom
  // painting, effects, pictures, colour transitions, selections...). A full frame whose key, with
  // the window's and engine's painted inputs, equals the one of the display list in the scene
  // keeps that list instead of walking the tree. paintedKey is 0 when the scene's list may not be
  // kept; paintedFocusRead whether its walk read the focus; reusePaints turns the reuse off (tests
  // compare with a full walk); paintsReused counts the frames that kept the list.
  uint64_t paintFold = 0;
  bool paintUnkeyed = false;
  uint64_t paintedKey = 0;
  bool paintedFocusRead = false;
  bool reusePaints = true;
  uint64_t paintsReused = 0;

  // Paints the tree into the scene (after layout and commit). A key other than 0 is the one of
  // what this frame paints (paintKey): the walk is skipped when the scene already holds its list.
  void paint(Node* root, float width, float height, float scale, uint64_t key = 0);
  // The key of this frame's painting from the commit's fold and the engine's painted inputs; 0
  // when the frame paints something no key holds.
  uint64_t paintKey(float width, float height, float scale);
  // The walk of the tree that paint runs.
  void paintWalk(Node* root, float width, float height, float scale);
  // The text system painting uses.
  text::System& textSystem();

  // ---- the frame loop (frame_loop.cpp) ----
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
  // Asks for a full frame unless a frame is running.
  void requestFrame();
  // Asks for a full frame even while a frame runs (the host serves it after the frame).
  void changed();
  // The repaint timer fired: asks for the due repaint-only frame unless it fired over 1 ms early.
  void repaintNow();
  // Asks for a full frame no later than t; any thread.
  void scheduleAt(Time t);
  // Hands the earliest wake-up to the host's timer (zero stops it).
  void armTimer();
  // Decides at the end of a frame how the next one is requested.
  void next();
  // Clears inFrame; performs a close asked for during the frame.
  void endFrame();
  // Shuts the engine down; deferred to the end of a running frame.
  void close();
  // Sends the cursor of the pressed or hovered element to the host.
  void updateCursor();
  // The theme of a new pass (a copy of the window's theme, derived again after a theme change).
  ui::Theme* defaultTheme();
  // The system theme, preferences or fonts changed: the next pass asks the host again.
  void forgetTheme() {
    darkKnown = false;
    prefsKnown = false;
  }

  // Fills byID from a depth-first walk of root and its descendants (a later element with the
  // same id replaces an earlier one) and returns it.
  std::unordered_map<uint64_t, Node*>& elementsByID(Node* root);
  // Opens or closes the inspector's panel and asks for a frame.
  void toggleInspector();
  // Pointer moves, presses and releases while the inspector picks: a move over the application
  // marks the element under the pointer, a press selects it (nothing hit: the selection stays)
  // and ends picking, and the release after it is consumed. True for the events it takes.
  bool inspectPointer(platform::SurfaceEventKind kind, float x, float y);

  // ---- keyboard, focus, text input and accessibility (input/) ----
  bool keyDownPhysical(Modifiers m, Key k, Key physical, bool repeat);
  // The inspector's keys: Escape ends picking; when it is enabled, F12 or Ctrl+Shift+I opens or
  // closes it and Ctrl+Shift+C starts or ends picking. True for the keys it takes.
  bool inspectKey(Modifiers m, Key k);
  void keyUp(Modifiers m, Key k, Key physical);
  bool claimedBy(Modifiers m, Key k, bool windowCounts);
  // The focused element's id and its ancestors' (innermost first); empty without a focused state.
  void focusChain(std::vector<uint64_t>& chain);
  static bool routeKey(const std::vector<ShortcutReg>& regs, const std::vector<uint64_t>& chain, Modifiers m,
                       Key k, uint64_t& target);
  void moveFocus(bool backward);
  bool tabStop(uint64_t id);
  uint64_t groupOf(uint64_t id) const;
  uint64_t groupEntry(uint64_t group);
  bool groupKey(Modifiers m, Key k);
  void applyFocusBindings();
  void focusOn(State* st);
  EditEvent replaced(EditEvent e, const platform::SurfaceEvent& ev) const;
  void editEvent(EditEvent e);
  platform::TextInputState textInputState();
  void accessibilityOn();
  platform::AccessTree buildAccessTree();
  void accessAction(const platform::SurfaceEvent& ev);

  // Steps of the frame owned by other parts of the toolkit (key routing, selection, toasts,
  // inspector, menus, web views, drops, accessibility); called in frame order.
  void routeKeys();
  void dragScroll();
  void scrollTextSelection();
  void buildToasts();
  void buildInspector();
  void inspectorSnapshot();
  void prepareSelectable();
  void resolveMenu();
  void syncFocusBindings();
  void syncTextSelection();
  void placeWebViews();
  void syncDropFormats();
  void settleKeys();
  void updateTextInput();
  void accessTree();
  void showMenu();
  void repose();
  void cancelDrags();
  void arrangeFocus();
  void noteGroups();

  // ---- commit (commit.cpp) ----
  // Copies the laid-out tree into the retained states and rebuilds the hit list, the focus order
  // with its scopes and the focus groups.
  void commit(Node* root, float width, float height);
  void commitElement(Node* n, bool hidden, Rect clip, const PlaceOrigin* kids = nullptr);
  void commitChild(Node* c, bool hidden, Rect clip, uint64_t context, const PlaceOrigin* from);
  void commitSubtree(Node* n, bool hidden, Rect clip, uint64_t context, uint32_t at);
  void uniteHitRuns(size_t keptRuns);
  // Drops the commit record of a state about to be discarded.
  void forgetCommit(const State* st);
  // Opens the modal, popover or focus-group scope of an element and records it in its state.
  void enterScope(Node* n);
  GroupInfo* group(uint64_t id);

  // ---- hit testing (hit_test.cpp) ----
  // Whether window point (wx, wy) lies on the element: inside r (layout coordinates), inside the
  // clip of every clipping ancestor and inside the window.
  bool contains(const State* st, Rect r, float wx, float wy);
  // The same without the window's bounds, and the window's bounds alone.
  bool onElement(const State* st, Rect r, float wx, float wy);
  bool inWindow(float wx, float wy);
  // Appends the topmost element under the point and its ancestors, innermost first.
  void appendHitChain(std::vector<uint64_t>& chain, float x, float y);

  // hint, when given, is a state that may be the one filed under id.
  std::pair<State*, bool> lookState(uint64_t id, State* hint = nullptr);
  State* stateFor(uint64_t id) { return lookState(id).first; }
  void unlook(State* st);
  void discard(State* st);
  // Lists a state that was just given a drop (see dropHolders).
  void holdDrop(State* st) {
    if (!st->holdsDrop) {
      st->holdsDrop = true;
      dropHolders.push_back(st);
    }
  }
  void prune();
  // Whether the state or one of up to 64 enclosing router pages is kept alive.
  bool keptAlive(const State* st) const;
  void endPass();
  // Reports a duplicate key to the diagnostics: logged and kept once per id.
  void duplicateKey(uint64_t id, const KeyLiteral& key);

  // Constructor bracket: raises the construction depth; lowers it and applies the inputs that
  // waited for it.
  void beginBuild() { building++; }
  // Inline: every element ends a construction; almost always no value input waits.
  void endBuild() {
    building = std::max(building - 1, 0);
    if (inputAt < inputs.size() || !waitingInputs.empty() || afterInputAt < afterInputs.size() ||
        !waitingActions.empty()) {
      finalizeInputs(false);
    }
  }
  // Applies the value inputs and input actions whose construction has ended (all when final).
  void finalizeInputs(bool final);
  void applyInputs() { finalizeInputs(false); }
  void applyFocusRequests();

  void runNoticeActions();
  void runActions();
  Node* actionNode(const Action& a);
  bool deliver(State* st, InputEvent* ev);

  void layoutTree(Node* root, float width, float height);
  // The style key a layout's root starts from.
  uint64_t layoutSeed();
  // Whether the layout pass keeps subtree layouts between frames (layout/layout.cpp); tests turn
  // it off to compare with a full pass.
  bool layoutMemos = true;
  // The build takes the layout keys as elements close (BuildContext::keyOpen) when the last pass
  // made more elements than this: below it the nodes and states a frame reads stay in the cache,
  // and the key walk, which does less work per element, is cheaper. Tests lower it below 0 to take
  // the keys in every build.
  int keysInBuildAbove = 4096;
  // True while layoutTree lays out the tree whose kept boxes its key walk copied in: layoutBox
  // then finds a kept subtree's boxes already in place.
  bool boxesCopied = false;
  void reveal(uint64_t id);

  // ---- pointer input (input/pointer.cpp) ----
  bool pointerIn = false;           // the pointer is inside the window
  std::vector<uint64_t> chain;      // the spare hover buffer, swapped with hover
  std::vector<uint64_t> pressChain; // scratch of presses, releases and wheels
  int pressButton = 0;              // the button of the captured press
  int pressClicks = 0;              // its click count
  uint64_t pressDragger = 0;        // the element that may start an element drag from it
  struct {
    uint64_t id = 0, prev = 0;  // the target of the latest press and of the one before
    int base = 0;               // platform clicks before the count restarted on this target
  } lastPress;

  // Pointer steps of event(); positions are window coordinates.
  void pointerMove(float x, float y);
  void pointerDown(int button, Modifiers mods, int clicks, float x, float y);
  void pointerUp(int button, int clicks);
  void pressMove(float ox, float oy, float nx, float ny);
  void modsChanged(Modifiers m);
  // The window lost the keyboard focus: modifiers, keys and any press end without a click.
  void windowBlurred();
  // Installs a new hover chain; true when it changed. The old chain's storage becomes `chain`.
  bool setHover(std::vector<uint64_t>& next);
  // The first element of the chain with an input callback that is not disabled.
  State* handler(const std::vector<uint64_t>& ids);
  // Ends the captured press without a click (the element disappeared or an outside step took it).
  void releasePress();
  // Starts the press tracking of st at window point (x, y).
  void startPress(State* st, float x, float y);

  // ---- scrolling input (input/scroll.cpp) ----
  void scroll(Modifiers mods, bool precise, float dx, float dy);
  bool scrollKey(Modifiers mods, Key key);
  bool scrollbarPress(const std::vector<uint64_t>& ids, float x, float y);
  // A pointer move while a scroll-bar thumb is dragged.
  void thumbDrag(float x, float y);

  // ---- input steps owned by the keyboard, text, accessibility and drag code ----
  // Key down (surface kind 7): true when something took the key.
  bool keyDownPhysical(const platform::SurfaceEvent& ev);
  void keyUp(const platform::SurfaceEvent& ev);
  // Forgets every key held by position (window blur).
  void forgetPositionKeys();
  // Text, composition and edit-command events (kinds 10, 11, 14).
  void textEvent(const platform::SurfaceEvent& ev);
  // Assistive technology (kinds 18, 19).
  void accessEvent(const platform::SurfaceEvent& ev);
  // File drags (kind 15 with a position, 16 with -1, -1) and drops; true when taken.
  bool fileDrag(float x, float y);
  bool fileDrop(const std::vector<std::string>& files, float x, float y);
  // Data drags from the platform (kinds 21, 22, 23); true when taken.
  bool dataDragOver(platform::DataDragEvent* d, float x, float y);
  void clearDataOver();
  bool dataDrop(platform::DataDragEvent* d, float x, float y);
  // Element drags: a pointer move while pressed, the end at the release (true when a drag ended
  // the press), the element of the chain that may start a drag from a press on target, whether
  // st's press turned into an element drag, and the window blur.
  void dragMove(float x, float y);
  bool dragEnd();
  uint64_t pressDraggerFor(const std::vector<uint64_t>& ids, State* target);
  bool elementDragged(State* st);
  void blurDrags();
  // Text selection by pointer and the text editor of a pressed text field.
  bool selectingText();
  bool pressTextSelection(State* st, int clicks, float x, float y);
  void moveTextSelection();
  void stopTextSelection();
  void editorPress(State* st, Modifiers mods, int clicks, int button);
  void editorDragEnd(State* st);

  // ---- overlays, menus, drops and web views (widgets/, input/drops.cpp, frame/webview.cpp) ----
  // A value dragged inside the window.
  struct ValueDrag {
    uint64_t src = 0;  // source element
    std::any value;
    float offX = 0, offY = 0;  // grab offset
    uint64_t over = 0;         // the drop target under the pointer
    bool canceled = false;
    bool native = false;  // carried by a platform drag
    Node* elem = nullptr; // the source's node when built in the current frame
  };
  std::vector<uint64_t> downs;  // presses of this pass: the innermost element hit, 0 for none
  MenuState menu;
  std::optional<ValueDrag> drag;
  platform::DataDragEvent* incoming = nullptr;  // the platform drag over the window
  uint64_t dataOver = 0;                        // the element that drag is over
  std::vector<WebPlace> webPlaces;              // placements of the last commit, in commit order
  std::vector<PlacedWebView> webOut;            // the host's list, reused between frames
  bool webShown = false;                        // the last list given to the host was not empty

  // Overlays (widgets/overlay.cpp). After the commit walk: popover content follows its anchor
  // in the focus order, and focus outside the open modal moves into it.
  void arrangeScopes();
  void placePopovers(const std::vector<uint64_t>& order, const std::vector<FocusScope>& scopes);
  uint64_t scopeOf(uint64_t id);
  bool overlayShortcut(Node* n, Modifiers mods, Key key);
  bool pressedOutside(Node* n);
  // Moves focus one step in the focus order, inside the open modal; forward or backward.
  void stepFocus(bool backward);

  // Menus (widgets/menu.cpp).
  void askMenu(State* st, bool button, float x, float y);
  // The element whose menu a request from the chain (innermost first) opens; none: null.
  State* menuTarget(const std::vector<uint64_t>& chain);
  // Right-button press on the hit chain at window point (x, y), and its release: the menu opens
  // on the release, where the pointer is then. True when handled.
  bool menuPress(const std::vector<uint64_t>& chain, float x, float y);
  bool menuRelease();
  // The context-menu key or Shift+F10: the menu of the focused element or an ancestor.
  bool menuKey();
  void openMenuButton(State* st);
  // A keyboard request for the menu of target (context-menu key, Shift+F10).
  void menuKeyFor(State* target);
  void buildMenu(Node* n, bool button, const std::function<void(Menu&)>& fn);
  // End of a build pass: an unclaimed request is dropped; the pick is delivered only once.
  void settleMenus();
  // End of the frame: hands the built menu to the host.
  void popPendingMenu();
  void menuChosen(const ShownMenu& shown, int n);

  // End of a build pass: presses and drops are seen by one pass only; menus settle.
  void endOverlayPass();
  // Drops (input/drops.cpp). The end of a platform drag started from this window.
  void dataDragDone(const transfer::Result& result, const std::function<void(const transfer::Result&)>& done);
  // Turns the drag of value from element src into a platform drag carrying data; when the start
  // fails the source's Done runs at once with the error.
  void startDataDrag(uint64_t src, std::any value, const transfer::Data& data, const transfer::DragOptions& opts);

  // ---- element drags, data drags and file drops (input/drags.cpp, input/data_drags.cpp,
  // paint/drag_image.cpp) ----
  std::optional<platform::DataDragEvent> incomingEvent;  // the engine's copy that incoming points to
  uint64_t dropOver = 0;                                 // the file-drop target under a file drag
  std::vector<transfer::Format> dropFormats;  // the list last sent to the host
  std::vector<std::string_view> dropScratch;  // the next one, as views
  uint64_t dataTargetsAt = 0;  // the last frame in which an element declared a data drop target
  std::vector<uint64_t> dragChain;                       // scratch hit chain of the drag steps
  // The press point of st in window coordinates.
  std::pair<float, float> pressPoint(const State* st) const;
  // Hands the press to the drag source recorded at the press once the pointer has moved 4 units.
  State* handPress(float x, float y);
  // Escape during a drag: true when it was used.
  bool dragCancel();
  // The innermost enabled value drop target at (x, y) that takes the value; 0 for none.
  uint64_t valueTarget(const std::any& value, float x, float y);
  // The innermost enabled file-drop target at (x, y); 0 for none.
  uint64_t dropTarget(float x, float y);
  // The element taking a native drag at (x, y); fills the event's Operation and Formats.
  State* dataTargetAt(platform::DataDragEvent* ev, float x, float y);
  // Starts the native data drag of the pressed element st (the drag record exists).
  void startNativeDrag(State* st);
  // The drag image of st cut from the window's scene, one pixel per unit, at most 512 x 512, and
  // the press point in it.
  struct DragPreview {
    std::optional<transfer::Image> image;
    transfer::IntPoint hotspot;
  };
  DragPreview dataPreview(State* st);
  // Paints the in-window drag image and its count badge over the frame.
  void paintDrag(Painter& p, float w, float h);

  // Web views (frame/webview.cpp).
  void noteWebView(Node* n, bool inert, Rect clip, float scale);
  const std::vector<PlacedWebView>& webViewPlacements();
  std::vector<platform::RectF> covers(const WebPlace& p) const;
  // After presenting a full frame: the placements, or one empty list after the last web view.
  void sendWebViews();
  void webViewPress(int button, float x, float y);
  void webViewTabOut(const std::shared_ptr<platform::WebView>& v, bool backward);
  bool overWebView();
};

// Defined here, where Engine is complete: Hovered and the other queries ask it for every element.
inline bool Node::hasState() const { return c != nullptr && c->rt != nullptr && !c->rt->closed && st != nullptr; }

// Moves one scroll container by (dx, dy) local units, clamped to its content; false when it did
// not move (input/scroll.cpp). dx is logical: negated in a right-to-left container.
bool scrollBy(State* st, float dx, float dy);

// Resolution of element handles.
Node* lookupRef(const ElementRef& e);               // without the stale check
Node* resolveRef(const ElementRef& e);              // stops the program on a stale handle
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
  std::type_index kt = std::is_convertible_v<const K&, std::string_view> ? std::type_index(typeid(std::string_view))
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
