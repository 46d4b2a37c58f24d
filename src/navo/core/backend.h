// How the framework gets its platform back end.
//
// The back end is made once, on first use by any framework operation: by default the platform's
// own (NewPlatformBackend, chosen per platform file), or one installed with UseBackend before
// that first use (tests install an in-process back end; a program may install another).
#pragma once

#include <memory>
#include <thread>

#include "navo/internal/platform/backend.h"

namespace navo {

// The back end of this process, made on first use.
platform::Backend& CurrentBackend();

// Installs the back end; fatal once the back end has been made.
void UseBackend(std::unique_ptr<platform::Backend> backend);

// The platform's default back end (one definition per platform file).
std::unique_ptr<platform::Backend> NewPlatformBackend();

// A back end for platforms without one: Init reports "not supported on this platform", services
// answer their empty values or the same error.
std::unique_ptr<platform::Backend> NewUnsupportedBackend();

// Whether the back end's Init succeeded inside App.Run (any thread).
bool backendInitialized();
// Records that Init succeeded; App.Run calls it once, on the main thread.
void markBackendInitialized();

namespace detail {
// The thread that ran the program's static initialisation: the process's first thread.
std::thread::id mainThreadId();
}  // namespace detail

}  // namespace navo
