// The layout kept between frames: the key walk over a built tree, the records of the boxes and
// measurements in the states, and the seed every key starts from.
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

// Takes the key of the subtree of n, an element with children (0: not kept). A leaf child is keyed
// here when n may be kept, and a text leaf always: its measurements are taken over alone too.
// style is the style key in force at n's parent.
//
// reached says that the layout will lay n out or give it its kept box: n is the root, or its
// parent is reached and lays it out (a box lays out its children in flow and those placed
// absolutely, not the leaving ones). An element reached whose key and those of all its descendants
// equal their kept ones, with boxes kept, gets its kept box here while its lines are read anyway
// (laid 2), so that layoutBox restores the subtree without walking it again. An element the layout
// then lays out at another size sets the boxes below it again.
template <bool Unbox>
uint64_t keyLayoutOf(Node* n, uint32_t stamp, uint64_t style, bool reached) {
  n->layoutFrame = stamp;
  if constexpr (Unbox) {
    unbox(n);
  } else {
    n->laid = 0;
  }
  n->layoutKey = 0;
  // A child that is not kept keeps n from being kept: the box leaves after it are not hashed. A
  // paragraph of inline elements is never kept: its children's places come from its text's
  // layout at every commit.
  bool ok = keepable(n) && n->kind != kindText;
  style = styleKey(n, style);
  const bool reachKids = reached && n->kind == kindBox;
  // Whether every child got its kept box.
  bool copied = true;
  uint64_t kids = n->id;
  for (Node* c = n->first; c != nullptr; c = c->next) {
    const bool reach = reachKids && (inFlow(c) || c->leaving == 0);
    uint64_t ck = 0;
    if (c->first != nullptr) {
      ck = keyLayoutOf<Unbox>(c, stamp, style, reach);
    } else {
      c->layoutFrame = stamp;
      if constexpr (Unbox) {
        unbox(c);
      } else {
        c->laid = 0;
      }
      c->layoutKey = 0;
      if (c->kind == kindText) {
        if (keepable(c)) {
          ck = ownKey(c, extraKey(c, c->id, styleKey(c, style)));
          c->layoutKey = ck;
          const KeptBox& m = c->st->kept;
          if (reach && m.key == ck && m.boxed) copyBox(c, m);
        }
      } else if (ok && keepable(c)) {
        ck = ownKey(c, c->grid ? extraKey(c, c->id, style) : KeyMix{c->id});
        c->layoutKey = ck;
        const KeptBox& m = c->st->kept;
        if (reach && m.key == ck && m.boxed) copyBox(c, m);
      }
    }
    copied = copied && c->laid == 2;
    ok = ok && ck != 0;
    kids = KeyMix::one(kids, ck);
  }
  if (!ok) return 0;
  uint64_t h = ownKey(n, n->grid ? extraKey(n, kids, style) : KeyMix{kids});
  n->layoutKey = h;
  const KeptBox& m = n->st->kept;
  if (reached && copied && m.key == h && m.boxed) copyBox(n, m);
  return h;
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
  return unbox ? keyLayoutOf<true>(n, stamp, style, reached) : keyLayoutOf<false>(n, stamp, style, reached);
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
// nothing.
// stamp is frameStamp(frame).
void keepLayout(Node* n, uint64_t frame, uint32_t stamp) {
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
  if (n->st != nullptr) {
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
  for (Node* c = n->first; c != nullptr; c = c->next) keepLayout(c, frame, stamp);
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

uint64_t Engine::layoutSeed() {
  // Every text's key starts from the measurer and the text system's generation: a new font
  // measures differently.
  layout_keys::KeyMix k{reinterpret_cast<uintptr_t>(measurer)};
  k.b = layout_keys::KeyMix::one(k.b, textSystem().Generation());
  return k.end();
}

}  // namespace navo::ui
