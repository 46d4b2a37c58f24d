// Standard base64 (RFC 4648, with padding), the form JSON files use for byte lists.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

std::string Base64Encode(std::string_view bytes);
// Fails with "illegal base64 data at input byte N" on a character outside the alphabet, a
// misplaced padding character or a length that is not a multiple of four.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace base
