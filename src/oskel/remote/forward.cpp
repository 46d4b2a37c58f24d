// The connection's list of port forwards.
#include "oskel/remote/forward.h"

#include <fmt/format.h>

namespace oskel::remote {

std::string Forward::URL() const { return fmt::format("http://localhost:{}", local_); }

std::vector<std::shared_ptr<Forward>> Conn::Forwards() const {
  std::lock_guard lock(mu_);
  return forwards_;
}

int Conn::LocalPort(int port) const {
  std::lock_guard lock(mu_);
  for (const auto& f : forwards_) {
    if (f->Port() == port) return f->Local();
  }
  return 0;
}

void Conn::stopForwards() {
  for (const auto& f : Forwards()) f->Close();
}

}  // namespace oskel::remote
