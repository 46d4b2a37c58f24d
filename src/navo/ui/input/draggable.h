// Elements moved by direct manipulation: the element follows the pointer along one or both axes,
// rubber-bands past its bounds, flies on with the release velocity and settles, optionally where
// a snap function says. The position is an offset drawn on top of the layout.
#pragma once

#include <functional>
#include <memory>

#include "navo/ui/element/types.h"
#include "navo/ui/motion/channel.h"

namespace navo::ui {

struct Node;

// The axes a draggable element moves along: 1 horizontal, 2 vertical, 3 (or 0) both.
enum DragAxis : uint8_t { DragBoth = 0, DragHorizontal = 1, DragVertical = 2 };

struct DraggableOptions {
  uint8_t Axis = DragBoth;
  const Rect* Bounds = nullptr;  // allowed positions: X..X+W, Y..Y+H; none: unbounded
  bool Rigid = false;            // never leave the bounds, not even while dragged
  std::function<Point(Point)> Snap;  // where a release comes to rest, given the projected point
  ui::Animation Animation;
};

// The retained drag record of a draggable element.
struct DragRec {
  Channel ch[2];
  uint64_t frame = 0;
  uint8_t axes = 3;
  Rect bounds;
  bool bounded = false, rigid = false;
  bool pressing = false, caught = false;
  Point from;
  Point own;  // the position kept when the application binds none
};

// Declares n draggable for this pass with its position bound to *position (or kept by the
// toolkit when null).
Node* Draggable(Node* n, Point* position, const DraggableOptions& options);
// The displayed position of a draggable element declared in this or the previous frame.
Point DragOffset(Node* n);

// A release velocity capped to 8000 units per second (zero when not finite).
Point FlingVelocity(Point v);
// Where a release with velocity v comes to rest when it loses 0.2 % of its speed every
// millisecond: v x 0.499 seconds beyond p.
Point ProjectedRest(Point p, Point v);

}  // namespace navo::ui
