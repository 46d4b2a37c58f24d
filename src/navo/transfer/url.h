// A small RFC 3986 reader and the path escaping of file URLs, private to the transfer package.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace navo::transfer::detail {

struct ParsedURL {
  std::string scheme;  // lower case; empty when the text has none
  bool authority = false;
  std::string host;  // without user information and port
  std::string path;  // percent-decoded
};

// Reads a URL: control characters, a scheme that starts badly, a malformed authority or a bad
// percent escape in the host, path or fragment fail.
base::Result<ParsedURL> ParseURL(std::string_view text);

// Percent-encodes a URL path: letters, digits, "-_.~$&+,/:;=@" stay, every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string EscapePath(std::string_view path);

}  // namespace navo::transfer::detail
