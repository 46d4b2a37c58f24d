// Standard Base64 (RFC 4648, with padding): the one codec of the program's files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

std::string Base64Encode(std::string_view data);
// Appends the encoding of `data` to `out`. Pieces whose sizes (all but the last) are multiples of
// three encode to the same text as the whole, so large data can be encoded a slice at a time.
void Base64EncodeTo(std::string& out, std::string_view data);
// Strict: padding required, no whitespace or other characters, no stray bits before the padding;
// an error names the first input byte that could not be read ("illegal base64 data at input
// byte N").
Result<std::string> Base64Decode(std::string_view text);
// The same decoding into memory the caller provides: Base64DecodedSize gives the number of bytes
// (or the bad-length error of Base64Decode), Base64DecodeInto writes exactly that many to `out`
// (or fails as Base64Decode does, with `out` partly written).
Result<size_t> Base64DecodedSize(std::string_view text);
Status Base64DecodeInto(std::string_view text, char* out);

}  // namespace base
