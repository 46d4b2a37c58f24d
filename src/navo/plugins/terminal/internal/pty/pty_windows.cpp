// Windows pseudo consoles (ConPTY, Windows 10 1809 or later). The three pseudo-console calls are
// looked up in kernel32 at run time, so the program still starts on a system without them and
// Start answers "pty: ConPTY needs Windows 10 1809 or later".
//
// The console's own pipe ends are closed as soon as the console exists. The child gets invalid
// standard handles and inherits nothing. It starts suspended and runs only once it is in a job
// object of its own, so everything it starts is in the job too and Kill ends the whole tree (as
// the POSIX side signals the child's process group). A waiter task waits on the process handle
// and closes it under the lock, so Kill (under the same lock) never terminates a recycled handle.
// Close closes the input at once and runs ClosePseudoConsole on a background task, which may
// block until the reader has drained the output; the output pipe is closed after it, once no Read
// is inside it.
#include <windows.h>

#include <mutex>
#include <stop_token>

#include "base/strings.h"
#include "base/wide.h"
#include "navo/plugins/terminal/internal/pty/common.h"
#include "navo/plugins/terminal/internal/pty/pty.h"
#include "navo/plugins/terminal/internal/tasks/tasks.h"

namespace navo::plugins::terminal::pty {

namespace {

using base::Error;
using base::Fail;

using Console = void*;
using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, Console*);
using ResizeFn = HRESULT(WINAPI*)(Console, COORD);
using CloseFn = void(WINAPI*)(Console);

constexpr DWORD_PTR kPseudoConsoleAttribute = 0x20016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

struct ConPTY {
  CreateFn create = nullptr;
  ResizeFn resize = nullptr;
  CloseFn close = nullptr;
};

const ConPTY& Functions() {
  static const ConPTY f = [] {
    ConPTY c;
    HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
    if (k != nullptr) {
      c.create =
          reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(k, "CreatePseudoConsole")));
      c.resize =
          reinterpret_cast<ResizeFn>(reinterpret_cast<void*>(::GetProcAddress(k, "ResizePseudoConsole")));
      c.close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(::GetProcAddress(k, "ClosePseudoConsole")));
    }
    if (c.create == nullptr || c.resize == nullptr || c.close == nullptr) c = ConPTY{};
    return c;
  }();
  return f;
}

// The size as a console coordinate, each part clamped to 1..32767.
COORD Coord(int cols, int rows) {
  return COORD{static_cast<SHORT>(ClampCells(cols)), static_cast<SHORT>(ClampCells(rows))};
}

void CloseHandleOnce(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

using base::Wide;

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

struct PTY::Impl {
  std::mutex mu;  // guards everything below but pid and exit (a leaf lock)
  Console console = nullptr;
  HANDLE in = INVALID_HANDLE_VALUE;   // "conpty-in": writable end of the input pipe
  HANDLE out = INVALID_HANDLE_VALUE;  // "conpty-out": readable end of the output pipe
  HANDLE process = INVALID_HANDLE_VALUE;
  HANDLE job = nullptr;  // holds the process and what it starts; none if the system refused one
  DWORD pid = 0;
  int readers = 0, writers = 0;
  bool closed = false;    // Close ran: writes and resizes fail
  bool out_done = false;  // ClosePseudoConsole returned: out closes once no Read is inside it
  ExitSignal exit;

  // Reached with a console only when Start failed after creating it: the pipes go first, so
  // ClosePseudoConsole cannot block on output nobody reads.
  ~Impl() {
    CloseHandleOnce(in);
    CloseHandleOnce(out);
    if (console != nullptr) Functions().close(console);
    CloseHandleOnce(process);
    if (job != nullptr) ::CloseHandle(job);
  }
};

namespace {

base::Status Spawn(PTY::Impl& p, const Options& o) {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    return Fail(SysError("InitializeProcThreadAttributeList", static_cast<int>(::GetLastError())));
  }
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~ListGuard() { ::DeleteProcThreadAttributeList(l); }
  } guard{list};
  if (!::UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, p.console, sizeof(p.console), nullptr,
                                   nullptr)) {
    return Fail(SysError("UpdateProcThreadAttribute", static_cast<int>(::GetLastError())));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
  si.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
  si.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
  si.lpAttributeList = list;

  std::string line = commandLine(o.Path, o.Args);
  if (HasNul(line) || HasNul(o.Dir))
    return base::Failf("pty: starting {}: invalid argument (NUL byte)", o.Path);
  std::wstring wline = Wide(line);
  std::wstring wdir = Wide(o.Dir);
  std::u16string block;
  if (o.Env) block = TRY(environmentBlock(*o.Env));

  PROCESS_INFORMATION pi{};
  BOOL ok = ::CreateProcessW(nullptr, wline.data(), nullptr, nullptr, FALSE,
                             EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                             o.Env ? static_cast<void*>(block.data()) : nullptr,
                             o.Dir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  if (!ok) {
    DWORD code = ::GetLastError();
    return Fail(Error(fmt::format("pty: starting {}: {}", o.Path, SystemText(static_cast<int>(code))))
                    .WithCode(static_cast<int>(code)));
  }
  p.process = pi.hProcess;
  p.pid = pi.dwProcessId;
  // The job is joined while the child is still suspended, before it can start anything. It has no
  // kill-on-close limit: closing the PTY leaves the processes to the console's hang-up, as on
  // POSIX. Without a job (a system refusing one) Kill ends the child alone.
  p.job = ::CreateJobObjectW(nullptr, nullptr);
  if (p.job != nullptr && !::AssignProcessToJobObject(p.job, p.process)) {
    ::CloseHandle(p.job);
    p.job = nullptr;
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  return base::Ok();
}

// Waits for the process to end, or for `st` to ask the waiter to stop (the plug-in's tasks are
// stopped at process exit): then the process is left running and its handle open.
void WaitProcess(const std::shared_ptr<PTY::Impl>& p, std::stop_token stop) {
  ExitStatus st;
  HANDLE h;
  {
    std::lock_guard lock(p->mu);
    h = p->process;
  }
  // The handle stays open until this task closes it below, so waiting on it outside the lock
  // is safe.
  HANDLE stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD r;
  {
    std::stop_callback wake(stop, [stopped] {
      if (stopped != nullptr) ::SetEvent(stopped);
    });
    HANDLE handles[2] = {h, stopped};
    r = ::WaitForMultipleObjects(stopped != nullptr ? 2 : 1, handles, FALSE, INFINITE);
  }
  if (stopped != nullptr) ::CloseHandle(stopped);
  if (r == WAIT_OBJECT_0 + 1) return;
  if (r == WAIT_FAILED) {
    st.Err = SysError("wait", static_cast<int>(::GetLastError()));
  } else {
    DWORD code = 0;
    if (::GetExitCodeProcess(h, &code)) {
      st.Code = code;
    } else {
      st.Err = SysError("GetExitCodeProcess", static_cast<int>(::GetLastError()));
    }
  }
  {
    std::lock_guard lock(p->mu);
    CloseHandleOnce(p->process);
  }
  p->exit.Set(std::move(st));
}

}  // namespace

base::Result<std::unique_ptr<PTY>> Start(Options o) {
  Normalise(o);
  const ConPTY& f = Functions();
  if (f.create == nullptr) return Fail("pty: ConPTY needs Windows 10 1809 or later");

  HANDLE in_read = INVALID_HANDLE_VALUE, in_write = INVALID_HANDLE_VALUE;
  HANDLE out_read = INVALID_HANDLE_VALUE, out_write = INVALID_HANDLE_VALUE;
  if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) {
    DWORD code = ::GetLastError();
    return Fail(Error("pty: " + SystemText(static_cast<int>(code))).WithCode(static_cast<int>(code)));
  }
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) {
    DWORD code = ::GetLastError();
    CloseHandleOnce(in_read);
    CloseHandleOnce(in_write);
    return Fail(Error("pty: " + SystemText(static_cast<int>(code))).WithCode(static_cast<int>(code)));
  }

  auto impl = std::make_shared<PTY::Impl>();
  Console console = nullptr;
  HRESULT hr = f.create(Coord(o.Cols, o.Rows), in_read, out_write, 0, &console);
  CloseHandleOnce(in_read);  // the console holds its own ends now
  CloseHandleOnce(out_write);
  if (FAILED(hr)) {
    CloseHandleOnce(in_write);
    CloseHandleOnce(out_read);
    return Fail(SysError("CreatePseudoConsole", static_cast<int>(hr)));
  }
  impl->console = console;
  impl->in = in_write;
  impl->out = out_read;

  if (auto s = Spawn(*impl, o); !s) return Fail(s.error());  // ~Impl closes console and pipes

  tasks::Go([impl](std::stop_token st) { WaitProcess(impl, st); });
  return std::make_unique<PTY>(impl);
}

PTY::~PTY() { Close(); }

base::Result<size_t> PTY::Read(std::span<char> buffer) {
  if (buffer.empty()) return size_t{0};
  HANDLE out;
  {
    std::lock_guard lock(impl_->mu);
    if (!Valid(impl_->out)) return size_t{0};
    ++impl_->readers;
    out = impl_->out;
  }
  base::Result<size_t> result = size_t{0};
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  if (::ReadFile(out, buffer.data(), want, &got, nullptr)) {
    result = static_cast<size_t>(got);
  } else {
    DWORD code = ::GetLastError();
    if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
      result = Fail(SysError("read conpty-out", static_cast<int>(code)));
    }
  }
  std::lock_guard lock(impl_->mu);
  if (--impl_->readers == 0 && impl_->out_done) CloseHandleOnce(impl_->out);
  return result;
}

base::Status PTY::Write(std::string_view data) {
  HANDLE in;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed || !Valid(impl_->in)) return Fail("pty: closed");
    ++impl_->writers;
    in = impl_->in;
  }
  base::Status result;
  while (!data.empty()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!::WriteFile(in, data.data(), chunk, &wrote, nullptr)) {
      DWORD code = ::GetLastError();
      result = Fail(SysError("write conpty-in", static_cast<int>(code)));
      break;
    }
    data.remove_prefix(wrote);
  }
  std::lock_guard lock(impl_->mu);
  if (--impl_->writers == 0 && impl_->closed) CloseHandleOnce(impl_->in);
  if (!result && impl_->closed) return Fail("pty: closed");
  return result;
}

base::Result<size_t> PTY::TryWrite(std::string_view /*data*/) {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed || !Valid(impl_->in)) return Fail("pty: closed");
  return size_t{0};  // the pipe's writes wait for the console: the caller uses Write
}

base::Status PTY::Resize(int cols, int rows, int /*width*/, int /*height*/) {
  std::lock_guard lock(impl_->mu);
  if (impl_->console == nullptr) return Fail("pty: closed");
  HRESULT hr = Functions().resize(impl_->console, Coord(cols, rows));
  if (FAILED(hr)) return Fail(SysError("ResizePseudoConsole", static_cast<int>(hr)));
  return base::Ok();
}

ExitStatus PTY::Wait() { return impl_->exit.Wait(); }
std::optional<ExitStatus> PTY::Wait(std::stop_token st) { return impl_->exit.Wait(st); }
bool PTY::WaitExited(std::chrono::milliseconds limit) { return impl_->exit.WaitFor(limit); }
bool PTY::Exited() { return impl_->exit.Done(); }
int PTY::Pid() const { return static_cast<int>(impl_->pid); }

// Every process in the job ends with code 1; without a job, the child alone.
void PTY::Kill() {
  std::lock_guard lock(impl_->mu);
  if (!Valid(impl_->process)) return;
  if (impl_->job != nullptr) {
    ::TerminateJobObject(impl_->job, 1);
  } else {
    ::TerminateProcess(impl_->process, 1);
  }
}

base::Status PTY::Close() {
  Console console;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return base::Ok();
    impl_->closed = true;
    console = impl_->console;
    impl_->console = nullptr;
    if (impl_->writers == 0) CloseHandleOnce(impl_->in);
  }
  if (console == nullptr) return base::Ok();
  // ClosePseudoConsole can block until the output is drained: the reader keeps receiving the
  // console's last output, and out is closed only after it.
  std::shared_ptr<Impl> impl = impl_;
  tasks::Go([impl, console](std::stop_token) {
    Functions().close(console);
    std::lock_guard lock(impl->mu);
    impl->out_done = true;
    if (impl->readers == 0) CloseHandleOnce(impl->out);
  });
  return base::Ok();
}

std::vector<std::string> ShellCommand(const std::vector<std::string>& command) { return command; }

}  // namespace navo::plugins::terminal::pty
