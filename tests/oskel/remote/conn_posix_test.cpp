// Connections, the command channel and remote file operations against a real sshd on 127.0.0.1.
// The host is this machine, so host paths are checked with local file calls.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/hosts.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::remote {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The fixture's server; the connections the tests make end when the program does.
support::SshServer& Server() {
  support::SshServer& s = support::SshServer::Shared();
  s.UseWrapperInProcess();
  support::ShutDownConnectionsAtEnd();
  return s;
}

// Connects a host entry and waits (with a deadline) for the attempt to end.
::testing::AssertionResult ConnectAndWait(Conn& c) {
  c.Connect();
  if (!WaitFor([&] { return c.State().first != State::kConnecting; })) {
    return ::testing::AssertionFailure() << "the probe did not end";
  }
  auto [state, err] = c.State();
  if (state != State::kConnected) {
    return ::testing::AssertionFailure() << "not connected: " << (err ? err->Message() : "no error");
  }
  return ::testing::AssertionSuccess();
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().Running()) << Server().StartError()->Message();
    conn_ = &For(support::SshServer::kAlias);
    ASSERT_TRUE(ConnectAndWait(*conn_));
    root_ = RealPath(dir_.Path());
  }
  std::string P(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  Conn* conn_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

TEST_F(RemoteTest, ProbeFillsInfo) {
  Info info = conn_->Info();
  // The host's session gets its home from the password file, whatever this process's $HOME says.
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(info.home, RealPath(user->pw_dir));
  EXPECT_EQ(info.os, "Linux");
  EXPECT_TRUE(info.gnu);
  EXPECT_TRUE(info.nanos);
  EXPECT_EQ(info.git, base::LookPath("git").has_value());
  EXPECT_FALSE(conn_->PrivateDir().empty());
  EXPECT_TRUE(base::Stat(conn_->PrivateDir()).has_value());
  EXPECT_EQ(&For(support::SshServer::kAlias), conn_);  // one Conn per host entry
  auto located = Lookup(Path(support::SshServer::kAlias, "/srv//x/../y"));
  ASSERT_TRUE(located);
  EXPECT_EQ(located->conn, conn_);
  EXPECT_EQ(located->path, "/srv/y");
  EXPECT_TRUE(IsConnected(Path(support::SshServer::kAlias, "/")));
  EXPECT_FALSE(Lookup("/tmp/local"));
  EXPECT_FALSE(IsConnected("/tmp/local"));
}

TEST(RemoteConn, StateMachineAndSubscribers) {
  ASSERT_TRUE(Server().Running());
  // Another entry for the same server: a separate connection.
  Conn& c = For(Server().User() + "@" + std::string(support::SshServer::kAlias));
  ASSERT_NE(&c, &For(support::SshServer::kAlias));
  std::atomic<int> calls{0};
  auto unsubscribe = c.Subscribe([&] { ++calls; });

  // Two Connects start one attempt: notifications for the start and the end only.
  c.Connect();
  c.Connect();
  ASSERT_TRUE(WaitFor([&] { return c.State().first != State::kConnecting; }));
  EXPECT_TRUE(c.Connected()) << (c.State().second ? c.State().second->Message() : "");
  ASSERT_TRUE(WaitFor([&] { return calls.load() >= 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 2);

  // Connect while connected does nothing.
  c.Connect();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(c.Connected());

  // Users: the last release disconnects; releasing more drives the count negative.
  c.Acquire();
  c.Acquire();
  c.Release();
  EXPECT_TRUE(c.Connected());
  c.Release();
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(calls.load(), 3);
  auto [state, err] = c.State();
  EXPECT_EQ(state, State::kOffline);
  EXPECT_FALSE(err);
  EXPECT_EQ(c.Info().os, "Linux");  // the probe result stays
  c.Release();
  EXPECT_EQ(c.Users(), -1);
  EXPECT_EQ(calls.load(), 3);  // offline to offline: no notification

  // Disconnect while the probe runs: offline, no error, even though the probe succeeds; the
  // stale attempt still notifies when it ends.
  calls = 0;
  c.Connect();
  EXPECT_EQ(c.State().first, State::kConnecting);
  c.Disconnect();
  EXPECT_EQ(c.State().first, State::kOffline);
  ASSERT_TRUE(WaitFor([&] { return calls.load() >= 3; }));  // start, disconnect, stale end
  EXPECT_EQ(c.State().first, State::kOffline);
  EXPECT_FALSE(c.State().second);

  unsubscribe();
  int before = calls.load();
  ASSERT_TRUE(ConnectAndWait(c));
  EXPECT_EQ(calls.load(), before);
  c.Disconnect();
}

TEST(RemoteConn, RefusedHostsAndUnreachableHosts) {
  Conn& bad = For("-oProxyCommand=sh");
  std::atomic<int> calls{0};
  auto unsub = bad.Subscribe([&] { ++calls; });
  bad.Connect();
  auto [state, err] = bad.State();
  EXPECT_EQ(state, State::kOffline);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "a host cannot start with -");
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(bad.PrivateDir().empty());  // no attempt was made
  unsub();

  // Nothing listens on port 1: the probe fails with ssh's own last line.
  Conn& closed = For("127.0.0.1:1");
  closed.Connect();
  ASSERT_TRUE(WaitFor([&] { return closed.State().first != State::kConnecting; }));
  auto [s2, e2] = closed.State();
  EXPECT_EQ(s2, State::kOffline);
  ASSERT_TRUE(e2);
  EXPECT_NE(e2->Message().find("refused"), std::string::npos) << e2->Message();

  // Operations while offline start nothing.
  auto r = closed.Run(std::nullopt, "true", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), kNotConnected));
  EXPECT_EQ(r.error().Message(), "not connected");
  EXPECT_FALSE(closed.Command(std::nullopt, "true", {}));
  EXPECT_FALSE(closed.CommandContext({}, std::nullopt, "true", {}));
}

TEST_F(RemoteTest, ArgumentsAndInputArriveByteExact) {
  std::vector<std::string> args = {
      "plain",
      "",
      "single ' quote",
      "double \" quote",
      "line\nbreak",
      "$HOME $(id) `id`",
      "back\\slash\\",
      "-n",
      "--",
      "ünïcødé ✓ 日本",
      std::string("tab\there"),
      "trailing\n\n",
  };
  auto out = conn_->Run(std::nullopt, "for a do printf '%s\\0' \"$a\"; done\n", args);
  ASSERT_TRUE(out) << out.error().Message();
  std::string expected;
  for (const auto& a : args) expected += a + std::string(1, '\0');
  EXPECT_EQ(*out, expected);

  // Multi-byte script text: the framing counts bytes.
  auto utf = conn_->Run(std::nullopt, "printf '%s\\n' 'é→日本'\necho \"$#\"\n", {"a", "b"});
  ASSERT_TRUE(utf) << utf.error().Message();
  EXPECT_EQ(*utf, "é→日本\n2\n");

  // Standard input follows the script; without input the script reads end of input at once.
  std::string data = std::string("line1\nline2\0binary\xff", 19) + std::string(200000, 'x');
  auto echoed = conn_->Run(data, "cat\n", {});
  ASSERT_TRUE(echoed) << echoed.error().Message();
  EXPECT_EQ(*echoed, data);
  auto none = conn_->Run(std::nullopt, "cat; echo end\n", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "end\n");
}

TEST_F(RemoteTest, FailuresMapToErrors) {
  ScriptResult r = conn_->RunScript(std::nullopt, "echo partial; echo one >&2; echo two >&2; exit 3\n", {});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "two");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err, "one\ntwo");
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_TRUE(conn_->Connected());

  // A script that exits 255 itself is not a lost connection.
  auto own = conn_->Run(std::nullopt, "echo mine >&2; exit 255\n", {});
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().Message(), "mine");
  EXPECT_FALSE(base::Is(own.error(), kConnectionLost));
  EXPECT_TRUE(conn_->Connected());
  // Not even when it replaces its shell.
  auto exec255 = conn_->Run(std::nullopt, "exec sh -c 'exit 255'\n", {});
  ASSERT_FALSE(exec255);
  EXPECT_EQ(exec255.error().Message(), "exit status 255");
  EXPECT_TRUE(conn_->Connected());

  auto missing = conn_->Run(std::nullopt, "exec cat -- \"$1\"\n", {P("nope")});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
  EXPECT_NE(missing.error().Message().find("No such file or directory"), std::string::npos);
}

// A script that runs until its connection goes: sshd signals nothing to a command without a
// terminal when the client drops, so a plain "sleep 60" would live on for a minute on the host,
// past the test, into the tests that wait for the host's processes to end. This one writes a
// line every tenth of a second and ends at the first write after the channel closed.
constexpr std::string_view kUntilDisconnected = "while echo; do sleep 0.1; done\n";

// A script run on its own thread. The thread is the last member, so that it is joined before the
// result it writes goes; a test that leaves early (a failed ASSERT) disconnects first, which ends
// the script, so the join does not wait for it.
struct Inflight {
  explicit Inflight(Conn& conn) : conn(conn) {}
  ~Inflight() {
    if (!thread.joinable()) return;
    conn.Disconnect();
    thread.join();
  }
  Conn& conn;
  std::optional<base::Result<std::string>> result;
  std::atomic<bool> done{false};
  std::thread thread;
};

TEST_F(RemoteTest, DisconnectKillsRunningScripts) {
  Conn& same = For(Server().User() + "@" + std::string(support::SshServer::kAlias));
  ASSERT_TRUE(ConnectAndWait(same));
  std::string flag = P("started");
  Inflight f(same);
  f.thread = std::thread([&] {
    f.result = same.Run(std::nullopt, ": > \"$1\"; " + std::string(kUntilDisconnected), {flag});
    f.done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return base::Exists(flag); }));
  same.Disconnect();
  ASSERT_TRUE(WaitFor([&] { return f.done.load(); }, 30s));
  f.thread.join();
  ASSERT_FALSE(*f.result);
  EXPECT_TRUE(base::Is(f.result->error(), kNotConnected)) << f.result->error().Message();
  EXPECT_FALSE(same.State().second);
}

TEST_F(RemoteTest, CommandContextEndsWithTheCallerOrTheConnection) {
  std::stop_source caller;
  auto p = conn_->CommandContext(caller.get_token(), std::nullopt, std::string(kUntilDisconnected), {});
  ASSERT_TRUE(p) << p.error().Message();
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    caller.request_stop();
  });
  auto r = base::Run(p->command);
  stopper.join();
  p->release();
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::kCanceled));
  EXPECT_TRUE(conn_->Connected());

  auto ok = conn_->CommandContext({}, std::string("abc"), "cat\n", {});
  ASSERT_TRUE(ok);
  auto out = base::Run(ok->command);
  ok->release();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "abc");
  // Every ssh command line ends its options with "--" before the destination.
  const auto& argv = ok->command.argv;
  ASSERT_GE(argv.size(), 3u);
  EXPECT_EQ(argv[argv.size() - 3], "--");
  EXPECT_EQ(argv[argv.size() - 2], "pelko-test");
}

TEST(RemoteConn, TerminalCommandLines) {
  Conn& c = For("build@web:2222");
  auto argv = c.TerminalCommand("/srv/it's here");
  ASSERT_EQ(argv.size(), 13u);
  EXPECT_EQ(argv[0], "ssh");
  EXPECT_EQ(argv[7], "-t");
  EXPECT_EQ(argv[8], "-p");
  EXPECT_EQ(argv[9], "2222");
  EXPECT_EQ(argv[10], "--");
  EXPECT_EQ(argv[11], "build@web");
  EXPECT_EQ(argv[12],
            "exec sh -c 'cd -- \"$1\" 2>/dev/null || cd; exec \"${SHELL:-sh}\" -l' sh '/srv/it'\\''s here'");
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "BatchMode=yes"), 0);
}

TEST_F(RemoteTest, TerminalRunRunsInTheFolder) {
  std::string folder = P("dir with 'quote'");
  ASSERT_TRUE(base::MakeDir(folder));
  auto argv = conn_->TerminalRun(folder, "pwd; printf '%s\\n' \"$LC_ALL\"");
  ASSERT_FALSE(argv.empty());
  // Replace the forced terminal: there is none in a test.
  for (auto& a : argv)
    if (a == "-t") a = "-T";
  base::Command cmd;
  cmd.argv = argv;
  cmd.timeout = 60s;
  auto r = base::Run(cmd);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->out, folder + "\nC\n") << r->err;

  auto gone = conn_->TerminalRun(P("missing"), "pwd");
  for (auto& a : gone)
    if (a == "-t") a = "-T";
  cmd.argv = gone;
  auto r2 = base::Run(cmd);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->exit_code, 1);
}

}  // namespace
}  // namespace oskel::remote

namespace oskel::remote {
namespace {

TEST(RemoteHosts, ResolveAsksTheClientAndCaches) {
  support::SshServer& server = support::SshServer::Shared();
  ASSERT_TRUE(server.Running());
  server.UseWrapperInProcess();
  support::TempDir dir;
  std::string config = dir.Write("config", "Host x\n");
  HostResolver resolver(config);
  EXPECT_FALSE(resolver.Resolved("pelko-test").second);
  std::string want = server.User() + "@127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(resolver.Resolve("pelko-test"), want);
  EXPECT_EQ(resolver.Resolved("pelko-test"), std::make_pair(want, true));
  // An entry with its own port passes it as "-p" before "--".
  EXPECT_EQ(resolver.Resolve("pelko-test:2222"), server.User() + "@127.0.0.1:2222");
  // A changed configuration file empties the cache.
  auto st = base::Stat(config);
  ASSERT_TRUE(st);
  struct timespec times[2] = {{0, UTIME_OMIT}, {st->mtime_ns / 1000000000 + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, config.c_str(), times, 0), 0);
  EXPECT_FALSE(resolver.Resolved("pelko-test").second);
}

}  // namespace
}  // namespace oskel::remote

namespace oskel::remote {
namespace {

TEST(RemoteShutdown, EndsEveryConnectionAndItsFolder) {
  support::SshServer& server = Server();
  ASSERT_TRUE(server.Running());
  Conn& c = For(std::string(support::SshServer::kAlias));
  ASSERT_TRUE(ConnectAndWait(c));
  std::string dir = c.PrivateDir();
  ASSERT_TRUE(base::Exists(dir));
  // An unregistered host is registered, offline, by IsConnected.
  EXPECT_FALSE(IsConnected(Path("shutdown-fresh-host", "/x")));
  EXPECT_EQ(For("shutdown-fresh-host").State().first, State::kOffline);

  Shutdown();
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(base::Exists(dir));
  EXPECT_TRUE(c.PrivateDir().empty());
  // The registry stays; a new attempt makes a new folder.
  EXPECT_EQ(&For(std::string(support::SshServer::kAlias)), &c);
  ASSERT_TRUE(ConnectAndWait(c));
  EXPECT_FALSE(c.PrivateDir().empty());
  EXPECT_NE(c.PrivateDir(), dir);
  EXPECT_TRUE(base::Exists(c.PrivateDir()));
}

}  // namespace
}  // namespace oskel::remote
