// Remote locations: one plain string, "/ssh:" + host entry + absolute host path, that stands in
// for a local path everywhere a path is handled. These functions build, split, compare, show and
// validate that string; nothing else parses it. All of them are pure.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace oskel::remote {

// A location taken apart by Split.
struct SplitLocation {
  std::string host;     // the host entry, verbatim ("build@web:2222", "[fe80::1]:22")
  std::string path;     // the cleaned absolute host path with "/" separators
  bool remote = false;  // false for a local path (host and path are then empty)
};

// The remote location of a path on a host, written with the platform's separator. The path is
// cleaned by POSIX rules and made absolute; the host's root is written without a trailing
// separator. The host is not validated.
std::string Path(std::string_view host, std::string_view path);

// Takes a location apart. Both separators are read; anything that is not "/ssh:" followed by a
// non-empty host is a local path.
SplitLocation Split(std::string_view location);

// Whether Split would call the location remote, worked out without copying it.
bool Is(std::string_view location);
// The host entry of a remote location; empty for a local path.
inline std::string HostOf(std::string_view location) { return Split(location).host; }
// "host:/path" for a remote location; a local path unchanged.
std::string Display(std::string_view location);
// "ssh://host/path" for a remote location; empty for a local path.
std::string URL(std::string_view location);

// Whether location is root or lies below it on the same host entry.
bool Within(std::string_view root, std::string_view location);

// An absolute host path p moved onto loc's host; p unchanged when loc is local, p is empty,
// relative or already a remote location.
std::string On(std::string_view loc, std::string_view p);

// The location named by an ssh URL typed by the user (ssh://[user@]host[:port]/path).
base::Result<std::string> ParseURL(std::string_view text);

// Checks a host entry typed by the user before it reaches the connection registry or ssh.
base::Status CheckHost(std::string_view host);

}  // namespace oskel::remote
