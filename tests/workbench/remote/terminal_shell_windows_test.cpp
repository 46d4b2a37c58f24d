// The Windows command lines of terminals: a local shell and a local agent run in PowerShell, a
// file dropped on a local terminal is quoted for PowerShell, and host paths stay quoted for the
// host's POSIX shell.
#include <gtest/gtest.h>

#include "workbench/app/application.h"
#include "workbench/files/filedrop.h"
#include "workbench/remote/remote.h"
#include "workbench/remote/ssh.h"

namespace pelko {
namespace {

using Lines = std::vector<std::string>;

TEST(WindowsTerminalLines, LocalShellsAndAgentsRunInPowerShell) {
  struct Case {
    Lines got, want;
  };
  const Case cases[] = {
      {localShellCommand(), {"powershell.exe", "-NoLogo", "-NoProfile"}},
      {localShellCommand(""), {"powershell.exe", "-NoLogo", "-NoProfile"}},
      {localShellCommand("claude --resume 'a b'"),
       {"powershell.exe", "-NoLogo", "-NoProfile", "-Command", "claude --resume 'a b'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // The window's shell line is the same PowerShell, whatever SHELL says.
  Application app;
  EXPECT_EQ(app.remote().shell(), (Lines{"powershell.exe", "-NoLogo", "-NoProfile"}));
}

TEST(WindowsTerminalLines, DropsAreQuotedForTheShellThatReadsThem) {
  struct Case {
    std::vector<std::string> paths;
    std::string local, host;
  };
  const Case cases[] = {
      {{"C:\\work\\a.txt"}, "'C:\\work\\a.txt' ", "'C:'\\\\'work'\\\\'a.txt' "},
      {{"C:\\it's\\x"}, "'C:\\it''s\\x' ", "'C:'\\\\'it'\\''s'\\\\'x' "},
      // PowerShell also ends a quote at U+2019: it is written twice.
      {{"C:\\a\u2019b"}, "'C:\\a\u2019\u2019b' ", "'C:'\\\\'a\u2019b' "},
      {{"/srv/a b", "/srv/c"}, "'/srv/a b' '/srv/c' ", "'/srv/a b' /srv/c "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoteDroppedTerminalPaths(c.paths), c.local) << c.paths.front();
    EXPECT_EQ(quoteTerminalPaths(c.paths), c.host) << c.paths.front();
  }
}

}  // namespace
}  // namespace pelko
