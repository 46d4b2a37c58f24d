// Replace in many files of a folder on an ssh host: the files are read and checked in one ssh
// process, replaced here, and written back in one more, each write guarded by the bytes it read.
#include "oskel/editor/editor.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/search/search_internal.h"
#include "oskel/vfs/vfs.h"

namespace oskel::search::detail {
namespace {

// The most new and old bytes one write process carries.
constexpr int64_t kWriteBatch = int64_t{64} << 20;

}  // namespace

std::vector<base::Result<int64_t>> replaceOnHost(const std::string& folder, std::string_view tmpl,
                                                 const std::vector<FileReplace>& files, const Options& opts) {
  std::vector<base::Result<int64_t>> out(files.size(), base::Fail("not replaced"));
  auto root = remote::Lookup(folder);
  if (!root) return out;
  // Read and checked as ReadDisk reads a document: the path check, 64 MiB at most.
  std::vector<std::string> paths;
  for (const FileReplace& f : files) paths.push_back(f.file->Path);
  std::vector<std::optional<std::string>> raw(files.size());
  auto read = vfs::ReadManyUnder({}, folder, paths, editor::kMaxDocumentBytes, [&](size_t i, vfs::CheckedRead r) {
    if (r.refused) {
      out[i] = base::Fail(*r.refused);
    } else if (!r.data) {
      out[i] = base::Fail(r.data.error());
    } else {
      raw[i] = std::move(*r.data);
    }
  });
  if (!read) {
    for (auto& o : out) o = base::Fail(read.error());
    return out;
  }
  // Replaced here; written in batches of at most kWriteBatch bytes.
  std::vector<remote::Conn::Rewrite> batch;
  std::vector<size_t> in_batch;  // the file of each rewrite
  std::vector<int64_t> counts(files.size(), 0);
  int64_t bytes = 0;
  auto flush = [&] {
    auto written = root->conn->RewriteUnder(root->path, batch);
    for (size_t k = 0; k < written.size(); ++k) {
      size_t i = in_batch[k];
      if (written[k]) {
        out[i] = counts[i];
      } else if (written[k].error().Message() == "the file changed on the host since it was read") {
        out[i] = base::Fail("remote file changed; save refused");  // as the editor's guarded save says
      } else {
        out[i] = base::Fail(written[k].error());
      }
    }
    batch.clear();
    in_batch.clear();
    bytes = 0;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (!raw[i]) continue;
    auto done = replaceBytes(*raw[i], tmpl, files[i].sel, *files[i].file, opts);
    if (!done) {
      out[i] = base::Fail(done.error());
      continue;
    }
    remote::SplitLocation at = remote::Split(files[i].file->Path);
    int64_t size = static_cast<int64_t>(raw[i]->size() + done->data.size());
    if (!batch.empty() && bytes + size > kWriteBatch) flush();
    counts[i] = done->count;
    batch.push_back(remote::Conn::Rewrite{at.path, std::move(*raw[i]), std::move(done->data)});
    in_batch.push_back(i);
    bytes += size;
  }
  if (!batch.empty()) flush();
  return out;
}

}  // namespace oskel::search::detail
