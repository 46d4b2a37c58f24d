// Draggable elements: following the pointer in the parent's space, the rubber band at the bounds,
// the fling on release with its cap, snapping, and settling by motion channels.
#include "navo/ui/input/draggable.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

// The fastest fling, in units per second.
constexpr double kMaxFling = 8000;
// Seconds of travel after a release: v x 0.998 / (1000 x 0.002).
constexpr double kProjection = 0.998 / (1000 * 0.002);

bool finiteValue(float v) { return std::isfinite(v); }

void validate(const DraggableOptions& o) {
  if (o.Axis > 3) Fatal("ui: Draggable's Axis must be Horizontal, Vertical or both");
  if (o.Bounds != nullptr) {
    const Rect& b = *o.Bounds;
    if (!finiteValue(b.X) || !finiteValue(b.Y) || !finiteValue(b.W) || !finiteValue(b.H))
      Fatal("ui: drag bounds values must be finite");
    if (b.W < 0 || b.H < 0) Fatal("ui: Draggable's Bounds must not have a negative size");
  }
  if (o.Animation.Duration.count() < 0 || o.Animation.Delay.count() < 0) {
    Fatal("ui: animation durations must not be negative");
  }
  if (o.Animation.Duration.count() == 0) physics(o.Animation.Spring);
}

void checkPoint(Point p) {
  if (!finiteValue(p.X) || !finiteValue(p.Y)) Fatal("ui: drag offset values must be finite");
}

// Bit 1 stands for the horizontal axis (index 0) and bit 2 for the vertical one (index 1), so 3
// turns on both.
bool axisOn(const DragRec& r, int i) { return (r.axes & (i == 0 ? 1 : 2)) != 0; }

float lo(const DragRec& r, int i) { return i == 0 ? r.bounds.X : r.bounds.Y; }
float hi(const DragRec& r, int i) { return i == 0 ? r.bounds.X + r.bounds.W : r.bounds.Y + r.bounds.H; }

float clampAxis(const DragRec& r, int i, float v) {
  // std::clamp needs lo <= hi, which holds because validate refuses bounds with a negative size.
  return r.bounded ? std::clamp(v, lo(r, i), hi(r, i)) : v;
}

Point shown(const DragRec& r) {
  Point p{static_cast<float>(r.ch[0].value), static_cast<float>(r.ch[1].value)};
  // Rigid limits what is shown and leaves the channel alone, so a spring may overshoot inside it
  // while the element stays at the edge.
  if (r.rigid && r.bounded) {
    if (axisOn(r, 0)) p.X = clampAxis(r, 0, p.X);
    if (axisOn(r, 1)) p.Y = clampAxis(r, 1, p.Y);
  }
  return p;
}

void rest(DragRec& r, Point p, Time now) {
  r.ch[0] = Channel::atRest(p.X, now);
  r.ch[1] = Channel::atRest(p.Y, now);
}

bool moving(const DragRec& r) {
  return r.ch[0].moving || r.ch[0].pending || r.ch[1].moving || r.ch[1].pending;
}

// The state a draggable measures its rubber band against: the parent's, or its own.
State* sizeState(Engine& rt, State* st) {
  State* p = st->parent != 0 ? rt.states.find(st->parent) : nullptr;
  return p != nullptr ? p : st;
}

// Limits a dragged position axis by axis: an axis that is off keeps its starting value, rigid
// bounds cut hard, and other bounds give way through Rubberband. Without a positive size to
// measure against, the hard cut is used too.
Point band(Engine& rt, State* st, const DragRec& r, Point q) {
  Point out = q;
  State* s = sizeState(rt, st);
  for (int i = 0; i < 2; i++) {
    float& v = i == 0 ? out.X : out.Y;
    if (!axisOn(r, i)) {
      v = i == 0 ? r.from.X : r.from.Y;
      continue;
    }
    if (!r.bounded) continue;
    if (r.rigid) {
      v = clampAxis(r, i, v);
      continue;
    }
    float size = i == 0 ? s->w : s->h;
    if (size <= 0) {
      v = clampAxis(r, i, v);
    } else {
      v = Rubberband(v, lo(r, i), hi(r, i), size);
    }
  }
  return out;
}

// The inverse of the parent's world transform: window displacements into the parent's space.
bool space(Engine& rt, State* st, scene::Affine* out) {
  State* p = st->parent != 0 ? rt.states.find(st->parent) : nullptr;
  // An element without a parent, or the overlay itself, moves directly in window units. Otherwise
  // the result is false when the parent's transform has no inverse, and Draggable then does not
  // follow the pointer.
  if (p == nullptr || (rt.build.overlay != nullptr && rt.build.overlay->id == st->id)) {
    *out = {};
    return true;
  }
  return p->world.Inverse(out);
}

void writeBack(Engine& rt, DragRec& r, Point* bound, Point q) {
  Point& target = bound != nullptr ? *bound : r.own;
  // An unchanged position must not mark the frame as consumed, since the idle branch of Draggable
  // comes here on each pass.
  if (target == q) return;
  target = q;
  rt.consumed = true;
}

}  // namespace

Point FlingVelocity(Point v) {
  double len = std::hypot(static_cast<double>(v.X), static_cast<double>(v.Y));
  if (!std::isfinite(len)) return {};
  if (len > kMaxFling) {
    // Both parts shrink by the same factor, so the direction stays: (6000, 8000) has length 10000
    // and becomes (4800, 6400).
    double f = kMaxFling / len;
    return {static_cast<float>(v.X * f), static_cast<float>(v.Y * f)};
  }
  return v;
}

Point ProjectedRest(Point p, Point v) {
  // At 1000 units per second the rest lies 499 units further on.
  return {static_cast<float>(p.X + v.X * kProjection), static_cast<float>(p.Y + v.Y * kProjection)};
}

// Runs once per declaration: the record is refreshed, the channels are advanced, and then the
// press goes through begin, follow and release, or the element idles towards its bound position.
// The result is a translation in poseM, so the layout is not touched.
Node* Draggable(Node* n, Point* position, const DraggableOptions& o) {
  validate(o);
  if (n == nullptr || n->st == nullptr || n->c == nullptr || n->c->rt == nullptr || n->c->rt->closed)
    return n;
  Engine& rt = *n->c->rt;
  State* st = n->st;
  Time now = n->c->now;
  if (!st->dragRec) st->dragRec = std::make_shared<DragRec>();
  DragRec& r = *st->dragRec;
  Point* bound = position != nullptr ? position : &r.own;
  checkPoint(*bound);
  // A record not declared in the previous frame starts over at the bound position: last seen in
  // frame 10, it goes on in 11 but is reset in 12. The toolkit's own position survives the reset.
  if (r.frame + 1 < rt.frame || r.frame == 0) {
    Point own = r.own;
    r = DragRec{};
    r.own = own;
    rest(r, *bound, now);
  }
  r.frame = rt.frame;
  r.axes = o.Axis == 0 ? 3 : o.Axis;
  r.rigid = o.Rigid;
  r.bounded = o.Bounds != nullptr;
  if (r.bounded) r.bounds = *o.Bounds;
  n->flags |= flagDrags;
  // The channels are brought to the present first, so a press catches the element where it is now.
  for (Channel& c : r.ch) {
    if (c.moving || c.pending) c.advance(now);
  }
  Point p = shown(r);
  bool instant =
      rt.themeState.prefs.ReduceMotion || (rt.motion.instantFrame != 0 && rt.motion.instantFrame == rt.frame);
  bool enabled = (st->flags & flagDisabled) == 0 && !n->disabled();
  bool pressing = st->pressed && rt.pointer.pressed == st && rt.pointer.pressButton == 0 && enabled;
  // A press and its release can both fall between two passes. released then begins the drag as
  // well, and the release step below ends it in the same pass.
  bool released = !st->pressed && st->released && rt.pointer.pressButton == 0;
  // Begin.
  if (!r.pressing && (pressing || released)) {
    // This must be read before rest stops the channels. A caught element also writes its position
    // back, because the bound value still names the place it was heading for.
    r.caught = moving(r);
    r.pressing = true;
    r.from = p;
    rest(r, p, now);
    if (r.caught) writeBack(rt, r, bound, p);
  }
  scene::Affine sp;
  bool hasSpace = space(rt, st, &sp);
  // Follow.
  if (r.pressing && pressing && st->drag.far && hasSpace) {
    // Both ends of the travel are mapped and then subtracted, which cancels the translation of the
    // parent. Under a parent scaled by 2, 40 window units move the element by 20.
    auto a = sp.Point(st->drag.ox + st->drag.wx, st->drag.oy + st->drag.wy);
    auto b = sp.Point(st->drag.ox, st->drag.oy);
    // The travel is added to the position at the press, not to the last one, so the rubber band is
    // not applied on top of itself.
    Point q = band(rt, st, r, Point{r.from.X + (a[0] - b[0]), r.from.Y + (a[1] - b[1])});
    rest(r, q, now);
    writeBack(rt, r, bound, q);
  }
  // Release.
  if (r.pressing && !pressing) {
    r.pressing = false;
    // A click on a resting element has nothing to settle and goes on to the idle branch. A caught
    // one was stopped midway and must settle even without travel.
    if (st->drag.far || r.caught) {
      Point cur = shown(r);
      Point v;
      if (st->drag.far && released && hasSpace) {
        auto mv =
            sp.VectorAt(st->drag.ox + st->drag.wx, st->drag.oy + st->drag.wy, st->releaseWX, st->releaseWY);
        v = FlingVelocity(Point{mv[0], mv[1]});
      }
      // Without Snap the target is the current position cut to the bounds, and the velocity just
      // feeds the spring. The projected point is used for Snap alone.
      Point target = cur;
      if (o.Snap) {
        Point proj = ProjectedRest(cur, v);
        for (int i = 0; i < 2; i++) {
          float& pv = i == 0 ? proj.X : proj.Y;
          pv = axisOn(r, i) ? clampAxis(r, i, pv) : (i == 0 ? cur.X : cur.Y);
        }
        target = o.Snap(proj);
        checkPoint(target);
      }
      for (int i = 0; i < 2; i++) {
        float& tv = i == 0 ? target.X : target.Y;
        // The answer of Snap is held to the bounds again, and its value for an axis that is off is
        // ignored.
        tv = axisOn(r, i) ? clampAxis(r, i, tv) : (i == 0 ? cur.X : cur.Y);
      }
      // The bound position takes the final target at once, while the channels are still on their
      // way to it.
      writeBack(rt, r, bound, target);
      for (int i = 0; i < 2; i++) {
        double to = i == 0 ? target.X : target.Y;
        if (r.ch[i].value == to) continue;
        if (instant) {
          r.ch[i] = Channel::atRest(to, now);
        } else {
          ui::Animation anim = o.Animation;
          float vi = i == 0 ? v.X : v.Y;
          // A zero speed leaves the velocity set in the caller's spring in place.
          if (vi != 0) anim.Spring.Velocity = vi;
          r.ch[i].retarget(to, anim);
          r.ch[i].at = now;
        }
      }
      if (moving(r)) rt.schedule.animating = true;
      n->poseM = scene::Translation(shown(r).X, shown(r).Y);
      n->owns |= ownsPose;
      return n;
    }
  }
  if (!r.pressing) {
    // Idle: the bound position, kept inside the bounds, is where the element heads.
    Point pos = *bound;
    if (r.bounded) {
      if (axisOn(r, 0)) pos.X = clampAxis(r, 0, pos.X);
      if (axisOn(r, 1)) pos.Y = clampAxis(r, 1, pos.Y);
    }
    // A value set by the application outside the bounds is corrected in its own variable: 150 with
    // bounds 0 to 100 becomes 100.
    writeBack(rt, r, bound, pos);
    for (int i = 0; i < 2; i++) {
      double to = i == 0 ? pos.X : pos.Y;
      Channel& c = r.ch[i];
      if (instant) {
        if (c.moving || c.pending || c.value != to) c = Channel::atRest(to, now);
      } else if (c.goal() != to) {
        headFor(c, o.Animation, now, to);
      }
    }
  }
  if (moving(r)) rt.schedule.animating = true;
  Point s = shown(r);
  n->poseM = s.X == 0 && s.Y == 0 ? scene::Affine{} : scene::Translation(s.X, s.Y);
  n->owns |= ownsPose;
  return n;
}

Point DragOffset(Node* n) {
  if (n == nullptr || n->st == nullptr || n->c == nullptr || n->c->rt == nullptr || n->c->rt->closed)
    return {};
  if (!n->st->dragRec) return {};
  Engine& rt = *n->c->rt;
  DragRec& r = *n->st->dragRec;
  // The same one-frame allowance as in Draggable, so the offset can be read before the element is
  // declared in this frame.
  if (r.frame + 1 < rt.frame) return {};
  for (Channel& c : r.ch) {
    // Advancing here gives such an early call the position for this pass instead of the one last
    // shown.
    if (c.moving || c.pending) c.advance(n->c->now);
  }
  if (moving(r)) rt.schedule.animating = true;
  return shown(r);
}

}  // namespace navo::ui
