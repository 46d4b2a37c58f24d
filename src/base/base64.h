// Standard Base64 (RFC 4648, with padding): the one codec of the program's files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

std::string Base64Encode(std::string_view data);
// Strict: padding required, no whitespace or other characters, no stray bits before the padding;
// an error names the first input byte that could not be read ("illegal base64 data at input
// byte N").
Result<std::string> Base64Decode(std::string_view text);

}  // namespace base
