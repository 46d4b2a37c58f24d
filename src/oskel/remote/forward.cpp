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

void Forward::stopMaster() {
  std::unique_ptr<base::Child> master;
  std::function<void()> release;
  {
    std::lock_guard lock(mu_);
    master = std::move(master_);
    release = std::move(master_release_);
  }
  if (master) {
    master->Kill();
    (void)master->Wait();
  }
  if (release) release();
}

void Conn::stopForwards() {
  for (const auto& f : Forwards()) f->Close();
}

}  // namespace oskel::remote
