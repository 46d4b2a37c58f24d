// Object names of many working files in one git child, for selections of thousands of files.
#include "base/strings.h"
#include "oskel/git/git.h"

namespace oskel::git {

base::Result<std::vector<std::string>> Repo::WorkingHashes(const std::vector<std::string>& paths) const {
  std::vector<std::string> out(paths.size());
  std::string input;
  std::vector<size_t> batched;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!Contains(paths[i])) return base::Fail("file is outside repository");
    std::string rel = Rel(paths[i]);
    // One path per line, and a leading quote asks git to unquote: such names go one by one.
    if (rel.find('\n') != std::string::npos || rel.find('\r') != std::string::npos || rel.starts_with("\"")) {
      out[i] = TRY(WorkingHash(paths[i]));
      continue;
    }
    input += rel;
    input += '\n';
    batched.push_back(i);
  }
  if (batched.empty()) return out;
  Output o = Run(input, {"hash-object", "--no-filters", "--stdin-paths"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  auto ids = base::Split(base::TrimRight(o.Value, "\n"), "\n");
  if (ids.size() != batched.size()) return base::Fail("invalid working file hash");
  for (size_t k = 0; k < batched.size(); ++k) {
    if (ids[k].size() != 40 && ids[k].size() != 64) return base::Fail("invalid working file hash");
    out[batched[k]] = std::move(ids[k]);
  }
  return out;
}

}  // namespace oskel::git
