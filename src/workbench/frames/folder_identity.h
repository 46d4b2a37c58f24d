// How the window layer tells folders and files apart: the textual identity of a path (two paths
// are "the same" when their identities are equal), the check for git metadata elements, and the
// test of a path a saved window record may restore.
#pragma once

#include <string>
#include <string_view>

#include "workbench/columns/layout_path.h"
#include "workbench/files/workspace.h"

namespace pelko {

// The textual identity of a path under the rules: the files topic's fileIdentity (for a remote
// location its host, a NUL and the path on the host; for a local path the cleaned path,
// lower-cased under Windows rules and compared exactly under POSIX rules).
inline std::string fileIdentityFor(const PathRules& rules, std::string_view path) {
  return fileIdentity(std::string(path), rules);
}

// Whether any element of the path, with backslashes read as slashes, is ".git" in any letter case.
bool hasGitElement(std::string_view path);

// Whether a path may be restored as a project of a saved window: not empty, at most 4096 bytes,
// no NUL, absolute on this platform or a remote location, and no ".git" element.
bool validFrameRoot(std::string_view path);

}  // namespace pelko
