// Folder change notification with inotify.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/folder_watch.h"

namespace base {
namespace {

// Turns inotify records for one folder into FolderEvent calls on a thread of its own. Open
// registers the kernel watch before constructing the object, so changes made while the thread
// starts are queued. Run sleeps in poll on two descriptors: inotify and the read end of a pipe.
// Close writes a byte to that pipe to end the loop, then joins the thread and releases the
// descriptors.
class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(int fd, int wake_read, int wake_write, std::string folder, Handler handler)
      : fd_(fd), wake_read_(wake_read), wake_write_(wake_write), folder_(std::move(folder)),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~InotifyWatch() override { Close(); }

  void Close() override {
    // After a join the thread is no longer joinable, so the destructor's call following an
    // explicit Close does not close the descriptors twice.
    if (!thread_.joinable()) return;
    char b = 1;
    while (write(wake_write_, &b, 1) < 0 && errno == EINTR) {
    }
    // Join first: Run may still be using the descriptors, and a closed number can be reused
    // elsewhere in the process.
    thread_.join();
    close(fd_);
    close(wake_read_);
    close(wake_write_);
  }

 private:
  void Run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before reading, so a stop request wins over queued events; a batch already read is
      // still delivered in full.
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t len = read(fd_, buf, sizeof buf);
      if (len < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        // Records vary in size: a 16-byte header with len 16 advances off by 32.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_IGNORED) return;  // the folder itself is gone
        FolderEvent fe;
        // A zero len means the event concerns the folder itself. Otherwise the name is NUL-padded,
        // and the string stops at the first NUL.
        fe.path = ev->len > 0 ? base::filepath::Join(folder_, std::string(ev->name)) : folder_;
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) fe.ops |= kFolderCreate;
        if (ev->mask & IN_MODIFY) fe.ops |= kFolderWrite;
        if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) fe.ops |= kFolderRemove;
        if (ev->mask & (IN_MOVED_FROM | IN_MOVE_SELF)) fe.ops |= kFolderRename;
        if (ev->mask & IN_ATTRIB) fe.ops |= kFolderChmod;
        if (fe.ops != 0) handler_(fe);
      }
    }
  }

  int fd_, wake_read_, wake_write_;
  std::string folder_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<FolderWatch>> FolderWatch::Open(const std::string& folder, Handler handler) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return base::Fail(base::PathError("inotify_init", folder, errno));
  constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  if (inotify_add_watch(fd, folder.c_str(), kMask) < 0) {
    // Saved first because close may overwrite errno.
    int code = errno;
    close(fd);
    return base::Fail(base::PathError("watch", folder, code));
  }
  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) {
    int code = errno;
    close(fd);
    return base::Fail(base::PathError("pipe", folder, code));
  }
  return std::unique_ptr<FolderWatch>(
      new InotifyWatch(fd, p[0], p[1], base::filepath::Clean(folder), std::move(handler)));
}

}  // namespace base
