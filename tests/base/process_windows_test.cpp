// Child processes on Windows. The children are this test program itself: started with
// PELKO_TEST_CHILD set, it acts as a small helper (echo its arguments, copy stdin, sleep, ...)
// before GoogleTest starts, so the tests need no program besides the one under test.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/wide.h"

namespace base {
namespace {

// ---- the helper side -------------------------------------------------------------------------

void Put(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) return;
    data.remove_prefix(n);
  }
}

std::wstring SelfPath() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

// Modes: "args" prints each argument (after the program name) hex-encoded on its own line, as
// the C runtime's rules split the command line; "env" prints the environment block; "cwd" the
// working folder; "echo" copies stdin to stdout and to stderr while reading; "exit" exits with
// the code in its first argument; "sleep" sleeps; "tree" starts a sleeping grandchild that keeps
// stdout open and exits at once.
[[noreturn]] void ChildMain(const std::string& mode) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  UINT code = 0;
  if (mode == "args") {
    for (int i = 1; i < argc; ++i) Put(out, HexEncode(Narrow(argv[i])) + "\n");
  } else if (mode == "env") {
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) Put(out, Narrow(p) + "\n");
  } else if (mode == "cwd") {
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
    Put(out, Narrow(std::wstring_view(buf, n)));
  } else if (mode == "echo") {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
      Put(out, std::string_view(buf, n));
      Put(err, std::string_view(buf, n));
    }
  } else if (mode == "exit") {
    code = static_cast<UINT>(argc > 1 ? _wtoi(argv[1]) : 0);
    Put(out, "bye");
    Put(err, "oops");
  } else if (mode == "sleep") {
    ::Sleep(INFINITE);
  } else if (mode == "tree") {
    ::SetEnvironmentVariableW(L"PELKO_TEST_CHILD", L"sleep");
    std::wstring self = SelfPath();
    std::wstring line = L"grandchild";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &si, &pi)) {
      code = 3;
    } else {
      Put(out, "started\n");
    }
  }
  ::ExitProcess(code);
}

// Runs before GoogleTest's main when this program was started as a helper.
[[maybe_unused]] const bool kIsChild = [] {
  wchar_t buf[32];
  DWORD n = ::GetEnvironmentVariableW(L"PELKO_TEST_CHILD", buf, 32);
  if (n == 0 || n >= 32) return false;
  ChildMain(Narrow(std::wstring_view(buf, n)));
}();

// ---- the tests -------------------------------------------------------------------------------

std::string Self() { return Narrow(SelfPath()); }

Command Helper(const std::string& mode, std::vector<std::string> args = {}) {
  Command cmd;
  cmd.argv.push_back(Self());
  for (std::string& a : args) cmd.argv.push_back(std::move(a));
  Env env = Environ();
  EnvSet(env, "PELKO_TEST_CHILD", mode);
  cmd.env = env;
  return cmd;
}

std::vector<std::string> Lines(std::string_view s) {
  std::vector<std::string> out = Split(s, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(ProcessWindowsTest, ArgumentsSurviveTheCommandLine) {
  // The cases where the C runtime's rules bite: blanks, quotes, backslashes before quotes and at
  // the end of a quoted argument, empty arguments, and text beyond ASCII.
  const std::vector<std::string> args = {
      "plain",  "two words", "",          "say \"hi\"",      "C:\\Program Files\\",
      "a\\\\b", "a\\\"b",    "trail\\",   "\\\\server\\share", "tab\there",
      "ünï ✓",  "\"",        "\\",        "a b\\\\",         "%PATH%",
      "x&y|z",  "'single'",  "*?",
  };
  auto r = base::Run(Helper("args", args));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(r->exit_code, 0) << r->err;
  std::vector<std::string> got;
  for (const std::string& line : Lines(r->out)) got.push_back(Unhex(line));
  EXPECT_EQ(got, args);
}

TEST(ProcessWindowsTest, ProgramNameWithBlanksAndQuotes) {
  auto dir = MakeTempDir("", "base-proc win *");  // a folder name with blanks
  ASSERT_TRUE(dir.has_value()) << dir.error().Message();
  const std::string copy = filepath::Join(*dir, "helper copy.exe");
  ASSERT_TRUE(::CopyFileW(SelfPath().c_str(), Wide(copy).c_str(), FALSE));
  Command cmd = Helper("args", {"x y"});
  cmd.argv[0] = copy;
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Lines(r->out), std::vector<std::string>{HexEncode("x y")});

  cmd.argv[0] = filepath::Join(*dir, "bad\"name.exe");
  auto bad = base::Run(cmd);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("exec: "), std::string::npos) << bad.error().Message();
  EXPECT_TRUE(RemoveAll(*dir).has_value());
}

TEST(ProcessWindowsTest, EnvironmentKeysIgnoreCaseAndSystemRootIsKept) {
  Command cmd = Helper("env");
  Env env;
  EnvSet(env, "PELKO_TEST_CHILD", "env");
  env.push_back("Pelko_Dup=first");
  env.push_back("PELKO_DUP=second");  // the same key on Windows: the last one wins
  env.push_back("PELKO_UNICODE=ünï ✓");
  cmd.env = env;
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::vector<std::string> lines = Lines(r->out);
  int dup = 0;
  bool unicode = false, system_root = false;
  for (const std::string& l : lines) {
    if (EqualFoldASCII(l.substr(0, 10), "PELKO_DUP=")) {
      ++dup;
      EXPECT_EQ(l.substr(10), "second");
    }
    if (l == "PELKO_UNICODE=ünï ✓") unicode = true;
    if (EqualFoldASCII(l.substr(0, 11), "SYSTEMROOT=")) system_root = true;
  }
  EXPECT_EQ(dup, 1) << r->out;
  EXPECT_TRUE(unicode) << r->out;
  EXPECT_TRUE(system_root) << r->out;

  Env mine = Environ();
  EXPECT_TRUE(EnvGet(mine, "path").has_value());  // Environ's keys are looked up ignoring case
}

TEST(ProcessWindowsTest, WorkingFolderAndRelativeProgram) {
  auto dir = MakeTempDir("", "base-proc-cwd-*");
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(::CopyFileW(SelfPath().c_str(), Wide(filepath::Join(*dir, "h.exe")).c_str(), FALSE));
  Command cmd = Helper("cwd");
  cmd.dir = *dir;
  cmd.argv[0] = ".\\h";  // relative to the working folder, PATHEXT supplies ".exe"
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(filepath::Equal(r->out, *dir)) << r->out;

  cmd.dir = filepath::Join(*dir, "missing");
  auto missing = base::Run(cmd);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("chdir " + cmd.dir + ": ")) << missing.error().Message();
  EXPECT_TRUE(RemoveAll(*dir).has_value());
}

TEST(ProcessWindowsTest, LargeStdinAndOutputDoNotDeadlock) {
  // Far more than a pipe holds, in both directions at once: the child writes stdout and stderr
  // while stdin is still being fed.
  std::string input;
  for (int i = 0; input.size() < (3u << 20); ++i) input += fmt::format("line {}\n", i);
  Command cmd = Helper("echo");
  cmd.stdin_data = input;
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out.size(), input.size());
  EXPECT_TRUE(r->out == input);
  EXPECT_TRUE(r->err == input);

  cmd.output_limit = 1000;
  auto limited = base::Run(cmd);
  ASSERT_TRUE(limited.has_value()) << limited.error().Message();
  EXPECT_EQ(limited->out, input.substr(0, 1000));
  EXPECT_TRUE(limited->out_truncated);
  EXPECT_EQ(limited->err.size(), input.size());
}

TEST(ProcessWindowsTest, ExitCodesAndNoStdin) {
  auto r = base::Run(Helper("exit", {"7"}));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_FALSE(r->Success());
  EXPECT_EQ(r->out, "bye");
  EXPECT_EQ(r->err, "oops");
  // Without stdin_data the child reads an empty stream (NUL), not this program's stdin.
  auto echo = base::Run(Helper("echo"));
  ASSERT_TRUE(echo.has_value()) << echo.error().Message();
  EXPECT_EQ(echo->out, "");
}

TEST(ProcessWindowsTest, TimeoutKillsTheWholeTree) {
  // The child exits at once but leaves a grandchild holding stdout: only ending the job closes
  // the pipe, so without it this would hang.
  Command cmd = Helper("tree");
  cmd.timeout = std::chrono::milliseconds(1500);
  auto r = base::Run(cmd);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kTimeout)) << r.error().Message();
  EXPECT_EQ(r.error().Message(), Self() + ": timed out");
}

TEST(ProcessWindowsTest, CancellationKillsTheChild) {
  std::stop_source stop;
  Command cmd = Helper("sleep");
  cmd.stop = stop.get_token();
  std::jthread canceller([&] {
    ::Sleep(300);
    stop.request_stop();
  });
  auto r = base::Run(cmd);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().Message();

  auto before = base::Run(cmd);  // already stopped: never started
  ASSERT_FALSE(before.has_value());
  EXPECT_TRUE(Is(before.error(), kCanceled));
}

TEST(ProcessWindowsTest, StartStreamsAndKill) {
  auto child = Start(Helper("echo"));
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  ASSERT_TRUE((*child)->Write("ping").has_value());
  std::string got;
  while (got.size() < 4) {
    auto chunk = (*child)->ReadOut(64);
    ASSERT_TRUE(chunk.has_value());
    ASSERT_FALSE(chunk->empty());
    got += *chunk;
  }
  EXPECT_EQ(got, "ping");
  EXPECT_GT((*child)->Pid(), 0);
  (*child)->CloseStdin();
  auto w = (*child)->Write("late");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "write |1: file already closed");
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_EQ(done->exit_code, 0);

  auto sleeper = Start(Helper("sleep"));
  ASSERT_TRUE(sleeper.has_value());
  (*sleeper)->Kill();
  auto killed = (*sleeper)->Wait();
  ASSERT_TRUE(killed.has_value()) << killed.error().Message();
  EXPECT_EQ(killed->exit_code, -1);
  (*sleeper)->Kill();  // harmless after the end
}

class LookPathWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakeTempDir("", "base-lookpath-*");
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
    ASSERT_TRUE(MakeDirAll(filepath::Join(dir_, "bin")).has_value());
    ASSERT_TRUE(MakeDirAll(filepath::Join(dir_, "semi;colon")).has_value());
    for (const char* f : {"bin\\tool.exe", "bin\\tool.cmd", "bin\\script.BAT", "bin\\noext", "semi;colon\\far.exe"}) {
      ASSERT_TRUE(WriteFile(filepath::Join(dir_, f), "").has_value());
    }
    ASSERT_TRUE(MakeDir(filepath::Join(dir_, "bin\\folder.exe")).has_value());
    old_pathext_ = GetEnv("PATHEXT");
    ::SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATHEXT", old_pathext_ ? Wide(*old_pathext_).c_str() : nullptr);
    EXPECT_TRUE(RemoveAll(dir_).has_value());
  }
  std::string dir_;
  std::optional<std::string> old_pathext_;
};

TEST_F(LookPathWindowsTest, FindsWithPathextInOrder) {
  const std::string bin = filepath::Join(dir_, "bin");
  const std::string path = "C:\\no\\such;;" + bin + ";\"" + filepath::Join(dir_, "semi;colon") + "\"";
  struct Case {
    const char* name;
    std::string want;  // empty: not found
  };
  const Case cases[] = {
      {"tool", filepath::Join(bin, "tool.exe")},      // .EXE comes before .CMD
      {"TOOL", filepath::Join(bin, "TOOL.exe")},      // the name as asked, the extension as listed
      {"tool.cmd", filepath::Join(bin, "tool.cmd")},  // an explicit extension is taken as it is
      {"script", filepath::Join(bin, "script.bat")},
      {"far", filepath::Join(dir_, "semi;colon\\far.exe")},  // a quoted entry may hold ";"
      {"noext", ""},                                         // not runnable without a PATHEXT match
      {"folder", ""},                                        // a folder is never a program
      {"missing", ""},
  };
  for (const Case& c : cases) {
    auto got = LookPathIn(c.name, path);
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name << " -> " << *got;
      EXPECT_EQ(got.error().Message(), "exec: " + Quote(c.name) + ": executable file not found in $PATH");
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
      EXPECT_TRUE(filepath::Equal(*got, c.want)) << c.name << " -> " << *got;
    }
  }

  // A name with a separator is checked as it stands, with PATHEXT.
  auto direct = LookPathIn(filepath::Join(bin, "tool"), "");
  ASSERT_TRUE(direct.has_value());
  EXPECT_TRUE(filepath::Equal(*direct, filepath::Join(bin, "tool.exe")));
  auto gone = LookPathIn(filepath::Join(bin, "gone"), "");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(Is(gone.error(), kNotExist)) << gone.error().Message();
}

TEST_F(LookPathWindowsTest, CurrentFolderIsNeverSearchedImplicitly) {
  auto wd = WorkingDir();
  ASSERT_TRUE(wd.has_value());
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(filepath::Join(dir_, "bin")).c_str()));
  auto here = LookPathIn("tool", "C:\\no\\such");
  auto relative_entry = LookPathIn("tool", ".");
  ::SetCurrentDirectoryW(Wide(*wd).c_str());
  ASSERT_FALSE(here.has_value());
  EXPECT_EQ(here.error().Message(), "exec: \"tool\": cannot run executable found relative to current directory");
  ASSERT_FALSE(relative_entry.has_value());
  EXPECT_EQ(relative_entry.error().Message(),
            "exec: \"tool\": cannot run executable found relative to current directory");
}

TEST_F(LookPathWindowsTest, BatchFilesRefuseArgumentsCmdWouldReinterpret) {
  const std::string script = filepath::Join(dir_, "bin\\script.BAT");
  for (const char* bad : {"a&calc", "x|y", "%PATH%", "\"q\"", "a^b", "(x)", "l\r\nr", "<in"}) {
    Command cmd;
    cmd.argv = {script, "fine", bad};
    auto r = base::Run(cmd);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_NE(r.error().Message().find("batch file argument cannot be passed safely"), std::string::npos)
        << r.error().Message();
  }
}

}  // namespace
}  // namespace base
