// The element drags of one window (input/drags.cpp, input/data_drags.cpp, paint/drag_image.cpp):
// a press that turns into a drag of a value, its steps with the pointer, its end over a drop
// target, and its hand-over to a platform drag with a drag image. The running drag's record is
// Engine::drag (input/value_drag.h).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "navo/transfer/transfer.h"

namespace navo::ui {

struct Engine;
struct State;
struct Painter;

struct ElementDrags {
  explicit ElementDrags(Engine& engine) : rt(engine) {}
  Engine& rt;

  // The press point of st in window coordinates.
  std::pair<float, float> pressPoint(const State* st) const;
  // The element of the chain that may start a drag from a press on target; 0 for none.
  uint64_t draggerFor(const std::vector<uint64_t>& ids, State* target);
  // Hands the press to the drag source recorded at the press once the pointer has moved 4 units.
  State* handPress(float x, float y);
  // A pointer move while pressed: starts the drag past the threshold, then moves it.
  void move(float x, float y);
  // The innermost enabled value drop target at (x, y) that takes the value; 0 for none.
  uint64_t valueTarget(const std::any& value, float x, float y);
  // Whether window point (x, y) lies outside the window (false while its size is unknown).
  bool outside(float x, float y);
  // The in-window value drag left the window: a platform drag carries the value on to the
  // process's other windows. False when the platform refused (the drag then stays in the window).
  bool handOut(float x, float y);
  // Records how the drag of element src ended, for the element's next pass (Node::DragOutcome).
  void markEnded(uint64_t src, bool dropped);
  // The release: true when a drag ended the press.
  bool end();
  // Escape during a drag: true when it was used.
  bool cancel();
  // Whether st's press turned into an element drag.
  bool dragged(State* st);
  // The window lost the keyboard: an in-window drag ends without a drop.
  void blur();
  // The frame step: scrolls the container under an in-window drag near its edge.
  void scrollEdge();
  // Paints the in-window drag image and its count badge over the frame.
  void paint(Painter& p, float w, float h);

  // Starts the native data drag of the pressed element st (the drag record exists).
  void startNative(State* st);
  // Turns the drag of value from element src into a platform drag carrying data; when the start
  // fails the source's Done runs at once with the error.
  void startData(uint64_t src, std::any value, const transfer::Data& data, const transfer::DragOptions& opts);
  // The end of a platform drag started from this window.
  void dataDone(const transfer::Result& result, const std::function<void(const transfer::Result&)>& done);
  // The drag image of st cut from the window's scene, one pixel per unit, at most 512 x 512, and
  // the press point in it.
  struct Preview {
    std::optional<transfer::Image> image;
    transfer::IntPoint hotspot;
  };
  Preview preview(State* st);
};

}  // namespace navo::ui
