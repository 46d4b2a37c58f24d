// Replace in a local file on Windows: the guarded save of the editor, through the checked path.
#include "base/crypto.h"
#include "oskel/editor/editor.h"
#include "oskel/search/search_internal.h"

namespace oskel::search::detail {
namespace {

// One function-local static handed out by reference, so what the setter assigns is what
// replaceLocal calls; empty until set.
std::function<void()>& checkedHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetReplaceCheckedHookForTests(std::function<void()> hook) { checkedHook() = std::move(hook); }

base::Result<int64_t> replaceLocal(const std::string& folder, std::string_view tmpl, int64_t sel,
                                   const File& file, const Options& opts) {
  std::string raw = TRY(editor::ReadDisk(folder, file.Path));
  DiskReplacement done = TRY(replaceBytes(raw, tmpl, sel, file, opts));
  // Runs between the read and the save, so a test can change the file in that gap.
  if (checkedHook()) checkedHook()();
  editor::SaveRequest req;
  req.Root = folder;
  req.Path = file.Path;
  req.Data = std::move(done.data);
  // Hash of the bytes as read, not of the new ones: it names the version the replacement was
  // computed from.
  req.Expected = base::Sha256Hex(raw);
  req.CRLF = done.crlf;
  TRY(editor::WriteSave(req));
  return done.count;
}

std::vector<base::Result<int64_t>> replaceLocalFiles(const std::string& folder, std::string_view tmpl,
                                                     const std::vector<FileReplace>& files,
                                                     const Options& opts) {
  std::vector<base::Result<int64_t>> out;
  out.reserve(files.size());
  // A failure becomes that file's entry and the loop goes on, so out[i] always belongs to
  // files[i].
  for (const FileReplace& f : files) out.push_back(replaceLocal(folder, tmpl, f.sel, *f.file, opts));
  return out;
}

}  // namespace oskel::search::detail
