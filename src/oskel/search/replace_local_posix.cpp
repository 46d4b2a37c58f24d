// Replace in local files through handles: each file's folder is opened from the searched folder one
// step at a time without following a link, and the read, the checks, the temporary and the rename
// all go through that opened folder. A folder swapped for a link while the replace runs can then
// no longer lead the write to a file outside the searched folder. Many files are rewritten a batch
// at a time, their temporaries flushed together rather than one after the other.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <thread>
#include <vector>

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

std::function<void()>& stagedHook() {
  static std::function<void()> hook;
  return hook;
}

// Files whose temporaries are open at once: each holds its folder and its temporary open, so a
// batch takes at most a third of the descriptors the process may open beyond 256 kept for the
// rest of it (256 files under the usual limit of 1024, at most 2048). Fewer, larger batches wait
// on fewer flushes.
size_t batchSize() {
  struct rlimit lim {};
  rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
  if (soft == RLIM_INFINITY || soft > 256 + 3 * 2048) return 2048;
  return std::max<size_t>(16, (static_cast<size_t>(soft) > 256 ? static_cast<size_t>(soft) - 256 : 0) / 3);
}
// Whether the descriptors of two batches (each file its folder and its temporary) fit beside the
// 256 kept for the rest of the process.
bool twoBatchesFit(size_t batch) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<size_t>(lim.rlim_cur) >= 256 + 4 * batch;
}
// Threads reading and rewriting (processor work) and threads waiting on flushes (the file system
// joins concurrent flushes into one journal commit, so many at once cost little more than one).
constexpr size_t kRewriters = 8;
constexpr size_t kFlushers = 64;

// Runs fn(0) … fn(n - 1) on up to `threads` threads, the caller's among them.
void forEachOn(size_t n, size_t threads, const std::function<void(size_t)>& fn) {
  threads = std::min(threads, n);
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads > 0 ? threads - 1 : 0);
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
}

// A file of a batch: the version read, and its new bytes in a temporary beside it.
struct Staged {
  editor::VersionBeneath v;
  std::optional<base::FolderTemp> temp;
  int64_t count = 0;
};

// Reads the file through handles from the opened root, checks it is still what was searched and
// writes its new bytes to a temporary in its opened folder (not yet flushed).
base::Result<Staged> stage(int root, const std::string& folder, std::string_view tmpl, int64_t sel,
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
  Staged s;
  s.v = TRY(editor::ReadVersionBeneath(root, rel, file.Path, "replace", kChangedOnDisk));
  DiskReplacement done = TRY(replaceBytes(s.v.bytes, tmpl, sel, file, opts));
  if (checkedHook()) checkedHook()();
  s.count = done.count;
  s.v.bytes = {};
  // The temporary is created in the opened folder, so the rename stays within it.
  s.temp = TRY(base::FolderTemp::Write(s.v.dir.Get(), done.data, s.v.before.mode & 0777,
                                       "." + s.v.name + ".oskel-", file.Path));
  // The data goes to disk while the rest of the batch is rewritten.
  s.temp->StartWriteback();
  return s;
}

}  // namespace

void SetReplaceCheckedHookForTests(std::function<void()> hook) { checkedHook() = std::move(hook); }
void SetReplaceStagedHookForTests(std::function<void()> hook) { stagedHook() = std::move(hook); }

std::vector<base::Result<int64_t>> replaceLocalFiles(const std::string& folder, std::string_view tmpl,
                                                     const std::vector<FileReplace>& files,
                                                     const Options& opts) {
  std::vector<base::Result<int64_t>> out(files.size(), 0);
  base::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    for (auto& r : out) r = base::Fail(base::PathError("open", folder, errno));
    return out;
  }
  // A batch at a time: every file read, checked and written to its temporary; all temporaries
  // flushed together; then each checked again and renamed over its file; then each folder flushed
  // once. A crash at any point leaves every file with either its old bytes or its new ones, never a
  // mix, as no rename comes before its data is on disk.
  const size_t batch = batchSize();
  struct Batch {
    size_t at = 0, n = 0;
    std::vector<std::optional<Staged>> staged;
  };
  auto stageBatch = [&](size_t at) {
    Batch b;
    b.at = at;
    b.n = std::min(batch, files.size() - at);
    b.staged.resize(b.n);
    forEachOn(b.n, kRewriters, [&](size_t i) {
      const FileReplace& f = files[at + i];
      auto s = stage(root.Get(), folder, tmpl, f.sel, *f.file, opts);
      if (s) {
        b.staged[i] = std::move(*s);
      } else {
        out[at + i] = base::Fail(std::move(s).error());
      }
    });
    return b;
  };
  auto finishBatch = [&](Batch& b) {
    const size_t at = b.at, n = b.n;
    std::vector<std::optional<Staged>>& staged = b.staged;
    forEachOn(n, kFlushers, [&](size_t i) {
      if (!staged[i]) return;
      if (auto ok = staged[i]->temp->Sync(); !ok) {
        out[at + i] = base::Fail(ok.error());
        staged[i].reset();
      }
    });
    if (stagedHook()) stagedHook()();
    std::vector<char> renamed(n, 0);
    forEachOn(n, kRewriters, [&](size_t i) {
      if (!staged[i]) return;
      Staged& s = *staged[i];
      const File& file = *files[at + i].file;
      // Right before the rename, under the write lock of the path: the name in the opened folder
      // must still be the version read, and the folder's path from the searched folder must still
      // lead to that opened folder.
      vfs::WriteLock lock(file.Path);
      auto ok = s.temp->Commit(s.v.name, [&]() -> base::Status {
        return editor::CheckVersionBeneath(root.Get(), s.v, file.Path, "replace", kChangedOnDisk, kMoved);
      });
      if (!ok) {
        out[at + i] = base::Fail(ok.error());
        return;
      }
      out[at + i] = s.count;
      renamed[i] = 1;
    });
    std::vector<int> folders;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (size_t i = 0; i < n; ++i) {
      if (!renamed[i]) continue;
      const base::FileIdentity& id = staged[i]->v.dirStat.identity;
      if (seen.insert({id.device, id.inode}).second) folders.push_back(staged[i]->v.dir.Get());
    }
    // Makes the renames durable; a file system that refuses fsync on folders still has the data.
    forEachOn(folders.size(), kFlushers, [&](size_t i) { ::fsync(folders[i]); });
  };
  // While a batch is flushed and renamed the next one is read and written to its temporaries,
  // when the descriptors of two batches fit: the flushes wait on the disk, the staging on the
  // processor. Each batch still has all its data on disk before its first rename.
  const bool overlap = twoBatchesFit(batch);
  std::optional<Batch> finishing;
  std::jthread finisher;
  for (size_t at = 0; at < files.size(); at += batch) {
    Batch next = stageBatch(at);
    if (finisher.joinable()) finisher.join();
    finishing = std::move(next);
    if (overlap && at + batch < files.size()) {
      finisher = std::jthread([&] { finishBatch(*finishing); });
    } else {
      finishBatch(*finishing);
    }
  }
  if (finisher.joinable()) finisher.join();
  return out;
}

base::Result<int64_t> replaceLocal(const std::string& folder, std::string_view tmpl, int64_t sel,
                                   const File& file, const Options& opts) {
  return std::move(replaceLocalFiles(folder, tmpl, {FileReplace{&file, sel}}, opts).front());
}

}  // namespace oskel::search::detail
