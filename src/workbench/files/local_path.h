// The guard every local path passes before the workbench opens or writes a file by path.
#pragma once

#include <string>

#include "base/error.h"

namespace pelko {

// Checks, in order: the path is absolute and local ("choose an absolute local file path"); its
// folder resolves to a physical path (that error unchanged); neither the path nor the resolved
// folder joined with its base name has a ".git" element in any letter case ("Git metadata is not
// editable here"); and what exists there, looked at without following a final link, is a regular
// file ("only regular files can be saved"). A path where nothing exists passes.
base::Status validateLocalFile(const std::string& path);

}  // namespace pelko
