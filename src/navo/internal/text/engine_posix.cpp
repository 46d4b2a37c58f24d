// No platform text engine off Windows: the System falls back to the stub engine.
#include "navo/internal/text/engine.h"

namespace navo::text {

base::Result<std::unique_ptr<Engine>> newPlatformEngine() {
  return base::Fail("directwrite: not available on this platform");
}

}  // namespace navo::text
