// Port forwards on POSIX sockets: an accept loop per forward, one sharing master per forward, and
// per carried connection a task that passes the accepted socket to the master over its control
// socket (as an "ssh -W localhost:<port>" client of the master would, without starting one), so
// the bytes never pass through this process and neither a process nor a connection is set up per
// carried connection. The bytes' cost is then the master's cipher, which is why it prefers AES-GCM
// where the processor helps. Without a listening master, a connection gets an ssh -W client whose
// standard input and output are the accepted socket and which connects on its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>  // getauxval and the HWCAP bits
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/remote/location_detail.h"
#include "oskel/remote/forward.h"

namespace oskel::remote {
namespace {

// A listening socket on 127.0.0.1 at `port` (0: chosen by the system), and the port it got.
base::Result<std::pair<int, int>> listenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return base::Fail(base::Error(fmt::format("listen tcp: {}", std::strerror(errno))).WithCode(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    int code = errno;
    ::close(fd);
    return base::Fail(
        base::Error(fmt::format("listen tcp 127.0.0.1:{}: {}", port, std::strerror(code))).WithCode(code));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_pair(fd, static_cast<int>(ntohs(addr.sin_port)));
}

// Whether the processor has instructions for AES and for the carry-less multiplication of GCM's
// authentication: with them OpenSSL's AES-GCM takes a fraction of the CPU per byte that
// ChaCha20-Poly1305 takes in ssh; without them it takes more.
bool hardwareAesGcm() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool yes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
  return yes;
#elif defined(__aarch64__) && defined(__APPLE__)
  return true;  // every Apple processor of this architecture has them
#elif defined(__aarch64__) && defined(__linux__)
  static const bool yes = (::getauxval(AT_HWCAP) & (HWCAP_AES | HWCAP_PMULL)) == (HWCAP_AES | HWCAP_PMULL);
  return yes;
#else
  return false;
#endif
}

// ---- the sharing master's own protocol ----
// A carried connection is handed to the master by this process itself, in the protocol an
// "ssh -W" client of the master speaks (OpenSSH's connection multiplexing, version 4): instead of
// starting that client (an ssh process, its libraries and configuration, some milliseconds per
// connection), the accept task's carrier opens the control socket, asks for a stdio forward and
// passes the accepted socket along. Messages are a 32-bit big-endian length and a body that starts
// with the 32-bit message type.

constexpr uint32_t kMuxHello = 0x00000001;
constexpr uint32_t kMuxNewStdioForward = 0x10000008;
constexpr uint32_t kMuxSessionOpened = 0x80000006;
constexpr uint32_t kMuxVersion = 4;
// Larger answers are not the master's: the exchange ends.
constexpr uint32_t kMuxLargest = 64 * 1024;

void putU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putString(std::string& out, std::string_view s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

uint32_t getU32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

bool readAll(int fd, char* into, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, into, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    into += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Sends one message with `body`.
bool sendMessage(int fd, const std::string& body) {
  std::string framed;
  putU32(framed, static_cast<uint32_t>(body.size()));
  return sendAll(fd, framed + body);
}

// Reads one message's body (at least its type), or nothing at the end or on an error.
std::optional<std::string> readMessage(int fd) {
  char head[4];
  if (!readAll(fd, head, sizeof head)) return std::nullopt;
  const uint32_t size = getU32(std::string_view(head, sizeof head), 0);
  if (size < 4 || size > kMuxLargest) return std::nullopt;
  std::string body(size, '\0');
  if (!readAll(fd, body.data(), body.size())) return std::nullopt;
  return body;
}

// Passes the descriptor `fd` over the control socket: one byte with the descriptor attached.
bool sendDescriptor(int sock, int fd) {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  for (;;) {
    ssize_t w = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    return w == 1;
  }
}

// Hands the accepted connection `conn` to the master listening on `control`, for the host's
// localhost:`port`, and waits until the master has finished with it (it then closes the control
// connection) or `stop` is requested. False when the master cannot be reached (nothing was
// handed over: the caller may carry the connection otherwise); true once the connection was
// handed over, carried or refused.
bool handToMaster(const std::string& control, int conn, int port, std::stop_token stop) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{sock};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (control.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, control.data(), control.size());
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  // A stop ends every wait below: the master then sees the control connection end and closes the
  // forwarded channel with it.
  std::stop_callback on_stop(stop, [sock] { ::shutdown(sock, SHUT_RDWR); });
  std::string hello;
  putU32(hello, kMuxHello);
  putU32(hello, kMuxVersion);
  if (!sendMessage(sock, hello)) return false;
  auto theirs = readMessage(sock);
  if (!theirs || theirs->size() < 8 || getU32(*theirs, 0) != kMuxHello || getU32(*theirs, 4) != kMuxVersion)
    return false;
  constexpr uint32_t kRequest = 1;
  std::string ask;
  putU32(ask, kMuxNewStdioForward);
  putU32(ask, kRequest);
  putString(ask, "");  // reserved
  putString(ask, "localhost");
  putU32(ask, static_cast<uint32_t>(port));
  // The connection goes as the forward's input and as its output.
  if (!sendMessage(sock, ask) || !sendDescriptor(sock, conn) || !sendDescriptor(sock, conn)) return true;
  // The answer comes once the host has opened the channel (or refused it); then the control
  // connection stays quiet until the master closes it with the channel.
  auto answer = readMessage(sock);
  if (!answer || answer->size() < 8 || getU32(*answer, 0) != kMuxSessionOpened ||
      getU32(*answer, 4) != kRequest)
    return true;
  char rest[256];
  while (true) {
    ssize_t r = ::recv(sock, rest, sizeof rest, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;
  }
}

// The command of a forward's sharing master on the host (read by the user's login shell, the same
// in POSIX shells, fish and csh): it idles, reading the master's session input, and ends with the
// connection.
constexpr std::string_view kMasterSession = "exec cat >/dev/null";

}  // namespace

base::Result<std::shared_ptr<Forward>> Conn::Forward(int port) {
  if (port < 1 || port > 65535) return base::Fail("a port is a number from 1 to 65535");
  std::shared_ptr<remote::Forward> f;
  {
    std::lock_guard lock(mu_);
    for (const auto& existing : forwards_) {
      if (existing->Port() == port) return existing;
    }
    auto ln = listenLoopback(port);
    if (!ln) ln = listenLoopback(0);
    if (!ln) return base::Fail(ln.error());
    f.reset(new remote::Forward(*this, port, ln->second, ln->first));
    forwards_.push_back(f);
  }
  // The master starts on the accept task, ahead of its first accept, so the caller does not wait
  // for "ssh -G"; connections made meanwhile wait in the listener's backlog.
  f->accept_ = std::jthread([raw = f.get()] { raw->serve(); });
  notify();
  return f;
}

Forward::Forward(Conn& c, int port, int local, intptr_t listener)
    : c_(c), port_(port), local_(local), ln_(listener) {}

Forward::~Forward() {
  Close();
  if (accept_.joinable()) accept_.join();
  ::close(static_cast<int>(ln_));
  stopMaster();
}

void Forward::chooseCiphers() {
  if (!hardwareAesGcm()) return;
  // "ssh -G" prints the configuration the host would get, without connecting.
  base::Command cmd;
  cmd.argv = {"ssh", "-G"};
  for (auto& a : hostArgs(c_.host_)) cmd.argv.push_back(std::move(a));
  cmd.timeout = std::chrono::seconds(10);
  cmd.stop = done_.get_token();
  auto r = base::Run(cmd);
  if (!r || !r->Success()) return;
  for (const auto& line : base::Split(r->out, "\n")) {
    if (line.starts_with("ciphers ")) {
      ciphers_ = aesGcmFirst(base::TrimSpace(std::string_view(line).substr(8)));
      return;
    }
  }
}

// The options that make an ssh process carrying a forward's bytes use ciphers_, where set.
void Forward::cipherOptions(std::vector<std::string>& argv, std::vector<std::string>::iterator at) const {
  if (!ciphers_.empty()) argv.insert(at, {"-o", "Ciphers=" + ciphers_});
}

void Forward::startMaster() {
  auto dir = c_.socket();
  if (!dir) return;
  std::string path = fmt::format("{}/fwd-{}", *dir, port_);
  // ssh reads the path as a configuration value: no blanks, quotes or "%" tokens, and it must fit
  // a socket address. Otherwise the forward goes without a master.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path) || path.find_first_of(" \t\"'%\\") != std::string::npos)
    return;
  auto prepared = c_.CommandContext(done_.get_token(), std::nullopt, "", {});
  if (!prepared) return;
  // A socket left by a master that was killed would make the new one run without sharing; the
  // folder is this process's own.
  ::unlink(path.c_str());
  base::Command cmd = std::move(prepared->command);
  cmd.stdin_data.reset();
  cmd.argv.pop_back();
  auto t = std::find(cmd.argv.begin(), cmd.argv.end(), "-T");
  cmd.argv.insert(t + 1, {"-o", "ControlMaster=yes", "-o", "ControlPersist=no", "-o", "ControlPath=" + path});
  cipherOptions(cmd.argv, std::find(cmd.argv.begin(), cmd.argv.end(), "-T") + 1);
  // A session that idles instead of none ("-N"): sshd turns Nagle's algorithm off on its side of
  // a connection only once a session runs a command, so without one every answer a server writes
  // in parts (headers, then a body) waits for the acknowledgement of its first part, which this
  // side delays by up to 40 ms. The command reads the session's input, which stays open while the
  // master runs (the pipe below is never written), and ends when the connection does.
  cmd.argv.push_back(std::string(kMasterSession));
  base::StartOptions options;
  options.pipe_stdin = true;
  options.pipe_stdout = false;
  options.pipe_stderr = false;
  auto child = base::Start(cmd, options);
  if (!child) {
    prepared->release();
    return;
  }
  std::unique_lock lock(mu_);
  master_ = std::move(*child);
  master_release_ = std::move(prepared->release);
  control_ = std::move(path);
  if (closed_) {
    // Closed meanwhile: its stop may have come before the master was kept.
    lock.unlock();
    stopMaster();
  }
}

void Forward::keepMaster() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (master_) {
      // Not reaped, only looked at: the master still runs unless it has exited.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(master_->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == 0)
        return;
    }
  }
  // Ended (the host went away) or never started (offline): a new one, once connected again.
  stopMaster();
  startMaster();
}

void Forward::Close() {
  // The list's reference leaves after the lock is released; the caller still holds one.
  std::shared_ptr<Forward> listed = unlist();
  {
    std::lock_guard lock(mu_);
    // Shutting the listener down wakes the blocked accept; the socket itself is closed by the
    // destructor once the accept loop has ended.
    if (ln_open_) {
      ::shutdown(static_cast<int>(ln_), SHUT_RDWR);
      ln_open_ = false;
    }
    if (!closed_) {
      closed_ = true;
      done_.request_stop();
    }
    for (intptr_t conn : open_) ::shutdown(static_cast<int>(conn), SHUT_RDWR);
  }
  // The stop above has killed the master; it is reaped here, so none outlives the Close.
  stopMaster();
  if (listed) c_.notify();
}

void Forward::serve() {
  chooseCiphers();
  startMaster();
  while (true) {
    int conn = ::accept4(static_cast<int>(ln_), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // As ssh -L does with the connections it accepts: a short write goes out at once instead of
    // waiting for the acknowledgement of the last one (Nagle's algorithm beside delayed ACKs).
    int one = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        ::close(conn);
        continue;
      }
      open_.insert(conn);
    }
    keepMaster();
    carry(
        conn, [](intptr_t h) { ::shutdown(static_cast<int>(h), SHUT_RDWR); },
        [](intptr_t h) { ::close(static_cast<int>(h)); });
  }
  joinCarriers();
}

void Forward::pipe(intptr_t conn_handle) {
  int conn = static_cast<int>(conn_handle);
  // Offline: the local connection is closed without any data and no process starts.
  auto prepared = c_.CommandContext(done_.get_token(), std::nullopt, "", {});
  if (!prepared) return;
  std::string control;
  {
    std::lock_guard lock(mu_);
    if (master_) control = control_;
  }
  // Through the master when it runs, handed over by this process.
  if (!control.empty() && handToMaster(control, conn, port_, done_.get_token())) {
    ::shutdown(conn, SHUT_RDWR);
    prepared->release();
    return;
  }
  base::Command cmd = std::move(prepared->command);
  cmd.stdin_data.reset();
  // The script call's argument list without its remote command, stdio-forwarding instead; the
  // host arguments (which end ssh's options with "--") stay last.
  cmd.argv.pop_back();
  auto t = std::find(cmd.argv.begin(), cmd.argv.end(), "-T");
  cmd.argv.insert(t + 1, {"-W", fmt::format("localhost:{}", port_)});
  // Without the master's socket the client connects on its own.
  t = std::find(cmd.argv.begin(), cmd.argv.end(), "-T");
  if (!control.empty()) cmd.argv.insert(t + 1, {"-o", "ControlMaster=no", "-o", "ControlPath=" + control});
  // Without a master this client carries the bytes itself; through one the option is unused.
  cipherOptions(cmd.argv, std::find(cmd.argv.begin(), cmd.argv.end(), "-T") + 1);
  // ssh reads and writes the local connection itself; it is killed when the forward closes or
  // the connection goes away.
  base::StartOptions options;
  options.stdio_fd = conn;
  options.pipe_stderr = false;
  if (auto child = base::Start(cmd, options)) (void)(*child)->Wait();
  ::shutdown(conn, SHUT_RDWR);
  prepared->release();
}

}  // namespace oskel::remote
