// Poses: declared visual offsets reached through channels, moved by repaint-only frames without
// a build, layout or commit.
#include <algorithm>
#include <array>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"

namespace navo::ui {

namespace {

// The five channel targets of a pose; fatal on a non-finite value.
std::array<double, 5> targets(const Pose& p) {
  // A default Pose becomes 0, 0, 1, 0, 0, which showPose treats as no transform.
  std::array<double, 5> t{p.X, p.Y, p.Scale == 0 ? 1.0 : double(p.Scale), p.Rotate, p.Fade};
  for (double v : t)
    if (!std::isfinite(v)) Fatal("ui: transform values must be finite");
  // Clamping comes after the finite check, because it would turn an infinite fade into 0 or 1 and
  // hide the bad value.
  t[4] = std::clamp(t[4], 0.0, 1.0);
  return t;
}

// Advances the moving channels to the frame time and stores the pose transform and fade.
void showPose(Engine& rt, Node* n, PoseRec& rec) {
  Time now = rt.build.now;
  for (Channel& c : rec.ch)
    if (c.moving || c.pending) c.advance(now);
  float x = float(rec.ch[0].value), y = float(rec.ch[1].value), s = float(rec.ch[2].value);
  float r = float(rec.ch[3].value);
  if (x == 0 && y == 0 && s == 1 && r == 0) {
    n->poseM = {};
  } else {
    // The right-hand factor applies first: scale, then rotation, then translation, so X and Y are
    // neither scaled nor turned.
    n->poseM = scene::Translation(x, y).Mul(scene::Rotation(r).Mul(scene::Scaling(s, s)));
  }
  n->poseFadeV = std::clamp(float(rec.ch[4].value), 0.0f, 1.0f);
  if (rec.moving()) rt.schedule.repainting = true;
}

// Recomputes the world transforms of n's subtree from the last layout.
void updateWorld(Engine& rt, Node* n) {
  scene::Affine own = n->transformAt(n->x, n->y);
  // The parent's world must already be current, which is why a node is set before the recursion
  // reaches its children.
  n->setWorld(n->parent == nullptr || n == rt.build.overlay ? own : n->parent->world().Mul(own));
  if (n->st != nullptr) n->st->world = n->world();
  for (Node* ch = n->first; ch != nullptr; ch = ch->next) updateWorld(rt, ch);
}

}  // namespace

Element Element::AnimatePose(Pose pose, Animation anim) const {
  // Called only for its fatal check; samplePose computes the targets again.
  targets(pose);
  if (anim.Duration.count() < 0 || anim.Delay.count() < 0)
    Fatal("ui: animation durations must not be negative");
  if (anim.Duration.count() == 0) physics(anim.Spring);
  Node* n = resolve();
  if (n == nullptr) return {};
  NodeRare& r = n->rareMut();
  r.pose = pose;
  r.poseAnim = anim;
  n->poseSet = true;
  return wrap(n);
}

void samplePose(Engine& rt, Node* n) {
  if (n->st == nullptr) return;
  std::array<double, 5> t = targets(n->rare().pose);
  Time now = rt.build.now;
  if (!n->st->motion) n->st->motion = std::make_shared<MotionState>();
  MotionState& ms = *n->st->motion;
  // A pose that is new or missed a frame starts at its target without animating. Last sampled in
  // frame 7, it carries on in frame 8 but is placed afresh in frame 9, since 7 + 1 < 9.
  if (!ms.hasPose || ms.pose.frame + 1 < rt.frame) {
    ms.hasPose = true;
    for (int i = 0; i < 5; i++) ms.pose.ch[i] = Channel::atRest(t[i], now);
  }
  PoseRec& rec = ms.pose;
  rec.frame = rt.frame;
  bool instant = rt.motion.instantFrame != 0 && rt.motion.instantFrame == rt.frame;
  for (int i = 0; i < 5; i++) {
    // Under reduced motion the first four channels jump to their targets, while the fade at index
    // 4 still animates.
    if (instant || (rt.themeState.prefs.ReduceMotion && i < 4)) {
      rec.ch[i] = Channel::atRest(t[i], now);
    } else {
      headFor(rec.ch[i], n->rare().poseAnim, now, t[i]);
    }
  }
  rt.commitCache.posed.push_back(n);
  showPose(rt, n, rec);
}

// Moves the poses first and updates world transforms second, so a subtree is recomputed from its
// outermost moved node with the new poses inside it already in place.
void Animations::repose() {
  for (Node* n : rt.commitCache.posed) {
    n->reposed = false;
    if (n->st == nullptr || !n->st->motion || !n->st->motion->hasPose) continue;
    PoseRec& rec = n->st->motion->pose;
    if (!rec.moving()) continue;
    showPose(rt, n, rec);
    // Set even when this step brought the pose to rest, so its final position still reaches the
    // world transforms.
    n->reposed = true;
  }
  for (Node* n : rt.commitCache.posed) {
    if (!n->reposed) continue;
    bool covered = false;
    for (Node* a = n->parent; a != nullptr && a != rt.build.overlay; a = a->parent) {
      if (a->reposed) {
        covered = true;
        break;
      }
    }
    if (!covered) updateWorld(rt, n);
  }
}

}  // namespace navo::ui
