// Child processes: argv vectors (never a shell string), environment edits, working folder,
// stdin bytes, captured output, timeouts and cancellation. On Windows the child gets no console
// window (CREATE_NO_WINDOW).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The environment as "KEY=value" strings.
using Env = std::vector<std::string>;

// The current process's environment.
Env Environ();
// Sets KEY (replacing every existing entry of it). On Windows keys compare case-insensitively.
void EnvSet(Env& env, std::string_view key, std::string_view value);
void EnvUnset(Env& env, std::string_view key);
std::optional<std::string> EnvGet(const Env& env, std::string_view key);
// The key of a "KEY=value" entry (the whole entry when it has no "="). On Windows a leading "="
// belongs to the key ("=C:=C:\x").
std::string_view EnvKey(std::string_view entry);

struct Command {
  std::vector<std::string> argv;          // argv[0] is looked up on PATH when it has no separator
  std::optional<Env> env;                 // the whole environment; unset inherits the parent's
  std::string dir;                        // working folder; empty inherits
  std::optional<std::string> stdin_data;  // bytes written to stdin, then closed; unset: /dev/null
  std::chrono::milliseconds timeout{0};   // 0: none; on expiry the child is killed, kTimeout
  std::stop_token stop;                   // on a stop request the child is killed, kCanceled
  int64_t output_limit = 0;               // >0: stdout beyond this is discarded (the result says truncated)
  // The stdout bytes the caller expects (a blob of known size), reserved before the first read:
  // a large output then lands in one buffer instead of one that is copied and its fresh pages
  // faulted in again at every doubling. Only a hint; 0: none.
  size_t output_reserve = 0;
  // Called on the reading thread after each read of stdout with every byte kept so far (a longer
  // copy of the previous call's view), so that the caller works on the output while the child
  // still writes it. The output is in the result as well. Unset: none.
  std::function<void(std::string_view)> on_output;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // POSIX signal that ended it, or 0
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool Success() const { return exit_code == 0; }
};

// Runs the command to completion. A child that ran and exited non-zero is a result, not an
// error; errors are: not found or not started ("exec: <name>: ..."), kTimeout, kCanceled.
Result<ProcessResult> Run(const Command& cmd);

// A running child with optional pipes, for streams (ssh transfers, long-lived peers).
class Child {
 public:
  virtual ~Child() = default;
  // Writes all bytes to the child's stdin (blocking).
  virtual Status Write(std::string_view data) = 0;
  virtual void CloseStdin() = 0;
  // Reads up to n bytes of stdout (blocking); an empty result means end of stream.
  virtual Result<std::string> ReadOut(size_t n) = 0;
  // Reads up to n bytes of stderr (blocking); empty at end of stream.
  virtual Result<std::string> ReadErr(size_t n) = 0;
  // Waits for exit; stderr/stdout not read are discarded.
  virtual Result<ProcessResult> Wait() = 0;
  // Ends the child and what it started: SIGKILL to its process group on POSIX, its job object on
  // Windows (the child alone where no job could be made). Harmless after exit.
  virtual void Kill() = 0;
  virtual int Pid() const = 0;
};

struct StartOptions {
  bool pipe_stdin = true;
  bool pipe_stdout = true;
  bool pipe_stderr = true;
  // POSIX: an open descriptor (a connected socket) that becomes the child's standard input and
  // output instead of pipes, so that the child moves the bytes itself. -1: not used. On Windows a
  // descriptor is refused ("not supported on this platform").
  int stdio_fd = -1;
};
Result<std::unique_ptr<Child>> Start(const Command& cmd, const StartOptions& options = {});

// Finds an executable on PATH (with PATHEXT on Windows). A name with a separator is checked as
// it stands. Fails with "exec: <quoted name>: executable file not found in $PATH".
Result<std::string> LookPath(std::string_view name);
// The same with an explicit PATH value.
Result<std::string> LookPathIn(std::string_view name, std::string_view path_value);

}  // namespace base
