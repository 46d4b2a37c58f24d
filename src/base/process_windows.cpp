// Child processes on Windows: CreateProcessW without a console window, a command line quoted by
// the C runtime's rules, a job object per child so that a kill ends the whole tree, and pipes
// read by threads so that feeding stdin and collecting output can never wait on each other.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/process_internal.h"
#include "base/strings.h"
#include "base/wide.h"

namespace base {

// Defined in file_windows.cpp: "<op> <path>: <system text>" with the kind of a Windows error code.
Error WinPathError(std::string_view op, std::string_view path, unsigned long code);

namespace {

using internal::EndError;
using internal::EndReason;
using internal::ExecError;

// The system's text of an error code, without the "<op> <path>: " of a path error.
std::string SystemText(DWORD code) {
  Error e = WinPathError("", "", code);
  std::string_view m = e.Message();
  return std::string(m.substr(std::min<size_t>(m.size(), 3)));  // drops " : "
}

void CloseHandleOnce(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

// ---- command lines -------------------------------------------------------------------------

// One argument quoted so that the C runtime's parser (CommandLineToArgvW, the MSVCRT startup)
// gives it back unchanged: quotes around it when it has blanks or is empty; a backslash before
// every '"'; backslashes doubled only where they precede a '"' (also the closing one).
void AppendQuotedArg(std::string& out, std::string_view s) {
  if (s.empty()) {
    out += "\"\"";
    return;
  }
  const bool blanks = s.find_first_of(" \t\n\v") != std::string_view::npos;
  const bool specials = s.find_first_of("\"\\") != std::string_view::npos;
  if (!blanks && !specials) {
    out += s;
    return;
  }
  if (blanks) out += '"';
  size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (blanks) {
    out.append(slashes, '\\');
    out += '"';
  }
}

// The whole command line. The program name (argv[0]) is read by different rules: everything up
// to the next quote when it starts with one, else up to the first blank, with no escapes; so it is
// quoted when it has blanks and cannot hold a quote at all.
Result<std::string> CommandLine(const std::vector<std::string>& argv) {
  for (const std::string& a : argv) {
    if (a.find('\0') != std::string::npos) return Fail(ExecError(argv[0], "argument contains a NUL byte"));
  }
  const std::string& name = argv[0];
  if (name.find('"') != std::string::npos) return Fail(ExecError(name, "program name contains a quote"));
  std::string line;
  if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
    line = "\"" + name + "\"";
  } else {
    line = name;
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    AppendQuotedArg(line, argv[i]);
  }
  return line;
}

bool IsBatchFile(std::string_view path) {
  std::string ext = ToLowerASCII(winpath::Ext(path));
  return ext == ".bat" || ext == ".cmd";
}

// CreateProcess runs .bat and .cmd files through cmd.exe, which parses the command line again
// with its own metacharacters (& | < > ^ % ! and quotes), so an argument could run commands of
// its own. Arguments that could do so are refused instead of being passed.
Status CheckBatchArgs(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].find_first_of("\"%!^&|<>()\r\n") != std::string::npos) {
      return Fail(
          ExecError(argv[0], fmt::format("batch file argument cannot be passed safely: {}", Quote(argv[i]))));
    }
  }
  return Ok();
}

// ---- environment ---------------------------------------------------------------------------

// The UTF-16 block CreateProcessW takes: "K=v\0K=v\0\0". Keys are unique ignoring case (the
// last entry wins), and SYSTEMROOT is kept from this process when the caller left it out, as
// Windows' own libraries fail to load without it.
Result<std::wstring> EnvironmentBlock(const Env& env) {
  Env unique;
  for (const std::string& e : env) {
    if (e.find('\0') != std::string::npos) return Fail("exec: environment entry contains a NUL byte");
    std::string_view key = EnvKey(e);
    if (key.size() == e.size()) continue;  // not KEY=value
    EnvSet(unique, key, std::string_view(e).substr(key.size() + 1));
  }
  if (!EnvGet(unique, "SYSTEMROOT")) {
    if (auto root = GetEnv("SYSTEMROOT")) unique.push_back("SYSTEMROOT=" + *root);
  }
  std::wstring block;
  for (const std::string& e : unique) {
    block += Wide(e);
    block += L'\0';
  }
  if (unique.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// ---- finding programs ----------------------------------------------------------------------

std::vector<std::string> PathExts() {
  std::vector<std::string> exts;
  if (auto v = GetEnv("PATHEXT")) {
    for (std::string e : Split(ToLowerASCII(*v), ";")) {
      if (e.empty()) continue;
      if (e[0] != '.') e = "." + e;
      exts.push_back(std::move(e));
    }
  }
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
  return exts;
}

// 0 when file is something that can be run (exists and is not a folder), else the error code.
DWORD CheckExecutable(const std::string& file) {
  auto st = Stat(file);
  if (!st) {
    int code = CodeOf(st.error());
    return code != 0 ? static_cast<DWORD>(code) : ERROR_FILE_NOT_FOUND;
  }
  if (st->IsDir()) return ERROR_ACCESS_DENIED;
  return 0;
}

bool HasExt(std::string_view file) {
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  size_t sep = file.find_last_of(":\\/");
  return sep == std::string_view::npos || sep < dot;
}

// Go's findExecutable for Windows: the name as given when it has an extension, else the name
// with each PATHEXT extension.
std::optional<std::string> FindExecutable(const std::string& file, const std::vector<std::string>& exts) {
  if (HasExt(file) && CheckExecutable(file) == 0) return file;
  for (const std::string& e : exts) {
    std::string f = file + e;
    if (CheckExecutable(f) == 0) return f;
  }
  return std::nullopt;
}

// PATH entries; an entry may be quoted to hold ";" (filepath.SplitList on Windows).
std::vector<std::string> SplitPathList(std::string_view list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::string cur;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(std::move(cur));
  return out;
}

bool HasSeparatorOrVolume(std::string_view name) {
  return name.find_first_of(":\\/") != std::string_view::npos;
}

// ---- starting ------------------------------------------------------------------------------

// Process creation hands inheritable handles to the child; holding this lock while the child's
// ends exist keeps a second, concurrent start from inheriting them too (its pipes would then never
// report end of stream).
std::mutex& SpawnMutex() {
  static std::mutex mu;
  return mu;
}

struct Launched {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  HANDLE in = nullptr;   // parent's write end of the child's stdin
  HANDLE out = nullptr;  // parent's read ends
  HANDLE err = nullptr;
};

// Handles closed unless released: the child's ends and, on failure, the parent's.
struct HandleSet {
  std::vector<HANDLE*> owned;
  ~HandleSet() {
    for (HANDLE* h : owned) CloseHandleOnce(*h);
  }
};

Status MakePipe(HANDLE& parent_end, HANDLE& child_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 1 << 16)) return Fail(WinPathError("pipe", "", ::GetLastError()));
  parent_end = child_reads ? w : r;
  child_end = child_reads ? r : w;
  ::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
  return Ok();
}

Status OpenNul(HANDLE& h, bool for_reading) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  h = ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    h = nullptr;
    return Fail(WinPathError("open", "NUL", ::GetLastError()));
  }
  return Ok();
}

// The program to run for argv[0]: a name without separators is looked up on PATH; a relative
// path with a working folder is taken relative to that folder, as the child will see it.
Result<std::string> ResolveProgram(const Command& cmd) {
  const std::string& name = cmd.argv[0];
  if (!HasSeparatorOrVolume(name)) return LookPath(name);
  std::string file = name;
  if (!cmd.dir.empty() && !winpath::IsAbs(file) && winpath::VolumeName(file).empty() &&
      !winpath::IsSeparator(file[0])) {
    file = filepath::Join(cmd.dir, file);
  }
  if (auto found = FindExecutable(file, PathExts())) return *found;
  DWORD code = CheckExecutable(file);
  Error cause = WinPathError("stat", file, code != 0 ? code : ERROR_FILE_NOT_FOUND);
  return Fail(Error(ExecError(name, cause.Message()), cause));
}

Result<Launched> Launch(const Command& cmd, bool pipe_in, bool pipe_out, bool pipe_err) {
  if (cmd.argv.empty()) return Fail("exec: no command");
  if (!cmd.dir.empty()) {
    auto st = Stat(cmd.dir);
    if (!st) return Fail(WinPathError("chdir", cmd.dir, static_cast<DWORD>(CodeOf(st.error()))));
    if (!st->IsDir()) return Fail(WinPathError("chdir", cmd.dir, ERROR_DIRECTORY));
  }
  const std::string path = TRY(ResolveProgram(cmd));
  if (IsBatchFile(path)) TRY(CheckBatchArgs(cmd.argv));
  std::wstring line = Wide(TRY(CommandLine(cmd.argv)));
  std::optional<std::wstring> env;
  if (cmd.env) env = TRY(EnvironmentBlock(*cmd.env));
  const std::wstring wpath = Wide(path);
  const std::wstring wdir = Wide(cmd.dir);

  Launched l;
  HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
  HandleSet child_ends{{&child_in, &child_out, &child_err}};
  HandleSet parent_ends{{&l.in, &l.out, &l.err, &l.process, &l.job}};

  std::lock_guard spawn_lock(SpawnMutex());
  if (pipe_in) {
    TRY(MakePipe(l.in, child_in, true));
  } else {
    TRY(OpenNul(child_in, true));
  }
  if (pipe_out) {
    TRY(MakePipe(l.out, child_out, false));
  } else {
    TRY(OpenNul(child_out, false));
  }
  if (pipe_err) {
    TRY(MakePipe(l.err, child_err, false));
  } else {
    TRY(OpenNul(child_err, false));
  }

  // Only these three handles are inherited, whatever else is inheritable in this process.
  HANDLE inherit[3] = {child_in, child_out, child_err};
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  bool have_attrs = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) != 0;
  if (have_attrs && !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                 sizeof inherit, nullptr, nullptr)) {
    ::DeleteProcThreadAttributeList(attrs);
    have_attrs = false;
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in;
  si.StartupInfo.hStdOutput = child_out;
  si.StartupInfo.hStdError = child_err;
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (have_attrs) {
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    si.StartupInfo.cb = sizeof si.StartupInfo;
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = ::CreateProcessW(wpath.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                             env ? static_cast<void*>(env->data()) : nullptr,
                             wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  DWORD create_error = ok ? 0 : ::GetLastError();
  if (have_attrs) ::DeleteProcThreadAttributeList(attrs);
  if (!ok) return Fail(WinPathError("fork/exec", path, create_error));

  // The job ends the child and everything it starts on Kill, on a timeout, on cancellation, and
  // when this process goes away (KILL_ON_JOB_CLOSE).
  l.process = pi.hProcess;
  l.pid = pi.dwProcessId;
  l.job = ::CreateJobObjectW(nullptr, nullptr);
  if (l.job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(l.job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
        !::AssignProcessToJobObject(l.job, l.process)) {
      // Without a job (an old system refusing nested jobs) Kill ends the child alone.
      CloseHandleOnce(l.job);
    }
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  parent_ends.owned.clear();
  return l;
}

class WinChild final : public internal::EndingChild {
 public:
  WinChild(const Command& cmd, Launched l)
      : EndingChild(cmd), process_(l.process), job_(l.job), pid_(l.pid), in_(l.in), out_(l.out), err_(l.err) {
    WatchForEnd(cmd);
  }

  ~WinChild() override {
    StopWatching();
    KillUnlessWaited();
    {
      std::lock_guard lock(in_mu_);
      CloseHandleOnce(in_);
    }
    CloseHandleOnce(out_);
    CloseHandleOnce(err_);
    if (!waited_) ::WaitForSingleObject(process_, INFINITE);
    CloseHandleOnce(process_);
    CloseHandleOnce(job_);
  }

  Status Write(std::string_view data) override {
    std::lock_guard lock(in_mu_);
    if (in_ == nullptr) return Fail(Error("write |1: file already closed"));
    while (!data.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
      DWORD wrote = 0;
      if (!::WriteFile(in_, data.data(), chunk, &wrote, nullptr)) {
        DWORD code = ::GetLastError();
        return Fail(Error(fmt::format("write |1: {}", SystemText(code))).WithCode(static_cast<int>(code)));
      }
      data.remove_prefix(wrote);
    }
    return Ok();
  }

  void CloseStdin() override {
    std::lock_guard lock(in_mu_);
    CloseHandleOnce(in_);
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
    {
      // Streams the caller never read are drained and discarded so that the child cannot block
      // on a full pipe; streams the caller reads stay the caller's.
      std::jthread drain_out, drain_err;
      if (!out_owned_ && out_ != nullptr) drain_out = std::jthread([h = out_] { Discard(h); });
      if (!err_owned_ && err_ != nullptr) drain_err = std::jthread([h = err_] { Discard(h); });
      ::WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    bool killed = false;
    EndReason reason = FinishWait([&] { killed = killed_; });
    if (reason != EndReason::kNone) return Fail(EndError(name_, reason));
    ProcessResult r;
    r.exit_code = killed ? -1 : static_cast<int>(code);
    return r;
  }

  void Kill() override {
    std::lock_guard lock(mu_);
    if (waited_) return;
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) killed_ = true;
    KillLocked();
  }

  int Pid() const override { return static_cast<int>(pid_); }

 private:
  // Caller holds mu_. The job holds the child and what it started; without one, the child alone.
  void KillLocked() override {
    if (job_ != nullptr) {
      ::TerminateJobObject(job_, 1);
    } else {
      ::TerminateProcess(process_, 1);
    }
  }

  static Result<std::string> ReadSome(HANDLE h, size_t n) {
    if (h == nullptr) return std::string();
    std::string buf(std::clamp<size_t>(n, 1, 1 << 24), '\0');
    DWORD got = 0;
    if (!::ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::string();
      return Fail(Error(fmt::format("read |0: {}", SystemText(code))).WithCode(static_cast<int>(code)));
    }
    buf.resize(got);
    return buf;
  }

  static void Discard(HANDLE h) {
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
    }
  }

  HANDLE process_;
  HANDLE job_;
  DWORD pid_;
  std::mutex in_mu_;  // guards in_; held across a blocking write so CloseStdin cannot race it
  HANDLE in_;
  HANDLE out_;
  HANDLE err_;
  std::atomic<bool> out_owned_{false};
  std::atomic<bool> err_owned_{false};
  bool killed_ = false;  // guarded by mu_: Kill ended a running child (exit code -1)
};

}  // namespace

Env Environ() {
  Env env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  for (const wchar_t* p = block; *p != L'\0';) {
    std::wstring_view entry(p);
    env.push_back(Narrow(entry));
    p += entry.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

Result<std::string> LookPathIn(std::string_view name, std::string_view path_value) {
  const std::string file(name);
  const std::vector<std::string> exts = PathExts();
  if (HasSeparatorOrVolume(file)) {
    if (auto found = FindExecutable(file, exts)) return *found;
    DWORD code = CheckExecutable(file);
    Error cause = WinPathError("stat", file, code != 0 ? code : ERROR_FILE_NOT_FOUND);
    return Fail(Error(ExecError(name, cause.Message()), cause));
  }
  for (const std::string& dir : SplitPathList(path_value)) {
    if (dir.empty()) continue;  // as PowerShell does
    if (auto found = FindExecutable(filepath::Join(dir, file), exts)) {
      if (!filepath::IsAbs(*found)) {
        return Fail(ExecError(name, "cannot run executable found relative to current directory"));
      }
      return *found;
    }
  }
  // Windows itself would also run a program from the current folder; letting the folder decide
  // what runs is refused, as Go does.
  if (!GetEnv("NoDefaultCurrentDirectoryInExePath") && FindExecutable(filepath::Join(".", file), exts)) {
    return Fail(ExecError(name, "cannot run executable found relative to current directory"));
  }
  return Fail(ExecError(name, "executable file not found in $PATH"));
}

Result<std::string> LookPath(std::string_view name) { return LookPathIn(name, GetEnv("PATH").value_or("")); }

Result<ProcessResult> Run(const Command& cmd) {
  TRY(internal::CheckStartable(cmd));
  Launched l = TRY(Launch(cmd, cmd.stdin_data.has_value(), true, true));
  WinChild child(cmd, l);
  ProcessResult result;
  result.out.reserve(cmd.output_limit > 0
                         ? std::min(cmd.output_reserve, static_cast<size_t>(cmd.output_limit))
                         : cmd.output_reserve);
  {
    // One thread per stream: the child may fill stdout while its stdin is still being fed.
    std::jthread writer;
    if (cmd.stdin_data) {
      writer = std::jthread([&] {
        // A child that stops reading ends the write (broken pipe); the rest is dropped, as Go does.
        (void)child.Write(*cmd.stdin_data);
        child.CloseStdin();
      });
    }
    std::jthread errors([&] {
      while (true) {
        auto chunk = child.ReadErr(65536);
        if (!chunk || chunk->empty()) break;
        result.err += *chunk;
      }
    });
    while (true) {
      auto chunk = child.ReadOut(65536);
      if (!chunk || chunk->empty()) break;
      std::string_view take = *chunk;
      if (cmd.output_limit > 0) {
        size_t room = result.out.size() < static_cast<size_t>(cmd.output_limit)
                          ? static_cast<size_t>(cmd.output_limit) - result.out.size()
                          : 0;
        if (take.size() > room) {
          take = take.substr(0, room);
          result.out_truncated = true;
        }
      }
      result.out.append(take);
      if (cmd.on_output && !take.empty()) cmd.on_output(result.out);
    }
  }
  ProcessResult ended = TRY(child.Wait());
  ended.out = std::move(result.out);
  ended.err = std::move(result.err);
  ended.out_truncated = result.out_truncated;
  return ended;
}

Result<std::unique_ptr<Child>> Start(const Command& cmd, const StartOptions& options) {
  TRY(internal::CheckStartable(cmd));
  if (options.stdio_fd >= 0) return Fail(kNotSupported);
  Launched l = TRY(Launch(cmd, options.pipe_stdin, options.pipe_stdout, options.pipe_stderr));
  std::unique_ptr<Child> child = std::make_unique<WinChild>(cmd, l);
  return child;
}

}  // namespace base
