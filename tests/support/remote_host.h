// Connecting to the shared sshd fixture from a test: one place for the connect-and-wait dance.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace support {

// Ends every connection when the test program ends, which removes their private folders (the
// control sockets' "oskel-ssh-*" under the temporary folder); registered once however often it is
// called. Every test that connects calls it, whatever way it connects.
inline void ShutDownConnectionsAtEnd() {
  static const bool registered = [] {
    struct ShutDown : ::testing::Environment {
      void TearDown() override { oskel::remote::Shutdown(); }
    };
    ::testing::AddGlobalTestEnvironment(new ShutDown);
    return true;
  }();
  (void)registered;
}

// The same for programs without GoogleTest's runner (the benchmarks): at exit. Called right after
// the first connection is made, std::atexit runs it before the statics made earlier (the
// connections' registry among them) are destroyed.
inline void ShutDownConnectionsAtExit() {
  static const bool registered = [] {
    std::atexit([] { oskel::remote::Shutdown(); });
    return true;
  }();
  (void)registered;
}

// Starts (once) the shared sshd fixture, points ssh at its client configuration, connects the
// fixture's host alias and waits up to 60 s for the probe to settle. Returns the connection, or
// nullptr after recording why it is not usable.
inline oskel::remote::Conn* ConnectFixtureHost() {
  SshServer& server = SshServer::Shared();
  if (!server.Running()) {
    ADD_FAILURE() << server.StartError()->Message();
    return nullptr;
  }
  server.UseWrapperInProcess();
  ShutDownConnectionsAtEnd();
  oskel::remote::Conn& conn = oskel::remote::For(SshServer::kAlias);
  conn.Connect();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (conn.State().first == oskel::remote::State::kConnecting &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!conn.Connected()) {
    auto state = conn.State();
    ADD_FAILURE() << "the fixture host did not connect"
                  << (state.second ? ": " + state.second->Message() : std::string());
    return nullptr;
  }
  return &conn;
}

// Counts the ssh processes this program starts while it lives: a wrapper first on PATH (in front
// of the fixture's, so make it after ConnectFixtureHost) appends a byte to a file, then runs the
// fixture's wrapper. The old PATH comes back when it goes.
class SshCounter {
 public:
  SshCounter() {
    std::string bin = dir_.Join("bin");
    EXPECT_TRUE(base::MakeDirAll(bin));
    counter_ = dir_.Join("count");
    EXPECT_TRUE(base::WriteFile(counter_, ""));
    std::string real = SshServer::Shared().BinDir() + "/ssh";
    EXPECT_TRUE(base::WriteFile(
        bin + "/ssh", "#!/bin/sh\nprintf x >> '" + counter_ + "'\nexec '" + real + "' \"$@\"\n", 0755));
    const char* path = ::getenv("PATH");
    old_ = path ? path : "";
    ::setenv("PATH", (bin + ":" + old_).c_str(), 1);
  }
  ~SshCounter() { ::setenv("PATH", old_.c_str(), 1); }
  SshCounter(const SshCounter&) = delete;
  SshCounter& operator=(const SshCounter&) = delete;
  // The ssh processes started so far.
  int64_t Count() const { return static_cast<int64_t>(base::ReadFile(counter_).value_or("").size()); }

 private:
  TempDir dir_;
  std::string counter_;
  std::string old_;
};

}  // namespace support
