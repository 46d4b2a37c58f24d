// The file tree on real folders with inotify, and on a host through the real sshd with
// inotifywait. Timed rules run on a fake clock; background tasks are real threads whose results
// reach the model through a queue the test drains as the UI thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/workspace/tree.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::workspace {
namespace {

using namespace std::chrono_literals;

// The UI thread of the tests: posted functions wait here until the test runs them.
class Ui {
 public:
  static std::shared_ptr<Ui> Make() { return std::make_shared<Ui>(); }
  // The post holds the queue weakly: a posted function left unrun holds the tree's state, which
  // holds the post, so a strong hold would keep all three alive after the test. A function posted
  // once the test's queue is gone is dropped, as a closed window drops it.
  static Tree::Post PostTo(const std::shared_ptr<Ui>& ui) {
    return [weak = std::weak_ptr<Ui>(ui)](std::function<void()> fn) {
      std::shared_ptr<Ui> ui = weak.lock();
      if (ui == nullptr) return;
      std::lock_guard lock(ui->mu_);
      ui->q_.push_back(std::move(fn));
      ui->cv_.notify_all();
    };
  }
  // Runs posted functions until pred holds (checked after each) or the time is up.
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, deadline, [&] { return !q_.empty(); })) return pred();
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
    return true;
  }
  // Waits until something was posted, without running it.
  bool WaitPosted(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return !q_.empty(); });
  }
  // Runs whatever arrives during d.
  void RunFor(std::chrono::milliseconds d) {
    RunUntil([] { return false; }, d);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

struct Changes {
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> calls;
  void Hook(Tree& t) {
    t.OnChange = [this](const std::vector<std::string>& f, const std::vector<std::string>& g) {
      auto fs = f, gs = g;
      std::sort(fs.begin(), fs.end());
      std::sort(gs.begin(), gs.end());
      calls.emplace_back(fs, gs);
    };
  }
};

// Waits until a background thread sleeps on the fake clock, then advances it.
void Advance(base::FakeClock& clock, base::Clock::Duration d, int sleepers = 1) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (clock.Sleepers() < sleepers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  clock.Advance(d);
}

TEST(Tree, OrderNamesAndRel) {
  // Folders first; equal lower-case forms fall back to byte order, capital first.
  std::vector<std::string> names = {"b.txt", "B.txt", "a.txt", "Ä.txt", "z.txt"};
  std::sort(names.begin(), names.end(), Tree::compareNames);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.txt", "b.txt", "z.txt", "Ä.txt"}));
  EXPECT_EQ(
      Tree::notifyExcluded(),
      "/(node_modules|\\.next|\\.turbo|\\.cache|__pycache__|\\.venv|target|\\.gradle|\\.git|\\.DS_Store|"
      "\\.hg|\\.svn|Thumbs\\.db)(/|$)");
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree("/r/root", Ui::PostTo(ui), clock);
  EXPECT_EQ(t->Rel("/r/root"), ".");
  EXPECT_EQ(t->Rel("/r/root/a/b.txt"), "a/b.txt");
  EXPECT_EQ(t->Rel("/r/other"), "../other");
  t->Close();
  t->Wait();
}

TEST(Tree, LazyListingInDisplayOrder) {
  support::TempDir dir;
  std::string root = support::RealPath(dir.Path());
  for (const char* f :
       {"b.txt", "B.txt", "a.txt", "src/x.go", ".git/HEAD", "node_modules/m.js", "Thumbs.db"}) {
    dir.Write(f, "x");
  }
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(root, Ui::PostTo(ui), clock);
  EXPECT_EQ(t->Children(root), std::vector<std::string>{});  // known, not loaded
  EXPECT_EQ(t->Children(root + "/nope"), std::nullopt);
  t->Load(root);
  EXPECT_TRUE(t->Loading(root));
  t->Load(root);  // a folder being listed: nothing
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(root); }));
  EXPECT_EQ(*t->Children(root),
            (std::vector<std::string>{root + "/node_modules", root + "/src", root + "/a.txt", root + "/B.txt",
                                      root + "/b.txt"}));
  EXPECT_EQ(t->Gen(), 1);
  EXPECT_TRUE(t->IsDir(root + "/src"));
  EXPECT_FALSE(t->Loaded(root + "/src"));
  EXPECT_FALSE(t->ReadAhead(root + "/src"));  // a local tree never reads ahead
  t->Load(root + "/a.txt");                   // not a folder: nothing
  EXPECT_FALSE(t->Loading(root + "/a.txt"));
  t->Load(root);  // loaded: nothing
  EXPECT_FALSE(t->Loading(root));
  t->Close();
  t->Wait();
}

TEST(Tree, LocalEventBurstGivesOneListingPerFolderAndOneChange) {
  support::TempDir dir;
  std::string root = support::RealPath(dir.Path());
  dir.Write("a.txt", "a");
  dir.Write("src/old.txt", "o");
  dir.Write("src/inner/deep.txt", "d");
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(root, Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Load(root);
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(root); }));
  t->Load(root + "/src");
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(root + "/src"); }));
  t->Load(root + "/src/inner");
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(root + "/src/inner"); }));
  ASSERT_EQ(t->Gen(), 3);

  // A burst: two new files in src, a written file in the root, a file removed and created again.
  dir.Write("src/x.txt", "x");
  dir.Write("src/y.txt", "y");
  ASSERT_TRUE(base::WriteFile(root + "/a.txt", "changed"));
  ASSERT_TRUE(base::Remove(root + "/src/old.txt"));
  dir.Write("src/old.txt", "again");
  std::this_thread::sleep_for(300ms);  // every event of the burst has arrived
  Advance(clock, 120ms);
  ASSERT_TRUE(ui->RunUntil([&] { return !ch.calls.empty() && !t->Loading(root + "/src") && t->Gen() > 3; }));
  ui->RunFor(300ms);
  ASSERT_EQ(ch.calls.size(), 1u);
  EXPECT_EQ(ch.calls[0].first, (std::vector<std::string>{root + "/a.txt", root + "/src/old.txt",
                                                         root + "/src/x.txt", root + "/src/y.txt"}));
  EXPECT_TRUE(ch.calls[0].second.empty());
  EXPECT_EQ(t->Gen(), 4);  // src listed once; the root had only a write
  EXPECT_EQ(t->Children(root + "/src")->size(), 4u);

  // A write alone relists nothing and reports the file written.
  ASSERT_TRUE(base::WriteFile(root + "/src/x.txt", "again"));
  std::this_thread::sleep_for(200ms);
  Advance(clock, 120ms);
  ASSERT_TRUE(ui->RunUntil([&] { return ch.calls.size() == 2; }));
  EXPECT_EQ(ch.calls[1].first, (std::vector<std::string>{root + "/src/x.txt"}));
  EXPECT_EQ(t->Gen(), 4);

  // A folder that turned into a file is forgotten with its subtree.
  std::filesystem::remove_all(root + "/src/inner");
  dir.Write("src/inner", "now a file");
  std::this_thread::sleep_for(200ms);
  Advance(clock, 120ms);
  ASSERT_TRUE(ui->RunUntil([&] { return ch.calls.size() == 3 && !t->IsDir(root + "/src/inner"); }));
  EXPECT_FALSE(t->Loaded(root + "/src/inner"));
  EXPECT_EQ(t->Children(root + "/src/inner"), std::nullopt);
  EXPECT_EQ(ch.calls[2].second, (std::vector<std::string>{root + "/src/inner/deep.txt"}));
  t->Close();
  t->Wait();
}

// A file made after the folder was read but before that listing reached the model: the folder
// was watched from the start of the read, so the file is reported and the folder listed again.
TEST(Tree, AFileMadeWhileItsFolderIsReadIsListed) {
  support::TempDir dir;
  std::string root = support::RealPath(dir.Path());
  dir.Write("a.txt", "a");
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(root, Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Load(root);
  ASSERT_TRUE(ui->WaitPosted());  // the read has ended; its result waits for the UI thread
  dir.Write("late.txt", "late");
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(root); }));
  EXPECT_EQ(*t->Children(root), std::vector<std::string>{root + "/a.txt"});
  Advance(clock, 120ms);
  ASSERT_TRUE(ui->RunUntil([&] { return t->Children(root)->size() == 2 && !t->Loading(root); }, 5s))
      << "late.txt was never listed";
  EXPECT_EQ(*t->Children(root), (std::vector<std::string>{root + "/a.txt", root + "/late.txt"}));
  ASSERT_EQ(ch.calls.size(), 1u);
  EXPECT_EQ(ch.calls[0].first, std::vector<std::string>{root + "/late.txt"});
  t->Close();
  t->Wait();
}

TEST(Tree, WatchedOpenFilesReportOutsideWrites) {
  support::TempDir dir, loose;
  std::string root = support::RealPath(dir.Path());
  std::string file = support::RealPath(loose.Path()) + "/open.txt";
  ASSERT_TRUE(base::WriteFile(file, "1"));
  auto ui = Ui::Make();
  base::FakeClock clock;
  // The loose-files tree: an empty root, files watched through their folders.
  auto t = Tree::NewTree("", Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Watch(file);
  ASSERT_TRUE(base::WriteFile(file, "22"));
  std::this_thread::sleep_for(200ms);
  Advance(clock, 120ms);
  ASSERT_TRUE(ui->RunUntil([&] { return !ch.calls.empty(); }));
  EXPECT_EQ(ch.calls[0].first, std::vector<std::string>{file});
  t->Close();
  t->Wait();
  // A closed tree watches nothing.
  auto t2 = Tree::NewTree(root, Ui::PostTo(ui), clock);
  Changes ch2;
  ch2.Hook(*t2);
  t2->Close();
  t2->Watch(file);
  ASSERT_TRUE(base::WriteFile(file, "333"));
  ui->RunFor(300ms);
  EXPECT_TRUE(ch2.calls.empty());
  t2->Wait();
}

class TreeOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    support::SshServer& s = support::SshServer::Shared();
    ASSERT_TRUE(s.Running()) << s.StartError()->Message();
    s.UseWrapperInProcess();
    support::ShutDownConnectionsAtEnd();
    conn_ = &remote::For(support::SshServer::kAlias);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(conn_->Info().inotify) << "inotifywait missing on the host";
    root_ = support::RealPath(dir_.Path());
  }
  bool connect() {
    conn_->Connect();
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!conn_->Connected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return conn_->Connected();
  }
  std::string L(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  std::string R(std::string_view rel = "") const {
    return remote::Path(support::SshServer::kAlias, rel.empty() ? root_ : L(rel));
  }
  void TearDown() override {
    // Whatever a test did to its tree, no watcher of its folder stays on the host.
    if (!root_.empty()) {
      EXPECT_TRUE(support::WaitFor([&] { return notifiers(root_).empty(); })) << root_;
    }
  }
  // The host's inotifywait processes that watch `folder` (the sessions of the test server).
  static std::vector<int> notifiers(const std::string& folder) {
    std::vector<int> out;
    for (int pid : support::SshServer::Shared().HostProcesses()) {
      // A process may end while it is read: it then reads as nothing.
      std::string cmd = base::ReadFile(fmt::format("/proc/{}/cmdline", pid)).value_or("");
      if (cmd.starts_with(std::string("inotifywait\0", 12)) &&
          cmd.ends_with(std::string("\0", 1) + folder + '\0')) {
        out.push_back(pid);
      }
    }
    return out;
  }
  // Kills the host's inotifywait that watches `folder` (a process this test started).
  static bool killNotifier(const std::string& folder) {
    std::vector<int> found = notifiers(folder);
    return found.size() == 1 && ::kill(found[0], SIGTERM) == 0;
  }

  remote::Conn* conn_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

TEST_F(TreeOnHost, ReadAheadPollingAndUnchangedListings) {
  dir_.Write("a.txt", "a");
  dir_.Write("one/x.txt", "x");
  dir_.Write("two/y.txt", "y");
  dir_.Write("node_modules/m.js", "m");
  dir_.Write(".git/HEAD", "h");
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(R(), Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Load(R());
  ASSERT_TRUE(ui->RunUntil([&] { return t->ReadAhead(R("one")) && t->ReadAhead(R("two")); }));
  EXPECT_EQ(*t->Children(R()), (std::vector<std::string>{R("node_modules"), R("one"), R("two"), R("a.txt")}));
  EXPECT_FALSE(t->ReadAhead(R("node_modules")));  // listed, never read ahead
  const int64_t g = t->Gen();

  // 3 seconds old: shown without a listing.
  Advance(clock, 3s);
  t->Load(R("one"));
  EXPECT_TRUE(t->Loaded(R("one")));
  EXPECT_FALSE(t->Loading(R("one")));
  EXPECT_EQ(*t->Children(R("one")), std::vector<std::string>{R("one/x.txt")});
  // 6 seconds old: shown at once and listed again.
  Advance(clock, 3s);
  t->Load(R("two"));
  EXPECT_TRUE(t->Loaded(R("two")));
  EXPECT_TRUE(t->Loading(R("two")));
  ASSERT_TRUE(ui->RunUntil([&] { return !t->Loading(R("two")); }));
  EXPECT_EQ(t->Gen(), g + 3);  // two stores from read-ahead, one from the new listing

  // Polls of unchanged folders store nothing and report nothing.
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return !t->Polling(); }, 20s));
  EXPECT_EQ(t->Gen(), g + 3);
  EXPECT_TRUE(ch.calls.empty());

  // A new file is found by the next thorough poll.
  dir_.Write("one/new.txt", "n");
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return !ch.calls.empty(); }));
  EXPECT_EQ(ch.calls[0].first, std::vector<std::string>{R("one/new.txt")});
  EXPECT_GT(t->Gen(), g + 3);

  // A known subfolder that disappears is reported gone; the root never is.
  std::filesystem::remove_all(L("two"));
  size_t before = ch.calls.size();
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return ch.calls.size() > before; }));
  EXPECT_EQ(ch.calls.back().second, std::vector<std::string>{R("two")});
  t->Close();
  t->Wait();
}

TEST_F(TreeOnHost, IdlePollingAndWatchedFiles) {
  support::TempDir other;
  std::string file = support::RealPath(other.Path()) + "/open.txt";
  ASSERT_TRUE(base::WriteFile(file, "1"));
  std::string rfile = remote::Path(support::SshServer::kAlias, file);
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(R(), Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Watch(rfile);  // outside the root: polled by every poll
  t->Refresh();
  // The first stamp is stored silently. Every poll queued so far ends before the file changes, so
  // none of them can see the change: only the idle ticks below may. That includes the full poll a
  // starting notifier asks for once its watches are set up.
  ASSERT_TRUE(
      ui->RunUntil([&] { return !t->Polling() && (!t->NotifierRunning() || t->NotifierWatching()); }, 20s));
  EXPECT_TRUE(ch.calls.empty());

  t->SetIdle(true);
  ASSERT_TRUE(base::WriteFile(file, "22"));
  for (int tick = 1; tick <= 4; ++tick) {
    Advance(clock, 3s);
    ui->RunFor(1500ms);
    EXPECT_TRUE(ch.calls.empty()) << "idle tick " << tick;
  }
  Advance(clock, 3s);  // the fifth tick polls
  ASSERT_TRUE(ui->RunUntil([&] { return !ch.calls.empty(); }, 20s));
  EXPECT_EQ(ch.calls[0].first, std::vector<std::string>{rfile});

  // A watched file that vanishes is reported gone once; when it returns its stamp is stored silently.
  ASSERT_TRUE(base::Remove(file));
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return ch.calls.size() == 2; }, 20s));
  EXPECT_EQ(ch.calls[1].second, std::vector<std::string>{rfile});
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return !t->Polling(); }, 20s));
  ASSERT_TRUE(base::WriteFile(file, "333"));
  t->Refresh();
  ASSERT_TRUE(ui->RunUntil([&] { return !t->Polling(); }, 20s));
  ui->RunFor(200ms);  // anything the last poll posted is delivered
  EXPECT_EQ(ch.calls.size(), 2u);
  t->Close();
  t->Wait();
}

TEST_F(TreeOnHost, NotifierDrivesRelistingAndFallsBackToPolling) {
  dir_.Write("sub/a.txt", "a");
  auto ui = Ui::Make();
  base::FakeClock clock;
  auto t = Tree::NewTree(R(), Ui::PostTo(ui), clock);
  Changes ch;
  ch.Hook(*t);
  t->Load(R());
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(R()); }));
  t->Load(R("sub"));
  ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(R("sub")) && !t->Loading(R("sub")); }));
  t->Refresh();  // starts the notifier
  EXPECT_TRUE(t->NotifierRunning());

  // Once the watches are set, a change reaches the tree with no poll: only the clock's 120 ms.
  bool seen = false;
  std::string name;
  for (int i = 0; i < 40 && !seen; ++i) {
    name = "sub/n" + std::to_string(i) + ".txt";
    dir_.Write(name, "n");
    std::this_thread::sleep_for(300ms);
    if (clock.Sleepers() >= 2) clock.Advance(120ms);
    seen = ui->RunUntil(
        [&] {
          for (auto& c : ch.calls) {
            if (std::find(c.first.begin(), c.first.end(), R(name)) != c.first.end()) return true;
          }
          return false;
        },
        1500ms);
    if (seen && i == 0) seen = false;  // the first may have come from the poll after the watches
  }
  ASSERT_TRUE(seen);
  // The batch's folder is looked at again: the new file appears in the listing.
  EXPECT_TRUE(ui->RunUntil(
      [&] {
        std::vector<std::string> kids = *t->Children(R("sub"));
        return std::find(kids.begin(), kids.end(), R(name)) != kids.end();
      },
      10s));

  // The notifier ends while the host stays connected: polling for good, no new notifier.
  ASSERT_TRUE(killNotifier(root_));
  ASSERT_TRUE(ui->RunUntil([&] { return t->NotifierRefused() && !t->NotifierRunning(); }));
  t->Refresh();
  EXPECT_FALSE(t->NotifierRunning());
  t->Close();
  t->Wait();

  // A lost connection: the notifier ends, and a new one starts once the host is back.
  support::TempDir second;
  std::string root2 = support::RealPath(second.Path());
  auto t2 = Tree::NewTree(remote::Path(support::SshServer::kAlias, root2), Ui::PostTo(ui), clock);
  t2->Load(t2->Root);
  ASSERT_TRUE(ui->RunUntil([&] { return t2->Loaded(t2->Root); }));
  t2->Refresh();
  ASSERT_TRUE(t2->NotifierRunning());
  conn_->Disconnect();
  ASSERT_TRUE(ui->RunUntil([&] { return !t2->NotifierRunning(); }));
  ui->RunFor(500ms);
  EXPECT_FALSE(t2->NotifierRefused());
  ASSERT_TRUE(connect());
  t2->Refresh();
  EXPECT_TRUE(t2->NotifierRunning());
  EXPECT_TRUE(support::WaitFor([&] { return notifiers(root2).size() == 1; })) << root2;
  t2->Close();
  t2->Wait();
  EXPECT_TRUE(support::WaitFor([&] { return notifiers(root2).empty(); })) << root2;
}

// The host's watcher ends with its channel, at once and without waiting for a file event: when
// the tree closes, when the local ssh is killed or the connection is dropped, and when the
// watched folder is gone before the tree closes.
TEST_F(TreeOnHost, NotifierEndsOnTheHostWithItsChannel) {
  // Kills the ssh processes this test process runs, as a crash or an end of the session would.
  auto kill_local_ssh = [] {
    int killed = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      if (e.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = base::ReadFile((e.path() / "stat").string()).value_or("");  // "" once it ended
      size_t close = stat.rfind(')');
      if (close == std::string::npos || !stat.contains("(ssh)")) continue;
      std::istringstream fields(stat.substr(close + 2));
      char state = 0;
      int ppid = 0;
      fields >> state >> ppid;
      if (ppid == ::getpid() && ::kill(std::stoi(e.path().filename().string()), SIGKILL) == 0) ++killed;
    }
    return killed;
  };
  // The tree's batch timer sleeps on the clock beside the polling task once an event arrived.
  auto event_seen = [](base::FakeClock& clock) { return clock.Sleepers() >= 2; };
  struct Case {
    const char* name;
    std::function<void(Tree&, const std::string&, base::FakeClock&)> end;
  };
  const Case cases[] = {
      {"closed", [](Tree& t, const std::string&, base::FakeClock&) { t.Close(); }},
      {"local ssh killed",
       [&](Tree&, const std::string&, base::FakeClock&) { EXPECT_GT(kill_local_ssh(), 0); }},
      {"disconnected", [&](Tree&, const std::string&, base::FakeClock&) { conn_->Disconnect(); }},
      {"folder deleted, then closed",
       [&](Tree& t, const std::string& folder, base::FakeClock& clock) {
         std::filesystem::remove_all(folder);
         // The watcher has seen its folder go.
         EXPECT_TRUE(support::WaitFor([&] { return event_seen(clock); }));
         t.Close();
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(connect()) << c.name;
    support::TempDir dir;
    std::string folder = support::RealPath(dir.Path());
    dir.Write("sub/a.txt", "a");
    auto ui = Ui::Make();
    base::FakeClock clock;
    auto t = Tree::NewTree(remote::Path(support::SshServer::kAlias, folder), Ui::PostTo(ui), clock);
    t->Load(t->Root);
    ASSERT_TRUE(ui->RunUntil([&] { return t->Loaded(t->Root); })) << c.name;
    t->Refresh();
    ASSERT_TRUE(t->NotifierRunning()) << c.name;
    // The watches are set once a new folder's event arrives; the batch is then let go. A folder
    // is made, not a file: its making is one event (a file's writing adds a second, which may
    // come after the batch and start another).
    bool seen = false;
    for (int i = 0; i < 50 && !seen; ++i) {
      std::filesystem::create_directory(folder + "/sub/n" + std::to_string(i));
      seen = support::WaitFor([&] { return event_seen(clock); }, 300ms);
    }
    ASSERT_TRUE(seen) << c.name;
    clock.Advance(120ms);
    // The batch's flush has taken its changes: an event from now on starts a timer of its own.
    // (The timer's sleep ends before its flush runs; an event between the two joins the batch
    // being flushed, and no timer would show it.)
    ASSERT_TRUE(support::WaitFor([&] { return !t->BatchWaiting() && !event_seen(clock); })) << c.name;
    ASSERT_EQ(notifiers(folder).size(), 1u) << c.name;
    c.end(*t, folder, clock);
    EXPECT_TRUE(support::WaitFor([&] { return notifiers(folder).empty(); }, 5s)) << c.name;
    t->Close();
    t->Wait();
  }
}

}  // namespace
}  // namespace oskel::workspace
