// Helpers shared by the platform files of base's child processes: the errors they give and the
// ending of a started child on a stop request or at its deadline.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/process.h"

namespace base::internal {

// "exec: <quoted name>: <reason>".
std::string ExecError(std::string_view name, std::string_view reason);

// Why a child was ended before it exited on its own.
enum class EndReason { kNone, kTimeout, kCanceled };

// "<name>: timeout" or "<name>: canceled", with that kind.
Error EndError(std::string_view name, EndReason reason);

// What Run and Start answer before starting anything: a command without argv, or a stop that is
// already requested. Ok when the child may be started.
Status CheckStartable(const Command& cmd);

// A started child that is ended when the command's stop is requested or its timeout passes; the
// result of Wait then becomes that error. Each platform says how the child is ended (KillLocked)
// and calls FinishWait once the child has exited.
class EndingChild : public Child {
 protected:
  explicit EndingChild(const Command& cmd) : name_(cmd.argv[0]) {}
  // The derived destructor calls StopWatching before it tears anything down: the stop callback
  // and the timer call the virtual End, which must not run on a half-destroyed child.
  ~EndingChild() override { StopWatching(); }

  // Starts watching the command's stop token and deadline; the derived constructor calls it once
  // the child runs. The timer is a thread that sleeps until the deadline or until Wait has seen
  // the exit, whichever comes first.
  void WatchForEnd(const Command& cmd);
  // Removes the stop callback and stops and joins the timer; harmless when called again.
  void StopWatching();

  // Ends the running child for a timeout or a cancellation; nothing once Wait has seen the exit.
  void End(EndReason why);
  // Ends the child and what it started. The caller holds mu_.
  virtual void KillLocked() = 0;
  // Ends the child unless Wait has seen it exit (for destructors).
  void KillUnlessWaited();

  // Marks the exit as seen: runs under_lock while holding mu_, wakes the timer, and returns why
  // the child was ended (kNone when it exited on its own).
  template <class F>
  EndReason FinishWait(F&& under_lock) {
    EndReason reason;
    {
      std::lock_guard lock(mu_);
      under_lock();
      waited_ = true;
      reason = reason_;
    }
    timer_cv_.notify_all();
    return reason;
  }

  std::string name_;
  std::mutex mu_;        // guards waited_, reason_ and the platform's own exit state
  bool waited_ = false;  // Wait has seen the exit
  EndReason reason_ = EndReason::kNone;

 private:
  std::condition_variable_any timer_cv_;
  std::optional<std::stop_callback<std::function<void()>>> stop_cb_;
  std::jthread timer_;
};

}  // namespace base::internal
