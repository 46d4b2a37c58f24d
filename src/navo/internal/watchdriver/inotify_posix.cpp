// The Linux notification source: one inotify instance plus an eventfd that Wake writes to.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>

#include "base/file.h"
#include "navo/internal/watchdriver/watchdriver.h"

namespace navo::watchdriver {
namespace {

// Turns inotify records into notices. Add and Remove keep targets_ in step with the kernel's
// watches; Wait sleeps on both descriptors, then looks up each record's wd in targets_ to find the
// target it belongs to. A Wake ends that sleep even when no record has arrived.
class InotifyDriver final : public Driver {
 public:
  InotifyDriver(int in, int wake) : in_(in), wake_(wake) {}
  ~InotifyDriver() override {
    Close();
    ::close(wake_);
  }

  base::Status Add(const platform::FileWatchTarget& t) override {
    if (t.Subtree) return base::Fail(base::kNotSupported);
    uint32_t mask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                    IN_DELETE_SELF | IN_MOVE_SELF;
    int wd = ::inotify_add_watch(in_, t.Path.c_str(), mask);
    if (wd < 0) return base::Fail(base::PathError("inotify_add_watch", t.Path, errno));
    // inotify hands back the same wd for a path it already watches, so adding that path again
    // replaces the id here.
    targets_[wd] = t.ID;
    return {};
  }

  // The wake descriptor stays open until the driver is destroyed: other threads may still Wake.
  void Close() override {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  void Remove(uint64_t id) override {
    for (auto it = targets_.begin(); it != targets_.end(); ++it) {
      if (it->second == id) {
        ::inotify_rm_watch(in_, it->first);
        // The kernel still queues an IN_IGNORED for the removed wd; with the entry gone, Wait
        // skips it.
        targets_.erase(it);
        return;
      }
    }
  }

  base::Result<std::vector<platform::FileWatchNotice>> Wait() override {
    std::vector<platform::FileWatchNotice> out;
    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) return out;
      return base::Fail(base::PathError("poll", "inotify", errno));
    }
    if (fds[1].revents & POLLIN) {
      // The read resets the eventfd counter to zero: three Wakes leave 3 and one read clears them.
      // Left unread, the descriptor would stay readable and poll would no longer block.
      uint64_t v;
      (void)::read(wake_, &v, sizeof v);
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return base::Fail("inotify: descriptor failed");
    if (!(fds[0].revents & POLLIN)) return out;
    alignas(inotify_event) char buf[64 * 1024];
    ssize_t got = ::read(in_, buf, sizeof buf);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) return out;
      return base::Fail(base::PathError("read", "inotify", errno));
    }
    for (char* p = buf; p < buf + got;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      // Records vary in size: the 16-byte header is followed by len bytes of padded name, so a len
      // of 16 moves p by 32.
      p += sizeof(inotify_event) + ev->len;
      // An overflow record carries wd -1 and matches no target, so it is handled before the
      // lookup.
      if (ev->mask & IN_Q_OVERFLOW) {
        platform::FileWatchNotice n;
        n.Kind = kOverflow;
        n.Err = base::Error("file watch queue overflow");
        out.push_back(std::move(n));
        continue;
      }
      auto it = targets_.find(ev->wd);
      if (it == targets_.end()) continue;
      platform::FileWatchNotice n;
      n.Target = it->second;
      if (ev->len > 0) n.Name = ev->name;
      if (ev->mask & IN_CREATE) {
        n.Kind = kCreated;
      } else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        n.Kind = kModified;
      } else if (ev->mask & IN_DELETE) {
        n.Kind = kRemoved;
      } else if (ev->mask & IN_MOVED_FROM) {
        n.Kind = kRenamedFrom;
      } else if (ev->mask & IN_MOVED_TO) {
        n.Kind = kRenamedTo;
      } else if (ev->mask & IN_ATTRIB) {
        n.Kind = kAttributes;
      } else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        n.Kind = kRootGone;
      } else if (ev->mask & IN_IGNORED) {
        // The kernel has dropped this watch, as it does after a deletion reported as kRootGone, so
        // the wd is forgotten.
        targets_.erase(it);
        continue;
      } else {
        continue;
      }
      out.push_back(std::move(n));
    }
    return out;
  }

  void Wake() override {
    // A count added before poll starts is kept, so the next Wait returns at once and the wake is
    // not lost.
    uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
  }

 private:
  int in_, wake_;
  std::map<int, uint64_t> targets_;  // watch descriptor → target id (loop thread only)
};

}  // namespace

base::Result<std::unique_ptr<Driver>> NewSystemDriver() {
  // Non-blocking, so a read with nothing queued gives EAGAIN instead of holding the loop where no
  // Wake reaches it.
  int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0) return base::Fail(base::PathError("inotify_init1", "", errno));
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    // close may overwrite errno, so the eventfd failure is saved first.
    int e = errno;
    ::close(in);
    return base::Fail(base::PathError("eventfd", "", e));
  }
  return std::unique_ptr<Driver>(new InotifyDriver(in, wake));
}

}  // namespace navo::watchdriver
