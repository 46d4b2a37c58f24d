// The retained motion records of one element: keyed channels, colour motions, keyframe
// sequences and loops, each found by key. Internal to the toolkit and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "navo/ui/motion/motion.h"
#include "navo/ui/paint/color.h"

namespace navo::ui {

struct ColorMotion {
  Color from, to, shown;
  Channel k;  // the mix fraction from `from` to `to`, 0 to 1
};

// A keyframe sequence under one key.
struct Sequence {
  std::vector<Keyframe> frames;  // the copy taken when the sequence (re)started
  KeyframeOptions options;
  Time start{};  // when the first play begins
  float from = 0;
  float value = 0;
  bool done = false;
  uint64_t rested = 0;

  struct Sample {
    bool done = false;
    float value = 0;
  };
  Sample sample(Time now) const;
  float final() const;
  // Repeat + 1, or 0 for RepeatForever.
  int64_t plays() const;
};

struct LoopAnim {
  Time start{};
};

// The channels of a pose, in the order X, Y, Scale, Rotate, Fade.
struct PoseRec {
  std::array<Channel, 5> ch;
  uint64_t frame = 0;  // the frame in which it was last sampled
  bool moving() const {
    for (const Channel& c : ch)
      if (c.moving || c.pending) return true;
    return false;
  }
};

template <typename T>
struct Keyed {
  MotionKey key;
  T v;
};

template <typename T>
T* findKeyed(std::vector<Keyed<T>>& list, const MotionKey& key) {
  for (Keyed<T>& e : list)
    if (e.key == key) return &e.v;
  return nullptr;
}

struct MotionState {
  std::vector<Keyed<Channel>> motions;
  std::vector<Keyed<ColorMotion>> colorMotions;
  std::vector<Keyed<Sequence>> sequences;
  std::vector<Keyed<LoopAnim>> anims;
  std::vector<Keyed<std::unique_ptr<TimelineState>>> timelines;
  bool hasPose = false;
  PoseRec pose;
};

// An animated scroll of a ScrollState.
struct ScrollGlide {
  Channel x, y;
  float toX = 0, toY = 0;  // the requested target
  Animation a;
  bool moved = false;   // a new target waits
  uint64_t frame = 0;   // the last frame that advanced the glide
  bool placed = false;  // the channels started from the real offsets
};

struct Engine;
struct Node;
// Advances the glide of a scrolling node's handle by one frame and writes the handle's offsets.
void glideScroll(Node* n);

// The commit's step for a node with a declared pose: retargets its channels, shows the pose and
// lists the node for repaint-only frames.
void samplePose(Engine& rt, Node* n);

// a mixed toward b by t in premultiplied alpha; a fully transparent result is the zero colour.
Color mixPremultiplied(Color a, Color b, float t);

}  // namespace navo::ui
