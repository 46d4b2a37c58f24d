// The window's value drag: a value dragged from an element inside the window, from the moment
// its press travels the drag threshold to its drop, its cancellation or the end of the platform
// drag that carries it. At most one runs at a time. The engine's drag steps (input/drags.cpp,
// input/data_drags.cpp) drive it; drop targets and the drag image read it.
#pragma once

#include <any>
#include <cstdint>
#include <optional>

namespace navo::ui {

struct Node;

// One value drag.
struct ValueDrag {
  uint64_t src = 0;  // source element
  std::any value;
  float offX = 0, offY = 0;  // grab offset
  uint64_t over = 0;         // the drop target under the pointer
  bool canceled = false;
  bool native = false;   // carried by a platform drag
  bool stayIn = false;   // the platform refused to carry it out of the window: it stays inside
  Node* elem = nullptr;  // the source's node when built in the current frame
};

class DragState {
 public:
  // Whether a drag runs (cancelled or not), and its record while one does.
  bool running() const { return drag_.has_value(); }
  explicit operator bool() const { return running(); }
  ValueDrag* operator->() { return &*drag_; }
  const ValueDrag* operator->() const { return &*drag_; }

  // Starts a drag of value from element src, grabbed at (offX, offY) in the source.
  ValueDrag& start(uint64_t src, std::any value, float offX = 0, float offY = 0) {
    drag_ = ValueDrag{src, std::move(value), offX, offY};
    return *drag_;
  }
  // The running drag from element src; null when none runs from it.
  ValueDrag* from(uint64_t src) { return drag_ && drag_->src == src ? &*drag_ : nullptr; }
  // Whether a drag runs and was not cancelled.
  bool live() const { return drag_ && !drag_->canceled; }
  // Whether an in-window drag (not carried by a platform drag) runs and was not cancelled: the
  // one that moves with the pointer and shows its image.
  bool liveInWindow() const { return live() && !drag_->native; }
  // Whether a platform drag carries the running drag and it was not cancelled.
  bool liveNative() const { return live() && drag_->native; }
  // The value of type T that a live drag holds over drop target id; null otherwise.
  template <typename T>
  const T* valueOver(uint64_t id) const {
    return live() && drag_->over == id ? std::any_cast<T>(&drag_->value) : nullptr;
  }
  // Marks the drag cancelled: it drops nothing and shows over no target. False when none was
  // live.
  bool cancel() {
    if (!live()) return false;
    drag_->canceled = true;
    drag_->over = 0;
    return true;
  }
  // Ends the drag and hands back its record.
  ValueDrag take() {
    ValueDrag d = std::move(*drag_);
    drag_.reset();
    return d;
  }
  void reset() { drag_.reset(); }

 private:
  std::optional<ValueDrag> drag_;
};

}  // namespace navo::ui
