// The fixture of the remote file tests: a connection to the real sshd (the host is this machine)
// and a temporary folder on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::remote {

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string Real(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

class RemoteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    support::SshServer& s = support::SshServer::Shared();
    ASSERT_TRUE(s.Running()) << s.StartError()->Message();
    s.UseWrapperInProcess();
    support::ShutDownConnectionsAtEnd();
    c_ = &For(support::SshServer::kAlias);
    c_->Connect();
    ASSERT_TRUE(WaitUntil([&] { return c_->State().first != State::kConnecting; }));
    ASSERT_TRUE(c_->Connected()) << c_->State().second->Message();
    root_ = Real(dir_.Path());
  }
  std::string P(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  void Put(std::string_view rel, std::string_view data) { ASSERT_TRUE(base::WriteFile(P(rel), data)); }
  // The folders the listing tests read: "d" with a file, a hidden file, a folder, a link to it and
  // a dangling link; an empty folder; a plain file.
  void PutListingTree() {
    ASSERT_TRUE(base::MakeDir(P("d")));
    Put("d/b", "");
    Put("d/.hidden", "");
    ASSERT_TRUE(base::MakeDir(P("d/sub")));
    ASSERT_TRUE(base::Symlink("sub", P("d/linkdir")));
    ASSERT_TRUE(base::Symlink("nowhere", P("d/dangling")));
    ASSERT_TRUE(base::MakeDir(P("empty")));
    Put("plain", "x");
  }

  Conn* c_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

}  // namespace oskel::remote
