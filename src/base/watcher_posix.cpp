// inotify: one descriptor for every watched folder, read by one thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/watcher.h"

namespace base {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                           IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

class Inotify final : public Watcher {
 public:
  Inotify(int fd, int wake[2], Sinks sinks) : fd_(fd), sinks_(std::move(sinks)) {
    wake_[0] = wake[0];
    wake_[1] = wake[1];
    thread_ = std::thread([this] { run(); });
  }
  ~Inotify() override { Close(); }

  base::Status Add(const std::string& dir) override {
    int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return base::Fail(base::PathError("watch", dir, errno));
    std::lock_guard lock(mu_);
    dirs_[wd] = dir;
    return base::Ok();
  }

  base::Status Remove(const std::string& dir) override {
    int wd = -1;
    {
      std::lock_guard lock(mu_);
      for (auto it = dirs_.begin(); it != dirs_.end(); ++it) {
        if (it->second == dir) {
          wd = it->first;
          dirs_.erase(it);
          break;
        }
      }
    }
    if (wd < 0) return base::Failf("remove watch {}: not watched", dir);
    if (inotify_rm_watch(fd_, wd) != 0 && errno != EINVAL) {
      return base::Fail(base::PathError("remove watch", dir, errno));
    }
    return base::Ok();
  }

  void Flush() override {
    std::unique_lock lock(flushMu_);
    if (ended_) return;
    const uint64_t ticket = ++flushAsked_;
    char b = kFlushByte;
    while (::write(wake_[1], &b, 1) < 0 && errno == EINTR) {
    }
    flushCv_.wait(lock, [&] { return ended_ || flushDone_ >= ticket; });
  }

  bool Drained() override {
    // In this order: an empty queue, then no batch being delivered. A batch read before the queue
    // was found empty has either been delivered by the time busy_ is seen down, or busy_ is
    // still up.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) return false;  // events waiting (or an error: Flush tells)
    return !busy_.load();
  }

  void Close() override {
    if (!thread_.joinable()) return;
    char b = kCloseByte;
    while (::write(wake_[1], &b, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

 private:
  static constexpr char kCloseByte = 1;
  static constexpr char kFlushByte = 2;

  // The thread's body; Flush and Close wait on it, so it tells them when it ends.
  void run() {
    loop();
    std::lock_guard lock(flushMu_);
    ended_ = true;
    flushCv_.notify_all();
  }

  void loop() {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        sinks_.error(base::PathError("poll", "inotify", errno));
        return;
      }
      if (fds[1].revents != 0) {
        char bytes[64];
        ssize_t got = ::read(wake_[0], bytes, sizeof bytes);
        if (got <= 0 || std::memchr(bytes, kCloseByte, static_cast<size_t>(got)) != nullptr) return;
        // A flush: the tickets asked so far are answered once the queue is read to the end, as
        // every change made before they were asked is in it.
        uint64_t asked = 0;
        {
          std::lock_guard lock(flushMu_);
          asked = flushAsked_;
        }
        for (;;) {
          ssize_t n = readAndDeliver(buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n == 0 || (n < 0 && errno == EAGAIN)) break;
          if (n < 0) {
            sinks_.error(base::PathError("read", "inotify", errno));
            return;
          }
        }
        std::lock_guard lock(flushMu_);
        flushDone_ = asked;
        flushCv_.notify_all();
        continue;
      }
      ssize_t n = readAndDeliver(buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        sinks_.error(base::PathError("read", "inotify", errno));
        return;
      }
    }
  }

  // Reads one batch of events and delivers it. busy_ is up from before the read until the batch's
  // last event has been delivered, so that Drained never finds the queue empty while events
  // taken from it are still on their way. errno is the read's.
  ssize_t readAndDeliver(char* buf, size_t size) {
    busy_.store(true);
    ssize_t n = ::read(fd_, buf, size);
    const int err = errno;
    if (n > 0) deliver(buf, n);
    busy_.store(false);
    errno = err;
    return n;
  }

  // Hands the events of one read to the sinks.
  void deliver(const char* buf, ssize_t n) {
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        sinks_.error(base::Error("inotify event queue overflow"));
        continue;
      }
      std::string dir;
      {
        std::lock_guard lock(mu_);
        auto it = dirs_.find(ev->wd);
        if (it == dirs_.end()) continue;
        dir = it->second;
        if (ev->mask & IN_IGNORED) {
          dirs_.erase(it);
          continue;
        }
      }
      WatchEvent e;
      e.path = ev->len > 0 && ev->name[0] != '\0' ? dir + "/" + ev->name : dir;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) e.ops |= kCreate;
      if (ev->mask & IN_MODIFY) e.ops |= kWrite;
      if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) e.ops |= kRemove;
      if (ev->mask & (IN_MOVED_FROM | IN_MOVE_SELF)) e.ops |= kRename;
      if (ev->mask & IN_ATTRIB) e.ops |= kChmod;
      if (e.ops != 0) sinks_.event(std::move(e));
    }
  }

  int fd_;
  int wake_[2];
  Sinks sinks_;
  std::mutex mu_;  // guards dirs_
  std::map<int, std::string> dirs_;
  std::mutex flushMu_;  // guards the three below
  std::condition_variable flushCv_;
  uint64_t flushAsked_ = 0, flushDone_ = 0;
  bool ended_ = false;             // the thread has returned: no flush is answered any more
  std::atomic<bool> busy_{false};  // a batch of events is being read and delivered
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<Watcher>> Watcher::Open(Sinks sinks) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("inotify_init", "", errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(fd);
    return base::Fail(base::PathError("pipe", "", e));
  }
  return std::unique_ptr<Watcher>(new Inotify(fd, wake, std::move(sinks)));
}

}  // namespace base
