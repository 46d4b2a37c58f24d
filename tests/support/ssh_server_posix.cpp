#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/loopback_server.h"
#include "support/ssh_server.h"

namespace support {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr auto kReadyDeadline = std::chrono::seconds(15);

std::string currentUser() {
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  return base::GetEnv("USER").value_or("root");
}

base::Result<int> freePort() {
  auto [fd, port] = ListenLoopback();
  if (fd < 0) return base::Failf("free port: errno {}", errno);
  close(fd);
  return port;
}

bool accepts(int port) {
  int fd = DialLoopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Parent pid, state and command name of a process from /proc, or false when it is gone.
bool procStat(int pid, int& ppid, char& state, std::string* comm = nullptr) {
  auto text = base::ReadFile(fmt::format("/proc/{}/stat", pid));
  if (!text) return false;
  size_t open = text->find('(');
  size_t close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > text->size()) return false;
  if (comm) *comm = text->substr(open + 1, close - open - 1);
  state = (*text)[close + 2];
  std::vector<std::string> fields = base::Fields(text->substr(close + 2));
  int64_t parent = 0;
  if (fields.size() < 2 || !base::ParseInt(fields[1], parent)) return false;
  ppid = static_cast<int>(parent);
  return true;
}

bool exited(int pid) {
  int ppid = 0;
  char state = 0;
  return !procStat(pid, ppid, state) || state == 'Z' || state == 'X';
}

// Every process below pid (sshd's per-connection monitors, their privilege-separated children
// and the user's commands).
std::vector<int> descendants(int pid) {
  std::multimap<int, int> children;
  auto entries = base::ReadDir("/proc");
  if (!entries) return {};
  for (const auto& e : *entries) {
    int64_t p = 0;
    int ppid = 0;
    char state = 0;
    if (base::ParseInt(e.name, p) && procStat(static_cast<int>(p), ppid, state)) {
      children.emplace(ppid, static_cast<int>(p));
    }
  }
  std::vector<int> out;
  std::vector<int> queue = {pid};
  while (!queue.empty()) {
    int parent = queue.back();
    queue.pop_back();
    auto [lo, hi] = children.equal_range(parent);
    for (auto it = lo; it != hi; ++it) {
      out.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return out;
}

base::Status runTool(std::vector<std::string> argv) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  cmd.timeout = std::chrono::seconds(30);
  auto r = TRY(base::Run(cmd));
  if (!r.Success()) {
    return base::Failf("{}: exit {}: {}", base::Join(cmd.argv, " "), r.exit_code, base::TrimSpace(r.err));
  }
  return base::Ok();
}

std::string tail(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return "";
  return text->size() > 2000 ? text->substr(text->size() - 2000) : *text;
}

}  // namespace

SshServer::SshServer() = default;

SshServer::~SshServer() { Stop(); }

SshServer& SshServer::Shared() {
  static SshServer server;
  static std::once_flag once;
  std::call_once(once, [] { (void)server.Start(); });
  return server;
}

base::Status SshServer::prepare() {
  if (prepared_) return base::Ok();
  user_ = currentUser();
  host_key_ = tmp_.Join("ssh_host_ed25519_key");
  identity_ = tmp_.Join("id_ed25519");
  known_hosts_ = tmp_.Join("known_hosts");
  sshd_config_ = tmp_.Join("sshd_config");
  client_config_ = tmp_.Join("ssh_config");
  bin_dir_ = tmp_.Join("bin");
  // sshd refuses to start without its privilege separation folder.
  if (geteuid() == 0 && !base::Exists("/run/sshd")) {
    if (auto st = base::MakeDirAll("/run/sshd", 0755); !st) return st;
  }
  TRY(runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "pelko-test-host", "-f", host_key_}));
  TRY(runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "pelko-test-user", "-f", identity_}));
  std::string user_pub = TRY(base::ReadFile(identity_ + ".pub"));
  TRY(base::WriteFile(tmp_.Join("authorized_keys"), user_pub, 0600));
  TRY(base::MakeDirAll(bin_dir_));
  TRY(base::MakeDirAll(tmp_.Join("host-tmp"), 0700));
  TRY(base::WriteFile(base::filepath::Join(bin_dir_, "ssh"),
                      fmt::format("#!/bin/sh\nexec {} -F '{}' \"$@\"\n", kSsh, client_config_), 0755));
  port_ = TRY(freePort());
  prepared_ = true;
  return base::Ok();
}

base::Status SshServer::launch() {
  std::string host_pub = TRY(base::ReadFile(host_key_ + ".pub"));
  std::vector<std::string> key = base::Fields(host_pub);
  if (key.size() < 2) return base::Fail("ssh-keygen wrote no host public key");
  TRY(base::WriteFile(known_hosts_,
                      fmt::format("[127.0.0.1]:{0},[localhost]:{0} {1} {2}\n", port_, key[0], key[1])));
  TRY(base::WriteFile(
      sshd_config_,
      fmt::format("Port {port}\n"
                  "ListenAddress 127.0.0.1\n"
                  "AddressFamily inet\n"
                  "HostKey {host_key}\n"
                  "PidFile {dir}/sshd.pid\n"
                  "AuthorizedKeysFile {dir}/authorized_keys\n"
                  "StrictModes no\n"
                  "UsePAM no\n"
                  "PubkeyAuthentication yes\n"
                  "PasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\n"
                  "AllowTcpForwarding yes\n"
                  "AllowStreamLocalForwarding yes\n"
                  "X11Forwarding no\n"
                  "PrintMotd no\n"
                  "PrintLastLog no\n"
                  "UseDNS no\n"
                  "MaxStartups 100\n"
                  "MaxSessions 100\n"
                  "LoginGraceTime 30\n"
                  "LogLevel ERROR\n"
                  // bash reads ~/.bashrc for commands run by sshd unless it is a nested shell; the
                  // account's own start-up files would make sessions slow and unlike a clean host.
                  // What the host side keeps in its temporary folder (pasted files and images stay
                  // there for the user) lands in the fixture's folder and goes with it.
                  "SetEnv SHLVL=1 TMPDIR={dir}/host-tmp\n"
                  "Subsystem sftp internal-sftp\n",
                  fmt::arg("port", port_), fmt::arg("host_key", host_key_), fmt::arg("dir", tmp_.Path()))));
  TRY(base::WriteFile(
      client_config_,
      fmt::format("Host {alias}\n"
                  "  HostName 127.0.0.1\n"
                  "  Port {port}\n"
                  "  User {user}\n"
                  "Host *\n"
                  "  IdentityFile {identity}\n"
                  "  IdentitiesOnly yes\n"
                  "  IdentityAgent none\n"
                  "  UserKnownHostsFile {known_hosts}\n"
                  "  GlobalKnownHostsFile /dev/null\n"
                  "  StrictHostKeyChecking yes\n"
                  "  UpdateHostKeys no\n"
                  "  BatchMode yes\n"
                  "  PasswordAuthentication no\n"
                  "  KbdInteractiveAuthentication no\n"
                  "  ConnectTimeout 5\n"
                  "  ServerAliveInterval 5\n"
                  "  ServerAliveCountMax 2\n"
                  // The default key exchange (sntrup761x25519) costs the client some three times the CPU
                  // of curve25519 alone, in every one of the thousands of connections the tests make.
                  "  KexAlgorithms curve25519-sha256,curve25519-sha256@libssh.org\n"
                  "  LogLevel ERROR\n",
                  fmt::arg("alias", kAlias), fmt::arg("port", port_), fmt::arg("user", user_),
                  fmt::arg("identity", identity_), fmt::arg("known_hosts", known_hosts_))));

  // -r: a connection is served by the listener's fork without executing sshd again, which takes
  // about a quarter of the server's CPU per connection. Used where this sshd has the option (it
  // is checked with the configuration); elsewhere the configuration is checked alone.
  bool no_reexec = runTool({kSshd, "-t", "-r", "-f", sshd_config_}).has_value();
  if (!no_reexec) TRY(runTool({kSshd, "-t", "-f", sshd_config_}));
  base::Command cmd;
  // -D: stay in the foreground as our child; -E: its log goes to a file of the fixture.
  cmd.argv = {kSshd, "-D", "-E", tmp_.Join("sshd.log"), "-f", sshd_config_};
  if (no_reexec) cmd.argv.push_back("-r");
  child_ = TRY(base::Start(cmd, base::StartOptions{false, false, false}));
  return base::Ok();
}

base::Status SshServer::waitReady() {
  auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  while (!accepts(port_)) {
    if (exited(child_->Pid())) {
      (void)child_->Wait();
      child_.reset();
      return base::Failf("sshd exited: {}", tail(tmp_.Join("sshd.log")));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return base::Failf("sshd does not accept connections on port {}", port_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A login through the client configuration proves the keys, the account and that the port is
  // ours (the host key is checked).
  base::Command cmd;
  cmd.argv = {kSsh, "-F", client_config_, std::string(kAlias), "--", "true"};
  cmd.timeout = std::chrono::seconds(30);
  auto r = TRY(base::Run(cmd));
  if (!r.Success()) {
    return base::Failf("ssh login to the test server failed: exit {}: {} {}", r.exit_code,
                       base::TrimSpace(r.err), tail(tmp_.Join("sshd.log")));
  }
  return base::Ok();
}

base::Status SshServer::Start() {
  if (Running()) return base::Ok();
  base::Status st = prepare();
  for (int attempt = 0; st && attempt < 3; ++attempt) {
    st = launch();
    if (st) st = waitReady();
    if (st) break;
    killAll(SIGKILL);
    // Someone else may have taken the port between the probe and sshd's bind.
    if (auto port = freePort(); port && attempt < 2) port_ = *port;
  }
  if (!st) {
    start_error_ = st.error();
    return st;
  }
  start_error_.reset();
  return base::Ok();
}

void SshServer::killAll(int signal) {
  if (!child_) return;
  // The sessions are collected first, then the listener is ended so that no new session starts,
  // then the sessions, which would otherwise outlive it and keep their connections open. With
  // SIGKILL only sshd's own processes are killed (the connections drop at once, as when the
  // network goes away); the commands they ran get a hangup, as they would from a real one, and
  // end by themselves (a shell in the middle of its start-up files can clean up after itself).
  std::vector<int> sessions = descendants(child_->Pid());
  ::kill(child_->Pid(), signal);
  for (int pid : sessions) {
    int ppid = 0;
    char state = 0;
    std::string comm;
    if (!procStat(pid, ppid, state, &comm)) continue;
    bool sshd = comm == "sshd";
    ::kill(pid, signal == SIGKILL && !sshd ? SIGHUP : signal);
  }
  (void)child_->Wait();
  child_.reset();
}

std::vector<int> SshServer::HostProcesses() const {
  // SSH_CONNECTION is "client-address client-port server-address server-port".
  std::string tail = fmt::format(" {}", port_);
  std::vector<int> out;
  auto entries = base::ReadDir("/proc");
  if (!entries || port_ == 0) return out;
  for (const auto& e : *entries) {
    int64_t p = 0;
    int ppid = 0;
    char state = 0;
    if (!base::ParseInt(e.name, p) || !procStat(static_cast<int>(p), ppid, state) || state == 'Z' ||
        state == 'X') {
      continue;
    }
    auto environ = base::ReadFile(fmt::format("/proc/{}/environ", p));
    if (!environ) continue;  // gone, or another user's
    for (std::string_view entry : base::Split(*environ, std::string_view("\0", 1))) {
      if (entry.starts_with("SSH_CONNECTION=") && entry.ends_with(tail)) {
        out.push_back(static_cast<int>(p));
        break;
      }
    }
  }
  return out;
}

void SshServer::Stop() { killAll(SIGTERM); }

void SshServer::Kill() { killAll(SIGKILL); }

base::Status SshServer::Restart() {
  Stop();
  return Start();
}

std::string SshServer::PathWithWrapper() const {
  std::string path = base::GetEnv("PATH").value_or("/usr/bin:/bin");
  if (path == bin_dir_ || path.starts_with(bin_dir_ + ":")) return path;
  return bin_dir_ + ":" + path;
}

base::Env SshServer::Env() const {
  base::Env env = base::Environ();
  base::EnvSet(env, "PATH", PathWithWrapper());
  return env;
}

void SshServer::UseWrapperInProcess() const { setenv("PATH", PathWithWrapper().c_str(), 1); }

}  // namespace support
