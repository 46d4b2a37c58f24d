/*
 * Looks at, compares, replaces and removes single files, choosing by path between the remote calls
 * and the local ones. The comparison starts from the look and reads bytes only when kind,
 * permission bits and size already agree. Nothing is shared between calls, so an answer describes
 * the entry only as it was when examined.
 */
#include "workspace/session_files.h"

#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"

namespace workspace {

base::Result<EntryInfo> lookEntry(const std::string& path) {
  EntryInfo e;
  if (oskel::remote::Is(path)) {
    auto fi = oskel::vfs::Lstat(path);
    if (!fi) {
      if (base::Is(fi.error(), base::kNotExist)) return e;
      return base::Fail(fi.error());
    }
    e.exists = true;
    e.regular = fi->kind == oskel::vfs::FileKind::kRegular;
    e.size = fi->size;
    e.mode = fi->perm & 0777;
    return e;
  }
  auto st = base::Lstat(path);
  if (!st) {
    if (base::Is(st.error(), base::kNotExist)) return e;
    return base::Fail(st.error());
  }
  e.exists = true;
  e.regular = st->IsRegular();
  e.size = st->size;
  e.mode = st->mode & 0777;
  e.identity = st->identity;
  return e;
}

base::Result<bool> holds(const std::string& path, const File* want) {
  EntryInfo e = TRY(lookEntry(path));
  if (!want) return !e.exists;
  // Both modes are cut to nine bits: a wanted 0100644 compares as 0644, so type bits in it cannot
  // cause a mismatch.
  if (!e.exists || !e.regular || e.mode != (want->Mode & 0777) ||
      e.size != static_cast<int64_t>(want->Data.size())) {
    return false;
  }
  // The local read is given the identity from the look, tying the bytes compared to the entry
  // whose mode and size were checked.
  base::Result<std::string> data = oskel::remote::Is(path)
                                       ? oskel::vfs::ReadFileLimit(path, kSnapshotFileLimit)
                                       : readLocalLimit(path, kSnapshotFileLimit, e.identity);
  if (!data) {
    // An entry that vanishes, outgrows the limit or is swapped after the look is a plain "no";
    // other read failures stay errors, so callers can tell changed from unreadable.
    if (base::Is(data.error(), base::kNotExist) || base::Is(data.error(), base::kTooLarge) ||
        data.error().Message() == kFileSwapped) {
      return false;
    }
    return base::Fail(data.error());
  }
  return *data == want->Data;
}

base::Status writeEntry(const std::string& path, std::string_view data, uint32_t mode, std::string_view op,
                        const std::function<void()>& beforeRename) {
  mode &= 0777;
  if (oskel::remote::Is(path)) {
    oskel::remote::SplitLocation loc = oskel::remote::Split(path);
    TRY(oskel::vfs::MkdirAll(oskel::remote::Path(loc.host, base::posixpath::Dir(loc.path))));
    TRY(oskel::vfs::WriteFile(path, data, mode));
    return fileChmod(path, mode);
  }
  TRY(base::MakeDirAll(base::filepath::Dir(path), 0755));
  // A new file renamed over the old entry: a link put in the file's place is replaced, never
  // written through. The bits are set on the new file before the rename, whatever the umask.
  base::AtomicWriteOptions opt;
  // With no `op`, "/a/b.txt" gets the pattern ".b.txt.pelko-*".
  opt.temp_pattern =
      op.empty() ? "." + base::filepath::Base(path) + ".pelko-*" : base::OperationTempPattern(path, op);
  opt.mode = mode;
  opt.force_mode = true;
  opt.sync = false;
  if (beforeRename) {
    // Returning Ok every time means the callback can observe the rename but not stop it.
    opt.before_rename = [&]() -> base::Status {
      beforeRename();
      return base::Ok();
    };
  }
  return base::WriteFileAtomic(path, data, opt);
}

base::Status removeEntry(const std::string& path) {
  base::Status st = oskel::remote::Is(path) ? oskel::vfs::RemoveFile(path) : base::Remove(path);
  if (!st && base::Is(st.error(), base::kNotExist)) return base::Ok();
  return st;
}

}  // namespace workspace
