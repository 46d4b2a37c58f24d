// The Linux back end. Until the SDL back end is linked here, App.Run reports "not supported on
// this platform".
#include "navo/backend.h"

namespace navo {

std::unique_ptr<platform::Backend> NewPlatformBackend() { return NewUnsupportedBackend(); }

}  // namespace navo
