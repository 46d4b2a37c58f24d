/*
 * Answers window probes for self tests along two paths: caption probes go to a test interface that
 * the current back end may implement, and popup probes go straight to the popup menu code.
 */
#include "navo/nativetest/nativetest.h"

#include "navo/backend.h"
#include "navo/internal/platform/testhooks.h"
#include "navo/window/popup_menu.h"

namespace navo::nativetest {

namespace {
// The pointer cast gives null for a back end without the interface; the callers then answer empty
// or false.
platform::CaptionTestHooks* hooks() { return dynamic_cast<platform::CaptionTestHooks*>(&CurrentBackend()); }
}  // namespace

std::vector<std::string> CaptionButtons(uintptr_t handle) {
  auto* h = hooks();
  return h ? h->CaptionButtons(handle) : std::vector<std::string>{};
}

bool PressCaptionButton(uintptr_t handle, std::string_view name) {
  auto* h = hooks();
  return h != nullptr && h->PressCaptionButton(handle, name);
}

std::vector<std::vector<std::string>> Popups() { return openPopupLabels(); }

void EndMenu() { endPopups(); }

bool EnterMenu(uintptr_t handle) {
  auto* h = hooks();
  // Checked first, so EnterMenu is not called on a window without the full caption.
  if (h == nullptr || h->CaptionButtons(handle).size() != 3) return false;
  return h->EnterMenu(handle);
}

}  // namespace navo::nativetest
