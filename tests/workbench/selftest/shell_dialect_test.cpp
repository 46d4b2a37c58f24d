#include "workbench/selftest/shell_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process.h"

namespace pelko {
namespace {

using Args = std::vector<std::string>;

TEST(ShellDialect, PowerShellQuoteCommand) {
  struct Case {
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {{}, "& "},
      {{"git"}, "& 'git'"},
      {{"C:\\Program Files\\x.exe", "--version"}, "& 'C:\\Program Files\\x.exe' '--version'"},
      {{"a b", "$HOME", "\"q\"", "`t"}, "& 'a b' '$HOME' '\"q\"' '`t'"},
      {{"it's"}, "& 'it''s'"},
      {{""}, "& ''"},
      // Every character PowerShell reads as a single quote is doubled: a folder named l’été
      // must not end its word and let the rest run as commands.
      {{"C:\\l\u2019\u00e9t\u00e9"}, "& 'C:\\l\u2019\u2019\u00e9t\u00e9'"},
      {{"\u2018\u2019\u201a\u201b"}, "& '\u2018\u2018\u2019\u2019\u201a\u201a\u201b\u201b'"},
      {{"x'; Remove-Item -Recurse C:\\ ;'"}, "& 'x''; Remove-Item -Recurse C:\\ ;'''"},
      {{"x\u2019; calc; \u2019"}, "& 'x\u2019\u2019; calc; \u2019\u2019'"},
      // Neighbours of the quotation marks stay single: U+2017 and U+201C are not quotes here.
      {{"\u2017\u201c\u201d"}, "& '\u2017\u201c\u201d'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ShellDialect::powerShell().quoteCommand(c.args), c.want);
  }
}

TEST(ShellDialect, PosixQuoteCommand) {
  struct Case {
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"git"}, "'git'"},
      {{"it's"}, "'it'\\''s'"},
      {{""}, "''"},
      {{"a b", "$HOME", "`x`", "\\n"}, "'a b' '$HOME' '`x`' '\\n'"},
      {{"l\u2019\u00e9t\u00e9"}, "'l\u2019\u00e9t\u00e9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ShellDialect::posix().quoteCommand(c.args), c.want);
  }
}

#ifndef _WIN32
// The POSIX line read back by a real shell gives exactly the arguments, whatever they hold.
TEST(ShellDialect, PosixLineRoundTripsThroughSh) {
  const Args args = {"printf",
                     "%s\\n",
                     "it's",
                     "a  b",
                     "$HOME",
                     "`id`",
                     "'",
                     "''",
                     "\\",
                     "l\u2019\u00e9t\u00e9",
                     "x'; echo injected; '",
                     "\t",
                     ""};
  std::string line = ShellDialect::posix().quoteCommand(args);
  auto r = base::Run({.argv = {"/bin/sh", "-c", line}});
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->exit_code, 0) << r->err;
  std::string want;
  for (size_t i = 2; i < args.size(); ++i) want += args[i] + "\n";
  EXPECT_EQ(r->out, want);
}

#endif

TEST(ShellDialect, DemoLines) {
  EXPECT_EQ(ShellDialect::powerShell().demoLine("C:\\s\\helpers\\demo-agent.ps1", "C:\\s\\worktrees\\w", "B"),
            (Args{"powershell.exe", "-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                  "C:\\s\\helpers\\demo-agent.ps1", "-Worktree", "C:\\s\\worktrees\\w", "-Variant", "B"}));
  EXPECT_EQ(ShellDialect::posix().demoLine("/s/helpers/demo-agent.sh", "/s/worktrees/w", "A"),
            (Args{"sh", "/s/helpers/demo-agent.sh", "-Worktree", "/s/worktrees/w", "-Variant", "A"}));
  EXPECT_EQ(ShellDialect::powerShell().scriptName(), "demo-agent.ps1");
  EXPECT_EQ(ShellDialect::posix().scriptName(), "demo-agent.sh");
#ifdef _WIN32
  EXPECT_EQ(&ShellDialect::host(), &ShellDialect::powerShell());
#else
  EXPECT_EQ(&ShellDialect::host(), &ShellDialect::posix());
#endif
}

TEST(ShellDialect, TypedLines) {
  struct Case {
    const ShellDialect& d;
    std::string typed, echo, bell;
  };
  const Case cases[] = {
      {ShellDialect::powerShell(), "pwd\r", "echo PELKO_NATIVE_SHELL_ONE\r",
       "[Console]::Write([char]7); echo PELKO_NATIVE_REPARENT\r"},
      {ShellDialect::posix(), "pwd\r", "echo PELKO_NATIVE_SHELL_ONE\r",
       "printf '\\a'; echo PELKO_NATIVE_REPARENT\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.d.typedLine("pwd"), c.typed);
    EXPECT_EQ(c.d.echoLine("PELKO_NATIVE_SHELL_ONE"), c.echo);
    EXPECT_EQ(c.d.bellEchoLine("PELKO_NATIVE_REPARENT"), c.bell);
  }
  EXPECT_EQ(ShellDialect::powerShell().bellEchoLine("PELKO_NATIVE_REPARENT").size(), 54u);
}

#ifndef _WIN32
// The POSIX bell line run by a real shell rings once and prints the marker on a line of its own.
TEST(ShellDialect, PosixBellLineRunsInSh) {
  std::string line = ShellDialect::posix().bellEchoLine("PELKO_NATIVE_REPARENT");
  line.pop_back();  // the carriage return is the terminal's Enter
  auto r = base::Run({.argv = {"/bin/sh", "-c", line}});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->out, "\aPELKO_NATIVE_REPARENT\n");
}

#endif

}  // namespace
}  // namespace pelko
