// The platform primitives under the portable parts of the loopback connections (net.cpp): each
// platform file moves bytes with its own socket calls and waits with its own readiness call.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "instance/net.h"

namespace instance::net::internal {

// Fails with "<op>: i/o timeout" (kTimeout) once the deadline has passed.
base::Status CheckDeadline(Deadline deadline, std::string_view op);

// Receives up to n bytes into buf, waiting until the deadline while none have arrived; 0 when the
// peer closed the connection.
base::Result<size_t> ReceiveSome(const Socket& s, char* buf, size_t n, Deadline deadline);

// Sends a leading part of data (never empty), waiting until the deadline while the socket takes
// nothing; returns how many bytes were sent.
base::Result<size_t> SendSome(const Socket& s, std::string_view data, Deadline deadline);

}  // namespace instance::net::internal
