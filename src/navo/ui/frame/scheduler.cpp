// The frame scheduler: how the next frame is requested at the end of one, frame requests from
// the toolkit, the repaint timer and the wake-up timer.
#include <chrono>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

void Scheduler::next() {
  dropRepaint();
  held = false;
  if (animating || repainting || repaintAt != Time{}) {
    if (rt.host->occluded()) {
      held = true;
    } else if (animating) {
      rt.host->requestFrame();
    } else if (repainting) {
      redraw = true;
      rt.host->requestFrame();
    } else {
      redraw = true;
      repaintDue = repaintAt;
    }
  }
  rt.host->repaintTimer(repaintDue);
}

void Engine::requestFrame() {
  if (inFrame) return;
  schedule.dropRepaint();
  host->requestFrame();
}

void Engine::changed() {
  schedule.dropRepaint();
  host->requestFrame();
}

void Scheduler::repaintNow() {
  if (rt.closed || repaintDue == Time{}) return;
  // A timer may fire a little early; more than 1 ms early is not yet due.
  if (rt.now() < repaintDue - std::chrono::milliseconds(1)) return;
  repaintDue = Time{};
  rt.host->requestFrame();
}

void Scheduler::armTimer() { rt.host->afterTimer(takeWake()); }

}  // namespace navo::ui
