// Files dropped on or dragged to a terminal become pasted paths, quoted so that no name can end
// its quotes and run as a command; a dragged search match is selected in the opened document only
// while the document still holds exactly the text that was searched.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "oskel/editor/document.h"

namespace pelko {

// A dragged search match: the SHA-256 of the searched text (32 raw bytes), the match's byte
// offsets in it (end exclusive) and its text.
struct SearchDropSelection {
  std::string fingerprint;
  int64_t start = 0, end = 0;
  std::string text;
};

// A workspace file dragged inside the window (explorer rows, search results): the workspace it
// belongs to (compared by address and root, never dereferenced), its absolute path and, for a
// dragged search match, the match to select once opened.
struct FileDrag {
  const void* workspace = nullptr;
  std::string root;
  std::string path;
  std::optional<SearchDropSelection> selection;
};

// Paths for PowerShell: each between single quotes with every character PowerShell ends a quote
// at (U+0027 and U+2018 to U+201B) written twice; joined by blanks and ended with one blank.
std::string quotePowerShellPaths(const std::vector<std::string>& paths);
// Dropped local paths for the platform's local shell: PowerShell's quoting under Windows, the
// POSIX shells' quoting here.
std::string quoteDroppedTerminalPaths(const std::vector<std::string>& paths);
// One dragged workspace path: the host path quoted for a POSIX shell for a remote location, the
// local quoting for a local path; ended with one blank.
std::string quoteWorkspaceTerminalPath(const std::string& path);

// The character range of a dragged match in the document's current text, or none when the text
// changed since the search (digest, bounds or matched bytes differ).
std::optional<std::pair<int64_t, int64_t>> searchDropRange(std::string_view text,
                                                           const SearchDropSelection& sel);

}  // namespace pelko
