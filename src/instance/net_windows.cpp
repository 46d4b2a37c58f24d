// Loopback TCP over Winsock with select deadlines; the lock with LockFileEx; launch.json written
// through a temporary file that is created with a protected access list for the current user only.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <mutex>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "instance/net.h"
#include "instance/net_internal.h"

namespace instance::net {

namespace {

using base::Narrow;
using base::Wide;

// Listen and Connect call this before any other Winsock call. With call_once, threads that arrive
// together wait until the single startup has finished.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Sock(intptr_t h) { return static_cast<SOCKET>(h); }

// Windows form of the shared error: the operation, the address or an empty text, and the system's
// code.
base::Error NetError(std::string_view op, std::string_view addr, int code) {
  return base::PathError(op, addr, code);
}

// Turns the time left into what select takes, whole seconds plus the rest: 1,500,000 microseconds
// become tv_sec 1 and tv_usec 500,000.
timeval Remaining(Deadline deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  // select refuses a negative timeout, so a deadline that passes after the caller's check becomes
  // a zero wait.
  if (left.count() < 0) left = std::chrono::microseconds(0);
  timeval tv;
  tv.tv_sec = static_cast<long>(left.count() / 1000000);
  tv.tv_usec = static_cast<long>(left.count() % 1000000);
  return tv;
}

// Waits until the socket can be written (`write`) or read; a passed deadline is an i/o timeout.
// For a connect in progress a failure shows in the exception set.
base::Status WaitFor(SOCKET s, bool write, Deadline deadline, std::string_view op) {
  // When select runs out of time it returns 0, and the next turn's CheckDeadline reports the
  // timeout.
  for (;;) {
    TRY(internal::CheckDeadline(deadline, op));
    // select overwrites the sets with its result, so they are filled anew on each turn.
    fd_set set, except;
    FD_ZERO(&set);
    FD_ZERO(&except);
    FD_SET(s, &set);
    FD_SET(s, &except);
    timeval tv = Remaining(deadline);
    // Winsock ignores the first argument. The exception set is watched in both directions, or a
    // refused connect would wait out the whole deadline.
    int n = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &except, &tv);
    if (n == SOCKET_ERROR) return base::Fail(NetError(op, "", ::WSAGetLastError()));
    // This means ready or failed, without saying which. Connect then asks for SO_ERROR, while
    // SendSome and ReceiveSome repeat their call and see its error.
    if (n > 0) return base::Ok();
  }
}

void NonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

void Socket::Close() {
  if (h_ != -1) ::closesocket(Sock(h_));
  h_ = -1;
}

// Binds to port 0, so the system picks a free port, which is handed back through `port`. That
// argument is written only on success.
base::Result<Socket> Listen(int& port) {
  StartWinsock();
  const char* op = "listen tcp";
  // The flag keeps child processes from inheriting the socket, since an inherited copy would hold
  // the port open after this process closes its own.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return base::Fail(NetError(op, "127.0.0.1:0", ::WSAGetLastError()));
  Socket out(static_cast<intptr_t>(s));
  // Must be set before bind. It stops another socket from binding the same address and port with
  // SO_REUSEADDR.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, SOMAXCONN) != 0)
    return base::Fail(NetError(op, "127.0.0.1:0", ::WSAGetLastError()));
  // After bind the structure still holds port 0; getsockname fills in the port chosen, in network
  // byte order.
  int len = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return base::Fail(NetError(op, "127.0.0.1:0", ::WSAGetLastError()));
  port = ntohs(a.sin_port);
  return out;
}

// The listener stays a blocking socket, so this call waits without a deadline until a connection
// comes or the listener is closed.
base::Result<Socket> Accept(intptr_t listener) {
  SOCKET c = ::accept(Sock(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return base::Fail(NetError("accept", "", ::WSAGetLastError()));
  // SendSome and ReceiveSome rely on WSAEWOULDBLOCK to start their timed waits; on a blocking
  // socket their deadlines would have no effect.
  NonBlocking(c);
  return Socket(static_cast<intptr_t>(c));
}

// Closing the listener makes an Accept blocked on it return with an error. The handle becomes -1,
// so a later Close does nothing.
void Shutdown(Socket& listener) { listener.Close(); }

// Ends both directions but leaves the handle open, so its owner still has to close it, and the
// handle value cannot be reused while another thread works with it.
void Cut(intptr_t connection) { ::shutdown(Sock(connection), SD_BOTH); }

// A listener counts as readable when a connection waits to be accepted. The zero timeout makes
// this a check without waiting, and an error from select reads as nothing pending.
bool Pending(const Socket& listener) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(listener.Handle()), &set);
  timeval tv{0, 0};
  return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

// Starts a non-blocking connect, waits at most `timeout` for its outcome and returns a socket that
// stays non-blocking, as SendSome and ReceiveSome need.
base::Result<Socket> Connect(std::string_view ip, int port, std::chrono::milliseconds timeout) {
  StartWinsock();
  std::string addr = fmt::format("{}:{}", ip, port);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  // Only a numeric IPv4 address gives 1, so no name is ever looked up. The copy supplies the
  // terminating zero that a string_view may lack.
  if (::inet_pton(AF_INET, std::string(ip).c_str(), &a.sin_addr) != 1)
    return base::Fail("dial tcp " + addr + ": invalid address");
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return base::Fail(NetError("dial tcp", addr, ::WSAGetLastError()));
  Socket out(static_cast<intptr_t>(s));
  // Has to come before connect, which would otherwise block for the system's own time limit
  // instead of `timeout`.
  NonBlocking(s);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return base::Fail(NetError("dial tcp", addr, code));
    TRY(WaitFor(s, true, std::chrono::steady_clock::now() + timeout, "dial tcp " + addr));
    // The wait ends for success and failure alike; SO_ERROR holds 0 for a connection made, else
    // the reason it failed.
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err != 0) return base::Fail(NetError("dial tcp", addr, err));
  }
  return out;
}

// Sends what the socket takes in one call and returns that count, which may be less than `data`,
// so the caller has to send the rest.
base::Result<size_t> internal::SendSome(const Socket& s, std::string_view data, Deadline deadline) {
  for (;;) {
    // send takes its length as an int. The cap of 1,048,576 bytes keeps the cast in range: of 3
    // MiB, one call offers the first 1 MiB.
    int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
    int n = ::send(Sock(s.Handle()), data.data(), chunk, 0);
    if (n > 0) return static_cast<size_t>(n);
    int code = ::WSAGetLastError();
    if (n == SOCKET_ERROR && code == WSAEWOULDBLOCK) {
      TRY(WaitFor(Sock(s.Handle()), true, deadline, "write tcp"));
      continue;
    }
    return base::Fail(NetError("write tcp", "", code));
  }
}

base::Result<size_t> internal::ReceiveSome(const Socket& s, char* buf, size_t n, Deadline deadline) {
  for (;;) {
    int got = ::recv(Sock(s.Handle()), buf, static_cast<int>(n), 0);
    // With a non-empty buffer, 0 means the peer has finished sending; it is returned as a size,
    // not as a failure.
    if (got >= 0) return static_cast<size_t>(got);
    int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
      TRY(WaitFor(Sock(s.Handle()), false, deadline, "read tcp"));
      continue;
    }
    return base::Fail(NetError("read tcp", "", code));
  }
}

// Closing the handle also gives up the lock that TryLock took.
void LockFile::Close() {
  if (h_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(h_));
  h_ = -1;
}

// Has three outcomes: true when the lock is now held by `out`, false when another handle holds it,
// and a failure for anything else. `out` changes only in the first case.
base::Result<bool> LockFile::TryLock(const std::string& path, LockFile& out) {
  // Sharing is fully open so that a second start can open the file and be refused by the lock,
  // which gives false. Without it the open itself would fail and look like an error.
  HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return base::Fail(base::PathError("open", path, static_cast<int>(::GetLastError())));
  // The zeroed structure gives offset 0, and the length is one byte. Windows allows a lock past
  // the end of a file, so an empty file works.
  OVERLAPPED ov{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    // Read before CloseHandle, which may replace the last error.
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION) return false;
    return base::Fail(base::PathError("lock", path, static_cast<int>(code)));
  }
  // Lets go of a handle `out` may already hold, which the next line would otherwise leak.
  out.Close();
  out.h_ = reinterpret_cast<intptr_t>(h);
  return true;
}

namespace {

// "D:P(A;;FA;;;<user SID>)": full access for the process's user, nobody else, nothing inherited.
base::Result<std::wstring> PrivateDescriptor() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return base::Fail(base::PathError("open process token", "", static_cast<int>(::GetLastError())));
  // The first query has no buffer and serves only to learn the size; the second fills the buffer.
  // A size still 0 means the first gave none.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(token);
    return base::Fail(base::PathError("read token user", "", static_cast<int>(code)));
  }
  ::CloseHandle(token);
  // The system allocates this text, so it is copied into `sddl` and then released with LocalFree.
  wchar_t* sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid))
    return base::Fail(base::PathError("convert user SID", "", static_cast<int>(::GetLastError())));
  std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  ::LocalFree(sid);
  return sddl;
}

}  // namespace

// Writes a private temporary file in `dir`, flushes it and moves it over `path`, so a reader finds
// the old record or the whole new one. The move does not copy between volumes, so `dir` and `path`
// must share one.
base::Status WriteEndpointFile(const std::string& dir, const std::string& path, std::string_view text) {
  std::wstring sddl = TRY(PrivateDescriptor());
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return base::Fail(
        base::PathError("make security descriptor", Narrow(sddl), static_cast<int>(::GetLastError())));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  std::string temp = base::filepath::Join(dir, ".launch-" + base::ID());
  // Created with the protected list, so the file never exists with entries inherited from the folder.
  HANDLE h =
      ::CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Saved before LocalFree can change it.
  DWORD code = ::GetLastError();
  ::LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) return base::Fail(base::PathError("open", temp, static_cast<int>(code)));
  DWORD written = 0;
  // The terms run in order: the flush happens only after a complete write, and the move below only
  // after the flush. The handle is closed before the move because it shares no access, which would
  // make the move fail.
  bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && ::FlushFileBuffers(h);
  if (!ok) code = ::GetLastError();
  ::CloseHandle(h);
  if (ok && !::MoveFileExW(Wide(temp).c_str(), Wide(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = ::GetLastError();
  }
  // On failure the temporary file is removed and `path` keeps its former content.
  if (!ok) {
    ::DeleteFileW(Wide(temp).c_str());
    return base::Fail(base::PathError("write", path, static_cast<int>(code)));
  }
  return base::Ok();
}

}  // namespace instance::net
