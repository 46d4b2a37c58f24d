// Applying or taking back exactly one hunk of the difference between two texts, after proving
// that the hunk is still one of their differences. Texts are split on "\n" and joined back with
// "\n", so the line structure, a final newline included, is preserved; carriage returns are
// ordinary characters.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "oskel/linediff/linediff.h"

namespace oskel::hunks {

// The refusal of Apply when the hunk is no longer exactly one of the texts' differences.
inline constexpr std::string_view kHunkChanged = "hunk changed; refresh before applying";

// With reverse false: old_text with the hunk applied (its old-side lines replaced by its new-side
// lines from new_text). With reverse true: new_text with the hunk taken back (its new-side lines
// replaced by its old-side lines from old_text). Fails with kHunkChanged unless a fresh diff of
// the two texts has exactly one hunk overlapping the requested one and it is equal to it.
base::Result<std::string> Apply(std::string_view old_text, std::string_view new_text,
                                const linediff::Hunk& hunk, bool reverse);

// The fresh hunks that overlap the target on the new side.
std::vector<linediff::Hunk> Overlapping(const std::vector<linediff::Hunk>& hunks,
                                        const linediff::Hunk& target);

// The same hunk seen from the other side.
linediff::Hunk Inverted(const linediff::Hunk& h);

// Runs git with optional standard-input bytes and arguments, already bound to a work tree and to
// the index file to change; returns git's standard output.
using GitRunner = std::function<base::Result<std::string>(std::optional<std::string> input,
                                                          const std::vector<std::string>& args)>;

// Makes `text` the staged content of `path` in the runner's index, keeping the entry's mode
// (a new path is staged as a plain file, 100644). Fails with the runner's error of writing the
// blob or the index entry.
base::Status StageText(const GitRunner& git, const std::string& path, std::string_view text);

}  // namespace oskel::hunks
