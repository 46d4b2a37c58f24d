// A file's version read and checked through handles opened beneath a root (see version_beneath.h).
#include <fcntl.h>

#include "base/file_at.h"
#include "oskel/editor/editor.h"
#include "oskel/editor/save_local.h"
#include "oskel/editor/version_beneath.h"

namespace oskel::editor {
namespace {

// The refusal for a step OpenBeneath would not take, in words a person can act on.
base::Error stepError(const base::Error& err, const std::string& shown, std::string_view verb) {
  if (base::IsRefusedStep(err)) {
    return base::Error(fmt::format("{}: a folder or the file is a symbolic link; {} refused", shown, verb),
                       err);
  }
  return err;
}

}  // namespace

base::Result<VersionBeneath> ReadVersionBeneath(int root, std::string_view rel, const std::string& shown,
                                                std::string_view verb, std::string_view changedOnDisk) {
  VersionBeneath v;
  auto [dir_rel, name] = base::SplitLast(rel);
  v.dirRel = std::string(dir_rel);
  v.name = std::string(name);
  auto dir = base::OpenFolderBeneath(root, v.dirRel);
  if (!dir) return base::Fail(stepError(dir.error(), shown, verb));
  v.dir = std::move(*dir);
  v.dirStat = TRY(base::StatFd(v.dir.Get(), shown));

  // The file opened without following a link, stat'ed, read and stat'ed again through the same
  // handle; a file that changed while it was read is refused.
  auto opened = base::OpenBeneath(v.dir.Get(), v.name, O_RDONLY);
  if (!opened) return base::Fail(stepError(opened.error(), shown, verb));
  base::UniqueFd in = std::move(*opened);
  v.before = TRY(base::StatFd(in.Get(), shown));
  if (!v.before.IsRegular()) return base::Fail("only regular files can be edited");
  if (v.before.size > kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  TRY(base::ReadAllFd(in.Get(), v.bytes, kMaxDocumentBytes, shown));
  if (static_cast<int64_t>(v.bytes.size()) > kMaxDocumentBytes)
    return base::Fail(base::Error(base::kTooLarge));
  v.read = TRY(base::StatFd(in.Get(), shown));
  if (!detail::SameVersion(v.before, v.read)) return base::Fail(std::string(changedOnDisk));
  return v;
}

base::Status CheckVersionBeneath(int root, const VersionBeneath& v, const std::string& shown,
                                 std::string_view verb, std::string_view changedOnDisk,
                                 std::string_view moved) {
  auto now = base::LstatAt(v.dir.Get(), v.name, shown);
  if (!now || !detail::SameVersion(*now, v.read)) return base::Fail(std::string(changedOnDisk));
  auto again = base::OpenFolderBeneath(root, v.dirRel);
  if (!again) return base::Fail(stepError(again.error(), shown, verb));
  auto again_st = base::StatFd(again->Get(), shown);
  if (!again_st || again_st->identity != v.dirStat.identity) return base::Fail(std::string(moved));
  return base::Ok();
}

}  // namespace oskel::editor
