// The layout kept between frames: the key folder with the two walks that drive it (the build's, as
// elements close, and the layout's own over a built tree), the records of the boxes and
// measurements in the states, and the seed every key starts from.
//
// The build takes the keys as elements close: a child's key is folded into its parent's entry as
// the child closes, so that an element's lines are read while the build has them cached. What a
// child's key reads of its parent (the style below it, whether it is reached, whether it may be
// kept) is taken with the first child and checked again as the parent closes, where the parent
// was written through touch since: every write to an element other than the newest goes through
// touch, except the theme's to the root, which is always checked. Where those keys do not stand,
// or the build did not take them, the layout's key walk drives the same folder over the tree.
#include <cstdint>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/memo.h"

namespace navo::ui {

namespace layout_keys {

namespace {

// Takes the measurements a node kept under the same key in the last frame.
void takeMeasures(Node* n, const LayoutMemo& m) {
  // Nothing measured then and nothing now: the node's scratch holds the defaults already.
  if (m.intrinsicOK == 0 && m.nmeasure == 0 && (n->extras & extrasScratch) == 0) return;
  NodeScratch& s = n->scratchMut();
  s.intrinsicW[0] = m.intrinsicW[0];
  s.intrinsicW[1] = m.intrinsicW[1];
  s.intrinsicOK = m.intrinsicOK;
  s.nmeasure = static_cast<uint8_t>(m.nmeasure);
  for (int i = 0; i < m.nmeasure; i++)
    n->measures[static_cast<size_t>(i)] = m.measures[static_cast<size_t>(i)];
}

// Takes back a kept box the build gave n as it closed (see BuildContext::keyOpen), when the keys
// taken then do not stand: the node holds what it held before, and no mark.
void unbox(Node* n) {
  if (n->laid == 2) {
    n->x = n->y = n->w = n->h = 0;
    if (n->kind == kindText) n->tl = TextMetrics{};
  }
  n->laid = 0;
}

// ---- the key folder: an element's entry opens with its first child, takes each child's key as
// the child closes, and gives the element's key as it closes itself ----

// Whether the key walk reaches n, a child of the element of entry up: the layout lays it out or
// gives it its kept box (a box lays out its children in flow and those placed absolutely, not the
// leaving ones).
[[gnu::always_inline]] inline bool reachedBelow(const BuildContext::KeyOpen& up, const Node* n) {
  return up.reachKids && (inFlow(n) || n->leaving == 0);
}

// What the children of e's element read of it, taken as the first of them comes; reached says
// whether the layout reaches the element. A paragraph of inline elements is never kept (keepable):
// its children's places come from its text's layout at every commit.
void openKids(BuildContext::KeyOpen& e, bool reached) {
  Node* n = e.n;
  e.kidsSeen = true;
  e.reached = reached;
  e.reachKids = reached && n->kind == kindBox;
  e.below = styleKey(n, e.style);
  e.keepable = keepable(n);
  e.ok = e.keepable;
  e.copied = true;
  e.touched = false;
  e.kids = e.id = n->id;
}

// Folds the key ck of n, a closed child, into its parent's entry: a child that is not kept keeps
// the parent from being kept, and the box leaves after it are not hashed.
[[gnu::always_inline]] inline void fold(BuildContext::KeyOpen& up, const Node* n, uint64_t ck) {
  up.copied = up.copied && n->laid == 2;
  up.ok = up.ok && ck != 0;
  up.kids = KeyMix::one(up.kids, ck);
}

// Marks n as keyed in this frame with no key or box yet. Unbox takes back a kept box an earlier
// close gave it.
template <bool Unbox>
[[gnu::always_inline]] inline void beginKey(Node* n, uint32_t stamp) {
  n->layoutFrame = stamp;
  if constexpr (Unbox) {
    unbox(n);
  } else {
    n->laid = 0;
  }
  n->layoutKey = 0;
}

// The key of a text leaf, whose parent's style key is style (0: not kept). A text leaf is keyed
// even where its parent is not: its measurements are taken over alone too.
[[gnu::noinline]] uint64_t textLeafKey(const Node* n, uint64_t style) {
  if (!keepable(n)) return 0;
  return ownKey(n, extraKey(n, n->id, styleKey(n, style)));
}

// Closes the leaf of e: its key, and its kept box when reached and kept under that key, folded
// into up, its parent's entry. False when it has children the build did not open.
template <bool Unbox = false>
[[gnu::always_inline]] inline bool closeLeaf(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                             uint32_t stamp) {
  Node* n = e.n;
  beginKey<Unbox>(n, stamp);
  if (n->first != nullptr) return false;
  uint64_t ck = 0;
  if (n->kind == kindText) {
    ck = textLeafKey(n, e.style);
  } else if (up.ok && keepable(n)) {
    ck = ownKey(n, n->grid ? extraKey(n, n->id, e.style) : KeyMix{n->id});
  }
  if (ck != 0) {
    n->layoutKey = ck;
    if (reachedBelow(up, n)) copyKept(n, ck);
  }
  fold(up, n, ck);
  return true;
}

// Closes the element of e, which has children: its key, and its kept box when reached, kept under
// that key and every child got its own, folded into up, its parent's entry (null for the root).
// recheck takes again what its children read of it: false when that changed since they were keyed.
// An element the layout then lays out at another size sets the boxes below it again.
template <bool Unbox = false>
[[gnu::always_inline]] inline bool closeInner(BuildContext::KeyOpen& e, BuildContext::KeyOpen* up,
                                              uint32_t stamp, bool recheck) {
  Node* n = e.n;
  beginKey<Unbox>(n, stamp);
  if (recheck) {
    const bool reached = up == nullptr || reachedBelow(*up, n);
    if (n->id != e.id || reached != e.reached || e.reachKids != (reached && n->kind == kindBox) ||
        keepable(n) != e.keepable || styleKey(n, e.style) != e.below) {
      return false;
    }
  }
  uint64_t ck = 0;
  if (e.ok && n->kind != kindText) {
    ck = ownKey(n, n->grid ? extraKey(n, e.kids, e.style) : KeyMix{e.kids});
    n->layoutKey = ck;
    if (e.reached && e.copied) copyKept(n, ck);
  }
  if (up != nullptr) fold(*up, n, ck);
  return true;
}

// ---- the layout's key walk ----

// Takes the keys of the subtree of the element of e, which has children, and closes them into e:
// opens e, closes each child into it, the children with children after their own subtrees.
template <bool Unbox>
void walkKeys(BuildContext::KeyOpen& e, bool reached, uint32_t stamp) {
  openKids(e, reached);
  BuildContext::KeyOpen kid;
  for (Node* c = e.n->first; c != nullptr; c = c->next) {
    kid.n = c;
    kid.style = e.below;
    if (c->first != nullptr) {
      walkKeys<Unbox>(kid, reachedBelow(e, c), stamp);
      closeInner<Unbox>(kid, &e, stamp, false);
    } else {
      closeLeaf<Unbox>(kid, e, stamp);
    }
  }
}

// ---- the build's key walk ----

// Closes the element of e, a child of the element of up.
[[gnu::always_inline]] inline bool closeKey(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                            uint32_t stamp) {
  return e.kidsSeen ? closeInner(e, &up, stamp, e.touched) : closeLeaf(e, up, stamp);
}

// Closes the open entries above index at, the entry of the parent of the element being made: false
// when the keys taken at close do not stand. Every entry below the top one has children.
[[gnu::noinline]] bool closeAbove(BuildContext& b, size_t at, uint32_t stamp) {
  size_t top = b.keyTop - 1;
  if (!closeKey(b.keyOpen[top], b.keyOpen[top - 1], stamp)) return false;
  for (top--; top > at; top--) {
    if (!closeInner(b.keyOpen[top], &b.keyOpen[top - 1], stamp, b.keyOpen[top].touched)) return false;
  }
  b.keyTop = at + 1;
  return true;
}

}  // namespace

void takeKeptMeasures(Node* n) {
  n->extras |= extrasMeasured;
  if (n->layoutKey == 0 || n->st == nullptr || n->c == nullptr ||
      n->layoutFrame != frameStamp(n->c->rt->frame))
    return;
  if (n->st->kept.key == n->layoutKey) takeMeasures(n, n->st->memo);
}

uint64_t keyLayout(Node* n, uint32_t stamp, uint64_t style, bool reached, bool unbox) {
  BuildContext::KeyOpen root;
  root.n = n;
  root.style = style;
  if (unbox) {
    walkKeys<true>(root, reached, stamp);
    closeInner<true>(root, nullptr, stamp, false);
  } else {
    walkKeys<false>(root, reached, stamp);
    closeInner<false>(root, nullptr, stamp, false);
  }
  return n->layoutKey;
}

// Forgets the keys and boxes the build took for a layout that keeps nothing.
void forgetKeys(Node* n) {
  n->layoutFrame = 0;
  n->layoutKey = 0;
  unbox(n);
  for (Node* c = n->first; c != nullptr; c = c->next) forgetKeys(c);
}

// The defaults of the measuring scratch, read for a node that measured nothing.
const NodeScratch kNoScratch;

// Records the boxes and measurements of this frame's layout in the states. An element whose
// descendants were given their kept boxes records only its own place, which its parent's layout
// may have moved; the records below it stand. Two elements sharing a state (a duplicate key) keep
// nothing: the first to record marks the memo with the frame (LayoutMemo::saved), and a second
// finds the mark. shared says whether any two elements of the frame share a state.
// stamp is frameStamp(frame).
void keepLayout(Node* n, uint64_t frame, uint32_t stamp, bool shared) {
  if (n->layoutFrame != stamp) return;
  if (n->laid == 2) {
    KeptBox& k = n->st->kept;
    LayoutMemo& m = n->st->memo;
    if (m.saved == frame) k.key = 0;
    m.saved = frame;
    k.x = n->x;
    k.y = n->y;
    return;
  }
  if (n->st != nullptr && n->layoutKey == 0 && !shared) {
    // Key-less records: an element without a key keeps no box, and where no state is shared its
    // record is only that (key 0). Nothing reads the frame mark then, so the memo's line, which
    // for the rows of a scrolling list is cold, is not touched; nor is the kept box written when
    // it holds no key already.
    KeptBox& k = n->st->kept;
    if (k.key != 0) k.key = 0;
  } else if (n->st != nullptr) {
    KeptBox& k = n->st->kept;
    LayoutMemo& m = n->st->memo;
    if (m.saved == frame) {
      k.key = 0;
    } else {
      m.saved = frame;
      uint64_t key = n->layoutKey;
      if (key != 0) {
        k.boxed = n->laid == 1;
        k.x = n->x;
        k.y = n->y;
        k.w = n->w;
        k.h = n->h;
        if (n->kind == kindText) k.keepText(n->tl);
        // Under an unchanged key every measurement the memo holds is still right: the copy is
        // needed only when this frame measured more, which it did only after taking the memo's.
        const NodeScratch& s = (n->extras & extrasScratch) != 0 ? *n : kNoScratch;
        const bool measured = (n->extras & extrasMeasured) != 0;
        if (k.key != key || (measured && (m.intrinsicOK != s.intrinsicOK || m.nmeasure != s.nmeasure))) {
          m.intrinsicW[0] = s.intrinsicW[0];
          m.intrinsicW[1] = s.intrinsicW[1];
          m.intrinsicOK = s.intrinsicOK;
          m.nmeasure = s.nmeasure;
          m.measures = n->measures;
        }
      }
      k.key = key;
    }
  }
  for (Node* c = n->first; c != nullptr; c = c->next) keepLayout(c, frame, stamp, shared);
}

// Gives the descendants of n the boxes their states kept where the key walk did not (a layout
// after the layout pass, or a pass holding an attached element); false when one has no fitting
// record (the caller then lays the subtree out, which sets every box again).
bool restoreBoxes(Node* n, uint32_t stamp) {
  for (Node* c = n->first; c != nullptr; c = c->next) {
    if (c->layoutFrame != stamp || c->layoutKey == 0) return false;
    const KeptBox& m = c->st->kept;
    if (m.key != c->layoutKey || !m.boxed) return false;
    copyBox(c, m);
    if (!restoreBoxes(c, stamp)) return false;
  }
  return true;
}

}  // namespace layout_keys

// ---- the build's key walk, driven as elements open and close ----

void BuildContext::touchClosed(const Node* n) {
  auto at = static_cast<size_t>(n->depth);
  if (at >= keyTop || keyOpen[at].n != n) {
    keysStale = true;
    keying = false;
  } else {
    keyOpen[at].touched = true;
  }
}

void BuildContext::keyOpened(Node* n) {
  Node* p = n->parent;
  auto at = static_cast<size_t>(p->depth);
  if (at >= keyTop || keyOpen[at].n != p) {
    // Children of a closed element, or of one outside the build's tree.
    keysStale = true;
    keying = false;
    return;
  }
  KeyOpen* e = &keyOpen[at];
  if (keyTop == at + 2 && !e[1].kidsSeen) {
    // The common case: the element follows a sibling leaf.
    if (!layout_keys::closeLeaf(e[1], *e, keyStamp)) {
      keysStale = true;
      keying = false;
      return;
    }
  } else if (keyTop > at + 1) {
    if (!layout_keys::closeAbove(*this, at, keyStamp)) {
      keysStale = true;
      keying = false;
      return;
    }
  } else {
    // The first child: it reads what its parent gives its children, and the entries keep room for
    // its own.
    if (at == 0) keyStamp = frameStamp(rt->frame);
    layout_keys::openKids(*e, at == 0 || layout_keys::reachedBelow(e[-1], p));
    if (keyOpen.size() == at + 1) {
      keyOpen.emplace_back();
      e = &keyOpen[at];
    }
  }
  KeyOpen& k = e[1];
  k.n = n;
  k.style = e->below;
  k.kidsSeen = false;
  keyTop = at + 2;
}

bool BuildContext::keysClosed() {
  if (!keying) return false;
  keying = false;
  const uint32_t stamp = keyStamp;
  for (size_t top = keyTop - 1; top > 0; top--) {
    if (!layout_keys::closeKey(keyOpen[top], keyOpen[top - 1], stamp)) {
      keysStale = true;
      return false;
    }
  }
  if (!keyOpen[0].kidsSeen || !layout_keys::closeInner(keyOpen[0], nullptr, stamp, true)) {
    keysStale = true;
    return false;
  }
  return true;
}

uint64_t LayoutPass::styleSeed() {
  // Every text's key starts from the measurer and the text system's generation: a new font
  // measures differently.
  layout_keys::KeyMix k{reinterpret_cast<uintptr_t>(rt.measurer)};
  k.b = layout_keys::KeyMix::one(k.b, rt.textSystem().Generation());
  return k.end();
}

}  // namespace navo::ui
