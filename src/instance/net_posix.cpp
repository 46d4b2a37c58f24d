// Loopback TCP over POSIX sockets with poll deadlines; the lock as an open-file-description lock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"
#include "instance/net.h"
#include "instance/net_internal.h"

namespace instance::net {

namespace {

base::Error SysError(std::string_view op, int code) {
  return base::Error(fmt::format("{}: {}", op, std::strerror(code))).WithCode(code);
}

int Fd(const Socket& s) { return static_cast<int>(s.Handle()); }

int RemainingMs(Deadline deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// Waits until the socket is ready for `events`; a passed deadline is an i/o timeout.
base::Status WaitFor(int fd, short events, Deadline deadline, std::string_view op) {
  for (;;) {
    TRY(internal::CheckDeadline(deadline, op));
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(SysError(op, errno));
    if (n > 0) return base::Ok();
  }
}

}  // namespace

void Socket::Close() {
  if (h_ != -1) ::close(static_cast<int>(h_));
  h_ = -1;
}

base::Result<Socket> Listen(int& port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return base::Fail(SysError("listen tcp 127.0.0.1:0: socket", errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return base::Fail(SysError("listen tcp 127.0.0.1:0: bind", errno));
  if (::listen(Fd(s), SOMAXCONN) != 0) return base::Fail(SysError("listen tcp 127.0.0.1:0", errno));
  socklen_t len = sizeof a;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return base::Fail(SysError("listen tcp 127.0.0.1:0: getsockname", errno));
  port = ntohs(a.sin_port);
  return s;
}

base::Result<Socket> Accept(intptr_t listener) {
  for (;;) {
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return Socket(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return base::Fail(SysError("accept", errno));
  }
}

void Shutdown(Socket& listener) {
  if (listener.Valid()) ::shutdown(Fd(listener), SHUT_RDWR);
}

void Cut(intptr_t connection) { ::shutdown(static_cast<int>(connection), SHUT_RDWR); }

bool Pending(const Socket& listener) {
  pollfd p{Fd(listener), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

base::Result<Socket> Connect(std::string_view ip, int port, std::chrono::milliseconds timeout) {
  std::string addr = fmt::format("{}:{}", ip, port);
  std::string op = "dial tcp " + addr;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, std::string(ip).c_str(), &a.sin_addr) != 1)
    return base::Fail(op + ": invalid address");
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.Valid()) return base::Fail(SysError(op, errno));
  if (::connect(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return base::Fail(SysError(op, errno));
    TRY(WaitFor(Fd(s), POLLOUT, std::chrono::steady_clock::now() + timeout, op));
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return base::Fail(SysError(op, err));
  }
  return s;
}

base::Result<size_t> internal::SendSome(const Socket& s, std::string_view data, Deadline deadline) {
  for (;;) {
    ssize_t n = ::send(Fd(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      TRY(WaitFor(Fd(s), POLLOUT, deadline, "write tcp"));
      continue;
    }
    return base::Fail(SysError("write tcp", errno));
  }
}

base::Result<size_t> internal::ReceiveSome(const Socket& s, char* buf, size_t n, Deadline deadline) {
  for (;;) {
    ssize_t got = ::recv(Fd(s), buf, n, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      TRY(WaitFor(Fd(s), POLLIN, deadline, "read tcp"));
      continue;
    }
    return base::Fail(SysError("read tcp", errno));
  }
}

void LockFile::Close() {
  if (h_ != -1) ::close(static_cast<int>(h_));
  h_ = -1;
}

base::Result<bool> LockFile::TryLock(const std::string& path, LockFile& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  // An open-file-description lock belongs to this open, not to the process: closing some other
  // descriptor of launch.lock keeps it, and a second open in this process is refused.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int code = errno;
    ::close(fd);
    if (code == EAGAIN || code == EACCES) return false;
    return base::Fail(base::PathError("lock", path, code));
  }
  out.Close();
  out.h_ = fd;
  return true;
}

base::Status WriteEndpointFile(const std::string&, const std::string& path, std::string_view text) {
  base::AtomicWriteOptions opts;
  opts.temp_pattern = ".launch-*";
  opts.mode = 0600;
  opts.force_mode = true;
  // Not flushed to the disk: the record names a listener of this process and is worth nothing
  // once the process is gone, while the lock, not the record, says whether an owner runs. A
  // record lost or torn by a crash of the system is replaced by the next owner, and a later start
  // that reads it before then fails to reach an owner and retries as for a stale record. The
  // flush cost tens of milliseconds of the start-up on a busy disk.
  opts.sync = false;
  return base::WriteFileAtomic(path, text, opts);
}

}  // namespace instance::net
