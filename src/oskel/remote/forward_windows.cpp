// Port forwards on Winsock: an accept loop per forward and, per carried connection, one ssh
// process ("-W localhost:<port>") whose standard input and output pipes this process joins to
// the accepted socket (a Windows child cannot take a socket as its standard input and output).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/process.h"
#include "oskel/remote/forward.h"

namespace oskel::remote {
namespace {

void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET sock(intptr_t h) { return static_cast<SOCKET>(h); }

base::Error socketError(std::string_view what, int code) {
  return base::Error(fmt::format("{}: winsock error {}", what, code)).WithCode(code);
}

// A listening socket on 127.0.0.1 at `port` (0: chosen by the system), and the port it got.
// Exclusive: no other program can bind the same port beside it.
base::Result<std::pair<intptr_t, int>> listenLoopback(int port) {
  startWinsock();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return base::Fail(socketError("listen tcp", ::WSAGetLastError()));
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 128) != 0) {
    int code = ::WSAGetLastError();
    ::closesocket(s);
    return base::Fail(socketError(fmt::format("listen tcp 127.0.0.1:{}", port), code));
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_pair(static_cast<intptr_t>(s), static_cast<int>(ntohs(addr.sin_port)));
}

bool sendAll(SOCKET s, std::string_view data) {
  while (!data.empty()) {
    int n = ::send(s, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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
  try {
    f->accept_ = std::jthread([raw = f.get()] { raw->serve(); });
  } catch (...) {
    f->leaveAccepting();  // no accept task: Close must not wait for one
    throw;
  }
  notify();
  return f;
}

Forward::Forward(Conn& c, int port, int local, intptr_t listener)
    : c_(c), port_(port), local_(local), ln_(listener) {}

Forward::~Forward() {
  Close();
  if (accept_.joinable()) accept_.join();
}

void Forward::Close() {
  // The list's reference leaves after the lock is released; the caller still holds one.
  std::shared_ptr<Forward> listed = unlist();
  {
    std::unique_lock lock(mu_);
    // Closing the listener wakes the blocked accept (on Winsock a shutdown does not).
    if (ln_open_) {
      ::closesocket(sock(ln_));
      ln_open_ = false;
    }
    if (!closed_) {
      closed_ = true;
      done_.request_stop();
    }
    for (intptr_t conn : open_) ::shutdown(sock(conn), SD_BOTH);
    // The port stops taking connections only once the accept under way has returned; wait for
    // it, so that a connection made after Close is refused. The accept task never waits for
    // anything a Close caller holds, and it does not call Close itself.
    if (std::this_thread::get_id() != acceptor_) {
      accept_left_.wait(lock, [this] { return !accepting_; });
    }
  }
  if (listed) c_.notify();
}

void Forward::leaveAccepting() {
  {
    std::lock_guard lock(mu_);
    accepting_ = false;
  }
  accept_left_.notify_all();
}

void Forward::serve() {
  {
    std::lock_guard lock(mu_);
    acceptor_ = std::this_thread::get_id();
  }
  while (true) {
    {
      // A closed listener's handle may already name another socket: never accept on it.
      std::lock_guard lock(mu_);
      if (!ln_open_) break;
    }
    SOCKET conn = ::accept(sock(ln_), nullptr, nullptr);
    if (conn == INVALID_SOCKET) {
      if (::WSAGetLastError() == WSAECONNRESET) continue;  // the peer left before it was accepted
      break;
    }
    intptr_t handle = static_cast<intptr_t>(conn);
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        ::closesocket(conn);
        continue;
      }
      open_.insert(handle);
    }
    carry(
        handle, [](intptr_t h) { ::shutdown(sock(h), SD_BOTH); }, [](intptr_t h) { ::closesocket(sock(h)); });
  }
  leaveAccepting();
  joinCarriers();
}

void Forward::pipe(intptr_t conn_handle) {
  SOCKET conn = sock(conn_handle);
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
  // ssh is killed when the forward closes (the command's stop token); the connection going away
  // ends its input, and its output's end ends the connection.
  base::StartOptions options;
  options.pipe_stderr = false;
  if (auto started = base::Start(cmd, options)) {
    base::Child& child = **started;
    std::jthread up([&child, conn] {
      char buf[64 * 1024];
      while (true) {
        int n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0 || !child.Write(std::string_view(buf, static_cast<size_t>(n)))) break;
      }
      child.CloseStdin();
    });
    while (true) {
      auto out = child.ReadOut(64 * 1024);
      if (!out || out->empty() || !sendAll(conn, *out)) break;
    }
    // The far side is done: so is the connection, whatever the local side still sends.
    ::shutdown(conn, SD_BOTH);
    up.join();
    (void)child.Wait();
  }
  ::shutdown(conn, SD_BOTH);
  prepared->release();
}

}  // namespace oskel::remote
