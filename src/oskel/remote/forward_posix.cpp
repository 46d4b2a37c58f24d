// Port forwards on POSIX sockets: an accept loop per forward, one sharing master per forward and,
// per carried connection, one ssh client ("-W localhost:<port>") whose standard input and output
// are the accepted socket itself; the client passes the socket to the master, so the bytes never
// pass through this process and no connection is set up per carried connection. The bytes'
// cost is then the master's cipher, which is why it prefers AES-GCM where the processor helps.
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
#include <cstring>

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
  base::Command cmd = std::move(prepared->command);
  cmd.stdin_data.reset();
  // The script call's argument list without its remote command, stdio-forwarding instead; the
  // host arguments (which end ssh's options with "--") stay last.
  cmd.argv.pop_back();
  auto t = std::find(cmd.argv.begin(), cmd.argv.end(), "-T");
  cmd.argv.insert(t + 1, {"-W", fmt::format("localhost:{}", port_)});
  // Through the master when it runs; without its socket the client connects on its own.
  t = std::find(cmd.argv.begin(), cmd.argv.end(), "-T");
  std::string control;
  {
    std::lock_guard lock(mu_);
    if (master_) control = control_;
  }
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
