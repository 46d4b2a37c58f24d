// Network commands under a stall limit. A fetch or push whose remote stops answering would
// otherwise run forever, holding the caller's job and locks. The child runs with git's
// "--progress" report on standard error; every byte of output counts as progress. A watchdog
// sleeping on the handle's clock ends the child's whole process group (ssh included) once the
// limit passes without progress; a transfer that keeps reporting has no limit. Dead ssh links are
// found by ssh's own keep-alives (see ChildEnv).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/vfs/vfs.h"

namespace oskel::git {
namespace {

// Whether a line is one of git's progress reports ("Receiving objects:  45% ...").
bool progressLine(std::string_view line) {
  if (line.starts_with("remote: ")) line.remove_prefix(8);
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return false;
  std::string_view head = line.substr(0, colon);
  return head.ends_with(" objects") || head.ends_with(" deltas") || head == "Updating files";
}

// Standard error without the progress reports: each carriage-return rewrite keeps its last state,
// and report lines are dropped, so a failure shows git's own message.
std::string withoutProgress(std::string_view err) {
  std::string out;
  for (std::string_view raw : base::Split(err, "\n")) {
    std::string_view line = raw;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (size_t cr = line.rfind('\r'); cr != std::string_view::npos) line = line.substr(cr + 1);
    if (line.empty() || progressLine(line)) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return std::string(base::TrimSpace(out));
}

std::string seconds(std::chrono::nanoseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s >= 1) return fmt::format("{} s", s);
  return fmt::format("{} ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

Repo Repo::WithStallLimit(std::chrono::nanoseconds limit, base::Clock* clock) const {
  Repo copy = *this;
  copy.stall_ = limit;
  copy.stallClock_ = clock;
  return copy;
}

Output Repo::RunNetwork(const std::vector<std::string>& args) const {
  Output result;
  // Network commands never use an alternate index.
  std::vector<std::string> extra;
  std::vector<std::string> argv = SafetyOptions(args);
  std::vector<std::string> dirOptions = gitDirOptions();
  argv.insert(argv.end(), dirOptions.begin(), dirOptions.end());
  argv.insert(argv.end(), args.begin(), args.end());
  auto proc =
      vfs::CommandContext(ctx_, Root, ChildEnv(Root, extra, base::Environ()), std::nullopt, "git", argv);
  if (!proc) {
    result.Err = Error{args, "", proc.error()};
    return result;
  }
  auto started = base::Start(proc->command);
  if (!started) {
    if (proc->cleanup) proc->cleanup();
    result.Err = Error{args, "", started.error()};
    return result;
  }
  base::Child& child = **started;

  base::Clock& clock = stallClock_ != nullptr ? *stallClock_ : base::RealClock();
  std::mutex mu;  // guards last
  base::Clock::Instant last = clock.Monotonic();
  std::atomic<bool> stalled = false;
  auto progressed = [&] {
    std::lock_guard lock(mu);
    last = clock.Monotonic();
  };
  // The watchdog sleeps until the current deadline, then looks again: progress since it fell
  // asleep moved the deadline on.
  std::jthread watchdog([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      base::Clock::Instant deadline;
      {
        std::lock_guard lock(mu);
        deadline = last + stall_;
      }
      base::Clock::Instant now = clock.Monotonic();
      if (now >= deadline) {
        stalled = true;
        child.Kill();
        return;
      }
      clock.SleepFor(deadline - now, stop);
    }
  });
  // The standard input (on an ssh host it carries the script that enters the folder) is fed by
  // its own thread, so that a peer that stops reading is ended by the watchdog too.
  std::jthread feeder([&] {
    if (proc->command.stdin_data) (void)child.Write(*proc->command.stdin_data);
    child.CloseStdin();
  });
  std::string out;
  std::jthread outReader([&] {
    while (true) {
      auto chunk = child.ReadOut(16384);
      if (!chunk || chunk->empty()) return;
      out += *chunk;
      progressed();
    }
  });
  std::string err;
  while (true) {
    auto chunk = child.ReadErr(16384);
    if (!chunk || chunk->empty()) break;
    err += *chunk;
    progressed();
  }
  outReader.join();
  feeder.join();
  auto ran = child.Wait();
  watchdog.request_stop();
  watchdog.join();
  if (proc->cleanup) proc->cleanup();

  result.Value = std::move(out);
  if (stalled) {
    base::Error cause(
        fmt::format("no progress from the remote for {}; git {} ended", seconds(stall_), args[0]), kStalled);
    result.Err = Error{args, cause.Message(), cause};
    return result;
  }
  if (ran && ran->Success()) return result;
  Error failure{args, withoutProgress(err), base::Error("git failed")};
  if (!ran) {
    failure.Err = ran.error();
  } else if (ran->signal != 0) {
    failure.Err = base::Error(fmt::format("signal: {}", ran->signal));
  } else {
    failure.Err = base::Error(fmt::format("exit status {}", ran->exit_code));
  }
  if (ctx_.stop_requested() && !base::Is(failure.Err, base::kCanceled))
    failure.Err = base::Error(base::kCanceled);
  result.Err = std::move(failure);
  return result;
}

}  // namespace oskel::git
