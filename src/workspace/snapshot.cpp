// Snapshots of a worktree: captures, their digests and the held capture taken by stamps.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/capture_cache.h"
#include "workspace/checkout_watch.h"
#include "workspace/git_index.h"
#include "workspace/git_objects.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

std::string trim(const std::string& s) { return std::string(base::TrimSpace(s)); }

}  // namespace

namespace {

// One name of a capture: where it is, and what looking at it found.
struct Item {
  std::string name, path;
  LocalFolder* folder = nullptr;  // the folder to read it by name from (path + leaf)
  size_t leaf = 0;
  // kWaiting until someone takes it; kLooking while it is looked at (and read); then kDone.
  std::atomic<uint32_t> state{0};
  bool missing = false;  // a tracked file deleted in the worktree
  uint32_t mode = 0;
  base::Result<std::string> data = std::string();
  std::optional<File> kept;        // the file as the capture cache holds it (then `data` stays empty)
  std::optional<FileStamp> stamp;  // the stamp the file was taken with, when a cache was asked
  std::string text;                // its member in sessions.json (FilesText::Member), when asked for
};
constexpr uint32_t kWaiting = 0, kLooking = 1, kDone = 2;

// Names added one at a time, in order, and looked at by workers meanwhile: a worker takes the next
// few names once they are added. Workers stop once the bytes read pass the total limit, so memory
// stays within the limit plus one file per worker; Take looks at whatever they left, in order.
class ReadAhead {
 public:
  using Handle = std::function<void(Item&)>;
  // Whether a worker may look at the i-th name now (it may wait until it can); false leaves the
  // name for later.
  using Gate = std::function<bool(size_t)>;
  // Blocks until the names a gate left may be looked at; workers then share them with Take. Without
  // it, they are left to Take alone.
  using After = std::function<void()>;

  ReadAhead(size_t capacity, bool remote, std::atomic<int64_t>& read, Handle handle, Gate gate = nullptr,
            After after = nullptr)
      : items_(std::make_unique<Item[]>(capacity)),
        capacity_(capacity),
        remote_(remote),
        read_(read),
        handle_(std::move(handle)),
        gate_(std::move(gate)),
        after_(std::move(after)) {
    // Following a checkout, a few workers keep up with git's writing; more would only take
    // processor time from it.
    size_t workers = remote ? 1
                            : std::min<size_t>({gate_ ? size_t{3} : size_t{8},
                                                std::max(2u, std::thread::hardware_concurrency()),
                                                std::max<size_t>(1, capacity / 256)});
    if (workers <= 1) return;
    for (size_t w = 0; w < workers; ++w) pool_.emplace_back([this] { work(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    stop_ = true;
    Close();
    pool_.clear();
  }

  // Adds a name (at most `capacity` in all) and hands it to the workers.
  void Add(std::string name, std::string path) {
    Item& it = items_[count_];
    it.name = std::move(name);
    it.path = std::move(path);
    if (!remote_) folderOf(it);
    ++count_;
    // Workers are woken a batch at a time; Close hands over the rest.
    if (count_ % kBatch == 0) publish(count_);
  }
  // No more names come.
  void Close() { publish(count_ | kClosed); }
  size_t size() const { return count_; }

  // An item as added; its findings only after Take.
  Item& operator[](size_t i) { return items_[i]; }
  // The item looked at: by a worker (waited for), or here when no worker took it.
  Item& Take(size_t i) { return Take(items_[i]); }
  Item& Take(Item& it) {
    uint32_t st = it.state.load(std::memory_order_acquire);
    if (st == kWaiting && it.state.compare_exchange_strong(st, kLooking, std::memory_order_acquire)) {
      handle_(it);
      it.state.store(kDone, std::memory_order_relaxed);
      return it;
    }
    if (st != kDone) {
      std::unique_lock lock(mu_);
      waiters_.fetch_add(1);
      cv_.wait(lock, [&] { return it.state.load() == kDone; });
      waiters_.fetch_sub(1);
    }
    return it;
  }

 private:
  static constexpr size_t kBatch = 64;

  // The second and later files of a local folder are read by name from the folder held open (a
  // folder with one file would cost an open of its own).
  void folderOf(Item& it) {
    size_t slash = it.path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string_view folder = std::string_view(it.path).substr(0, slash);
    // Names come in order, many in a row from one folder.
    if (lastFolder_ == nullptr || lastFolder_->first != folder) {
      auto [at, fresh] = folderByPath_.try_emplace(folder, nullptr);
      lastFolder_ = &*at;
      if (fresh) return;  // its first file is read by its whole path
    }
    if (lastFolder_->second == nullptr) lastFolder_->second = &folders_.emplace_back(std::string(folder));
    it.folder = lastFolder_->second;
    it.leaf = slash + 1;
  }
  static constexpr uint64_t kClosed = uint64_t{1} << 63;

  // Waits go through a mutex and a condition variable, not atomic waits: the Windows standard
  // library's atomic waits can lose a wake-up.
  void publish(uint64_t progress) {
    {
      std::lock_guard lock(mu_);
      progress_.store(progress, std::memory_order_release);
    }
    cv_.notify_all();
  }

  bool stopped() const { return stop_ || read_.load(std::memory_order_relaxed) > kSnapshotTotalLimit; }

  void work() {
    std::vector<size_t> left;  // names the gate left, in order
    if (!pass(left) || left.empty() || !after_) return;
    after_();
    for (size_t i : left) {
      if (stopped()) return;
      look(items_[i]);
    }
  }

  // Takes batches of names in turn until every name was met; false when the worker is to stop.
  bool pass(std::vector<size_t>& left) {
    for (;;) {
      const size_t begin = next_.fetch_add(kBatch, std::memory_order_relaxed);
      if (begin >= capacity_) return true;
      const size_t end = std::min(begin + kBatch, capacity_);
      for (size_t i = begin; i < end; ++i) {
        uint64_t p = progress_.load(std::memory_order_acquire);
        if ((p & ~kClosed) <= i) {
          std::unique_lock lock(mu_);
          cv_.wait(lock, [&] {
            p = progress_.load(std::memory_order_acquire);
            return (p & ~kClosed) > i || (p & kClosed) != 0;
          });
          if ((p & ~kClosed) <= i) return true;  // closed before this name came
        }
        if (stopped()) return false;
        Item& it = items_[i];
        if (it.state.load(std::memory_order_relaxed) != kWaiting) continue;
        if (gate_ && !gate_(i)) {
          left.push_back(i);
          continue;
        }
        look(it);
      }
    }
  }

  // Looks at an item unless someone else took it.
  void look(Item& it) {
    uint32_t st = kWaiting;
    if (!it.state.compare_exchange_strong(st, kLooking, std::memory_order_acquire)) return;
    handle_(it);
    if (it.data) read_ += static_cast<int64_t>(it.data->size());
    it.state.store(kDone);
    // Take waits only for an item a worker holds; it is told under the lock it waits with.
    if (waiters_.load() > 0) {
      { std::lock_guard lock(mu_); }
      cv_.notify_all();
    }
  }

  std::unique_ptr<Item[]> items_;
  size_t capacity_ = 0;
  bool remote_ = false;
  std::deque<LocalFolder> folders_;
  std::unordered_map<std::string_view, LocalFolder*> folderByPath_;  // keys view items' paths
  std::pair<const std::string_view, LocalFolder*>* lastFolder_ = nullptr;
  size_t count_ = 0;                   // names added (the adding thread's own count)
  std::atomic<uint64_t> progress_{0};  // names handed over, with kClosed once all are
  std::atomic<size_t> next_{0};        // the next batch a worker takes
  std::atomic<bool> stop_{false};
  std::mutex mu_;  // with cv_: waits for names handed over and for items taken
  std::condition_variable cv_;
  std::atomic<int> waiters_{0};  // Take calls waiting for a worker's item
  std::atomic<int64_t>& read_;
  Handle handle_;
  Gate gate_;
  After after_;
  std::vector<std::jthread> pool_;  // last: the workers end before anything they use
};

}  // namespace

// What the untracked listing of a local work tree depends on, as one text of stamps: every folder
// below the top (a name added, removed or renamed in a folder moves the folder's times), every
// ".gitignore", the repository's and the user's exclude files and configuration files, and the
// index's paths. None when any of them is not settled by `started` (a change in the same clock
// tick could leave its stamp as it was), when a folder cannot be read, or when the tree has too
// many folders to be worth walking: the listing is then git's.
// The SHA-256 of an index's paths, in order: what of the index the untracked listing depends on.
std::string indexPathsHash(const IndexFile& index) {
  base::Sha256 paths;
  for (const IndexEntry& e : index.entries) {
    paths.Update(e.path);
    paths.Update(std::string_view("\0", 1));
  }
  return paths.HexDigest();
}

struct UntrackedKeys {
  // Every stamp, none unsettled: while it is the same, no name was added or removed anywhere and
  // no ignore rule changed, so a listing made under it still stands.
  std::optional<std::string> stamps;
  // The names (and types) in every folder, the folders' identities, and the stamps of the ignore
  // and configuration files, those unsettled: while it is the same, the names are those a listing
  // was made of, and that listing still stands. Folders may have moved meanwhile.
  std::optional<std::string> names;
};

UntrackedKeys untrackedKeys(const std::string& top, const std::string& gitDir, const std::string& pathsHash,
                            int64_t started, CaptureCache* cache) {
#ifdef _WIN32
  (void)top, (void)gitDir, (void)pathsHash, (void)started, (void)cache;
  return {};
#else
  constexpr size_t kMaxFolders = 4096;
  std::string key, names;
  bool settled = true;       // every stamp
  bool rulesSettled = true;  // the ignore and configuration files' stamps
  auto isSettled = [&](const base::FileStat& st) {
    return st.mtime_ns < started - CaptureCache::kSettledNs &&
           st.ctime_ns < started - CaptureCache::kSettledNs;
  };
  // A rule file's stamp goes into both keys.
  auto rule = [&](const std::string& path) {
    auto st = base::Lstat(path);
    std::string text = "-\n";
    if (!st) {
      if (!base::Is(st.error(), base::kNotExist)) settled = rulesSettled = false;
    } else {
      text = fmt::format("{}:{}:{}:{}:{}:{}\n", st->mtime_ns, st->ctime_ns, st->size, st->mode,
                         st->identity.device, st->identity.inode);
      if (!isSettled(*st)) settled = rulesSettled = false;
    }
    key += text;
    names += text;
  };
  std::string common = commonDir(gitDir);
  std::vector<std::string> files = {base::filepath::Join(common, "info/exclude"),
                                    base::filepath::Join(common, "config"),
                                    base::filepath::Join(gitDir, "config.worktree"), "/etc/gitconfig"};
  if (auto home = base::HomeDir()) {
    files.push_back(base::filepath::Join(*home, ".gitconfig"));
    files.push_back(base::filepath::Join(*home, ".config/git/ignore"));
    files.push_back(base::filepath::Join(*home, ".config/git/config"));
  }
  if (auto xdg = base::GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    files.push_back(base::filepath::Join(*xdg, "git/ignore"));
    files.push_back(base::filepath::Join(*xdg, "git/config"));
  }
  for (const std::string& f : files) {
    key += f;
    key += '\n';
    names += f;
    names += '\n';
    rule(f);
  }
  key += pathsHash;
  key += '\n';
  names += pathsHash;
  names += '\n';
  std::vector<std::string> folders = {""};
  for (size_t i = 0; i < folders.size(); ++i) {
    if (folders.size() > kMaxFolders || !rulesSettled) return {};
    std::string rel = folders[i];
    std::string path = rel.empty() ? top : base::filepath::Join(top, rel);
    auto st = base::Lstat(path);
    if (!st || !st->IsDir()) return {};
    std::string stamp = fmt::format("{}:{}:{}:{}:{}:{}\n", st->mtime_ns, st->ctime_ns, st->size, st->mode,
                                    st->identity.device, st->identity.inode);
    key += rel;
    key += "/\n";
    key += stamp;
    const bool folderSettled = isSettled(*st);
    if (!folderSettled) settled = false;
    names += fmt::format("{}/\n{}:{}:{}\n", rel, st->mode, st->identity.device, st->identity.inode);
    // A folder whose settled stamp is the one its names were read with holds those names still.
    std::shared_ptr<const CaptureCache::FolderNames> kept =
        cache != nullptr && folderSettled ? cache->Names(rel, stamp) : nullptr;
    if (kept == nullptr) {
      auto entries = base::ReadDir(path);
      if (!entries) return {};
      auto read = std::make_shared<CaptureCache::FolderNames>();
      for (base::DirEntry& e : *entries) {
        if (e.name == ".git") continue;
        read->emplace_back(std::move(e.name), e.type);
      }
      std::sort(read->begin(), read->end());
      if (cache != nullptr && folderSettled) cache->PutNames(rel, stamp, read);
      kept = std::move(read);
    }
    for (const auto& [name, type] : *kept) {
      names += static_cast<char>('0' + static_cast<int>(type));
      names += name;
      names += '\0';
      std::string child = rel.empty() ? name : rel + "/" + name;
      if (type == base::FileType::kDirectory) {
        folders.push_back(std::move(child));
      } else if (name == ".gitignore") {
        key += child;
        key += '\n';
        names += child;
        names += '\n';
        rule(base::filepath::Join(top, child));
      }
    }
    names += '\n';
  }
  if (!rulesSettled) return {};
  UntrackedKeys out;
  out.names = std::move(names);
  if (settled) out.stamps = std::move(key);
  return out;
#endif
}

namespace {

// Whether a stamp lies far enough before a capture that began at `started` for a file with that
// stamp to be known to hold the bytes read with it (see CaptureCache).
bool settledBy(const FileStamp& st, int64_t started) {
  return st.mtime_ns < started - CaptureCache::kSettledNs && st.ctime_ns < started - CaptureCache::kSettledNs;
}

// The most files a capture from a held one reads again; past that the capture's parallel reading
// does better.
constexpr size_t kHeldRereads = 64;
// The most bytes of files not yet settled a held capture keeps (they are read again anyway).
constexpr int64_t kHeldUnsettledBytes = int64_t{8} << 20;

// A capture of the same listing as the `held` one (the caller has checked HEAD, the index's paths
// and the untracked listing's key), its tree already in `next`: each file is looked at by its
// stamp, taken as held while the stamp is the one settled, and read again otherwise. The files read
// are offered to the cache, and `next`, completed, becomes the capture the cache holds. None
// when anything is out of the ordinary or too many files were
// written (files read meanwhile are still offered to the cache): the caller then captures the
// usual way, which gives the answer. With `build` false the capture is held but no snapshot is
// made (an empty one stands for it): the caller tells from the held files whether any moved.
std::optional<Snapshot> captureFromHeld(const std::string& folder, const HeldCapture& held, HeldCapture& next,
                                        CaptureCache& cache, int64_t started, bool build = true,
                                        std::shared_ptr<const HeldCapture>* shared = nullptr) {
  struct Change {
    size_t at;  // in the held listing
    FileStamp stamp;
    std::optional<File> file;  // new bytes or bits, or none when only the stamp moved
  };
  // The files are looked at in a few contiguous runs at once, each with its own folders held open;
  // the changes of the runs, one after the other, are in listing order.
  struct Run {
    std::vector<Change> changes;
    int64_t delta = 0;  // bytes more than the held files
    bool failed = false;
  };
  std::atomic<size_t> rereads{0};
  const std::vector<HeldCapture::Entry>& files = *held.files;
  auto scan = [&](size_t begin, size_t end, Run& run) {
    std::deque<LocalFolder> opened;
    std::unordered_map<std::string_view, LocalFolder*> folders;
    std::string_view lastDir;
    LocalFolder* lastFolder = nullptr;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t top = path.size();
    for (size_t i = begin; i < end && !run.failed; ++i) {
      const HeldCapture::Entry& e = files[i];
      path.resize(top);
      path += e.name;
      if (e.missing) {
        auto st = base::Lstat(path);
        if (st || !base::Is(st.error(), base::kNotExist)) run.failed = true;
        continue;
      }
      // The folder held open, found by name: names come many in a row from one folder.
      size_t slash = e.name.rfind('/');
      LocalFolder* in = nullptr;
      if (slash != std::string::npos) {
        std::string_view dir(e.name.data(), slash);
        if (lastFolder == nullptr || dir != lastDir) {
          auto [at, added] = folders.try_emplace(dir, nullptr);
          if (added) at->second = &opened.emplace_back(path.substr(0, top + slash));
          lastDir = dir;
          lastFolder = at->second;
        }
        in = lastFolder;
      }
      const char* leaf = path.c_str() + top + (slash == std::string::npos ? 0 : slash + 1);
      FileStamp now;
      if (!(in != nullptr ? in->Stamp(path, leaf, now) : stampLocal(path, now))) {
        run.failed = true;
        break;
      }
      if (now == e.stamp && e.settled) continue;
      auto kept = held.snapFiles->find(e.name);
      if (rereads.fetch_add(1) >= kHeldRereads || kept == held.snapFiles->end()) {
        run.failed = true;
        break;
      }
      uint32_t mode = 0;
      std::string data;
      if (!(in != nullptr ? in->ReadQuick(path, leaf, kSnapshotFileLimit, mode, data, &now)
                          : readLocalQuick(path, kSnapshotFileLimit, mode, data, &now))) {
        run.failed = true;
        break;
      }
      Change c{i, now, std::nullopt};
      // Kept by its sum, as the capture keeps what it reads (a file's bytes are read again when
      // asked for).
      const FileHash sum = hashBytes(data);
      const FileBytes& was = kept->second.Data;
      const bool same = kept->second.Mode == mode && was.size() == data.size() &&
                        (was.Sum() != nullptr ? *was.Sum() == sum : was == data);
      if (same) {
        // The same bytes: the held ones stay (shared with the cache).
        cache.Put(e.name, now, kept->second, started);
        // A stamp still not settled leaves the file to be read again next time whatever it is:
        // the held entry stands, and the listing is not copied for it.
        if (!settledBy(now, started)) continue;
      } else {
        run.delta += static_cast<int64_t>(data.size()) - static_cast<int64_t>(was.size());
        c.file = File{FileBytes::OnFile(path, data.size(), sum), mode};
        cache.Put(e.name, now, *c.file, started);
      }
      run.changes.push_back(std::move(c));
    }
  };
  // A look is a system call of a few microseconds: a few runs pay for their threads from a
  // thousand files on.
  const size_t runs = files.size() < 1024 ? 1 : base::ThreadsFor(files.size(), 1, 4);
  std::vector<Run> parts(runs);
  base::ForChunks(files.size(), runs,
                  [&](size_t begin, size_t end, size_t r) { scan(begin, end, parts[r]); });
  std::vector<Change> changes;
  int64_t delta = 0;
  for (Run& run : parts) {
    if (run.failed) return std::nullopt;
    delta += run.delta;
    for (Change& c : run.changes) changes.push_back(std::move(c));
  }
  next.files = held.files;
  next.snapFiles = held.snapFiles;
  if (!changes.empty()) {
    int64_t total = delta;
    for (const auto& [name, f] : *held.snapFiles) total += static_cast<int64_t>(f.Data.size());
    if (total > kSnapshotTotalLimit) return std::nullopt;
    auto entries = std::make_shared<std::vector<HeldCapture::Entry>>(files);
    std::shared_ptr<std::map<std::string, File>> taken;
    for (Change& c : changes) {
      HeldCapture::Entry& e = (*entries)[c.at];
      e.stamp = c.stamp;
      e.settled = settledBy(c.stamp, started);
      if (!c.file) continue;
      if (taken == nullptr) taken = std::make_shared<std::map<std::string, File>>(*held.snapFiles);
      (*taken)[e.name] = std::move(*c.file);
    }
    next.files = std::move(entries);
    if (taken != nullptr) next.snapFiles = std::move(taken);
  }
  // A copy of every file's entry: made only for a caller that takes the snapshot.
  Snapshot out = build ? Snapshot{next.head, next.tree, *next.snapFiles} : Snapshot{};
  auto made = std::make_shared<const HeldCapture>(std::move(next));
  cache.Hold(made);
  if (shared != nullptr) *shared = std::move(made);
  return out;
}

}  // namespace

base::Result<Snapshot> captureExpecting(const std::string& folder, const std::string& indexFile,
                                        const std::vector<std::string>* expected, bool complete,
                                        const std::string& head, CheckoutWatch* watch,
                                        const std::string& tree, FilesText* text, CaptureCache* cache,
                                        Like like, std::shared_ptr<const HeldCapture>* shared) {
  if (shared != nullptr) shared->reset();
  // Before any reader starts: what they read is freed by other threads.
  boundAllocatorArenas();
  // File times at or after this moment may not show a write made after a read (see CaptureCache).
  const int64_t started = CaptureCache::WallNow();
  auto git = [&](std::vector<std::string> args) { return gitInput(folder, std::nullopt, indexFile, args); };
  Snapshot s;
  // The git commands read independent things; they run at once, and the first failure in this
  // order is reported. A complete list of expected names stands for both listings.
  complete = complete && expected != nullptr && !oskel::remote::Is(folder);
  if (!complete) {
    watch = nullptr;
    text = nullptr;
  }
  const bool knownHead = complete && !head.empty();
  const bool knownTree = knownHead && !tree.empty();
  std::vector<std::vector<std::string>> commands = {{"rev-parse", "HEAD"}, {"write-tree"}};
  if (knownHead) commands[0] = {};
  if (knownTree) commands[1] = {};
  // A local top folder's HEAD and index are read in process when they can be (a detached HEAD,
  // an index neither split nor sparse): git then lists only the untracked files, and builds the
  // index's tree only when its cache-tree does not record it.
  std::shared_ptr<const IndexFile> index;
  std::string indexBytes;
  std::string localHead;
  std::string localGit;
  // The capture a cache holds of this worktree, when this capture may use it and add to it.
  const bool caching =
      cache != nullptr && text == nullptr && cache->Folder() == folder && !oskel::remote::Is(folder);
  std::shared_ptr<const HeldCapture> held = caching && !complete ? cache->Held() : nullptr;
  bool sameIndex = false;  // the index holds the held capture's very bytes
  if (!complete && !oskel::remote::Is(folder)) {
    if (auto gitDir = localGitDir(folder)) {
      localGit = *gitDir;
      if (auto h = detachedHead(*gitDir)) {
        auto bytes = base::ReadFile(indexFile.empty() ? base::filepath::Join(*gitDir, "index") : indexFile);
        if (bytes && held != nullptr && held->head == *h && held->indexBytes == *bytes) {
          // Parsed, and its tree known, when the held capture read it.
          index = held->index;
          localHead = std::move(*h);
          sameIndex = true;
        } else if (bytes) {
          if (auto parsed = parseIndex(*bytes, h->size() / 2)) {
            auto read = std::make_shared<IndexFile>(std::move(*parsed));
            bool conflicted = std::any_of(read->entries.begin(), read->entries.end(),
                                          [](const IndexEntry& e) { return e.stage != 0; });
            if (!read->rootTree && !conflicted) {
              // The stale folders' trees are built and stored in process, as git's write-tree would.
              if (auto objects = writableObjects(*gitDir)) {
                IndexFile copy = *read;
                if (auto root = writeTrees(copy, *objects, h->size() / 2))
                  read->rootTree = base::HexEncode(*root);
              }
            }
            index = std::move(read);
            localHead = std::move(*h);
          }
        }
        if (index) indexBytes = std::move(*bytes);
      }
    }
  }
  std::optional<std::string> keyOfUntracked, keptUntracked, namesOfUntracked;
  std::string pathsHash;
  CaptureCache* listingCache = nullptr;
  if (index) {
    commands[0] = {};
    bool conflicted = std::any_of(index->entries.begin(), index->entries.end(),
                                  [](const IndexEntry& e) { return e.stage != 0; });
    if (index->rootTree && !conflicted) commands[1] = {};
    commands.push_back({"ls-files", "-z", "--others", "--exclude-standard"});
    // The listing a capture cache keeps is taken while nothing it depends on has moved.
    if (caching) {
      // An index whose paths are the held one's, in order (a hunk action's index changes an
      // entry's object, not its path), has the held hash of them.
      auto samePaths = [&] {
        if (held == nullptr || held->index == nullptr || held->index->entries.size() != index->entries.size())
          return false;
        for (size_t i = 0; i < index->entries.size(); ++i) {
          if (index->entries[i].path != held->index->entries[i].path) return false;
        }
        return true;
      };
      pathsHash = sameIndex || samePaths() ? held->pathsHash : indexPathsHash(*index);
      UntrackedKeys keys = untrackedKeys(folder, localGit, pathsHash, started, cache);
      keyOfUntracked = std::move(keys.stamps);
      namesOfUntracked = std::move(keys.names);
      // The same listing as the held capture's: the files are looked at by their stamps alone.
      if (held != nullptr && namesOfUntracked && commands[1].empty() && held->head == localHead &&
          held->pathsHash == pathsHash && held->untrackedNames == *namesOfUntracked) {
        HeldCapture next;
        next.head = localHead;
        next.tree = *index->rootTree;
        next.indexBytes = std::move(indexBytes);
        next.pathsHash = pathsHash;
        next.untrackedNames = *namesOfUntracked;
        next.index = index;
        if (auto quick = captureFromHeld(folder, *held, next, *cache, started, shared == nullptr, shared))
          return std::move(*quick);
        indexBytes = std::move(next.indexBytes);
      }
      if (keyOfUntracked) keptUntracked = cache->Untracked(*keyOfUntracked);
      if (keptUntracked) commands.back() = {};
      listingCache = cache;
    }
  } else if (!complete) {
    commands.push_back({"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    commands.push_back({"ls-files", "--stage", "-z"});
  }
  std::vector<base::Result<std::string>> outs(commands.size(), std::string());
  std::vector<std::jthread> running;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].empty()) continue;
    // Git looks at the worktree once the checkout has ended.
    running.emplace_back([&, i] {
      if (watch != nullptr) watch->WaitEnd();
      outs[i] = git(commands[i]);
    });
  }
  // Git's failure, in the order of the commands, comes before anything the files gave.
  auto gitDone = [&]() -> base::Status {
    running.clear();  // waits for git
    for (auto& o : outs) {
      if (!o) return base::Fail(o.error());
    }
    return base::Ok();
  };
  bool remote = oskel::remote::Is(folder);
  PathResolver resolver(folder);
  // A local file is read only if it is still the regular file looked at: one swapped for a link
  // meanwhile would otherwise bring bytes from outside the session into the snapshot.
  if (remote || text != nullptr || (cache != nullptr && cache->Folder() != folder)) cache = nullptr;
  if (text != nullptr) like = {};
  // The file `like` holds for the item's name when it has the very bytes and bits just read.
  auto likeFile = [&](const Item& it) -> const File* {
    for (const Snapshot* earlier : {like.first, like.second}) {
      if (earlier == nullptr) continue;
      auto f = earlier->Files.find(it.name);
      // Bytes still held as Base64 text would be decoded (and kept) to be compared.
      if (f == earlier->Files.end() || f->second.Mode != it.mode || f->second.Data.Base64() ||
          f->second.Data.size() != it.data->size() || f->second.Data != *it.data)
        continue;
      return &f->second;
    }
    return nullptr;
  };
  // With a cache, a file read is kept by its sum alone (its bytes read again from the file when
  // asked for, and checked then): a capture and the cache hold no file's bytes. A file of `like`
  // with the same bits and sum (or, held in memory, the same bytes) is shared.
  auto bySum = [&](Item& it) -> File {
    const FileHash sum = hashBytes(*it.data);
    const File* same = nullptr;
    for (const Snapshot* earlier : {like.first, like.second}) {
      if (earlier == nullptr || same != nullptr) continue;
      auto f = earlier->Files.find(it.name);
      if (f == earlier->Files.end() || f->second.Mode != it.mode || f->second.Data.Base64() ||
          f->second.Data.size() != it.data->size())
        continue;
      const FileHash* known = f->second.Data.Sum();
      if (known != nullptr ? *known == sum : f->second.Data == *it.data) same = &f->second;
    }
    File file = same != nullptr ? *same : File{FileBytes::OnFile(it.path, it.data->size(), sum), it.mode};
    std::string().swap(*it.data);  // the read's memory goes now (assignment would keep it)
    return file;
  };
  auto look = [&](Item& it) {
    FileStamp stamp;
    // A file whose stamp is the one it was read with is taken as kept, unread.
    if (cache != nullptr &&
        (it.folder != nullptr ? it.folder->Stamp(it.path, it.path.c_str() + it.leaf, stamp)
                              : stampLocal(it.path, stamp))) {
      if (auto kept = cache->Find(it.name, stamp)) {
        it.mode = kept->Mode;
        it.kept = std::move(kept);
        it.stamp = stamp;
        return;
      }
    }
    FileStamp* stamped = cache != nullptr ? &stamp : nullptr;
    if (!remote &&
        (it.folder != nullptr ? it.folder->ReadQuick(it.path, it.path.c_str() + it.leaf, kSnapshotFileLimit,
                                                     it.mode, *it.data, stamped)
                              : readLocalQuick(it.path, kSnapshotFileLimit, it.mode, *it.data, stamped))) {
      if (cache != nullptr) {
        File file = bySum(it);
        cache->Put(it.name, stamp, file, started);
        it.kept = std::move(file);
        it.stamp = stamp;
      } else if (const File* same = likeFile(it)) {
        it.kept = *same;
        std::string().swap(*it.data);
      }
      return;
    }
    auto e = lookEntry(it.path);
    if (!e) {
      it.data = base::Fail(e.error());
    } else if (!e->exists) {
      it.missing = true;
    } else if (!e->regular) {
      it.data = base::Fail(fmt::format("checkpoint only supports regular files: {}", it.name));
    } else if (e->size > kSnapshotFileLimit) {
      it.data = base::Fail(fmt::format("checkpoint file exceeds 16 MB: {}", it.name));
    } else {
      it.mode = e->mode;
      it.data = remote ? oskel::vfs::ReadFileLimit(it.path, kSnapshotFileLimit)
                       : readLocalLimit(it.path, kSnapshotFileLimit, e->identity);
      if (!it.data && it.data.error().Message() == kFileSwapped) {
        it.data = base::Fail(fmt::format("checkpoint only supports regular files: {}", it.name));
      }
      if (it.data) {
        if (cache != nullptr) {
          it.kept = bySum(it);
        } else if (const File* same = likeFile(it)) {
          it.kept = *same;
          std::string().swap(*it.data);
        }
      }
    }
  };
  std::atomic<int64_t> read{0};  // bytes read by the workers
  // The member text of a file read is made beside the reading, on the reader's thread, while the
  // files' text can stay within its limit.
  auto handle = [&](Item& it) {
    look(it);
    if (text != nullptr && !it.missing && it.data &&
        read.load(std::memory_order_relaxed) <= static_cast<int64_t>(FilesText::kLimit / 4 * 3)) {
      it.text = FilesText::Member(it.name, *it.data, it.mode);
    }
  };
  // Where a capture ends, in listing order: each item as if handled in turn, the first failure
  // reported and sizes added up. Git's listing is in index order, which is the map's order.
  int64_t total = 0;
  // What a later capture needs to start from this one (HeldCapture), while every file has a stamp
  // and the bytes of files not yet settled stay few.
  std::vector<HeldCapture::Entry> heldFiles;
  // Only while every stamp was settled: then a name added or removed while git listed would move a
  // folder's stamp, and the names are those the listing was made of (checked once it is made).
  bool holding = listingCache != nullptr && keyOfUntracked && namesOfUntracked && commands[1].empty() &&
                 expected == nullptr;
  int64_t unsettled = 0;
  auto take = [&](Item& it) -> base::Status {
    if (holding) {
      if (it.missing) {
        heldFiles.push_back({it.name, {}, true, false});
      } else if (it.stamp && it.kept) {
        bool settled = settledBy(*it.stamp, started);
        if (!settled) unsettled += static_cast<int64_t>(it.kept->Data.size());
        heldFiles.push_back({it.name, *it.stamp, false, settled});
        holding = unsettled <= kHeldUnsettledBytes;
      } else {
        holding = false;
      }
    }
    if (it.missing) return base::Ok();
    if (!it.data) return base::Fail(it.data.error());
    total += static_cast<int64_t>(it.kept ? it.kept->Data.size() : it.data->size());
    if (total > kSnapshotTotalLimit) return base::Fail("prototype checkpoint exceeds 64 MB");
    auto at = s.Files.emplace_hint(s.Files.end(), std::move(it.name),
                                   it.kept ? std::move(*it.kept) : File{std::move(*it.data), it.mode});
    if (text != nullptr) text->Add(at->first, at->second, std::move(it.text));
    return base::Ok();
  };
  // The files a fresh checkout wrote are resolved and read while git lists the worktree; each is
  // taken below where the listing names it, as if it had been handled there. Workers read each
  // name as soon as it is resolved.
  std::optional<ReadAhead> early;
  std::optional<base::Error> earlyRefusal;  // where resolving the expected names stopped
  if (expected != nullptr && !remote) {
    // While the checkout goes on, a worker reads a file once git has closed it; one git wrote
    // before it could be followed is left to the end, and then read by the workers and here.
    ReadAhead::Gate gate;
    ReadAhead::After after;
    if (watch != nullptr) {
      gate = [watch](size_t i) {
        // Each worker gives way to git before it first waits for it.
        thread_local const CheckoutWatch* gaveWay = nullptr;
        if (gaveWay != watch) {
          watch->GiveWay();
          gaveWay = watch;
        }
        return watch->Claim(i, true);
      };
      after = [watch] { watch->WaitEnd(); };
    }
    early.emplace(expected->size(), remote, read, handle, std::move(gate), std::move(after));
    for (size_t i = 0; i < expected->size(); ++i) {
      const std::string& name = (*expected)[i];
      // A folder is checked once it exists.
      if (watch != nullptr) watch->WaitFolder(i);
      auto path = resolver.Resolve(name);
      // A complete listing meets a refused name in its place and resolves it again.
      if (!path && complete) path = resolver.Resolve(name);
      if (!path) {
        earlyRefusal = std::move(path.error());
        break;
      }
      early->Add(name, std::move(*path));
    }
    early->Close();
  }
  if (complete) {
    // The listing git would give of a fresh checkout: the tracked files in index order, which is
    // the order of the commit's tree listing. The files are taken while workers still read.
    for (size_t i = 0; i < early->size(); ++i) {
      if (watch != nullptr && (*early)[i].state.load() == kWaiting) watch->Claim(i, false);
      if (auto st = take(early->Take(i)); !st) {
        TRY(gitDone());
        return base::Fail(st.error());
      }
    }
    TRY(gitDone());
    s.Head = knownHead ? head : trim(*outs[0]);
    s.Index = knownTree ? tree : trim(*outs[1]);
    if (earlyRefusal) return base::Fail(*earlyRefusal);
    return s;
  }
  TRY(gitDone());
  if (keptUntracked) {
    outs[2] = std::move(*keptUntracked);
  } else if (keyOfUntracked) {
    listingCache->PutUntracked(*keyOfUntracked, *outs[2]);
    // Nothing moved while git listed, or the capture is not held.
    if (holding)
      holding = untrackedKeys(folder, localGit, pathsHash, started, listingCache).stamps == keyOfUntracked;
  }
  if (index) {
    // As git lists them: the untracked names first, then every index entry.
    outs.emplace_back(std::string());
    for (const IndexEntry& e : index->entries) {
      *outs[2] += e.path;
      *outs[2] += '\0';
      if (e.mode == 0160000) *outs[3] = "160000 ";
    }
  }
  s.Head = index ? localHead : trim(*outs[0]);
  s.Index = index && commands[1].empty() ? *index->rootTree : trim(*outs[1]);
  const std::string& names = *outs[2];
  for (const std::string& rec : base::Split(*outs[3], std::string_view("\0", 1))) {
    if (rec.starts_with("160000 ")) return base::Fail("prototype checkpoints do not support submodules");
  }
  // Names met early are found by name; a name listed twice is looked at again.
  std::unordered_map<std::string_view, Item*> earlyByName;
  if (early) {
    earlyByName.reserve(early->size());
    for (size_t i = 0; i < early->size(); ++i) earlyByName.emplace((*early)[i].name, &(*early)[i]);
  }
  // Every name is resolved in git's order up to the first refusal, and read by workers meanwhile;
  // then, in listing order, the first failure is reported and sizes are added up.
  std::vector<std::pair<Item*, size_t>> order;  // an early item, or the index of a later one
  std::optional<base::Error> refusal;           // ends the listing
  if (remote) {
    // On a host every name is checked, looked at and read in one ssh process; a file that changed
    // while it was read is read again on its own.
    std::vector<std::string> names_, locations;
    for (size_t at = 0, end = 0; at < names.size(); at = end + 1) {
      end = std::min(names.find('\0', at), names.size());
      if (end == at) continue;
      std::string name = names.substr(at, end - at);
      auto location = RemoteCandidate(folder, name);
      if (!location) {
        refusal = location.error();
        break;
      }
      names_.push_back(std::move(name));
      locations.push_back(std::move(*location));
    }
    // The answers come in listing order: each is taken as it comes, up to the first failure.
    std::optional<base::Error> failed;
    using Looked = oskel::remote::Conn::LookedItem;
    TRY(oskel::vfs::LookManyUnder(
        {}, folder, locations, kSnapshotFileLimit, kSnapshotTotalLimit, [&](size_t i, Looked looked) {
          if (failed) return;
          if (looked.kind == Looked::Kind::kRefused) {
            failed = std::move(looked.error);
            return;
          }
          Item it;
          it.name = std::move(names_[i]);
          it.path = locations[i];
          switch (looked.kind) {
            case Looked::Kind::kRefused:
              break;
            case Looked::Kind::kMissing:
              it.missing = true;
              break;
            case Looked::Kind::kOther:
              it.data = base::Fail(fmt::format("checkpoint only supports regular files: {}", it.name));
              break;
            case Looked::Kind::kTooLarge:
              it.data = base::Fail(fmt::format("checkpoint file exceeds 16 MB: {}", it.name));
              break;
            case Looked::Kind::kContent:
              it.mode = looked.info.perm;
              it.data = std::move(looked.text);
              if (const File* same = likeFile(it)) {
                it.kept = *same;
                std::string().swap(*it.data);
              }
              break;
            case Looked::Kind::kUnread:
              handle(it);
              break;
          }
          if (auto st = take(it); !st) failed = st.error();
        }));
    if (failed) return base::Fail(*failed);
    if (refusal) return base::Fail(*refusal);
    return s;
  }
  ReadAhead later(static_cast<size_t>(std::count(names.begin(), names.end(), '\0')) + 1, remote, read,
                  handle);
  for (size_t at = 0, end = 0; at < names.size(); at = end + 1) {
    end = std::min(names.find('\0', at), names.size());
    std::string_view name(names.data() + at, end - at);
    if (name.empty()) continue;
    if (auto it = earlyByName.find(name); it != earlyByName.end()) {
      order.emplace_back(it->second, 0);
      earlyByName.erase(it);
      continue;
    }
    auto path = resolver.Resolve(std::string(name));
    if (!path) {
      refusal = path.error();
      break;
    }
    order.emplace_back(nullptr, later.size());
    later.Add(std::string(name), std::move(*path));
  }
  later.Close();
  for (auto [item, index] : order) TRY(take(item != nullptr ? early->Take(*item) : later.Take(index)));
  if (refusal) return base::Fail(*refusal);
  if (holding) {
    auto next = std::make_shared<HeldCapture>();
    next->head = s.Head;
    next->indexBytes = std::move(indexBytes);
    next->pathsHash = std::move(pathsHash);
    next->untrackedNames = std::move(*namesOfUntracked);
    next->tree = s.Index;
    next->index = index;
    next->files = std::make_shared<const std::vector<HeldCapture::Entry>>(std::move(heldFiles));
    next->snapFiles = std::make_shared<const std::map<std::string, File>>(s.Files);
    listingCache->Hold(std::move(next));
  }
  return s;
}

bool HeldStill(const std::string& folder, const std::string& indexFile, CaptureCache& cache,
               const HeldCapture& was) {
  if (oskel::remote::Is(folder) || cache.Folder() != folder) return false;
  std::shared_ptr<const HeldCapture> held = cache.Held();
  if (held == nullptr || held->index == nullptr || held->files == nullptr ||
      held->snapFiles != was.snapFiles || held->head != was.head || held->tree != was.tree)
    return false;
  boundAllocatorArenas();
  const int64_t started = CaptureCache::WallNow();
  // HEAD and the index as a capture finds them (see captureExpecting): the held capture's very
  // HEAD and index bytes, so its listing and tree stand.
  std::optional<std::string> gitDir = localGitDir(folder);
  if (!gitDir) return false;
  std::optional<std::string> head = detachedHead(*gitDir);
  if (!head || *head != held->head) return false;
  auto bytes = base::ReadFile(indexFile.empty() ? base::filepath::Join(*gitDir, "index") : indexFile);
  if (!bytes || *bytes != held->indexBytes) return false;
  UntrackedKeys keys = untrackedKeys(folder, *gitDir, held->pathsHash, started, &cache);
  if (!keys.names || *keys.names != held->untrackedNames) return false;
  HeldCapture next;
  next.head = held->head;
  next.tree = held->tree;
  next.indexBytes = std::move(*bytes);
  next.pathsHash = held->pathsHash;
  next.untrackedNames = std::move(*keys.names);
  next.index = held->index;
  if (!captureFromHeld(folder, *held, next, cache, started, false)) return false;
  // Files read again with the held bytes keep the held files (captureFromHeld): any other bytes
  // or bits made new ones.
  std::shared_ptr<const HeldCapture> now = cache.Held();
  return now != nullptr && now->snapFiles == was.snapFiles;
}

base::Result<Snapshot> captureIndex(const std::string& folder, const std::string& indexFile,
                                    CaptureCache* cache, Like like) {
  return captureExpecting(folder, indexFile, nullptr, false, {}, nullptr, {}, nullptr, cache, like);
}

base::Result<Snapshot> Capture(const std::string& folder, CaptureCache* cache, Like like) {
  return captureIndex(folder, "", cache, like);
}

FileHash fileHash(const FileBytes& data) {
  if (const FileHash* sum = data.Sum()) return *sum;
  std::string scratch;
  auto bytes = data.Base64() ? data.Decode(scratch) : base::Result<std::string_view>(data.view());
  if (!bytes) {
    // A text that no longer decodes: a value no bytes are known to hash to, equal to no file's.
    FileHash h;
    h.fill('\xff');
    return h;
  }
  return hashBytes(*bytes);
}

std::vector<FileHash> fileHashes(const std::map<std::string, File>& files, CaptureCache* cache) {
  if (cache != nullptr) return cache->Hashes(files);
  std::vector<FileHash> out;
  out.reserve(files.size());
  for (const auto& [name, f] : files) out.push_back(fileHash(f.Data));
  return out;
}

SnapshotSums sumsOf(const Snapshot& s, const std::vector<FileHash>& hashes) {
  SnapshotSums out{s.Head, s.Index, {}};
  size_t i = 0;
  for (const auto& [name, f] : s.Files) {
    out.Files.emplace_hint(out.Files.end(), name, FileSum{f.Data.size(), f.Mode, hashes[i]});
    ++i;
  }
  return out;
}

SnapshotSums sumsOf(const Snapshot& s, CaptureCache* cache) { return sumsOf(s, fileHashes(s.Files, cache)); }

std::string digest(const Snapshot& s, CaptureCache* cache) {
  // The capture a cache holds has its digest made once.
  if (cache != nullptr) {
    if (auto known = cache->DigestOf(s)) return *known;
  }
  return digest(s, fileHashes(s.Files, cache), cache);
}

namespace {

std::string digestOf(const StateOf& s, const std::vector<FileHash>& hashes) {
  // Every field goes in with its length first (eight bytes), so that no two snapshots give the
  // same input; the input is hashed a buffer at a time.
  base::Sha256 h;
  std::string buf;
  buf.reserve(size_t{1} << 16);
  auto number = [&](uint64_t n) {
    char b[8];
    for (char& c : b) {
      c = static_cast<char>(n & 0xff);
      n >>= 8;
    }
    buf.append(b, sizeof b);
  };
  auto field = [&](std::string_view v) {
    number(v.size());
    buf.append(v);
    if (buf.size() >= (size_t{1} << 16) - 512) {
      h.Update(buf);
      buf.clear();
    }
  };
  field(s.Head);
  field(s.Index);
  number(s.Files.size());
  size_t i = 0;
  for (const auto& [name, f] : s.Files) {
    number(f.Mode);
    field(std::string_view(hashes[i].data(), hashes[i].size()));
    field(name);
    ++i;
  }
  h.Update(buf);
  return h.HexDigest();
}

}  // namespace

std::string digest(const Snapshot& s, const std::vector<FileHash>& hashes, CaptureCache* cache) {
  std::string out = digestOf(s, hashes);
  if (cache != nullptr) cache->RememberDigest(s, out);
  return out;
}

std::string digest(const HeldCapture& held, CaptureCache& cache) {
  if (auto known = cache.DigestOfHeld(&held)) return *known;
  std::string out =
      digestOf(StateOf(held.head, held.tree, *held.snapFiles), fileHashes(*held.snapFiles, &cache));
  cache.RememberHeldDigest(&held, out);
  return out;
}

}  // namespace workspace
