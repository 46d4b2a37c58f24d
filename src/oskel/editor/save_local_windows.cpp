// Local saves on Windows: the checked path is written through a temporary sibling and a rename.
#include "base/crypto.h"
#include "base/file.h"
#include "oskel/editor/save_local.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor::detail {

base::Status SaveLocal(const SaveRequest& req, const SaveHooks& hooks, int attempt) {
  Checked c = TRY(ValidatePath(req.Root, req.Path));
  if (!req.expectedPath.empty() && !SameDiskPath(req.expectedPath, c.path, true)) {
    return base::Fail(kLocationChanged);
  }
  // The version read: stat, read, stat. A file that changed while it was read is refused.
  base::FileStat before = TRY(base::Stat(c.path));
  std::string current = TRY(vfs::ReadFileLimit(c.path, kMaxDocumentBytes));
  base::FileStat read = TRY(base::Stat(c.path));
  if (!SameVersion(before, read)) return base::Fail(kChangedOnDisk);
  if (base::Sha256Hex(current) != req.Expected) return base::Fail(kChangedOnDisk);
  if (hooks.afterDigestCheck) hooks.afterDigestCheck();
  // Right before the rename the file must still be the version whose digest was checked: a
  // change in between would otherwise be overwritten.
  auto recheck = [&]() -> base::Status {
    auto now = base::Stat(c.path);
    if (!now || !SameVersion(*now, read)) return base::Fail(kChangedOnDisk);
    if (hooks.renameFault) TRY(hooks.renameFault(attempt));
    return base::Ok();
  };
  TRY(vfs::WriteFile(c.path, req.Data, 0644, recheck));
  return base::Ok();
}

}  // namespace oskel::editor::detail
