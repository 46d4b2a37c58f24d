// Keyframe sequences: the play position of repeated, alternating, delayed plays and the value
// of a sequence at a frame time.
#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"

namespace navo::ui {

// Counts repeat + 1 plays with a gap between neighbours: 100 ms, repeat 2 and gap 50 ms give 200 +
// 100 + 100 = 400 ms. Sums saturate instead of wrapping.
Duration playsLength(Duration dur, int64_t repeat, Duration gap) {
  return addSat(addSat(mulSat(dur, repeat), dur), mulSat(gap, repeat));
}

// Splits elapsed time into play number and position. With 100 ms plays and 50 ms gaps, 170 ms is
// play 1 at 20 ms, or at 80 ms when alternating, as odd plays run backwards.
Playhead playhead(Duration elapsed, Duration dur, int64_t repeat, bool alternate, Duration gap) {
  if (elapsed.count() <= 0) return {};
  if (dur.count() <= 0) return {elapsed, 0, false};
  int64_t period;
  if (__builtin_add_overflow(dur.count(), gap.count(), &period)) period = dur.count();
  int64_t play = elapsed.count() / period;
  int64_t rem = elapsed.count() % period;
  if (repeat != RepeatForever) {
    // The last play ends at its own length, without a trailing gap.
    if (play > repeat || (play == repeat && rem >= dur.count())) {
      if (alternate && repeat % 2 == 1) return {Duration(0), play, true};
      return {dur, play, true};
    }
  }
  // During a gap the position stays at the end of the play just finished.
  int64_t pos = std::min(rem, dur.count());
  if (alternate && play % 2 == 1) pos = dur.count() - pos;
  return {Duration(pos), play, false};
}

int64_t Sequence::plays() const { return options.Repeat == RepeatForever ? 0 : int64_t(options.Repeat) + 1; }

// An even number of alternating plays ends back on the first frame. RepeatForever gives 0 plays
// and so counts as even.
float Sequence::final() const {
  if (options.Alternate && plays() % 2 == 0) return frames.front().Value;
  return frames.back().Value;
}

Sequence::Sample Sequence::sample(Time now) const {
  if (done) return {true, value};
  Duration elapsed = since(now, start);
  if (elapsed.count() < 0) return {false, from};
  Playhead ph = playhead(elapsed, frames.back().At, options.Repeat, options.Alternate, options.RepeatDelay);
  if (ph.done) return {true, final()};
  for (size_t i = 1; i < frames.size(); i++) {
    const Keyframe& b = frames[i];
    // The first frame at or after the position closes the segment. Times strictly increase, so the
    // division below never meets a zero length.
    if (b.At < ph.position) continue;
    const Keyframe& a = frames[i - 1];
    // Only the opening segment of the first play starts from the carried value: from 4 toward 10,
    // halfway and linear, gives 7. Later plays use the frame's own value.
    float s = (i == 1 && ph.play == 0) ? from : a.Value;
    float t = float((ph.position - a.At).count()) / float((b.At - a.At).count());
    Easing e = b.Ease ? b.Ease : Linear;
    return {false, s + e(t) * (b.Value - s)};
  }
  return {false, final()};
}

float Element::keyframes(MotionKey key, std::span<const Keyframe> frames,
                         std::initializer_list<KeyframeOptions> options) const {
  if (frames.size() < 2 || frames[0].At.count() != 0) {
    Fatal("ui: Keyframes needs at least two frames starting at zero");
  }
  for (size_t i = 0; i < frames.size(); i++) {
    checkFinite("keyframe", {double(frames[i].Value)});
    if (i > 0 && !(frames[i - 1].At < frames[i].At)) Fatal("ui: keyframe times must strictly increase");
  }
  if (options.size() > 1) Fatal("ui: Keyframes takes at most one KeyframeOptions");
  KeyframeOptions o = options.size() == 1 ? *options.begin() : KeyframeOptions{};
  if (o.Repeat < -1 || o.Delay.count() < 0 || o.RepeatDelay.count() < 0) {
    Fatal("ui: keyframe Repeat must be RepeatForever or nonnegative, and Delay nonnegative");
  }
  Node* n = resolve();
  if (n == nullptr || !n->hasState() || n->c->rt->closing) return frames[0].Value;
  Engine* rt = n->c->rt;
  Time now = n->c->now;
  if (!n->st->motion) n->st->motion = std::make_shared<MotionState>();
  MotionState& ms = *n->st->motion;
  Sequence* s = findKeyed(ms.sequences, key);
  // Only a new key or a changed Run restarts; other edits to frames or options are ignored until
  // then.
  if (s == nullptr || s->options.Run != o.Run) {
    // Sampled before the old frames are overwritten, so a restart continues from the current
    // value.
    float v = s ? s->sample(now).value : frames[0].Value;
    if (s == nullptr) {
      ms.sequences.push_back({key, {}});
      // Taken after push_back, which may move the vector's elements.
      s = &ms.sequences.back().v;
    }
    s->frames.assign(frames.begin(), frames.end());
    s->options = o;
    s->start = addSat(now, o.Delay);
    s->from = s->value = v;
    s->done = false;
    s->rested = 0;
  }
  if (s->done) return s->value;
  if (rt->themeState.prefs.ReduceMotion) {
    // Reduced motion skips delay and repeats and arrives at once, even for an endless sequence.
    s->value = s->final();
    s->done = true;
    s->rested = rt->frame;
    return s->value;
  }
  Sequence::Sample smp = s->sample(now);
  s->done = smp.done;
  s->value = smp.value;
  if (smp.done) {
    s->rested = rt->frame;
  } else {
    rt->schedule.animating = true;
  }
  return s->value;
}

}  // namespace navo::ui
