// The animations of one window: layout transitions, exits and colour transitions
// (motion/layout_transition.cpp, motion/exit.cpp) with their records by element id, shared-element
// matches (motion/match.cpp) with their records by match key, both made on first use, and the
// moving poses of a repaint-only frame (motion/poses.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace navo::ui {

struct Engine;
struct Node;
struct TransitionRec;
struct Transitions;
struct Matches;

struct Animations {
  using Time = std::chrono::system_clock::time_point;

  explicit Animations(Engine& engine) : rt(engine) {}
  Engine& rt;

  std::shared_ptr<Transitions> transitions;
  std::shared_ptr<Matches> matches;
  uint64_t instantFrame = 0;  // the frame whose changes jump to their end (DisableAnimations)
  bool exitsBuilt = false;    // the last frame built exit ghosts, which refer to its nodes

  // The layout pass's steps: transitions of the laid-out boxes, exits of removed elements, and
  // as its last step the shared-element matches.
  void animateLayout(Node* root, float w, float h);
  void animateExits(Node* root, Time now, bool reduce, bool instant);
  void animateMatches();
  // The paint-time colours of an element's transition record, and the note of its shown colours
  // for a match.
  void animateColors(Node* n, TransitionRec* r);
  void noteMatchColors(Node* n, TransitionRec* r);
  // A repaint-only frame's step: moves the poses that move.
  void repose();
};

}  // namespace navo::ui
