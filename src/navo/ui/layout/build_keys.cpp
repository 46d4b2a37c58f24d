// The layout keys taken as elements close in the build.
//
// The same keys and kept boxes as keyLayout, taken in the build: a child's key is folded into its
// parent's entry as the child closes, so that an element's lines are read while the build has
// them cached. What a child's key reads of its parent (the style below it, whether it is reached,
// whether it may be kept) is taken with the first child and checked again as the parent closes,
// where the parent was written through touch since: every write to an element other than the
// newest goes through touch, except the theme's to the root, which is always checked.
#include <cstddef>
#include <cstdint>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/memo.h"

namespace navo::ui {

void BuildContext::touchClosed(const Node* n) {
  auto at = static_cast<size_t>(n->depth);
  if (at >= keyTop || keyOpen[at].n != n) {
    keysStale = true;
    keying = false;
  } else {
    keyOpen[at].touched = true;
  }
}

namespace layout_keys {

namespace {

// Whether the key walk reaches n, a child of the element of entry up.
[[gnu::always_inline]] inline bool reachedBelow(const BuildContext::KeyOpen& up, const Node* n) {
  return up.reachKids && (inFlow(n) || n->leaving == 0);
}

// What the first child of e's element reads of it.
void openKids(BuildContext::KeyOpen& e, const BuildContext::KeyOpen* up) {
  Node* n = e.n;
  e.kidsSeen = true;
  e.reached = up == nullptr || reachedBelow(*up, n);
  e.reachKids = e.reached && n->kind == kindBox;
  e.below = styleKey(n, e.style);
  e.keepable = keepable(n);
  e.ok = e.keepable;
  e.copied = true;
  e.touched = false;
  e.kids = e.id = n->id;
}

// Folds the key ck of n, a closed child, into its parent's entry.
[[gnu::always_inline]] inline void fold(BuildContext::KeyOpen& up, const Node* n, uint64_t ck) {
  up.copied = up.copied && n->laid == 2;
  up.ok = up.ok && ck != 0;
  up.kids = KeyMix::one(up.kids, ck);
}

// The key of a text leaf, whose parent's style key is style (0: not kept).
[[gnu::noinline]] uint64_t textLeafKey(const Node* n, uint64_t style) {
  if (!keepable(n)) return 0;
  return ownKey(n, extraKey(n, n->id, styleKey(n, style)));
}

// Closes the leaf of e: its key and kept box, as keyLayout gives them, folded into up, its
// parent's entry. False when it has children the build did not open.
[[gnu::always_inline]] inline bool closeLeaf(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                             uint32_t stamp) {
  Node* n = e.n;
  n->layoutFrame = stamp;
  n->laid = 0;
  n->layoutKey = 0;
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

// Closes the element of e, which has children: its key and kept box, as keyLayout gives them,
// folded into up, its parent's entry (null for the root). False when what its children read of
// it changed since they were keyed.
[[gnu::always_inline]] inline bool closeInner(BuildContext::KeyOpen& e, BuildContext::KeyOpen* up,
                                              uint32_t stamp) {
  Node* n = e.n;
  n->layoutFrame = stamp;
  n->laid = 0;
  n->layoutKey = 0;
  if (e.touched || up == nullptr) {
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

// Closes the element of e, a child of the element of up.
[[gnu::always_inline]] inline bool closeKey(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                            uint32_t stamp) {
  return e.kidsSeen ? closeInner(e, &up, stamp) : closeLeaf(e, up, stamp);
}

// Closes the open entries above index at, the entry of the parent of the element being made: false
// when the keys taken at close do not stand. Every entry below the top one has children.
[[gnu::noinline]] bool closeAbove(BuildContext& b, size_t at, uint32_t stamp) {
  size_t top = b.keyTop - 1;
  if (!closeKey(b.keyOpen[top], b.keyOpen[top - 1], stamp)) return false;
  for (top--; top > at; top--) {
    if (!closeInner(b.keyOpen[top], &b.keyOpen[top - 1], stamp)) return false;
  }
  b.keyTop = at + 1;
  return true;
}

}  // namespace

}  // namespace layout_keys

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
    layout_keys::openKids(*e, at > 0 ? e - 1 : nullptr);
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
  if (!keyOpen[0].kidsSeen || !layout_keys::closeInner(keyOpen[0], nullptr, stamp)) {
    keysStale = true;
    return false;
  }
  return true;
}

}  // namespace navo::ui
