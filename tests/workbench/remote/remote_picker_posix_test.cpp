// The remote folder picker against the real sshd fixture: host rows, typed hosts and refused
// ones, connecting and cancelling, the start folder, "~", listing a real folder on the host with a
// partial name and hidden folders, Tab, the open row on files, missing paths and folders, the
// waiting line on an injected clock, and closing while a listing runs.
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/settings/settings.h"
#include "ssh_fixture.h"
#include "support/workbench/window.h"

namespace pelko::testing {
namespace {

namespace remote = oskel::remote;

// A port that accepts and never answers: ssh waits there until it is stopped.
struct QuietPort {
  support::QuietPort port;
  std::string host() const { return "127.0.0.1:" + std::to_string(port.Port()); }
};

struct PickerWindow : SshWindow {
  PickerWindow() {
    (void)base::MakeDirAll(home.Join(".ssh"));
    (void)base::WriteFile(home.Join(".ssh/config"), "Host pelko-test\nHost other-box\n");
    app.remote().setClock(clock);
    // The fixture holds a user of its own, so the picker's releases never take the host down.
    if (conn != nullptr) conn->Acquire();
  }
  ~PickerWindow() {
    if (conn != nullptr) conn->Release();
  }
  RemotePicker& pick() { return *app.remote().remotePick(); }
  // Types a query into the input, as an edit does.
  void type(const std::string& q) { app.remote().editPick(q); }
  // Lists the typed folder and waits for its rows.
  bool listed() {
    app.remote().listPick();
    return settle([&] { return app.remote().remotePick() && !pick().listing; });
  }
};

TEST(RemotePicker, HostRowsTypedHostsAndRefusals) {
  PickerWindow w;
  w.app.remote().openRemotePicker();
  ASSERT_TRUE(w.app.remote().remotePick());
  EXPECT_EQ(w.pick().hosts, (std::vector<std::string>{"pelko-test", "other-box"}));
  w.app.remote().pickHostRows();
  EXPECT_EQ(w.app.remote().pickRowCount(), 2);
  EXPECT_FALSE(w.app.remote().typedRow());
  // An exact host has no typed row; a partial one has.
  w.type("pelko-test");
  w.app.remote().pickHostRows();
  EXPECT_FALSE(w.app.remote().typedRow());
  w.type("user@127.0.0.1:2222");
  w.app.remote().pickHostRows();
  EXPECT_TRUE(w.app.remote().typedRow());
  EXPECT_EQ(w.app.remote().pickRowCount(), 1);
  w.type("a b");
  w.app.remote().chooseRow(0);
  EXPECT_EQ(w.pick().stage, PickStage::kHost);
  EXPECT_EQ(w.pick().err, "a host has no spaces, slashes or quotes");
  // An edit clears the banner.
  w.type("a");
  EXPECT_TRUE(w.pick().err.empty());
  w.app.remote().closeRemotePicker();
  EXPECT_FALSE(w.app.remote().remotePick());
}

TEST(RemotePicker, AFailedConnectGoesBackWithTheError) {
  PickerWindow w;
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost("127.0.0.1:1");
  ASSERT_TRUE(w.settle([&] { return w.pick().stage == PickStage::kHost; }));
  EXPECT_EQ(w.pick().query, "127.0.0.1:1");
  EXPECT_FALSE(w.pick().err.empty());
  EXPECT_TRUE(w.pick().toEnd);
  EXPECT_EQ(w.pick().conn, nullptr);
}

TEST(RemotePicker, EscapeWhileConnectingPutsTheHostBack) {
  PickerWindow w;
  QuietPort quiet;
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost(quiet.host());
  ASSERT_EQ(w.pick().stage, PickStage::kConnecting);
  EXPECT_TRUE(w.pick().query.empty());
  remote::Conn* conn = w.pick().conn;
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->Users(), 1);
  w.app.remote().cancelConnect();
  EXPECT_EQ(w.pick().stage, PickStage::kHost);
  EXPECT_EQ(w.pick().query, quiet.host());
  EXPECT_TRUE(w.pick().err.empty());
  EXPECT_TRUE(w.pick().toEnd);
  ASSERT_TRUE(w.pick().released->waitFor(std::chrono::seconds(20)));
  EXPECT_EQ(conn->Users(), 0);
}

TEST(RemotePicker, ConnectedHostsStartInHomeThenInTheirRecentFolder) {
  PickerWindow w;
  ASSERT_NE(w.conn, nullptr);
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost(kHost);
  ASSERT_EQ(w.pick().stage, PickStage::kFolder);
  EXPECT_EQ(w.pick().query, w.hostHome() + "/");
  EXPECT_TRUE(w.pick().toEnd);
  // "~" becomes the home folder at once; "~/x" too.
  w.type("~");
  EXPECT_EQ(w.pick().query, w.hostHome() + "/");
  w.type("~/src");
  EXPECT_EQ(w.pick().query, w.hostHome() + "/src");
  w.app.remote().closeRemotePicker();

  w.app.prefs().settings()->AddRecent(remote::Path(kHost, "/tmp"));
  w.app.remote().openRemotePicker();
  EXPECT_EQ(w.pick().hosts.front(), kHost);
  EXPECT_EQ(w.pick().recent[kHost], "/tmp");
  w.app.remote().chooseHost(kHost);
  EXPECT_EQ(w.pick().query, "/tmp/");
}

TEST(RemotePicker, ListsARealFolderOnTheHost) {
  PickerWindow w;
  ASSERT_NE(w.conn, nullptr);
  support::TempDir tree{"pelko-pick-*"};
  for (const char* d : {"alpha", "Vis", ".hid", "beta/inner"}) ASSERT_TRUE(base::MakeDirAll(tree.Join(d)));
  tree.Write("file.txt", "x");
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost(kHost);
  ASSERT_EQ(w.pick().stage, PickStage::kFolder);

  w.type(tree.Path() + "/");
  ASSERT_TRUE(w.listed());
  EXPECT_EQ(w.pick().dir, tree.Path());
  // The listings go through the host's kept listing shell, which ends with the picker.
  std::weak_ptr<remote::Lister> lister = w.pick().lister;
  EXPECT_FALSE(lister.expired());
  EXPECT_EQ(w.app.remote().pickRows(), (std::vector<std::string>{"", "..", "alpha", "beta", "Vis"}));
  // Hidden folders only after a ".", after the others.
  w.type(tree.Path() + "/.");
  EXPECT_EQ(w.app.remote().pickRows(), (std::vector<std::string>{"", ".hid"}));
  EXPECT_EQ(w.pick().dirs, (std::vector<std::string>{"alpha", "beta", "Vis", ".hid"}));
  // A partial name in any case; the folder is not listed again.
  w.type(tree.Path() + "/V");
  w.app.remote().listPick();
  EXPECT_FALSE(w.pick().listing);
  EXPECT_EQ(w.app.remote().pickRows(), (std::vector<std::string>{"", "Vis"}));
  // Tab enters the only folder; it never opens it.
  w.type(tree.Path() + "/b");
  w.app.remote().pickTab();
  ASSERT_TRUE(w.settle([&] { return w.pick().query == tree.Path() + "/beta/"; }));
  EXPECT_TRUE(w.pick().moved);
  EXPECT_EQ(w.app.project(), w.project.Path());
  ASSERT_TRUE(w.listed());
  EXPECT_EQ(w.app.remote().pickRows(), (std::vector<std::string>{"", "..", "inner"}));
  // ".." goes up.
  w.app.remote().pickFolderRow(1);
  EXPECT_EQ(w.pick().query, tree.Path() + "/");

  // The open row on a file, on a missing path, on a relative path.
  struct Case {
    std::string query, err;
  };
  const std::vector<Case> cases = {
      {tree.Join("file.txt"), tree.Join("file.txt") + " is not a folder."},
      {tree.Join("gone"), "There is no folder " + tree.Join("gone") + "."},
      {"relative/path", "Enter a path from /."},
  };
  for (const Case& c : cases) {
    w.type(c.query);
    w.app.remote().pickFolderRow(0);
    ASSERT_TRUE(w.settle([&] { return !w.pick().checking; }));
    EXPECT_EQ(w.pick().err, c.err) << c.query;
  }
  // A folder opens in the window and the picker closes.
  w.type(tree.Join("alpha"));
  w.app.remote().pickFolderRow(0);
  ASSERT_TRUE(w.settle([&] { return !w.app.remote().remotePick(); }));
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.project(), remote::Path(kHost, tree.Join("alpha")));
  EXPECT_NE(w.app.remote().findSSH(kHost), nullptr);
  EXPECT_TRUE(lister.expired());
}

TEST(RemotePicker, ClosingWhileListingDropsTheResultAndReleasesTheHost) {
  PickerWindow w;
  ASSERT_NE(w.conn, nullptr);
  const int users = w.conn->Users();
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost(kHost);
  EXPECT_EQ(w.conn->Users(), users + 1);
  w.type("/etc/ss");
  w.app.remote().listPick();
  RemotePickerPtr mine = w.app.remote().remotePick();
  EXPECT_TRUE(mine->listing);
  EXPECT_EQ(mine->listed, "/etc");
  w.app.remote().closeRemotePicker();
  ASSERT_TRUE(mine->released->waitFor(std::chrono::seconds(20)));
  EXPECT_EQ(w.conn->Users(), users);
  w.main.Drain();
  w.app.drainPosts();
  EXPECT_TRUE(mine->dirs.empty());
  EXPECT_TRUE(mine->listing);  // the dropped answer never reached it
}

TEST(RemotePicker, EtcListsOnceAndFiltersInAnyCase) {
  PickerWindow w;
  ASSERT_NE(w.conn, nullptr);
  w.app.remote().openRemotePicker();
  w.app.remote().chooseHost(kHost);
  w.type("/etc/SS");
  ASSERT_TRUE(w.listed());
  EXPECT_EQ(w.pick().dir, "/etc");
  std::vector<std::string> rows = w.app.remote().pickRows();
  ASSERT_GE(rows.size(), 2u);  // /etc/ssh exists wherever sshd runs
  EXPECT_EQ(rows[0], "");
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(base::ToLowerASCII(rows[i].substr(0, 2)), "ss") << rows[i];
}

// The drawn picker: the empty host list, and the waiting line on an injected clock.
TEST(RemotePickerView, ShowsNoHostsAndCountsTheWait) {
  base::FakeClock clock;
  support::TempDir home{"pelko-pick-home-*"};
  ScopedEnv homeEnv{"HOME", home.Path()};
  support::PostQueue main;
  support::workbench::Window w;
  w.app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  w.app.remote().setClock(clock);
  w.app.remote().openRemotePicker();
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("No hosts yet"));
  EXPECT_TRUE(w.shows("Connect to Host"));
  QuietPort quiet;
  w.app.remote().chooseHost(quiet.host());
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Signing in to " + quiet.host()));
  EXPECT_FALSE(w.shows("Waiting for the host · 3s"));
  clock.Advance(std::chrono::seconds(3));
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Waiting for the host · 3s"));
  clock.Advance(std::chrono::seconds(1));
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Waiting for the host · 4s"));
  w.app.remote().cancelConnect();
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Connect to Host"));
  EXPECT_FALSE(w.shows("Signing in to " + quiet.host()));
  EXPECT_EQ(w.app.remote().remotePick()->stage, PickStage::kHost);
  w.app.remote().closeRemotePicker();
}

}  // namespace
}  // namespace pelko::testing
