// Local saves on POSIX through handles: the file's folder is opened from the workspace root one
// step at a time without following a link, and the read, the checks, the temporary and the rename
// all go through that opened folder. A folder swapped for a link between the path check and the
// write can then no longer lead the save to a file outside the workspace.
#include <fcntl.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "oskel/editor/save_local.h"
#include "oskel/editor/version_beneath.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor::detail {

base::Status SaveLocal(const SaveRequest& req, const SaveHooks& hooks, int attempt) {
  // The path checks first (outside the workspace, Git metadata, not a regular file, the file itself
  // a link), so that their refusals keep their words. The folders of the path as given may be links
  // that lead inside the workspace: what they resolved to, the physical path, is what is written,
  // and from here on it is reached from the opened root without following any link.
  Checked c = TRY(ValidatePath(req.Root, req.Path));
  if (!req.expectedPath.empty() && !SameDiskPath(req.expectedPath, c.path, false)) {
    return base::Fail(kLocationChanged);
  }
  auto rel_native = base::filepath::Rel(c.root, c.path);
  if (!rel_native || ClimbsOut(*rel_native, false))
    return base::Fail("file is outside the current workspace");
  const std::string rel = base::filepath::ToSlash(*rel_native);

  vfs::WriteLock lock(c.path);
  base::UniqueFd root(::open(c.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return base::Fail(base::PathError("open", c.root, errno));
  VersionBeneath v = TRY(ReadVersionBeneath(root.Get(), rel, req.Path, "save", kChangedOnDisk));
  if (base::Sha256Hex(v.bytes) != req.Expected) return base::Fail(kChangedOnDisk);
  if (hooks.afterDigestCheck) hooks.afterDigestCheck();

  // Right before the rename: the name in the opened folder must still be the version whose digest
  // was checked (a change in between would otherwise be overwritten), and the folder's path from
  // the root must still lead to the opened folder. The file keeps its own permission bits.
  return base::ReplaceInFolder(
      v.dir.Get(), v.name, req.Data, v.before.mode & 0777, "." + v.name + ".oskel-", c.path,
      [&]() -> base::Status {
        TRY(CheckVersionBeneath(root.Get(), v, req.Path, "save", kChangedOnDisk, kLocationChanged));
        if (hooks.renameFault) TRY(hooks.renameFault(attempt));
        return base::Ok();
      });
}

}  // namespace oskel::editor::detail
