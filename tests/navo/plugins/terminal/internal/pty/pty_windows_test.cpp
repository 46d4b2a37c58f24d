// A real console program on a real pseudo console: "cmd.exe /c echo" read back, then the closed
// console refusing input and resizes. Where the system has no ConPTY the test is skipped with
// the reason, never passed. The processes that must be killed are this test program itself:
// started with PELKO_TEST_CHILD set, it sleeps (or starts a sleeping grandchild) before GoogleTest
// starts, so a kill ends every process the test made and nothing outlives the test.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "base/wide.h"
#include "navo/plugins/terminal/internal/pty/pty.h"

namespace navo::plugins::terminal::pty {
namespace {

using namespace std::chrono_literals;

// ---- the helper side -------------------------------------------------------------------------

// Modes: "sleep" sets the event named by PELKO_TEST_READY and sleeps until it is ended; "tree"
// starts this program again as a "sleep" grandchild (which sets the event) and sleeps.
[[noreturn]] void ChildMain(std::wstring_view mode) {
  if (mode == L"tree") {
    ::SetEnvironmentVariableW(L"PELKO_TEST_CHILD", L"sleep");
    std::wstring self = base::Wide(base::ExecutablePath().value_or(""));
    std::wstring line = L"grandchild";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
      ::ExitProcess(3);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::Sleep(INFINITE);
  }
  if (mode == L"sleep") {
    wchar_t name[128];
    DWORD n = ::GetEnvironmentVariableW(L"PELKO_TEST_READY", name, 128);
    HANDLE ready = n > 0 && n < 128 ? ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
    if (ready != nullptr) ::SetEvent(ready);
    ::Sleep(INFINITE);
  }
  ::ExitProcess(2);
}

// Runs before GoogleTest's main when this program was started as a helper.
[[maybe_unused]] const bool kIsChild = [] {
  wchar_t buf[32];
  DWORD n = ::GetEnvironmentVariableW(L"PELKO_TEST_CHILD", buf, 32);
  if (n == 0 || n >= 32) return false;
  ChildMain(std::wstring_view(buf, n));
}();

// ---- the tests -------------------------------------------------------------------------------

// An event of its own for one helper, set once the helper (the grandchild for "tree") runs.
struct Ready {
  std::wstring name;
  HANDLE event = nullptr;
  Ready() {
    static std::atomic<int> count{0};
    name = L"Local\\pelko-pty-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++count);
    event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  }
  ~Ready() {
    if (event != nullptr) ::CloseHandle(event);
  }
  bool Wait() const { return event != nullptr && ::WaitForSingleObject(event, 20000) == WAIT_OBJECT_0; }
};

// This program on a pseudo console as the helper `mode`.
Options Helper(std::string_view mode, const Ready& ready) {
  Options o;
  o.Path = base::ExecutablePath().value_or("");
  o.Args = {"child"};
  base::Env env = base::Environ();
  base::EnvSet(env, "PELKO_TEST_CHILD", mode);
  base::EnvSet(env, "PELKO_TEST_READY", base::Narrow(ready.name));
  o.Env = std::move(env);
  return o;
}

// A handle on a process the test did not start itself; a process still running at the end of the
// test is ended, so that it cannot outlive the test.
struct Process {
  HANDLE h = nullptr;
  explicit Process(HANDLE handle) : h(handle) {}
  Process(Process&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Process(const Process&) = delete;
  ~Process() {
    if (h == nullptr) return;
    if (::WaitForSingleObject(h, 0) == WAIT_TIMEOUT) ::TerminateProcess(h, 9);
    ::CloseHandle(h);
  }
};

// The running processes `parent` started: those naming it as their parent and created after it
// (a process whose parent had the same id before is older than the parent).
std::vector<Process> ChildrenOf(DWORD parent_id) {
  std::vector<Process> out;
  HANDLE parent = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent_id);
  if (parent == nullptr) return out;
  FILETIME parent_born{}, unused{};
  bool known = ::GetProcessTimes(parent, &parent_born, &unused, &unused, &unused) != 0;
  ::CloseHandle(parent);
  if (!known) return out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
    if (e.th32ParentProcessID != parent_id || e.th32ProcessID == parent_id) continue;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             e.th32ProcessID);
    if (h == nullptr) continue;
    FILETIME born{};
    if (::GetProcessTimes(h, &born, &unused, &unused, &unused) &&
        ::CompareFileTime(&born, &parent_born) >= 0) {
      out.emplace_back(h);
    } else {
      ::CloseHandle(h);  // not the parent's: left alone
    }
  }
  ::CloseHandle(snap);
  return out;
}

std::string SystemCmd() {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  std::string out;
  for (UINT i = 0; i < n; ++i) out.push_back(static_cast<char>(dir[i]));
  return out + "\\cmd.exe";
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine 8 now and then fails CreateProcess on a pseudo console with "Internal error"; a later start
// goes through. Real Windows gets no such allowance.
bool WineHiccup(const base::Error& e) { return e.Message().ends_with("Internal error."); }

base::Result<std::unique_ptr<PTY>> StartOnConsole(const Options& o) {
  auto started = Start(o);
  for (int i = 0; i < 3 && UnderWine() && !started && WineHiccup(started.error()); ++i) {
    started = Start(o);
  }
  return started;
}

// Why a start that failed is a skip and not a failure: a system without pseudo consoles, or
// Wine's hiccup that outlasted the retries; none for any other outcome.
std::optional<std::string> NoConsole(const base::Result<std::unique_ptr<PTY>>& started) {
  if (started) return std::nullopt;
  const std::string& m = started.error().Message();
  if (m == "pty: ConPTY needs Windows 10 1809 or later") return "this system has no pseudo console: " + m;
  if (UnderWine() && WineHiccup(started.error())) {
    return "Wine could not start a process on a pseudo console: " + m;
  }
  return std::nullopt;
}

TEST(PtyWindows, CmdEchoIsReadBack) {
  Options o;
  o.Path = SystemCmd();
  o.Args = {"cmd.exe", "/c", "echo", "pelko-conpty"};
  auto started = StartOnConsole(o);
  if (auto why = NoConsole(started)) GTEST_SKIP() << *why;
  ASSERT_TRUE(started) << started.error().Message();
  PTY& p = **started;
  std::string out;
  std::thread reader([&] {
    char buf[4096];
    while (true) {
      auto n = p.Read(buf);
      if (!n || *n == 0) break;
      out.append(buf, *n);
    }
  });
  bool exited = p.WaitExited(20s);
  if (!exited) p.Kill();  // the reader thread must still be joined
  EXPECT_TRUE(exited);
  EXPECT_EQ(p.Wait().Code, 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(p.Close());
  reader.join();
  EXPECT_TRUE(p.Close()) << "a second Close does nothing";
  auto w = p.Write("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "pty: closed");
  auto r = p.Resize(10, 10, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "pty: closed");

  if (out.empty() && UnderWine()) {
    // Wine (8.0) starts the console's host, but CreateProcessW does not attach the child to it:
    // the child's output never reaches the console.
    GTEST_SKIP() << "Wine does not attach a child to a pseudo console; nothing to read back";
  }
  EXPECT_NE(out.find("pelko-conpty"), std::string::npos) << out;
}

TEST(PtyWindows, MissingProgramIsAStartError) {
  Options o;
  o.Path = "C:\\nonexistent\\prog.exe";
  auto started = Start(o);
  ASSERT_FALSE(started);
  if (started.error().Message() == "pty: ConPTY needs Windows 10 1809 or later") {
    GTEST_SKIP() << "this system has no pseudo console";
  }
  EXPECT_TRUE(started.error().Message().starts_with("pty: starting C:\\nonexistent\\prog.exe: "))
      << started.error().Message();
}

// A helper on a pseudo console, running once Run returns without a failure or a skip. The
// helper is killed when the test ends, however it ends, so that none outlives it.
class PtyWindowsHelper : public ::testing::Test {
 protected:
  void Run(std::string_view mode) {
    auto started = StartOnConsole(Helper(mode, ready_));
    if (auto why = NoConsole(started)) GTEST_SKIP() << *why;
    ASSERT_TRUE(started) << started.error().Message();
    pty_ = std::move(*started);
    ASSERT_TRUE(ready_.Wait()) << "the helper " << mode << " never ran";
  }
  void TearDown() override {
    if (pty_) pty_->Kill();
  }
  bool Running() { return !IsSkipped() && !HasFatalFailure(); }

  Ready ready_;
  std::unique_ptr<PTY> pty_;
};

// The helper sleeps until it is ended, and starts nothing: the kill ends the only process.
TEST_F(PtyWindowsHelper, KillEndsTheProcessWithCodeOne) {
  Run("sleep");
  if (!Running()) return;
  PTY& p = *pty_;
  EXPECT_FALSE(p.Exited());
  p.Kill();
  ASSERT_TRUE(p.WaitExited(20s));
  EXPECT_EQ(p.Wait().Code, 1u);
  p.Kill();  // the handle is closed: does nothing
  p.Close();
}

// The helper starts a grandchild that sleeps: the kill ends it too, with the same code.
TEST_F(PtyWindowsHelper, KillEndsWhatTheProcessStarted) {
  Run("tree");
  if (!Running()) return;
  PTY& p = *pty_;
  std::vector<Process> grandchildren = ChildrenOf(static_cast<DWORD>(p.Pid()));
  ASSERT_EQ(grandchildren.size(), 1u);
  HANDLE grandchild = grandchildren[0].h;
  p.Kill();
  ASSERT_TRUE(p.WaitExited(20s));
  EXPECT_EQ(p.Wait().Code, 1u);
  ASSERT_EQ(::WaitForSingleObject(grandchild, 20000), WAIT_OBJECT_0) << "the grandchild outlived the kill";
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeProcess(grandchild, &code));
  EXPECT_EQ(code, 1u);
  p.Close();
}

TEST(PtyWindows, CommandLineRoundTripsThroughTheSystemParser) {
  const std::vector<std::string> args = {"prog",
                                         "",
                                         "plain",
                                         "two words",
                                         "tab\there",
                                         R"(quote"inside)",
                                         R"(back\slash)",
                                         R"(trailing\)",
                                         R"(trailing space\ )",
                                         R"(dir with space\)",
                                         R"(\"x\\")",
                                         R"(a\\\"b c)",
                                         "caf\u00e9 \U0001F600"};
  std::string line = commandLine(R"(C:\Program Files\prog.exe)", args);
  std::u16string wide = base::ToUTF16(line);
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(wide.c_str()), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < argc; ++i) {
    got.push_back(base::FromUTF16(reinterpret_cast<const char16_t*>(argv[i])));
  }
  ::LocalFree(argv);
  ASSERT_EQ(got.size(), args.size()) << line;
  EXPECT_EQ(got[0], R"(C:\Program Files\prog.exe)");
  for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(got[i], args[i]) << line;
}

}  // namespace
}  // namespace navo::plugins::terminal::pty
