// Environment list helpers, and the errors and ending of children, shared by every platform.
#include <string>

#include "base/process.h"
#include "base/process_internal.h"
#include "base/strings.h"

namespace base {

namespace {

bool KeyEqual(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return EqualFoldASCII(a, b);
#else
  return a == b;
#endif
}

}  // namespace

std::string_view EnvKey(std::string_view entry) {
  size_t from = 0;
#ifdef _WIN32
  if (!entry.empty() && entry[0] == '=') from = 1;
#endif
  size_t eq = entry.find('=', from);
  // The view points into entry and is valid only as long as that string is.
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

void EnvSet(Env& env, std::string_view key, std::string_view value) {
  // Built before the loop, so a value that views a string in env is read before that string is
  // overwritten.
  std::string entry = std::string(key) + "=" + std::string(value);
  // The first match is replaced where it stands and later ones are erased: setting A to 4 in A=1,
  // B=2, A=3 leaves A=4, B=2.
  bool placed = false;
  for (auto it = env.begin(); it != env.end();) {
    if (KeyEqual(EnvKey(*it), key)) {
      if (!placed) {
        *it = entry;
        placed = true;
        ++it;
      } else {
        it = env.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) env.push_back(std::move(entry));
}

void EnvUnset(Env& env, std::string_view key) {
  std::erase_if(env, [&](const std::string& e) { return KeyEqual(EnvKey(e), key); });
}

std::optional<std::string> EnvGet(const Env& env, std::string_view key) {
  // The last entry wins, as when a child receives duplicates.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string_view k = EnvKey(*it);
    // The size test skips an entry without "=", whose key is the whole entry; "A=" passes and
    // gives an empty value.
    if (k.size() < it->size() && KeyEqual(k, key)) return it->substr(k.size() + 1);
  }
  return std::nullopt;
}

namespace internal {

std::string ExecError(std::string_view name, std::string_view reason) {
  return fmt::format("exec: {}: {}", Quote(name), reason);
}

Error EndError(std::string_view name, EndReason reason) {
  // Any reason but kTimeout reads as canceled, so callers rule out kNone first.
  const ErrorKind& kind = reason == EndReason::kTimeout ? kTimeout : kCanceled;
  return Error(fmt::format("{}: {}", name, kind.text), kind);
}

Status CheckStartable(const Command& cmd) {
  // Without a stop request an empty argv passes here, and Spawn reports it.
  if (!cmd.stop.stop_requested()) return Ok();
  if (cmd.argv.empty()) return Fail("exec: no command");
  return Fail(EndError(cmd.argv[0], EndReason::kCanceled));
}

void EndingChild::WatchForEnd(const Command& cmd) {
  if (cmd.stop.stop_possible()) {
    // If the stop is already requested, the callback runs End right here on this thread, so
    // KillLocked must be usable by now.
    stop_cb_.emplace(cmd.stop, [this] { End(EndReason::kCanceled); });
  }
  if (cmd.timeout.count() > 0) {
    auto deadline = std::chrono::steady_clock::now() + cmd.timeout;
    timer_ = std::jthread([this, deadline](std::stop_token st) {
      std::unique_lock lock(mu_);
      if (!timer_cv_.wait_until(lock, st, deadline, [&] { return waited_; })) {
        // The wait also gives false when StopWatching requests a stop; only a passed deadline may
        // end the child.
        if (!st.stop_requested()) {
          // End locks mu_ itself, so holding it here would deadlock.
          lock.unlock();
          End(EndReason::kTimeout);
        }
      }
    });
  }
}

void EndingChild::StopWatching() {
  // Both the reset and the join wait for an End running on another thread, so the caller must not
  // hold mu_.
  stop_cb_.reset();
  if (timer_.joinable()) {
    timer_.request_stop();
    timer_.join();
  }
}

void EndingChild::End(EndReason why) {
  std::lock_guard lock(mu_);
  // Once the exit has been seen, the process id may belong to another process.
  if (waited_) return;
  // The first reason is kept: a timeout after a cancellation kills again but still reports
  // canceled.
  if (reason_ == EndReason::kNone) reason_ = why;
  KillLocked();
}

// Leaves reason_ alone, since a kill from a destructor is neither a timeout nor a cancellation.
void EndingChild::KillUnlessWaited() {
  std::lock_guard lock(mu_);
  if (!waited_) KillLocked();
}

}  // namespace internal

}  // namespace base
