// The checkout watch on Linux: inotify on every folder of the new worktree, taken in by one thread.
#include "workspace/checkout_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace workspace {
namespace {

// Everything that can change a file's bytes, mode or place, or a folder's place. A folder is
// never followed through a link.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

class InotifyWatch final : public CheckoutWatch {
 public:
  InotifyWatch(std::string folder, const std::vector<std::string>& names)
      : root_(std::move(folder)), names_(names), state_(std::make_unique<std::atomic<uint8_t>[]>(names.size())) {}

  ~InotifyWatch() override {
    if (loop_.joinable()) {
      if (!endAsked_.exchange(true)) signal();
      loop_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
  }

  // Watches the root folder at once, before the checkout begins; the names are indexed, and the
  // root looked at, on the watch's own thread while the checkout starts up (notices wait in the
  // queue meanwhile, and the waits below wait for the index).
  bool Begin() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0 || wake_ < 0) return false;
    struct stat st;
    if (::lstat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    rootDev_ = st.st_dev;
    rootIno_ = st.st_ino;
    const int wd = ::inotify_add_watch(fd_, root_.c_str(), kMask);
    if (wd < 0) return false;
    folders_.emplace(wd, "");
    loop_ = std::thread([this] {
      GiveWay();
      index();
      scanFolder("", root_);
      indexed_.store(true);
      wake(kEndWait);
      run();
    });
    return true;
  }

  void WaitFolder(size_t i) override {
    waitIndex();
    const uint32_t f = folderOf_[i];
    wait(kFolderWait + f, [&] { return folderReady_[f].load(); });
  }

  bool Claim(size_t i, bool leave) override {
    waitIndex();
    bool claimed = false;
    wait(i, [&] {
      uint8_t st = state_[i].load();
      for (;;) {
        if (ended_.load() || st == kClaimed) return claimed = true;
        if (st == kClosed || (st == kThere && closedAfter(i))) {
          if (state_[i].compare_exchange_weak(st, kClaimed)) return claimed = true;
          continue;
        }
        return leave && st == kThere;
      }
    });
    return claimed || ended_.load();
  }

  void End() override {
    if (!endAsked_.exchange(true)) signal();
  }

  void WaitEnd() override { wait(kEndWait, [] { return false; }); }

  bool Disturbed() const override { return disturbed_.load(); }

  // The batch policy: the thread is not preferred when it wakes, so git, writing the checkout, is
  // not pushed aside by the threads reading behind it.
  void GiveWay() override {
    struct sched_param none {};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
  }

 private:
  // A file not yet closed while watched; there before its folder was watched; closed while
  // watched; taken for reading.
  enum : uint8_t { kUnseen = 0, kThere = 1, kClosed = 2, kClaimed = 3 };
  static constexpr size_t kFolderWait = size_t{1} << 62;
  static constexpr size_t kEndWait = ~size_t{0};
  static constexpr size_t kIndexWait = kEndWait - 1;
  static constexpr int kBatchMillis = 4;

  // One waiting thread and what it waits for (a file's index, kFolderWait plus a folder's, or
  // kEndWait); told when that changes, or at the end.
  struct Waiter {
    size_t what;
    std::condition_variable cv;
  };

  // Where each name is found: by name, its folder, and the first name of a new folder after it.
  void index() {
    const std::vector<std::string>& names = names_;
    byName_.reserve(names.size());
    folderOf_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      byName_.emplace(n, static_cast<uint32_t>(i));
      size_t slash = n.rfind('/');
      std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(n).substr(0, slash);
      auto [at, fresh] = folderIds_.try_emplace(folder, static_cast<uint32_t>(folderIds_.size()));
      folderOf_.push_back(at->second);
    }
    folderReady_ = std::make_unique<std::atomic<bool>[]>(folderIds_.size() + 1);
    closedEnd_ = std::make_unique<std::atomic<size_t>[]>(folderIds_.size() + 1);
    // For each file, the first one after it that goes to a folder no earlier file went to.
    std::vector<bool> met(folderIds_.size() + 1), first(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      first[i] = !met[folderOf_[i]];
      met[folderOf_[i]] = true;
    }
    nextFolderAt_.resize(names.size());
    uint32_t at = static_cast<uint32_t>(names.size());
    for (size_t i = names.size(); i-- > 0;) {
      nextFolderAt_[i] = at;
      if (first[i]) at = static_cast<uint32_t>(i);
    }
  }

  void waitIndex() {
    if (!indexed_.load()) wait(kIndexWait, [&] { return indexed_.load(); });
  }

  template <typename Ready>
  void wait(size_t what, Ready ready) {
    if (ended_.load() || ready()) return;
    Waiter w{what, {}};
    std::unique_lock lock(mu_);
    waiters_.push_back(&w);
    waiting_.fetch_add(1);
    w.cv.wait(lock, [&] { return ended_.load() || ready(); });
    waiting_.fetch_sub(1);
    std::erase(waiters_, &w);
  }

  void wake(size_t what) {
    if (waiting_.load() == 0) return;
    std::lock_guard lock(mu_);
    for (Waiter* w : waiters_) {
      if (w->what == what || what == kEndWait) w->cv.notify_one();
    }
  }

  // Tells the waiters for names[i] and for the files before it.
  void wakeBefore(size_t i) {
    if (waiting_.load() == 0) return;
    std::lock_guard lock(mu_);
    for (Waiter* w : waiters_) {
      if (w->what <= i) w->cv.notify_one();
    }
  }

  void signal() {
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void disturb() { disturbed_.store(true); }

  // Whether a file after names[i] in its folder was closed while watched. Git writes the files one
  // at a time in the order of their names, so one that was there before its folder was watched is
  // then whole; should a writer still change it, the change disturbs the watch as for any file
  // taken. (One of another folder closed later says nothing of a folder moved or changed meanwhile.)
  bool closedAfter(size_t i) const { return closedEnd_[folderOf_[i]].load() > i + 1; }

  // Watches a folder that has just appeared ("" is the root), then looks at what it already holds:
  // folders in it are watched in turn, files in it were written (in part) before anyone watched.
  bool addFolder(const std::string& rel) {
    const std::string path = rel.empty() ? root_ : root_ + "/" + rel;
    int wd = ::inotify_add_watch(fd_, path.c_str(), kMask);
    if (wd < 0) {
      disturb();
      return false;
    }
    if (!folders_.emplace(wd, rel).second) return true;  // already watched (met twice)
    return scanFolder(rel, path);
  }

  // Looks at what a folder just watched holds.
  bool scanFolder(const std::string& rel, const std::string& path) {
    int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
    if (d == nullptr) {
      if (dfd >= 0) ::close(dfd);
      disturb();
      return false;
    }
    std::vector<std::string> inner;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder) {
        inner.push_back(std::move(child));
      } else if (auto it = byName_.find(child); it != byName_.end()) {
        uint8_t st = kUnseen;
        state_[it->second].compare_exchange_strong(st, kThere);
      }
    }
    ::closedir(d);
    for (const std::string& child : inner) addFolder(child);
    if (auto it = folderIds_.find(rel); it != folderIds_.end()) {
      folderReady_[it->second].store(true);
      wake(kFolderWait + it->second);
    }
    return true;
  }

  void onEvent(const struct inotify_event& ev) {
    if ((ev.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
      disturb();
      return;
    }
    auto folder = folders_.find(ev.wd);
    if (folder == folders_.end()) {
      disturb();
      return;
    }
    if (ev.len == 0) return;  // the folder's own mode or times
    std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
    // The path is made in one buffer kept from notice to notice: a checkout brings three notices
    // or so for every file.
    std::string& rel = rel_;
    rel.assign(folder->second);
    if (!rel.empty()) rel += '/';
    rel.append(name);
    if ((ev.mask & IN_ISDIR) != 0) {
      if ((ev.mask & IN_CREATE) != 0) {
        addFolder(rel);
      } else if ((ev.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
        disturb();
      }
      return;
    }
    auto it = byName_.find(rel);
    if (it == byName_.end()) return;  // not a file of the checkout (git's own ".git" link)
    const uint32_t i = it->second;
    bool further = false;  // the first file closed after names it was waited for
    if ((ev.mask & IN_CLOSE_WRITE) != 0) {
      lastClosed_ = i;
      ++closedCount_;
      std::atomic<size_t>& end = closedEnd_[folderOf_[i]];
      if (end.load(std::memory_order_relaxed) < i + 1) {
        further = true;
        end.store(i + 1);
      }
    }
    uint8_t st = state_[i].load();
    for (;;) {
      if (st == kClaimed) {
        disturb();
        break;
      }
      uint8_t next = (ev.mask & IN_CLOSE_WRITE) != 0 ? uint8_t{kClosed} : st == kClosed ? uint8_t{kUnseen} : st;
      if (next == st || state_[i].compare_exchange_weak(st, next)) {
        if (next == kClosed && !further) wake(i);
        break;
      }
    }
    if (further) wakeBefore(i);
  }

  // Whether the file after the last one closed belongs to a folder not yet watched (git writes
  // the files in the order of their names, making each folder just before its first file).
  bool folderDue() const {
    size_t next = lastClosed_ + 1;
    return next < folderOf_.size() && !folderReady_[folderOf_[next]].load(std::memory_order_relaxed);
  }

  // How long to let notices gather: kBatchMillis, or less when git is expected to reach the next
  // new folder sooner (at the pace of the files closed since the last pause).
  struct timespec pauseUntilFolder() {
    constexpr int64_t kBatchMicros = int64_t{kBatchMillis} * 1000, kLeastMicros = 100;
    const auto now = std::chrono::steady_clock::now();
    int64_t wait = kBatchMicros;
    const size_t closed = closedCount_ - closedAtPause_;
    const int64_t spent = std::chrono::duration_cast<std::chrono::microseconds>(now - pausedAt_).count();
    const size_t next = lastClosed_ + 1;
    if (closed > 0 && spent > 0 && next < nextFolderAt_.size() && nextFolderAt_[next] < nextFolderAt_.size()) {
      // The files before the next new folder, at the pace since the last pause, less a margin.
      const auto ahead = static_cast<int64_t>(nextFolderAt_[next] - next);
      wait = std::clamp<int64_t>(ahead * spent / static_cast<int64_t>(closed) - kLeastMicros, kLeastMicros,
                                 kBatchMicros);
    }
    pausedAt_ = now;
    closedAtPause_ = closedCount_;
    return {static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000 * 1000)};
  }

  // Takes in every notice waiting; false once the notices cannot be read.
  bool drain() {
    alignas(struct inotify_event) char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
        onEvent(*ev);
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
  }

  void run() {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        // The notices cannot be followed any more: wait for the end alone.
        disturb();
        while (::poll(&fds[1], 1, -1) < 0 && errno == EINTR) {
        }
        break;
      }
      if (!drain()) disturb();
      if (fds[1].revents != 0) break;
      // Notices are taken in a few milliseconds' worth at a time (well within the queue's room):
      // waking this thread, and the readers, for each one would cost more than the reading saves.
      // Git writes the files in the order of their names and makes each folder just before its
      // first file; the sooner a new folder is watched, the fewer of its files are written unseen
      // (and left to the end). So the pause ends about when git is expected to reach the next new
      // folder, at the pace it has been closing files, and there is none once it has.
      if (folderDue()) continue;
      struct pollfd end = {wake_, POLLIN, 0};
      struct timespec pause = pauseUntilFolder();
      if (::ppoll(&end, 1, &pause, nullptr) > 0) break;
    }
    // The writer has exited, so every notice of its changes is queued: the last are taken in
    // here. The root must still be the folder watched from the start.
    if (!drain()) disturb();
    struct stat st;
    if (::lstat(root_.c_str(), &st) != 0 || st.st_dev != rootDev_ || st.st_ino != rootIno_) disturb();
    ended_.store(true);
    wake(kEndWait);
  }

  const std::string root_;
  const std::vector<std::string>& names_;
  std::atomic<bool> indexed_{false};  // the maps below are made (by the watch's thread)
  std::unordered_map<std::string_view, uint32_t> byName_;     // views the names
  std::unordered_map<std::string_view, uint32_t> folderIds_;  // each name's folder, views the names
  std::vector<uint32_t> folderOf_;
  std::unique_ptr<std::atomic<uint8_t>[]> state_;
  std::unique_ptr<std::atomic<bool>[]> folderReady_;
  std::unordered_map<int, std::string> folders_;  // watch → folder ("" for the root); the loop's own
  std::string rel_;  // the loop's own: the path a notice names
  // The loop's own: the file closed last (none yet: the first is next), how many were closed, and
  // when the last pause began with how many closed by then.
  size_t lastClosed_ = ~size_t{0};
  size_t closedCount_ = 0, closedAtPause_ = 0;
  // For each folder, one past the furthest of its files closed while watched.
  std::unique_ptr<std::atomic<size_t>[]> closedEnd_;
  std::chrono::steady_clock::time_point pausedAt_ = std::chrono::steady_clock::now();
  std::vector<uint32_t> nextFolderAt_;  // for each file, the first later one that goes to a new folder
  dev_t rootDev_ = 0;
  ino_t rootIno_ = 0;
  int fd_ = -1, wake_ = -1;
  std::atomic<bool> endAsked_{false}, ended_{false}, disturbed_{false};
  std::mutex mu_;  // guards waiters_
  std::vector<Waiter*> waiters_;
  std::atomic<int> waiting_{0};
  std::thread loop_;
};

}  // namespace

std::unique_ptr<CheckoutWatch> CheckoutWatch::Start(const std::string& folder, const std::vector<std::string>& names) {
  auto w = std::make_unique<InotifyWatch>(folder, names);
  if (!w->Begin()) return nullptr;
  return w;
}

}  // namespace workspace
