// The check every relative path of a session passes before it becomes a file location: it cannot
// reach outside the root folder, into git's metadata, or through a folder swapped for a link. It
// works on a local root and on a root on an ssh host.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/error.h"

namespace workspace {

// Turns a "/"-separated relative path (git's form) into a location below root: a local path below
// the root as passed in, or a remote location on the root's host. The final entry may be missing;
// on a host it must not be a symbolic link.
base::Result<std::string> ResolvePath(const std::string& root, const std::string& rel);
// The same, except that on a host the final entry may itself be a symbolic link (for entries that
// are looked at rather than written).
base::Result<std::string> ResolveEntryPath(const std::string& root, const std::string& rel);

// ResolvePath for many paths below one local root during one operation (a capture): the root's
// physical path and the verdict of every folder on the way are examined once and remembered, so
// that thousands of files in a few folders cost a few folder checks. Like ResolvePath, it does not
// notice a folder swapped after it was examined. Remote roots are checked path by path.
class PathResolver {
 public:
  explicit PathResolver(std::string root);
  base::Result<std::string> Resolve(const std::string& rel);

 private:
  std::string root_;
  std::optional<std::string> physRoot_;
  std::map<std::string, std::optional<base::Error>> seen_;
};

}  // namespace workspace
