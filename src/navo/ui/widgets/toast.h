// Toasts: short notifications shown near the bottom edge of a window above its content and
// removed after a time-out. Added and closed through the build context during a frame; the
// window's runtime keeps the queue, runs the timers (paused while the pointer or focus is in
// them or the window is in the background) and builds the newest three into the overlay layer.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "navo/ui/element/element.h"

namespace navo::ui {

struct Toast {
  // Adding a toast with the ID of a queued one replaces it; empty: AddToast makes one.
  std::string ID;
  std::string Title;
  std::string Description;
  std::string Type;  // for the application; the built-in card does not read it
  // 0: 4 seconds; negative: never expires.
  std::chrono::nanoseconds Timeout{0};
  std::string Action;  // the action button's label; empty: no button
  std::function<void()> OnAction;
  // Runs once when the toast goes: time-out, CloseToast, Escape or after its action.
  std::function<void()> OnClose;
  std::any Data;
};

// Queues the toast, or replaces the queued one with the same ID; the ID used ("" outside a
// frame). Free functions of the build context.
std::string AddToast(Context& c, Toast t);
// A toast whose ID and Title are the text.
std::string ShowToast(Context& c, std::string_view text);
// The same with an action button.
std::string ToastAction(Context& c, std::string_view text, std::string_view action, std::function<void()> fn);
// Closes every toast with the ID; the empty ID closes all.
void CloseToast(Context& c, std::string_view id);

}  // namespace navo::ui
