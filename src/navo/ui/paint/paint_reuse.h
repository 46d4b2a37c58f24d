// Whole-frame paint reuse. The commit folds into the fold what the painter reads of every element
// it commits (of an unchanged subtree: the subtree's commit key, which holds the same) and marks
// the frame unkeyed when an element paints something no key holds (custom painting without a
// key, effects, pictures, colour transitions, selections...). A full frame whose key, with the
// window's and engine's painted inputs (PaintState::paintKey), equals the one of the display list
// in the scene keeps that list instead of walking the tree.
#pragma once

#include <cstdint>

#include "navo/ui/frame/state.h"

namespace navo::ui {

struct PaintReuse {
  uint64_t fold = 0;              // the running commit's fold of what the painter reads
  bool unkeyed = false;           // the running commit met an element no key holds
  uint64_t paintedKey = 0;        // the key of the scene's list; 0 when it may not be kept
  bool paintedFocusRead = false;  // whether the walk that made it read the focus
  Time paintedWake{};             // the wake-up that walk asked for, none when it asked for none
  bool on = true;                 // off: every frame walks the tree (tests compare with a full walk)
  uint64_t reused = 0;            // frames that kept the scene's list

  // Starts the fold of a commit.
  void beginCommit() {
    fold = 0x510E527FADE682D1ull;
    unkeyed = false;
  }
  // Folds in one word of what the painter reads.
  void add(uint64_t v) { fold = mixIn(fold, v); }
  // Folds in an unchanged or keyed subtree: its commit key and its paint fold.
  void addSubtree(uint64_t key, uint64_t paint) { fold = mixIn(mixIn(fold, key), paint); }
  // Whether the walk for key at time now may be skipped: the scene holds its list, and the
  // wake-up its walk asked for has not come. Counts the reuse.
  bool keep(uint64_t key, Time now) {
    if (key == 0 || key != paintedKey) return false;
    if (paintedWake != Time{} && now >= paintedWake) return false;
    reused++;
    return true;
  }
};

}  // namespace navo::ui
