// The check every relative path of a session passes before it becomes a file location: it cannot
// reach outside the root folder, into git's metadata, or through a folder swapped for a link. It
// works on a local root and on a root on an ssh host.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file.h"

namespace workspace {

// Turns a "/"-separated relative path (git's form) into a location below root: a local path below
// the root as passed in, or a remote location on the root's host. The final entry may be missing;
// on a host it must not be a symbolic link.
base::Result<std::string> ResolvePath(const std::string& root, const std::string& rel);
// The same, except that on a host the final entry may itself be a symbolic link (for entries that
// are looked at rather than written).
base::Result<std::string> ResolveEntryPath(const std::string& root, const std::string& rel);
// The checks ResolvePath makes of a name below a remote root without asking the host: the
// location the host then checks (oskel::vfs::ResolveUnder with missing entries allowed).
base::Result<std::string> RemoteCandidate(const std::string& root, const std::string& rel);

// ResolvePath for many paths below one local root during one operation (a capture): the root's
// physical path and the verdict of every folder on the way are examined once and remembered, so
// that thousands of files in a few folders cost a few folder checks. Like ResolvePath, it does not
// notice a folder swapped after it was examined. Remote roots are checked path by path.
class PathResolver {
 public:
  explicit PathResolver(std::string root);
  base::Result<std::string> Resolve(const std::string& rel);
  // Resolves a path again just before its entry is written, as ResolvePath would, at the cost of
  // one look per folder: every folder that passed when first examined must still be that same
  // folder (no link, no other folder in its place), and the root must still be the same folder.
  // A folder that did not exist then and does now gets the whole check.
  base::Result<std::string> Recheck(const std::string& rel);

 private:
  // The answer for a plain name in a folder whose verdict is already known, without the string
  // work of the whole check (which gives the same answer); none when the whole check must run.
  std::optional<base::Result<std::string>> known(const std::string& rel);

  std::string root_;
  bool remote_ = false;  // the root is a location on a host
  std::optional<std::string> cleanRoot_;
  std::optional<std::string> physRoot_;
  std::optional<base::FileIdentity> rootIdentity_;
  std::map<std::string, std::optional<base::Error>> seen_;
  // The folder (relative, "/"-separated) whose verdict known() used last, and that verdict.
  std::string lastFolder_;
  std::optional<std::optional<base::Error>> lastVerdict_;
  std::map<std::string, base::FileIdentity> identities_;  // folders that passed, as first seen
};

}  // namespace workspace
