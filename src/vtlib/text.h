// Text the library hands to its host: titles, notifications and the working directory. A
// program chooses these bytes; the host shows them in window titles, lists and status lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vtlib {

// Controls (C0, DEL, C1) and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), which would reorder or hide what a title or a path shows.
bool IsHiddenControl(char32_t c);

// `s` as valid UTF-8 (invalid bytes become U+FFFD) without hidden controls, cut to at most
// `max_bytes` at a character boundary.
std::string CleanText(std::string_view s, size_t max_bytes);

// Whether a directory can be shown and used as it is: valid UTF-8 without hidden controls.
bool IsCleanPath(std::string_view s);

}  // namespace vtlib
