// Layout transitions: after the tree is laid out, elements that declared Transition glide from
// the box they showed in the last frame to their new one, or enter from an offset, scale,
// rotation, transparency or collapsed size when they first appear.
//
// Sections: boxes; the record (settings, channels, applying a box); declarations; the layout
// step.
#include "navo/ui/motion/layout_transition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "navo/ui/frame/engine.h"
#include "navo/ui/input/draggable.h"
#include "navo/ui/motion/keyed.h"

namespace navo::ui {

using std::chrono::milliseconds;

// ---- boxes ----

float TBox::get(int i) const {
  switch (i) {
    case 0:
      return x;
    case 1:
      return y;
    case 2:
      return w;
    case 3:
      return h;
    case 4:
      return alpha;
    case 5:
      return scale;
    default:
      return rot;
  }
}

void TBox::set(int i, float v) {
  switch (i) {
    case 0:
      x = v;
      break;
    case 1:
      y = v;
      break;
    case 2:
      w = v;
      break;
    case 3:
      h = v;
      break;
    case 4:
      alpha = v;
      break;
    case 5:
      scale = v;
      break;
    default:
      rot = v;
      break;
  }
}

std::pair<Transform, bool> TBox::turn() const {
  if (scale == 1 && rot == 0) return {Transform{}, false};
  return {Scaling(scale, scale).Then(Rotation(rot)), true};
}

uint8_t channelBit(int i) {
  static constexpr uint8_t bits[7] = {tbPosition, tbPosition, tbSize, tbSize, tbFade, tbTurn, tbTurn};
  return bits[i];
}

// ---- the record ----

uint8_t TransitionRec::properties() const {
  uint8_t p = (t.Position ? 1 : 0) | (t.Size ? 2 : 0) | (t.Colors ? 4 : 0);
  return p == 0 ? 7 : p;
}

Duration TransitionRec::duration() const {
  if (!t.Animation) return t.Duration.count() > 0 ? t.Duration : Duration(milliseconds(200));
  const Animation& a = *t.Animation;
  if (a.Duration.count() > 0) return a.Duration;
  if (a.Spring.Duration.count() > 0) return a.Spring.Duration;
  if (a.Spring.Stiffness == 0 && a.Spring.Damping == 0) return milliseconds(500);
  SpringPhysics p = physics(a.Spring);
  double s = 2 * std::numbers::pi * std::sqrt(p.m / p.k);
  return Duration(int64_t(std::llround(s * 1e9)));
}

Animation TransitionRec::animation() const {
  if (t.Animation) return *t.Animation;
  return Animation{.Duration = duration(), .Ease = t.Ease != nullptr ? t.Ease : EaseOut};
}

void TransitionRec::head(uint8_t bits, Time now, const TBox& box) {
  Animation a = animation();
  for (int i = 0; i < 7; i++)
    if ((channelBit(i) & bits) != 0) headFor(ch[i], a, now, box.get(i));
  moving |= bits;
}

void TransitionRec::follow(uint8_t props, const TBox& nx) {
  for (int i = 0; i < 4; i++) {
    uint8_t bit = channelBit(i);
    if ((bit & props) != 0 || (bit & moving) == 0) continue;
    double nw = nx.get(i), old = target.get(i);
    if (nw == old) continue;
    if (i >= 2 && old > 0) {
      ch[i].scale(nw, old);
    } else {
      ch[i].shift(nw - old);
    }
  }
}

TBox TransitionRec::sample(Time now, const TBox& nx) {
  uint8_t still = 0;
  for (int i = 0; i < 7; i++) {
    uint8_t bit = channelBit(i);
    if ((moving & bit) != 0) {
      ch[i].advance(now);
      if (ch[i].moving || ch[i].pending) still |= bit;
    } else {
      ch[i] = Channel::atRest(nx.get(i), now);
    }
  }
  moving = still;
  if (moving == 0) {
    collapse = 0;
    return nx;
  }
  TBox b;
  for (int i = 0; i < 7; i++) b.set(i, float(ch[i].value));
  return b;
}

void TransitionRec::rest(const TBox& box, Time now) {
  for (int i = 0; i < 7; i++) ch[i] = Channel::atRest(box.get(i), now);
  moving = 0;
  collapse = 0;
}

void TransitionRec::apply(Node* n, const TBox& box) const {
  if (box.w != n->w || box.h != n->h) {
    float w = std::max(box.w, 0.0f), h = std::max(box.h, 0.0f);
    if (collapse != 0) {
      // The content keeps its layout and is cut off.
      n->w = w;
      n->h = h;
      n->flags |= flagClipX | flagClipY;
    } else {
      layoutBox(n, w, h);
    }
  }
  n->x = box.x;
  n->y = box.y;
  if (box.alpha < 1) {
    n->opacity = (n->opacitySet ? n->opacity : 1.0f) * std::max(box.alpha, 0.0f);
    n->opacitySet = true;
  }
  if (auto [tr, ok] = box.turn(); ok) n->Transform(n->transform.Then(tr));
}

// ---- declarations ----

Node* Node::Transition(const ElementTransition& t) {
  if (c == nullptr || c->rt == nullptr) return this;
  Engine* rt = c->rt;
  if (!rt->motion.transitions) rt->motion.transitions = std::make_shared<Transitions>();
  Transitions& tr = *rt->motion.transitions;
  // The list holds the declarations of the current build pass only.
  if (tr.usesFrame != rt->frame || tr.usesPass != rt->pass) {
    tr.uses.clear();
    tr.usesFrame = rt->frame;
    tr.usesPass = rt->pass;
  }
  tr.uses.push_back(TransitionUse{this, t, nullptr});
  return this;
}

bool Node::Transitioning() const {
  if (st == nullptr || c == nullptr || c->rt == nullptr || c->rt->closing || c->rt->closed) return false;
  uint64_t f = c->rt->frame;
  auto recent = [f](uint64_t at) { return at == f || at + 1 == f; };
  if (st->motion && st->motion->hasPose && recent(st->motion->pose.frame) && st->motion->pose.moving())
    return true;
  if (st->dragRec && recent(st->dragRec->frame)) {
    for (const Channel& ch : st->dragRec->ch)
      if (ch.moving || ch.pending) return true;
  }
  const TransitionRec* r = st->trec;
  return r != nullptr && recent(r->built) && (r->moving != 0 || r->colorMoving);
}

std::vector<TransitionUse>& Transitions::byDepth(std::vector<TransitionUse>& list) {
  // A counting sort on depth: parents before children, one depth in declaration order.
  int maxDepth = 0;
  for (const TransitionUse& u : list) maxDepth = std::max(maxDepth, u.e->depth);
  depthStarts.assign(size_t(maxDepth) + 2, 0);
  for (const TransitionUse& u : list) depthStarts[size_t(u.e->depth) + 1]++;
  for (size_t d = 1; d < depthStarts.size(); d++) depthStarts[d] += depthStarts[d - 1];
  sortedUses.resize(list.size());
  for (TransitionUse& u : list) sortedUses[size_t(depthStarts[size_t(u.e->depth)]++)] = u;
  return sortedUses;
}

// ---- the layout step ----

namespace {

// The collapse axis for a motion under a parent: 1 width in a row, 2 height otherwise.
uint8_t collapseAxis(const Node* parent, bool collapse, bool reduce) {
  if (reduce || !collapse) return 0;
  return parent != nullptr && parent->row && !parent->grid ? 1 : 2;
}

// The box a motion m starts from or goes to, relative to the laid-out box b.
TBox motionBox(TBox b, const Motion& m, uint8_t axis, bool reduce) {
  b.alpha = std::clamp(m.Opacity, 0.0f, 1.0f);
  if (!reduce) {
    b.x += m.X;
    b.y += m.Y;
    if (m.Scale != 0) b.scale = m.Scale;
    b.rot = m.Rotate;
    if (axis == 1) b.w = 0;
    if (axis == 2) b.h = 0;
  }
  return b;
}

}  // namespace

TBox exitBox(const TransitionRec& r, bool reduce) { return motionBox(r.gone, *r.t.Exit, r.collapse, reduce); }

void Animations::animateLayout(Node* root, float w, float h) {
  if (!transitions) transitions = std::make_shared<Transitions>();
  Transitions& T = *transitions;
  // Ghosts dropped in the previous frame are no longer linked from any tree still read.
  T.retired.clear();
  bool instant = w != T.laidW || h != T.laidH || (instantFrame != 0 && instantFrame == rt.frame);
  T.laidW = w;
  T.laidH = h;
  exitsBuilt = false;
  bool declared = T.usesFrame == rt.frame && T.usesPass == rt.lastPass && !T.uses.empty();
  if (!declared) T.uses.clear();
  if (!declared && T.trans.empty()) return;

  Time now = rt.build.now;
  bool reduce = rt.themeState.prefs.ReduceMotion;
  std::vector<TransitionUse>& uses = T.byDepth(T.uses);

  // Register: one record per element id; the first element of an id wins, and its last
  // declaration gives the settings.
  for (TransitionUse& u : uses) {
    u.r = nullptr;
    Node* e = u.e;
    if (e->parent == nullptr) continue;
    std::unique_ptr<TransitionRec>& slot = T.trans[e->id];
    if (!slot) slot = std::make_unique<TransitionRec>();
    TransitionRec* r = slot.get();
    if (r->built == rt.frame) {
      if (r->elem == e) r->t = u.t;
      continue;
    }
    r->fresh = rt.frame != r->laid + 1;
    r->t = u.t;
    r->elem = e;
    r->parent = e->parent->id;
    r->built = rt.frame;
    r->next = TBox{e->x, e->y, e->w, e->h, 1, 1, 0};
    if (r->ghost != nullptr) {
      // Back before its exit ended: glide back from where the exit had taken it.
      T.retired.push_back(std::move(r->ghostStore));
      r->ghost = nullptr;
      r->fresh = false;
      r->collapse = 0;
      r->head(tbAll, now, r->next);
    }
    if (e->st != nullptr) e->st->trec = r;
    if (u.t.Exit) exitsBuilt = true;
    u.r = r;
  }

  for (TransitionUse& u : uses) {
    TransitionRec* r = u.r;
    if (r == nullptr) continue;
    Node* e = u.e;
    const TBox& nx = r->next;
    if (r->fresh) {
      r->rest(nx, now);
      const std::optional<Motion>& m = r->t.Enter;
      // Only the topmost new element of a new subtree enters.
      bool enters = m && !(reduce && !m->fades()) && !instant && e->st != nullptr &&
                    e->st->born == rt.frame && !(e->parent->st != nullptr && e->parent->st->born == rt.frame);
      if (enters) {
        uint8_t axis = collapseAxis(e->parent, m->Collapse, reduce);
        r->rest(motionBox(nx, *m, axis, reduce), now);
        r->collapse = axis;
        r->head(tbAll, now, nx);
      }
    } else if (instant || (reduce && (r->moving & ~tbFade) != 0)) {
      r->rest(nx, now);
    } else {
      uint8_t p = r->properties();
      uint8_t changed = 0;
      if ((p & tbPosition) != 0 && (nx.x != r->target.x || nx.y != r->target.y)) changed |= tbPosition;
      if ((p & tbSize) != 0 && (nx.w != r->target.w || nx.h != r->target.h)) changed |= tbSize;
      if (reduce) changed = 0;
      if (r->laid + 1 == rt.frame) r->follow(p, nx);
      if (changed != 0) r->head(changed, now, nx);
    }
    r->target = nx;
    r->laid = rt.frame;
    TBox shown = r->moving != 0 ? r->sample(now, nx) : nx;
    if (r->moving != 0) {
      rt.schedule.animating = true;
    } else {
      r->rest(nx, now);
    }
    r->shown = shown;
    r->apply(e, shown);
  }

  animateExits(root, now, reduce, instant);
}

}  // namespace navo::ui
