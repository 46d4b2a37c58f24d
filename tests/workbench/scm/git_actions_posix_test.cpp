// The source-control actions on the head-less window over real git: the metadata reading and
// poll, Fetch, Pull and Push against a bare remote, and the branch picker's list and switch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>

#include "base/file.h"
#include "base/process.h"
#include "support/git_counter.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace git = oskel::git;
namespace ui = navo::ui;
namespace platform = navo::platform;
using namespace std::chrono_literals;

struct ActionsWindow : scmtest::ScmRig {
  ActionsWindow() : ScmRig("pelko-scm-actions-*") { attach(); }
  // A status read as the folder follows (not marked stale first).
  void read() { follow(); }
  // One metadata poll from start to result (the interval is passed on the injected clock first).
  void poll() {
    clock.Advance(1600ms);
    scm().followGitMetadata();
    GitMetadataState* m = scm().gitMetadata(root);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->running);
    ASSERT_TRUE(settle([&] { return !scm().gitMetadata(root)->running; }));
  }
};

TEST(ReadGitMetadata, CommitAndBranchChangeTheirDigests) {
  support::GitRepo g;
  g.Init();
  g.Write("a.txt", "a\n");
  g.CommitAll("first");
  auto repo = git::Repo::Open(g.Dir());
  ASSERT_TRUE(repo);
  auto first = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(first) << first.error().Message();
  auto same = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *first);

  g.Git("branch", "x");
  auto branched = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(branched);
  EXPECT_EQ(branched->head, first->head);
  EXPECT_NE(branched->refs, first->refs);
  EXPECT_EQ(branched->marker, first->marker);

  g.Write("a.txt", "b\n");
  g.CommitAll("second");
  auto committed = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(committed);
  EXPECT_NE(committed->head, branched->head);

  // A nested ".git" between a subfolder and the root changes the marker digest.
  g.Write("sub/in.txt", "in\n");
  auto sub = readGitMetadata({}, *repo, g.Join("sub"));
  ASSERT_TRUE(sub);
  ASSERT_TRUE(base::MakeDir(g.Join("sub/.git")));
  auto nested = readGitMetadata({}, *repo, g.Join("sub"));
  ASSERT_TRUE(nested);
  EXPECT_NE(nested->marker, sub->marker);
  EXPECT_NE(nested->head, sub->head);

  // A cancelled context ends the reading.
  std::stop_source stop;
  stop.request_stop();
  auto cancelled = readGitMetadata(stop.get_token(), *repo, g.Dir());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), base::kCanceled));
}

// Sets a folder's modification time back by a minute: what an idle repository's folders look like.
void ageFolder(const std::string& path) {
  auto t = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, t - std::chrono::minutes(1));
}

// With the listings cache an unchanged poll lists no folder, yet each kind of change below the
// refs folder changes the refs digest exactly as a reading without the cache does.
TEST(ReadGitMetadata, CachedListingsSeeEveryRefsChange) {
  support::GitRepo g;
  g.Init();
  g.Write("a.txt", "a\n");
  g.CommitAll("first");
  g.Git("branch", "deep/er/one");
  auto repo = git::Repo::Open(g.Dir());
  ASSERT_TRUE(repo);
  const std::string refs = g.Join(".git/refs");
  auto ageAll = [&] {
    for (const auto& e : std::filesystem::recursive_directory_iterator(refs)) {
      if (e.is_directory() && !e.is_symlink()) ageFolder(e.path().string());
    }
    ageFolder(refs);
  };
  ageAll();
  RefsFolderCache cache;
  auto first = readGitMetadata({}, *repo, g.Dir(), &cache);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_GT(cache.listed(), 0u);
  auto again = readGitMetadata({}, *repo, g.Dir(), &cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(cache.listed(), 0u);  // every folder known unchanged

  struct Change {
    std::string name;
    std::function<void()> apply;
    bool changesRefs;
  };
  std::vector<Change> changes = {
      {"a branch in a deep folder", [&] { g.Git("branch", "deep/er/two"); }, true},
      {"a new folder of branches", [&] { g.Git("branch", "fresh/x/y"); }, true},
      {"a folder removed", [&] { g.Git("branch", "-D", "fresh/x/y"); }, true},
      {"a branch set to where it is", [&] { g.Git("branch", "-f", "deep/er/one", "HEAD"); }, false},
      {"a folder made by hand",
       [&] { ASSERT_TRUE(base::MakeDirAll(g.Join(".git/refs/heads/deep/er/hand"))); }, true},
  };
  GitMetadata before = *again;
  for (const Change& c : changes) {
    ageAll();
    auto settled = readGitMetadata({}, *repo, g.Dir(), &cache);  // the aged stamps
    ASSERT_TRUE(settled) << c.name;
    c.apply();
    auto cached = readGitMetadata({}, *repo, g.Dir(), &cache);
    auto fresh = readGitMetadata({}, *repo, g.Dir());
    ASSERT_TRUE(cached && fresh) << c.name;
    EXPECT_EQ(cached->refs, fresh->refs) << c.name;
    EXPECT_EQ(*cached, *fresh) << c.name;
    if (c.changesRefs) {
      EXPECT_NE(cached->refs, settled->refs) << c.name;
    }
    before = *cached;
  }
  // Nothing changed after the last step: the cached reading still agrees with a fresh one.
  auto last = readGitMetadata({}, *repo, g.Dir(), &cache);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, before);
}

// A folder changed moments ago is listed again on every poll (its listing is not trusted while a
// change could still share its time stamp), and a folder that went is forgotten. "Moments ago" is
// made certain by a time stamp in the future.
TEST(ReadGitMetadata, RecentFoldersAreListedAgain) {
  support::GitRepo g;
  g.Init();
  g.Write("a.txt", "a\n");
  g.CommitAll("first");
  g.Git("branch", "recent/one");
  auto repo = git::Repo::Open(g.Dir());
  ASSERT_TRUE(repo);
  const std::string recent = g.Join(".git/refs/heads/recent");
  std::filesystem::last_write_time(recent,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  RefsFolderCache cache;
  ASSERT_TRUE(readGitMetadata({}, *repo, g.Dir(), &cache));
  ASSERT_TRUE(readGitMetadata({}, *repo, g.Dir(), &cache));
  EXPECT_GE(cache.listed(), 1u);  // refs/heads/recent, "changed" in the future
  const size_t known = cache.folders();
  g.Git("branch", "-D", "recent/one");
  std::filesystem::remove(recent);
  ASSERT_TRUE(readGitMetadata({}, *repo, g.Dir(), &cache));
  EXPECT_EQ(cache.folders(), known - 1);
}

TEST(ReadGitMetadata, RefsLinkIsNeverWalked) {
  support::GitRepo g;
  g.Init();
  g.Write("a.txt", "a\n");
  g.CommitAll("first");
  auto repo = git::Repo::Open(g.Dir());
  ASSERT_TRUE(repo);
  std::string refs = g.Join(".git/refs");
  std::filesystem::rename(refs, g.Join(".git/refs-real"));
  ASSERT_TRUE(base::Symlink("/", refs));
  auto m = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(m) << m.error().Message();
  // The same digest as a link to an empty folder with the root's stamp would give: only the link
  // target's own stamp is read, nothing below it.
  auto again = readGitMetadata({}, *repo, g.Dir());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->refs, m->refs);
}

TEST(MetadataPoll, CommitBranchAndIdle) {
  ActionsWindow t;
  t.read();
  t.poll();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  ASSERT_TRUE(m->loaded);
  ASSERT_TRUE(m->repo);
  ASSERT_TRUE(m->status);
  EXPECT_EQ(m->statusReads, 1u);
  t.read();  // the first reading marked the panel stale; read it again
  ASSERT_FALSE(t.st().stale);

  // Idle: no digest changed, no status read, the panel stays as it is.
  t.poll();
  EXPECT_EQ(m->polls, 2u);
  EXPECT_EQ(m->statusReads, 1u);
  EXPECT_FALSE(t.st().stale);

  // A commit by another process: the panel is stale with the history forced, status read again.
  t.g.Write("a.txt", "changed\n");
  t.g.CommitAll("second");
  t.poll();
  EXPECT_EQ(m->statusReads, 2u);
  EXPECT_TRUE(t.st().stale);
  EXPECT_TRUE(t.st().forceHistory);
  t.read();
  ASSERT_TRUE(t.st().history);
  EXPECT_EQ(t.st().history->front().Subject, "second");
  ASSERT_TRUE(t.st().graph);
  EXPECT_EQ(t.st().graph->size(), t.st().history->size());

  // A new branch changes the refs only: the panel reads its history again.
  t.g.Git("branch", "x");
  t.poll();
  EXPECT_TRUE(t.st().stale);
  EXPECT_TRUE(t.st().forceHistory);
}

// At folder open the panel's first reading and the first metadata poll are one reading: the poll
// waits for the panel's, takes its repository handle and (under the same stamp) its status, and
// leaves the panel as it is; the git processes are the panel's alone.
TEST(MetadataPoll, FirstPollWaitsForThePanelsReadingAndSharesIt) {
  ActionsWindow t;
  ASSERT_TRUE(t.settle([&] { return !t.app.busy(); }));
  support::GitCounter counter;
  t.scm().followSCM(t.root);
  ASSERT_TRUE(t.st().running);
  t.clock.Advance(1600ms);
  t.scm().followGitMetadata();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->running);  // waiting for the panel
  ASSERT_TRUE(t.settle([&] { return !t.st().running; }));
  ASSERT_TRUE(t.st().err.empty()) << t.st().err;
  t.scm().followGitMetadata();
  ASSERT_TRUE(m->running);
  ASSERT_TRUE(t.settle([&] { return !t.scm().gitMetadata(t.root)->running; }));
  EXPECT_TRUE(m->loaded);
  EXPECT_EQ(m->repo, t.st().repo);
  EXPECT_EQ(m->status, t.st().status);
  EXPECT_EQ(m->statusReads, 0u);
  EXPECT_FALSE(t.st().stale);
  EXPECT_FALSE(t.st().forceHistory);
  // The panel's reading: the repository opened beside the listing of its reading rule, then
  // status and history.
  std::vector<std::string> kinds;
  for (const std::string& call : counter.Calls()) kinds.push_back(call.substr(0, call.find(' ')));
  ASSERT_EQ(kinds.size(), 4u) << counter.Listing();
  std::sort(kinds.begin(), kinds.begin() + 2);
  EXPECT_EQ(kinds, (std::vector<std::string>{"config", "rev-parse", "status", "log"})) << counter.Listing();

  // A commit elsewhere still reaches the panel through the next poll, which reads the status.
  t.g.Write("a.txt", "changed\n");
  t.g.CommitAll("second");
  t.poll();
  EXPECT_EQ(m->statusReads, 1u);
  EXPECT_TRUE(t.st().stale);
  EXPECT_TRUE(t.st().forceHistory);
}

// While a write of this window holds the folder (a commit, a stage, a discard) the poll reads
// nothing: what it read would be out of date as the write ends. The write's end marks the panel
// stale; the next poll starts the shown panel's reading and waits for it, then takes its repository
// handle and status under the same stamp: one status read for the write, the panel's.
TEST(MetadataPoll, APollWaitsOutTheWindowsOwnWriteAndSharesThePanelsReadingAfterIt) {
  ActionsWindow t;
  t.show();
  t.read();
  t.poll();
  t.read();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->loaded);
  const uint64_t polls = m->polls, reads = m->statusReads;

  t.scm().lockSourceIndex(t.root, true);
  // What the write changes meanwhile, as git's own staging would.
  t.g.Write("a.txt", "staged by the write\n");
  t.g.Add({"a.txt"});
  support::GitCounter counter;
  t.clock.Advance(1600ms);
  t.scm().followGitMetadata();
  EXPECT_FALSE(m->running);
  EXPECT_TRUE(counter.Calls().empty()) << counter.Listing();

  // The write ends as every write's result step ends it.
  t.scm().lockSourceIndex(t.root, false);
  t.st().stale = true;
  t.scm().followGitMetadata();
  EXPECT_FALSE(m->running);
  ASSERT_TRUE(t.st().running);  // the panel's reading, started by the poll's turn
  ASSERT_TRUE(t.settle([&] { return !t.st().running; }));
  ASSERT_TRUE(t.st().err.empty()) << t.st().err;
  t.scm().followGitMetadata();
  ASSERT_TRUE(m->running);
  ASSERT_TRUE(t.settle([&] { return !t.scm().gitMetadata(t.root)->running; }));
  EXPECT_EQ(m->polls, polls + 1);
  EXPECT_EQ(m->statusReads, reads);
  EXPECT_EQ(m->status, t.st().status);
  EXPECT_FALSE(t.st().stale);
  int statuses = 0;
  for (const std::string& call : counter.Calls()) statuses += call.starts_with("status") ? 1 : 0;
  EXPECT_EQ(statuses, 1) << counter.Listing();
  ASSERT_TRUE(t.st().status);
  bool staged = false;
  for (const auto& e : t.st().status->Entries) staged = staged || (e.Path == t.g.Join("a.txt") && e.X == 'M');
  EXPECT_TRUE(staged);
}

// A panel reading made after the repository moved, under the stamp the next poll finds: the poll
// takes the panel's status and leaves the panel as it is.
TEST(MetadataPoll, APollUnderThePanelsStampTakesItsReading) {
  ActionsWindow t;
  t.read();
  t.poll();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  ASSERT_EQ(m->statusReads, 1u);
  t.g.Write("a.txt", "changed\n");
  t.g.CommitAll("second");
  t.st().stale = true;
  t.read();  // the panel catches up first (as after a commit of its own)
  ASSERT_FALSE(t.st().stale);
  support::GitCounter counter;
  t.poll();
  // No status run by the poll (the commit touched the git folder, so the poll may open the
  // repository again to look for a new one).
  for (const std::string& call : counter.Calls())
    EXPECT_FALSE(call.starts_with("status")) << counter.Listing();
  EXPECT_EQ(m->statusReads, 1u);
  EXPECT_EQ(m->status, t.st().status);
  EXPECT_EQ(m->status->Head, std::string(base::TrimSpace(t.g.Git("rev-parse", "HEAD"))));
  EXPECT_FALSE(t.st().stale);
}

TEST(MetadataPoll, DeletedGitFolderResetsThePanel) {
  ActionsWindow t;
  t.read();
  t.poll();
  t.read();
  ASSERT_TRUE(t.st().repo);
  uint64_t generation = t.st().repoGeneration;
  std::filesystem::remove_all(t.g.Join(".git"));
  t.poll();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  EXPECT_FALSE(m->loaded);
  EXPECT_FALSE(m->repo);
  EXPECT_FALSE(t.st().repo);
  EXPECT_FALSE(t.st().history);
  EXPECT_EQ(t.st().repoGeneration, generation + 1);
  // The next poll waits 5 seconds.
  t.clock.Advance(1600ms);
  t.scm().followGitMetadata();
  EXPECT_FALSE(m->running);
  t.clock.Advance(3500ms);
  t.scm().followGitMetadata();
  EXPECT_TRUE(m->running);
  ASSERT_TRUE(t.settle([&] { return !t.scm().gitMetadata(t.root)->running; }));
}

// ---- network ----

TEST(GitNetwork, FetchPullPush) {
  ActionsWindow t;
  std::string bare = t.g.AddBareRemote();
  std::string clone = t.g.Clone(bare, "clone");
  t.g.GitIn(clone, {"config", "user.email", "c@example.com"});
  t.g.GitIn(clone, {"config", "user.name", "C"});
  base::WriteFile(clone + "/b.txt", "b\n");
  t.g.GitIn(clone, {"add", "b.txt"});
  t.g.GitIn(clone, {"commit", "-q", "-m", "from clone"});
  t.g.GitIn(clone, {"push", "-q"});
  std::string remoteHead = std::string(base::TrimSpace(t.g.GitIn(clone, {"rev-parse", "HEAD"})));
  t.read();

  struct Case {
    std::string action;
    std::string status;
  };
  for (const Case& tc : std::vector<Case>{{"Fetch", "Fetch complete"}, {"Pull", "Pull complete"}}) {
    t.app.gitNetwork(tc.action);
    ASSERT_TRUE(t.app.busy()) << tc.action;
    t.finishJobs();
    EXPECT_EQ(t.app.status(), tc.status);
    EXPECT_EQ(t.app.failures(), 0u);
    t.read();
  }
  EXPECT_EQ(std::string(base::TrimSpace(t.g.Git("rev-parse", "HEAD"))), remoteHead);
  auto repo = git::Repo::Open(t.root);
  ASSERT_TRUE(repo);
  EXPECT_FALSE(t.scm().sourceIndexManager()->latestPath("source-branches", *repo).empty());

  t.g.Write("c.txt", "c\n");
  t.g.CommitAll("local");
  t.app.gitNetwork("Push");
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Push complete");
  EXPECT_EQ(std::string(base::TrimSpace(t.g.GitIn(bare, {"rev-parse", "main"}))),
            std::string(base::TrimSpace(t.g.Git("rev-parse", "HEAD"))));
}

TEST(GitNetwork, Refusals) {
  ActionsWindow t;
  t.g.AddBareRemote();
  t.read();
  // A detached HEAD cannot push.
  t.g.Git("checkout", "-q", "--detach");
  t.app.gitNetwork("Push");
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Push: a detached session cannot push a branch; open the source folder");
  EXPECT_EQ(t.app.failures(), 1u);
  t.g.Git("checkout", "-q", "main");
  // A merge under way refuses Pull inside the job.
  t.g.MakeConflict();
  t.read();
  t.app.gitNetwork("Pull");
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Pull: finish or abort the current Git operation before Pull");
  EXPECT_EQ(t.app.failures(), 2u);
  // No repository known yet: Pull is refused before any job.
  ActionsWindow fresh;
  fresh.app.gitNetwork("Pull");
  EXPECT_FALSE(fresh.app.busy());
  EXPECT_EQ(fresh.app.status(),
            "Save repository buffers and stop its agent before Pull; managed sessions stay detached.");
  EXPECT_EQ(fresh.app.failures(), 0u);
}

// ---- branch picker ----

struct PickerWindow : ActionsWindow {
  std::string bare;
  PickerWindow() {
    g.Checkout("topic", true);
    g.Write("t.txt", "t\n");
    g.CommitAll("topic work");
    g.Checkout("fix", true);
    g.Write("f.txt", "f\n");
    g.CommitAll("a fix");
    g.Checkout("main");
    bare = g.AddBareRemote();
    g.Git("push", "-q", "origin", "topic", "fix");
    g.Git("branch", "-q", "-D", "fix");
    g.Git("fetch", "-q", "origin");
    read();
  }
  BranchPicker& open() {
    app.openBranchPicker();
    BranchPicker* p = scm().branchPicker();
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(p->loading);
    EXPECT_FALSE(app.busy());
    EXPECT_TRUE(settle([&] { return !scm().branchPicker()->loading; }));
    return *scm().branchPicker();
  }
};

TEST(BranchPickerWindow, ListAndSwitchToRemoteBranch) {
  PickerWindow t;
  BranchPicker& p = t.open();
  EXPECT_EQ(p.err, "");
  auto rows = branchPickerRows(p);
  std::vector<std::string> labels;
  for (const auto& r : rows) labels.push_back(r.label);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], "main (current)");
  // topic and origin/fix in the list's order (newest first); origin/main and origin/topic hidden.
  EXPECT_TRUE((labels[1] == "topic" && labels[2] == "origin/fix") ||
              (labels[1] == "origin/fix" && labels[2] == "topic"));
  int fix = labels[1] == "origin/fix" ? 1 : 2;
  t.scm().chooseBranchRow(fix);
  EXPECT_FALSE(t.scm().branchPicker()->open);
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Switched to fix");
  EXPECT_EQ(std::string(base::TrimSpace(t.g.Git("branch", "--show-current"))), "fix");
}

TEST(BranchPickerWindow, CreateAndRefusals) {
  PickerWindow t;
  BranchPicker& p = t.open();
  p.query = "feature/x";
  auto rows = branchPickerRows(p);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().label, "Create branch feature/x");
  t.scm().chooseBranchRow(static_cast<int>(rows.size()) - 1);
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Switched to feature/x");
  EXPECT_EQ(std::string(base::TrimSpace(t.g.Git("branch", "--show-current"))), "feature/x");

  // A remote branch named "-x" cannot be switched to.
  t.g.GitIn(t.bare, {"update-ref", "refs/heads/-x", "main"});
  t.g.Git("fetch", "-q", "origin");
  t.read();
  BranchPicker& again = t.open();
  int dash = -1;
  auto rows2 = branchPickerRows(again);
  for (size_t i = 0; i < rows2.size(); ++i) {
    if (rows2[i].label == "origin/-x") dash = static_cast<int>(i);
  }
  ASSERT_GE(dash, 0);
  uint64_t failures = t.app.failures();
  t.scm().chooseBranchRow(dash);
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Switch branch: invalid branch name");
  EXPECT_EQ(t.app.failures(), failures + 1);
  EXPECT_EQ(std::string(base::TrimSpace(t.g.Git("branch", "--show-current"))), "feature/x");

  // A branch checked out in another worktree.
  std::string other = t.g.AddWorktree("other", "elsewhere");
  t.read();
  BranchPicker& third = t.open();
  third.query = "elsewhere";
  auto rows3 = branchPickerRows(third);
  ASSERT_FALSE(rows3.empty());
  ASSERT_EQ(rows3[0].label, "elsewhere");
  t.scm().chooseBranchRow(0);
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Switch branch: branch \"elsewhere\" is checked out in " + other);

  // Unsaved work in the repository (a busy window) refuses the choice and keeps the picker open.
  BranchPicker& fourth = t.open();
  (void)fourth;
  t.app.setBusy(true);
  t.scm().chooseBranch("topic", false);
  t.app.setBusy(false);
  EXPECT_EQ(t.app.status(),
            "Save repository buffers and stop its agent before switching; managed sessions stay detached.");
  EXPECT_TRUE(t.scm().branchPicker()->open);
}

// The list and current branch as two separate queries give them: `git for-each-ref` with the
// branch fields split by 0x1F, and HeadAndBranch for the current branch.
PickerBranches twoQueries(const std::string& dir) {
  PickerBranches out;
  auto repo = git::Repo::Open(dir);
  EXPECT_TRUE(repo);
  if (!repo) return out;
  auto hb = repo->HeadAndBranch();
  EXPECT_TRUE(hb);
  if (hb) out.current = hb->second;
  base::Command c;
  c.argv = {"git",
            "for-each-ref",
            "--sort=-committerdate",
            "--format=%(refname)%1f%(committerdate:unix)%1f%(subject)",
            "refs/heads",
            "refs/remotes"};
  c.dir = dir;
  auto r = base::Run(c);
  EXPECT_TRUE(r && r->Success());
  if (!r) return out;
  for (const std::string& line : base::Split(base::TrimRight(r->out, "\n"), "\n")) {
    std::vector<std::string> f = base::Split(line, "\x1f");
    EXPECT_GE(f.size(), 3u) << line;
    if (f.size() < 3) continue;
    for (size_t i = 3; i < f.size(); ++i) f[2] += "\x1f" + f[i];  // a subject holding 0x1F
    git::Branch b;
    if (f[0].starts_with("refs/heads/")) {
      b.Name = f[0].substr(11);
    } else {
      if (f[0].ends_with("/HEAD")) continue;
      b.Name = f[0].substr(13);
      b.Remote = true;
    }
    int64_t secs = 0;
    if (base::ParseInt(f[1], secs)) b.Time = git::Time(std::chrono::seconds(secs));
    b.Subject = f[2];
    out.list.push_back(std::move(b));
  }
  return out;
}

std::vector<BranchRow> rowsOf(const PickerBranches& read, std::string_view query) {
  BranchPicker p;
  p.open = true;
  p.current = read.current;
  p.setBranches(shapeBranches(read.list, read.current));
  p.query = query;
  return branchPickerRows(p);
}

void expectSameBranches(const PickerBranches& got, const PickerBranches& want) {
  EXPECT_FALSE(got.err) << got.err->Message();
  ASSERT_NE(got.repo, nullptr);
  EXPECT_EQ(got.current, want.current);
  ASSERT_EQ(got.list.size(), want.list.size());
  for (size_t i = 0; i < want.list.size(); ++i) {
    EXPECT_EQ(got.list[i].Name, want.list[i].Name) << i;
    EXPECT_EQ(got.list[i].Remote, want.list[i].Remote) << i;
    EXPECT_EQ(got.list[i].Time, want.list[i].Time) << i;
    EXPECT_EQ(got.list[i].Subject, want.list[i].Subject) << i;
  }
  for (std::string_view query : {"", "a", "remote", "q"}) {
    EXPECT_EQ(rowsOf(got, query), rowsOf(want, query)) << "query " << query;
  }
}

TEST(BranchPickerRead, OneListingGivesWhatTwoQueriesGave) {
  PickerWindow t;
  const std::string head = std::string(base::TrimSpace(t.g.Git("rev-parse", "HEAD")));
  const std::string tree = std::string(base::TrimSpace(t.g.Git("rev-parse", "HEAD^{tree}")));
  // Commits whose subjects hold what a field split could trip on, and one whose first paragraph
  // runs over two lines (git joins them).
  auto commit = [&](const std::string& message) {
    return std::string(base::TrimSpace(t.g.Git("commit-tree", tree, "-p", head, "-m", message)));
  };
  const std::string unit = commit("split\x1fhere\x1f twice");
  const std::string format = commit("%(refname) %00 %(subject) *");
  const std::string lines = commit("first line\nsecond line\n\nthe body");
  const std::string blob = std::string(base::TrimSpace(t.g.Git("hash-object", "-w", "--stdin")));
  std::string refs = fmt::format(
      "create refs/heads/a;b {}\n"
      "create refs/heads/q\"uo'te {}\n"
      "create refs/heads/ünï/çödé {}\n"
      "create refs/heads/%(refname) {}\n"
      "create refs/heads/-dash {}\n"
      "create refs/heads/$HOME {}\n"
      "create refs/remotes/origin/remote-only {}\n"
      "create refs/remotes/origin/blob-ref {}\n"
      "create refs/remotes/origin/a;b {}\n",
      unit, format, lines, unit, format, lines, unit, blob, lines);
  base::Command c;
  c.argv = {"git", "update-ref", "--stdin"};
  c.dir = t.g.Dir();
  c.env = t.g.Env();
  c.stdin_data = refs;
  auto made = base::Run(c);
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().Message());
  t.g.Git("symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main");

  // On a branch with a hostile name: the git children the read starts are the opening and one
  // listing, side by side.
  t.g.Git("symbolic-ref", "HEAD", "refs/heads/q\"uo'te");
  support::GitCounter counter;
  PickerBranches read = readPickerBranches({}, t.root);
  std::vector<std::string> calls = counter.Calls();
  std::sort(calls.begin(), calls.end());
  ASSERT_EQ(calls.size(), 2u) << counter.Listing();
  EXPECT_TRUE(calls[0].starts_with("for-each-ref ")) << counter.Listing();
  EXPECT_TRUE(calls[1].starts_with("rev-parse ")) << counter.Listing();
  PickerBranches want = twoQueries(t.g.Dir());
  EXPECT_EQ(want.current, "q\"uo'te");
  EXPECT_EQ(want.list.size(), 14u);  // main, topic and the six made above; six remote ones
  expectSameBranches(read, want);
  auto subjectOf = [&](std::string_view name) {
    for (const git::Branch& b : read.list) {
      if (b.Name == name) return b.Subject;
    }
    return std::string("(not listed)");
  };
  EXPECT_EQ(subjectOf("a;b"), "split\x1fhere\x1f twice");
  EXPECT_EQ(subjectOf("%(refname)"), "split\x1fhere\x1f twice");
  EXPECT_EQ(subjectOf("-dash"), "%(refname) %00 %(subject) *");
  EXPECT_EQ(subjectOf("ünï/çödé"), "first line second line");
  EXPECT_EQ(subjectOf("origin/blob-ref"), "");
  ASSERT_FALSE(rowsOf(read, "").empty());
  EXPECT_EQ(rowsOf(read, "")[0].label, "q\"uo'te (current)");

  // Detached: no current branch.
  t.g.Git("checkout", "-q", "--detach", "main");
  expectSameBranches(readPickerBranches({}, t.root), twoQueries(t.g.Dir()));

  // A folder that is no repository fails with the opening's error.
  support::TempDir plain("pelko-picker-plain-*");
  PickerBranches none = readPickerBranches({}, plain.Path());
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.repo, nullptr);
  EXPECT_TRUE(none.list.empty());
}

// ---- the branch picker drawn in the window ----

// The picker drawn in the head-less window, over a repository with `extra` more branches
// ("bulk/b-00000"…) made at once by `git update-ref --stdin`.
struct DrawnPicker : PickerWindow {
  explicit DrawnPicker(int extra) {
    std::string head = std::string(base::TrimSpace(g.Git("rev-parse", "HEAD")));
    std::string script;
    for (int i = 0; i < extra; ++i) script += fmt::format("create refs/heads/bulk/b-{:05} {}\n", i, head);
    base::Command cmd;
    cmd.argv = {"git", "update-ref", "--stdin"};
    cmd.dir = g.Dir();
    cmd.env = g.Env();
    cmd.stdin_data = script;
    auto r = base::Run(cmd);
    EXPECT_TRUE(r && r->Success());
    open();
    w.frames(1200, 800);
  }
  BranchPicker& p() { return *scm().branchPicker(); }
  void press(ui::Key key) { w.press(key); }
  // The picker's rows built in the last frame, by index: the row buttons whose label is a row's.
  std::vector<int> built() {
    std::vector<int> out;
    const std::vector<BranchRow>& rows = p().rows();
    std::vector<std::string> shown = w.texts();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& label = rows[i].label;
      if (std::find(shown.begin(), shown.end(), label) != shown.end() ||
          std::find(shown.begin(), shown.end(), "▸ " + label) != shown.end())
        out.push_back(static_cast<int>(i));
    }
    return out;
  }
};

TEST(BranchPickerView, BuildsOnlyTheRowsInView) {
  DrawnPicker t(10000);
  ASSERT_EQ(t.p().err, "");
  ASSERT_EQ(t.p().rows().size(), 10003u);  // main, topic, origin/fix and the bulk branches
  std::vector<int> first = t.built();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 0);
  EXPECT_TRUE(t.w.shows("▸ main (current)"));
  // The list is 380 high with rows of 34: a dozen rows in view and a few around them.
  EXPECT_LE(first.size(), 24u);
  EXPECT_GE(first.size(), 8u);

  // Down moves the selection past the view; the list follows it and builds the rows around it.
  for (int i = 0; i < 40; ++i) t.press(ui::Key::kDown);
  EXPECT_EQ(t.p().sel, 40);
  std::vector<int> later = t.built();
  EXPECT_LE(later.size(), 24u);
  EXPECT_TRUE(std::find(later.begin(), later.end(), 40) != later.end());
  EXPECT_TRUE(std::find(later.begin(), later.end(), 0) == later.end());
  EXPECT_TRUE(t.w.shows("▸ " + t.p().rows()[40].label));
}

TEST(BranchPickerView, DownStopsAtTheLastRowAndAClickSwitches) {
  DrawnPicker t(0);
  // "o": topic, origin/fix and the create row.
  t.p().query = "o";
  t.w.frames(1200, 800);
  ASSERT_EQ(t.p().rows().size(), 3u);
  EXPECT_EQ(t.p().rows().back().label, "Create branch o");
  for (int i = 0; i < 5; ++i) t.press(ui::Key::kDown);
  EXPECT_EQ(t.p().sel, 2);
  EXPECT_TRUE(t.w.shows("▸ Create branch o"));
  t.press(ui::Key::kUp);
  EXPECT_EQ(t.p().sel, 1);

  // A click on a row switches to its branch.
  t.p().query.clear();
  t.w.frames(1200, 800);
  ASSERT_TRUE(t.w.clickText("topic"));
  t.w.frames(1200, 800);
  EXPECT_FALSE(t.p().open);
  t.finishJobs();
  EXPECT_EQ(t.app.status(), "Switched to topic");
  EXPECT_EQ(std::string(base::TrimSpace(t.g.Git("branch", "--show-current"))), "topic");

  // The close button closes a picker opened again.
  t.open();
  t.w.frames(1200, 800);
  ASSERT_TRUE(t.w.clickText("Close branches"));
  t.w.frames(1200, 800);
  EXPECT_FALSE(t.p().open);
}

}  // namespace
}  // namespace pelko
