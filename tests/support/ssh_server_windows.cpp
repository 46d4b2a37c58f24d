// The test ssh server needs OpenSSH's sshd, which the Windows build does not run.
#include <cstdlib>

#include "base/file.h"
#include "support/ssh_server.h"

namespace support {

SshServer::SshServer() = default;
SshServer::~SshServer() = default;

SshServer& SshServer::Shared() {
  static SshServer server;
  static bool started = [] { return server.Start().has_value(); }();
  (void)started;
  return server;
}

base::Status SshServer::Start() {
  start_error_ = base::Error(base::kNotSupported);
  return base::Fail(base::Error(base::kNotSupported));
}

void SshServer::Stop() {}
void SshServer::Kill() {}
std::vector<int> SshServer::HostProcesses() const { return {}; }
base::Status SshServer::Restart() { return Start(); }

std::string SshServer::PathWithWrapper() const {
  std::string path = base::GetEnv("PATH").value_or("");
  return bin_dir_.empty() ? path : bin_dir_ + ";" + path;
}

base::Env SshServer::Env() const {
  base::Env env = base::Environ();
  base::EnvSet(env, "PATH", PathWithWrapper());
  return env;
}

void SshServer::UseWrapperInProcess() const { _putenv_s("PATH", PathWithWrapper().c_str()); }

base::Status SshServer::prepare() { return Start(); }
base::Status SshServer::launch() { return Start(); }
base::Status SshServer::waitReady() { return Start(); }
void SshServer::killAll(int) {}

}  // namespace support
