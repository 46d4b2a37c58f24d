// The per-window state of the ready-made widgets kept by the runtime: the router being built,
// the toast queue and the tooltip arbiter. One record per engine, made on first use.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "navo/ui/widgets/toast.h"

namespace navo::ui {

struct Engine;
class Router;

// One queued toast: the public record, its card's element key, and its timer.
struct QueuedToast {
  Toast t;
  uint64_t key = 0;
  std::chrono::nanoseconds spent{0};
  std::chrono::system_clock::time_point at{};
};

// The tooltip arbiter's memory (one decision per build pass).
struct TooltipState {
  uint64_t frame = 0;
  int pass = -1;
  bool decided = false;
  uint64_t shown = 0;
  bool byFocus = false;
  uint64_t hover = 0, focus = 0, dismissed = 0;
  std::chrono::system_clock::time_point hoverSince{}, focusSince{};
  // the frame time of the last decision that found a tooltip shown, and of the last decision
  std::chrono::system_clock::time_point lastShown{}, decidedAt{};
};

struct WidgetState {
  // the router whose current page is being built
  Router* router = nullptr;
  // routers built in the pass (routerPass names it) so the first binds window-level keys
  int routers = 0;
  uint64_t routerFrame = 0;
  int routerPass = -1;
  // toasts
  std::vector<QueuedToast> toasts;
  uint64_t nextToast = 0;
  bool toastsPaused = false;
  uint64_t toastFrame = 0;
  int toastPass = -1;
  // tooltips: the arbiter (each element's last tooltip frame is in its State, tipFrame)
  TooltipState tips;
};

// The engine's widget record, made on first use.
WidgetState& widgetState(Engine* rt);

}  // namespace navo::ui
