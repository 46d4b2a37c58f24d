// The top room of the framework root: the application's life cycle. It is the one room that
// calls into every other (windows, menus, modules, the language), so the rooms below never call
// up: Run starts the back end and hands the ready work over, the quit sequence closes the windows
// and flushes the clipboard, the finish saves the window states and closes the modules, and every
// report of the platform enters the framework through the application handler here.
#pragma once

#include "navo/internal/platform/backend.h"

namespace navo {

// The back end's application callbacks: every platform report enters the framework here, on the
// main thread.
platform::AppHandler& applicationHandler();

// Recomputes the shown locale (main thread); with notify, a change of language or region
// conventions reaches the windows' content, the menus' role labels and the listeners.
void updateLocale(bool notify);

}  // namespace navo
