// Windows has no back end yet: App.Run reports "not supported on this platform".
#include "navo/core/backend.h"

namespace navo {

std::unique_ptr<platform::Backend> NewPlatformBackend() { return NewUnsupportedBackend(); }

}  // namespace navo
