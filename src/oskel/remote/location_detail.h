// Internals of remote locations, exposed for the package itself and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oskel::remote {

// Path with an explicit separator, so both written forms can be built on any platform.
std::string pathWithSeparator(std::string_view host, std::string_view path, char separator);

// The host part and the port text of a host entry (port empty when there is none).
std::pair<std::string, std::string> splitPort(std::string_view host);

// The ssh client arguments that name a host: optionally "-p" and the port, then "--" to end
// ssh's options, then the destination. The destination is always the last of them and always
// follows "--", so callers put these arguments last before any remote command and nothing in a
// host entry can be read by ssh as an option.
std::vector<std::string> hostArgs(std::string_view host);

// The script of ReadDirs without its arguments: lists every folder of "$@", for parseDirs.
std::string listFoldersScript();

// The destination argument ssh gets for a host entry: the host part without brackets.
std::string sshDestination(std::string_view host);

// The parts of a URL that ParseURL looks at, with the semantics of Go's url.Parse.
struct ParsedURL {
  std::string scheme;  // lower case
  std::string user;    // decoded user name
  bool has_user = false;
  bool has_password = false;
  std::string host;           // host with brackets and ":port" as written (Go's URL.Host)
  std::string opaque;         // scheme:opaque form (no "//")
  std::string path;           // decoded path
  bool has_query = false;     // a "?" was present
  bool has_fragment = false;  // a "#" was present
};
// Parses a URL; nullopt where Go's url.Parse fails.
std::optional<ParsedURL> parseURL(std::string_view text);

}  // namespace oskel::remote
