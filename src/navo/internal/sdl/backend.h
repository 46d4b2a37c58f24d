// The Linux desktop back end: SDL2 windows on X11 with software-drawn toolkit content, drops
// from other programs (X drag and drop), flyout windows placed against their anchor, its
// clipboard in every format (handed to the clipboard manager on flush), theme (dark, preferences
// and UI font from GTK_THEME or the desktop's XSETTINGS), shell, screen, power (idle time,
// battery, sleep and lock events), network status and message boxes. Facilities the stand-in
// cannot offer (web views, file dialogs outside tests, tray, credentials, notifications, hot
// keys, outbound data drags) answer "not supported on this platform" or their documented empty
// value.
#pragma once

#include <memory>

#include "navo/internal/platform/backend.h"

namespace navo::sdl {

std::unique_ptr<platform::Backend> NewBackend();

}  // namespace navo::sdl
