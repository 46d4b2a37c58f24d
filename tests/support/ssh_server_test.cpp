#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "support/ssh_server.h"
#include "support/wait.h"

namespace support {
namespace {

// Runs the server's own wrapper (several servers may run in one test binary).
base::Result<base::ProcessResult> runSsh(const SshServer& server, std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {base::filepath::Join(server.BinDir(), "ssh")};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env = server.Env();
  cmd.timeout = std::chrono::seconds(60);
  return base::Run(cmd);
}

// A remote "sleep 120" started through the server's wrapper, after the remote shell ran `before`.
struct RemoteSleep {
  std::unique_ptr<base::Child> client;  // the local ssh client
  int pid = 0;                          // the sleep on the host
};

void startRemoteSleep(const SshServer& server, const std::string& before, RemoteSleep& out) {
  base::Command cmd;
  cmd.argv = {"/bin/sh", "-c", "exec \"$0\" pelko-test -- '" + before + "echo $$; exec sleep 120'",
              base::filepath::Join(server.BinDir(), "ssh")};
  cmd.timeout = std::chrono::seconds(60);
  auto child = base::Start(cmd, base::StartOptions{false, true, true});
  ASSERT_TRUE(child) << child.error().Message();
  auto line = (*child)->ReadOut(64);
  ASSERT_TRUE(line);
  int64_t remote_pid = 0;
  ASSERT_TRUE(base::ParseInt(base::TrimSpace(*line), remote_pid)) << *line;
  out.client = std::move(*child);
  out.pid = static_cast<int>(remote_pid);
}

TEST(SshServer, EchoThroughTheWrapper) {
  SshServer& server = SshServer::Shared();
  ASSERT_TRUE(server.Running()) << server.StartError()->Message();
  server.UseWrapperInProcess();
  auto found = base::LookPath("ssh");
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(*found, base::filepath::Join(server.BinDir(), "ssh"));

  // A plain "ssh" found on the process's PATH reaches the server.
  base::Command cmd;
  cmd.argv = {"ssh", "pelko-test", "--", "echo", "hello"};
  cmd.timeout = std::chrono::seconds(60);
  auto r = base::Run(cmd);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->exit_code, 0) << r->err;
  EXPECT_EQ(r->out, "hello\n");

  // The session runs as the current user, and the ssh client's -G view uses the fixture's file.
  auto who = runSsh(server, {"pelko-test", "--", "id", "-un"});
  ASSERT_TRUE(who);
  EXPECT_EQ(base::TrimSpace(who->out), server.User());
  auto g = runSsh(server, {"-G", "pelko-test"});
  ASSERT_TRUE(g);
  EXPECT_NE(g->out.find("port " + std::to_string(server.Port()) + "\n"), std::string::npos);
  // Connections use the cheap key exchange (the fixture's connections are most of the tests' time).
  auto v = runSsh(server, {"-v", "pelko-test", "--", "true"});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->exit_code, 0) << v->err;
  EXPECT_NE(v->err.find("kex: algorithm: curve25519-sha256"), std::string::npos) << v->err;
}

TEST(SshServer, KilledServerDropsConnectionsAndRestarts) {
  SshServer server;
  ASSERT_TRUE(server.Start().has_value()) << server.StartError()->Message();
  int port = server.Port();

  // A session that stays open until the server goes away.
  RemoteSleep session;
  ASSERT_NO_FATAL_FAILURE(startRemoteSleep(server, "", session));
  int remote_pid = session.pid;
  ASSERT_TRUE(base::Exists(fmt::format("/proc/{}", remote_pid)));

  server.Kill();
  EXPECT_FALSE(server.Running());
  auto ended = session.client->Wait();
  ASSERT_TRUE(ended) << ended.error().Message();  // not the 60 s timeout
  EXPECT_EQ(ended->exit_code, 255) << ended->err;

  // The command the session ran gets a hangup and does not outlive the server.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (base::Exists(fmt::format("/proc/{}/cmdline", remote_pid)) &&
         base::ReadFile(fmt::format("/proc/{}/cmdline", remote_pid)).value_or("").starts_with("sleep") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(base::ReadFile(fmt::format("/proc/{}/cmdline", remote_pid)).value_or("").starts_with("sleep"))
      << "the remote command still runs";

  auto refused = runSsh(server, {"pelko-test", "--", "true"});
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_EQ(refused->exit_code, 255);
  EXPECT_NE(refused->err.find("refused"), std::string::npos) << refused->err;

  ASSERT_TRUE(server.Restart().has_value()) << server.StartError()->Message();
  EXPECT_EQ(server.Port(), port);
  auto again = runSsh(server, {"pelko-test", "--", "echo", "back"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->out, "back\n") << again->err;
}

// A command keeps being found after its connection dropped, and not once it has ended.
TEST(SshServer, HostProcessesOutliveTheirConnection) {
  SshServer server;
  ASSERT_TRUE(server.Start().has_value()) << server.StartError()->Message();
  EXPECT_EQ(server.HostProcesses(), std::vector<int>{});

  // The remote shell ignores the hangup, so the sleep stays when the client goes.
  RemoteSleep session;
  ASSERT_NO_FATAL_FAILURE(startRemoteSleep(server, "trap \"\" HUP; ", session));
  int pid = session.pid;
  // The shell prints its pid and then execs the sleep; while the exec replaces its memory, its
  // environment cannot be read, so the process is found once the exec is done.
  EXPECT_TRUE(WaitFor(
      [&] {
        auto now = server.HostProcesses();
        return std::find(now.begin(), now.end(), pid) != now.end();
      },
      std::chrono::seconds(20)));
  std::vector<int> found;

  session.client->Kill();
  (void)session.client->Wait();
  // Once the session is gone the sleep is no longer below sshd, and is still found.
  EXPECT_TRUE(WaitFor(
      [&] {
        auto stat = base::ReadFile(fmt::format("/proc/{}/stat", pid)).value_or("");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) return false;
        std::vector<std::string> fields = base::Fields(stat.substr(close + 2));
        if (fields.size() < 2) return false;
        return base::TrimSpace(base::ReadFile(fmt::format("/proc/{}/comm", fields[1])).value_or("")) !=
               "sshd";
      },
      std::chrono::seconds(20)))
      << "the session did not end";
  found = server.HostProcesses();
  EXPECT_EQ(found, std::vector<int>{pid});

  ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return server.HostProcesses().empty(); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace support
