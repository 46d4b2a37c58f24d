// Resolving the folder a user named into a location that surely is a folder outside git metadata
// (the physical path of a local folder, or the path the remote shell reports), with its repository
// flag (git resolves the folder's HEAD). Every function here blocks: jobs and probes call them.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pelko {

// A folder as a resolution gives it: its location and its repository flag.
struct FolderResolution {
  std::string folder;
  bool repository = false;
  bool operator==(const FolderResolution&) const = default;
};

// The location of a folder path: a remote location through the host's `pwd -P`, a local one
// through its physical path. Errors: "choose a folder" for anything but a folder, "Git metadata is
// protected" for a location with a ".git" element, else the resolution's or the stat's error.
base::Result<std::string> resolveFolderLocation(const std::string& path);

// resolveFolderLocation with the repository flag: true when `git rev-parse --verify HEAD` succeeds
// in the location. A git failure (no repository, no commit, no git) only makes the flag false.
base::Result<FolderResolution> resolveFolder(const std::string& path);

// Whether git resolves the folder's HEAD to a commit; false when git fails or stop is requested
// first (the git process is then killed).
bool readFolderHead(std::stop_token stop, const std::string& folder);

// The physical host path in the output of the host's `cd -- "$1" && pwd -P`: the output with one
// final line feed taken off. Nothing else is trimmed: a folder name may end in a blank.
std::string hostPhysicalPath(std::string_view output);

// The text of the ssh connect dialog for a folder on a host: "ssh://" + host + the host path,
// percent-encoded so that every byte of the path comes back unchanged through the URL parser
// ("#", "?", "%" and blanks included).
std::string sshURL(std::string_view host, std::string_view hostPath);

}  // namespace pelko
