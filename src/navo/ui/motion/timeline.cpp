// Timelines: the playhead (delayed, repeated, alternated, paused, reversed or driven by a seek or
// progress) and the tweens and labels the view places on it every pass.
#include "navo/ui/motion/timeline.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"

namespace navo::ui {

using Span = ::navo::ui::Duration;
using Instant = ::navo::ui::Time;

namespace {

bool reducedMotion(const Engine* rt) { return rt->themeState.prefs.ReduceMotion; }

// Every play and pause of the run, or the one-play length where the run is endless or empty.
Span totalLength(const TimelineOptions& o, Span dur) {
  if (o.Repeat == RepeatForever || dur.count() <= 0) return dur;
  // With a 200 ms play, Repeat 2 and RepeatDelay 50 ms this is 3 * 200 + 2 * 50 = 700 ms.
  return playsLength(dur, o.Repeat, o.RepeatDelay);
}

}  // namespace

::navo::ui::Timeline Element::timeline(MotionKey key, const TimelineOptions& o,
                                       const std::function<std::string()>& source) const {
  if (o.Repeat < -1 || o.Delay.count() < 0 || o.RepeatDelay.count() < 0) {
    Fatal("ui: a Timeline Repeat must be RepeatForever or nonnegative, and its delays nonnegative");
  }
  if (o.Seek && o.Progress) Fatal("ui: a Timeline takes Seek or Progress, not both");
  if (o.Progress) checkFinite("tween", {double(*o.Progress)});
  Node* n = resolve();
  if (n == nullptr || !n->hasState() || n->c->rt->closing) return {};
  Engine* rt = n->c->rt;
  if (!n->st->motion) n->st->motion = std::make_shared<MotionState>();
  MotionState& ms = *n->st->motion;
  TimelineState* st = nullptr;
  for (auto& e : ms.timelines)
    if (e.key == key) st = e.v.get();
  if (st == nullptr) {
    // The state is held by pointer, so the address kept in a Timeline stays valid when a further
    // key makes the vector grow.
    ms.timelines.push_back({key, std::make_unique<TimelineState>()});
    st = ms.timelines.back().v.get();
  }
  // The pass is compared too, because building the same element again in a later pass of one frame
  // is allowed.
  if (st->asked && st->node == n && st->frame == rt->frame && st->pass == rt->pass) {
    Fatal("ui: an element asked for its Timeline " + source() +
          " twice in one build: give each timeline a key of its own");
  }
  ::navo::ui::Timeline tl(rt, st);
  tl.begin(o, n);
  return tl;
}

// Time advances only on the first request of a frame. A later pass in that frame drops the placed
// tweens and labels and works out the playhead again without adding time.
void Timeline::begin(const TimelineOptions& o, Node* n) {
  TimelineState& s = *st_;
  s.node = n;
  s.prevStart = s.prevEnd = {};
  bool newFrame = !s.asked || s.frame != rt_->frame;
  bool newPass = newFrame || s.pass != rt_->pass;
  s.asked = true;
  if (newPass) {
    // The playhead is needed before this pass has placed its tweens, so it runs on the length the
    // previous frame built. In the first frame that length is 0.
    if (newFrame) s.duration = s.build;
    s.frame = rt_->frame;
    s.pass = rt_->pass;
    s.build = {};
    s.segs.clear();
    s.labels.clear();
  }
  if (newFrame) {
    tick(o);
  } else {
    cue(o);
  }
}

void Timeline::tick(const TimelineOptions& o) {
  TimelineState& s = *st_;
  Instant now = rt_->build.now;
  if (!s.started) {
    s.started = true;
    s.at = now;
    s.run = o.Run;
  } else {
    s.built = true;
    Span dt = since(now, s.at);
    // Updated even while the playhead is held, so time spent paused is not added when it moves
    // again.
    s.at = now;
    if (dt.count() > 0 && s.moving) {
      if (!s.reverse) {
        s.raw = addSat(s.raw, dt);
      } else {
        // Running back stops at Delay: from 130 ms with a Delay of 100 ms, a 50 ms step gives 100,
        // not 80. A position already inside the delay, such as 60 ms, stays where it is.
        s.raw = std::max(addSat(s.raw, -dt), std::min(s.raw, o.Delay));
      }
    }
  }
  cue(o);
}

// Turns the raw position, which includes Delay, into the position within one play and the done and
// moving flags. A restart is handled first, so that Seek or Progress can still override the
// position it sets.
void Timeline::cue(const TimelineOptions& o) {
  TimelineState& s = *st_;
  if (o.Run != s.run) {
    s.run = o.Run;
    s.raw = {};
    s.done = s.over = false;
    s.rested = 0;
    // A reversed restart begins at the far end; an endless run begins one play length in.
    if (o.Reverse) s.raw = addSat(o.Delay, totalLength(o, s.duration));
  }
  s.reverse = o.Reverse;
  bool driven = o.Seek.has_value() || o.Progress.has_value();
  if (o.Seek) s.raw = addSat(o.Delay, *o.Seek);
  if (o.Progress) {
    // The fraction is of one play, not of all repeats: 0.25 of 800 ms gives 200 ms after Delay.
    double p = double(*o.Progress) * double(s.duration.count());
    // Held inside the span range: a huge fraction saturates instead of overflowing.
    p = std::clamp(p, -9.2e18, 9.2e18);
    s.raw = addSat(o.Delay, Span(int64_t(p)));
  }
  if (driven) {
    s.over = false;
  } else if (!o.Paused && reducedMotion(rt_)) {
    // Reduced motion skips to the end state. The flag then stays set until Run changes or Seek or
    // Progress takes over.
    s.over = true;
  }
  if (s.over) {
    // With Alternate and Repeat 1 the last play is number 1, which runs backwards, so the run ends
    // at its start.
    s.atStart = o.Reverse || (o.Alternate && (o.Repeat == RepeatForever || o.Repeat % 2 == 1));
    s.t = s.atStart ? Span{} : s.duration;
    s.done = true;
    s.moving = false;
    s.holding = true;
    if (s.rested == 0) s.rested = rt_->frame;
    return;
  }
  if (o.Repeat != RepeatForever && s.duration.count() > 0) {
    // Cuts off any overshoot of the last step, which Reverse would otherwise have to run back
    // through first.
    s.raw = std::min(s.raw, addSat(o.Delay, playsLength(s.duration, o.Repeat, o.RepeatDelay)));
  }
  s.raw = std::max(s.raw, Span{});
  Span elapsed = addSat(s.raw, -o.Delay);
  Playhead ph = playhead(elapsed, s.duration, o.Repeat, o.Alternate, o.RepeatDelay);
  s.t = ph.position;
  s.done = ph.done;
  // An empty timeline counts as done only from its second frame, because in the first one the
  // length is not known yet.
  if (elapsed.count() > 0 && s.duration.count() <= 0) s.done = s.built;
  // Running backwards, the run ends at its start, whatever the playhead reported.
  if (o.Reverse) s.done = elapsed.count() <= 0;
  s.holding = o.Paused || driven;
  s.moving = !s.done && !s.holding;
  if (s.done) {
    if (s.rested == 0) s.rested = rt_->frame;
  } else {
    s.rested = 0;
    // A driven timeline asks for one more frame after its first, when the length Progress is
    // scaled by was still 0.
    if (s.moving || (driven && !s.built)) rt_->schedule.animating = true;
  }
}

Span Timeline::place(std::initializer_list<Placement> placement) const {
  if (placement.size() > 1) Fatal("ui: a Timeline placement takes at most one Placement");
  Placement p = placement.size() == 1 ? *placement.begin() : Placement{};
  const TimelineState& s = *st_;
  Span at{};
  switch (p.kind) {
    case placeAfterPrevious:
      at = addSat(s.prevEnd, p.at);
      break;
    case placeWithPrevious:
      at = addSat(s.prevStart, p.at);
      break;
    case placeAbsolute:
      at = p.at;
      break;
    case placeAtLabel: {
      const TimelineLabel* found = nullptr;
      // The search runs on past a match so that the latest label of a repeated name wins.
      for (const TimelineLabel& l : s.labels)
        if (l.name == p.label) found = &l;
      if (found == nullptr) Fatal("ui: a Timeline has no label " + p.label);
      at = addSat(found->at, p.at);
      break;
    }
    default:
      break;
  }
  // A negative offset cannot place anything before the start: 20 ms with an offset of -50 ms gives
  // 0.
  return std::max(at, Span{});
}

float Timeline::show(const TimelineSeg& g) const {
  const TimelineState& s = *st_;
  if (s.over) return s.atStart ? g.from : g.to;
  if (g.dur.count() > 0) {
    // Both ends return the exact From and To without calling the easing. For a start of 100 ms and
    // a length of 200 ms, a playhead at 150 ms gives p = 0.25.
    if (s.t <= g.start) return g.from;
    if (s.t >= addSat(g.start, g.dur)) return g.to;
    Easing e = g.ease ? g.ease : EaseOut;
    float p = float((s.t - g.start).count()) / float(g.dur.count());
    return g.from + e(p) * (g.to - g.from);
  }
  return s.t >= g.start ? g.to : g.from;
}

float Timeline::tween(const ::navo::ui::Tween& tw, std::initializer_list<Placement> placement) {
  checkFinite("tween", {double(tw.From), double(tw.To)});
  if (tw.Duration.count() < 0) Fatal("ui: animation durations must not be negative");
  if (st_ == nullptr) {
    if (placement.size() > 1) Fatal("ui: a Timeline placement takes at most one Placement");
    return tw.From;
  }
  TimelineState& s = *st_;
  Span start = place(placement);
  s.segs.push_back({start, tw.Duration, tw.From, tw.To, tw.Ease});
  Span end = addSat(start, tw.Duration);
  if (s.build < end) {
    s.build = end;
    // A tween that reaches past the end of a finished run sets the playhead going again; the next
    // tick adds time and cue then sees the longer length.
    if (s.done && !s.over && !s.reverse && !s.holding && s.duration < end) {
      s.moving = true;
      rt_->schedule.animating = true;
    }
  }
  s.prevStart = start;
  s.prevEnd = end;
  return show(s.segs.back());
}

// Leaves prevStart and prevEnd alone, so a tween placed after a label still follows the previous
// tween.
void Timeline::label(const std::string& name, std::initializer_list<Placement> placement) {
  if (st_ == nullptr) return;
  Span at = place(placement);
  st_->labels.push_back({name, at});
}

::navo::ui::Duration Timeline::Duration() const {
  if (st_ == nullptr) return {};
  return std::max(st_->build, st_->duration);
}

::navo::ui::Duration Timeline::Time() const {
  if (st_ == nullptr) return {};
  const TimelineState& s = *st_;
  ::navo::ui::Duration total = std::max(s.build, s.duration);
  if (s.over) return s.atStart ? ::navo::ui::Duration{} : total;
  return std::min(s.t, total);
}

float Timeline::Progress() const {
  if (st_ == nullptr) return 0;
  const TimelineState& s = *st_;
  if (s.over) return s.atStart ? 0 : 1;
  ::navo::ui::Duration total = std::max(s.build, s.duration);
  if (total.count() <= 0) return !s.done || s.atStart ? 0 : 1;
  return std::clamp(float(s.t.count()) / float(total.count()), 0.0f, 1.0f);
}

bool Timeline::Settled() const {
  if (st_ == nullptr) return false;
  const TimelineState& s = *st_;
  // A longer build does not matter in reverse, since added tweens leave the start where it is.
  return s.done && (s.over || s.reverse || s.duration >= s.build);
}

bool Timeline::Arrived() const {
  if (st_ == nullptr) return false;
  // A rested value of 0 means still under way. Otherwise it keeps the first frame at rest, so this
  // holds for that frame alone.
  return st_->rested != 0 && st_->rested == rt_->frame;
}

}  // namespace navo::ui
