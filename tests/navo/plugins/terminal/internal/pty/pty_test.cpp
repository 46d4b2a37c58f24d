// The pure helpers of the pseudo-console package: Windows command lines, environment blocks and
// the shell mapping, checked as tables on every platform.
#include "navo/plugins/terminal/internal/pty/pty.h"

#include <gtest/gtest.h>

namespace navo::plugins::terminal::pty {
namespace {

TEST(CommandLine, QuotesLikeTheSystemParses) {
  struct Case {
    std::string path;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {R"(C:\Windows\cmd.exe)", {}, R"(C:\Windows\cmd.exe)"},
      {R"(C:\Program Files\app.exe)", {"app"}, R"("C:\Program Files\app.exe")"},
      {"a.exe", {"a", ""}, R"(a.exe "")"},
      {"a.exe", {"ignored", "x", "y z"}, R"(a.exe x "y z")"},
      {"a.exe", {"a", "tab\there"}, "a.exe \"tab\there\""},
      {"a.exe", {"a", R"(he said "hi")"}, R"(a.exe "he said \"hi\"")"},
      {"a.exe", {"a", R"(a"b)"}, R"(a.exe a\"b)"},
      {"a.exe", {"a", R"(a\"b)"}, R"(a.exe a\\\"b)"},
      {"a.exe", {"a", R"(a\b\)"}, R"(a.exe a\b\)"},
      {"a.exe", {"a", R"(C:\my dir\)"}, R"(a.exe "C:\my dir\\")"},
      {"a.exe", {"a", R"(x \\y\\)"}, R"(a.exe "x \\y\\\\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commandLine(c.path, c.args), c.want) << c.path;
  }
}

TEST(EnvironmentBlock, SortedWithoutCaseAndDoublyEnded) {
  struct Case {
    std::vector<std::string> entries;
    std::u16string want;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {{}, u"\0\0"s},
      {{"A=1"}, u"A=1\0\0"s},
      {{"b=2", "A=1"}, u"A=1\0b=2\0\0"s},
      {{"PATHEXT=.EXE", "a=z", "Path=C:\\bin"}, u"a=z\0Path=C:\\bin\0PATHEXT=.EXE\0\0"s},
      {{"X=1", "=C:=C:\\work"}, u"=C:=C:\\work\0X=1\0\0"s},
      {{"K=\u00e9\U0001F600"}, u"K=\u00e9\U0001F600\0\0"s},
      {{"EMPTY="}, u"EMPTY=\0\0"s},
  };
  for (const Case& c : cases) {
    auto got = environmentBlock(c.entries);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want) << (c.entries.empty() ? "" : c.entries[0]);
  }
}

TEST(EnvironmentBlock, RefusesNul) {
  auto got = environmentBlock({"OK=1", std::string("BAD=a\0b", 7)});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "pty: environment entry \"BAD\" contains a NUL byte");
}

TEST(ShellCommand, DefaultAndPowerShellBecomeTheUsersShell) {
  struct Case {
    std::vector<std::string> command;
    std::string shell;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, "/bin/bash", {"/bin/bash"}},
      {{}, "", {"/bin/sh"}},
      {{"pwsh.exe", "-NoLogo"}, "/usr/bin/zsh", {"/usr/bin/zsh"}},
      {{"powershell.exe"}, "", {"/bin/sh"}},
      {{"PowerShell"}, "/bin/bash", {"/bin/bash"}},
      {{R"(C:\Program Files\PowerShell\7\pwsh.exe)"}, "/bin/bash", {"/bin/bash"}},
      {{"/opt/pwsh/pwsh"}, "/bin/bash", {"/bin/bash"}},
      {{"vim", "notes.txt"}, "/bin/bash", {"vim", "notes.txt"}},
      {{"pwsh-helper"}, "/bin/bash", {"pwsh-helper"}},
      // "-Command c" runs c through the user's shell instead of dropping it.
      {{"powershell.exe", "-NoLogo", "-NoProfile", "-Command", "./agent.sh --fix"},
       "/bin/bash",
       {"/bin/bash", "-c", "./agent.sh --fix"}},
      {{"powershell.exe", "-NoLogo", "-NoProfile", "-Command", "echo hi > out"},
       "",
       {"/bin/sh", "-c", "echo hi > out"}},
      {{"pwsh", "-c", "make", "test"}, "/bin/zsh", {"/bin/zsh", "-c", "make test"}},
      {{"pwsh.exe", "-NoProfile", "-COMMAND", "ls"}, "/bin/bash", {"/bin/bash", "-c", "ls"}},
      {{"powershell.exe", "-NoLogo", "-Command"}, "/bin/bash", {"/bin/bash"}},
      {{"powershell.exe", "-NoLogo", "-Command", ""}, "/bin/bash", {"/bin/bash"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixShellCommand(c.command, c.shell), c.want)
        << (c.command.empty() ? "(default)" : c.command[0]);
  }
}

}  // namespace
}  // namespace navo::plugins::terminal::pty
