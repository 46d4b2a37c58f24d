// Handing the clipboard to the desktop's clipboard manager (the freedesktop.org SAVE_TARGETS
// request), so that what this program copied stays after it exits. On X11 the selection owner
// serves its data itself: without a manager the contents go with the program.
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"

namespace navo::sdl {

// Asks the clipboard manager to take over the clipboard's contents and waits up to timeout for
// its answer, calling pump meanwhile (the selection owner must keep serving requests). Errors:
// platform::kClipboardNotPersisted without a manager, when the manager refuses or does not answer
// in time.
base::Status HandToClipboardManager(const std::function<void()>& pump, std::chrono::milliseconds timeout);

}  // namespace navo::sdl
