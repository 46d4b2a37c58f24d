// The stream of a transfer's ssh process on POSIX, and renames that never replace.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/beneath.h"
#include "base/file.h"
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_stream.h"

namespace oskel::remote {
namespace {

// The buffers of the socket pair between ssh and this process.
constexpr int kSocketBuffer = 1 << 20;

// This side of a socket pair whose other end is ssh's standard input and output.
class SocketStream : public SshStream {
 public:
  explicit SocketStream(base::UniqueFd fd) : fd_(std::move(fd)) {}

  base::Status Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::send(fd_.Get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::Fail(base::PathError("write", "ssh", errno));
      data.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }

  void CloseWrite() override { ::shutdown(fd_.Get(), SHUT_WR); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_.Get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return base::Fail(base::PathError("read", "ssh", errno));
    }
  }

 private:
  base::UniqueFd fd_;
};

std::atomic<bool> force_rename_fallback{false};

}  // namespace

// Starts the script's ssh with its standard input and output on one end of a socket pair, as scp
// and sftp connect to ssh: the pair's buffers hold many times what a pipe holds, so ssh keeps
// encrypting or decrypting while this side reads or writes the files, instead of stopping every
// 64 KiB.
base::Result<std::unique_ptr<SshStream>> startStream(const base::Command& cmd, Running& run) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return base::Fail(base::PathError("socketpair", "", errno));
  }
  base::UniqueFd mine(pair[0]);
  base::UniqueFd theirs(pair[1]);
  int want = kSocketBuffer;
  for (int fd : {pair[0], pair[1]}) {
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &want, sizeof want);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  }
  base::StartOptions options;
  options.stdio_fd = theirs.Get();
  run.child = TRY(base::Start(cmd, options));
  // Only ssh holds the other end now, so its exit is the end of the stream.
  theirs.Reset();
  run.CollectErr();
  return std::unique_ptr<SshStream>(new SocketStream(std::move(mine)));
}

void forceRenameFallbackForTests(bool on) { force_rename_fallback.store(on); }

base::Status renameNoReplace(const std::string& from, const std::string& to) {
  int code = EINVAL;
  if (!force_rename_fallback.load()) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
    code = errno;
  }
  if (code != EINVAL && code != ENOSYS) return base::Fail(base::PathError("rename", to, code));
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return base::Fail(base::PathError("rename", from, errno));
  if (S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0) return base::Fail(base::PathError("rename", to, EEXIST));
    return base::Fail(base::Error(
        fmt::format("rename {}: the file system cannot move a folder without the risk of replacing an entry",
                    to),
        base::kNotSupported));
  }
  // link() fails on an existing name and does not follow a link it is given.
  if (::link(from.c_str(), to.c_str()) != 0) return base::Fail(base::PathError("rename", to, errno));
  (void)::unlink(from.c_str());
  return base::Ok();
}

}  // namespace oskel::remote
