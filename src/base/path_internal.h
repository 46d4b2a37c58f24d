// Helpers shared by the POSIX and Windows path rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::internal {

// The second half of Rel once both paths are cleaned, their volumes removed and both found
// equally rooted: walks the common leading elements (compared with `same`) and returns the way
// from base to targ written with `sep`, or nothing when base has a ".." element left.
std::optional<std::string> RelElements(const std::string& base, const std::string& targ, char sep,
                                       bool (*same)(std::string_view, std::string_view));

}  // namespace base::internal
