// Test hooks that a back end with a caption bar offers (found with dynamic_cast on the back end):
// its own custom one, or the one the window manager draws. A back end without one has no caption
// buttons to report or press.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navo::platform {

class CaptionTestHooks {
 public:
  virtual ~CaptionTestHooks() = default;
  // For each custom caption button shown, in caption order: "minimize", "maximize", "close" or
  // the hit-test answer as a decimal code; empty for a window the back end does not hold.
  virtual std::vector<std::string> CaptionButtons(uintptr_t handle) = 0;
  // Presses and releases the named shown button; false when no such button is shown.
  virtual bool PressCaptionButton(uintptr_t handle, std::string_view name) = 0;
  // Opens the window's menu from the keyboard and returns once that menu has ended; false when
  // the window has no menu that the keyboard opens.
  virtual bool EnterMenu(uintptr_t handle) = 0;
};

}  // namespace navo::platform
