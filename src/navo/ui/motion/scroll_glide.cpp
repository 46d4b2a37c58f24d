// Animated scrolling: a ScrollState's glide toward a requested offset, advanced whenever the
// layout adopts the handle's offsets.
#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"

namespace navo::ui {

void ScrollState::ScrollTo(float x, float y, Animation anim) {
  checkFinite("scroll", {double(x), double(y)});
  if (anim.Duration.count() < 0 || anim.Delay.count() < 0)
    Fatal("ui: animation durations must not be negative");
  if (anim.Duration.count() == 0) physics(anim.Spring);
  if (!glide) glide = std::make_shared<ScrollGlide>();
  glide->toX = x;
  glide->toY = y;
  glide->a = anim;
  glide->moved = true;
}

void glideScroll(Node* n) {
  ScrollState* t = n->track;
  State* st = n->st;
  if (t == nullptr || st == nullptr || !t->glide || n->c == nullptr) return;
  Engine* rt = n->c->rt;
  ScrollGlide& g = *t->glide;
  Time now = n->c->now;
  // A glide that is new, or missed a frame without its element, starts from the real offsets.
  if (!g.placed || rt->frame > g.frame + 1) {
    g.x = Channel::atRest(st->scrollX, now);
    g.y = Channel::atRest(st->scrollY, now);
    g.placed = true;
    g.moved = true;
  }
  g.frame = rt->frame;
  if (g.moved) {
    g.moved = false;
    double tx = std::clamp(double(g.toX), 0.0, double(std::max(t->MaxX, 0.0f)));
    double ty = std::clamp(double(g.toY), 0.0, double(std::max(t->MaxY, 0.0f)));
    bool instant = rt->motion.instantFrame != 0 && rt->motion.instantFrame == rt->frame;
    if (rt->themeState.prefs.ReduceMotion || instant) {
      g.x = Channel::atRest(tx, now);
      g.y = Channel::atRest(ty, now);
    } else {
      headFor(g.x, g.a, now, tx);
      headFor(g.y, g.a, now, ty);
    }
  }
  g.x.advance(now);
  g.y.advance(now);
  t->X = float(g.x.value);
  t->Y = float(g.y.value);
  if (g.x.moving || g.x.pending || g.y.moving || g.y.pending) {
    rt->schedule.animating = true;
  } else {
    t->glide.reset();
  }
}

}  // namespace navo::ui
