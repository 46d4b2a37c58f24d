// Pasted host paths read back by real shells: the quoting is exact for the plain cases and keeps
// hostile names whole in sh, bash, zsh and fish.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "workbench/remote/remote.h"

namespace pelko {
namespace {

TEST(QuoteTerminalPaths, PlainCasesAreExact) {
  struct Case {
    std::vector<std::string> paths;
    std::string want;
  };
  const Case cases[] = {
      {{"/tmp/pelko-up/a.txt"}, "/tmp/pelko-up/a.txt "},
      {{"/srv/x y.png"}, "'/srv/x y.png' "},
      {{"it's"}, "'it'\\''s' "},
      {{""}, "'' "},
      {{"a", "b c"}, "a 'b c' "},
      {{"user@host:1,2/%+=_-"}, "user@host:1,2/%+=_- "},
      {{"a\\b"}, "'a'\\\\'b' "},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteTerminalPaths(c.paths), c.want);
}

TEST(QuoteTerminalPaths, HostileNamesSurviveEveryShell) {
  const std::vector<std::string> names = {
      "a\\'; rm -rf ~; echo \\'b",        "plain",     "x y", "it's", "back\\\\slash\\",
      "$(touch pwned)`id`;|&<>*?[]{}!#~", "tab\there", "",    "\\",   "'",
  };
  const std::string line = "printf '[%s]\\n' " + quoteTerminalPaths(names);
  std::string want;
  for (const std::string& n : names) want += "[" + n + "]\n";
  // A quoting fault would run the name's commands: they would touch files here.
  support::TempDir dir{"pelko-quote-*"};
  int ran = 0;
  for (const char* shell : {"sh", "bash", "zsh", "fish"}) {
    auto path = base::LookPath(shell);
    if (!path) {
      ASSERT_TRUE(std::string_view(shell) == "zsh" || std::string_view(shell) == "fish") << shell;
      ADD_FAILURE() << shell << " is missing: run scripts/install-deps.sh";
      continue;
    }
    base::Command cmd;
    cmd.argv = {*path, "-c", line};
    cmd.dir = dir.Path();
    cmd.timeout = std::chrono::seconds(20);
    auto r = base::Run(cmd);
    ASSERT_TRUE(r.has_value()) << shell;
    EXPECT_TRUE(r->Success()) << shell << ": " << r->err;
    EXPECT_EQ(r->out, want) << shell;
    ++ran;
  }
  EXPECT_EQ(ran, 4);
  EXPECT_FALSE(base::Stat(dir.Join("pwned")).has_value());
}

}  // namespace
}  // namespace pelko
