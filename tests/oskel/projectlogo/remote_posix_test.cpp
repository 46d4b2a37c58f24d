// Logos of projects on a host reached through the sshd fixture, with every ssh process counted.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

// The connection header first: it names a class Within that the location header's function
// Within would hide.
#include "support/remote_host.h"

#include "base/file.h"
#include "fixtures.h"
#include "navo/ui/paint/svg.h"
#include "oskel/projectlogo/projectlogo.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"

namespace oskel::projectlogo {
namespace {

using testing::Describe;
using testing::PNG;

// An "ssh" first on PATH that records each start and runs the fixture's wrapper.
class SshCounter {
 public:
  SshCounter() {
    log_ = bin_.Join("starts");
    std::string script = fmt::format("#!/bin/sh\necho start >> '{}'\nexec '{}/ssh' \"$@\"\n", log_,
                                     support::SshServer::Shared().BinDir());
    std::string ssh = bin_.Write("ssh", script);
    EXPECT_TRUE(base::Chmod(ssh, 0755).has_value());
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", (bin_.Path() + ":" + saved_).c_str(), 1);
  }
  ~SshCounter() { ::setenv("PATH", saved_.c_str(), 1); }
  int Starts() const {
    auto s = base::ReadFile(log_);
    if (!s) return 0;
    int n = 0;
    for (char c : *s) n += c == '\n';
    return n;
  }
  void Reset() const { (void)base::WriteFile(log_, ""); }

 private:
  support::TempDir bin_{"pelko-ssh-count-*"};
  std::string log_;
  std::string saved_;
};

TEST(RemoteLoad, FewExchangesPerProject) {
  if (support::ConnectFixtureHost() == nullptr) return;
  SshCounter counter;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* want;
    int exchanges;
  } cases[] = {
      // one check of all 44 candidate files, one read
      {"candidate file", {{"public/logo.png", PNG(200, 100)}}, "bitmap 96x48", 2},
      // candidates, configuration files, the page files, the page, its icon candidates, the read
      {"declared in a page", {{"public/index.html", R"(<link rel="icon" href="/img/b.png">)"}, {"img/b.png", PNG(9, 9)}},
       "bitmap 9x9", 6},
      // a page over 64 KiB is refused unread (one exchange), then the native listing; no subfolders
      {"long page", {{"index.html", R"(<link rel="icon" href="b.png">)" + std::string(70000, ' ')}, {"b.png", PNG(9, 9)}},
       "none", 5},
      // candidates, configuration, pages, the native listing, nothing below
      {"nothing", {{"README.md", "x"}}, "none", 4},
  };
  for (const Case& c : cases) {
    support::TempDir dir;
    for (const auto& [rel, content] : c.files) dir.Write(rel, content);
    std::string folder = remote::Path(support::SshServer::kAlias, support::RealPath(dir.Path()));
    counter.Reset();
    EXPECT_EQ(Describe(Load(folder)), c.want) << c.name;
    EXPECT_EQ(counter.Starts(), c.exchanges) << c.name;
  }
}

}  // namespace
}  // namespace oskel::projectlogo
