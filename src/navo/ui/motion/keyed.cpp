// Keyed animations of elements: channels, colours, loops and keyframe sequences kept in the
// element's retained state under their keys.
#include "navo/ui/motion/keyed.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

// The element's engine, build context and state when it can animate: built in a pass of an open
// window that is not closing.
struct Live {
  Engine* rt = nullptr;
  BuildContext* c = nullptr;
  State* st = nullptr;
  explicit operator bool() const { return st != nullptr; }
  // Creates the record on first use, so only the animating calls use it; queries go through
  // motionIfAny and leave an element without motions as it was.
  MotionState& motion() {
    if (!st->motion) st->motion = std::make_shared<MotionState>();
    return *st->motion;
  }
  MotionState* motionIfAny() const { return st->motion.get(); }
  bool reduced() const { return rt->themeState.prefs.ReduceMotion; }
  // Zero in instantFrame means no instant frame, so frame number 0 can't match by accident.
  bool instant() const { return rt->motion.instantFrame != 0 && rt->motion.instantFrame == rt->frame; }
};

// Callers test the result first: on an empty one the animating calls return their target and the
// queries a neutral answer.
Live live(Node* n) {
  if (n == nullptr || !n->hasState() || n->c->rt->closing) return {};
  return {n->c->rt, n->c, n->st};
}

// Runs before any state is touched. A zero Duration means the spring drives the motion, so only
// then do the spring options go through physics.
void checkDurations(const Animation& a) {
  if (a.Duration.count() < 0 || a.Delay.count() < 0) Fatal("ui: animation durations must not be negative");
  if (a.Duration.count() == 0) physics(a.Spring);
}

// A channel waiting out its delay counts as active although it may not have started moving.
bool active(const Channel& ch) { return ch.moving || ch.pending; }

}  // namespace

// Colours are weighted by their alpha, so a transparent end adds no tint. Opaque red mixed halfway
// to zero alpha has alpha 0.5 and red 127.5 / 0.5 = 255: it stays pure red with A 128.
Color mixPremultiplied(Color a, Color b, float t) {
  float aa = float(a.A) / 255, ab = float(b.A) / 255;
  float alpha = aa + (ab - aa) * t;
  if (alpha <= 0) return Color{};
  Color out;
  if (!a.HasWide() && !b.HasWide()) {
    auto mix = [&](uint8_t ca, uint8_t cb) {
      float c = (float(ca) * aa + (float(cb) * ab - float(ca) * aa) * t) / alpha + 0.5f;
      return uint8_t(std::clamp(c, 0.0f, 255.0f));
    };
    out.R = mix(a.R, b.R);
    out.G = mix(a.G, b.G);
    out.B = mix(a.B, b.B);
  } else {
    // The weight is b's share of the mixed alpha: for alphas 1 and 0.5 at t 0.5, 0.25 / 0.75, a
    // third.
    out = mixWide(t * ab / alpha, a, b);
  }
  out.A = alpha >= 1 ? 255 : uint8_t(alpha * 255 + 0.5f);
  return out;
}

// Called in every build with the wanted value. The first call for a key rests at the target, so
// nothing animates on first appearance; later calls advance the channel and retarget it when the
// goal differs.
float Element::animateTo(MotionKey key, float to, const Animation& anim) const {
  checkFinite("animation", {double(to)});
  checkDurations(anim);
  Live l = live(resolve());
  if (!l) return to;
  Time now = l.c->now;
  MotionState& ms = l.motion();
  Channel* ch = findKeyed(ms.motions, key);
  if (ch == nullptr) {
    ms.motions.push_back({key, Channel::atRest(to, now)});
    return to;
  }
  bool was = active(*ch);
  // Advance before retargeting, so a new motion starts from the value and velocity of this frame.
  ch->advance(now);
  if (l.reduced() || l.instant()) {
    // The snap counts as an arrival only if it ended or changed something. The stamp is carried
    // over by hand because atRest builds a new channel.
    if (active(*ch) || ch->value != double(to)) ch->rested = l.rt->frame;
    uint64_t rested = ch->rested;
    *ch = Channel::atRest(to, now);
    ch->rested = rested;
    return to;
  }
  // Repeating the same target leaves a running motion or delay alone instead of restarting it each
  // frame.
  if (double(to) != ch->goal()) {
    if (anim.Delay.count() > 0) {
      ch->pending = true;
      ch->pendingTo = to;
      ch->pendingAt = addSat(now, anim.Delay);
      ch->pendingAnim = anim;
      // pendingAt already contains the delay; keeping it here too would count it twice.
      ch->pendingAnim.Delay = Duration{};
    } else {
      ch->pending = false;
      ch->retarget(to, anim);
    }
  } else if (ch->moving && !ch->curve && anim.Duration.count() == 0 && !ch->pending) {
    // Same goal, but the spring options may have changed: the constants are swapped in flight
    // while value and velocity carry on.
    SpringPhysics p = physics(anim.Spring);
    ch->m = p.m;
    ch->k = p.k;
    ch->c = p.c;
    ch->eps = p.eps;
  }
  if (active(*ch)) {
    l.rt->schedule.animating = true;
  } else if (was) {
    // Active on entry and at rest now, so this is the frame arrived reports.
    ch->rested = l.rt->frame;
  }
  return float(ch->value);
}

float Element::spring(MotionKey key, float to, std::initializer_list<SpringOptions> options) const {
  if (options.size() > 1) Fatal("ui: Spring takes at most one SpringOptions");
  Animation a;
  if (options.size() == 1) a.Spring = *options.begin();
  return animateTo(key, to, a);
}

// Places the value without animating but measures its speed, so a later animation can carry it on:
// 0 to 10 within 0.02 s gives 500 per second.
float Element::jump(MotionKey key, float v) const {
  checkFinite("animation", {double(v)});
  Live l = live(resolve());
  if (!l) return v;
  Time now = l.c->now;
  MotionState& ms = l.motion();
  Channel* ch = findKeyed(ms.motions, key);
  if (ch == nullptr) {
    ms.motions.push_back({key, Channel::atRest(v, now)});
    return v;
  }
  double dt = seconds(since(now, ch->at));
  // A second call at the same time keeps the velocity and avoids dividing by zero.
  if (dt > 0) {
    if (dt <= 0.1 && ch->jumped) {
      ch->velocity = (double(v) - ch->value) / dt;
    } else {
      // The last value was not a recent jump, so its distance says nothing about speed: the
      // channel's own velocity is used, or zero after a gap above 0.1 s.
      ch->advance(now);
      if (dt > 0.1) ch->velocity = 0;
    }
  }
  ch->value = ch->target = v;
  ch->moving = ch->pending = false;
  ch->jumped = true;
  ch->at = now;
  return v;
}

float Element::velocityOf(MotionKey key) const {
  Live l = live(resolve());
  if (!l || l.motionIfAny() == nullptr) return 0;
  Channel* ch = findKeyed(l.motionIfAny()->motions, key);
  return ch ? float(ch->velocity) : 0;
}

// Channels are searched first, then colours, then sequences, and the first match answers. An
// unknown key counts as settled, though arrived denies it.
bool Element::settled(MotionKey key) const {
  Live l = live(resolve());
  if (!l || l.motionIfAny() == nullptr) return true;
  MotionState& ms = *l.motionIfAny();
  if (Channel* ch = findKeyed(ms.motions, key)) return !active(*ch);
  if (ColorMotion* cm = findKeyed(ms.colorMotions, key)) return !active(cm->k);
  if (Sequence* s = findKeyed(ms.sequences, key)) return s->done;
  return true;
}

bool Element::arrived(MotionKey key) const {
  Live l = live(resolve());
  if (!l || l.motionIfAny() == nullptr) return false;
  MotionState& ms = *l.motionIfAny();
  uint64_t f = l.rt->frame;
  // True only in the frame that stamped it, so the animating call has to come before this query in
  // the build.
  if (Channel* ch = findKeyed(ms.motions, key)) return ch->rested == f;
  if (ColorMotion* cm = findKeyed(ms.colorMotions, key)) return cm->k.rested == f;
  if (Sequence* s = findKeyed(ms.sequences, key)) return s->rested == f;
  return false;
}

Color Element::animateColor(MotionKey key, Color to, const Animation& anim) const {
  checkDurations(anim);
  Live l = live(resolve());
  if (!l) return to;
  Time now = l.c->now;
  MotionState& ms = l.motion();
  ColorMotion* cm = findKeyed(ms.colorMotions, key);
  if (cm == nullptr) {
    ms.colorMotions.push_back({key, ColorMotion{to, to, to, Channel::atRest(1, now)}});
    return to;
  }
  bool was = active(cm->k);
  cm->k.advance(now);
  if (!(to == cm->to)) {
    if (l.instant()) {
      cm->k = Channel::atRest(1, now);
    } else {
      // Starts from the colour on screen, so a change of target halfway through a mix doesn't
      // jump.
      cm->from = cm->shown;
      cm->k = Channel::atRest(0, now);
      headFor(cm->k, anim, now, 1);
    }
  }
  cm->to = to;
  if (active(cm->k)) {
    // A spring may overshoot 1, which would push the mix past the target colour.
    float t = std::clamp(float(cm->k.value), 0.0f, 1.0f);
    cm->shown = mixPremultiplied(cm->from, cm->to, t);
    l.rt->schedule.animating = true;
  } else {
    cm->shown = cm->to;
    if (was) cm->k.rested = l.rt->frame;
  }
  return cm->shown;
}

float Element::loop(MotionKey key, Duration period, Easing ease) const {
  // Without an easing the loop is a plain ramp.
  Easing e = ease ? ease : Linear;
  Live l = live(resolve());
  if (!l) return e(0);
  Time now = l.c->now;
  MotionState& ms = l.motion();
  LoopAnim* a = findKeyed(ms.anims, key);
  if (a == nullptr) {
    ms.anims.push_back({key, LoopAnim{now}});
    a = &ms.anims.back().v;
  }
  // A loop has no end, so each call asks for another frame.
  l.rt->schedule.animating = true;
  // The lower bound keeps a zero or negative period out of the remainder below.
  Duration p = std::max(period, Duration(std::chrono::milliseconds(1)));
  // The phase counts from the key's first call: 1000 ms into a 400 ms period leaves 200 ms, so
  // e(0.5).
  int64_t rem = since(now, a->start).count() % p.count();
  if (rem < 0) rem += p.count();
  return e(float(rem) / float(p.count()));
}

}  // namespace navo::ui
