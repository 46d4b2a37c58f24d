// The portable parts of the loopback connections and the lock file: handle ownership, whole writes
// and line reads over the platform's send and receive (net_posix.cpp, net_windows.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "instance/net.h"
#include "instance/net_internal.h"

namespace instance::net {

namespace internal {

base::Status CheckDeadline(Deadline deadline, std::string_view op) {
  if (std::chrono::steady_clock::now() < deadline) return base::Ok();
  return base::Fail(base::Error(fmt::format("{}: i/o timeout", op), base::kTimeout));
}

}  // namespace internal

namespace {

// Move-assigns an owner of one handle (a socket, a lock file): closes what it holds and takes the
// other's, leaving the other empty (-1).
template <class Owner>
Owner& TakeHandle(Owner& self, Owner& other, intptr_t Owner::*handle) {
  if (&self != &other) {
    self.Close();
    self.*handle = std::exchange(other.*handle, -1);
  }
  return self;
}

}  // namespace

Socket::~Socket() { Close(); }

Socket& Socket::operator=(Socket&& o) noexcept { return TakeHandle(*this, o, &Socket::h_); }

base::Status WriteAll(const Socket& s, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    size_t n = TRY(internal::SendSome(s, data, deadline));
    data.remove_prefix(n);
  }
  return base::Ok();
}

base::Result<std::string> ReadLine(const Socket& s, size_t limit, Deadline deadline) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    size_t n = TRY(internal::ReceiveSome(s, buf, std::min(sizeof buf, limit - out.size()), deadline));
    if (n == 0) break;
    size_t start = out.size();
    out.append(buf, n);
    if (out.find('\n', start) != std::string::npos) break;
  }
  if (out.empty()) return base::Fail("read tcp: EOF");
  return out;
}

LockFile::~LockFile() { Close(); }

LockFile& LockFile::operator=(LockFile&& o) noexcept { return TakeHandle(*this, o, &LockFile::h_); }

}  // namespace instance::net
