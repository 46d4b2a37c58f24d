// Real processes on real pseudo terminals: environment, session, signals, descriptors, start
// failures, end of stream, exit codes, Kill, resize and Close.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/strings.h"
#include "navo/plugins/terminal/internal/pty/pty.h"

namespace navo::plugins::terminal::pty {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<PTY> MustStart(Options o) {
  auto p = Start(std::move(o));
  EXPECT_TRUE(p) << (p ? "" : p.error().Message());
  return p ? std::move(*p) : nullptr;
}

Options Sh(std::string script, std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
  Options o;
  o.Path = "/bin/sh";
  o.Args = {"sh", "-c", std::move(script)};
  o.Env = std::move(env);
  return o;
}

// Reads until the end of the stream; a watchdog closes the console if that takes too long, so a
// broken end of stream fails the test instead of hanging it.
std::string ReadAll(PTY& p, std::chrono::seconds limit = 20s) {
  std::jthread watchdog([&](std::stop_token st) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, st, limit, [] { return false; }) && !st.stop_requested()) {
      ADD_FAILURE() << "no end of stream within the limit";
      p.Close();
    }
  });
  std::string out;
  char buf[4096];
  while (true) {
    auto n = p.Read(buf);
    if (!n) {
      ADD_FAILURE() << n.error().Message();
      break;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

// Reads until `want` appears in the output.
std::string ReadUntil(PTY& p, std::string_view want) {
  std::string out;
  char buf[4096];
  while (out.find(want) == std::string::npos) {
    auto n = p.Read(buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

std::vector<std::string> Lines(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view line : base::Split(s, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// Fields after the command name of /proc/<pid>/stat: state, ppid, pgrp, session, tty_nr, ...
std::vector<std::string> StatFields(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(all.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string w; rest >> w;) fields.push_back(w);
  return fields;
}

TEST(PtyPosix, ChildGetsExactlyTheGivenEnvironment) {
  Options o;
  o.Path = "/usr/bin/env";
  o.Env = std::vector<std::string>{"A=1", "B=two words", "TERM=xterm-256color"};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  EXPECT_EQ(Lines(ReadAll(*p)), (std::vector<std::string>{"A=1", "B=two words", "TERM=xterm-256color"}));
  EXPECT_EQ(p->Wait().Code, 0u);
}

TEST(PtyPosix, NoEnvInheritsTheCallers) {
  ::setenv("PELKO_PTY_PROBE", "inherited", 1);
  Options o;
  o.Path = "/bin/sh";
  o.Args = {"sh", "-c", "echo \"$PELKO_PTY_PROBE\""};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  EXPECT_EQ(Lines(ReadAll(*p)), std::vector<std::string>{"inherited"});
  ::unsetenv("PELKO_PTY_PROBE");
}

TEST(PtyPosix, ChildLeadsItsOwnSessionOnTheTerminal) {
  Options o;
  o.Path = "/bin/sleep";
  o.Args = {"sleep", "30"};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  // Wait until the child has become sleep (its session is set before the exec).
  std::vector<std::string> f;
  for (int i = 0; i < 200; ++i) {
    f = StatFields(p->Pid());
    std::ifstream comm("/proc/" + std::to_string(p->Pid()) + "/comm");
    std::string name;
    comm >> name;
    if (name == "sleep") break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(f.size(), 5u);
  EXPECT_EQ(f[2], std::to_string(p->Pid())) << "process group";
  EXPECT_EQ(f[3], std::to_string(p->Pid())) << "session";
  EXPECT_NE(f[4], "0") << "controlling terminal";
  EXPECT_NE(f[3], std::to_string(::getsid(0)));
  p->Kill();
  EXPECT_EQ(p->Wait().Code, 128u + SIGKILL);
}

TEST(PtyPosix, ChildHasDefaultSignalsAndAnEmptyMask) {
  struct sigaction ign {
  }, old_usr1{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ign, &old_usr1);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto p = MustStart(Sh("exec cat /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(p);
  std::vector<std::string> sig;
  for (const std::string& line : Lines(ReadAll(*p))) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:") || line.starts_with("SigCgt:")) {
      sig.push_back(line);
    }
  }
  EXPECT_EQ(sig, (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000",
                                           "SigCgt:\t0000000000000000"}));
}

TEST(PtyPosix, ChildInheritsNoDescriptors) {
  // Descriptors without close-on-exec, as a careless library might leave them.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Options o;
  o.Path = "/bin/ls";
  o.Args = {"ls", "-1", "/proc/self/fd"};
  auto p = MustStart(o);
  ::close(leaked);
  ::close(57);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(p);
  // 0, 1 and 2 are the terminal; 3 is ls's own listing of the folder.
  EXPECT_EQ(Lines(ReadAll(*p)), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(PtyPosix, StartFailuresAreErrorsNotExitCodes) {
  struct Case {
    std::string path, dir, want;
  };
  char dir_template[] = "/tmp/pelko-pty-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string plain = dir + "/plain", garbage = dir + "/garbage";
  std::ofstream(plain) << "echo not executable\n";
  std::ofstream(garbage) << std::string("\x7f\x01\x02garbage", 10);
  ::chmod(plain.c_str(), 0644);
  ::chmod(garbage.c_str(), 0755);
  const Case cases[] = {
      {"/nonexistent/prog", "", "pty: starting /nonexistent/prog: no such file or directory"},
      {plain, "", "pty: starting " + plain + ": permission denied"},
      {garbage, "", "pty: starting " + garbage + ": exec format error"},
      {"/tmp", "", "pty: starting /tmp: permission denied"},
      {"/bin/sh", "/nonexistent-dir",
       "pty: starting /bin/sh: chdir /nonexistent-dir: no such file or directory"},
  };
  for (const Case& c : cases) {
    Options o;
    o.Path = c.path;
    o.Dir = c.dir;
    auto p = Start(o);
    ASSERT_FALSE(p) << c.path;
    EXPECT_EQ(p.error().Message(), c.want);
  }
  ::unlink(plain.c_str());
  ::unlink(garbage.c_str());
  ::rmdir(dir.c_str());
}

TEST(PtyPosix, RunsInTheGivenDirectory) {
  auto o = Sh("pwd");
  o.Dir = "/usr/share";
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  EXPECT_EQ(Lines(ReadAll(*p)), std::vector<std::string>{"/usr/share"});
}

TEST(PtyPosix, OutputThenEndOfStreamAfterExit) {
  Options o;
  o.Path = "/usr/bin/printf";
  o.Args = {"printf", "hello\\nworld"};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  EXPECT_EQ(ReadAll(*p), "hello\r\nworld");
  EXPECT_EQ(p->Wait().Code, 0u);
  char buf[16];
  EXPECT_EQ(p->Read(buf).value_or(99), 0u) << "the end of the stream stays the end";
}

TEST(PtyPosix, ExitCodesIncludingDeathBySignal) {
  struct Case {
    std::string script;
    uint32_t code;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
      {"kill -SEGV $$", 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    auto p = MustStart(Sh(c.script));
    ASSERT_TRUE(p);
    ReadAll(*p);
    ExitStatus st = p->Wait();
    EXPECT_FALSE(st.Err);
    EXPECT_EQ(st.Code, c.code) << c.script;
    EXPECT_TRUE(p->Exited());
  }
}

bool Gone(int pid) {
  auto f = StatFields(pid);
  return f.empty() || f[0] == "Z";
}

TEST(PtyPosix, KillSignalsTheWholeProcessGroup) {
  auto p = MustStart(Sh("sleep 30 & echo bg=$!; wait"));
  ASSERT_TRUE(p);
  std::string out = ReadUntil(*p, "\n");
  size_t at = out.find("bg=");
  ASSERT_NE(at, std::string::npos) << out;
  int bg = std::stoi(out.substr(at + 3));
  EXPECT_FALSE(p->WaitExited(100ms));
  p->Kill();
  EXPECT_EQ(p->Wait().Code, 128u + SIGKILL);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = Gone(bg);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the background sleep of the group survived";
  p->Kill();  // reaped: does nothing
  EXPECT_EQ(p->Wait().Code, 128u + SIGKILL);
}

TEST(PtyPosix, StartSizeIsNormalisedAndClamped) {
  struct Case {
    int cols, rows;
    std::string want;
  };
  const Case cases[] = {
      {100, 30, "30 100"},
      {0, 40, "24 80"},
      {-5, -5, "24 80"},
      {100000, 24, "24 32767"},
  };
  for (const Case& c : cases) {
    auto o = Sh("stty size");
    o.Cols = c.cols;
    o.Rows = c.rows;
    auto p = MustStart(o);
    ASSERT_TRUE(p);
    EXPECT_EQ(Lines(ReadAll(*p)), std::vector<std::string>{c.want}) << c.cols << "x" << c.rows;
  }
}

TEST(PtyPosix, ResizeIsSeenByTheChild) {
  auto o = Sh("trap 'echo winch' WINCH; stty size; read x; stty size");
  o.Cols = 100;
  o.Rows = 30;
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  std::string first = ReadUntil(*p, "30 100");
  EXPECT_NE(first.find("30 100"), std::string::npos) << first;
  ASSERT_TRUE(p->Resize(120, 40, 960, 640));
  ASSERT_TRUE(p->Write("\n"));
  std::string rest = ReadAll(*p);
  EXPECT_NE(rest.find("40 120"), std::string::npos) << rest;
}

TEST(PtyPosix, WritesReachTheChild) {
  auto p = MustStart(Sh("stty -echo; read line; echo \"got:$line\""));
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Write("typed text\n"));
  EXPECT_NE(ReadAll(*p).find("got:typed text"), std::string::npos);
}

TEST(PtyPosix, CloseEndsABlockedReaderAndHangsUp) {
  Options o;
  o.Path = "/bin/sleep";
  o.Args = {"sleep", "30"};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  std::atomic<bool> ended = false;
  // Joined on every way out: the read ends at the latest when sleep does.
  std::jthread reader([&] {
    char buf[64];
    while (true) {
      auto n = p->Read(buf);
      if (!n || *n == 0) break;
    }
    ended = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ended);
  ASSERT_TRUE(p->Close());
  reader.join();
  EXPECT_TRUE(ended);
  // The hang-up ends sleep with SIGHUP.
  ASSERT_TRUE(p->WaitExited(5s));
  EXPECT_EQ(p->Wait().Code, 128u + SIGHUP);

  EXPECT_TRUE(p->Close()) << "a second Close does nothing";
  auto w = p->Write("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "pty: closed");
  auto r = p->Resize(10, 10, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "pty: closed");
  char buf[8];
  EXPECT_EQ(p->Read(buf).value_or(99), 0u);
}

// A reader busy elsewhere when Close comes (parsing what it read, say) still reads the output the
// console held, then the end of the stream; the program is hung up all the same.
TEST(PtyPosix, CloseKeepsTheOutputNotYetRead) {
  std::string flag = ::testing::TempDir() + "pty-close-flag-" + std::to_string(::getpid());
  ::unlink(flag.c_str());
  auto p = MustStart(
      Sh("printf 'last words'; : > \"$FLAG\"; exec sleep 30", {"PATH=/usr/bin:/bin", "FLAG=" + flag}));
  ASSERT_TRUE(p);
  // The program has written its output once the flag exists (and the console had the time it
  // takes to pass it on while the flag is looked for).
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (::access(flag.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(::access(flag.c_str(), F_OK), 0);
  ::unlink(flag.c_str());
  ASSERT_TRUE(p->Close());
  EXPECT_EQ(ReadAll(*p), "last words");
  ASSERT_TRUE(p->WaitExited(5s));
  EXPECT_EQ(p->Wait().Code, 128u + SIGHUP);
}

TEST(PtyPosix, LongOutputArrivesWholeBeforeTheEnd) {
  Options o;
  o.Path = "/usr/bin/seq";
  o.Args = {"seq", "1", "100000"};
  auto p = MustStart(o);
  ASSERT_TRUE(p);
  std::vector<std::string> lines = Lines(ReadAll(*p));
  ASSERT_EQ(lines.size(), 100000u);
  EXPECT_EQ(lines.front(), "1");
  EXPECT_EQ(lines.back(), "100000");
  EXPECT_EQ(p->Wait().Code, 0u);
}

TEST(PtyPosix, CloseReleasesAWriterTheChildNeverReads) {
  // Raw mode: the terminal keeps unread input instead of dropping it, so the writer blocks.
  auto p = MustStart(Sh("stty raw -echo; echo ready; exec sleep 30"));
  ASSERT_TRUE(p);
  ReadUntil(*p, "ready");
  base::Status written;
  std::thread writer([&] { written = p->Write(std::string(1 << 20, 'x')); });
  std::this_thread::sleep_for(200ms);
  p->Close();
  writer.join();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), "pty: closed");
  p->Kill();
  EXPECT_TRUE(p->WaitExited(5s));
}

TEST(PtyPosix, ShellCommandFollowsShellVariable) {
  const char* saved = ::getenv("SHELL");
  std::string keep = saved ? saved : "";
  ::setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(ShellCommand({}), std::vector<std::string>{"/bin/bash"});
  EXPECT_EQ(ShellCommand({"pwsh.exe", "-NoLogo"}), std::vector<std::string>{"/bin/bash"});
  ::unsetenv("SHELL");
  EXPECT_EQ(ShellCommand({}), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(ShellCommand({"htop"}), std::vector<std::string>{"htop"});
  if (saved) ::setenv("SHELL", keep.c_str(), 1);
}

}  // namespace
}  // namespace navo::plugins::terminal::pty
