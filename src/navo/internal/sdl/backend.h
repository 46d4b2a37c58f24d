// The Linux desktop back end: SDL2 windows on X11 with software-drawn toolkit content, its
// clipboard, theme, shell, screen and message boxes. Facilities the stand-in cannot offer (web
// views, file dialogs, tray, credentials, notifications, hot keys, outbound data drags) answer
// "not supported on this platform" or their documented empty value.
#pragma once

#include <memory>

#include "navo/internal/platform/backend.h"

namespace navo::sdl {

std::unique_ptr<platform::Backend> NewBackend();

}  // namespace navo::sdl
