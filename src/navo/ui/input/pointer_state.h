// The pointer's state in one window: where it is, the press it holds (button, clicks, the element
// that may start a drag from it, the targets of the last presses for click counting), the scratch
// hit chain of presses, and the scroll-bar thumb being dragged (input/pointer.cpp,
// input/scroll.cpp); the hover chain, the pressed element's state, the presses and delayed clicks
// the next pass sees, and the cursor last sent to the host.
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/element/types.h"

namespace navo::ui {

struct State;

struct PointerState {
  float x = 0, y = 0;  // the pointer, window coordinates
  // ids of the elements under the pointer, innermost first (the scroll bars show on hover), and
  // the spare buffer swapped with it when the chain changes
  std::vector<uint64_t> hover, spareHover;
  State* pressed = nullptr;          // the pressed element's state
  std::vector<uint64_t> downs;       // presses of this pass: the innermost element hit, 0 for none
  std::vector<uint64_t> clickLater;  // elements that get one click in the pass after this one
  Cursor cursor = CursorDefault;     // the cursor last sent to the host
  bool webViewCursor = false;        // a web view under the pointer owns the cursor
  bool in = false;                   // the pointer is inside the window
  std::vector<uint64_t> pressChain;  // scratch of presses, releases and wheels
  int pressButton = 0;               // the button of the captured press
  int pressClicks = 0;               // its click count
  uint64_t pressDragger = 0;         // the element that may start an element drag from it
  struct {
    uint64_t id = 0, prev = 0;  // the target of the latest press and of the one before
    int base = 0;               // platform clicks before the count restarted on this target
  } lastPress;
  // the scroll bar being dragged: its element's state, the content size at the drag's start
  struct {
    State* st = nullptr;
    double contentW = 0, contentH = 0;
    bool horizontal = false;
    float start = 0;  // the pointer along the bar at the press, box coordinates
    double from = 0;  // the scroll offset at the press
  } scrollDrag;
};

}  // namespace navo::ui
