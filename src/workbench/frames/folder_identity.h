// How the window layer tells folders and files apart: the textual identity of a path (two paths
// are "the same" when their identities are equal), the check for git metadata elements, and the
// test of a path a saved window record may restore.
#pragma once

#include <string>
#include <string_view>

#include "workbench/columns/layout_path.h"

namespace pelko {

// The textual identity of a path: for a remote location its host, a NUL and the path on the
// host; for a local path the cleaned path, lower-cased under Windows rules (the file system
// ignores case there) and compared exactly under POSIX rules (where "A" and "a" are two files).
std::string fileIdentityFor(const PathRules& rules, std::string_view path);
// fileIdentityFor with the running build's rules.
inline std::string fileIdentity(std::string_view path) { return fileIdentityFor(localPathRules(), path); }
inline bool sameFile(std::string_view a, std::string_view b) { return fileIdentity(a) == fileIdentity(b); }

// Whether any element of the path, with backslashes read as slashes, is ".git" in any letter case.
bool hasGitElement(std::string_view path);

// Whether a path may be restored as a project of a saved window: not empty, at most 4096 bytes,
// no NUL, absolute on this platform or a remote location, and no ".git" element.
bool validFrameRoot(std::string_view path);

}  // namespace pelko
