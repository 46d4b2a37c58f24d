// Selection gestures: presses, repeated presses, drags, rectangular drags and autoscroll ticks.
#include <algorithm>

#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {

namespace {
GhosttySelectionGesture G(void* h) { return static_cast<GhosttySelectionGesture>(h); }
GhosttySelectionGestureEvent E(void* h) { return static_cast<GhosttySelectionGestureEvent>(h); }

GhosttySelectionGestureGeometry GeometryOf(Geometry g) {
  return {static_cast<uint32_t>(std::max(g.Columns, 1)), static_cast<uint32_t>(std::max(g.CellWidth, 1)),
          static_cast<uint32_t>(std::max(g.PadLeft, 0)), static_cast<uint32_t>(std::max(g.Height, 1))};
}

void Set(void* ev, uint32_t opt, const void* v) { GHOSTTY(ghostty_selection_gesture_event_set)(E(ev), opt, v); }
}  // namespace

base::Result<std::unique_ptr<Gesture>> Gesture::New(uint64_t intervalNs, double distance) {
  std::unique_ptr<Gesture> g(new Gesture());
  GhosttySelectionGesture h = nullptr;
  TRY(result(GHOSTTY(ghostty_selection_gesture_new)(nullptr, &h)));
  g->h_ = h;
  void** events[] = {&g->press_, &g->release_, &g->drag_, &g->tick_};
  for (uint32_t type = 0; type < 4; ++type) {
    GhosttySelectionGestureEvent ev = nullptr;
    int32_t r = GHOSTTY(ghostty_selection_gesture_event_new)(nullptr, &ev, type);
    if (r != 0) {
      g->Free(nullptr);
      return base::Fail(Result{r}.Error());
    }
    *events[type] = ev;
  }
  Set(g->press_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_INTERVAL, &intervalNs);
  Set(g->press_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_DISTANCE, &distance);
  return g;
}

Gesture::~Gesture() { Free(nullptr); }

void Gesture::Free(Terminal* t) {
  for (void** ev : {&press_, &release_, &drag_, &tick_}) {
    if (*ev != nullptr) GHOSTTY(ghostty_selection_gesture_event_free)(E(*ev));
    *ev = nullptr;
  }
  if (h_ != nullptr) {
    GHOSTTY(ghostty_selection_gesture_free)(G(h_), t != nullptr ? TerminalHandle(*t) : nullptr);
    h_ = nullptr;
  }
}

std::pair<Selection, bool> Gesture::Apply(Terminal& t, void* ev) {
  Selection s;
  int32_t r = GHOSTTY(ghostty_selection_gesture_event)(G(h_), TerminalHandle(t), E(ev), reinterpret_cast<GhosttySelection*>(&s));
  return {s, r == 0};
}

std::pair<Selection, bool> Gesture::Press(Terminal& t, const GridRef& cell, double x, double y, uint64_t timeNs) {
  GhosttySurfacePosition pos{x, y};
  Set(press_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, &cell);
  Set(press_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &pos);
  Set(press_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &timeNs);
  return Apply(t, press_);
}

std::pair<Selection, bool> Gesture::Drag(Terminal& t, const GridRef& cell, double x, double y, Geometry g, bool rect) {
  GhosttySurfacePosition pos{x, y};
  GhosttySelectionGestureGeometry geo = GeometryOf(g);
  Set(drag_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, &cell);
  Set(drag_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &pos);
  Set(drag_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY, &geo);
  Set(drag_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_RECTANGLE, &rect);
  return Apply(t, drag_);
}

std::pair<Selection, bool> Gesture::Tick(Terminal& t, int col, int row, double x, double y, Geometry g, bool rect) {
  GhosttySurfacePosition pos{x, y};
  GhosttySelectionGestureGeometry geo = GeometryOf(g);
  GhosttyPointCoordinate pt{static_cast<uint16_t>(std::clamp(col, 0, 65535)), static_cast<uint32_t>(std::max(row, 0))};
  Set(tick_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &pos);
  Set(tick_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY, &geo);
  Set(tick_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POINT, &pt);
  Set(tick_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_RECTANGLE, &rect);
  return Apply(t, tick_);
}

void Gesture::Release(Terminal& t, const GridRef* cell) {
  Set(release_, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, cell);
  Apply(t, release_);
}

bool Gesture::Dragged(Terminal&) {
  bool v = false;
  return GHOSTTY(ghostty_selection_gesture_get)(G(h_), GHOSTTY_SELECTION_GESTURE_DATA_DRAGGED, &v) == 0 && v;
}

int Gesture::Autoscroll(Terminal&) {
  uint32_t v = 0;
  GHOSTTY(ghostty_selection_gesture_get)(G(h_), GHOSTTY_SELECTION_GESTURE_DATA_AUTOSCROLL, &v);
  return v == 1 ? -1 : v == 2 ? 1 : 0;
}

void Gesture::Reset(Terminal&) { GHOSTTY(ghostty_selection_gesture_reset)(G(h_)); }

}  // namespace navo::plugins::terminal::vt
