// The window's ssh connections against the real sshd fixture: the connect dialog's refusals, its
// connect to the home folder, the host-OS check, the deadline and "Cancel SSH", watches shared by
// two windows, a host that drops and comes back, and "Disconnect SSH" stopping the host's shells.
#include <gtest/gtest.h>

#include "oskel/remote/location.h"
#include "oskel/remote/forward.h"
#include "ssh_fixture.h"
#include "support/workbench/window.h"
#include "workbench/remote/ssh.h"

namespace pelko::testing {
namespace {

namespace remote = oskel::remote;

TEST(SshDialog, RefusesBadURLsWithTheParsersMessage) {
  RemoteWindow w;
  struct Case {
    std::string url, message;
  };
  const std::vector<Case> cases = {
      {"ssh://me:secret@host/", "passwords go in the SSH agent or ~/.ssh/config, not in the URL"},
      {"http://x/", "use ssh://[user@]host[:port]/path"},
      {"ssh://-oProxyCommand=x/", "a host cannot start with -"},
  };
  for (const Case& c : cases) {
    w.app.remote().showSSHDialog(c.url);
    const uint64_t failures = w.app.failures();
    w.app.remote().connectProject();
    EXPECT_NE(w.app.status().find(c.message), std::string::npos) << c.url << " → " << w.app.status();
    EXPECT_EQ(w.app.status(), remote::ParseURL(c.url).error().Message());
    EXPECT_EQ(w.app.failures(), failures + 1);
    EXPECT_FALSE(w.app.busy());
    EXPECT_TRUE(w.app.remote().sshDialog());
  }
}

TEST(SshDialog, OpensEmptyWithTheSchemeAndReadsAliases) {
  RemoteWindow w;
  // Aliases through an Include, wildcard entries left out.
  ASSERT_TRUE(base::MakeDirAll(w.home.Join(".ssh")));
  ASSERT_TRUE(base::WriteFile(w.home.Join(".ssh/config"), "Include extra.conf\nHost alpha *.wild\n"));
  ASSERT_TRUE(base::WriteFile(w.home.Join(".ssh/extra.conf"), "Host beta\n  HostName 127.0.0.1\n"));
  w.app.remote().openSSH();
  EXPECT_TRUE(w.app.remote().sshDialog());
  EXPECT_EQ(w.app.remote().sshURL(), "ssh://");
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(w.app.remote().sshAliases(), (std::vector<std::string>{"beta", "alpha"}));
}

TEST(SshDialog, ConnectsAndOpensTheHomeFolder) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  w.app.remote().showSSHDialog("ssh://pelko-test/");
  w.app.remote().connectProject();
  EXPECT_TRUE(w.app.busy());
  EXPECT_EQ(w.app.status(), "Connecting to SSH · pelko-test");
  ASSERT_TRUE(w.idle());
  const std::string home = remote::Path(kHost, w.hostHome());
  EXPECT_EQ(w.app.project(), home) << w.app.status();
  EXPECT_FALSE(w.app.remote().sshDialog());
  EXPECT_TRUE(w.app.status().starts_with("SSH connected · ")) << w.app.status();
  const SshView* view = w.app.remote().findSSH(kHost);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->state, remote::State::kConnected);
  EXPECT_TRUE(view->err.empty());
  EXPECT_NE(w.app.columns().findFolder(home), nullptr);
  EXPECT_TRUE(sshOnline(home));
  EXPECT_TRUE(sshOnline(w.project.Path()));
}

TEST(SshDialog, RefusesHostsThatAreNotLinuxOrMacOS) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  w.app.remote().setOSProbe([](remote::Conn&) { return std::string("FreeBSD"); });
  w.app.remote().showSSHDialog("ssh://pelko-test/tmp");
  const uint64_t failures = w.app.failures();
  w.app.remote().connectProject();
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "SSH: remote hosts must use Linux or macOS");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_TRUE(w.app.remote().sshDialog());
  // The connection stays connected and watched.
  EXPECT_TRUE(w.conn->Connected());
  EXPECT_NE(w.app.remote().findSSH(kHost), nullptr);
}

// A TCP port that accepts and never says a word: ssh waits for the server's banner forever.
struct SilentHost {
  support::QuietPort port;
  std::string url() const { return "ssh://127.0.0.1:" + std::to_string(port.Port()) + "/"; }
};

TEST(SshDialog, ASilentHostRunsIntoTheDeadline) {
  SshWindow w;
  SilentHost silent;
  w.app.remote().setConnectLimit(std::chrono::milliseconds(400));
  w.app.remote().showSSHDialog(silent.url());
  const uint64_t failures = w.app.failures();
  w.app.remote().connectProject();
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "SSH: context deadline exceeded");
  EXPECT_EQ(w.app.failures(), failures + 1);
  // The connection was taken offline.
  EXPECT_EQ(remote::For(remote::Split(*remote::ParseURL(silent.url())).host).State().first,
            remote::State::kOffline);
}

TEST(SshDialog, CancelSSHReportsNothing) {
  SshWindow w;
  SilentHost silent;
  w.app.remote().showSSHDialog(silent.url());
  const uint64_t failures = w.app.failures();
  w.app.remote().connectProject();
  ASSERT_TRUE(w.app.busy());
  w.app.remote().cancelSSHDialog();
  EXPECT_FALSE(w.app.remote().sshDialog());
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.failures(), failures);
  EXPECT_EQ(w.app.status().find("SSH:"), std::string::npos) << w.app.status();
}

TEST(SshWatch, TwoWindowsHoldTwoUsersAndClosingOneKeepsTheHost) {
  SshWindow a;
  ASSERT_NE(a.conn, nullptr);
  support::PostQueue bMain;
  Application b;
  b.setMainQueue([post = bMain.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  const int before = a.conn->Users();
  a.app.remote().watchSSH(kHost);
  b.remote().watchSSH(kHost);
  // A second watch of the same window adds nothing.
  a.app.remote().watchSSH(kHost);
  EXPECT_EQ(a.conn->Users(), before + 2);
  std::shared_ptr<Signal> released = b.remote().findSSH(kHost)->released;
  b.remote().closeSSHWatches();
  b.remote().closeSSHWatches();
  ASSERT_TRUE(released->waitFor(std::chrono::seconds(20)));
  EXPECT_EQ(a.conn->Users(), before + 1);
  EXPECT_TRUE(a.conn->Connected());
}

TEST(SshWatch, AFailedFirstConnectRaisesNoAttention) {
  RemoteWindow w;
  workspace::Session rec;
  rec.ID = "s1";
  rec.Name = "Agent";
  rec.Dir = remote::Path("127.0.0.1:1", "/srv");
  rec.Project = rec.Dir;
  SessionViewPtr v = w.app.addSession(rec);
  SshView& view = w.app.remote().watchSSH("127.0.0.1:1");
  view.conn->Connect();
  ASSERT_TRUE(w.settle([&] {
    return view.conn->State().first == remote::State::kOffline && view.state == remote::State::kOffline &&
           !view.err.empty();
  }));
  EXPECT_EQ(v->attention, 0);
}

TEST(SshWatch, AHostThatDropsWarnsItsSessionsAndReconnectBringsItBack) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  workspace::Session rec;
  rec.ID = "s1";
  rec.Name = "Agent";
  rec.Dir = remote::Path(kHost, w.hostHome());
  rec.Project = rec.Dir;
  SessionViewPtr v = w.app.addSession(rec);
  SshView& view = w.app.remote().watchSSH(kHost);
  EXPECT_EQ(view.state, remote::State::kConnected);
  support::SshServer& server = support::SshServer::Shared();
  server.Kill();
  // The next operation finds the host gone.
  (void)w.conn->Run(std::nullopt, "true", {});
  ASSERT_TRUE(w.settle([&] { return view.state == remote::State::kOffline; }));
  EXPECT_EQ(v->message, "SSH disconnected; reconnect before continuing");
  EXPECT_EQ(v->attention, 1);
  ASSERT_TRUE(server.Restart());
  w.app.remote().reconnectSSH(kHost);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "SSH connected. Review file conflicts before saving.");
  EXPECT_EQ(view.state, remote::State::kConnected);
  // Reconnecting a connected host returns at once with the same report.
  w.app.setStatus("");
  w.app.remote().reconnectSSH(kHost);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "SSH connected. Review file conflicts before saving.");
}

TEST(SshWatch, DisconnectStopsTheHostsShells) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  const std::string folder = remote::Path(kHost, w.hostHome());
  FolderWorkspace& ws = w.app.columns().openFolder(folder);
  (void)ws;
  auto shell = w.remote().createShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(w.started(shell));
  // A local shell of another folder keeps running.
  FolderWorkspace& local = w.app.columns().openFolder(w.project.Path());
  auto mine = w.remote().shellPlaceholder(local);
  ASSERT_TRUE(mine);
  w.remote().startShell(mine);
  ASSERT_TRUE(w.started(mine));
  w.app.remote().watchSSH(kHost);
  w.app.remote().disconnectSSH(kHost);
  EXPECT_EQ(shell->message, "SSH disconnected");
  EXPECT_EQ(shell->term, nullptr);
  EXPECT_FALSE(shell->running);
  EXPECT_TRUE(mine->running);
  EXPECT_NE(mine->term, nullptr);
  ASSERT_TRUE(w.settle([&] { return w.app.remote().findSSH(kHost)->state == remote::State::kOffline; }));
  EXPECT_FALSE(sshOnline(folder));
}

// The chip of a remote project and the dialog as the window draws them.
TEST(SshChip, ShowsTheHostStateAndItsPorts) {
  oskel::remote::Conn* conn = support::ConnectFixtureHost();
  ASSERT_NE(conn, nullptr);
  support::TempDir home{"pelko-chip-home-*"};
  ScopedEnv homeEnv{"HOME", home.Path()};
  support::PostQueue main;
  support::workbench::Window w;
  w.app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  w.app.addProject(remote::Path(kHost, conn->Info().home));
  w.frames(1000, 700);
  EXPECT_TRUE(w.shows("SSH · pelko-test · connected"));
  const size_t before = conn->Forwards().size();
  EXPECT_TRUE(w.shows("Ports · " + std::to_string(before)));
  EchoListener echo;
  auto fwd = w.app.remote().forwardPort(kHost, echo.Port());
  ASSERT_TRUE(fwd);
  main.Drain();
  w.app.drainPosts();
  w.frames(1000, 700);
  EXPECT_TRUE(w.shows("Ports · " + std::to_string(before + 1)));
  (*fwd)->Close();

  w.app.remote().showSSHDialog("ssh://");
  w.frames(1000, 700);
  EXPECT_TRUE(w.shows("REMOTE SSH · Linux / macOS host"));
  EXPECT_TRUE(w.shows("Connect SSH project"));
  ASSERT_TRUE(w.clickText("Cancel SSH"));
  w.frames(1000, 700);
  EXPECT_FALSE(w.app.remote().sshDialog());
  EXPECT_FALSE(w.shows("REMOTE SSH · Linux / macOS host"));
}

}  // namespace
}  // namespace pelko::testing
