// Connecting to the shared sshd fixture from a test: one place for the connect-and-wait dance.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "oskel/remote/conn.h"
#include "support/ssh_server.h"

namespace support {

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
  // The connections' private folders (control sockets) go when the test program ends.
  static const bool shut_down_at_end = [] {
    struct ShutDown : ::testing::Environment {
      void TearDown() override { oskel::remote::Shutdown(); }
    };
    ::testing::AddGlobalTestEnvironment(new ShutDown);
    return true;
  }();
  (void)shut_down_at_end;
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

}  // namespace support
