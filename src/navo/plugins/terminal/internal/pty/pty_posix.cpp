// POSIX pseudo terminals: posix_openpt + fork + execve, with the care forkpty leaves out.
//
// - Both terminal ends are opened close-on-exec, so a child another thread starts meanwhile
//   never inherits them; the child marks every descriptor above 2 close-on-exec before execve.
// - All signals are blocked around fork so no handler of ours runs in the child; the child resets
//   every disposition to the default and then empties its mask.
// - The child reports a failed setsid, chdir or execve through a close-on-exec pipe; the parent
//   turns it into Start's error and reaps the child.
// - A waiter task waits without reaping (a pidfd, or waitid WNOWAIT), then reaps under the lock
//   and marks the process reaped there, so Kill (under the same lock) never signals a recycled
//   pid. The task is the plug-in's (internal/tasks): stopped at process exit, it stops waiting.
// - The master is non-blocking; Read and Write poll it beside an eventfd that Close makes
//   readable, and the descriptor is closed only when no Read or Write is inside it. Output the
//   console still holds then is kept and read before the end of the stream.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "navo/plugins/terminal/internal/pty/common.h"
#include "navo/plugins/terminal/internal/pty/pty.h"
#include "navo/plugins/terminal/internal/tasks/tasks.h"

extern char** environ;

namespace navo::plugins::terminal::pty {

namespace {

using base::Error;
using base::Fail;

// What the child reports when it cannot become the program.
enum class Stage : int { kSetsid = 1, kControllingTerminal, kChdir, kExec };
struct ChildFailure {
  int stage;
  int code;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

uint32_t CodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* dir;  // null: keep the caller's
  int slave;
  int report;  // write end of the failure pipe (close-on-exec)
  int max_fd;  // highest descriptor to mark close-on-exec when close_range is missing
};

// The child calls the kernel directly (syscall), never through library wrappers: after fork in
// a threaded program only async-signal-safe code may run, and sanitizer interceptors of the
// wrappers can wait forever on locks another thread held at the fork.
long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long r;
  do {
    r = ::syscall(number, a, b, c, d);
  } while (r < 0 && errno == EINTR);
  return r;
}

[[noreturn]] void ChildFail(const ChildPlan& plan, Stage stage, int code) {
  ChildFailure f{static_cast<int>(stage), code};
  Sys(SYS_write, plan.report, reinterpret_cast<long>(&f), sizeof f);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Runs in the forked child.
[[noreturn]] void RunChild(const ChildPlan& plan) {
  // A zeroed kernel sigaction record is SIG_DFL with no flags and an empty mask, whatever the
  // architecture's field order. SIGKILL, SIGSTOP and invalid numbers refuse: fine.
  struct {
    unsigned long words[8];
  } dfl{};
  constexpr long kSigsetBytes = 8;  // the kernel's signal set: 64 signals
  for (int s = 1; s < 65; ++s) Sys(SYS_rt_sigaction, s, reinterpret_cast<long>(&dfl), 0, kSigsetBytes);
  uint64_t none = 0;
  Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, kSigsetBytes);

  if (Sys(SYS_setsid) < 0) ChildFail(plan, Stage::kSetsid, errno);
  if (Sys(SYS_ioctl, plan.slave, TIOCSCTTY, 0) < 0) ChildFail(plan, Stage::kControllingTerminal, errno);
  for (int fd = 0; fd < 3; ++fd) {
    // dup3 clears close-on-exec on the copy; the same number only needs the flag cleared.
    long r = fd == plan.slave ? Sys(SYS_fcntl, fd, F_SETFD, 0) : Sys(SYS_dup3, plan.slave, fd, 0);
    if (r < 0) ChildFail(plan, Stage::kControllingTerminal, errno);
  }
  if (plan.slave > 2) Sys(SYS_close, plan.slave);
  if (plan.dir != nullptr && Sys(SYS_chdir, reinterpret_cast<long>(plan.dir)) < 0) {
    ChildFail(plan, Stage::kChdir, errno);
  }
  if (Sys(SYS_close_range, 3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= plan.max_fd; ++fd) Sys(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
  }
  Sys(SYS_execve, reinterpret_cast<long>(plan.path), reinterpret_cast<long>(plan.argv),
      reinterpret_cast<long>(plan.envp));
  ChildFail(plan, Stage::kExec, errno);
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

struct PTY::Impl {
  std::mutex mu;  // guards everything below but pid and exit (a leaf lock)
  int fd = -1;    // the master, non-blocking; -1 once closed
  int wake = -1;  // eventfd, readable once Close ran
  int users = 0;  // Read and Write calls inside fd
  bool closed = false;
  bool reaped = false;
  pid_t pid = -1;
  ExitSignal exit;

  std::string tail;  // output the console still held when it was hung up, for the next Reads

  ~Impl() {
    CloseFd(fd);
    CloseFd(wake);
  }

  // Closes the master (mu held), keeping what the program wrote that no Read took yet: a reader
  // busy elsewhere when Close comes still gets the last output before the end of the stream.
  void HangUp() {
    constexpr size_t kMaxTail = 1u << 20;  // a program still writing cannot hold the hang-up
    char buf[16384];
    while (fd >= 0 && tail.size() < kMaxTail) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        tail.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // nothing more now (EAGAIN), or every holder of the terminal is gone (EIO)
      }
    }
    CloseFd(fd);
  }

  // Ends one Read or Write: the last one out after Close closes the master.
  void Leave() {
    std::lock_guard lock(mu);
    --users;
    if (closed && users == 0) HangUp();
  }
};

namespace {

// Waits for the process to end, or for `st` to ask the waiter to stop (the plug-in's tasks are
// stopped at process exit): then it returns false and the process is left running, unreaped.
// A pidfd is polled beside an eventfd the stop request writes; without pidfds (Linux before
// 5.3) the wait blocks in waitid, and a stop request ends the process instead.
bool AwaitEnd(const std::shared_ptr<PTY::Impl>& p, std::stop_token st) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, p->pid, 0));
  if (pidfd < 0) {
    std::stop_callback kill(st, [&] {
      std::lock_guard lock(p->mu);
      if (!p->reaped) ::kill(-p->pid, SIGKILL);
    });
    // Wait for the end without reaping, so the pid stays ours until the caller's lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    return true;
  }
  int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool ended = false;
  {
    std::stop_callback wake(st, [stop] {
      uint64_t one = 1;
      (void)!::write(stop, &one, sizeof one);
    });
    while (true) {
      pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop, POLLIN, 0}};
      int r = ::poll(fds, stop >= 0 ? 2 : 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0 && (fds[0].revents & POLLIN)) ended = true;
      break;
    }
  }
  ::close(pidfd);
  if (stop >= 0) ::close(stop);
  return ended;
}

void WaitProcess(const std::shared_ptr<PTY::Impl>& p, std::stop_token stop) {
  if (!AwaitEnd(p, stop)) return;
  ExitStatus st;
  {
    std::lock_guard lock(p->mu);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(p->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    p->reaped = true;
    if (r < 0) {
      st.Err = SysError("wait", errno);
    } else {
      st.Code = CodeOf(status);
    }
  }
  p->exit.Set(std::move(st));
}

}  // namespace

base::Result<std::unique_ptr<PTY>> Start(Options o) {
  Normalise(o);
  bool nul = HasNul(o.Path) || HasNul(o.Dir);
  for (const std::string& a : o.Args) nul = nul || HasNul(a);
  if (o.Env) {
    for (const std::string& e : *o.Env) nul = nul || HasNul(e);
  }
  if (nul) return base::Failf("pty: starting {}: invalid argument (NUL byte)", o.Path);

  // Everything the child needs is built before fork: it may not allocate.
  std::vector<char*> argv;
  argv.push_back(o.Path.data());  // the program's path stands for Args[0]
  for (size_t i = 1; i < o.Args.size(); ++i) argv.push_back(o.Args[i].data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (o.Env) {
    for (std::string& e : *o.Env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  auto impl = std::make_shared<PTY::Impl>();
  impl->fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (impl->fd < 0) return Fail(SysError("posix_openpt", errno));
  if (::grantpt(impl->fd) != 0 || ::unlockpt(impl->fd) != 0) return Fail(SysError("unlockpt", errno));
  char name[128];
  if (::ptsname_r(impl->fd, name, sizeof name) != 0) return Fail(SysError("ptsname", errno));
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return Fail(SysError(fmt::format("open {}", name), errno));
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(o.Cols);
  ws.ws_row = static_cast<unsigned short>(o.Rows);
  ws.ws_xpixel = static_cast<unsigned short>(std::clamp(o.Width, 0, 65535));
  ws.ws_ypixel = static_cast<unsigned short>(std::clamp(o.Height, 0, 65535));
  ::ioctl(slave, TIOCSWINSZ, &ws);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(slave);
    return Fail(SysError("pipe", e));
  }
  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0) {
    int e = errno;
    ::close(slave);
    ::close(report[0]);
    ::close(report[1]);
    return Fail(SysError("eventfd", e));
  }

  struct rlimit rl {};
  int max_fd = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536) {
    max_fd = static_cast<int>(rl.rlim_cur) - 1;
  }
  ChildPlan plan{o.Path.c_str(),
                 argv.data(),
                 o.Env ? envp.data() : environ,
                 o.Dir.empty() ? nullptr : o.Dir.c_str(),
                 slave,
                 report[1],
                 max_fd};

  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) RunChild(plan);
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(slave);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Fail(SysError("fork", fork_errno));
  }

  // The pipe closes on a successful exec; a record in it is the child's failure.
  ChildFailure failure{};
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(report[0]);
  if (got == sizeof failure) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string reason = SystemText(failure.code);
    switch (static_cast<Stage>(failure.stage)) {
      case Stage::kSetsid:
        reason = "setsid: " + reason;
        break;
      case Stage::kControllingTerminal:
        reason = "controlling terminal: " + reason;
        break;
      case Stage::kChdir:
        reason = fmt::format("chdir {}: {}", o.Dir, reason);
        break;
      case Stage::kExec:
        break;
    }
    return Fail(Error(fmt::format("pty: starting {}: {}", o.Path, reason)).WithCode(failure.code));
  }

  ::fcntl(impl->fd, F_SETFL, ::fcntl(impl->fd, F_GETFL) | O_NONBLOCK);
  impl->pid = pid;
  tasks::Go([impl](std::stop_token st) { WaitProcess(impl, st); });
  return std::make_unique<PTY>(impl);
}

PTY::~PTY() { Close(); }

base::Result<size_t> PTY::Read(std::span<char> buffer) {
  if (buffer.empty()) return size_t{0};
  int fd, wake;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->fd < 0) {
      // Hung up: what the console still held, then the end of the stream.
      size_t n = std::min(buffer.size(), impl_->tail.size());
      std::copy_n(impl_->tail.begin(), n, buffer.begin());
      impl_->tail.erase(0, n);
      return n;
    }
    ++impl_->users;
    fd = impl_->fd;
    wake = impl_->wake;
  }
  base::Result<size_t> result = size_t{0};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      // Read coalescing: the line discipline hands out a few kilobytes per read while a fast
      // program keeps writing; what is already there is read on (without waiting) until the
      // buffer is full, so the emulator gets one large write instead of many small ones, each of
      // which takes the terminal's lock and asks for a frame.
      size_t got = static_cast<size_t>(n);
      while (got < buffer.size()) {
        ssize_t more = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (more > 0) {
          got += static_cast<size_t>(more);
        } else if (more < 0 && errno == EINTR) {
          continue;
        } else {
          break;  // nothing more now, or the end: the next call reports the end
        }
      }
      result = got;
      break;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EIO) break;  // every holder of the terminal is gone: the end of the stream
    if (errno != EAGAIN) {
      result = Fail(SysError("read", errno));
      break;
    }
    // Nothing pending: after Close that is the end; otherwise wait for output or Close.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno != EINTR) {
      result = Fail(SysError("poll", errno));
      break;
    }
    if (r > 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & (POLLIN | POLLHUP))) break;
  }
  impl_->Leave();
  return result;
}

base::Status PTY::Write(std::string_view data) {
  int fd, wake;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed || impl_->fd < 0) return Fail("pty: closed");
    ++impl_->users;
    fd = impl_->fd;
    wake = impl_->wake;
  }
  base::Status result;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      result = Fail(SysError("write", errno));
      break;
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno != EINTR) {
      result = Fail(SysError("poll", errno));
      break;
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      result = Fail("pty: closed");
      break;
    }
  }
  impl_->Leave();
  return result;
}

base::Result<size_t> PTY::TryWrite(std::string_view data) {
  int fd;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed || impl_->fd < 0) return Fail("pty: closed");
    ++impl_->users;
    fd = impl_->fd;
  }
  base::Result<size_t> result = size_t{0};
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) result = Fail(SysError("write", errno));
    break;
  }
  if (result) result = done;
  impl_->Leave();
  return result;
}

base::Status PTY::Resize(int cols, int rows, int width, int height) {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed || impl_->fd < 0) return Fail("pty: closed");
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(ClampCells(cols));
  ws.ws_row = static_cast<unsigned short>(ClampCells(rows));
  ws.ws_xpixel = static_cast<unsigned short>(std::clamp(width, 0, 65535));
  ws.ws_ypixel = static_cast<unsigned short>(std::clamp(height, 0, 65535));
  if (::ioctl(impl_->fd, TIOCSWINSZ, &ws) != 0) return Fail(SysError("TIOCSWINSZ", errno));
  return base::Ok();
}

ExitStatus PTY::Wait() { return impl_->exit.Wait(); }
std::optional<ExitStatus> PTY::Wait(std::stop_token st) { return impl_->exit.Wait(st); }
bool PTY::WaitExited(std::chrono::milliseconds limit) { return impl_->exit.WaitFor(limit); }
bool PTY::Exited() { return impl_->exit.Done(); }
int PTY::Pid() const { return impl_->pid; }

void PTY::Kill() {
  std::lock_guard lock(impl_->mu);
  if (impl_->reaped || impl_->pid <= 0) return;
  // The child leads its own session and process group; while it is unreaped neither id can be
  // reused, so the group and the pid are still the ones we made.
  ::kill(-impl_->pid, SIGKILL);
  ::kill(impl_->pid, SIGKILL);
}

base::Status PTY::Close() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return base::Ok();
  impl_->closed = true;
  uint64_t one = 1;
  if (impl_->wake >= 0) (void)!::write(impl_->wake, &one, sizeof one);
  // Hang the terminal up now, or let the last Read or Write inside it do so.
  if (impl_->users == 0) impl_->HangUp();
  return base::Ok();
}

std::vector<std::string> ShellCommand(const std::vector<std::string>& command) {
  const char* shell = ::getenv("SHELL");
  return PosixShellCommand(command, shell ? shell : "");
}

}  // namespace navo::plugins::terminal::pty
