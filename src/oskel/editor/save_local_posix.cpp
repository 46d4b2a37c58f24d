// Local saves on POSIX through handles: the file's folder is opened from the workspace root one
// step at a time without following a link, and the read, the checks, the temporary and the rename
// all go through that opened folder. A folder swapped for a link between the path check and the
// write can then no longer lead the save to a file outside the workspace.
#include <fcntl.h>

#include "base/beneath.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/file_at.h"
#include "base/path.h"
#include "oskel/editor/save_local.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor::detail {
namespace {

// The refusal for a step OpenBeneath would not take, in words a person can act on.
base::Error stepError(const base::Error& err, const std::string& path) {
  if (base::IsRefusedStep(err)) {
    return base::Error(fmt::format("{}: a folder or the file is a symbolic link; save refused", path), err);
  }
  return err;
}

}  // namespace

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
  auto [dir_rel, name_view] = base::SplitLast(rel);
  const std::string name(name_view);

  vfs::WriteLock lock(c.path);
  base::UniqueFd root(::open(c.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return base::Fail(base::PathError("open", c.root, errno));
  auto opened_dir = base::OpenFolderBeneath(root.Get(), dir_rel);
  if (!opened_dir) return base::Fail(stepError(opened_dir.error(), req.Path));
  base::UniqueFd dir = std::move(*opened_dir);
  const base::FileStat dir_st = TRY(base::StatFd(dir.Get(), c.path));

  // The version read: the file opened without following a link, stat'ed, read and stat'ed again
  // through the same handle; a file that changed while it was read is refused.
  auto opened = base::OpenBeneath(dir.Get(), name, O_RDONLY);
  if (!opened) return base::Fail(stepError(opened.error(), req.Path));
  base::UniqueFd in = std::move(*opened);
  const base::FileStat before = TRY(base::StatFd(in.Get(), c.path));
  if (!before.IsRegular()) return base::Fail("only regular files can be edited");
  if (before.size > kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  std::string current;
  TRY(base::ReadAllFd(in.Get(), current, kMaxDocumentBytes, c.path));
  if (static_cast<int64_t>(current.size()) > kMaxDocumentBytes)
    return base::Fail(base::Error(base::kTooLarge));
  const base::FileStat read = TRY(base::StatFd(in.Get(), c.path));
  in.Reset();
  if (!SameVersion(before, read)) return base::Fail(kChangedOnDisk);
  if (base::Sha256Hex(current) != req.Expected) return base::Fail(kChangedOnDisk);
  if (hooks.afterDigestCheck) hooks.afterDigestCheck();

  // Right before the rename: the name in the opened folder must still be the version whose digest
  // was checked (a change in between would otherwise be overwritten), and the folder's path from
  // the root must still lead to the opened folder. The file keeps its own permission bits.
  return base::ReplaceInFolder(dir.Get(), name, req.Data, before.mode & 0777, "." + name + ".oskel-", c.path,
                               [&]() -> base::Status {
                                 auto now = base::LstatAt(dir.Get(), name, c.path);
                                 if (!now || !SameVersion(*now, read)) return base::Fail(kChangedOnDisk);
                                 auto again = base::OpenFolderBeneath(root.Get(), dir_rel);
                                 if (!again) return base::Fail(stepError(again.error(), req.Path));
                                 auto again_st = base::StatFd(again->Get(), c.path);
                                 if (!again_st || again_st->identity != dir_st.identity) {
                                   return base::Fail(kLocationChanged);
                                 }
                                 if (hooks.renameFault) TRY(hooks.renameFault(attempt));
                                 return base::Ok();
                               });
}

}  // namespace oskel::editor::detail
