// What both platform halves share: the completion signal, size normalisation, system error text.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/file.h"

#include "navo/plugins/terminal/internal/pty/pty.h"

namespace navo::plugins::terminal::pty {

class ExitSignal {
 public:
  // Stores the status before waking any waiter, so every waiter sees it.
  void Set(ExitStatus status) {
    std::lock_guard lock(mu_);
    status_ = std::move(status);
    done_ = true;
    cv_.notify_all();
  }
  ExitStatus Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return status_;
  }
  // Waits until the status is set or `st` asks to stop (none then).
  std::optional<ExitStatus> Wait(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, st, [&] { return done_; })) return std::nullopt;
    return status_;
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return done_; });
  }
  bool Done() {
    std::lock_guard lock(mu_);
    return done_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool done_ = false;
  ExitStatus status_;
};

// Clamps a console dimension to what both platforms hold (1..32767).
inline int ClampCells(int n) { return n < 1 ? 1 : (n > 32767 ? 32767 : n); }

// Start's normalisation: a size with a part 0 or less becomes 80 x 24; empty Args become (Path).
inline void Normalise(Options& o) {
  if (o.Cols <= 0 || o.Rows <= 0) {
    o.Cols = 80;
    o.Rows = 24;
  }
  o.Cols = ClampCells(o.Cols);
  o.Rows = ClampCells(o.Rows);
  if (o.Args.empty()) o.Args.push_back(o.Path);
}

// The system's text for an error code (errno on POSIX, a Windows error or HRESULT on Windows),
// as base words file errors.
inline std::string SystemText(int code) {
  std::string m = base::PathError("", "", code).Message();
  return m.size() >= 3 ? m.substr(3) : m;  // drops " : "
}

// "pty: <what>: <system text>", keeping the code.
inline base::Error SysError(std::string_view what, int code) {
  return base::Error(fmt::format("pty: {}: {}", what, SystemText(code))).WithCode(code);
}

}  // namespace navo::plugins::terminal::pty
