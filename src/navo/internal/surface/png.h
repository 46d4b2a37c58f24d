// PNG encoding of captured pixels.
#pragma once

#include <string>

#include "base/error.h"
#include "navo/internal/surface/conn.h"

namespace navo::surface {

// The PNG bytes of a capture (straight-alpha RGBA). Error "png: ..." for an empty or malformed
// capture.
base::Result<std::string> EncodePNG(const Capture& c);

}  // namespace navo::surface
