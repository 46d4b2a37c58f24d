// The kernel's file events of one folder (inotify), for tests that check how a file is written:
// in place, or through a temporary file renamed over it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace support {

// The names the folder's files were closed after writing with, and renamed to, in order.
class FolderEvents {
 public:
  explicit FolderEvents(const std::string& dir) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0) << std::strerror(errno);
  }
  ~FolderEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  // "written <name>" and "renamed to <name>" since the last call (queued as the writes end).
  std::vector<std::string> take() {
    std::vector<std::string> out;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got <= 0) return out;
      for (ssize_t off = 0; off < got;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        if (ev->len > 0)
          out.push_back(std::string(ev->mask & IN_MOVED_TO ? "renamed to " : "written ") + ev->name);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace support
