// Child processes on POSIX systems: posix_spawn into a new process group, pipes read with poll.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/process_internal.h"
#include "base/strings.h"

extern char** environ;

namespace base {

namespace {

using internal::EndError;
using internal::EndReason;
using internal::ExecError;
using SteadyClock = std::chrono::steady_clock;

// Writing to a pipe whose reader is gone must give EPIPE, not kill the program. Children get
// the default action back (POSIX_SPAWN_SETSIGDEF).
void IgnoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, nullptr);
    }
  });
}

std::string ErrnoString(int code) {
  // Same text as file errors: reuse PathError's formatting and keep only the reason.
  Error e = PathError("", "", code);
  std::string_view m = e.Message();
  return std::string(m.substr(std::min<size_t>(m.size(), 3)));  // drops " : "
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Go's findExecutable: a regular file the caller may execute.
int CheckExecutable(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0) return 0;
  int e = errno;
  if (e != ENOSYS && e != EPERM) return e;
  return (st.st_mode & 0111) != 0 ? 0 : EACCES;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    CloseFd(read);
    CloseFd(write);
  }
  Status Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(PathError("pipe", "", errno));
    read = fds[0];
    write = fds[1];
    return Ok();
  }
};

struct Spawned {
  pid_t pid = -1;
  int in = -1;   // parent's write end of the child's stdin
  int out = -1;  // parent's read ends
  int err = -1;
};

// Starts the child in its own process group, so that killing the group also ends whatever the
// child started. Streams without a pipe are connected to /dev/null.
Result<Spawned> Spawn(const Command& cmd, bool pipe_in, bool pipe_out, bool pipe_err, int stdio_fd = -1) {
  IgnoreSigpipeOnce();
  if (cmd.argv.empty()) return Fail("exec: no command");
  const std::string& name = cmd.argv[0];
  std::string path = name;
  if (name.find('/') == std::string::npos) path = TRY(LookPath(name));
  if (!cmd.dir.empty()) {
    struct stat st;
    if (::stat(cmd.dir.c_str(), &st) != 0) return Fail(PathError("chdir", cmd.dir, errno));
    if (!S_ISDIR(st.st_mode)) return Fail(PathError("chdir", cmd.dir, ENOTDIR));
  }

  std::vector<char*> argv;
  for (const std::string& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (cmd.env) {
    for (const std::string& e : *cmd.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  Pipe in, out, err;
  if (stdio_fd >= 0) pipe_in = pipe_out = false;
  if (pipe_in) TRY(in.Open());
  if (pipe_out) TRY(out.Open());
  if (pipe_err) TRY(err.Open());

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  if (stdio_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, stdio_fd, 0);
  } else if (pipe_in) {
    posix_spawn_file_actions_adddup2(&fa, in.read, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (stdio_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, stdio_fd, 1);
  } else if (pipe_out) {
    posix_spawn_file_actions_adddup2(&fa, out.write, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (pipe_err) {
    posix_spawn_file_actions_adddup2(&fa, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, cmd.dir.c_str());

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return Fail(Error(fmt::format("fork/exec {}: {}", path, ErrnoString(rc))).WithCode(rc));
  }
  Spawned s;
  s.pid = pid;
  std::swap(s.in, in.write);
  std::swap(s.out, out.read);
  std::swap(s.err, err.read);
  return s;
}

void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

ProcessResult FromStatus(int status) {
  ProcessResult r;
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exit_code = -1;
    r.signal = WTERMSIG(status);
  }
  return r;
}

// A descriptor that becomes readable once a child exits (none where the system has no such
// descriptors).
struct ExitNotice {
  int fd = -1;
  explicit ExitNotice(pid_t pid) {
#if defined(SYS_pidfd_open)
    fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
  }
  ExitNotice(const ExitNotice&) = delete;
  ExitNotice& operator=(const ExitNotice&) = delete;
  ~ExitNotice() {
    if (fd >= 0) ::close(fd);
  }
};

int WaitPid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Appends what is available on fd; returns false at end of stream or on an error.
bool ReadAvailable(int fd, std::string* into, int64_t limit, bool* truncated) {
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (into != nullptr) {
        size_t take = static_cast<size_t>(n);
        if (limit > 0) {
          size_t room =
              into->size() < static_cast<size_t>(limit) ? static_cast<size_t>(limit) - into->size() : 0;
          if (take > room) {
            take = room;
            if (truncated != nullptr) *truncated = true;
          }
        }
        into->append(buf, take);
      }
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// A pipe that wakes poll when a stop is requested.
struct Waker {
  int fds[2] = {-1, -1};
  Waker() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
  ~Waker() {
    CloseFd(fds[0]);
    CloseFd(fds[1]);
  }
  void Wake() {
    if (fds[1] >= 0) {
      ssize_t r = ::write(fds[1], "x", 1);
      (void)r;
    }
  }
};

}  // namespace

Env Environ() {
  Env env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

Result<std::string> LookPathIn(std::string_view name, std::string_view path_value) {
  std::string file(name);
  if (file.find('/') != std::string::npos) {
    int e = CheckExecutable(file);
    if (e == 0) return file;
    return Fail(Error(ExecError(name, PathError("stat", file, e).Message()), PathError("stat", file, e)));
  }
  for (const std::string& entry : Split(path_value, ":")) {
    // An empty element means the current folder, as in the shell.
    std::string dir = entry.empty() ? "." : entry;
    std::string candidate = filepath::Join(dir, file);
    if (CheckExecutable(candidate) == 0) {
      if (!filepath::IsAbs(candidate)) {
        // Running a program found through a relative PATH entry lets the current folder decide
        // what runs; refuse it as Go does.
        return Fail(ExecError(name, "cannot run executable found relative to current directory"));
      }
      return candidate;
    }
  }
  return Fail(ExecError(name, "executable file not found in $PATH"));
}

Result<std::string> LookPath(std::string_view name) {
  const char* p = std::getenv("PATH");
  return LookPathIn(name, p != nullptr ? p : "");
}

Result<ProcessResult> Run(const Command& cmd) {
  TRY(internal::CheckStartable(cmd));
  Spawned s = TRY(Spawn(cmd, cmd.stdin_data.has_value(), true, true));
  Waker waker;
  std::stop_callback on_stop(cmd.stop, [&] { waker.Wake(); });

  const bool has_deadline = cmd.timeout.count() > 0;
  const auto deadline = SteadyClock::now() + cmd.timeout;
  std::string_view input = cmd.stdin_data ? std::string_view(*cmd.stdin_data) : std::string_view();
  if (s.in >= 0) {
    SetNonBlocking(s.in, true);
    if (input.empty()) CloseFd(s.in);
  }
  SetNonBlocking(s.out, true);
  SetNonBlocking(s.err, true);

  ProcessResult result;
  result.out.reserve(cmd.output_limit > 0
                         ? std::min(cmd.output_reserve, static_cast<size_t>(cmd.output_limit))
                         : cmd.output_reserve);
  EndReason reason = EndReason::kNone;
  auto check_end = [&] {
    if (cmd.stop.stop_requested()) {
      reason = EndReason::kCanceled;
    } else if (has_deadline && SteadyClock::now() >= deadline) {
      reason = EndReason::kTimeout;
    }
    return reason != EndReason::kNone;
  };
  auto poll_timeout = [&](int cap_ms) {
    if (!has_deadline) return cap_ms;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left < 0) left = 0;
    if (cap_ms >= 0 && left > cap_ms) left = cap_ms;
    return static_cast<int>(left);
  };

  while (s.in >= 0 || s.out >= 0 || s.err >= 0) {
    if (check_end()) break;
    pollfd fds[4];
    int n = 0;
    int in_i = -1, out_i = -1, err_i = -1;
    if (s.in >= 0) fds[in_i = n++] = {s.in, POLLOUT, 0};
    if (s.out >= 0) fds[out_i = n++] = {s.out, POLLIN, 0};
    if (s.err >= 0) fds[err_i = n++] = {s.err, POLLIN, 0};
    fds[n++] = {waker.fds[0], POLLIN, 0};
    int r = ::poll(fds, static_cast<nfds_t>(n), poll_timeout(-1));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_i >= 0 && fds[in_i].revents != 0) {
      ssize_t w = ::write(s.in, input.data(), std::min<size_t>(input.size(), 65536));
      if (w > 0) {
        input.remove_prefix(static_cast<size_t>(w));
        if (input.empty()) CloseFd(s.in);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // The child stopped reading (EPIPE): the rest of the input is dropped, as Go does.
        CloseFd(s.in);
      }
    }
    if (out_i >= 0 && fds[out_i].revents != 0) {
      const size_t had = result.out.size();
      if (!ReadAvailable(s.out, &result.out, cmd.output_limit, &result.out_truncated)) CloseFd(s.out);
      if (cmd.on_output && result.out.size() != had) cmd.on_output(result.out);
    }
    if (err_i >= 0 && fds[err_i].revents != 0) {
      if (!ReadAvailable(s.err, &result.err, 0, nullptr)) CloseFd(s.err);
    }
  }
  CloseFd(s.in);
  CloseFd(s.out);
  CloseFd(s.err);

  // The streams are closed; the child may still run (it closed them, or a stop came first). Where
  // the system tells when the child exits (a process descriptor), that is waited for with the stop;
  // elsewhere the child is looked at again after a growing pause.
  int status = 0;
  int backoff_ms = 1;
  ExitNotice exited(s.pid);
  while (true) {
    if (reason == EndReason::kNone) check_end();
    if (reason != EndReason::kNone) {
      KillGroup(s.pid);
      WaitPid(s.pid);
      return Fail(EndError(cmd.argv[0], reason));
    }
    pid_t w = ::waitpid(s.pid, &status, WNOHANG);
    if (w == s.pid) break;
    if (w < 0 && errno != EINTR) break;
    pollfd fds[2] = {{waker.fds[0], POLLIN, 0}, {exited.fd, POLLIN, 0}};
    if (exited.fd >= 0) {
      ::poll(fds, 2, poll_timeout(-1));
    } else {
      ::poll(fds, 1, poll_timeout(backoff_ms));
      backoff_ms = std::min(backoff_ms * 2, 50);
    }
  }
  ProcessResult final_result = FromStatus(status);
  final_result.out = std::move(result.out);
  final_result.err = std::move(result.err);
  final_result.out_truncated = result.out_truncated;
  return final_result;
}

namespace {

class PosixChild final : public internal::EndingChild {
 public:
  PosixChild(const Command& cmd, Spawned s)
      : EndingChild(cmd), pid_(s.pid), in_(s.in), out_(s.out), err_(s.err) {
    WatchForEnd(cmd);
  }

  ~PosixChild() override {
    StopWatching();
    // Until Wait has seen the exit the child is not reaped, so its process id is still its own.
    KillUnlessWaited();
    CloseFd(in_);
    CloseFd(out_);
    CloseFd(err_);
    std::lock_guard lock(mu_);
    if (!reaped_) {
      WaitPid(pid_);
      reaped_ = true;
    }
  }

  Status Write(std::string_view data) override {
    std::lock_guard lock(in_mu_);
    if (in_ < 0) return Fail(Error("write |1: file already closed"));
    while (!data.empty()) {
      ssize_t n = ::write(in_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(Error(fmt::format("write |1: {}", ErrnoString(errno))).WithCode(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Ok();
  }

  void CloseStdin() override {
    std::lock_guard lock(in_mu_);
    CloseFd(in_);
  }

  Result<std::string> ReadOut(size_t n) override {
    out_owned_ = true;
    return ReadSome(out_, n);
  }

  Result<std::string> ReadErr(size_t n) override {
    err_owned_ = true;
    return ReadSome(err_, n);
  }

  Result<ProcessResult> Wait() override {
    CloseStdin();
    // Streams the caller never read are drained and discarded so that the child cannot block on
    // a full pipe; streams the caller reads stay the caller's.
    Drain(out_owned_ ? -1 : out_, err_owned_ ? -1 : err_);
    // Wait for the exit without reaping, so that Kill never signals a recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    EndReason reason = FinishWait([&] {
      if (!reaped_) {
        status_ = WaitPid(pid_);
        reaped_ = true;
      }
      status = status_;
    });
    if (reason != EndReason::kNone) return Fail(EndError(name_, reason));
    return FromStatus(status);
  }

  void Kill() override {
    std::lock_guard lock(mu_);
    if (!reaped_) KillGroup(pid_);
  }

  int Pid() const override { return pid_; }

 private:
  void KillLocked() override { KillGroup(pid_); }

  static Result<std::string> ReadSome(int fd, size_t n) {
    if (fd < 0) return std::string();
    std::string buf(std::max<size_t>(n, 1), '\0');
    while (true) {
      ssize_t r = ::read(fd, buf.data(), buf.size());
      if (r >= 0) {
        buf.resize(static_cast<size_t>(r));
        return buf;
      }
      if (errno != EINTR) return Fail(Error(fmt::format("read |0: {}", ErrnoString(errno))).WithCode(errno));
    }
  }

  static void Drain(int a, int b) {
    while (a >= 0 || b >= 0) {
      pollfd fds[2];
      int n = 0;
      int ai = -1, bi = -1;
      if (a >= 0) fds[ai = n++] = {a, POLLIN, 0};
      if (b >= 0) fds[bi = n++] = {b, POLLIN, 0};
      if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char buf[65536];
      if (ai >= 0 && fds[ai].revents != 0 && ::read(a, buf, sizeof buf) <= 0) a = -1;
      if (bi >= 0 && fds[bi].revents != 0 && ::read(b, buf, sizeof buf) <= 0) b = -1;
    }
  }

  pid_t pid_;
  std::mutex in_mu_;
  int in_;
  int out_;
  int err_;
  std::atomic<bool> out_owned_{false};
  std::atomic<bool> err_owned_{false};
  // Guarded by mu_: once reaped, the process id may belong to another process.
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace

Result<std::unique_ptr<Child>> Start(const Command& cmd, const StartOptions& options) {
  TRY(internal::CheckStartable(cmd));
  Spawned s = TRY(Spawn(cmd, options.pipe_stdin, options.pipe_stdout, options.pipe_stderr, options.stdio_fd));
  std::unique_ptr<Child> child = std::make_unique<PosixChild>(cmd, s);
  return child;
}

}  // namespace base
