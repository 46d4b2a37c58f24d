// The texts of the project rail's buttons: the words and initials of a folder name, the badge of
// an attention count and the element keys of a frame rail's buttons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

// The name with "-", "_" and "." turned into blanks and a blank put between a lower-case and an
// upper-case ASCII letter ("fooBar" → "foo Bar").
std::string projectWords(std::string_view name);
// The first letters of the first two words, upper-cased; "?" without a word.
std::string projectInitials(std::string_view name);
// The badge of an attention count: empty for 0 and below, "99" from 100 up.
std::string railBadge(int64_t count);
// "native-<id>:<folder>", or "native-loose-<id>" for the loose files (an empty folder).
std::string projectRailKey(int64_t id, const std::string& folder);
// The last element of a folder path (local or remote).
std::string folderName(const std::string& folder);

}  // namespace pelko
