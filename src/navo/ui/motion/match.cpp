// Shared-element matches: two elements whose layout transitions carry the same Match key are one
// visual object. When the holder of a key is gone and a new element takes the key in the next
// frame, the new element starts at the old one's box and colours (window coordinates) and glides
// to its own. Runs as the last step of the layout pass, after positions are absolute.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/layout_transition.h"

namespace navo::ui {

struct MatchRec {
  uint64_t frame = 0;             // the frame in which the key was last held
  uint64_t id = 0;                // the element that held it
  Rect box;                       // that element's box as shown, window coordinates
  std::array<Color, 2> colors{};  // its shown background and border; zero until painted
};

struct MatchKeyHash {
  size_t operator()(const MotionKey& k) const {
    return std::hash<std::type_index>()(k.type) ^ (k.hash * 0x9e3779b97f4a7c15ull);
  }
};

struct Matches {
  std::unordered_map<MotionKey, MatchRec, MatchKeyHash> matched;
};

namespace {

void shiftTree(Node* n, float dx, float dy) {
  n->x += dx;
  n->y += dy;
  for (Node* c = n->first; c != nullptr; c = c->next) shiftTree(c, dx, dy);
}

}  // namespace

void Node::showAt(float x, float y, float w, float h) {
  if (w == this->w && h == this->h) {
    shiftTree(this, x - this->x, y - this->y);
    return;
  }
  layoutBox(this, w, h);
  this->x = 0;
  this->y = 0;
  place(this, x, y);
}

void Animations::animateMatches() {
  if (!transitions) return;
  Transitions& T = *transitions;
  if (matches) {
    std::erase_if(matches->matched, [&](const auto& kv) { return kv.second.frame + 1 < rt.frame; });
  }
  if (T.usesFrame != rt.frame || T.usesPass != rt.lastPass) return;
  Time now = rt.build.now;
  bool reduce = rt.themeState.prefs.ReduceMotion;
  bool instant = instantFrame != 0 && instantFrame == rt.frame;
  for (const TransitionUse& u : T.uses) {
    if (!u.t.Match) continue;
    Node* e = u.e;
    auto found = T.trans.find(e->id);
    if (found == T.trans.end()) continue;
    TransitionRec& r = *found->second;
    if (r.elem != e || r.built != rt.frame) continue;
    Rect box{e->x, e->y, e->w, e->h};
    if (!matches) matches = std::make_shared<Matches>();
    auto it = matches->matched.find(*u.t.Match);
    MatchRec* rec = it == matches->matched.end() ? nullptr : &it->second;
    if (reduce || instant) {
      r.matching = false;
    } else if (r.fresh && rec != nullptr && rec->id != e->id && rec->frame + 1 == rt.frame) {
      // A new element takes the key of one that was there in the previous frame.
      const float from[4] = {rec->box.X, rec->box.Y, rec->box.W, rec->box.H};
      for (int i = 0; i < 4; i++) r.match[size_t(i)] = Channel::atRest(from[i], now);
      r.matching = true;
      if (rec->colors != std::array<Color, 2>{}) {
        r.colorSet = true;
        r.colorTarget = rec->colors;
        r.colorShown = rec->colors;
        r.colorFrame = rt.frame - 1;
      }
    }
    if (r.matching) {
      Animation a = r.animation();
      const float to[4] = {box.X, box.Y, box.W, box.H};
      bool moving = false;
      for (int i = 0; i < 4; i++) {
        Channel& ch = r.match[size_t(i)];
        headFor(ch, a, now, to[i]);
        ch.advance(now);
        moving = moving || ch.moving || ch.pending;
      }
      if (moving) {
        Rect shown{float(r.match[0].value), float(r.match[1].value), std::max(float(r.match[2].value), 0.0f),
                   std::max(float(r.match[3].value), 0.0f)};
        e->showAt(shown.X, shown.Y, shown.W, shown.H);
        rt.schedule.animating = true;  // another frame, the view function run again
        box = shown;
      } else {
        r.matching = false;
      }
    }
    if (rec == nullptr) rec = &matches->matched[*u.t.Match];
    if (rec->id != e->id) rec->colors = {};
    rec->frame = rt.frame;
    rec->id = e->id;
    rec->box = box;
  }
}

void Animations::noteMatchColors(Node* n, TransitionRec* r) {
  if (!matches || !r->t.Match || r->elem != n) return;
  auto it = matches->matched.find(*r->t.Match);
  if (it != matches->matched.end() && it->second.id == n->id) it->second.colors = {n->bg, n->borderC};
}

}  // namespace navo::ui
