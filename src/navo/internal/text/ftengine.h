// The Linux text engine (FreeType, HarfBuzz, fontconfig and ICU), for callers that choose its font
// configuration themselves (tests point it at a configuration listing only known font folders).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "navo/internal/text/engine.h"

namespace navo::text {

// An engine over the fontconfig configuration file configFile, or the system's configuration
// when configFile is empty. Only on Linux; elsewhere "not supported on this platform".
base::Result<std::unique_ptr<Engine>> newFontconfigEngine(const std::string& configFile);

}  // namespace navo::text
