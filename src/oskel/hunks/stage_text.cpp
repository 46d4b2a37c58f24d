#include "base/strings.h"
#include "oskel/hunks/hunks.h"

namespace oskel::hunks {
namespace {

// The mode of the index entry at exactly `path` in "ls-files -s -z" output, or empty. Only the
// entry of that very path counts: listing a folder's name gives the entries inside it.
std::string entryMode(std::string_view listed, std::string_view path) {
  for (const std::string& rec : base::Split(listed, std::string_view("\0", 1))) {
    size_t tab = rec.find('\t');
    if (tab == std::string::npos || std::string_view(rec).substr(tab + 1) != path) continue;
    std::vector<std::string> fields = base::Fields(std::string_view(rec).substr(0, tab));
    if (fields.size() == 3) return fields[0];
  }
  return "";
}

}  // namespace

base::Status StageText(const GitRunner& git, const std::string& path, std::string_view text) {
  // The entry's mode is kept; a path not yet in the index (or a failed query) is a plain file.
  // The path is literal, whatever the runner's environment: "notes[1].md" is never a pattern that
  // matches "notes1.md".
  std::string mode = "100644";
  if (auto listed = git(std::nullopt, {"--literal-pathspecs", "ls-files", "-s", "-z", "--", path})) {
    if (std::string found = entryMode(*listed, path); !found.empty()) mode = found;
  }
  std::string blob = TRY(git(std::string(text), {"hash-object", "-w", "--stdin", "--path", path}));
  std::string object(base::TrimSpace(blob));
  TRY(git(std::nullopt, {"update-index", "--add", "--cacheinfo", mode + "," + object + "," + path}));
  return {};
}

}  // namespace oskel::hunks
