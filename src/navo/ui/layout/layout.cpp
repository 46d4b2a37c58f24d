// The layout of one element, of the tree and its placement.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"
#include "navo/ui/layout/measure.h"
#include "navo/ui/layout/memo.h"
#include "navo/ui/motion/layout_transition.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/toolbar.h"

namespace navo::ui {

void layoutBox(Node* n, float w, float h) {
  // A toolbar decides which of its children show before anything else, also when its boxes are
  // restored from the last frame, since the marks it sets live in this pass's nodes only.
  if (const NodeRare* r = n->rareSet(); r != nullptr && r->overflow != nullptr) {
    layoutToolbar(n, std::max(w - padX(n), 0.0f), *r->overflow);
  }
  if (n->c != nullptr && n->c->rt->layout.boxesCopied) {
    // The key walk gave every subtree that can be restored its kept boxes, and a subtree laid out
    // since is no longer marked (laid 1).
    if (n->laid == 2 && n->w == w && n->h == h) return;
  } else if (n->layoutKey != 0) {
    const uint32_t stamp = frameStamp(n->c->rt->frame);
    const KeptBox& m = n->st->kept;
    if (n->layoutFrame == stamp && m.key == n->layoutKey && m.boxed && m.w == w && m.h == h &&
        layout_keys::restoreBoxes(n, stamp)) {
      n->w = w;
      n->h = h;
      n->laid = 2;
      if (n->kind == kindText) n->tl = m.text();
      return;
    }
  }
  n->laid = 1;
  n->w = w;
  n->h = h;
  float cw = std::max(w - padX(n), 0.0f);
  float ch = std::max(h - padY(n), 0.0f);
  if (n->kind == kindTextInput && inputEditor(n) != nullptr) {
    layoutInputElement(n, cw, ch);
    return;
  }
  if (n->kind == kindText || n->kind == kindTextInput) {
    n->tl = layText(n, std::max(cw, 1.0f));
    return;
  }
  if (n->kind != kindBox) return;
  if (ListLayout* l = listLayoutOf(n)) {
    l->layout(n, w, h);
    return;
  }
  if (n->first == nullptr && !n->grid) {
    // A flex box without children has no content: nothing to lay out or place.
    if (scrolls(n)) {
      n->contentW = padX(n) + cw;
      n->contentH = padY(n) + ch;
    }
    return;
  }
  float aw = (n->flags & flagScrollX) ? kUnbounded : cw;
  float ah = (n->flags & flagScrollY) ? kUnbounded : ch;
  // A flex box that is not kept itself (a scroller) whose children in flow all hold the boxes they
  // kept from the last frame lays them out as then when what its layout reads is unchanged: their
  // kept boxes are the ones it gave them (shifted right to left), so only its content size is
  // taken back. The record is the last frame's, so that the children's kept boxes are the ones
  // this layout gave; a box laid out twice in one frame keeps none.
  Engine* rt = n->c != nullptr ? n->c->rt : nullptr;
  State::FlexMemo* memo = nullptr;
  uint64_t memoKey = 0;
  bool kept = false;
  if (rt != nullptr && rt->layout.boxesCopied && n->st != nullptr && n->layoutKey == 0 && !n->grid) {
    memo = &n->st->flexMemo;
    memoKey = layout_keys::flexMemoKey(n, cw, ch, aw, ah, frameStamp(rt->frame), kept);
  }
  float contentW, contentH;
  if (memoKey != 0 && kept && memo->key == memoKey && memo->frame + 1 == rt->frame) {
    contentW = memo->contentW;
    contentH = memo->contentH;
  } else {
    std::tie(contentW, contentH) = boxLayout(n, true, aw, ah);
    if (n->rtl() && (n->flags & flagScrollX) && cw > contentW) {
      float d = cw - contentW;
      for (Node* c = n->first; c != nullptr; c = c->next) {
        if (inFlow(c)) c->x += d;
      }
    }
  }
  if (memo != nullptr) {
    if (memoKey == 0 || memo->frame == rt->frame) {
      if (memo->key != 0) memo->key = 0;
    } else {
      *memo = State::FlexMemo{memoKey, rt->frame, contentW, contentH};
    }
  }
  if (scrolls(n)) {
    n->contentW = padX(n) + std::max(contentW, cw);
    n->contentH = padY(n) + std::max(contentH, ch);
  }
  layoutAbsolute(n);
}

void LayoutPass::run(Node* root, float width, float height) {
  rt.consumed = false;
  // The texts measured in this run are kept for it alone (the run's number is odd).
  scratch.beginRun(static_cast<size_t>(rt.build.used));
  struct EndRun {
    LayoutScratch& s;
    ~EndRun() { s.endRun(); }
  } endRun{scratch};
  // The keys the build took as elements closed stand when nothing changed a closed element, the
  // pass kept the simple shape and the root's style is the one the build began with.
  const bool keying = rt.build.keying;
  bool closed = false;
  if (keying && memos && !rt.build.keysStale && !rt.build.attached && rt.build.overlay == nullptr &&
      root == rt.build.root && root->first != nullptr) {
    const uint64_t seed = styleSeed();
    closed = rt.build.keySeed == seed && rt.build.keysClosed();
  }
  rt.build.keying = false;
  if (!memos) {
    if (keying || rt.build.keysStale) layout_keys::forgetKeys(root);
  } else if (closed) {
    boxesCopied = true;
  } else {
    if (root->first != nullptr) {
      const uint64_t seed = styleSeed();
      // An attached element reads its target's box, which may lie later in the layout's order: the
      // kept boxes are then given only as the layout reaches them.
      boxesCopied = !rt.build.attached;
      // Keys the build took and then set aside may have left kept boxes behind.
      layout_keys::keyLayout(root, frameStamp(rt.frame), seed, boxesCopied, keying || rt.build.keysStale);
    } else {
      root->layoutFrame = frameStamp(rt.frame);
      root->laid = 0;
      root->layoutKey = 0;
    }
  }
  root->x = root->y = 0;
  layoutBox(root, width, height);
  boxesCopied = false;
  if (memos) layout_keys::keepLayout(root, rt.frame, frameStamp(rt.frame), rt.commitCache.sharedStates);
  rt.motion.animateLayout(root, width, height);
  for (Node* n : rt.build.reveal) {
    if (std::find(revealIDs.begin(), revealIDs.end(), n->id) == revealIDs.end()) revealIDs.push_back(n->id);
  }
  if (!revealIDs.empty()) {
    revealAll(&rt, root);
    revealIDs.clear();
  }
  if (rt.build.overlay != nullptr) layoutAbsolute(rt.build.overlay);
  // The commit places the tree as it walks it, so that an element's lines are read once after the
  // layout instead of twice; only a frame whose elements declared transitions places it here, as
  // a match animation moves placed boxes before the commit.
  rt.commitCache.placeInCommit = rt.commitCache.places && (rt.motion.transitions == nullptr ||
                                                           rt.motion.transitions->usesFrame != rt.frame ||
                                                           rt.motion.transitions->uses.empty());
  if (!rt.commitCache.placeInCommit) place(root, 0, 0);
  rt.motion.animateMatches();
}

namespace {

// Moves n by the origin of its parent's children, steps its scrolling and answers where its own
// children are placed from.
[[gnu::always_inline]] inline PlaceOrigin placeOwn(Node* n, float ox, float oy) {
  n->x += ox;
  n->y += oy;
  float cx = n->x, cy = n->y;
  if (const Node* f = n->followed(); f != nullptr && f->st != nullptr) {
    auto off = static_cast<float>(f->st->scrollX);
    cx += f->rtl() ? off : -off;
  }
  if (scrolls(n) && n->st != nullptr) {
    scrollStep(n);
    cx -= static_cast<float>(effectiveScrollX(n));
    cy -= static_cast<float>(n->st->scrollY - n->scrollBase);
  }
  // Out-of-flow children are placed from the element's corner instead of its scrolled content:
  // where the two are the same (to the bit), a child's flow is not read.
  const bool shifted = std::bit_cast<uint32_t>(cx) != std::bit_cast<uint32_t>(n->x) ||
                       std::bit_cast<uint32_t>(cy) != std::bit_cast<uint32_t>(n->y);
  return PlaceOrigin{cx, cy, shifted};
}

}  // namespace

PlaceOrigin placeSelf(Node* n, float ox, float oy) { return placeOwn(n, ox, oy); }

void place(Node* n, float ox, float oy) {
  const PlaceOrigin o = placeOwn(n, ox, oy);
  for (Node* c = n->first; c != nullptr; c = c->next) placeChild(n, c, o);
}
}  // namespace navo::ui
