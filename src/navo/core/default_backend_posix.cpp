// The Linux back end: SDL2 windows on X11.
#include "navo/core/backend.h"
#include "navo/internal/sdl/backend.h"

namespace navo {

std::unique_ptr<platform::Backend> NewPlatformBackend() { return sdl::NewBackend(); }

}  // namespace navo
