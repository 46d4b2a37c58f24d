// Replace in a local file through handles: the file's folder is opened from the searched folder one
// step at a time without following a link, and the read, the checks, the temporary and the rename
// all go through that opened folder. A folder swapped for a link while the replace runs can then
// no longer lead the write to a file outside the searched folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/beneath.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/file_at.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/editor.h"
#include "oskel/search/search_internal.h"
#include "oskel/vfs/vfs.h"

namespace oskel::search::detail {
namespace {

constexpr char kChangedOnDisk[] = "file changed on disk; save refused to preserve external changes";
constexpr char kMoved[] = "file location changed; replace refused to protect the original scope";

std::function<void()>& checkedHook() {
  static std::function<void()> hook;
  return hook;
}

// What identifies one version of a file: another program's write or a swap changes at least one.
bool sameVersion(const base::FileStat& a, const base::FileStat& b) {
  return a.identity == b.identity && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// The refusal for a step `OpenBeneath` would not take, in words a person can act on.
base::Error stepError(const base::Error& err, const std::string& path) {
  if (base::IsRefusedStep(err)) {
    return base::Error(fmt::format("{}: a folder or the file is a symbolic link; replace refused", path),
                       err);
  }
  return err;
}

}  // namespace

void SetReplaceCheckedHookForTests(std::function<void()> hook) { checkedHook() = std::move(hook); }

base::Result<int64_t> replaceLocal(const std::string& folder, std::string_view tmpl, int64_t sel,
                                   const File& file, const Options& opts) {
  // The path checks of the editor first (outside the folder, Git metadata, not a regular file),
  // so that their refusals keep their words; what they resolved is not used to write.
  TRY(editor::ValidatePath(folder, file.Path));
  const std::string& rel = file.Rel;
  if (!editor::SameDiskPath(base::filepath::Join(folder, base::filepath::FromSlash(rel)), file.Path, false)) {
    return base::Fail(kMoved);
  }
  for (const std::string& part : base::Split(rel, "/")) {
    if (base::EqualFoldASCII(part, ".git")) return base::Fail("Git metadata is not editable here");
  }
  auto [dir_rel, name_view] = base::SplitLast(rel);
  const std::string name(name_view);

  base::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::Fail(base::PathError("open", folder, errno));
  vfs::WriteLock lock(file.Path);
  auto opened_dir = base::OpenFolderBeneath(root.Get(), dir_rel);
  if (!opened_dir) return base::Fail(stepError(opened_dir.error(), file.Path));
  base::UniqueFd dir = std::move(*opened_dir);
  const base::FileStat dir_st = TRY(base::StatFd(dir.Get(), file.Path));

  // The version read: the file opened without following a link, read, and stat'ed through the
  // same handle before and after; a file that changed while it was read is refused.
  auto opened = base::OpenBeneath(dir.Get(), name, O_RDONLY);
  if (!opened) return base::Fail(stepError(opened.error(), file.Path));
  base::UniqueFd in = std::move(*opened);
  const base::FileStat before = TRY(base::StatFd(in.Get(), file.Path));
  if (!before.IsRegular()) return base::Fail("only regular files can be edited");
  if (before.size > editor::kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  std::string raw;
  TRY(base::ReadAllFd(in.Get(), raw, editor::kMaxDocumentBytes, file.Path));
  if (static_cast<int64_t>(raw.size()) > editor::kMaxDocumentBytes)
    return base::Fail(base::Error(base::kTooLarge));
  const base::FileStat after = TRY(base::StatFd(in.Get(), file.Path));
  if (!sameVersion(before, after)) return base::Fail(kChangedOnDisk);
  in.Reset();

  DiskReplacement done = TRY(replaceBytes(raw, tmpl, sel, file, opts));
  if (checkedHook()) checkedHook()();

  // The temporary is created in the opened folder, so the rename stays within it. Right before the
  // rename: the name in the opened folder must still be the version read, and the folder's path
  // from the searched folder must still lead to that opened folder.
  TRY(base::ReplaceInFolder(dir.Get(), name, done.data, before.mode & 0777, "." + name + ".oskel-", file.Path,
                            [&]() -> base::Status {
                              auto now = base::LstatAt(dir.Get(), name, file.Path);
                              if (!now || !sameVersion(*now, after)) return base::Fail(kChangedOnDisk);
                              auto again = base::OpenFolderBeneath(root.Get(), dir_rel);
                              if (!again) return base::Fail(stepError(again.error(), file.Path));
                              auto again_st = base::StatFd(again->Get(), file.Path);
                              if (!again_st || again_st->identity != dir_st.identity)
                                return base::Fail(kMoved);
                              return base::Ok();
                            }));
  return done.count;
}

}  // namespace oskel::search::detail
