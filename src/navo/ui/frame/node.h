// The per-pass record of one element (Node) and its seldom filled parts: the rare properties
// (NodeRare, RareSlot), the hot plain fields (NodeFields), the extras bits, the sizing, links,
// scratch, world, children and tail records. Internal to the toolkit; view functions use Element.
#pragma once

#include <cstring>
#include <type_traits>

#include "navo/ui/frame/node_values.h"

namespace navo::ui {

using InputFn = std::function<bool(InputEvent&)>;
struct RichPieces;

struct ToolbarItem;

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
  // a rich text's pieces, or a paragraph's merged with those of its inline elements (text/richtext.h)
  std::shared_ptr<const RichPieces> spans;
  std::string widget;
  AccessProps acc;                         // the rest of the accessibility description (input/access.cpp)
  Pose pose;                               // the declared pose (motion/poses.cpp)
  Animation poseAnim;                      // how it is reached when it changes
  std::shared_ptr<platform::WebView> web;  // the handle of the web view the element hosts
  bool contentSet = false;                 // a content transition is set
  ui::ContentTransition content;           // that transition (motion/content_transition.cpp)
  std::function<void(Node*)> styleFn;      // paint-time restyling
  std::function<void(Painter&, Rect)> paintFn, paintAfterFn;  // Draw, DrawOver
  uint64_t paintKey = 0;  // the key of what they draw (PaintKey); 0: none, they are drawn every frame
  // effects and materials (effects.cpp, materials.cpp)
  std::shared_ptr<ui::Material> material;
  std::shared_ptr<ui::Effect> effect;
  // A toolbar's overflow list, filled by the layout (widgets/toolbar.cpp), and the children that
  // layout hid, shown again when the toolbar is laid out once more in the same pass.
  std::vector<ToolbarItem>* overflow = nullptr;
  std::vector<Node*> overflowHidden;
};

// The accessible texts of an element: its label and its description. Most elements that set a
// seldom property set only these (a tab, a button with a tooltip, a toolbar), so they are held
// apart from NodeRare: such an element keeps two strings where the whole record takes near a
// kilobyte.
struct NodeNames {
  std::string label;
  // A label the caller keeps (Element::Label of a shared text): it stands for label, and the
  // pass shares it instead of copying it.
  std::shared_ptr<const std::string> keptLabel;
  std::string description;  // what a tooltip or a form's help and error say about the element
};

// Holds a node slot's NodeRare and NodeNames records. Copying a node copies the records in use;
// assigning a node without them resets this slot's records but keeps them (and the storage of
// their texts) for the next pass.
class RareSlot {
 public:
  RareSlot() = default;
  RareSlot(const RareSlot& o);
  RareSlot& operator=(const RareSlot& o);
  ~RareSlot();
  // The record while in use in this pass; none otherwise.
  const NodeRare* get() const { return (live_ & liveRecord) != 0 ? rec_ : nullptr; }
  NodeRare& use();
  // The texts set in this pass (the empty ones when none), and the record to set them in.
  const NodeNames& names() const;
  NodeNames& useNames();
  // Resets the records in use; the records themselves stay with the slot.
  void reset();

 private:
  enum : uint8_t { liveRecord = 1, liveNames = 2 };
  uint8_t live_ = 0;  // first: get() and names() read a pointer only when its record is in use
  NodeRare* rec_ = nullptr;
  NodeNames* names_ = nullptr;
};

// The records below are read as whole words where a pass tests or hashes several of their fields
// at once: each is a run of fields without padding (a sizeof check after it says so), so that its
// bytes are its fields and nothing else. asWord reads a record of eight bytes as one word and
// fieldMask gives the bits of one of its fields in that word, so that a test of several fields of
// one record stays one AND; asWords reads a longer record as its words.
template <class Rec>
[[gnu::always_inline]] constexpr uint64_t asWord(const Rec& r) {
  static_assert(sizeof(Rec) == 8 && std::is_trivially_copyable_v<Rec>);
  return std::bit_cast<uint64_t>(r);
}
// A record's words, each read from the record as it is asked for (a copy of the whole record
// first would cost a string copy where a key reads a few of them).
template <class Rec>
struct RecordWords {
  static_assert(sizeof(Rec) % 8 == 0 && std::is_trivially_copyable_v<Rec>);
  static constexpr size_t size = sizeof(Rec) / 8;
  const Rec& rec;
  [[gnu::always_inline]] uint64_t operator[](size_t i) const {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&rec) + 8 * i, 8);
    return w;
  }
};
template <class Rec>
[[gnu::always_inline]] inline RecordWords<Rec> asWords(const Rec& r) {
  return {r};
}
// The bits (of value bits) that field occupies in asWord of its record: the record with the field
// clear and with it set differ there alone, whatever the defaults of the other fields.
template <class Rec, class F>
constexpr uint64_t fieldMask(F Rec::*field, std::type_identity_t<F> bits) {
  Rec clear{}, set{};
  clear.*field = F{};
  set.*field = bits;
  return std::bit_cast<uint64_t>(set) ^ std::bit_cast<uint64_t>(clear);
}

// The head word of a node: its flags, kind, direction, logical sides and whether it is keyed.
// The commit and the layout key read it whole.
struct NodeHead {
  uint32_t flags = 0;
  Kind kind = kindBox;
  uint8_t dir = 0;
  uint8_t logical = 0;
  bool hasKey = false;
};

// The marks the key walk, the placement, the commit and the clear read of every element, beside
// its box: the storage and seldom filled fields this pass filled (see ownsText and extrasSizing),
// how the layout gave the box (1 laid out, 2 restored from the memos of the last frame, 0 before
// either), exit marks, the attachment and the grid switch. The commit tests them as one word.
struct NodeBoxMarks {
  uint8_t owns = 0;
  uint8_t extras = 0;
  uint8_t laid = 0;
  uint8_t leaving = 0;
  bool ghosts = false;  // has exit-animating children
  uint8_t attach = 0;
  bool grid = false;
  uint8_t fit = 0;  // an image element's Fit
};

// Identity, tree, the box and its edges (every walk; the layout, the commit and the painter): the
// head and marks, the state and id, the links of the tree and the box's corner, then its size and
// edges, the layout memo of this build (layout/layout.cpp): the key of the subtree's layout inputs
// (0: its layout is not kept between frames) and the low bits of the frame the key was taken in
// (see frameStamp); then what the build writes: the depth and the pass.
struct NodeTree : NodeHead, NodeBoxMarks {
  State* st = nullptr;
  uint64_t id = 0;
  Node *parent = nullptr, *first = nullptr, *next = nullptr;
  float x = 0, y = 0;
  float w = 0, h = 0;
  std::array<float, 4> pad{}, border{};
  uint64_t layoutKey = 0;
  uint32_t layoutFrame = 0;
  int depth = 0;
  BuildContext* c = nullptr;
};

// The layout inputs every element has: the sizes, the insets, grow and shrink, the flex switches
// and alignments. The layout key hashes them as bytes (asWords).
struct NodeLayoutInputs {
  Length width, height;
  std::array<Length, 4> inset{};
  float grow = 0, shrink = 1;
  bool row = false, wrap = false, reverse = false, wrapReverse = false;
  Align justify = AlignAuto, align = AlignAuto, self = AlignAuto, alignContent = AlignAuto;
};
static_assert(sizeof(NodeLayoutInputs) == 6 * sizeof(Length) + 2 * sizeof(float) + 4 + 4 * sizeof(Align),
              "the layout inputs hold no padding");

// The painted marks the commit reads (its key holds them as one word): cursor, role, checked,
// hosted view, pose marks, back face.
struct NodePaintMarks {
  CursorChoice cursor = CursorChoice::None;
  ui::Role role = RoleAuto;  // accessibility role
  uint8_t checked = 0;       // 0 not checkable, 1 unchecked, 2 checked or selected, 3 mixed
  bool webView = false;      // hosts a native web view (punches a hole)
  bool poseSet = false;      // a pose is declared this frame
  bool reposed = false;      // the pose moved in the current repaint-only frame
  bool backface = false;
  bool originSet = false;
};

// The marks only the painter reads (its fold holds them as one word): fill kind, grayscale, border
// style, opacity set, effect layer, focus group.
struct NodeLookMarks {
  FillKind fill = FillKind::Background;
  bool gray = false;
  BorderStyle borderStyle = BorderSolid;
  bool opacitySet = false;
  bool effecting = false;  // painting into its own effect layer
  // focus group: arrow keys move within it; orient is an Orientation bit set
  bool group = false, groupSelects = false;
  Orientation orient = OrientNone;
};

// What the painter reads of every element's look: its opacity, corner radii and colours, folded
// as words (asWords).
struct NodeLook {
  float opacity = 0;
  std::array<float, 4> radius{};
  Color bg;
  Color borderC;
};
static_assert(sizeof(NodeLook) == 5 * sizeof(float) + 2 * sizeof(Color) && sizeof(NodeLook) % 8 == 0,
              "the look holds no padding");

// The hot plain fields of a node: what a pass over a plain element reads or writes. Every one
// copies as bytes, so clearing a node resets them all with one copy of the defaults. Grouped by
// the passes that read them: the tree, the box and the marks (every walk); the layout inputs (the
// layout and its key); what the commit and the painter read; then the pass and slot that made the
// node. What few elements fill (the world transform, the children's count, blur and fade) lives in
// the seldom filled records below.
struct NodeFields : NodeTree, NodeLayoutInputs, NodePaintMarks, NodeLookMarks, NodeLook {
  uint32_t epoch = 0;  // the build pass that made the node (the low bits of the engine's epoch)
  int32_t serial = 0;
};
static_assert(sizeof(NodeFields) == sizeof(NodeTree) + sizeof(NodeLayoutInputs) + sizeof(NodePaintMarks) +
                                        sizeof(NodeLookMarks) + sizeof(NodeLook) + 8,
              "the hot fields hold no padding: a clear and the tests compare them as bytes");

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
  extrasSizing = 0x1,    // NodeSizing: every setter of its fields marks it
  extrasLinks = 0x2,     // NodeLinks: the setters of the links mark it
  extrasScratch = 0x4,   // NodeScratch: the layout marks it when it measures the element
  extrasMeasured = 0x8,  // a measurement was asked for: the kept ones were taken (layout/layout.cpp)
  extrasWorld = 0x10,    // NodeWorld: written by setWorld once a world transform is set
  extrasKept = 0x20,     // its children are kept whole under inputs (Element::KeepWhole)
};

// The layout inputs few elements give: limits, basis, margins, aspect ratio, gaps, the grid cell
// and the grid alignments. The layout key hashes them as bytes (asWords).
struct NodeSizing {
  Length minW, minH, maxW, maxH;
  Length basis;
  std::array<float, 4> margin{};
  float aspect = 0;
  float gapX = 0, gapY = 0;
  GridCell cell;
  Align justifyItems = AlignAuto;
  Align justifySelf = AlignAuto;
  uint8_t unused[2]{};  // named so that the record has no padding: the layout key hashes its bytes
};
static_assert(sizeof(NodeSizing) == 5 * sizeof(Length) + 7 * sizeof(float) + sizeof(GridCell) + 4,
              "the seldom given layout inputs hold no padding");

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
  bool dismissed = false;      // a popover closed in this pass by its overlay shortcut or a press outside
  bool highlighted = false;    // an item shown as the current one of a list or menu
  std::array<int, 2> runes{};  // an inline element's character range within its parent text
  // scroll extents (layout of a scrolling element) and the scroll bars' insets
  double contentW = 0, contentH = 0;
  double scrollBase = 0;
  std::array<float, 4> barInset{};
  float blurR = 0;      // the element's blur radius (Blur); read through Node::blur()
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
  std::vector<Rect> frags;             // an inline element's text fragments (layout coordinates)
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
    return (owns & (ownsTail | ownsPose)) != 0 || kind != kindBox ||
           (flags & (flagScrollX | flagScrollY)) != 0 || poseSet || originSet;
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
  // The accessible label and description given in this pass (empty when none). They are held
  // apart from the rare record, under the same mark.
  const std::string& label() const {
    const NodeNames& m = names();
    return m.keptLabel != nullptr ? *m.keptLabel : m.label;
  }
  const std::string& description() const { return names().description; }
  const NodeNames& names() const;
  NodeNames& namesMut() {
    owns |= ownsRare;
    return rareSlot.useNames();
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
  Node* Label(const std::shared_ptr<const std::string>& kept);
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
  // How the element's value drag ended, in the pass after its end: true when a drop target took
  // the value (in this window or another window of the process), false when it was released
  // over no target or cancelled; none when no drag of the element ended since the last pass.
  std::optional<bool> DragOutcome();
  // Makes the element the source of native data drags; at most one options value.
  Node* DragDataFrom(std::function<transfer::Data()> fn,
                     const std::vector<transfer::DragOptions>& options = {});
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
// The empty texts, answered by names() of a node that sets none.
extern const NodeNames kNoNames;

// The defaults of NodeSizing, answered by sizing() of a node that gives none of them.
extern const NodeSizing kNoSizing;

inline const NodeSizing& Node::sizing() const { return (extras & extrasSizing) != 0 ? *this : kNoSizing; }

inline const NodeRare& Node::rare() const {
  const NodeRare* r = rareSet();
  return r != nullptr ? *r : kNoRare;
}

inline const NodeNames& RareSlot::names() const { return (live_ & liveNames) != 0 ? *names_ : kNoNames; }

inline const NodeNames& Node::names() const { return (owns & ownsRare) != 0 ? rareSlot.names() : kNoNames; }

void setDir(Node* n, bool rtl, bool explicitDir);
void swapLogical(Node* n);

}  // namespace navo::ui
