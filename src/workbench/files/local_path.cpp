/*
 * Judges a path by its spelling first and by the disk last, opening and changing nothing. The .git
 * test covers both the given path and its form with the folder resolved, so a folder link leading
 * into a .git folder is refused like a literal element. The last element is left unresolved.
 */
#include "workbench/files/local_path.h"

#include <algorithm>
#include <string_view>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"

namespace pelko {

namespace {

// Whether any element of the path, split at either slash, is ".git" in any letter case.
bool hasGitElement(std::string_view path) {
  std::string slashed(path);
  // One separator remains to split at: "a\.GIT/x" yields "a", ".GIT" and "x". Doubled slashes
  // yield empty elements, which match nothing.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view rest = slashed;
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view element = rest.substr(0, cut);
    if (base::EqualFoldASCII(element, ".git")) return true;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return false;
}

}  // namespace

base::Status validateLocalFile(const std::string& path) {
  if (path.empty() || oskel::vfs::IsRemote(path) || !base::filepath::IsAbs(path))
    return base::Fail("choose an absolute local file path");
  auto folder = TRY(physicalpath::Resolve(base::filepath::Dir(path)));
  std::string resolved = base::filepath::Join(folder, base::filepath::Base(path));
  if (hasGitElement(path) || hasGitElement(resolved)) return base::Fail("Git metadata is not editable here");
  auto st = base::Lstat(path);
  if (!st) {
    if (base::Is(st.error(), base::kNotExist)) return base::Ok();
    return base::Fail(st.error());
  }
  if (!st->IsRegular()) return base::Fail("only regular files can be saved");
  return base::Ok();
}

}  // namespace pelko
