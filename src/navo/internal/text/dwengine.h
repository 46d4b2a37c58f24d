// The DirectWrite engine (Windows), for callers that choose how it starts: tests point it at a
// missing library or hide the newer factory interfaces to run the older paths.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "navo/internal/text/engine.h"

namespace navo::text {

struct dwriteOptions {
  // The library's file name inside the system directory ("dwrite.dll" when empty).
  std::string library;
  // Behave as if the factory lacked these interfaces.
  bool hideFactory2 = false, hideFactory3 = false, hideFactory5 = false;
};

// A DirectWrite engine, or the loader's or factory's error. Only on Windows; elsewhere "not
// supported on this platform".
base::Result<std::unique_ptr<Engine>> newDWriteEngine(const dwriteOptions& options = {});

// The options the platform engine of every later System starts with (tests only).
void setPlatformEngineOptions(const dwriteOptions& options);

}  // namespace navo::text
