#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/remote/location_detail.h"

namespace oskel::remote {
namespace {

TEST(Location, PathWritesBothSeparatorForms) {
  struct Case {
    std::string host, path, slash, backslash;
  };
  const std::vector<Case> cases = {
      {"web", "/srv/app", "/ssh:web/srv/app", "\\ssh:web\\srv\\app"},
      {"web", "srv/../srv/app/", "/ssh:web/srv/app", "\\ssh:web\\srv\\app"},
      {"web", "", "/ssh:web", "\\ssh:web"},
      {"web", "/", "/ssh:web", "\\ssh:web"},
      {"web", "//a/./b//..", "/ssh:web/a", "\\ssh:web\\a"},
      {"build@web:2222", "/srv/app", "/ssh:build@web:2222/srv/app", "\\ssh:build@web:2222\\srv\\app"},
      {"[fe80::1]:22", "x", "/ssh:[fe80::1]:22/x", "\\ssh:[fe80::1]:22\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathWithSeparator(c.host, c.path, '/'), c.slash) << c.host << " " << c.path;
    EXPECT_EQ(pathWithSeparator(c.host, c.path, '\\'), c.backslash) << c.host << " " << c.path;
    // Both written forms denote the same location.
    auto a = Split(c.slash);
    auto b = Split(c.backslash);
    EXPECT_TRUE(a.remote && b.remote);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.host, c.host);
  }
  // The public Path uses the running platform's separator.
  EXPECT_EQ(Path("web", "/srv/app"), pathWithSeparator("web", "/srv/app", base::filepath::kSeparator));
}

TEST(Location, Split) {
  struct Case {
    std::string loc;
    bool remote;
    std::string host, path;
  };
  const std::vector<Case> cases = {
      {"/ssh:web/srv/app", true, "web", "/srv/app"},
      {"\\ssh:web\\srv\\app", true, "web", "/srv/app"},
      {"/ssh:web\\srv/app", true, "web", "/srv/app"},
      {"/ssh:web", true, "web", "/"},
      {"/ssh:web/", true, "web", "/"},
      {"/ssh:web//a/../b", true, "web", "/b"},
      {"/ssh:build@web:2222/srv/app", true, "build@web:2222", "/srv/app"},
      {"/ssh:[fe80::1]:2222/x/", true, "[fe80::1]:2222", "/x"},
      {"/ssh:", false, "", ""},
      {"/ssh:/srv", false, "", ""},
      {"/ssh:\\srv", false, "", ""},
      {"\\ssh:", false, "", ""},
      {"ssh:web/x", false, "", ""},
      {"/SSH:web/x", false, "", ""},
      {"/home/me/ssh:web", false, "", ""},
      {"", false, "", ""},
      {"C:\\ssh:web", false, "", ""},
  };
  for (const auto& c : cases) {
    SplitLocation s = Split(c.loc);
    EXPECT_EQ(s.remote, c.remote) << c.loc;
    EXPECT_EQ(s.host, c.host) << c.loc;
    EXPECT_EQ(s.path, c.path) << c.loc;
    EXPECT_EQ(Is(c.loc), c.remote) << c.loc;
    EXPECT_EQ(HostOf(c.loc), c.host) << c.loc;
  }
}

TEST(Location, DisplayAndURL) {
  EXPECT_EQ(Display("\\ssh:web\\srv\\app"), "web:/srv/app");
  EXPECT_EQ(Display("/ssh:web/srv/app"), "web:/srv/app");
  EXPECT_EQ(Display("/ssh:web"), "web:/");
  EXPECT_EQ(Display("\\ssh:alice@web:2222"), "alice@web:2222:/");
  EXPECT_EQ(Display("/home/me/x"), "/home/me/x");
  EXPECT_EQ(Display("C:\\Users\\me"), "C:\\Users\\me");
  EXPECT_EQ(URL("\\ssh:alice@web:2222\\home\\alice"), "ssh://alice@web:2222/home/alice");
  EXPECT_EQ(URL("/ssh:web"), "ssh://web/");
  EXPECT_EQ(URL("/home/me"), "");
}

TEST(Location, Within) {
  struct Case {
    std::string root, loc;
    bool within;
  };
  const std::vector<Case> cases = {
      {"/ssh:web/srv/app", "/ssh:web/srv/app", true},
      {"/ssh:web/srv/app", "\\ssh:web\\srv\\app\\", true},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/x", true},
      {"/ssh:web/srv/app/", "/ssh:web/srv/app/x/y", true},
      {"/ssh:web/srv/app", "/ssh:web/srv/application", false},
      {"/ssh:web/srv/app", "/ssh:web/srv", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/../other", false},
      {"/ssh:web", "/ssh:web/anything/at/all", true},
      {"/ssh:web", "/ssh:web", true},
      {"/ssh:web/srv", "/ssh:build@web/srv/x", false},
      {"/ssh:build@web/srv", "/ssh:web/srv", false},
      {"/ssh:web/srv", "/srv/x", false},
      {"/srv", "/srv/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Within(c.root, c.loc), c.within) << c.root << " " << c.loc;
  }
}

TEST(Location, On) {
  const std::string sep(1, base::filepath::kSeparator);
  EXPECT_EQ(On("/ssh:web/srv/app", "/srv/app/.git/modules/x"), Path("web", "/srv/app/.git/modules/x"));
  EXPECT_EQ(Split(On("\\ssh:build@web:22\\a", "/b//c/")).path, "/b/c");
  EXPECT_EQ(Split(On("\\ssh:build@web:22\\a", "/b")).host, "build@web:22");
  EXPECT_EQ(On("/ssh:web/srv", "relative/path"), "relative/path");
  EXPECT_EQ(On("/ssh:web/srv", ""), "");
  EXPECT_EQ(On("/ssh:web/srv", "/ssh:other/x"), "/ssh:other/x");
  EXPECT_EQ(On("/ssh:web/srv", "\\ssh:other\\x"), "\\ssh:other\\x");
  EXPECT_EQ(On("/home/me", "/srv/app"), "/srv/app");
  EXPECT_EQ(On("/ssh:", "/srv/app"), "/srv/app");
}

TEST(Location, SplitPort) {
  struct Case {
    std::string entry, host, port;
  };
  const std::vector<Case> cases = {
      {"web", "web", ""},
      {"web:2222", "web", "2222"},
      {"build@web:2222", "build@web", "2222"},
      {"web:", "web", ""},
      {"[fe80::1]:2222", "[fe80::1]", "2222"},
      {"[fe80::1]", "[fe80::1]", ""},
      {"root@[::1]", "root@[::1]", ""},
      {"[::1]x:22", "[::1]x:22", ""},
      {"fe80::1", "fe80::1", ""},
      {"a:b:c", "a:b:c", ""},
  };
  for (const auto& c : cases) {
    auto [host, port] = splitPort(c.entry);
    EXPECT_EQ(host, c.host) << c.entry;
    EXPECT_EQ(port, c.port) << c.entry;
  }
}

TEST(Location, HostArgsEndOptionsBeforeTheDestination) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(hostArgs("web"), (Args{"--", "web"}));
  EXPECT_EQ(hostArgs("build@web:2222"), (Args{"-p", "2222", "--", "build@web"}));
  EXPECT_EQ(hostArgs("[fe80::1]:22"), (Args{"-p", "22", "--", "fe80::1"}));
  EXPECT_EQ(hostArgs("root@[::1]"), (Args{"--", "root@::1"}));
  EXPECT_EQ(hostArgs("web:"), (Args{"--", "web"}));
  // Even an entry that was never checked cannot become an option.
  EXPECT_EQ(hostArgs("[-oProxyCommand=cmd]"), (Args{"--", "-oProxyCommand=cmd"}));
}

TEST(Location, CheckHost) {
  struct Case {
    std::string entry;
    std::string message;  // empty: valid
  };
  const std::string dash = "a host cannot start with -";
  const std::string chars = "a host has no spaces, slashes or quotes";
  const std::string port = "the port is a number from 1 to 65535";
  std::vector<Case> cases = {
      {"web", ""},
      {"build@web:2222", ""},
      {"web:", ""},
      {"web:1", ""},
      {"web:65535", ""},
      {"[fe80::1]:22", ""},
      {"root@[::1]", ""},
      {"fe80::1", ""},
      {"my-host.example.com", ""},
      {"", "enter a host"},
      {"-oProxyCommand=cmd", dash},
      {"-", dash},
      // Brackets are removed before ssh sees the host: the result must not be an option.
      {"[-oProxyCommand=cmd]", dash},
      {"[-oProxyCommand=cmd]:22", dash},
      {"[-x", dash},
      {"]-x", dash},
      // ssh takes the host name after the last "@".
      {"user@-oProxyCommand=cmd", dash},
      {"user@[-oProxyCommand=cmd]", dash},
      {"a@b@-x", dash},
      {"web:0", port},
      {"web:65536", port},
      {"web:ssh", port},
      {"web:-22", port},
      {"web:+22", port},
      {"[::1]:99999", port},
      {"-bad host", dash},
  };
  for (char c : std::string_view("/\\\0\r\n\t '\"`$;&|<>(){}*?!#", 24)) {
    cases.push_back({std::string("we") + c + "b", chars});
  }
  for (const auto& c : cases) {
    auto st = CheckHost(c.entry);
    if (c.message.empty()) {
      EXPECT_TRUE(st.has_value()) << c.entry << ": " << (st ? "" : st.error().Message());
    } else {
      ASSERT_FALSE(st.has_value()) << c.entry;
      EXPECT_EQ(st.error().Message(), c.message) << c.entry;
    }
  }
}

TEST(Location, ParseURL) {
  struct Case {
    std::string url;
    std::string host, path;  // expected location parts
    std::string message;     // or the expected failure
  };
  const std::string usage = "use ssh://[user@]host[:port]/path";
  const std::string password = "passwords go in the SSH agent or ~/.ssh/config, not in the URL";
  const std::vector<Case> cases = {
      {"ssh://alice@web:2222/home/alice", "alice@web:2222", "/home/alice", ""},
      {"SSH://web/srv/app", "web", "/srv/app", ""},
      {"Ssh://web", "web", "/", ""},
      {"ssh://web/", "web", "/", ""},
      {"ssh://web/a/../b//c/", "web", "/b/c", ""},
      {"ssh://web/my%20project", "web", "/my project", ""},
      {"ssh://[fe80::1]:2222/x", "[fe80::1]:2222", "/x", ""},
      {"ssh://root@[::1]/x", "root@[::1]", "/x", ""},
      {"ssh://al%69ce@web/x", "alice@web", "/x", ""},
      {"ssh://web:/x", "web:", "/x", ""},
      {"ssh://[fe80::1%25eth0]:22/x", "[fe80::1%eth0]:22", "/x", ""},
      {"ssh://web?x=1", "", "", usage},
      {"ssh://web/x?", "", "", usage},
      {"ssh://web#top", "", "", usage},
      {"ssh://web/x#", "", "", usage},
      {"http://web/x", "", "", usage},
      {"ssh:web/x", "", "", usage},
      {"ssh:/x", "", "", usage},
      {"ssh:///x", "", "", usage},
      {"web/x", "", "", usage},
      {"", "", "", usage},
      {"://web", "", "", usage},
      {"ssh://web:ssh/x", "", "", usage},
      {"ssh://[fe80::1/x", "", "", usage},
      {"ssh://web/%zz", "", "", usage},
      {"ssh://we b/x", "", "", usage},
      {"ssh://web/x\n", "", "", usage},
      {"ssh://alice:secret@web/x", "", "", password},
      {"ssh://alice:@web:2222/x", "", "", password},
      {"ssh://:pw@web", "", "", password},
      {"ssh://alice:secret@[::1]:22", "", "", password},
      // The host entry is checked like a typed one.
      {"ssh://-oProxyCommand=x/y", "", "", "a host cannot start with -"},
      {"ssh://[-oProxyCommand=x]/y", "", "", "a host cannot start with -"},
      {"ssh://web:0/x", "", "", "the port is a number from 1 to 65535"},
      {"ssh://we$b/x", "", "", "a host has no spaces, slashes or quotes"},
      {"ssh://a%2Fb@web/x", "", "", "a host has no spaces, slashes or quotes"},
  };
  for (const auto& c : cases) {
    auto r = ParseURL(c.url);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error().Message();
      EXPECT_EQ(*r, Path(c.host, c.path)) << c.url;
      auto s = Split(*r);
      EXPECT_TRUE(s.remote) << c.url;
      EXPECT_EQ(s.host, c.host) << c.url;
      EXPECT_EQ(s.path, c.path) << c.url;
    } else {
      ASSERT_FALSE(r.has_value()) << c.url << " gave " << *r;
      EXPECT_EQ(r.error().Message(), c.message) << c.url;
    }
  }
}

}  // namespace
}  // namespace oskel::remote
