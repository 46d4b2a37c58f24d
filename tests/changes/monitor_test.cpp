// The change monitor on real folders with real git and inotify, and on an ssh host.
#include "changes/monitor.h"

#include <climits>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/git_repo.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workspace/store.h"

namespace changes {
namespace {

using namespace std::chrono_literals;

// Collects deliveries and counts computations.
struct Sink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Result> got;
  int computes = 0;

  void deliver(Result r) {
    std::lock_guard lock(mu);
    got.push_back(std::move(r));
    cv.notify_all();
  }
  bool waitFor(size_t n, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
  }
  // Waits until some delivered result satisfies `pred`.
  template <typename Pred>
  bool waitUntil(Pred pred, std::chrono::seconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] {
      for (const auto& r : got)
        if (pred(r)) return true;
      return false;
    });
  }
  bool waitComputes(int n, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return computes >= n; });
  }
  void computed() {
    std::lock_guard lock(mu);
    ++computes;
    cv.notify_all();
  }
  size_t size() {
    std::lock_guard lock(mu);
    return got.size();
  }
  int computeCount() {
    std::lock_guard lock(mu);
    return computes;
  }
};

TEST(ChangeMonitor, RelevantEvents) {
  const std::string f = "/w/s", g = "/r/.git/worktrees/s";
  struct Case {
    std::string path;
    uint32_t ops;
    bool want;
  } cases[] = {
      {"/w/s/a.txt", base::kWrite, true},
      {"/w/s/a.txt", base::kChmod, false},
      {"/w/s/a.txt", base::kChmod | base::kWrite, true},
      {"/w/s", base::kCreate, true},
      {"/w/sx/a", base::kWrite, false},
      {"/w/other", base::kWrite, false},
      {g + "/index", base::kWrite, true},
      {g + "/HEAD", base::kWrite, true},
      {g + "/packed-refs", base::kCreate, true},
      {g + "/index.lock", base::kCreate, false},
      {g + "/logs", base::kCreate, false},
  };
  for (const Case& c : cases) EXPECT_EQ(relevant(f, g, c.path, c.ops), c.want) << c.path;
  EXPECT_FALSE(relevant(f, "", g + "/index", base::kWrite));
}

TEST(ChangeMonitor, WatchDirs) {
  support::GitRepo repo;
  repo.Init().Write("a/b/c.txt", "c").Write("build/kept.txt", "k").Write(".gitignore", "build/\nout/\n");
  repo.Git("add", "-f", "build/kept.txt");
  repo.CommitAll("c");
  repo.Write("out/x/y.txt", "ignored").Write("new/n.txt", "n");
  ASSERT_TRUE(base::MakeDirAll(repo.Join("empty/deeper")));
  std::string dir = support::RealPath(repo.Dir());
  auto w = watchDirs(dir);
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->gitDir, dir + "/.git");
  std::set<std::string> want = {
      dir,          dir + "/.git",  dir + "/a",           dir + "/a/b", dir + "/build",
      dir + "/new", dir + "/empty", dir + "/empty/deeper"};
  EXPECT_EQ(w->dirs, want);
}

// Only an entry that can change the watched folders asks for them to be listed again.
TEST(ChangeMonitor, WhatChangesTheWatchSet) {
  support::TempDir tmp;
  std::string dir = support::RealPath(tmp.Path());
  ASSERT_TRUE(base::MakeDir(dir + "/sub"));
  ASSERT_TRUE(base::WriteFile(dir + "/file.txt", "x"));
  const std::string git = dir + "/.git";
  const std::set<std::string> watched = {dir, git, dir + "/gone"};
  struct Case {
    std::string gitDir, path;
    bool want;
  } cases[] = {
      {git, dir + "/file.txt", false},       // a file written through a rename
      {git, dir + "/missing.txt", false},    // a file that went
      {git, dir + "/sub", true},             // a folder that appeared
      {git, dir + "/gone", true},            // a watched folder that went
      {git, dir + "/.gitignore", true},      // an ignore file
      {git, dir + "/sub/.gitignore", true},  // also below
      {git, git + "/index", true},           // the tracked files
      {git, git + "/HEAD", false},           // a commit or checkout: its files tell
      {git, git + "/packed-refs", false},
      {"", dir + "/file.txt", true},  // git directory not known yet
  };
  for (const Case& c : cases) EXPECT_EQ(changesWatchSet(c.gitDir, c.path, watched), c.want) << c.path;
}

class LocalMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.Init().Write("a.txt", "a\n").CommitAll("first");
    store = std::move(*workspace::Store::New(state.Join("state")));
    auto s = store->Create(repo.Dir(), "t");
    ASSERT_TRUE(s) << s.error().Message();
    ses = *s;
  }
  // The workbench's compute callback: the session's layers.
  Result compute(std::stop_token stop = {}) {
    sink.computed();
    Result r;
    auto l = store->ReadLayers(*ses, std::move(stop));
    if (!l) {
      r.Err = l.error();
      return r;
    }
    r.Diff = l->diff;
    r.Key = l->key;
    r.Review = l->layers["Session"];
    r.Layers = l->layers;
    return r;
  }
  void start() {
    auto m = Monitor::StartDetailed(
        {}, ses->Dir, [this](std::stop_token stop) { return compute(std::move(stop)); },
        [this](Result r) { sink.deliver(std::move(r)); });
    ASSERT_TRUE(m) << m.error().Message();
    mon = std::move(*m);
    ASSERT_TRUE(sink.waitFor(1));
  }
  void write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(ses->Dir + "/" + rel)));
    ASSERT_TRUE(base::WriteFile(ses->Dir + "/" + rel, data));
  }
  // Nothing more is computed for a while after an event that must be ignored.
  void expectQuiet(int computes) {
    std::this_thread::sleep_for(700ms);  // well past the 180 ms settle time
    EXPECT_EQ(sink.computeCount(), computes);
  }

  support::TempDir state{"pelko-mon-*"};
  support::GitRepo repo;
  std::unique_ptr<workspace::Store> store;
  std::shared_ptr<workspace::Session> ses;
  Sink sink;
  std::unique_ptr<Monitor> mon;
};

TEST_F(LocalMonitorTest, DeliversRecomputedReviewOncePerChange) {
  start();
  {
    std::lock_guard lock(sink.mu);
    EXPECT_EQ(sink.got[0].Revision, 1u);
    EXPECT_EQ(sink.got[0].Diff, "No changes in this session.");
    EXPECT_FALSE(sink.got[0].Err);
  }
  write("a.txt", "changed\n");
  ASSERT_TRUE(sink.waitFor(2));
  {
    std::lock_guard lock(sink.mu);
    EXPECT_EQ(sink.got[1].Revision, 2u);
    ASSERT_EQ(sink.got[1].Review.size(), 1u);
    EXPECT_EQ(sink.got[1].Review[0].New, "changed\n");
    EXPECT_EQ(sink.got[1].Layers.at("Unstaged").size(), 1u);
  }
  // A request with nothing changed recomputes but delivers nothing.
  int n = sink.computeCount();
  mon->Request();
  ASSERT_TRUE(sink.waitComputes(n + 1));
  expectQuiet(n + 1);
  EXPECT_EQ(sink.size(), 2u);

  // A change of attributes alone, and git's lock file, cause no computation.
  ASSERT_TRUE(base::Chmod(ses->Dir + "/a.txt", 0600));
  std::string gitDir(base::TrimSpace(repo.GitIn(ses->Dir, {"rev-parse", "--absolute-git-dir"})));
  ASSERT_TRUE(base::WriteFile(gitDir + "/index.lock", "x"));
  expectQuiet(n + 1);
  ASSERT_TRUE(base::Remove(gitDir + "/index.lock"));
  expectQuiet(n + 1);

  // Staging writes the index: the Staged layer appears.
  repo.GitIn(ses->Dir, {"add", "a.txt"});
  ASSERT_TRUE(sink.waitFor(3));
  {
    std::lock_guard lock(sink.mu);
    EXPECT_EQ(sink.got[2].Revision, 3u);
    EXPECT_EQ(sink.got[2].Layers.at("Staged").size(), 1u);
  }

  // A new folder is watched after the next computation.
  ASSERT_TRUE(base::MakeDir(ses->Dir + "/newdir"));
  ASSERT_TRUE(sink.waitComputes(sink.computeCount() + 1));
  std::this_thread::sleep_for(300ms);
  // Other results may be delivered meanwhile on a loaded machine: wait for the one that shows the
  // file. Changes inside the new folder are only seen once it is watched; a second write covers a
  // first one made before the watch was in place.
  auto showsNewFile = [](const Result& r) {
    return r.Diff.find("+++ New file: newdir/f.txt") != std::string::npos;
  };
  write("newdir/f.txt", "f\n");
  if (!sink.waitUntil(showsNewFile, 5s)) {
    write("newdir/f.txt", "f2\n");
    EXPECT_TRUE(sink.waitUntil(showsNewFile, 20s));
  }

  mon->Close();
  EXPECT_TRUE(mon->WaitDone(10s));
  EXPECT_TRUE(mon->Done());
  size_t final = sink.size();
  write("a.txt", "after close\n");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sink.size(), final);
}

// The last reading's key is told while nothing waits to be read: a request hides it until the
// reading it asks for, and a change moves it to the key of the reading that follows the change.
TEST_F(LocalMonitorTest, SettledKeyIsTheLastReadingsWhileNothingWaits) {
  start();
  auto keyNow = [&] { return store->ReadLayers(*ses).value().key; };
  const std::string clean = keyNow();
  ASSERT_TRUE(support::WaitFor([&] { return mon->SettledKey() == clean; }, 20s));
  int n = sink.computeCount();
  mon->Request();
  EXPECT_FALSE(mon->SettledKey());
  ASSERT_TRUE(sink.waitComputes(n + 1));
  ASSERT_TRUE(support::WaitFor([&] { return mon->SettledKey() == clean; }, 20s));

  write("a.txt", "changed\n");
  const std::string changed = keyNow();
  ASSERT_NE(changed, clean);
  ASSERT_TRUE(support::WaitFor([&] { return mon->SettledKey() == changed; }, 20s));
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.got.back().Key, changed);
}

// While a hold lives no reading begins, whatever is written meanwhile and by whom; when the last
// hold ends one reading begins and shows every write, none follows it, and a folder made during
// the hold is watched. A hold that outlives its monitor ends harmlessly.
TEST_F(LocalMonitorTest, HeldReadingsWaitForTheLastHoldThenReadOnce) {
  start();
  ASSERT_TRUE(support::WaitFor([&] { return mon->SettledKey().has_value(); }, 20s));
  const int n = sink.computeCount();
  {
    Monitor::Hold first = mon->HoldReadings();
    Monitor::Hold second = mon->HoldReadings();
    EXPECT_FALSE(mon->SettledKey());
    write("a.txt", "held write\n");
    // Another process writes during the hold.
    base::Command outside;
    outside.argv = {"sh", "-c", "printf 'from outside\\n' > b.txt"};
    outside.dir = ses->Dir;
    auto ran = base::Run(outside);
    ASSERT_TRUE(ran && ran->Success());
    // A folder made during the hold is watched after it.
    write("made/during.txt", "during\n");
    mon->Request();
    expectQuiet(n);
    first.reset();
    first.reset();  // a hold ends once
    expectQuiet(n);
    EXPECT_FALSE(mon->SettledKey());
  }
  ASSERT_TRUE(sink.waitComputes(n + 1));
  ASSERT_TRUE(sink.waitUntil(
      [](const Result& r) {
        return r.Diff.find("+held write") != std::string::npos &&
               r.Diff.find("+++ New file: b.txt") != std::string::npos;
      },
      20s));
  expectQuiet(n + 1);
  write("made/during.txt", "written later\n");
  ASSERT_TRUE(sink.waitUntil(
      [](const Result& r) { return r.Diff.find("+written later") != std::string::npos; }, 20s));

  Monitor::Hold late = mon->HoldReadings();
  mon.reset();
  late.reset();
}

// An index rewritten with the same paths (a staged edit) is read again without listing the folders
// to watch again; one that gains a path in an ignored folder lists them, and that folder is then
// watched.
TEST_F(LocalMonitorTest, IndexRewriteListsFoldersOnlyWhenItsPathsChange) {
  start();
  write(".gitignore", "build/\n");
  write("build/kept.txt", "kept\n");
  ASSERT_TRUE(sink.waitUntil(
      [](const Result& r) { return r.Diff.find("+++ New file: .gitignore") != std::string::npos; }, 20s));
  write("a.txt", "edited\n");
  ASSERT_TRUE(
      sink.waitUntil([](const Result& r) { return r.Diff.find("+edited") != std::string::npos; }, 20s));
  std::string gitDir(base::TrimSpace(repo.GitIn(ses->Dir, {"rev-parse", "--absolute-git-dir"})));
  const std::optional<std::string> before = indexPaths(gitDir);
  ASSERT_TRUE(before);
  const uint64_t listed = mon->Listings();
  EXPECT_GT(listed, 0u);

  // Staging the edit rewrites the index alone: the Staged layer shows it, the folders stay listed.
  auto stamp = base::Stat(gitDir + "/index");
  ASSERT_TRUE(stamp);
  repo.GitIn(ses->Dir, {"add", "a.txt"});
  auto restamp = base::Stat(gitDir + "/index");
  ASSERT_TRUE(restamp);
  ASSERT_NE(restamp->identity, stamp->identity);  // git wrote a new index file
  EXPECT_EQ(indexPaths(gitDir), before);
  ASSERT_TRUE(sink.waitUntil(
      [](const Result& r) { return r.Layers.contains("Staged") && r.Layers.at("Staged").size() == 1; }, 20s));
  EXPECT_EQ(mon->Listings(), listed);

  // Tracking a file of the ignored folder changes the index's paths: the folders are listed again
  // and a later write in that folder is seen.
  repo.GitIn(ses->Dir, {"add", "-f", "build/kept.txt"});
  EXPECT_NE(indexPaths(gitDir), before);
  ASSERT_TRUE(sink.waitUntil(
      [](const Result& r) { return r.Layers.contains("Staged") && r.Layers.at("Staged").size() == 2; }, 20s));
  EXPECT_GT(mon->Listings(), listed);
  write("build/kept.txt", "written later\n");
  EXPECT_TRUE(sink.waitUntil(
      [](const Result& r) { return r.Diff.find("+written later") != std::string::npos; }, 20s));
}

// The reading is told which paths changed since the one before, or that the monitor cannot tell.
TEST_F(LocalMonitorTest, TellsTheReadingWhatChangedSince) {
  std::vector<Since> told;
  auto m = Monitor::StartDetailed(
      {}, ses->Dir,
      [this, &told](const Since& since, std::stop_token stop) {
        {
          std::lock_guard lock(sink.mu);
          told.push_back(since);
        }
        return compute(std::move(stop));
      },
      [this](Result r) { sink.deliver(std::move(r)); });
  ASSERT_TRUE(m) << m.error().Message();
  mon = std::move(*m);
  ASSERT_TRUE(sink.waitComputes(1));
  auto last = [&] {
    std::lock_guard lock(sink.mu);
    return told.back();
  };
  // Waits for the next computation and returns what it was told.
  auto next = [&](const std::function<void()>& change) -> std::optional<Since> {
    int n = sink.computeCount();
    change();
    if (!sink.waitComputes(n + 1)) return std::nullopt;
    return last();
  };
  EXPECT_FALSE(last().known);  // the first reading

  const std::string a = ses->Dir + "/a.txt", b = ses->Dir + "/b.txt";
  auto since = next([&] { write("a.txt", "changed\n"); });
  ASSERT_TRUE(since);
  EXPECT_TRUE(since->known);
  EXPECT_EQ(since->paths, std::vector<std::string>{a});

  // A new file beside the others lists no folder: its path is told.
  since = next([&] { write("b.txt", "b\n"); });
  ASSERT_TRUE(since);
  EXPECT_TRUE(since->known);
  EXPECT_EQ(since->paths, std::vector<std::string>{b});

  since = next([&] { mon->Request(); });
  ASSERT_TRUE(since);
  EXPECT_FALSE(since->known);

  // Staging writes the index in the git directory.
  since = next([&] { repo.GitIn(ses->Dir, {"add", "a.txt"}); });
  ASSERT_TRUE(since);
  EXPECT_FALSE(since->known);

  // A new folder is listed before the reading: an entry made in it meanwhile had no event.
  since = next([&] { ASSERT_TRUE(base::MakeDir(ses->Dir + "/newdir")); });
  ASSERT_TRUE(since);
  EXPECT_FALSE(since->known);

  // Told again once a reading has been made after the listing.
  since = next([&] { write("a.txt", "again\n"); });
  ASSERT_TRUE(since);
  EXPECT_TRUE(since->known);
  EXPECT_EQ(since->paths, std::vector<std::string>{a});
}

// A monitor seeded with the reading its caller showed as revision 1: its first computation (made
// at once) is delivered, as revision 2, only when it differs from the seed.
TEST_F(LocalMonitorTest, SeededFirstReadingIsConfirmedOrReplaced) {
  struct Case {
    const char* name;
    bool seedIsTrue;
  } cases[] = {{"the true reading", true}, {"a stale reading", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink local;
    Result seen;
    if (c.seedIsTrue) {
      workspace::Layers l = workspace::Store::UnchangedLayers();
      seen.Diff = l.diff;
      seen.Key = l.key;
      seen.Layers = l.layers;
    } else {
      seen.Diff = "an older text";
    }
    auto counted = [this, &local](std::stop_token stop) {
      local.computed();
      return compute(std::move(stop));
    };
    auto m = Monitor::StartSeeded(
        {}, ses->Dir, counted, [&](Result r) { local.deliver(std::move(r)); }, seen);
    ASSERT_TRUE(m) << m.error().Message();
    // The second computation runs after the first one's delivery, if any, was made.
    ASSERT_TRUE(local.waitComputes(1));
    (*m)->Request();
    ASSERT_TRUE(local.waitComputes(2));
    if (c.seedIsTrue) {
      EXPECT_EQ(local.size(), 0u);
      write("a.txt", "seeded change\n");
      ASSERT_TRUE(local.waitFor(1));
      // A file saved through a temporary file and a rename is seen as well.
      ASSERT_TRUE(base::WriteFileAtomic(ses->Dir + "/a.txt", "saved atomically\n"));
      ASSERT_TRUE(local.waitUntil(
          [](const Result& r) { return r.Diff.find("+saved atomically") != std::string::npos; }, 20s));
    } else {
      ASSERT_EQ(local.size(), 1u);
    }
    std::lock_guard lock(local.mu);
    EXPECT_EQ(local.got[0].Revision, 2u);
    EXPECT_NE(local.got[0].Diff, seen.Diff);
    (*m)->Close();
    EXPECT_TRUE((*m)->WaitDone(10s));
  }
}

// A reading that takes long (git runs the user's own clean filter, which waits a minute) ends
// when the monitor is closed: the destructor returns once git is ended, not once the filter is
// done. The filter's marks tell when it started and whether it ever finished.
TEST_F(LocalMonitorTest, ClosingEndsAReadingInProgress) {
  start();
  support::TempDir marks{"pelko-mon-filter-*"};
  const std::string started = marks.Join("started"), finished = marks.Join("finished");
  const std::string config = marks.Join("gitconfig");
  ASSERT_TRUE(base::WriteFile(config, "[filter \"slow\"]\n\tclean = touch '" + started +
                                          "' && sleep 60 && touch '" + finished + "' && cat\n"));
  const char* before = std::getenv("GIT_CONFIG_GLOBAL");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ASSERT_EQ(::setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1), 0);
  write(".gitattributes", "*.txt filter=slow\n");
  write("a.txt", "read through the filter\n");
  const bool filterRan = support::WaitFor([&] { return base::Exists(started); }, std::chrono::seconds(60));
  mon.reset();  // Close, then the task's end
  if (saved) {
    ::setenv("GIT_CONFIG_GLOBAL", saved->c_str(), 1);
  } else {
    ::unsetenv("GIT_CONFIG_GLOBAL");
  }
  ASSERT_TRUE(filterRan);
  EXPECT_FALSE(base::Exists(finished));
  // Nothing of the ended reading was delivered.
  EXPECT_EQ(sink.size(), 1u);
}

TEST(ChangeMonitorRules, SameResultsAndErrorsDeliveredOnce) {
  support::TempDir dir;  // not a repository: the directory set cannot be computed
  Sink sink;
  std::stop_source ctx;
  auto m = Monitor::StartDetailed(
      ctx.get_token(), support::RealPath(dir.Path()),
      [&](std::stop_token) {
        sink.computed();
        return Result{};
      },
      [&](Result r) { sink.deliver(std::move(r)); });
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_TRUE(sink.waitFor(1));
  {
    std::lock_guard lock(sink.mu);
    ASSERT_TRUE(sink.got[0].Err);
    EXPECT_NE(sink.got[0].Err->Message().find("rev-parse --absolute-git-dir"), std::string::npos);
    EXPECT_EQ(sink.got[0].Revision, 1u);
  }
  (*m)->Request();
  std::this_thread::sleep_for(700ms);
  (*m)->Request();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink.computeCount(), 0);
  // Cancelling the caller's context ends the monitor.
  ctx.request_stop();
  EXPECT_TRUE((*m)->WaitDone(10s));
}

TEST(ChangeMonitorRules, RemotePollsEveryThreeSecondsAndOnRequest) {
  support::SshServer& server = support::SshServer::Shared();
  server.UseWrapperInProcess();
  ASSERT_TRUE(server.Running()) << server.StartError()->Message();
  base::FakeClock clock;
  Sink sink;
  std::atomic<int> value{0};
  auto m = Monitor::StartDetailed(
      {}, oskel::remote::Path(support::SshServer::kAlias, "/tmp"),
      [&](std::stop_token) {
        sink.computed();
        Result r;
        r.Diff = std::to_string(value.load());
        return r;
      },
      [&](Result r) { sink.deliver(std::move(r)); }, clock);
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_TRUE(sink.waitFor(1));
  auto sleeping = [&] {
    for (int i = 0; i < 2000 && clock.Sleepers() == 0; ++i) std::this_thread::sleep_for(5ms);
    return clock.Sleepers() == 1;
  };
  ASSERT_TRUE(sleeping());
  clock.Advance(3s);  // the poll: same result, not delivered
  ASSERT_TRUE(sink.waitComputes(2));
  ASSERT_TRUE(sleeping());
  value = 1;
  (*m)->Request();  // computes at once, during the wait
  ASSERT_TRUE(sink.waitFor(2));
  ASSERT_TRUE(sleeping());
  (*m)->Request();
  ASSERT_TRUE(sink.waitComputes(4));
  {
    std::lock_guard lock(sink.mu);
    EXPECT_EQ(sink.got[1].Revision, 2u);
    EXPECT_EQ(sink.got[1].Diff, "1");
  }
  ASSERT_TRUE(sleeping());
  value = 2;
  clock.Advance(3s);
  ASSERT_TRUE(sink.waitFor(3));
  // Held, it neither polls nor answers a request; the hold's end reads.
  ASSERT_TRUE(sleeping());
  Monitor::Hold hold = (*m)->HoldReadings();
  const int computes = sink.computeCount();
  value = 3;
  (*m)->Request();
  clock.Advance(3s);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sink.computeCount(), computes);
  hold.reset();
  ASSERT_TRUE(sink.waitFor(4));
  {
    std::lock_guard lock(sink.mu);
    EXPECT_EQ(sink.got[3].Diff, "3");
  }
  (*m)->Close();
  EXPECT_TRUE((*m)->WaitDone(10s));
  EXPECT_EQ(sink.size(), 4u);
}

}  // namespace
}  // namespace changes
