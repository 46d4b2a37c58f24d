// The platform engine off Windows: FreeType, HarfBuzz, fontconfig and ICU over the system's font
// configuration.
#include "navo/internal/text/dwengine.h"
#include "navo/internal/text/engine.h"
#include "navo/internal/text/ftengine.h"

namespace navo::text {

base::Result<std::unique_ptr<Engine>> newPlatformEngine() { return newFontconfigEngine(""); }

base::Result<std::unique_ptr<Engine>> newDWriteEngine(const dwriteOptions&) {
  return base::Fail("not supported on this platform");
}

void setPlatformEngineOptions(const dwriteOptions&) {}

}  // namespace navo::text
