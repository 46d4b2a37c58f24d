// The source-control git actions, each beside the git (or fzf) command that does the same work in
// the same run:
// - the metadata poll of a repository of 50,000 files and 10,000 branches in 2,000 ref folders:
//   an unchanged reading (goal at most 0.02 x `git status --porcelain=v2`; answered by the refs
//   folders' change watch), a reading after the watch reported a change that left the stamps as
//   they were, and a reading followed by the status read (goal at most 1.05 x); the same reading over the
//   sshd fixture beside one `ssh host true` (goal at most 1.5 x);
// - 10,000 commits with 500 merges read and laid out beside `git log --graph --format=%H` (goal at
//   most 1.0 x), as the panel reads them (a light listing with its first page complete) and with
//   every field read at once, a later page's details, and `layoutGraph` alone (goal 5 ms);
// - the branch picker over 5,000 branches: the open to rows (the repository opened and its list
//   read, shaped and made rows) beside `git for-each-ref --sort=-committerdate` (goal 1.2 x), a
//   keystroke's filter beside `fzf --filter`, and the rows of an unchanged query a frame asks for
//   (goal 20 us);
// - a frame of a window showing the picker over 10,000 branches beside a frame of the same window
//   without it: the picker's list builds only the rows in and near its view;
// - inline blame of one line of a 20,000-line file with 5,000 commits of history (500 of them
//   change the file): the query the rested caret starts (open the repository, blame the line
//   against the buffer's text, make the text) beside `git blame --porcelain -L n,n --contents -`
//   (goal at most 1.1 x; the two also measured in turns in one benchmark), and the editor's
//   per-frame provider call once answered (goal 0.2 us, no allocation).
// The repositories are made once with `git fast-import` in temporary folders, each removed with
// the object that made it (the function-local statics when the program ends).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "input/input_harness.h"
#include "oskel/git/git.h"
#include "oskel/editor/document.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/alloc_count.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"
#include "workbench/scm/blame.h"
#include "workbench/scm/branch_picker.h"
#include "workbench/scm/graph.h"
#include "workbench/scm/metadata.h"
#include "workbench/scm/scm.h"

namespace {

namespace git = oskel::git;
namespace fp = base::filepath;

base::Env gitEnv() {
  base::Env env = base::Environ();
  base::EnvSet(env, "GIT_CONFIG_GLOBAL", "/dev/null");
  base::EnvSet(env, "GIT_CONFIG_NOSYSTEM", "1");
  return env;
}

// Runs a command in dir, aborting the benchmark program when it fails.
std::string run(const std::string& dir, std::vector<std::string> argv,
                std::optional<std::string> input = {}) {
  base::Command c;
  c.argv = std::move(argv);
  c.dir = dir;
  c.env = gitEnv();
  c.stdin_data = std::move(input);
  auto r = base::Run(c);
  if (!r || !r->Success()) {
    std::fprintf(stderr, "%s failed: %s\n", c.argv[0].c_str(),
                 r ? r->err.c_str() : r.error().Message().c_str());
    std::abort();
  }
  return r->out;
}

// An empty repository made in `scratch`; the folder goes with the scratch object.
std::string fresh(const support::TempDir& scratch) {
  if (scratch.Path().empty()) std::abort();
  run(scratch.Path(), {"git", "init", "-q", "-b", "main"});
  return scratch.Path();
}

// fast-import text of one commit on ref with the file operations and parents given.
void commitText(std::string& s, const std::string& ref, int mark, int n, const std::string& ops,
                const std::vector<int>& parents) {
  s += fmt::format("commit {}\nmark :{}\ncommitter B <b@example.com> {} +0000\ndata <<EOF\ncommit {}\nEOF\n",
                   ref, mark, 1700000000 + n, n);
  if (!parents.empty()) s += fmt::format("from :{}\n", parents[0]);
  for (size_t i = 1; i < parents.size(); ++i) s += fmt::format("merge :{}\n", parents[i]);
  s += ops;
}

// ---- the metadata poll ----

struct PollRepo {
  support::TempDir scratch{"scm-poll-bench-*"};  // first: removed after the rest
  std::string dir;
  git::Repo repo;
  PollRepo() {
    dir = fresh(scratch);
    // One commit of 50,000 files in 500 folders, checked out.
    std::string s = "blob\nmark :1\ndata 6\nvalue\n";
    std::string ops;
    for (int i = 0; i < 50000; ++i) ops += fmt::format("M 100644 :1 d{}/f{}.txt\n", i % 500, i);
    commitText(s, "refs/heads/main", 2, 0, ops, {});
    run(dir, {"git", "fast-import", "--quiet"}, s);
    run(dir, {"git", "reset", "-q", "--hard", "main"});
    // 10,000 loose branches in 2,000 folders.
    std::string head = std::string(base::TrimSpace(run(dir, {"git", "rev-parse", "HEAD"}))) + "\n";
    for (int f = 0; f < 2000; ++f) {
      std::string folder = fp::Join({dir, ".git", "refs", "heads", fmt::format("g{}", f)});
      std::filesystem::create_directories(folder);
      for (int b = 0; b < 5; ++b) (void)base::WriteFile(fp::Join(folder, fmt::format("b{}", b)), head);
    }
    repo = *git::Repo::Open(dir);
    // An idle repository's files and folders were written a while ago: past the window in which
    // a listing of a folder modified in the same time-stamp tick is not trusted, and past the
    // second of the index that git wrote with them. Then the index's stat data settles: a refresh
    // written in the files' own second leaves them racily clean, and every status the poll runs
    // (without optional locks, so it never rewrites the index) reads all 50,000 files again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    run(dir, {"git", "status", "--porcelain=v2"});
  }
};

PollRepo& pollRepo() {
  static PollRepo r;
  return r;
}

// An unchanged poll as the window runs it: with the folder listings the previous poll left.
void BM_MetadataPollUnchanged(benchmark::State& state) {
  PollRepo& r = pollRepo();
  pelko::RefsFolderCache cache;
  (void)pelko::readGitMetadata({}, r.repo, r.dir, &cache);  // the first poll lists everything
  for (auto _ : state) benchmark::DoNotOptimize(pelko::readGitMetadata({}, r.repo, r.dir, &cache));
  state.counters["listed"] = static_cast<double>(cache.listed());
  state.counters["folders"] = static_cast<double>(cache.folders());
  // Readings the refs folders' change watch answered without stamping the folders.
  state.counters["watched"] = static_cast<double>(cache.vouched()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MetadataPollUnchanged)->Unit(benchmark::kMillisecond);

// A reading after the watch reported something that left every stamp as it was (a loose ref
// written in place): the folders are stamped once more and the watch armed again.
void BM_MetadataPollAfterAnEvent(benchmark::State& state) {
  PollRepo& r = pollRepo();
  pelko::RefsFolderCache cache;
  (void)pelko::readGitMetadata({}, r.repo, r.dir, &cache);
  (void)pelko::readGitMetadata({}, r.repo, r.dir, &cache);  // armed
  const std::string ref = fp::Join({r.dir, ".git", "refs", "heads", "g0", "b0"});
  const std::string value = run(r.dir, {"git", "rev-parse", "HEAD"});
  for (auto _ : state) {
    std::FILE* f = std::fopen(ref.c_str(), "r+");  // in place: the folder's stamp stays
    if (f == nullptr) std::abort();
    std::fwrite(value.data(), 1, value.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(pelko::readGitMetadata({}, r.repo, r.dir, &cache));
  }
  state.counters["watched"] = static_cast<double>(cache.vouched()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MetadataPollAfterAnEvent)->Unit(benchmark::kMillisecond);

// The same reading listing every folder (a first poll).
void BM_MetadataPollListingAll(benchmark::State& state) {
  PollRepo& r = pollRepo();
  for (auto _ : state) benchmark::DoNotOptimize(pelko::readGitMetadata({}, r.repo, r.dir));
}
BENCHMARK(BM_MetadataPollListingAll)->Unit(benchmark::kMillisecond);

void BM_MetadataPollWithStatus(benchmark::State& state) {
  PollRepo& r = pollRepo();
  pelko::RefsFolderCache cache;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pelko::readGitMetadata({}, r.repo, r.dir, &cache));
    benchmark::DoNotOptimize(r.repo.StatusWithin(r.dir));
  }
}
BENCHMARK(BM_MetadataPollWithStatus)->Unit(benchmark::kMillisecond);

void BM_GitStatusPorcelainV2(benchmark::State& state) {
  PollRepo& r = pollRepo();
  for (auto _ : state) benchmark::DoNotOptimize(run(r.dir, {"git", "status", "--porcelain=v2"}));
}
BENCHMARK(BM_GitStatusPorcelainV2)->Unit(benchmark::kMillisecond);

// ---- the metadata poll over ssh ----

// The poll's repository read through the sshd fixture on this machine (the host's side walks the
// same folders), its connection made once.
struct SshPollRepo {
  std::string loc;
  git::Repo repo;
  bool ok = false;
  SshPollRepo() {
    support::SshServer& server = support::SshServer::Shared();
    if (!server.Running()) return;
    server.UseWrapperInProcess();
    oskel::remote::Conn& conn = oskel::remote::For(support::SshServer::kAlias);
    conn.Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (conn.State().first == oskel::remote::State::kConnecting &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!conn.Connected()) return;
    loc = oskel::remote::Path(support::SshServer::kAlias, pollRepo().dir);
    auto opened = git::Repo::Open(loc);
    if (!opened) return;
    repo = *opened;
    ok = true;
  }
};

SshPollRepo& sshPollRepo() {
  static SshPollRepo r;
  return r;
}

// A poll over ssh as the window runs it: one host command that stamps every path.
void BM_MetadataPollOverSsh(benchmark::State& state) {
  SshPollRepo& r = sshPollRepo();
  if (!r.ok) return state.SkipWithError("no ssh host");
  for (auto _ : state) {
    auto m = pelko::readGitMetadata({}, r.repo, r.loc);
    if (!m) return state.SkipWithError(m.error().Message().c_str());
  }
}
BENCHMARK(BM_MetadataPollOverSsh)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one `ssh host true` through the fixture's client configuration.
void BM_SshHostTrue(benchmark::State& state) {
  SshPollRepo& r = sshPollRepo();
  if (!r.ok) return state.SkipWithError("no ssh host");
  base::Command c;
  c.argv = {"ssh", std::string(support::SshServer::kAlias), "true"};
  for (auto _ : state) {
    auto ran = base::Run(c);
    if (!ran || !ran->Success()) return state.SkipWithError("ssh host true failed");
  }
}
BENCHMARK(BM_SshHostTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the history graph ----

struct GraphRepo {
  support::TempDir scratch{"scm-graph-bench-*"};  // first: removed after the rest
  std::string dir;
  git::Repo repo;
  std::vector<git::Commit> commits;
  GraphRepo() {
    dir = fresh(scratch);
    // 10,000 commits: main gains a side branch every 19 commits, merged back after two of its
    // own, 500 merges in all.
    std::string s = "blob\nmark :1\ndata 2\nx\n";
    int mark = 1, n = 0, tip = 0, merges = 0;
    while (n < 10000) {
      if (tip != 0 && n % 19 == 0 && merges < 500 && n + 3 <= 10000) {
        int base = tip;
        int side = 0;
        for (int k = 0; k < 2; ++k) {
          ++mark;
          commitText(s, "refs/heads/side", mark, n++, "", {side == 0 ? base : side});
          side = mark;
        }
        ++mark;
        commitText(s, "refs/heads/main", mark, n++, "", {tip, side});
        tip = mark;
        ++merges;
        continue;
      }
      ++mark;
      commitText(s, "refs/heads/main", mark, n++, tip == 0 ? "M 100644 :1 a.txt\n" : "",
                 tip == 0 ? std::vector<int>{} : std::vector<int>{tip});
      tip = mark;
    }
    run(dir, {"git", "fast-import", "--quiet", "--force"}, s);
    run(dir, {"git", "reset", "-q", "--hard", "main"});
    repo = *git::Repo::Open(dir);
    commits = *repo.Log(10000, false);
  }
};

GraphRepo& graphRepo() {
  static GraphRepo r;
  return r;
}

void BM_LayoutGraph(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  for (auto _ : state) benchmark::DoNotOptimize(pelko::layoutGraph(r.commits));
  state.counters["commits"] = static_cast<double>(r.commits.size());
}
BENCHMARK(BM_LayoutGraph)->Unit(benchmark::kMillisecond);

// The panel's history read of 10,000 commits as its status worker runs it: every commit's hash
// and parents, the first page's other fields beside them, and the lane graph.
void BM_HistoryReadAndLayout(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  for (auto _ : state) {
    auto log = r.repo.LogPagedWithin(10000, false, r.dir, pelko::kScmHistoryPage);
    if (!log || log->size() != 10000) return state.SkipWithError("history read failed");
    benchmark::DoNotOptimize(pelko::layoutGraph(*log));
  }
}
BENCHMARK(BM_HistoryReadAndLayout)->Unit(benchmark::kMillisecond);

// The same with every commit's every field read at once (the read before the light listing).
void BM_HistoryReadWholeAndLayout(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  for (auto _ : state) {
    auto log = r.repo.Log(10000, false);
    if (!log || log->size() != 10000) return state.SkipWithError("history read failed");
    benchmark::DoNotOptimize(pelko::layoutGraph(*log));
  }
}
BENCHMARK(BM_HistoryReadWholeAndLayout)->Unit(benchmark::kMillisecond);

// A later page's details, as the list asks for them when it shows one of its rows.
void BM_HistoryPageDetails(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  std::vector<std::string> hashes;
  for (int i = 5000; i < 5000 + pelko::kScmHistoryPage; ++i)
    hashes.push_back(r.commits[static_cast<size_t>(i)].Hash);
  for (auto _ : state) {
    auto page = r.repo.CommitDetails(hashes);
    if (!page || page->size() != hashes.size()) return state.SkipWithError("page read failed");
  }
}
BENCHMARK(BM_HistoryPageDetails)->Unit(benchmark::kMillisecond);

void BM_GitLogGraph(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  for (auto _ : state) benchmark::DoNotOptimize(run(r.dir, {"git", "log", "--graph", "--format=%H"}));
}
BENCHMARK(BM_GitLogGraph)->Unit(benchmark::kMillisecond);

// The panel's read and the peer in turns, each timed on its own (which goes first alternates), so
// that a change of the machine's load falls on both alike; the separate benchmarks above, seconds
// apart, differ by a tenth and more from run to run on a shared machine. Counters: each side's
// mean wall time and the ratio of the sums.
void BM_HistoryReadBesideGitLogGraph(benchmark::State& state) {
  GraphRepo& r = graphRepo();
  using Clock = std::chrono::steady_clock;
  double readMs = 0, gitMs = 0;
  bool readFirst = true;
  for (auto _ : state) {
    auto read = [&] {
      auto t = Clock::now();
      auto log = r.repo.LogPagedWithin(10000, false, r.dir, pelko::kScmHistoryPage);
      if (!log || log->size() != 10000) return false;
      benchmark::DoNotOptimize(pelko::layoutGraph(*log));
      readMs += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
      return true;
    };
    auto peer = [&] {
      auto t = Clock::now();
      benchmark::DoNotOptimize(run(r.dir, {"git", "log", "--graph", "--format=%H"}));
      gitMs += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    if (!readFirst) peer();
    if (!read()) return state.SkipWithError("history read failed");
    if (readFirst) peer();
    readFirst = !readFirst;
  }
  const double k = static_cast<double>(state.iterations());
  state.counters["readMs"] = readMs / k;
  state.counters["gitLogGraphMs"] = gitMs / k;
  state.counters["ratio"] = readMs / gitMs;
}
BENCHMARK(BM_HistoryReadBesideGitLogGraph)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// ---- the branch picker ----

struct PickerRepo {
  support::TempDir scratch{"scm-picker-bench-*"};  // first: removed after the rest
  std::string dir;
  git::Repo repo;
  pelko::BranchPicker picker;
  std::string names;  // one branch name a line, for fzf
  PickerRepo() {
    dir = fresh(scratch);
    std::string s = "blob\nmark :1\ndata 2\nx\n";
    commitText(s, "refs/heads/main", 2, 0, "M 100644 :1 a.txt\n", {});
    // 5,000 branches, each on its own commit so that their dates differ.
    for (int i = 0; i < 4999; ++i) {
      commitText(s, fmt::format("refs/heads/{}/topic-{}", i % 7 == 0 ? "fix" : "feature", i), 3 + i, i + 1,
                 "", {2});
    }
    run(dir, {"git", "fast-import", "--quiet"}, s);
    run(dir, {"git", "reset", "-q", "--hard", "main"});
    repo = *git::Repo::Open(dir);
    picker.open = true;
    picker.current = "main";
    picker.setBranches(pelko::shapeBranches(*repo.BranchList(), "main"));
    for (const auto& b : picker.branches) names += b.Name + "\n";
  }
  // Gives another picker the same branches (a picker holds its list's view state: no copies).
  void fill(pelko::BranchPicker& p) const {
    p.open = true;
    p.current = picker.current;
    p.setBranches(picker.branches);
  }
};

PickerRepo& pickerRepo() {
  static PickerRepo r;
  return r;
}

// What the picker's reading task and its first frame do: open the repository and list its
// branches, shape the list and make the rows.
void BM_PickerOpenToRows(benchmark::State& state) {
  PickerRepo& r = pickerRepo();
  for (auto _ : state) {
    pelko::BranchPicker p;
    p.open = true;
    pelko::PickerBranches read = pelko::readPickerBranches({}, r.dir);
    if (read.err) return state.SkipWithError(read.err->Message().c_str());
    p.current = read.current;
    p.setBranches(pelko::shapeBranches(std::move(read.list), p.current));
    benchmark::DoNotOptimize(p.rows());
  }
}
BENCHMARK(BM_PickerOpenToRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitForEachRefByDate(benchmark::State& state) {
  PickerRepo& r = pickerRepo();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        run(r.dir, {"git", "for-each-ref", "--sort=-committerdate", "refs/heads", "refs/remotes"}));
}
BENCHMARK(BM_GitForEachRefByDate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickerKeystrokeFilter(benchmark::State& state) {
  PickerRepo& r = pickerRepo();
  pelko::BranchPicker p;
  r.fill(p);
  p.query = "fixtop";
  for (auto _ : state) benchmark::DoNotOptimize(pelko::branchPickerRows(p));
}
BENCHMARK(BM_PickerKeystrokeFilter)->Unit(benchmark::kMicrosecond);

void BM_FzfFilter(benchmark::State& state) {
  PickerRepo& r = pickerRepo();
  for (auto _ : state) {
    base::Command c;
    c.argv = {"fzf", "--filter", "fixtop"};
    c.stdin_data = r.names;
    auto out = base::Run(c);  // fzf exits 1 when nothing matches; either way it has filtered
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FzfFilter)->Unit(benchmark::kMicrosecond);

// What a frame of an open picker asks for while the query stays as it is: the picker's rows,
// computed by the first frame after the keystroke and handed out again by the others.
void BM_PickerUnchangedQueryFrame(benchmark::State& state) {
  PickerRepo& r = pickerRepo();
  pelko::BranchPicker p;
  r.fill(p);
  p.query = "fixtop";
  size_t rows = p.rows().size();
  for (auto _ : state) benchmark::DoNotOptimize(p.rows().data());
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PickerUnchangedQueryFrame)->Unit(benchmark::kMicrosecond);

// ---- the branch picker drawn in a window ----

// A head-less window on a repository of 10,000 branches, its picker open and read.
struct PickerWindow {
  support::TempDir scratch{"scm-picker-window-bench-*"}, stateScratch{"scm-picker-state-*"};
  std::string dir, state;
  std::mutex mu;
  std::vector<std::function<void()>> posted;
  pelko::Application app;
  navo::ui::testing::InputHarness h{[this](navo::ui::Context& c) { app.view(c); }};

  PickerWindow() {
    dir = fresh(scratch);
    std::string s = "blob\nmark :1\ndata 2\nx\n";
    commitText(s, "refs/heads/main", 2, 0, "M 100644 :1 a.txt\n", {});
    run(dir, {"git", "fast-import", "--quiet"}, s);
    run(dir, {"git", "reset", "-q", "--hard", "main"});
    std::string refs;
    for (int i = 0; i < 10000; ++i) refs += fmt::format("create refs/heads/bulk/b-{:05} main\n", i);
    run(dir, {"git", "update-ref", "--stdin"}, refs);
    state = stateScratch.Path();
    app.setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state);
    app.prefs().ensureSettings();
    app.switchFolder(dir);
    h.host.sz = {1280, 820, 1};
    h.frame();
    h.frame();
  }
  void settle(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::vector<std::function<void()>> fns;
      {
        std::lock_guard lock(mu);
        fns.swap(posted);
      }
      for (auto& fn : fns) fn();
      app.drainPosts();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Opens the picker and waits for its rows; false when they did not come.
  bool openPicker() {
    (void)app.openBranchPicker();
    settle([&] {
      pelko::BranchPicker* p = app.scm().branchPicker();
      return p != nullptr && !p->loading;
    });
    pelko::BranchPicker* p = app.scm().branchPicker();
    if (p == nullptr || p->loading || p->rows().size() < 10000) return false;
    h.frame();
    h.frame();
    return true;
  }
};

void BM_PickerWindowFrame10000Branches(benchmark::State& state) {
  PickerWindow w;
  if (!w.openPicker()) {
    state.SkipWithError("the picker did not read its branches");
    return;
  }
  for (auto _ : state) w.h.frame();
  pelko::BranchPicker* p = w.app.scm().branchPicker();
  auto [first, last] = p->list.Visible();
  state.counters["rows"] = static_cast<double>(p->rows().size());
  state.counters["rowsInView"] = static_cast<double>(last - first + 1);
  state.counters["rowsBuilt"] = static_cast<double>(p->list.frame.rows.size());
}
BENCHMARK(BM_PickerWindowFrame10000Branches)->Unit(benchmark::kMicrosecond);

// The peer: a frame of the same window without the picker.
void BM_WindowFrameWithoutPicker(benchmark::State& state) {
  PickerWindow w;
  for (auto _ : state) w.h.frame();
}
BENCHMARK(BM_WindowFrameWithoutPicker)->Unit(benchmark::kMicrosecond);

// ---- inline blame ----

constexpr int kBlameLines = 20000;
constexpr int kBlameLine = 12345;  // 0-based line asked about

// A repository whose f.txt has 20,000 lines and 5,000 commits: every tenth changes eight lines
// of f.txt, the others change a side file.
struct BlameRepo {
  support::TempDir scratch{"scm-blame-bench-*"};  // first: removed after the rest
  std::string dir, path, text;
  BlameRepo() {
    dir = fresh(scratch);
    std::vector<std::string> lines(kBlameLines);
    for (int i = 0; i < kBlameLines; ++i) lines[i] = fmt::format("l{}\n", i);
    auto whole = [&] {
      std::string t;
      for (const std::string& l : lines) t += l;
      return t;
    };
    std::string s;
    int mark = 0, prev = 0;
    for (int n = 0; n < 5000; ++n) {
      std::string ops;
      if (n % 10 == 0) {
        for (int j = 0; j < 8; ++j) {
          int at = static_cast<int>((static_cast<int64_t>(n) * 7919 + j * 4999) % kBlameLines);
          lines[at] = fmt::format("l{} c{}\n", at, n);
        }
        std::string t = whole();
        ops = fmt::format("M 100644 inline f.txt\ndata {}\n{}\n", t.size(), t);
      } else {
        std::string side = fmt::format("side {}\n", n);
        ops = fmt::format("M 100644 inline side.txt\ndata {}\n{}\n", side.size(), side);
      }
      ++mark;
      commitText(s, "refs/heads/main", mark, n, ops, prev == 0 ? std::vector<int>{} : std::vector<int>{prev});
      prev = mark;
    }
    run(dir, {"git", "fast-import", "--quiet"}, s);
    run(dir, {"git", "reset", "-q", "--hard", "main"});
    path = fp::Join(dir, "f.txt");
    text = *base::ReadFile(path);
  }
};

BlameRepo& blameRepo() {
  static BlameRepo r;
  return r;
}

// What the query of a rested caret does on its thread.
void BM_BlameQuery(benchmark::State& state) {
  BlameRepo& r = blameRepo();
  std::string out;
  for (auto _ : state) {
    auto repo = git::Repo::OpenForReading({}, fp::Dir(r.path));
    if (!repo) return state.SkipWithError(repo.error().Message().c_str());
    auto b = repo->BlameLine(r.path, kBlameLine, r.text);
    if (!b) return state.SkipWithError(b.error().Message().c_str());
    out = pelko::blameText(*b, std::chrono::system_clock::now());
  }
  if (out.empty()) state.SkipWithError("no blame");
}
BENCHMARK(BM_BlameQuery)->Unit(benchmark::kMillisecond);

void BM_GitBlamePorcelainLine(benchmark::State& state) {
  BlameRepo& r = blameRepo();
  const std::string n = std::to_string(kBlameLine + 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(run(
        r.dir, {"git", "blame", "--porcelain", "-L", n + "," + n, "--contents", "-", "--", "f.txt"}, r.text));
}
BENCHMARK(BM_GitBlamePorcelainLine)->Unit(benchmark::kMillisecond);

// The children's CPU time and page faults so far (the children this process has waited for).
struct ChildUsage {
  double cpuMs = 0;
  double faults = 0;
  static ChildUsage Now() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {ms(u.ru_utime) + ms(u.ru_stime), static_cast<double>(u.ru_minflt)};
  }
};

// The query and the peer in turns, each timed on its own, so that a change of the machine's load
// during the run falls on both alike: two separate benchmarks of one or two iterations each
// (a blame takes a second or two) measure seconds apart and moved the ratio from 0.92 to 1.31
// on a shared machine. Counters: the wall time of each (mean per call), the ratio of the sums,
// and each side's child CPU time and page faults per call.
void BM_BlameQueryBesideGitBlame(benchmark::State& state) {
  BlameRepo& r = blameRepo();
  const std::string n = std::to_string(kBlameLine + 1);
  double queryMs = 0, gitMs = 0, queryCpu = 0, gitCpu = 0, queryFaults = 0, gitFaults = 0;
  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  for (auto _ : state) {
    ChildUsage u0 = ChildUsage::Now();
    auto t0 = Clock::now();
    auto repo = git::Repo::OpenForReading({}, fp::Dir(r.path));
    if (!repo) return state.SkipWithError(repo.error().Message().c_str());
    auto b = repo->BlameLine(r.path, kBlameLine, r.text);
    if (!b) return state.SkipWithError(b.error().Message().c_str());
    benchmark::DoNotOptimize(pelko::blameText(*b, std::chrono::system_clock::now()));
    queryMs += msSince(t0);
    ChildUsage u1 = ChildUsage::Now();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(run(
        r.dir, {"git", "blame", "--porcelain", "-L", n + "," + n, "--contents", "-", "--", "f.txt"}, r.text));
    gitMs += msSince(t1);
    ChildUsage u2 = ChildUsage::Now();
    queryCpu += u1.cpuMs - u0.cpuMs;
    gitCpu += u2.cpuMs - u1.cpuMs;
    queryFaults += u1.faults - u0.faults;
    gitFaults += u2.faults - u1.faults;
  }
  const double k = static_cast<double>(state.iterations());
  state.counters["queryMs"] = queryMs / k;
  state.counters["gitBlameMs"] = gitMs / k;
  state.counters["ratio"] = queryMs / gitMs;
  state.counters["queryCpuMs"] = queryCpu / k;
  state.counters["gitBlameCpuMs"] = gitCpu / k;
  state.counters["queryFaults"] = queryFaults / k;
  state.counters["gitBlameFaults"] = gitFaults / k;
}
BENCHMARK(BM_BlameQueryBesideGitBlame)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The editor's provider call each frame once the line's blame has come.
void BM_BlameProviderFrameCall(benchmark::State& state) {
  BlameRepo& r = blameRepo();
  support::TempDir storeScratch{"scm-blame-state-*"};  // before the application, which writes there
  const std::string store = storeScratch.Path();
  std::mutex mu;
  std::vector<std::function<void()>> posted;
  pelko::Application app;
  app.setMainQueue([&](std::function<void()> fn) {
    std::lock_guard lock(mu);
    posted.push_back(std::move(fn));
    return true;
  });
  app.prefs().setStoreRoot(store);
  app.prefs().ensureSettings();
  oskel::settings::Prefs on = app.prefs().current();
  on.Blame = true;
  app.prefs().adopt(on);
  app.switchFolder(r.dir);
  auto doc = oskel::editor::Open(r.dir, r.path, {});
  if (!doc) return state.SkipWithError(doc.error().Message().c_str());
  oskel::editor::Document& d = **doc;
  auto ask = [&]() -> const std::string& {
    return app.scm().blameLine(r.dir, d, kBlameLine, d.Version(), true);
  };
  (void)ask();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the caret rests
  (void)ask();                                                  // the query starts
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::string(ask()).empty() && std::chrono::steady_clock::now() < until) {
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      fns.swap(posted);
    }
    for (auto& fn : fns) fn();
    app.drainPosts();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (std::string(ask()).empty()) return state.SkipWithError("no blame came");
  const uint64_t before = threadAllocations();
  size_t size = 0;
  // As the view takes it: copied into the frame's kept text.
  std::string kept;
  for (auto _ : state) {
    kept.assign(ask());
    size += kept.size();
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["allocsPerCall"] =
      static_cast<double>(threadAllocations() - before) / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(size);
}
BENCHMARK(BM_BlameProviderFrameCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
