#include "oskel/editor/editor.h"

#include <chrono>

#include "base/clock.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/save_local.h"
#include "oskel/remote/conn.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"

namespace oskel::editor {
namespace {

constexpr bool kWindows = base::filepath::kSeparator == '\\';

bool samePath(const std::string& a, const std::string& b) { return SameDiskPath(a, b, kWindows); }

// Windows answers a rename over a file that another program holds open with access denied (5) or
// a sharing violation (32): such a save is tried again after a short pause. The test is on the
// failure's operation and code alone, so that it holds for a failure a test injects.
bool retryableRename(const base::Error& err) {
  int code = base::CodeOf(err);
  return (code == 5 || code == 32) && err.Message().starts_with("rename ");
}

}  // namespace

bool ClimbsOut(std::string_view rel, bool windows) {
  if (rel == "..") return true;
  if (windows) return rel.starts_with("..\\") || rel.starts_with("../");
  return rel.starts_with("../");
}

bool SameDiskPath(std::string_view a, std::string_view b, bool windows) {
  if (windows) return base::winpath::EqualFold(base::winpath::Clean(a), base::winpath::Clean(b));
  return base::posixpath::Clean(a) == base::posixpath::Clean(b);
}

base::Result<Checked> ValidatePath(const std::string& root, const std::string& path) {
  if (vfs::IsRemote(root) || vfs::IsRemote(path)) {
    std::string loc = TRY(vfs::ResolveUnder(root, path, false));
    return Checked{root, loc};
  }
  std::string r = TRY(physicalpath::Resolve(root));
  return ValidatePathIn(r, path);
}

namespace {

// Steps 3 to 5 of the local check once the physical path p of `path` is known.
base::Result<Checked> checkResolved(const std::string& r, const std::string& path, std::string p,
                                    bool regular_known = false) {
  auto rel = base::filepath::Rel(r, p);
  if (!rel || ClimbsOut(*rel, kWindows)) return base::Fail("file is outside the current workspace");
  for (const std::string& part : base::Split(base::filepath::ToSlash(*rel), "/")) {
    if (base::EqualFoldASCII(part, ".git")) return base::Fail("Git metadata is not editable here");
  }
  if (!regular_known) {
    base::FileStat st = TRY(base::Lstat(path));
    if (st.type != base::FileType::kRegular) return base::Fail("only regular files can be edited");
  }
  return Checked{r, std::move(p)};
}

}  // namespace

base::Result<Checked> ValidatePathIn(const std::string& r, const std::string& path) {
  std::string p = TRY(physicalpath::Resolve(path));
  return checkResolved(r, path, std::move(p));
}

base::Result<const LocalChecker::Folder*> LocalChecker::folderOf(const std::string& folder) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    Folder f{TRY(physicalpath::Resolve(folder)), std::nullopt};
    // Every file directly in the folder has the folder's physical path joined with its name as its
    // own (when it is not a link): outside the root or inside .git exactly when the folder is.
    auto rel = base::filepath::Rel(root_, f.physical);
    if (!rel || ClimbsOut(*rel, kWindows)) {
      f.refused = base::Error("file is outside the current workspace");
    } else {
      for (const std::string& part : base::Split(base::filepath::ToSlash(*rel), "/")) {
        if (base::EqualFoldASCII(part, ".git")) f.refused = base::Error("Git metadata is not editable here");
      }
    }
    it = folders_.emplace(folder, std::move(f)).first;
  }
  return &it->second;
}

base::Result<Checked> LocalChecker::Check(const std::string& path) {
  base::FileStat st = TRY(base::Lstat(path));
  // A link (or anything not regular) is refused by the full check; let it say why.
  if (st.type != base::FileType::kRegular) return ValidatePathIn(root_, path);
  const Folder* f = TRY(folderOf(base::filepath::Dir(path)));
  return checkResolved(root_, path, base::filepath::Join(f->physical, base::filepath::Base(path)), true);
}

base::Result<bool> LocalChecker::checkThenRead(const std::string& path, int64_t limit, std::string& out) {
  Checked c = TRY(Check(path));
  (void)c;
  vfs::ReadLock lock(path);
  auto data = base::ReadFileLimit(path, limit);
  if (!data) return false;
  out = std::move(*data);
  return true;
}

base::Result<std::string> ReadDisk(const std::string& root, const std::string& path,
                                   const std::string& expected_path) {
  auto checked = ValidatePath(root, path);
  if (!checked && vfs::IsRemote(path) && vfs::RemoteWithin(root, path)) {
    // The host's check refuses a file that is gone with the same words as one that is not regular. A disk
    // check must tell them apart (a removed file is reported missing), so when nothing is left at a path
    // inside the root, the refusal keeps its words and is marked as a file that does not exist.
    auto there = vfs::Lstat(path);
    if (!there && base::Is(there.error(), base::kNotExist)) {
      return base::Fail(base::Error(checked.error().Message(), there.error()));
    }
  }
  Checked c = TRY(std::move(checked));
  if (!expected_path.empty() && !samePath(expected_path, c.path)) {
    return base::Fail("file location changed; original buffer preserved");
  }
  vfs::FileInfo info = TRY(vfs::Stat(c.path));
  if (info.size > kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  return vfs::ReadFileLimit(c.path, kMaxDocumentBytes);
}

base::Status WriteSave(const SaveRequest& req) { return WriteSave(req, SaveHooks{}); }

base::Status WriteSave(const SaveRequest& req, const SaveHooks& hooks) {
  if (vfs::IsRemote(req.Path)) {
    Checked c = TRY(ValidatePath(req.Root, req.Path));
    auto located = remote::Lookup(c.path);
    if (!located) return base::Fail("remote file changed; save refused");
    auto [info, data] = TRY(located->conn->ReadFileInfo(located->path, kMaxDocumentBytes));
    if (base::Sha256Hex(data) != req.Expected) return base::Fail("remote file changed; save refused");
    if (hooks.afterDigestCheck) hooks.afterDigestCheck();
    TRY(located->conn->WriteFileIf(located->path, req.Data, info.stamp));
    return base::Ok();
  }
  base::Clock& clock = hooks.clock != nullptr ? *hooks.clock : base::RealClock();
  for (int attempt = 0;; ++attempt) {
    auto st = detail::SaveLocal(req, hooks, attempt);
    if (st || attempt >= 5 || !retryableRename(st.error())) return st;
    clock.SleepFor(std::chrono::milliseconds(20 * (attempt + 1)));
  }
}

}  // namespace oskel::editor
