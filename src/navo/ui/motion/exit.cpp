// Exit animations and colour transitions. An element with an exit motion that is no longer built
// leaves a ghost: an inert copy of it and its subtree, added to its old parent every frame and
// animated toward the exit state until its channels rest. An element whose transition animates
// colours mixes a changed background or border colour from the colours shown.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"
#include "navo/ui/motion/layout_transition.h"

namespace navo::ui {

namespace {}  // namespace

GhostStore::GhostStore() = default;
GhostStore::~GhostStore() = default;

Node* ghostOf(const Node* n, GhostStore& store) {
  store.nodes.push_back(std::make_unique<Node>(*n));
  Node* g = store.nodes.back().get();
  if (n->st != nullptr) {
    store.states.push_back(std::make_unique<State>(*n->st));
    State* st = store.states.back().get();
    st->trec = nullptr;
    st->keyFirst = nullptr;
    st->input = nullptr;
    g->st = st;
  }
  g->parent = g->first = g->lastKid = g->next = nullptr;
  g->kidCount = 0;
  // Links into the old tree and inputs go; the copy keeps its own lists by value.
  g->track = nullptr;
  g->popover = nullptr;
  g->placeOn = nullptr;
  g->followX = nullptr;
  if (g->rareSlot.get() != nullptr) {
    NodeRare& r = g->rareMut();
    r.textClient = nullptr;
    r.valueInput = nullptr;
    r.inputFn = nullptr;
    r.keyFirstFn = nullptr;
  }
  g->ghosts = false;
  g->poseSet = false;
  g->leaving = 0;
  // The ghost's text is laid out anew.
  g->tl = TextMetrics{};
  g->measures = {};
  g->nmeasure = 0;
  g->leafOK = false;
  g->intrinsicOK = 0;
  g->flags &= ~(flagModal | flagRouterPage);
  g->flags |= flagInert;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (c->leaving == 0) g->add(ghostOf(c, store));
  }
  return g;
}

void Animations::animateExits(Node* root, Time now, bool reduce, bool instant) {
  Transitions& T = *transitions;
  bool mapped = false;
  bool instantNow = instant && instantFrame != 0 && instantFrame == rt.frame;
  for (auto it = T.trans.begin(); it != T.trans.end();) {
    TransitionRec* r = it->second.get();
    if (r->built == rt.frame) {
      ++it;
      continue;
    }
    auto drop = [&] {
      if (State* st = rt.states.find(it->first); st != nullptr && st->trec == r) st->trec = nullptr;
      if (r->ghostStore) T.retired.push_back(std::move(r->ghostStore));
      it = T.trans.erase(it);
    };
    if (r->ghost == nullptr && (!r->t.Exit || (reduce && !r->t.Exit->fades()) || instantNow ||
                                r->laid + 1 != rt.frame || r->elem == nullptr)) {
      drop();
      continue;
    }
    if (!mapped) {
      rt.elementIndex.fill(root);
      mapped = true;
    }
    auto p = rt.elementIndex.map().find(r->parent);
    if (p == rt.elementIndex.map().end() || p->second->leaving != 0) {
      drop();
      continue;
    }
    Node* parent = p->second;

    if (r->ghost == nullptr) {
      const Node* el = r->elem;
      r->ghostStore = std::make_shared<GhostStore>();
      Node* g = ghostOf(el, *r->ghostStore);
      r->ghost = g;
      r->elem = nullptr;
      g->leaving = (el->flags & flagOutOfFlow) != 0 ? 2 : 1;
      g->flags |= flagOutOfFlow;
      // The element's own opacity, without the fade the transition showed last.
      r->opacity = 1;
      if (el->opacitySet) r->opacity = el->opacity / std::max(r->shown.alpha, 0.001f);
      r->turn = g->transform;
      r->gone = r->shown;
      r->collapse = reduce || !r->t.Exit->Collapse ? 0 : (parent->row && !parent->grid ? 1 : 2);
      r->head(tbAll, now, exitBox(*r, reduce));
    }

    TBox box = r->sample(now, exitBox(*r, reduce));
    if (r->moving == 0) {
      drop();
      continue;
    }
    Node* g = r->ghost;
    g->next = nullptr;
    parent->add(g);
    parent->ghosts = true;
    // Laid out at the size it left with; a smaller box cuts the content off.
    layoutBox(g, r->gone.w, r->gone.h);
    if (box.w != r->gone.w || box.h != r->gone.h) {
      g->w = std::max(box.w, 0.0f);
      g->h = std::max(box.h, 0.0f);
      g->flags |= flagClipX | flagClipY;
    }
    g->x = box.x;
    g->y = box.y;
    g->opacity = r->opacity * std::max(box.alpha, 0.0f);
    g->opacitySet = true;
    auto [tr, ok] = box.turn();
    g->Transform(ok ? r->turn.Then(tr) : r->turn);
    r->shown = box;
    rt.schedule.animating = true;
    ++it;
  }
}

void Animations::animateColors(Node* n, TransitionRec* r) {
  // Only an element whose transition was built in this frame; a ghost has no record.
  if (r->built != rt.frame || r->elem != n) return;
  if ((r->properties() & 4) == 0) return;
  if (r->colorFrame != rt.frame) {
    Time now = rt.build.now;
    std::array<Color, 2> cur{n->bg, n->borderC};
    if (r->colorSet && r->colorFrame + 1 == rt.frame) {
      if (cur != r->colorTarget) {
        if (instantFrame != 0 && instantFrame == rt.frame) {
          r->colorMoving = false;
        } else {
          r->colorFrom = r->colorShown;
          r->colorMoving = true;
          r->colorK = Channel::atRest(0, now);
          headFor(r->colorK, r->animation(), now, 1);
        }
      }
    } else {
      r->colorMoving = false;
    }
    r->colorSet = true;
    r->colorTarget = cur;
    r->colorFrame = rt.frame;
    r->colorShown = cur;
    if (r->colorMoving) {
      r->colorK.advance(now);
      if (r->colorK.moving || r->colorK.pending) {
        float t = std::clamp(float(r->colorK.value), 0.0f, 1.0f);
        r->colorShown = {mixPremultiplied(r->colorFrom[0], cur[0], t),
                         mixPremultiplied(r->colorFrom[1], cur[1], t)};
        rt.schedule.animating = true;
      } else {
        r->colorMoving = false;
      }
    }
  }
  n->bg = r->colorShown[0];
  n->borderC = r->colorShown[1];
}

}  // namespace navo::ui
