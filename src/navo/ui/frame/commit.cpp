// Commit of the laid-out tree: one depth-first walk that copies into each element's retained
// state what input routing, focus, scrolling and accessibility need until the next full frame,
// and rebuilds the hit list, the focus order with its scopes and the focus groups.
//
// Sections, in order:
//   scopes and groups            the focus group records, the scope an element opens
//   the commit                   Engine::commit; the united boxes of the hit runs
//   what the painter reads       the paint fold of an element's look and scroll bars
//   an element's own commit      hit entries and the element's state (commitOwn)
//   digests of kept subtrees     a kept subtree's part of the paint fold, taken on its own
//   keys of unchanged work       which elements' commits can be taken, and their keys
//   records of the last commit   finding, taking and keeping CommitRecs
//   subtrees that only moved     the moved key and commit of a subtree in a new place
//   list rows kept whole         a kept row's elements, states, hit entries and focus moved
//                                where they hold, its elements committed anew where not
//   the walk                     commitSubtree, commitPlaced, commitChild, commitChildren,
//                                commitElement
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/paint_inputs.h"
#include "navo/ui/frame/rects.h"
#include "navo/ui/motion/keyed.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/textinput.h"

namespace navo::ui {

namespace {

constexpr uint32_t kClipBits = flagScrollX | flagScrollY | flagClipX | flagClipY;

bool disabledNode(const Node* n) {
  for (; n != nullptr; n = n->parent)
    if ((n->flags & flagDisabled) != 0) return true;
  return false;
}

}  // namespace

// ---- scopes and groups ----

void Engine::enterScope(Node* n) {
  // A modal element opens its own scope; one visited later in the walk takes over the window's
  // modal, so the last modal in depth-first order is the one in force.
  if ((n->flags & flagModal) != 0) {
    focus.commitScope = FocusScope{n->id, 0, 0};
    focusState.modal = n->id;
    focus.modalLayer = 0;
    // A modal element in the overlay layer: the layer is the overlay root's child holding it.
    for (Node* a = n; a->parent != nullptr; a = a->parent) {
      if (a->parent == build.overlay) {
        focus.modalLayer = a->id;
        break;
      }
    }
  }
  // Content attached to another element lies in its anchor's modal scope.
  Node* anchor = n->popover != nullptr ? n->popover : n->placedOn();
  if (anchor != nullptr) {
    focus.commitScope = FocusScope{anchor->st != nullptr ? anchor->st->scope.modal : 0, anchor->id, 0};
  }
  // A focus group inside another opens no group of its own.
  if (n->group && focus.commitScope.group == 0) {
    focus.commitScope.group = n->id;
    if (focus.group(n->id) == nullptr)
      focus.groups.push_back(GroupInfo{n->id, n->orient, n->rtl(), n->groupSelects, 0});
  }
  if (n->st != nullptr) n->st->scope = focus.commitScope;
}

// ---- the commit ----

void Engine::commit(Node* root, float width, float height) {
  // Every element takes at most one whole-box entry, an inline element one per fragment. The
  // entries are written over those of the commit before last; the last commit's stay in the
  // list's kept entries for the subtrees that have not changed since.
  // The elements of subtrees kept whole were not built: room is made for their entries too.
  const size_t want = static_cast<size_t>(build.used) + 1 + commitCache.wholes.entries;
  const size_t keptRuns = hitList.begin(want);
  commitCache.begin(want);
  webViews.places.clear();
  commitCache.posed.clear();
  focus.beginCommit();
  focusState.modal = 0;
  commitCache.page = 0;
  paintReuse.beginCommit();
  if (root != nullptr) {
    if (commitCache.placeInCommit) {
      const PlaceOrigin kids = placeSelf(root, 0, 0);
      commitElement(root, false, Rect{0, 0, width, height}, &kids);
    } else {
      commitElement(root, false, Rect{0, 0, width, height});
    }
  }
  commitCache.placeInCommit = false;
  hitList.finish(keptRuns);
  commitCache.sharedStates = false;
  overlays.arrange();
  focusState.noteGroups();
}

void CommitCache::begin(size_t want) {
  number++;
  at = 0;
  displaced.clear();
  if (recs.size() < want) recs.resize(want);
  if (static_cast<uint32_t>(number) == 0) {
    std::fill(recs.begin(), recs.end(), CommitRec{});
    std::fill(keptHits.begin(), keptHits.end(), KeptHitsRec{});
  }
}

void CommitCache::forget(const State* st) {
  if (st->commitSlot < recs.size() && recs[st->commitSlot].st == st) recs[st->commitSlot] = {};
}

const CommitRec* CommitCache::moved(const State* st, uint32_t at) const {
  const uint32_t p = st->commitSlot, last = static_cast<uint32_t>(number - 1);
  if (p >= recs.size()) return nullptr;
  const CommitRec& r = recs[p];
  if (r.st == st && r.number == last) return &r;
  if (p > at) return nullptr;
  auto it = std::lower_bound(displaced.begin(), displaced.end(), p,
                             [](const std::pair<uint32_t, CommitRec>& d, uint32_t q) { return d.first < q; });
  return it != displaced.end() && it->first == p && it->second.st == st ? &it->second : nullptr;
}

// ---- what the painter reads ----

namespace {

template <typename T>
uint64_t wordOf(const T& v) {
  static_assert(sizeof(T) == 8);
  uint64_t w;
  std::memcpy(&w, &v, 8);
  return w;
}

// Marks folded into the paint key: an element committed on its own, an unchanged subtree or leaf
// taken by its key, and the end of an element's children (with the mark of whether an element has
// children, the order of the folds gives the tree's shape).
constexpr uint64_t kPaintOwn = 0x6A09E667F3BCC909ull, kPaintTaken = 0xBB67AE8584CAA73Bull,
                   kPaintEnd = 0x3C6EF372FE94F82Bull;

uint64_t rgba(Color c) {
  return static_cast<uint64_t>(c.R) | static_cast<uint64_t>(c.G) << 8 | static_cast<uint64_t>(c.B) << 16 |
         static_cast<uint64_t>(c.A) << 24;
}

uint64_t wide(WideRGB a, int16_t b) {
  return static_cast<uint64_t>(static_cast<uint16_t>(a.r)) |
         static_cast<uint64_t>(static_cast<uint16_t>(a.g)) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(a.b)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(b)) << 48;
}

[[gnu::always_inline]] inline uint64_t colorsOf(uint64_t h, Color a, Color b) {
  h = mixIn(h, rgba(a) | rgba(b) << 32);
  if (!a.wide.Empty() || !b.wide.Empty()) {
    h = mixIn(h, wide(a.wide, b.wide.r));
    h = mixIn(h, wide(WideRGB{b.wide.g, b.wide.b, 0}, 1));
  }
  return h;
}

uint64_t bytesOf(std::string_view v) { return std::hash<std::string_view>{}(v); }

}  // namespace

// Folds into h an element's own text style (the painter resolves each text's style from the
// element and those above it, each of which is folded). The colours and texts differ from their
// defaults only while their bits of set say they were given, so those not given are not read.
// The values before the colours are hashed as their four words.
[[gnu::noinline]] uint64_t styleInputs(const TextStyle& s, uint64_t h) {
  const uint32_t set = s.set;
  const auto w = asWords<TextStyleScalars>(s);
  h = mixIn(h, w[0]);
  h = mixIn(h, w[1]);
  h = mixIn(h, w[2]);
  h = mixIn(h, w[3]);
  if ((set & (tsColor | tsDecoColor)) != 0) h = colorsOf(h, s.color, s.decoColor);
  if ((set & (tsBackground | tsSelection)) != 0) h = colorsOf(h, s.background, s.selection);
  if ((set & tsFamily) != 0) h = mixIn(h, bytesOf(s.family));
  if ((set & tsFeatures) != 0) h = mixIn(h, bytesOf(s.features));
  if ((set & tsLang) != 0) h = mixIn(h, bytesOf(s.lang));
  return h;
}

// Folds into h a text element's text and its line limits.
uint64_t textInputs(const Node* n, uint64_t h) {
  h = mixIn(h, bytesOf(n->text));
  return mixIn(h, static_cast<uint64_t>(static_cast<uint32_t>(n->maxLines)) |
                      static_cast<uint64_t>(n->single) << 32 | static_cast<uint64_t>(n->noWrap) << 40);
}

namespace {

// Folds into h the shadows of an element, its own text style and its text with its line limits;
// sets unkeyed when it paints a gradient of its own. textKeyed says that a layout key the caller
// folds holds the text and its line limits already (the key of a text's layout holds both).
[[gnu::noinline]] uint64_t rarerPaintInputs(const Node* n, uint64_t h, bool textKeyed, bool& unkeyed) {
  if ((n->owns & ownsPaints) != 0) {
    if (n->grads != nullptr) unkeyed = true;
    for (const BoxShadow& sh : n->shadows) {
      h = mixIn(h, wordOf(std::array<float, 2>{sh.x, sh.y}));
      h = mixIn(h, wordOf(std::array<float, 2>{sh.blur, sh.spread}));
      h = colorsOf(h, sh.color, Color{0, 0, 0, sh.inset ? uint8_t{1} : uint8_t{0}, {}});
    }
  }
  if ((n->owns & ownsStyle) != 0) h = styleInputs(n->ts, h);
  if (n->kind == kindText && !textKeyed) h = textInputs(n, h);
  // A text's ellipsis, which its layout is made with.
  if (n->kind == kindText) {
    if (const NodeRare* r = n->rareSet(); r != nullptr && !r->ellipsis.empty())
      h = mixIn(h, bytesOf(r->ellipsis));
  }
  return h;
}

// Folds into h what an icon paints besides its box, look and text colour: its document (by its
// process-wide id, which no other document takes) and its rotation.
[[gnu::noinline]] uint64_t iconInputs(const Node* n, uint64_t h) {
  h = mixIn(h, n->svg != nullptr ? n->svg->id : 0);
  return mixIn(h, std::bit_cast<uint32_t>(n->rotate));
}

// The painted marks of a node are read as words (asWord): the head (flags, kind, direction,
// logical sides, keyed), the marks beside the box (owns, extras, laid, leaving, ghosts,
// attachment, grid, fit), the commit's marks (cursor, role, checked, hosted view, pose marks, back
// face) and the painter's (fill kind, grayscale, border style, opacity set, effect layer, focus
// group), then the look (opacity, corner radii and colours) as its five words. The commit's key
// holds the head and the commit's marks, and the painter's fold holds that key. Blur is not
// folded: a blurred element is unkeyed.
[[gnu::always_inline]] inline uint64_t boxMarks(const Node* n) { return asWord<NodeBoxMarks>(*n); }
[[gnu::always_inline]] inline uint64_t commitMarks(const Node* n) { return asWord<NodePaintMarks>(*n); }
[[gnu::always_inline]] inline uint64_t lookMarks(const Node* n) { return asWord<NodeLookMarks>(*n); }

// The fields of those words the tests below read, by name.
constexpr uint64_t kKindMark = fieldMask(&NodeHead::kind, static_cast<Kind>(0xFF));
constexpr uint64_t ownsMark(uint8_t bits) { return fieldMask(&NodeBoxMarks::owns, bits); }
constexpr uint64_t extrasMark(uint8_t bits) { return fieldMask(&NodeBoxMarks::extras, bits); }
constexpr uint64_t kLeavingMark = fieldMask(&NodeBoxMarks::leaving, 0xFF);
constexpr uint64_t kGhostsMark = fieldMask(&NodeBoxMarks::ghosts, true);
constexpr uint64_t kWebViewMark = fieldMask(&NodePaintMarks::webView, true);
constexpr uint64_t kPoseSetMark = fieldMask(&NodePaintMarks::poseSet, true);
constexpr uint64_t kBackfaceMark = fieldMask(&NodePaintMarks::backface, true);
constexpr uint64_t kEffectingMark = fieldMask(&NodeLookMarks::effecting, true);
constexpr uint64_t kGroupMark = fieldMask(&NodeLookMarks::group, true);

// The kind paintLook takes for an element that is not known to be plain: none.
constexpr unsigned kNotPlain = 0x100;

// Whether the painting of n reads what no key holds: seldom set properties that paint (custom
// painting without a key, restyling, effects, the gradients and stripes of the rare record), pictures, inline
// elements, dividers and debug outlines, exit ghosts, hidden back faces, a selection. (A colour
// transition makes the whole frame unkeyed, and a hosted view is never taken from the last commit:
// commitOwn reads those of the state.)
// Whether the rare record of n holds what the painter reads: its fills, effects, materials,
// custom painting and restyling, content transitions, an ellipsis, pieces, a pose, a hosted view
// or a toolbar's overflow. A record of accessibility and input properties alone (a label, a role)
// paints nothing: the frame stays keyed.
[[gnu::noinline]] bool rarePaints(const Node* n) {
  const NodeRare* r = n->rareSet();
  if (r == nullptr) return false;
  return n->fill != FillKind::Background || r->effect != nullptr || r->material != nullptr || r->styleFn ||
         ((r->paintFn || r->paintAfterFn) && r->paintKey == 0) || r->contentSet ||
         (!r->ellipsis.empty() && n->kind != kindText) || r->spans != nullptr || n->poseSet ||
         r->web != nullptr || r->overflow != nullptr || !r->overflowHidden.empty();
}

[[gnu::always_inline]] inline bool paintUnkeyable(const Node* n) {
  // The exit marks, back face and effect layer, read as words, and a rare record that paints.
  if ((boxMarks(n) & (kLeavingMark | kGhostsMark)) != 0 || (commitMarks(n) & kBackfaceMark) != 0 ||
      (lookMarks(n) & kEffectingMark) != 0) {
    return true;
  }
  if ((boxMarks(n) & ownsMark(ownsRare)) != 0 && rarePaints(n)) return true;
  const uint32_t flags = n->flags;
  // An icon paints its document's mask in the resolved text colour and an input its engine's text
  // (paintLook folds the document and rotation, and the engine's key, or marks an input without
  // one unkeyed); a picture reads what no key holds.
  if (n->kind == kindImage || (flags & (flagDebug | flagDividers)) != 0 || n->blur() > 0) return true;
  if (n->kind == kindText && n->first != nullptr) return true;
  // Pieces paint their own colours, which no key holds.
  if (n->kind == kindText && n->rareSet() != nullptr && n->rareSet()->spans != nullptr) return true;
  return (flags & flagSelectable) != 0 && n->st != nullptr && n->st->selection != nullptr;
}

// The head word of n (flags, kind, direction, logical sides and whether keyed) with whether it has
// children in the top bit (the keyed mark is 0 or 1), and the first word of its marks.
static_assert(sizeof(NodeHead::hasKey) == 1 && fieldMask(&NodeHead::hasKey, true) == uint64_t{1} << 56,
              "the top bit of the head word is free");
[[gnu::always_inline]] inline uint64_t headWord(const Node* n) {
  return asWord<NodeHead>(*n) | static_cast<uint64_t>(n->first != nullptr) << 63;
}
[[gnu::always_inline]] inline uint64_t marksWord(const Node* n) { return commitMarks(n); }

// Folds into h what the painter reads of n itself besides its box, state, edges, head and first
// marks word (which the commit's keys hold): the rest of its marks, its radii and colours, its
// shadows, text style and text; sets unkeyed when n paints what no key holds. textKeyed: as for
// rarerPaintInputs. Plain is the kind of n when n is plain (plainBox, plainText): it paints nothing
// no key holds, has no pose to fade it, is not focusable and has no shadows, so those are not
// tested; a plain box has no text style or text either.
template <unsigned Plain = kNotPlain>
[[gnu::always_inline]] inline uint64_t paintLook(const Node* n, uint64_t h, bool textKeyed, bool& unkeyed) {
  constexpr bool plain = Plain != kNotPlain;
  if (!plain && paintUnkeyable(n)) unkeyed = true;
  // Two independent lanes halve the chain of multiplications. The words are read one by one, each
  // straight into its fold.
  const auto look = asWords<NodeLook>(*n);
  uint64_t a = mixIn(h, lookMarks(n));
  uint64_t b = mixIn(kPaintEnd, plain ? 0 : std::bit_cast<uint32_t>(n->poseFade()));
  a = mixIn(a, look[0]);
  b = mixIn(b, look[1]);
  a = mixIn(a, look[2]);
  b = mixIn(b, look[3]);
  a = mixIn(a, look[4]);
  h = mixIn(a, b);
  if (Plain == kindBox) return h;
  if (Plain == kindText) {
    // What rarerPaintInputs folds of a text without shadows.
    if ((n->owns & ownsStyle) != 0) h = styleInputs(n->ts, h);
    return textKeyed ? h : textInputs(n, h);
  }
  // The focus ring shows on the focused element.
  if ((n->flags & flagFocusable) != 0) h = mixIn(h, n->id);
  if ((n->owns & (ownsPaints | ownsStyle)) != 0 || n->kind == kindText)
    h = rarerPaintInputs(n, h, textKeyed, unkeyed);
  if (n->kind == kindIcon) h = iconInputs(n, h);
  // The key the element gives its custom drawing.
  if ((n->owns & ownsRare) != 0) {
    if (const NodeRare* r = n->rareSet(); r != nullptr && r->paintKey != 0) h = mixIn(h, r->paintKey);
  }
  if (n->kind == kindTextInput) {
    const uint64_t input = inputPaintKey(n);
    if (input == 0) unkeyed = true;
    h = mixIn(h, input);
  }
  return h;
}

// Folds into h what the scroll bars of the scrolling element n show: whether the pointer is over
// it or drags its bar, its offsets, content extents and bar insets, and the bar's theme.
[[gnu::noinline]] uint64_t scrollInputs(const Engine& e, const Node* n, uint64_t h) {
  bool hovered = std::find(e.pointer.hover.begin(), e.pointer.hover.end(), n->id) != e.pointer.hover.end();
  bool dragged = n->st != nullptr && e.pointer.scrollDrag.st == n->st;
  h = mixIn(h, static_cast<uint64_t>(hovered) | static_cast<uint64_t>(dragged) << 1);
  if (!hovered && !dragged) return h;
  h = mixIn(h, wordOf(n->contentW));
  h = mixIn(h, wordOf(n->contentH));
  h = mixIn(h, wordOf(std::array<float, 2>{n->barInset[0], n->barInset[1]}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->barInset[2], n->barInset[3]}));
  if (n->st != nullptr) {
    h = mixIn(h, wordOf(n->st->scrollX));
    h = mixIn(h, wordOf(n->st->scrollY));
  }
  if (dragged) {
    h = mixIn(h, wordOf(e.pointer.scrollDrag.contentW));
    h = mixIn(h, wordOf(e.pointer.scrollDrag.contentH));
    h = mixIn(h, e.pointer.scrollDrag.horizontal);
  }
  return h;
}

}  // namespace

// ---- an element's own commit ----

namespace {

// What the commit of one element leaves for its children and for its end: whether it is hidden,
// the clip of its children, and when it opened a scope or page, those in force before.
struct Committed {
  bool hide = false;
  bool opens = false;
  Rect inner;
  FocusScope scope;
  uint64_t page = 0;
};

// The keys a leaf's commit took of it (OwnKeys::commit is 0 when it took none): the commit's, which
// holds its head, edges, state, box and first marks word, and the painter's of the rest of its look.
struct OwnKeys {
  uint64_t commit = 0, paint = 0;
};

// What the painter reads of the element n: its own inputs, state, box, edges and world transform,
// and of a scrolling element what its scroll bars show, folded into the frame's paint key. keys: as
// for commitOwn; a leaf's keys hold all but the last two. Once the commit met an element no key
// holds the frame's paint is not kept (paintKey), and the fold is not taken further.
[[gnu::always_inline]] inline void foldOwnPaint(Engine& e, Node* n, OwnKeys keys) {
  if (e.paintReuse.unkeyed) return;
  const uint32_t flags = n->flags;
  uint64_t h = mixIn(e.paintReuse.fold, kPaintOwn);
  if (keys.commit != 0) {
    h = mixIn(mixIn(h, keys.commit), keys.paint);
  } else {
    h = mixIn(h, headWord(n));
    h = mixIn(h, marksWord(n));
    h = paintLook(n, h, false, e.paintReuse.unkeyed);
    h = mixIn(h, reinterpret_cast<uintptr_t>(n->st));
    h = mixIn(h, wordOf(std::array<float, 2>{n->x, n->y}));
    h = mixIn(h, wordOf(std::array<float, 2>{n->w, n->h}));
    for (int i = 0; i < 4; i += 2) {
      h = mixIn(h, wordOf(std::array<float, 2>{n->pad[i], n->pad[i + 1]}));
      h = mixIn(h, wordOf(std::array<float, 2>{n->border[i], n->border[i + 1]}));
    }
  }
  if (n->world().Set) {
    const scene::Affine& m = n->world();
    h = mixIn(h, wordOf(std::array<float, 2>{m.A, m.B}));
    h = mixIn(h, wordOf(std::array<float, 2>{m.C, m.D}));
    h = mixIn(h, wordOf(std::array<float, 2>{m.X, m.Y}));
    h = mixIn(h, wordOf(std::array<float, 2>{m.G, m.H}));
  }
  if ((flags & (flagScrollX | flagScrollY)) != 0) h = scrollInputs(e, n, h);
  e.paintReuse.fold = h;
}

// The element's own part of the commit: its state, hit entry and focus order entry. keys: those
// taken of n already, which the painter's fold takes instead of reading n again.
[[gnu::always_inline]] inline Committed commitOwn(Engine& e, Node* n, bool hidden, Rect clip,
                                                  OwnKeys keys = {}) {
  Node* parent = n->parent;
  const uint32_t flags = n->flags;
  State* st = n->st;
  // Most elements open no scope and no page: they lie in those in force, which their own
  // children restore when done.
  Committed o;
  o.opens = (flags & (flagModal | flagRouterPage)) != 0 || n->popoverOn() != nullptr ||
            n->placedOn() != nullptr || n->group;
  if (!o.opens) {
    st->scope = e.focus.commitScope;
    st->page = e.commitCache.page;
    st->anchor = 0;
  } else {
    o.scope = e.focus.commitScope;
    o.page = e.commitCache.page;
    e.enterScope(n);
    st->page = e.commitCache.page;
    if ((flags & flagRouterPage) != 0) e.commitCache.page = n->id;
    st->anchor = n->popover != nullptr ? n->popover->id : (n->placedOn() != nullptr ? n->placeOn->id : 0);
  }

  // World transform: the parent's after the element's own; the root and the overlay root take
  // their own alone.
  if (n->poseSet) samplePose(e, n);
  if (!n->posed() && !n->transformed() && (parent == nullptr || !parent->world().Set)) {
    // Nothing above or at the element is transformed: its world transform is its own unset one.
    n->setWorld(n->ownTransform());
  } else {
    scene::Affine own = n->transformAt(n->x, n->y);
    n->setWorld(parent == nullptr || n == e.build.overlay || !parent->world().Set ? own
                                                                                  : parent->world().Mul(own));
  }
  st->world = n->world();

  st->clips = (flags & kClipBits) != 0;
  if (st->clips) {
    auto [r, radii] = clipRect(n);
    st->clipRect = r;
    st->clipRadii = radii;
  } else {
    st->clipRect = {};
    st->clipRadii = {};
  }

  st->x = n->x;
  st->y = n->y;
  st->w = n->w;
  st->h = n->h;
  const State* up = parent != nullptr ? parent->st : nullptr;
  st->parent = up != nullptr ? up->id : 0;
  st->flags = flags | (up != nullptr ? (up->flags & flagDisabled) : 0);
  st->rtl = n->rtl();
  st->cursor = n->cursor;
  st->webView = n->webView;
  st->role = n->role;
  st->checked = n->checked;
  // Most elements have no input callbacks: copying an empty function is skipped.
  const NodeRare* rareSet = n->rareSet();
  if (rareSet != nullptr) {
    const NodeRare& rare = *rareSet;
    // Most elements hand no input off: their states keep the defaults and are not read here.
    bool handOff = rare.inputFn || rare.keyFirstFn || rare.textClient != nullptr || rare.caret != Rect{};
    if (handOff || st->handOff) {
      st->input = rare.inputFn;
      st->keyFirst = rare.keyFirstFn;
      st->caret = rare.caret;
      st->textClient = rare.textClient;
      st->handOff = handOff;
    }
    st->takesText = rare.takesText;
    st->noIME = rare.noIME;
    if (rare.web != nullptr) st->web = rare.web;
  } else {
    if (st->handOff) {
      st->input = nullptr;
      st->keyFirst = nullptr;
      st->caret = kNoRare.caret;
      st->textClient = nullptr;
      st->handOff = false;
    }
    st->takesText = kNoRare.takesText;
    st->noIME = kNoRare.noIME;
  }
  if (st->cursor == CursorChoice::None && (flags & flagEditable) != 0) st->cursor = Choose(CursorText);

  Rect box{n->x, n->y, n->w, n->h};
  Rect vis = intersect(n->world().Set ? transformRect(n->world(), box) : box, clip);
  st->vx = vis.X;
  st->vy = vis.Y;
  st->vw = vis.W;
  st->vh = vis.H;
  float padL = n->pad[sideLeft] + n->border[sideLeft], padT = n->pad[sideTop] + n->border[sideTop];
  st->cx = n->x + padL;
  st->cy = n->y + padT;
  st->cw =
      std::max(0.f, n->w - n->pad[sideLeft] - n->border[sideLeft] - n->pad[sideRight] - n->border[sideRight]);
  st->ch =
      std::max(0.f, n->h - n->pad[sideTop] - n->border[sideTop] - n->pad[sideBottom] - n->border[sideBottom]);
  if ((flags & (flagScrollX | flagScrollY)) != 0) {
    st->contentW = n->contentW;
    st->contentH = n->contentH;
    st->barInset = n->barInset;
  }

  o.hide = hidden || (flags & (flagInvisible | flagInert)) != 0 || (n->backface && n->transform.facesAway());
  if (o.hide) {
    st->vw = st->vh = 0;
    if (e.focusState.focused == n->id) e.focusState.focused = 0;
  }

  // A web view's placement is noted before its own hit record, so later hits are known to cover it.
  if (st->web != nullptr) {
    e.commitCache.readWeb = true;
    e.webViews.note(n, o.hide, clip, e.schedule.painted.scale, e.hitList.count);
  }

  if ((flags & flagPassThrough) == 0 && !o.hide) {
    HitBox quick{st->vx - 1, st->vy - 1, st->vx + st->vw + 1, st->vy + st->vh + 1};
    if (parent != nullptr && parent->kind == kindText) {
      for (const Rect& f : n->frags) e.hitList.add(Hit{st, f, flags}, f == box ? quick : kWholePlane);
    } else {
      e.hitList.add(Hit{st, box, flags}, quick);
    }
  }

  if ((flags & flagFocusable) != 0 && !o.hide && !disabledNode(n)) {
    e.focus.order.push_back(n->id);
    e.focus.scopes.push_back(e.focus.commitScope);
    if (e.focus.commitScope.group != 0 && n->checked == 2 && (n->role == RoleRadio || n->role == RoleTab)) {
      GroupInfo* g = e.focus.group(e.focus.commitScope.group);
      if (g != nullptr && g->checked == 0) g->checked = n->id;
    }
  }

  o.inner = clip;
  if (st->clips) o.inner = intersect(transformRect(n->world(), st->clipRect), clip);

  // A hosted view punches a hole; a colour transition the frame's key already refuses.
  if (st->web != nullptr) e.paintReuse.unkeyed = true;
  foldOwnPaint(e, n, keys);
  return o;
}

}  // namespace

// ---- digests of kept subtrees ----

namespace {

// The seed of a kept subtree's digest.
constexpr uint64_t kDigestSeed = 0x1F83D9ABFB41BD6Bull;

// The record of c when the painter keeps the paint of c's subtree of its own accord
// (Painter::keptSubtree), or null. Such a subtree's part of the paint fold is taken on its own in
// every frame, whether the painter tries it in this one or not: the frame's fold, which takes it
// as one word, is then made the same way from one frame to the next, and a frame that paints what
// the last one did keeps its list (PaintReuse::keep).
[[gnu::always_inline]] inline RowPaint* digestedSubtree(const Node* c) {
  if (c->first == nullptr || c->st == nullptr) return nullptr;
  RowPaint* rp = c->st->rowPaint.get();
  return rp != nullptr && rp->subtree ? rp : nullptr;
}

// Digests of kept leaf texts: the record of leaf text c when the painter keeps its paint of its
// own accord (Painter::keptSubtree: a text of the chrome, whose glyphs cost more to paint than to
// fold), or null. Without a digest the painter folds each such text, its style and the hash of
// its string, in every frame it appends it. The leaf's commit folds all of that already: its
// digest is taken from the same words beside the frame's fold, which takes them as before, so
// the frame's fold does not change when the painter starts keeping a text (a subtree's digest
// stands in its fold as one word, and the frame after the painter first keeps one walks again).
[[gnu::always_inline]] inline RowPaint* digestedText(const Node* c) {
  if (c->kind != kindText || c->st == nullptr) return nullptr;
  RowPaint* rp = c->st->rowPaint.get();
  return rp != nullptr && rp->subtree ? rp : nullptr;
}

// Whether the painter may append the stretch of rp's subtree in this frame (it holds one, and its
// wait is over, RowPaint::retryAt): where the frame's fold was left (an element no key holds came
// before), the subtree's digest is then taken on all the same.
[[gnu::always_inline]] inline bool digestWanted(const RowPaint& rp, uint64_t frame) {
  return rp.rec.kept && frame >= rp.retryAt;
}

// Digest in place of the painter's fold: commits the subtree of a kept subtree's record rp through
// commit, the part of the paint fold it adds taken from a seed of its own and noted for the
// painter (0 when an element of the subtree paints what no key holds, or the frame's fold was
// left and the painter does not want it); the frame's fold takes it as one word. moved: the
// subtree lies elsewhere than in the last commit, so that its digest, which holds its place, is
// not the one its stretch was found under, and is not taken where the frame's fold was left.
template <typename Commit>
[[gnu::always_inline]] inline void digested(Engine& e, RowPaint& rp, bool moved, Commit&& commit) {
  PaintReuse& reuse = e.paintReuse;
  const uint64_t fold = reuse.fold;
  const bool unkeyed = reuse.unkeyed;
  reuse.fold = kDigestSeed;
  if (!moved && digestWanted(rp, e.frame)) reuse.unkeyed = false;
  commit();
  const uint64_t digest = reuse.fold == 0 ? 1 : reuse.fold;
  rp.digest = reuse.unkeyed ? 0 : digest;
  rp.digestFrame = e.frame;
  reuse.fold = mixIn(fold, digest);
  reuse.unkeyed = unkeyed || reuse.unkeyed;
}

}  // namespace

// ---- keys of unchanged work ----

namespace {

constexpr uint32_t kUnkeptFlags =
    kClipBits | flagFocusable | flagModal | flagRouterPage | flagInvisible | flagInert;

// Whether the commit of n reads only its node's fields, its state and what is in force around it:
// not its own transform or pose, clips, focus, scopes, rare properties or a hosted view, and it
// is not hidden.
[[gnu::always_inline]] inline bool plainCommit(const Node* n) {
  if ((n->flags & kUnkeptFlags) != 0 || n->popoverOn() != nullptr) return false;
  // A subtree kept whole links its kept elements in its own commit, which is never taken whole
  // with its parent's.
  if ((n->extras & extrasKept) != 0) return false;
  // Only an out-of-flow element with links is placed on another, and not one whose box the layout
  // restored from its memos (laid 2): its layout was keyed, which placing it on another forbids.
  // Those leave the links' line unread.
  if (n->laid != 2 && n->placedOn() != nullptr) return false;
  // The common element: no rare record, transform or pose owned, no pose, hosted view or group.
  if ((boxMarks(n) & ownsMark(ownsRare | ownsTransform | ownsPose)) == 0 &&
      (commitMarks(n) & (kWebViewMark | kPoseSetMark)) == 0 && (lookMarks(n) & kGroupMark) == 0) {
    return true;
  }
  return n->rareSet() == nullptr && !n->transformed() && !n->posed() && !n->poseSet && !n->group &&
         !n->webView;
}

// The bits of the head word, the marks beside the box, the commit's marks and the painter's that
// a plain element has clear: the flags plainCommit and paintUnkeyable test and focusable, the
// records and storage that plainCommit and paintUnkeyable read and the shadows and gradients
// (rare, transform, pose, blur, paints; links), exit marks, a hosted view, a declared pose, a back
// face, an effect layer and a focus group.
constexpr uint64_t kPlainHead =
    fieldMask(&NodeHead::flags, kUnkeptFlags | flagDebug | flagDividers | flagSelectable);
constexpr uint64_t kPlainBoxMarks = ownsMark(ownsRare | ownsTransform | ownsPose | ownsTail | ownsPaints) |
                                    extrasMark(extrasLinks | extrasKept) | kLeavingMark | kGhostsMark;
constexpr uint64_t kPlainMarks = kWebViewMark | kPoseSetMark | kBackfaceMark;
constexpr uint64_t kPlainLook = kEffectingMark | kGroupMark;

// The bits of those four words that n has set and a plain element has clear (none: it may be plain).
[[gnu::always_inline]] inline uint64_t unplainMarks(const Node* n) {
  return (asWord<NodeHead>(*n) & kPlainHead) | (boxMarks(n) & kPlainBoxMarks) |
         (commitMarks(n) & kPlainMarks) | (lookMarks(n) & kPlainLook);
}

// Whether n is a plain box, or a plain text without inline children: plainCommit, not
// paintUnkeyable, and with nothing more for paintLook to read than its hot words (and a text's
// style and text): paintLook<kindBox> or paintLook<kindText>. Four words tested at once instead of
// each field on its own.
static_assert(kindBox == 0);
[[gnu::always_inline]] inline bool plainBox(const Node* n) {
  return (unplainMarks(n) | (asWord<NodeHead>(*n) & kKindMark)) == 0;
}
[[gnu::always_inline]] inline bool plainText(const Node* n) {
  return unplainMarks(n) == 0 && n->kind == kindText && n->first == nullptr;
}

// Folds into h the state, box and first marks word of n (its cursor, role and checked mark among
// them), which the commit reads besides the fields its layout key holds.
[[gnu::always_inline]] inline uint64_t ownInputs(const Node* n, uint64_t h) {
  h = mixIn(h, reinterpret_cast<uintptr_t>(n->st));
  h = mixIn(h, wordOf(std::array<float, 2>{n->x, n->y}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->w, n->h}));
  return mixIn(h, marksWord(n));
}

// Folds into h what the commit reads of each element of n's subtree beyond its layout key; 0 when
// one is not plainCommit. Folds into paint what the painter reads of them besides: their heads (the
// mark of children among them) and looks. The layout key of the subtree, which the caller folds,
// holds the texts of its text elements.
[[gnu::always_inline]] inline bool elementInputs(const Node* n, uint64_t& h, uint64_t& paint, bool& unkeyed) {
  // The paint fold is left once unkeyed (see commitOwn).
  if (plainBox(n)) {
    h = ownInputs(n, h);
    if (!unkeyed) paint = paintLook<kindBox>(n, mixIn(paint, headWord(n)), true, unkeyed);
    return true;
  }
  if (plainText(n)) {
    h = ownInputs(n, h);
    if (!unkeyed) paint = paintLook<kindText>(n, mixIn(paint, headWord(n)), true, unkeyed);
    return true;
  }
  if (!plainCommit(n)) return false;
  h = ownInputs(n, h);
  if (!unkeyed) paint = paintLook(n, mixIn(paint, headWord(n)), true, unkeyed);
  return true;
}

uint64_t commitInputs(const Node* n, uint64_t h, uint64_t& paint, bool& unkeyed, uint64_t frame);

// commitInputs of c, a kept subtree's element (its record rp) in a keyed subtree: its key and paint
// fold are taken from seeds of their own, its layout key with them, and noted as its digest (see
// digested), then folded into h and paint as one word each. The painter finds the digest when the
// subtree around it is taken whole, which walks no element of it.
[[gnu::noinline]] uint64_t digestInputs(const Node* c, uint64_t h, uint64_t& paint, bool& unkeyed,
                                        RowPaint& rp, uint64_t frame) {
  bool off = digestWanted(rp, frame) ? false : unkeyed;
  uint64_t p = kDigestSeed;
  const uint64_t k = commitInputs(c, mixIn(kDigestSeed, c->layoutKey), p, off, frame);
  rp.digest = k == 0 || off ? 0 : mixIn(k, p);
  rp.digestFrame = frame;
  if (k == 0) return 0;
  unkeyed = unkeyed || off;
  paint = mixIn(paint, p);
  h = mixIn(h, k);
  return h == 0 ? 1 : h;
}

// The digest of c, a kept leaf text (its record rp) in a keyed subtree, taken from seeds of its own
// beside the subtree's fold (see digestedText), its edges with it, which the subtree's layout key
// holds for the subtree's fold. Its text is the one its layout key holds: with no key, or where
// the frame's fold was left and the painter does not want it, none is taken.
[[gnu::noinline]] void textDigestInputs(const Node* c, RowPaint& rp, bool unkeyed, uint64_t frame) {
  bool off = (digestWanted(rp, frame) ? false : unkeyed) || c->layoutKey == 0;
  uint64_t h = mixIn(kDigestSeed, c->layoutKey), p = kDigestSeed;
  for (int i = 0; i < 4; i += 2) {
    h = mixIn(h, wordOf(std::array<float, 2>{c->pad[i], c->pad[i + 1]}));
    h = mixIn(h, wordOf(std::array<float, 2>{c->border[i], c->border[i + 1]}));
  }
  const bool plain = !off && elementInputs(c, h, p, off);
  rp.digest = plain && !off ? mixIn(h == 0 ? 1 : h, p) : 0;
  rp.digestFrame = frame;
}

uint64_t commitInputs(const Node* n, uint64_t h, uint64_t& paint, bool& unkeyed, uint64_t frame) {
  if (!elementInputs(n, h, paint, unkeyed)) return 0;
  if (n->first == nullptr) return h == 0 ? 1 : h;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (c->first == nullptr) {
      // A leaf is folded here, without a call of its own; a text's state is read for the record
      // the painter may keep of it.
      if (RowPaint* rp = digestedText(c)) [[unlikely]]
        textDigestInputs(c, *rp, unkeyed, frame);
      if (!elementInputs(c, h, paint, unkeyed)) return 0;
      if (h == 0) h = 1;
    } else if (RowPaint* rp = digestedSubtree(c)) [[unlikely]] {
      h = digestInputs(c, h, paint, unkeyed, *rp, frame);
      if (h == 0) return 0;
    } else {
      h = commitInputs(c, h, paint, unkeyed, frame);
      if (h == 0) return 0;
    }
  }
  paint = mixIn(paint, kPaintEnd);
  return h == 0 ? 1 : h;
}

// The key of a leaf's commit from the key of what is in force at it: its head, padding and border
// widths and its own inputs; 0 when it is not plainCommit. Folds into paint what the painter reads
// of it besides (paintLook), which is all it reads of the leaf but its world transform: the key and
// paint serve the painter's fold whether the leaf's last commit is taken or not. A text leaf's
// layout key, when it has one, holds its text.
[[gnu::always_inline]] inline uint64_t leafInputs(const Node* n, uint64_t h, uint64_t& paint, bool& unkeyed) {
  const bool plain = plainBox(n);
  if (!plain && !plainCommit(n)) return 0;
  h = mixIn(h, headWord(n));
  h = mixIn(h, wordOf(std::array<float, 2>{n->pad[0], n->pad[1]}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->pad[2], n->pad[3]}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->border[0], n->border[1]}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->border[2], n->border[3]}));
  h = ownInputs(n, h);
  if (plain) {
    if (!unkeyed) paint = paintLook<kindBox>(n, paint, false, unkeyed);
    return h == 0 ? 1 : h;
  }
  bool textKeyed = false;
  if (n->kind == kindText && n->layoutKey != 0) {
    h = mixIn(h, n->layoutKey);
    textKeyed = true;
  }
  if (!unkeyed) paint = paintLook(n, paint, textKeyed, unkeyed);
  return h == 0 ? 1 : h;
}

// The key of what is in force at the children of parent committed inside clip: the parent's id and
// disabled mark, the clip, the scope and the page; 0 when they cannot be reused (hidden, under a
// transform, inline in a text).
uint64_t contextKey(const Engine& e, const Node* parent, bool hidden, const Rect& clip) {
  if (!e.commitCache.reuse || hidden || parent->world().Set || parent->kind == kindText) return 0;
  const State* up = parent->st;
  uint64_t h = mixIn(0x3C6EF372FE94F82Bull, up != nullptr ? up->id : 0);
  h = mixIn(h, up != nullptr ? up->flags & flagDisabled : 1);
  h = mixIn(h, wordOf(std::array<float, 2>{clip.X, clip.Y}));
  h = mixIn(h, wordOf(std::array<float, 2>{clip.W, clip.H}));
  h = mixIn(h, e.focus.commitScope.modal);
  h = mixIn(h, e.focus.commitScope.anchor);
  h = mixIn(h, e.focus.commitScope.group);
  h = mixIn(h, e.commitCache.page);
  return h == 0 ? 1 : h;
}

// ---- records of the last commit ----

// Where the last commit's record at place at belongs to another element: puts it aside for that
// element, and answers st's own record from the place it moved from (none when there is none or
// the element's commit cannot be taken).
[[gnu::noinline]] const CommitRec* otherRecord(Engine& e, const CommitRec& here, const State* st, uint32_t at,
                                               uint64_t key) {
  if (here.st != nullptr && here.number == static_cast<uint32_t>(e.commitCache.number - 1)) {
    e.commitCache.displaced.emplace_back(at, here);
  }
  if (key == 0 || e.commitCache.sharedStates) return nullptr;
  return e.commitCache.moved(st, at);
}

// Takes the last commit of st's element, at place at of the walk, when the last commit recorded
// it with the same key: its states already hold what this commit would write, and its hit entries
// are the last commit's. The record is looked for at the same place first, which reads no state;
// an element whose place moved (an earlier one gained or lost elements) finds it through the place
// its state names. The last commit's record of another element at this place is put aside for
// that element. The list this commit writes is the one of the commit before last: when that
// commit wrote the same entries at the same index they are there already. The walk goes on past
// the places of the subtree.
[[gnu::always_inline]] inline bool takeCommit(Engine& e, uint32_t at, State* st, uint64_t key) {
  if (at >= e.commitCache.recs.size()) return false;
  CommitRec& here = e.commitCache.recs[at];
  const uint32_t last = static_cast<uint32_t>(e.commitCache.number - 1);
  const CommitRec* r = &here;
  if (here.st != st) [[unlikely]] {
    r = otherRecord(e, here, st, at, key);
    if (r == nullptr) return false;
  }
  if (key == 0 || e.commitCache.sharedStates || r->key != key || r->number != last) return false;
  if (r == &here && here.hit == e.hitList.count && here.steady() == 2) {
    // The common case: the record stays at its place and the commit before last wrote the entries
    // at the same index; only the record's commit number changes.
    here.number = static_cast<uint32_t>(e.commitCache.number);
    e.hitList.count += here.hits;
    e.commitCache.at = at + here.span();
    return true;
  }
  const uint32_t hit = r->hit, hits = r->hits, span = r->span();
  const uint32_t steady = hit != e.hitList.count ? 0 : std::min(r->steady() + 1, 2u);
  // Unless the commit before last wrote the entries at the same index, they are copied.
  if (steady != 2 && hits != 0) {
    e.hitList.copyKept(hit, hits);
  }
  if (r == &here) {
    // The common case: the record stays, with this commit's number.
    here.number = static_cast<uint32_t>(e.commitCache.number);
    if (hit != e.hitList.count) here.hit = static_cast<uint32_t>(e.hitList.count);
    if (steady != here.steady()) here.spanSteady = span | steady << 30;
  } else {
    st->commitSlot = at;
    here = CommitRec{st,
                     key,
                     static_cast<uint32_t>(e.commitCache.number),
                     static_cast<uint32_t>(e.hitList.count),
                     hits,
                     span | steady << 30};
  }
  e.hitList.count += hits;
  e.commitCache.at = at + span;
  return true;
}

// Records the commit of st's element at place at of the walk, whose hit entries start at first.
[[gnu::always_inline]] inline void keepCommit(Engine& e, uint32_t at, State* st, uint64_t key, size_t first) {
  if (at >= e.commitCache.recs.size()) return;
  e.commitCache.recs[at] = CommitRec{st,
                                     e.commitCache.sharedStates ? 0 : key,
                                     static_cast<uint32_t>(e.commitCache.number),
                                     static_cast<uint32_t>(first),
                                     static_cast<uint32_t>(e.hitList.count - first),
                                     std::min(e.commitCache.at - at, CommitRec::kSpan)};
  st->commitSlot = at;
}

}  // namespace

// ---- subtrees that only moved ----

namespace {

// A list's rows move as it scrolls, and an element above them that gains or loses height moves
// those after it: the commit of such a subtree reads what its last commit read but for its place.
// Its states keep all but their places and visible boxes from that commit, so the commit of a
// subtree whose built content equals the last one's (its moved key) writes those alone, with the
// hit and focus entries, and not the scopes, flags, look and input records of each element again.
// Its key holds, for every element, what commitOwn reads of it but its place, and its place in
// the subtree, which a kept layout moves whole. Unlike the key of an unchanged subtree it admits
// elements that clip, focusable elements and rare records, not those whose commit reads more than
// its node and state (transforms, poses, scopes, pages, groups, scrollers, hosted views, inline
// elements, input hand-offs, hidden or out-of-flow elements).

constexpr uint32_t kUnmovedFlags =
    flagScrollX | flagScrollY | flagModal | flagRouterPage | flagInvisible | flagInert | flagOutOfFlow;
// Mixed into every moved key, so that none equals the key of an unchanged subtree.
constexpr uint64_t kMovedKey = 0xA54FF53A5F1D36F1ull;

// Whether the commit of n reads only its node, its state and what is in force around it, as
// commitMoved writes them.
[[gnu::always_inline]] inline bool movableCommit(const Node* n) {
  if ((n->flags & kUnmovedFlags) != 0 || n->popoverOn() != nullptr || n->placedOn() != nullptr) return false;
  if ((n->extras & extrasKept) != 0) return false;  // links its kept elements in its own commit
  if ((boxMarks(n) & ownsMark(ownsTransform | ownsPose)) != 0 || n->transformed() || n->posed() ||
      n->poseSet || n->group || n->webView || n->backface) {
    return false;
  }
  if (n->kind == kindText && n->first != nullptr) return false;
  const State* st = n->st;
  if (st == nullptr || st->handOff || st->web != nullptr) return false;
  if (const NodeRare* r = n->rareSet(); r != nullptr) {
    if (r->inputFn || r->keyFirstFn || r->textClient != nullptr || r->caret != Rect{} || r->web != nullptr)
      return false;
  }
  return true;
}

// Whether the commit of every element of the subtree of n reads only its node, its state and what
// is in force around it (movableCommit).
bool movableSubtree(const Node* n) {
  if (!movableCommit(n)) return false;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (!movableSubtree(c)) return false;
  }
  return true;
}

// Folds into h what the commit reads of each element of the subtree of n besides its place: its
// head (the mark of children among it), first marks word, state, size, edges, text input marks and
// its place relative to the subtree's root; 0 when one is not movableCommit.
uint64_t movedInputs(const Node* root, const Node* n, uint64_t h) {
  if (!movableCommit(n)) return 0;
  h = mixIn(h, headWord(n));
  h = mixIn(h, marksWord(n));
  h = mixIn(h, reinterpret_cast<uintptr_t>(n->st));
  h = mixIn(h, wordOf(std::array<float, 2>{n->x - root->x, n->y - root->y}));
  h = mixIn(h, wordOf(std::array<float, 2>{n->w, n->h}));
  for (int i = 0; i < 4; i += 2) {
    h = mixIn(h, wordOf(std::array<float, 2>{n->pad[i], n->pad[i + 1]}));
    h = mixIn(h, wordOf(std::array<float, 2>{n->border[i], n->border[i + 1]}));
  }
  const NodeRare* r = n->rareSet();
  h = mixIn(h, r == nullptr ? 0 : 1 | uint64_t{r->takesText} << 1 | uint64_t{r->noIME} << 2);
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    h = movedInputs(root, c, h);
    if (h == 0) return 0;
  }
  h = mixIn(h, kPaintEnd);
  return h == 0 ? 1 : h;
}

// The moved commit of n inside clip: what commitOwn writes that depends on the place (the place,
// clip, visible and content boxes), the hit entry and focus entries, and the paint fold, in the
// walk's order. The rest its state holds from the last commit, whose key was the same; the world
// transforms of the nodes and states stay unset, as no element of the subtree is transformed.
void commitMoved(Engine& e, Node* n, Rect clip) {
  State* st = n->st;
  const uint32_t flags = n->flags;
  if (st->clips) {
    auto [r, radii] = clipRect(n);
    st->clipRect = r;
    st->clipRadii = radii;
  }
  st->x = n->x;
  st->y = n->y;
  const Rect box{n->x, n->y, n->w, n->h};
  const Rect vis = intersect(box, clip);
  st->vx = vis.X;
  st->vy = vis.Y;
  st->vw = vis.W;
  st->vh = vis.H;
  st->cx = n->x + n->pad[sideLeft] + n->border[sideLeft];
  st->cy = n->y + n->pad[sideTop] + n->border[sideTop];
  if ((flags & flagPassThrough) == 0)
    e.hitList.add(Hit{st, box, flags},
                  HitBox{st->vx - 1, st->vy - 1, st->vx + st->vw + 1, st->vy + st->vh + 1});
  if ((flags & flagFocusable) != 0 && !disabledNode(n)) {
    e.focus.order.push_back(n->id);
    e.focus.scopes.push_back(e.focus.commitScope);
    if (e.focus.commitScope.group != 0 && n->checked == 2 && (n->role == RoleRadio || n->role == RoleTab)) {
      GroupInfo* g = e.focus.group(e.focus.commitScope.group);
      if (g != nullptr && g->checked == 0) g->checked = n->id;
    }
  }
  foldOwnPaint(e, n, {});
  if (n->first == nullptr) return;
  const Rect inner = st->clips ? intersect(transformRect(n->world(), st->clipRect), clip) : clip;
  for (Node* c = n->first; c != nullptr; c = c->next) {
    if (RowPaint* rp = digestedSubtree(c)) [[unlikely]] {
      // Its state holds the place the last commit gave it.
      const bool moved = c->x != c->st->x || c->y != c->st->y;
      digested(e, *rp, moved, [&] { commitMoved(e, c, inner); });
    } else {
      commitMoved(e, c, inner);
    }
  }
  e.paintReuse.add(kPaintEnd);
}

// Takes the last commit of st's element n at place at of the walk, moved, when it was recorded
// with the same moved key: finds the record as takeCommit does (the running commit put aside the
// record of another element at this place already), writes the moved commit and records it.
bool takeMoved(Engine& e, Node* n, uint32_t at, uint64_t key, Rect clip) {
  if (key == 0 || e.commitCache.sharedStates || at >= e.commitCache.recs.size()) return false;
  State* st = n->st;
  CommitRec& here = e.commitCache.recs[at];
  const CommitRec* r = here.st == st ? &here : e.commitCache.moved(st, at);
  if (r == nullptr || r->key != key || r->number != static_cast<uint32_t>(e.commitCache.number - 1))
    return false;
  const uint32_t span = r->span();
  const size_t first = e.hitList.count;
  commitMoved(e, n, clip);
  st->commitSlot = at;
  here = CommitRec{st,
                   key,
                   static_cast<uint32_t>(e.commitCache.number),
                   static_cast<uint32_t>(first),
                   static_cast<uint32_t>(e.hitList.count - first),
                   span};
  e.commitCache.at = at + span;
  return true;
}

}  // namespace

// ---- the walk ----

namespace {

// Asks for the lines the commit reads of the node a few ahead of n in its chunk: the build makes
// nodes in the order the commit walks them, so those are the ones the walk reads next, and their
// lines load while it works on these. n's own text style, which the key reads too, is asked for
// as well.
[[gnu::always_inline]] inline void fetchAhead(const Node* n) {
  constexpr uintptr_t kAhead = 8 * sizeof(Node);
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(n) + kAhead;
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + 192));
  if ((n->owns & ownsStyle) != 0) __builtin_prefetch(&n->ts);
}

// Places the kept subtree of n from (ox, oy), as place does: none of its elements scrolls or
// follows another (neither is kept), so each only moves.
void placeKept(Node* n, float ox, float oy) {
  fetchAhead(n);
  n->x += ox;
  n->y += oy;
  for (Node* c = n->first; c != nullptr; c = c->next) {
    if (c->first == nullptr) {
      fetchAhead(c);
      c->x += n->x;
      c->y += n->y;
    } else {
      placeKept(c, n->x, n->y);
    }
  }
}

// Commits leaf c at place at of the walk, whose last commit could not be taken, and records it.
// Out of line: most leaves take their last commit, and the walk over them keeps its registers.
[[gnu::noinline]] void commitLeaf(Engine& e, Node* c, bool hidden, Rect clip, uint32_t at, OwnKeys keys) {
  size_t first = e.hitList.count;
  bool readWeb = e.commitCache.readWeb;
  e.commitCache.readWeb = false;
  Committed o = commitOwn(e, c, hidden, clip, keys);
  if (o.opens) {
    e.focus.commitScope = o.scope;
    e.commitCache.page = o.page;
  }
  keepCommit(e, at, c->st, e.commitCache.readWeb ? 0 : keys.commit, first);
  e.commitCache.readWeb = e.commitCache.readWeb || readWeb;
}

// leafInputs of c, a kept leaf text (its record rp) whose context is context, with its digest taken
// from the same words (see digestedText): the key and paint fold are those leafInputs gives, so
// that the frame's fold takes them as it takes any leaf's. Where the frame's fold was left, the
// paint fold is taken all the same when the painter wants the digest.
[[gnu::noinline]] uint64_t digestedLeaf(Engine& e, const Node* c, uint64_t context, uint64_t& paint,
                                        RowPaint& rp) {
  const bool outer = e.paintReuse.unkeyed;
  bool off = digestWanted(rp, e.frame) ? false : outer;
  const uint64_t key = context != 0 && c != e.build.overlay ? leafInputs(c, context, paint, off) : 0;
  rp.digest = key == 0 || off ? 0 : mixIn(mixIn(kDigestSeed, key), paint);
  rp.digestFrame = e.frame;
  e.paintReuse.unkeyed = outer || off;
  return key;
}

}  // namespace

// ---- list rows kept whole ----

namespace {

// The record of list row c when its list gives versions (ListState::Version), or of a subtree
// kept whole under inputs (Element::KeepWhole, which takes a row's paths), or null.
[[gnu::always_inline]] inline RowPaint* versionedRow(const Node* c) {
  if (((c->flags & flagListRow) == 0 && (c->extras & extrasKept) == 0) || c->st == nullptr) return nullptr;
  RowPaint* rp = c->st->rowPaint.get();
  return rp != nullptr && rp->version != 0 ? rp : nullptr;
}

// The elements under n, or SIZE_MAX when one of them is tied to an element (a link) or has
// leaving children: a copy would hold pointers into this frame's nodes, or miss the leaving ones.
size_t keptCount(const Node* n) {
  size_t count = 0;
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    if (k->linked() || k->ghosts) return SIZE_MAX;
    const size_t below = keptCount(k);
    if (below == SIZE_MAX) return SIZE_MAX;
    count += 1 + below;
  }
  return count;
}

// Copies the children of src, and theirs, into nodes from at on (pre-order), linked among
// themselves under parent.
void copyKids(std::vector<Node>& nodes, size_t& at, const Node* src, Node* parent) {
  Node* prev = nullptr;
  int kids = 0;
  for (const Node* k = src->first; k != nullptr; k = k->next) {
    Node& d = nodes[at++];
    d = *k;
    d.parent = parent;
    d.first = d.next = d.lastKid = nullptr;
    d.kidCount = 0;
    if (prev != nullptr) {
      prev->next = &d;
    } else {
      parent->first = &d;
    }
    prev = &d;
    kids++;
    copyKids(nodes, at, k, &d);
  }
  if (kids != 0) {
    parent->lastKid = prev;
    parent->kidCount = kids;
  }
}

// Whether the children of src, and theirs, from at on in nodes are the same elements (ids and
// states) in the same tree at the same places relative to their row, whose origin moved by
// (dx, dy) since the copy.
bool sameKids(const std::vector<Node>& nodes, size_t& at, const Node* src, float dx, float dy) {
  for (const Node* k = src->first; k != nullptr; k = k->next) {
    if (at == nodes.size()) return false;
    const Node& d = nodes[at++];
    if (d.id != k->id || d.st != k->st || d.kind != k->kind || d.x + dx != k->x || d.y + dy != k->y ||
        d.w != k->w || d.h != k->h || d.childCount() != k->childCount() || !sameKids(nodes, at, k, dx, dy)) {
      return false;
    }
  }
  return true;
}

// Copies the committed elements of row c into the row's memory (RowPaint::nodes); false when
// they cannot be kept (keptCount) or there are none.
bool keepRowNodes(const Node* c, RowPaint& rp) {
  // Built again under the version, list inputs and selection of the copy, the row made the
  // elements it holds: the copy stands (a pointer walk instead of a copy of every element).
  if (rp.nodes != nullptr && rp.nodesVersion == rp.version && rp.nodesInputs == rp.inputs &&
      rp.nodesSelected == rp.selected) {
    size_t at = 0;
    if (sameKids(*rp.nodes, at, c, c->x - rp.nodesX, c->y - rp.nodesY) && at == rp.nodes->size()) return true;
  }
  rp.nodesVersion = rp.version;
  rp.nodesInputs = rp.inputs;
  rp.nodesSelected = rp.selected;
  const size_t count = keptCount(c);
  if (count == SIZE_MAX || count == 0) return false;
  if (rp.nodes == nullptr) rp.nodes = std::make_shared<std::vector<Node>>();
  std::vector<Node>& nodes = *rp.nodes;
  // Sized first: the links point into the vector, which does not move while they are made.
  nodes.resize(count);
  // The row stands for itself as the parent while copying; its children are linked to the row of
  // the frame that keeps them (linkRowNodes).
  Node holder;
  size_t at = 0;
  copyKids(nodes, at, c, &holder);
  rp.nodesX = c->x;
  rp.nodesY = c->y;
  return true;
}

// Links the kept elements' top level (their first is nodes' first, the rest by next) under c.
void linkKids(Node* c, std::vector<Node>& nodes) {
  Node* last = nullptr;
  int kids = 0;
  for (Node* k = nodes.data(); k != nullptr; k = k->next) {
    k->parent = c;
    last = k;
    kids++;
  }
  c->first = nodes.data();
  c->lastKid = last;
  c->kidCount = kids;
}

// Links the row's kept elements under c, moved from where they were to where c lies, in the
// frame of stamp (frameStamp).
void linkRowNodes(Node* c, RowPaint& rp, uint32_t stamp) {
  std::vector<Node>& nodes = *rp.nodes;
  const float dx = c->x - rp.nodesX, dy = c->y - rp.nodesY;
  for (Node& k : nodes) {
    k.x += dx;
    k.y += dy;
    // An inline element's fragments are held in layout coordinates too.
    for (Rect& f : k.frags) {
      f.X += dx;
      f.Y += dy;
    }
    // The row is kept while nothing its layout read changed: the layout keys of its elements
    // hold in this frame, and what is kept under them (a text's layout, for the selection and the
    // painter) is taken, not made again.
    if (k.layoutKey != 0) k.layoutFrame = stamp;
  }
  rp.nodesX = c->x;
  rp.nodesY = c->y;
  linkKids(c, nodes);
}

// Notes whether row c lies wholly above or below its clip in this frame's commit: such a row (one
// the list builds beyond the view, for its layout) shows nothing, and its list may keep it while it
// stays on that side (ListPass::keep). Its box is noted for that, as its paint notes a shown row's.
void noteOffView(const Engine& e, const Node* c, RowPaint& rp, Rect clip) {
  rp.offAbove = c->y + c->h <= clip.Y;
  const bool off = rp.offAbove || c->y >= clip.Y + clip.H;
  rp.offFrame = off ? e.frame : 0;
  if (off) {
    rp.w = c->w;
    rp.h = c->h;
  }
}

// Keeps what the commit of row c's elements wrote beside their states (its hit entries and
// focusable ids, from first and focusFirst on), for the frames that keep the row whole.
void recordRowCommit(Engine& e, const Node* c, RowPaint& rp, size_t first, size_t focusFirst, Rect clip,
                     bool linked) {
  rp.hits.clear();
  rp.focusable.clear();
  for (size_t i = first; i < e.hitList.count; i++) {
    if (e.hitList.hits[i].st != c->st) rp.hits.push_back(e.hitList.hits[i]);
  }
  for (size_t i = focusFirst; i < e.focus.order.size(); i++) {
    if (e.focus.order[i] != c->id) rp.focusable.push_back(e.focus.order[i]);
  }
  rp.hitX = c->x;
  rp.hitY = c->y;
  // Wholly inside the clip, no entry of it is cut by what lies outside the row.
  rp.hitsOK =
      c->x >= clip.X && c->y >= clip.Y && c->x + c->w <= clip.X + clip.W && c->y + c->h <= clip.Y + clip.H;
  noteOffView(e, c, rp, clip);
  // The box its list keeps it at (ListPass::keep), wherever it lies.
  rp.w = c->w;
  rp.h = c->h;
  // Built with none of its elements hovered or focused, it may be kept in the next frame, wherever
  // it lies then: its elements are copied for that frame's tree. Linked: they are the copy.
  rp.nodesOK = rp.quiet && (linked || keepRowNodes(c, rp));
}

// Whether the entries the last commit of kept row c wrote (RowPaint::hits, focusable) hold where
// it lies now, moved: it lay wholly inside the clip then and does now, or it lay beyond the clip in
// the frame before and still does, on the same side. Otherwise its kept elements are committed anew.
bool keptCommitHolds(const Engine& e, const Node* c, const RowPaint& rp, Rect clip) {
  const bool above = c->y + c->h <= clip.Y, below = c->y >= clip.Y + clip.H;
  if (above || below) return rp.offFrame != 0 && rp.offFrame + 1 == e.frame && rp.offAbove == above;
  const bool inside =
      c->x >= clip.X && c->y >= clip.Y && c->x + c->w <= clip.X + clip.W && c->y + c->h <= clip.Y + clip.H;
  return inside && rp.hitsOK;
}

// Makes room in the running commit's hit list for the entries of a kept row's elements: the list
// is sized by the elements built (HitList::begin), and an unchanged subtree among the kept ones
// copies its last entries in place rather than appending them.
void roomForKept(HitList& l, const std::vector<Node>& nodes) {
  size_t need = l.count;
  for (const Node& k : nodes) need += std::max<size_t>(k.frags.size(), 1);
  l.growTo(need);
}

// Writes the focusable ids a kept row or subtree saved (addKeptEntries without the hit entries).
void addKeptFocusable(Engine& e, const RowPaint& rp) {
  for (uint64_t id : rp.focusable) {
    e.focus.order.push_back(id);
    e.focus.scopes.push_back(e.focus.commitScope);
  }
}

// Writes the hit entries and focusable ids a kept row or subtree saved, at its place now (its
// states' visible rectangles already where this commit puts them).
void addKeptEntries(Engine& e, const Node* c, const RowPaint& rp) {
  const float hx = c->x - rp.hitX, hy = c->y - rp.hitY;
  for (const Hit& h : rp.hits) {
    const State* st = h.st;
    e.hitList.add(Hit{h.st, Rect{h.r.X + hx, h.r.Y + hy, h.r.W, h.r.H}, h.flags},
                  HitBox{st->vx - 1, st->vy - 1, st->vx + st->vw + 1, st->vy + st->vh + 1});
  }
  addKeptFocusable(e, rp);
}

// A row its list kept whole holds no elements this frame: the states of those it holds move with
// it from (wasX, wasY), and the hit entries and focusable ids their last commit wrote are written
// again, moved, so that the pointer and the focus find them as they would a row built whole.
void commitKeptRow(Engine& e, Node* c, RowPaint& rp, float wasX, float wasY, Rect clip) {
  const float dx = c->x - wasX, dy = c->y - wasY;
  noteOffView(e, c, rp, clip);
  const bool above = rp.offFrame == e.frame && rp.offAbove;
  if (rp.offFrame == e.frame) e.painting.rowsKeptUnseen++;
  for (State* k : rp.states) {
    k->x += dx;
    k->y += dy;
    k->cx += dx;
    k->cy += dy;
    k->clipRect.X += dx;
    k->clipRect.Y += dy;
    const Rect vis = intersect(Rect{k->vx + dx, k->vy + dy, k->vw, k->vh}, clip);
    k->vx = vis.X;
    // Seen nowhere above the clip, an element's visible rectangle lies on the clip's top edge, as
    // the commit of a row built there puts it (intersect); below, it moves with the element.
    k->vy = above ? clip.Y : vis.Y;
    k->vw = vis.W;
    k->vh = vis.H;
  }
  addKeptEntries(e, c, rp);
  // Committed, the row holds its kept elements again: the walk past the commit (paint,
  // accessibility, searches) finds it whole.
  linkRowNodes(c, rp, frameStamp(e.frame));
}

// The hit entries of kept subtree c that did not move, at place at of the walk: taken from the
// last commit's list when its commit at this place wrote them for the same subtree at the same
// origins (KeptHitsRec), with nothing written when the commit before last wrote them at the same
// index too (the list this commit writes is that one's, as takeCommit finds); else written from
// the subtree's record (addKeptEntries). Taken, they are one copy of a dense stretch of the list,
// not a read of each element's record and state, which are cold by now. A commit that reuses
// nothing (CommitCache::reuse off) writes them.
void keptUnmovedEntries(Engine& e, const Node* c, const RowPaint& rp, uint32_t at) {
  CommitCache& cc = e.commitCache;
  if (at >= cc.keptHits.size()) cc.keptHits.resize(std::max<size_t>(at + 1, cc.recs.size()));
  KeptHitsRec& r = cc.keptHits[at];
  const uint32_t n = static_cast<uint32_t>(rp.hits.size()), start = static_cast<uint32_t>(e.hitList.count);
  uint32_t steady = 0;
  if (cc.reuse && r.st == c->st && r.number == static_cast<uint32_t>(cc.number - 1) && r.hits == n &&
      r.x == c->x && r.y == c->y && r.hitX == rp.hitX && r.hitY == rp.hitY &&
      r.hit + n <= e.hitList.keptHits.size()) {
    steady = r.hit == start ? std::min(r.steady + 1, 2u) : 0;
    if (steady == 2 && start + n > e.hitList.hits.size()) steady = 1;
    if (steady != 2 && n != 0) e.hitList.copyKept(r.hit, n);
    e.hitList.count += n;
    cc.keptEntriesTaken += n;
    addKeptFocusable(e, rp);
  } else {
    addKeptEntries(e, c, rp);
  }
  r = KeptHitsRec{c->st, static_cast<uint32_t>(cc.number), start, n, steady, c->x, c->y, rp.hitX, rp.hitY};
}

// A subtree kept whole (Element::KeepWhole) that did not move: its elements' states hold what
// their last commit wrote, so only the hit entries and focusable ids it kept are written again and
// its elements linked under it (commitKeptRow without moving every state).
void commitKeptUnmoved(Engine& e, Node* c, RowPaint& rp, Rect clip, uint32_t at) {
  noteOffView(e, c, rp, clip);
  keptUnmovedEntries(e, c, rp, at);
  // A copy kept from an earlier place is moved as it is linked (linkRowNodes).
  if (c->x != rp.nodesX || c->y != rp.nodesY) {
    linkRowNodes(c, rp, frameStamp(e.frame));
    return;
  }
  // Linked where they lie (linkRowNodes without the move): their layout keys hold in this frame.
  std::vector<Node>& nodes = *rp.nodes;
  const uint32_t stamp = frameStamp(e.frame);
  for (Node& k : nodes) {
    if (k.layoutKey != 0) k.layoutFrame = stamp;
  }
  linkKids(c, nodes);
}

}  // namespace

namespace {

[[gnu::noinline]] void commitKeptKids(Engine& e, Node* c, bool hidden, Rect clip);

}  // namespace

// Commits a subtree whose layout is keyed, or takes its last commit when nothing it reads changed.
void Engine::commitSubtree(Node* n, bool hidden, Rect clip, uint64_t context, uint32_t at) {
  uint64_t key = 0, paint = kPaintTaken;
  if (context != 0 && n != build.overlay)
    key = commitInputs(n, mixIn(context, n->layoutKey), paint, paintReuse.unkeyed, frame);
  State* st = n->st;
  if (takeCommit(*this, at, st, key)) {
    // The key and the paint fold hold what the painter reads of the subtree.
    paintReuse.addSubtree(key, paint);
    return;
  }
  // A subtree that cannot be taken unchanged may have only moved.
  if (key == 0 && context != 0 && n != build.overlay) {
    key = movedInputs(n, n, mixIn(mixIn(context, kMovedKey), n->layoutKey));
    if (takeMoved(*this, n, at, key, clip)) return;
  }
  bool readWeb = commitCache.readWeb;
  commitCache.readWeb = false;
  size_t first = hitList.count;
  commitElement(n, hidden, clip);
  keepCommit(*this, at, st, commitCache.readWeb ? 0 : key, first);
  commitCache.readWeb = commitCache.readWeb || readWeb;
}

// Commits c, placed at place at of the walk: a leaf here, without a call of its own.
[[gnu::always_inline]] inline void Engine::commitPlaced(Node* c, bool hidden, Rect clip, uint64_t context,
                                                        const PlaceOrigin* from, uint32_t at) {
  if (c->first != nullptr) {
    if (c->layoutKey != 0) {
      // A kept subtree is placed whole before its key reads it, while its lines are cached.
      if (from != nullptr) placeKept(c, from->x, from->y);
      commitSubtree(c, hidden, clip, context, at);
    } else if (from != nullptr) {
      const PlaceOrigin kids = placeSelf(c, from->x, from->y);
      commitElement(c, hidden, clip, &kids);
    } else {
      commitElement(c, hidden, clip);
    }
    return;
  }
  if (from != nullptr) placeChild(c->parent, c, *from);
  uint64_t paint = kPaintTaken;
  uint64_t key;
  if (RowPaint* rp = digestedText(c)) [[unlikely]] {
    key = digestedLeaf(*this, c, context, paint, *rp);
  } else {
    key = context != 0 && c != build.overlay ? leafInputs(c, context, paint, paintReuse.unkeyed) : 0;
  }
  State* st = c->st;
  if (takeCommit(*this, at, st, key)) {
    paintReuse.addSubtree(key, paint);
    return;
  }
  commitLeaf(*this, c, hidden, clip, at, OwnKeys{key, paint});
}

namespace {

// Commits c, placed at place at of the walk, whose painter keeps its subtree's paint (rp), taking
// its digest (digested).
[[gnu::noinline]] void commitDigested(Engine& e, Node* c, bool hidden, Rect clip, uint64_t context,
                                      const PlaceOrigin* from, uint32_t at, RowPaint& rp) {
  digested(e, rp, false, [&] { e.commitPlaced(c, hidden, clip, context, from, at); });
}

}  // namespace

// from: the origin of c's parent's children in flow when the commit places c (c is in flow then),
// null when c is placed. A row of a list that gives versions keeps or writes again what its
// elements' commit wrote beside their states.
[[gnu::always_inline]] inline void Engine::commitChild(Node* c, bool hidden, Rect clip, uint64_t context,
                                                       const PlaceOrigin* from) {
  const uint32_t at = commitCache.at++;
  if (RowPaint* rp = versionedRow(c)) [[unlikely]] {
    const size_t first = hitList.count, focusFirst = focus.order.size();
    const float wasX = c->st->x, wasY = c->st->y;
    commitPlaced(c, hidden, clip, context, from, at);
    if (rp->standInFrame == frame && c->first == nullptr) {
      if (keptCommitHolds(*this, c, *rp, clip)) {
        if ((c->extras & extrasKept) != 0 && c->x == wasX && c->y == wasY) {
          commitKeptUnmoved(*this, c, *rp, clip, at);
          keptDigests(*this, *rp, false);
          return;
        }
        commitKeptRow(*this, c, *rp, wasX, wasY, clip);
        if ((c->extras & extrasKept) != 0) keptDigests(*this, *rp, true);
        return;
      }
      // Where they do not hold (the row entered the view, crosses its edge or left it), the kept
      // elements, linked under the row moved, are committed as those of a row built whole are:
      // none of them is built or laid out again.
      roomForKept(hitList, *rp->nodes);
      linkRowNodes(c, *rp, frameStamp(frame));
      commitKeptKids(*this, c, hidden, clip);
      recordRowCommit(*this, c, *rp, first, focusFirst, clip, true);
      return;
    }
    recordRowCommit(*this, c, *rp, first, focusFirst, clip, false);
    return;
  }
  if (RowPaint* rp = digestedSubtree(c)) [[unlikely]] {
    commitDigested(*this, c, hidden, clip, context, from, at, *rp);
    return;
  }
  commitPlaced(c, hidden, clip, context, from, at);
}

namespace {

// Commits the children of n, which commitOwn left hidden or not and clipping to inner. kids: as
// for commitElement. What is in force at the children: each that opens a scope or page restores
// those at its end.
[[gnu::always_inline]] inline void commitChildren(Engine& e, Node* n, bool hide, Rect inner,
                                                  const PlaceOrigin* kids) {
  const uint64_t context = contextKey(e, n, hide, inner);
  // In-flow children first, then the out-of-flow ones, which lie above them. The children are
  // placed in tree order, as place places them (an out-of-flow one in the first loop, one in flow
  // as it is committed): a scroller clamps its offset as it is placed, and an element following
  // it reads the offset then.
  bool outOfFlow = false;
  for (Node* c = n->first; c != nullptr; c = c->next) {
    if ((c->flags & flagOutOfFlow) == 0) {
      e.commitChild(c, hide, inner, context, kids);
    } else {
      outOfFlow = true;
      if (kids != nullptr) placeChild(n, c, *kids);
    }
  }
  if (outOfFlow) {
    for (Node* c = n->first; c != nullptr; c = c->next)
      if ((c->flags & flagOutOfFlow) != 0) e.commitChild(c, hide, inner, context, nullptr);
  }
  if (n->first != nullptr) e.paintReuse.add(kPaintEnd);
}

// Commits the kept elements of list row c, committed inside clip as a leaf (it held none), once
// they are linked under it, as commitElement commits a row's children: under what the row's own
// commit left in force for them (commitOwn). A list row opens no scope or page of its own
// (ListPass::build), so those in force are the list's. Out of line: rare, and the walk's inlined
// commitChild calls it.
[[gnu::noinline]] void commitKeptKids(Engine& e, Node* c, bool hidden, Rect clip) {
  const State* st = c->st;
  const bool hide =
      hidden || (c->flags & (flagInvisible | flagInert)) != 0 || (c->backface && c->transform.facesAway());
  const Rect inner = st->clips ? intersect(transformRect(c->world(), st->clipRect), clip) : clip;
  // The elements are those of the row's last commit whole, which their states hold but for what
  // the kept commits since moved: where each one's commit reads only its node and state
  // (movableCommit), only what depends on the place is written again, as for a subtree that only
  // moved (commitMoved), the visible boxes cut by the clip where the row now lies.
  bool moved = !hide;
  for (const Node* k = c->first; k != nullptr && moved; k = k->next) moved = movableSubtree(k);
  if (!moved) {
    commitChildren(e, c, hide, inner, nullptr);
    return;
  }
  for (Node* k = c->first; k != nullptr; k = k->next) commitMoved(e, k, inner);
  if (c->first != nullptr) e.paintReuse.add(kPaintEnd);
}

}  // namespace

// kids: the origin of n's children when the commit places them (n is placed), null when they are
// placed.
void Engine::commitElement(Node* n, bool hidden, Rect clip, const PlaceOrigin* kids) {
  // The inline elements of a paragraph take their places from its text's layout, not from flow.
  if (n->kind == kindText) {
    placeInline(n);
    kids = nullptr;
  }
  Committed o = commitOwn(*this, n, hidden, clip);
  commitChildren(*this, n, o.hide, o.inner, kids);
  if (o.opens) {
    focus.commitScope = o.scope;
    commitCache.page = o.page;
  }
}

}  // namespace navo::ui
