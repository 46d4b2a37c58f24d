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
#include "oskel/editor/version_beneath.h"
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
  base::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::Fail(base::PathError("open", folder, errno));
  vfs::WriteLock lock(file.Path);
  editor::VersionBeneath v =
      TRY(editor::ReadVersionBeneath(root.Get(), rel, file.Path, "replace", kChangedOnDisk));

  DiskReplacement done = TRY(replaceBytes(v.bytes, tmpl, sel, file, opts));
  if (checkedHook()) checkedHook()();

  // The temporary is created in the opened folder, so the rename stays within it. Right before the
  // rename: the name in the opened folder must still be the version read, and the folder's path
  // from the searched folder must still lead to that opened folder.
  TRY(base::ReplaceInFolder(v.dir.Get(), v.name, done.data, v.before.mode & 0777, "." + v.name + ".oskel-",
                            file.Path, [&]() -> base::Status {
                              return editor::CheckVersionBeneath(root.Get(), v, file.Path, "replace",
                                                                 kChangedOnDisk, kMoved);
                            }));
  return done.count;
}

}  // namespace oskel::search::detail
