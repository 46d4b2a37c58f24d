// The physical path of an existing local file or folder: the path the operating system actually
// opens, with symbolic links, junctions, mapped network drives and short names resolved. Two
// physical paths can be compared by relative-path and prefix tests whatever aliases led there.
// Nothing is cached, so a changed link is seen at once.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace physicalpath {

// The physical path of path, which must exist (a file and a folder are both accepted). Failures
// are path errors "resolve <path>: <cause>" on the path as given; a missing path carries
// base::kNotExist.
base::Result<std::string> Resolve(std::string_view path);

// The Windows final path name (from GetFinalPathNameByHandleW) in ordinary form: the
// extended-length prefix becomes "\\" for a UNC path and is dropped before a drive letter;
// other names (volume GUIDs) keep it. The result is cleaned by Windows path rules.
std::string normalizeFinalPath(std::string_view name);

// A cleaned absolute Windows path given the extended-length prefix (\\?\), unless it already has
// it or the device prefix (\\.\); a UNC path \\host\share becomes \\?\UNC\host\share.
std::string extendedLengthPath(std::string_view abs);

}  // namespace physicalpath
