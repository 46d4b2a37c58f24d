// Port forwards are not built into the Windows program yet.
#include "oskel/remote/forward.h"

namespace oskel::remote {

base::Result<std::shared_ptr<Forward>> Conn::Forward(int port) {
  if (port < 1 || port > 65535) return base::Fail("a port is a number from 1 to 65535");
  return base::Fail(base::kNotSupported);
}

Forward::Forward(Conn& c, int port, int local, intptr_t listener) : c_(c), port_(port), local_(local), ln_(listener) {}
Forward::~Forward() = default;
void Forward::Close() {}
void Forward::serve() {}
void Forward::pipe(intptr_t) {}

}  // namespace oskel::remote
