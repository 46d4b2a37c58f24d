// The ssh configuration reader and the resolution of aliases.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/hosts.h"
#include "support/temp_dir.h"

namespace oskel::remote {
namespace {

// Runs the ssh configuration reader from single lines up to whole files. The line, pattern and
// resolved-text cases pass plain strings, while the include case builds a temporary home directory
// and reads its files through readConfigHosts. Each test sets up its own input, so they can run in
// any order.
TEST(Hosts, ConfigLines) {
  struct Case {
    std::string line, keyword;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Host web db", "host", {"web", "db"}},
      {"  HOST=web", "host", {"web"}},
      {"Host = web\t db  ", "host", {"web", "db"}},
      {"Include \"my file\" other", "include", {"my file", "other"}},
      {"Include \"unterminated rest", "include", {"unterminated rest"}},
      {"Host web # a comment", "host", {"web"}},
      {"# Host web", "", {}},
      {"", "", {}},
      {"Compression", "compression", {}},
  };
  // Keywords come back in lower case, and "=" with or without spaces separates like a blank. An
  // unclosed quote runs to the end of the line; a blank or comment line gives an empty keyword and
  // no arguments.
  for (const auto& c : cases) {
    ConfigLine l = configLine(c.line);
    EXPECT_EQ(l.keyword, c.keyword) << c.line;
    EXPECT_EQ(l.args, c.args) << c.line;
  }
}

TEST(Hosts, Patterns) {
  EXPECT_TRUE(matchPattern("*.conf", "a.conf"));
  // The pattern must cover the whole name: the ".bak" left after ".conf" makes it fail.
  EXPECT_FALSE(matchPattern("*.conf", "a.conf.bak"));
  EXPECT_TRUE(matchPattern("c?nf", "conf"));
  EXPECT_TRUE(matchPattern("[a-c]x", "bx"));
  EXPECT_FALSE(matchPattern("[^a-c]x", "bx"));
  EXPECT_TRUE(matchPattern("\\*", "*"));
  EXPECT_FALSE(matchPattern("[", "["));  // malformed
  EXPECT_FALSE(matchPattern("a[", "a"));
}

TEST(Hosts, AliasesFollowIncludesInNameOrder) {
  support::TempDir home;
  std::string ssh = home.Join(".ssh");
  home.Write(".ssh/config",
             "Host web *.lan !old\n"
             "  HostName 10.0.0.1\n"
             "Host \"-oProxyCommand=x\" \"has space\" db\n"
             "Include conf.d/*.conf\n"
             "Include ~/extra/one\n"
             "Match host x\n"
             "  Host inside-match\n"
             "Host web\n");
  home.Write(".ssh/conf.d/b.conf", "Host from-b\n");
  home.Write(".ssh/conf.d/a.conf", "Host from-a\nInclude loop\n"  /* relative to ~/.ssh */);
  home.Write(".ssh/loop", "Host loop\nInclude loop\n");  // includes itself
  home.Write(".ssh/conf.d/c.txt", "Host not-included\n");
  home.Write("extra/one", "Host user@extra:2222 bad:0\n");
  // Included names land where the Include stands, so from-a, loop and from-b follow db. Wildcards,
  // negations, names with a leading dash or a space, and port 0 are dropped, and the second web
  // adds nothing.
  auto hosts = readConfigHosts(home.Join(".ssh/config"), home.Path(), ssh);
  EXPECT_EQ(hosts, (std::vector<std::string>{"web", "db", "from-a", "loop", "from-b", "user@extra:2222",
                                             "inside-match"}));
  EXPECT_TRUE(readConfigHosts(home.Join("missing"), home.Path(), ssh).empty());
  // A line over 64 KiB ends the reading of that file.
  home.Write("long", "Host first\n# " + std::string(70000, 'x') + "\nHost after\n");
  EXPECT_EQ(readConfigHosts(home.Join("long"), home.Path(), ssh), (std::vector<std::string>{"first"}));
}

TEST(Hosts, ResolvedText) {
  EXPECT_EQ(resolvedText("user alice\nhostname web.example\nport 22\n"), "alice@web.example");
  EXPECT_EQ(resolvedText("hostname 10.0.0.1\nport 2222\nuser bob\n"), "bob@10.0.0.1:2222");
  // The last hostname wins, and without a user there is no "@".
  EXPECT_EQ(resolvedText("hostname a\nhostname b\n"), "b");
  // Without a hostname the result is empty, even when a user is given.
  EXPECT_EQ(resolvedText("user alice\nport 22\n"), "");
  EXPECT_EQ(resolvedText(""), "");
}

}  // namespace
}  // namespace oskel::remote
