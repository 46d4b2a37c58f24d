#include "base/strings.h"
#include "oskel/hunks/hunks.h"

namespace oskel::hunks {

base::Status StageText(const GitRunner& git, const std::string& path, std::string_view text) {
  // The entry's mode is kept; a path not yet in the index (or a failed query) is a plain file.
  std::string mode = "100644";
  if (auto listed = git(std::nullopt, {"ls-files", "-s", "--", path})) {
    std::vector<std::string> fields = base::Fields(*listed);
    if (!fields.empty()) mode = fields.front();
  }
  std::string blob = TRY(git(std::string(text), {"hash-object", "-w", "--stdin", "--path", path}));
  std::string object(base::TrimSpace(blob));
  TRY(git(std::nullopt, {"update-index", "--add", "--cacheinfo", mode + "," + object + "," + path}));
  return {};
}

}  // namespace oskel::hunks
