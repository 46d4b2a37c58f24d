// A real OpenSSH server for tests: /usr/sbin/sshd as a child on 127.0.0.1 on a free port, with a
// throw-away host key and user key, its own sshd_config, and a client configuration in which the
// alias "pelko-test" reaches it as the current user (root included) without any prompt.
//
// ssh reads ~/.ssh/config of the account, which tests must not touch, so the fixture writes a
// wrapper script "ssh" (running /usr/bin/ssh -F <client config> "$@") into its own bin folder;
// tests put that folder first on PATH with Env() or UseWrapperInProcess().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace support {

class SshServer {
 public:
  // The host alias of the client configuration.
  static constexpr std::string_view kAlias = "pelko-test";

  // Prepares the folder; Start() makes the keys and runs sshd.
  SshServer();
  // Stops sshd and everything it serves.
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Starts sshd and waits (with a deadline) until a login through the alias works. A stopped
  // server starts again on the same port with the same keys.
  base::Status Start();
  // Ends sshd and every session it serves, and waits for it.
  void Stop();
  // Kills sshd and all its sessions at once with SIGKILL: clients see their connections drop and
  // new connections are refused (for lost-connection tests). Restart() brings it back.
  void Kill();
  // Stop() then Start() on the same port.
  base::Status Restart();
  bool Running() const { return child_ != nullptr; }
  // The live processes that sessions of this server started, found by the SSH_CONNECTION that
  // sshd gives them, also after their session has ended (a command that outlives its connection
  // is no longer below sshd). Empty on Windows.
  std::vector<int> HostProcesses() const;

  // One server for the whole test binary, started on first use. Check StartError() (or
  // Running()) before using it.
  static SshServer& Shared();
  const std::optional<base::Error>& StartError() const { return start_error_; }

  std::string Alias() const { return std::string(kAlias); }
  int Port() const { return port_; }
  // The account the client logs in as (the current user).
  const std::string& User() const { return user_; }
  const std::string& Folder() const { return tmp_.Path(); }
  const std::string& ClientConfig() const { return client_config_; }
  const std::string& IdentityFile() const { return identity_; }
  const std::string& KnownHosts() const { return known_hosts_; }
  // The folder holding the "ssh" wrapper.
  const std::string& BinDir() const { return bin_dir_; }

  // The PATH value with the wrapper's folder first.
  std::string PathWithWrapper() const;
  // The current environment with PATH = PathWithWrapper(), for commands whose own children run
  // "ssh" (git, shells). A command named "ssh" itself is looked up on this process's PATH: use
  // UseWrapperInProcess() or the wrapper's full path (BinDir() + "/ssh") for that.
  base::Env Env() const;
  // Puts the wrapper's folder first on this process's PATH (for code under test that runs "ssh"
  // with the inherited environment). Idempotent.
  void UseWrapperInProcess() const;

 private:
  base::Status prepare();
  base::Status launch();
  base::Status waitReady();
  void killAll(int signal);

  TempDir tmp_{"pelko-sshd-*"};
  std::string user_;
  std::string host_key_;
  std::string identity_;
  std::string known_hosts_;
  std::string sshd_config_;
  std::string client_config_;
  std::string bin_dir_;
  int port_ = 0;
  bool prepared_ = false;
  std::unique_ptr<base::Child> child_;
  std::optional<base::Error> start_error_;
};

}  // namespace support
