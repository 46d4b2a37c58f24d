// Helpers shared by the platform files of base's file functions.
#pragma once

#include <string>

namespace base::internal {

// The temporary sibling's name: the pattern's last "*" replaced by random characters (appended
// when there is none), or the target's name with ".tmp".
std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern);

}  // namespace base::internal
