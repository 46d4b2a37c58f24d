// Whether every object an index names is present in the object store: an index saved long ago
// may name blobs that a garbage collection has since removed, and publishing it would leave an
// index that git cannot commit or check out.
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"

namespace oskel::git {
namespace {

struct Named {
  std::string id;
  std::string type;  // the object type the entry's mode requires
  std::string path;
};

}  // namespace

base::Status Repo::CheckIndexObjects() const {
  Output ls = Run(std::nullopt, {"ls-files", "--stage", "-z"});
  if (!ls.Ok()) return base::Fail(ls.Err->ToError());
  std::vector<Named> named;
  std::string batch;
  for (const auto& rec : base::Split(ls.Value, kNul)) {
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) return base::Fail("invalid index listing");
    auto info = base::Fields(std::string_view(rec).substr(0, tab));
    if (info.size() != 3) return base::Fail("invalid index listing");
    // A submodule entry names a commit of the submodule's own repository.
    if (info[0] == "160000") continue;
    named.push_back({info[1], "blob", rec.substr(tab + 1)});
    batch += info[1];
    batch += '\n';
  }
  if (named.empty()) return base::Ok();
  Output check = Run(batch, {"cat-file", "--batch-check=%(objectname) %(objecttype)"});
  if (!check.Ok()) return base::Fail(check.Err->ToError());
  auto lines = base::Split(base::TrimRight(check.Value, "\n"), "\n");
  if (lines.size() != named.size()) return base::Fail("invalid object listing");
  for (size_t i = 0; i < named.size(); ++i) {
    std::string want = named[i].id + " " + named[i].type;
    if (lines[i] != want) {
      return base::Failf("object {} of {} is missing", named[i].id, base::Quote(named[i].path));
    }
  }
  return base::Ok();
}

}  // namespace oskel::git
