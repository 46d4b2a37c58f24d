// The connection's list of port forwards.
#include "oskel/remote/forward.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strings.h"

namespace oskel::remote {

// Splits the list into two groups that each keep their order: "a,b-gcm@x,c" becomes "b-gcm@x,a,c".
// An empty result means the order needs no change.
std::string aesGcmFirst(std::string_view ciphers) {
  std::vector<std::string> gcm;
  std::vector<std::string> rest;
  for (const auto& name : base::Split(ciphers, ",")) {
    if (name.empty()) continue;
    (name.find("-gcm@") != std::string::npos ? gcm : rest).push_back(name);
  }
  // Nothing to move ahead, or nothing ahead of it.
  if (gcm.empty() || rest.empty()) return "";
  std::string out = base::Join(gcm, ",") + "," + base::Join(rest, ",");
  return out == ciphers ? "" : out;
}

std::string Forward::URL() const { return fmt::format("http://localhost:{}", local_); }

std::vector<std::shared_ptr<Forward>> Conn::Forwards() const {
  std::lock_guard lock(mu_);
  return forwards_;
}

// Returns 0 when no listed forward leads to that port.
int Conn::LocalPort(int port) const {
  std::lock_guard lock(mu_);
  for (const auto& f : forwards_) {
    if (f->Port() == port) return f->Local();
  }
  return 0;
}

// The child is moved out under the lock, so killing and reaping it run without mu_ and a second
// call finds no child.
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
  // Runs only once the child has been reaped.
  if (release) release();
}

// The returned pointer keeps this object alive after the erase; null means it was already
// unlisted.
std::shared_ptr<Forward> Forward::unlist() {
  std::lock_guard lock(c_.mu_);
  auto it =
      std::find_if(c_.forwards_.begin(), c_.forwards_.end(), [&](const auto& f) { return f.get() == this; });
  if (it == c_.forwards_.end()) return nullptr;
  std::shared_ptr<Forward> listed = std::move(*it);
  c_.forwards_.erase(it);
  return listed;
}

void Forward::carry(intptr_t conn, void (*shut)(intptr_t), void (*close)(intptr_t)) {
  // Joins carriers that have ended, so the list does not grow with every past connection.
  // carriers_ is changed without mu_, so calls must not overlap with each other or with
  // joinCarriers.
  carriers_.remove_if([](const std::unique_ptr<Carrier>& c) {
    if (!c->finished.load()) return false;
    c->thread.join();
    return true;
  });
  auto carrier = std::make_unique<Carrier>();
  Carrier* raw = carrier.get();
  raw->thread = std::jthread([this, conn, raw, shut, close](std::stop_token stop) {
    {
      // Gone before the connection is closed, so a late stop never shuts down a reused handle.
      std::stop_callback on_stop(stop, [conn, shut] { shut(conn); });
      pipe(conn);
    }
    {
      // Erasing and closing under one lock means a handle found in open_ under mu_ is not yet
      // closed here.
      std::lock_guard lock(mu_);
      open_.erase(conn);
      close(conn);
    }
    raw->finished.store(true);
  });
  carriers_.push_back(std::move(carrier));
}

// join() requests no stop, so this waits until each pipe() returns by itself.
void Forward::joinCarriers() {
  for (auto& c : carriers_) c->thread.join();
  carriers_.clear();
}

void Conn::stopForwards() {
  // Loops over a copy, leaving mu_ free for unlist to lock and erase.
  for (const auto& f : Forwards()) f->Close();
}

}  // namespace oskel::remote
