// The DirectWrite engine is not part of this build yet: the System falls back to the stub engine.
#include "navo/internal/text/engine.h"
#include "navo/internal/text/ftengine.h"

namespace navo::text {

base::Result<std::unique_ptr<Engine>> newPlatformEngine() {
  return base::Fail("directwrite: engine not built");
}

base::Result<std::unique_ptr<Engine>> newFontconfigEngine(const std::string&) {
  return base::Fail("not supported on this platform");
}

}  // namespace navo::text
