// The hand-over of transfers that finish on the host: the host moves finished entries into place
// only once this side allows it, and a cancel is judged against that allowance. Shared by the
// copy on the host and the upload; exposed for the package only.
#pragma once

#include <mutex>
#include <stop_token>

namespace oskel::remote {

// Decides, against cancellation, whether the host may move finished entries into place. A stop
// before the answer kills the ssh process (Token is its stop token), so nothing is moved. A stop
// after a move was allowed waits until the host has named the moved entry (Settled), so that an
// entry that is in place is reported as made; after the last move it is not acted on at all, as
// the transfer is then complete.
class MoveGate {
 public:
  std::stop_token Token() const { return kill_.get_token(); }

  void Stop() {
    std::lock_guard lock(mu_);
    if (moving_) {
      stop_later_ = true;
    } else {
      kill_.request_stop();
    }
  }
  // Whether the next move may happen; once it is allowed, a stop waits for Settled.
  bool Allow() {
    std::lock_guard lock(mu_);
    if (kill_.stop_requested()) return false;
    moving_ = true;
    return true;
  }
  // The allowed move's entry was named; a stop that came meanwhile takes effect now.
  void Settled() {
    std::lock_guard lock(mu_);
    moving_ = false;
    if (stop_later_) kill_.request_stop();
  }

 private:
  // Guards moving_, stop_later_ and the decision to request kill_; requesting kill_ kills the
  // process under it (lock order: this mutex, then the process's own).
  std::mutex mu_;
  std::stop_source kill_;
  bool moving_ = false;
  bool stop_later_ = false;
};

// Calls the hook of onMoveForTests, if any: before the gate is asked (false) and once a move was
// allowed (true).
void moveStep(bool allowed);

}  // namespace oskel::remote
