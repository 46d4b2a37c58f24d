// The pointer in one window (input/pointer.cpp): its moves, presses and releases, the hover chain
// and the cursor sent to the host, and its state: where it is, the press it holds (button,
// clicks, the element that may start a drag from it, the targets of the last presses for click
// counting), the scratch hit chain of presses, and the scroll-bar thumb being dragged
// (input/scroll.cpp); the hover chain, the pressed element's state, the presses and delayed
// clicks the next pass sees, and the cursor last sent to the host.
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/element/types.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;
struct State;

struct PointerState {
  explicit PointerState(Engine& engine) : rt(engine) {}
  Engine& rt;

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

  // The pointer steps of a surface event; positions are window coordinates.
  void move(float x, float y);
  void down(int button, Modifiers mods, int clicks, float x, float y);
  void up(int button, int clicks);
  // The hover steps of a press's move from (ox, oy) to (nx, ny).
  void pressMove(float ox, float oy, float nx, float ny);
  void modsChanged(Modifiers m);
  // The window lost the keyboard focus: modifiers, keys and any press end without a click.
  void windowBlurred();
  // Installs a new hover chain; true when it changed. The old chain's storage becomes `next`.
  bool setHover(std::vector<uint64_t>& next);
  // The first element of the chain with an input callback that is not disabled.
  State* handler(const std::vector<uint64_t>& ids);
  // Ends the captured press without a click (the element disappeared or an outside step took it).
  void releasePress();
  // Starts the press tracking of st at window point (x, y).
  void startPress(State* st, float x, float y);
  // Sends the cursor of the pressed or hovered element to the host.
  void updateCursor();
};

}  // namespace navo::ui
