// Session store costs on large inputs:
// - Create on a 50,000-file repository, beside the bare "git worktree add --detach" plus a copy
//   of the index (what any session needs at least); the ratio is the store's overhead (HEAD check,
//   capture of every file, sessions.json). The same two in turns in one benchmark, with the ratio
//   of their times and of their processor times; the capture of a fresh checkout alone.
// - Opening a store whose sessions.json holds 10 sessions near the 64 MiB snapshot limit.
// - One ReadLayers of a session with 500 changed files.
// - Rollback and restore of a session with 2,000 changed files near the 64 MiB snapshot limit,
//   beside "git reset --hard <base>" plus "git clean -fd" on a clone with the same changes; peak
//   memory (maximum resident set) as a counter. The latency of one hunk Stage, Unstage and Revert
//   in that session beside "git apply --cached" of the same hunk, each repetition from the same
//   fresh state. "action_peak_MiB" is the peak resident size of the process during the actions
//   alone (what it held before them included), "rss_after_MiB" the largest resident size at the
//   end of one, "maxrss_MiB" the whole run's peak, set-up included.
// Repositories are generated once and kept under the build folder ("sessions-bench" beside this
// program).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "workspace/capture_cache.h"
#include "workspace/store.h"

namespace {

constexpr int kFiles = 50000;
constexpr int kFilesPerFolder = 500;

std::string benchDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench_sessions");
  return base::filepath::Join(base::filepath::Dir(exe), "sessions-bench");
}

base::Env gitEnv() {
  base::Env env = base::Environ();
  base::EnvSet(env, "GIT_CONFIG_NOSYSTEM", "1");
  base::EnvSet(env, "GIT_AUTHOR_NAME", "Bench");
  base::EnvSet(env, "GIT_AUTHOR_EMAIL", "bench@example.com");
  base::EnvSet(env, "GIT_COMMITTER_NAME", "Bench");
  base::EnvSet(env, "GIT_COMMITTER_EMAIL", "bench@example.com");
  return env;
}

void git(const std::string& dir, std::vector<std::string> args) {
  base::Command c;
  c.argv = {"git", "-C", dir};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = gitEnv();
  auto r = base::Run(c);
  if (!r || !r->Success()) {
    std::fprintf(stderr, "git %s failed: %s\n", base::Join(args, " ").c_str(),
                 r ? r->err.c_str() : r.error().Message().c_str());
    std::abort();
  }
}

// A committed repository made once: files named by fill(i).
std::string makeRepo(const std::string& name, int files, const std::function<std::string(int)>& content) {
  std::string dir = base::filepath::Join(benchDir(), name);
  if (base::Exists(dir + "/.git/bench-ready")) return dir;
  (void)base::RemoveAll(dir);
  (void)base::MakeDirAll(dir);
  git(dir, {"init", "-q", "-b", "main"});
  for (int i = 0; i < files; ++i) {
    std::string folder = fmt::format("{}/d{:03}", dir, i / kFilesPerFolder);
    if (i % kFilesPerFolder == 0) (void)base::MakeDirAll(folder);
    (void)base::WriteFile(fmt::format("{}/file{:05}.txt", folder, i), content(i));
  }
  git(dir, {"add", "-A"});
  git(dir, {"commit", "-q", "-m", "bench"});
  // Real repositories keep their objects in packs; 50,000 loose objects would make every
  // object lookup (checkout, "ls-tree -l") a file open of its own.
  git(dir, {"repack", "-adq"});
  git(dir, {"prune"});
  (void)base::WriteFile(dir + "/.git/bench-ready", "");
  return dir;
}

std::string smallFile(int i) { return fmt::format("line one of file {}\nline two\nline three\n", i); }

void BM_WorktreeAddBare(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  std::string out = base::filepath::Join(benchDir(), "bare-wt");
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(out);
    git(repo, {"worktree", "prune"});
    state.ResumeTiming();
    git(repo, {"worktree", "add", "-q", "--detach", out, "HEAD"});
    auto index = base::ReadFile(repo + "/.git/worktrees/bare-wt/index");
    (void)base::WriteFile(out + ".index-copy", *index);
  }
  (void)base::RemoveAll(out);
  git(repo, {"worktree", "prune"});
}

void BM_CreateSession(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  std::string root = base::filepath::Join(benchDir(), "store-create");
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(root);
    git(repo, {"worktree", "prune"});
    auto store = workspace::Store::New(root);
    state.ResumeTiming();
    auto s = (*store)->Create(repo, "bench");
    if (!s) state.SkipWithError(s.error().Message().c_str());
  }
  (void)base::RemoveAll(root);
  git(repo, {"worktree", "prune"});
}

// Create and its peer in turns, each iteration one of each, so that both meet the same load; the
// time is Create's, "ratio" is Create's total over the peer's, "cpu_ratio" the same for the
// processor time of this process and git.
void BM_CreateBesideBare(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  std::string root = base::filepath::Join(benchDir(), "store-paired");
  std::string out = base::filepath::Join(benchDir(), "bare-paired");
  double create = 0, bare = 0, createCpu = 0, bareCpu = 0;
  auto seconds = [](auto from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  };
  // Processor time of the process and its waited-for children (git), user and system.
  auto cpu = [] {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
      struct rusage ru {};
      ::getrusage(who, &ru);
      for (const timeval& tv : {ru.ru_utime, ru.ru_stime})
        total += static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
    }
    return total;
  };
  for (auto _ : state) {
    (void)base::RemoveAll(out);
    (void)base::RemoveAll(root);
    git(repo, {"worktree", "prune"});
    auto store = workspace::Store::New(root);
    double cpu0 = cpu();
    auto t0 = std::chrono::steady_clock::now();
    git(repo, {"worktree", "add", "-q", "--detach", out, "HEAD"});
    auto index = base::ReadFile(repo + "/.git/worktrees/bare-paired/index");
    (void)base::WriteFile(out + ".index-copy", *index);
    double b = seconds(t0);
    double cpu1 = cpu();
    t0 = std::chrono::steady_clock::now();
    auto s = (*store)->Create(repo, "bench");
    double c = seconds(t0);
    createCpu += cpu() - cpu1;
    bareCpu += cpu1 - cpu0;
    if (!s) state.SkipWithError(s.error().Message().c_str());
    state.SetIterationTime(c);
    create += c;
    bare += b;
  }
  state.counters["bare_ms"] = bare * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = create / bare;
  // The same for processor time: what the machine's load cannot hide.
  state.counters["cpu_ratio"] = createCpu / bareCpu;
  (void)base::RemoveAll(out);
  (void)base::RemoveAll(root);
  git(repo, {"worktree", "prune"});
}

// The capture Create makes of its fresh worktree, on one worktree made once.
void BM_CaptureFreshCheckout(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  std::string out = base::filepath::Join(benchDir(), "fresh-wt");
  (void)base::RemoveAll(out);
  git(repo, {"worktree", "prune"});
  git(repo, {"worktree", "add", "-q", "--detach", out, "HEAD"});
  std::vector<std::string> files;
  (void)workspace::checkpointHead(repo, &files);
  for (auto _ : state) {
    auto snap = workspace::captureExpecting(out, "", &files, true);
    if (!snap) state.SkipWithError(snap.error().Message().c_str());
    benchmark::DoNotOptimize(snap);
  }
  (void)base::RemoveAll(out);
  git(repo, {"worktree", "prune"});
}

// The parts of Create beyond the worktree itself.
void BM_CheckpointHead(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  for (auto _ : state) {
    auto c = workspace::checkpointHead(repo);
    if (!c) state.SkipWithError(c.error().Message().c_str());
  }
}

void BM_Capture(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  for (auto _ : state) {
    auto snap = workspace::Capture(repo);
    if (!snap) state.SkipWithError(snap.error().Message().c_str());
    benchmark::DoNotOptimize(snap);
  }
}

void BM_SaveSessionsJson(benchmark::State& state) {
  std::string repo = makeRepo("large", kFiles, smallFile);
  std::string root = base::filepath::Join(benchDir(), "store-save");
  (void)base::RemoveAll(root);
  auto store = workspace::Store::New(root);
  auto snap = workspace::Capture(repo);
  std::vector<std::shared_ptr<workspace::Session>> list{std::make_shared<workspace::Session>()};
  list[0]->Base = std::move(*snap);
  for (auto _ : state) {
    std::string text = workspace::encodeSessions(list);
    base::AtomicWriteOptions opt;
    (void)base::WriteFileAtomic(root + "/sessions.json", text, opt);
  }
  (void)base::RemoveAll(root);
}

// Opening the store is the first reading of sessions.json in the process when this runs alone
// (--benchmark_filter=LoadSessionsJson/first): no memory of an earlier reading is reused.
void BM_LoadSessionsJson(benchmark::State& state) {
  std::string root = base::filepath::Join(benchDir(), "store-load");
  if (!base::Exists(root + "/sessions.json")) {
    (void)base::MakeDirAll(root);
    std::vector<std::shared_ptr<workspace::Session>> list;
    for (int s = 0; s < 10; ++s) {
      auto ses = std::make_shared<workspace::Session>();
      ses->ID = workspace::ID();
      ses->Name = "session";
      ses->Project = "/p";
      ses->Dir = root + "/worktrees/" + ses->ID;
      // 60 files of 1 MiB: near the 64 MiB snapshot limit.
      for (int f = 0; f < 60; ++f) {
        std::string data(1 << 20, 'a' + f % 26);
        for (size_t k = 0; k < data.size(); k += 97) data[k] = static_cast<char>(k * 31 + f);
        ses->Base.Files[fmt::format("dir/file{:02}.bin", f)] = {std::move(data), 0644};
      }
      list.push_back(std::move(ses));
    }
    (void)base::WriteFile(root + "/sessions.json", workspace::encodeSessions(list));
  }
  for (auto _ : state) {
    auto store = workspace::Store::New(root);
    if (!store) state.SkipWithError(store.error().Message().c_str());
    benchmark::DoNotOptimize(store);
  }
  auto size = base::Stat(root + "/sessions.json");
  if (size) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size->size);
}

void BM_ReadLayers500(benchmark::State& state) {
  std::string repo = makeRepo("layers", 2000, smallFile);
  std::string root = base::filepath::Join(benchDir(), "store-layers");
  static std::unique_ptr<workspace::Store> store;
  static std::shared_ptr<workspace::Session> ses;
  if (!store) {
    (void)base::RemoveAll(root);
    git(repo, {"worktree", "prune"});
    store = std::move(*workspace::Store::New(root));
    ses = *store->Create(repo, "bench");
    for (int i = 0; i < 500; ++i) {
      (void)base::WriteFile(
          fmt::format("{}/d{:03}/file{:05}.txt", ses->Dir, (i * 4) / kFilesPerFolder, i * 4),
          smallFile(i) + "changed\n");
    }
  }
  for (auto _ : state) {
    auto l = store->ReadLayers(*ses);
    if (!l) state.SkipWithError(l.error().Message().c_str());
    benchmark::DoNotOptimize(l);
  }
}

// ---- rollback and restore near the 64 MiB limit ----

constexpr int kRollbackFiles = 2000;
constexpr int kRollbackFileSize = 32000;  // 2,000 files: 64,000,000 bytes, just under 64 MiB

std::string rollbackFile(int i) {
  std::string s;
  s.reserve(kRollbackFileSize);
  for (int line = 0; s.size() < kRollbackFileSize; ++line)
    s += fmt::format("file {:05} line {:06} of the base text\n", i, line);
  s.resize(kRollbackFileSize - 1);
  s += '\n';
  return s;
}

// The agent's version: the first line changed, the same size.
std::string agentFile(int i) {
  std::string s = rollbackFile(i);
  std::string first = fmt::format("file {:05} changed by the agent", i);
  s.replace(0, first.size(), first);
  return s;
}

std::string rollbackPath(const std::string& dir, int i) {
  return fmt::format("{}/d{:02}/f{:05}.txt", dir, i / 100, i);
}

void agentWrites(const std::string& dir) {
  for (int i = 0; i < kRollbackFiles; ++i) (void)base::WriteFile(rollbackPath(dir, i), agentFile(i));
}

double maxRssMiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The peak resident size of one action, with what the process held before it (the session's base,
// the capture cache) included: the peak is reset (Linux: "5" to clear_refs) before the action and
// read (VmHWM) after it, beside the resident size once it ended (VmRSS: what the store keeps). 0
// where the system keeps no such figures.
// "before" is the largest resident size an action started from: a peak no larger than it was held
// before the action began (what the set-up left), not grown by it.
struct ActionPeak {
  double most = 0;    // MiB, the largest action's
  double after = 0;   // MiB, the largest resident size at an action's end
  double before = 0;  // MiB, the largest resident size at an action's start
  void Start() {
    before = std::max(before, status("VmRSS"));
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
  }
  void Stop() {
    most = std::max(most, status("VmHWM"));
    after = std::max(after, status("VmRSS"));
  }
  // A size of /proc/self/status in MiB, 0 where there is none.
  static double status(std::string_view field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double out = 0;
    const std::string format = std::string(field) + ": %ld kB";
    while (std::fgets(line, sizeof line, f) != nullptr) {
      long kib = 0;
      if (std::sscanf(line, format.c_str(), &kib) == 1) out = static_cast<double>(kib) / 1024.0;
    }
    std::fclose(f);
    return out;
  }
};

std::string rollbackRepo() {
  std::string repo = base::filepath::Join(benchDir(), "rollback");
  if (base::Exists(repo + "/.git/bench-ready")) return repo;
  (void)base::RemoveAll(repo);
  (void)base::MakeDirAll(repo);
  git(repo, {"init", "-q", "-b", "main"});
  for (int i = 0; i < kRollbackFiles; ++i) {
    (void)base::MakeDirAll(base::filepath::Dir(rollbackPath(repo, i)));
    (void)base::WriteFile(rollbackPath(repo, i), rollbackFile(i));
  }
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "files"});
  (void)base::WriteFile(repo + "/.git/bench-ready", "");
  return repo;
}

struct RollbackSession {
  std::unique_ptr<workspace::Store> store;
  std::shared_ptr<workspace::Session> ses;
};

RollbackSession& rollbackSession() {
  static RollbackSession rs;
  if (!rs.store) {
    std::string repo = rollbackRepo();
    std::string root = base::filepath::Join(benchDir(), "store-rollback");
    (void)base::RemoveAll(root);
    git(repo, {"worktree", "prune"});
    rs.store = std::move(*workspace::Store::New(root));
    rs.ses = *rs.store->Create(repo, "bench");
    agentWrites(rs.ses->Dir);
  }
  return rs;
}

void rollbackOnce(benchmark::State& state, bool restoring, ActionPeak* peak = nullptr) {
  RollbackSession& rs = rollbackSession();
  if (peak != nullptr) peak->Start();
  auto p = rs.store->Preview(*rs.ses, restoring);
  if (!p) return state.SkipWithError(p.error().Message().c_str());
  if (auto st = rs.store->Apply(*rs.ses, *p); !st) state.SkipWithError(st.error().Message().c_str());
  if (peak != nullptr) peak->Stop();
}

// Rollback (the agent's 2,000 files back to the base), then restore untimed. "action_peak_MiB" is
// the process's peak resident size during the timed rollbacks alone (set-up and restores apart).
void BM_Rollback2000(benchmark::State& state) {
  ActionPeak peak;
  for (auto _ : state) {
    rollbackOnce(state, false, &peak);
    state.PauseTiming();
    rollbackOnce(state, true);
    state.ResumeTiming();
  }
  state.counters["maxrss_MiB"] = maxRssMiB();
  state.counters["action_peak_MiB"] = peak.most;
  state.counters["rss_after_MiB"] = peak.after;
  state.counters["rss_before_MiB"] = peak.before;
}

// Restore (the agent's files back after a rollback), with the rollback untimed.
void BM_Restore2000(benchmark::State& state) {
  ActionPeak peak;
  for (auto _ : state) {
    state.PauseTiming();
    rollbackOnce(state, false);
    state.ResumeTiming();
    rollbackOnce(state, true, &peak);
  }
  state.counters["maxrss_MiB"] = maxRssMiB();
  state.counters["action_peak_MiB"] = peak.most;
  state.counters["rss_after_MiB"] = peak.after;
  state.counters["rss_before_MiB"] = peak.before;
}

// The peer: the same changes in a clone, undone by git.
void BM_GitResetClean2000(benchmark::State& state) {
  std::string repo = rollbackRepo();
  std::string clone = base::filepath::Join(benchDir(), "rollback-clone");
  if (!base::Exists(clone + "/.git")) git(benchDir(), {"clone", "-q", repo, clone});
  for (auto _ : state) {
    state.PauseTiming();
    agentWrites(clone);
    (void)base::WriteFile(clone + "/untracked.txt", "new\n");
    state.ResumeTiming();
    git(clone, {"reset", "-q", "--hard", "HEAD"});
    git(clone, {"clean", "-q", "-fd"});
  }
}

// ---- one hunk in the rolled-out session of 2,000 changed files ----
// Stage, Unstage and Revert of the first line of one file (preview and apply), beside "git apply
// --cached --unidiff-zero" (the patch has no context lines) of the same hunk. Every repetition
// starts from the same state: the session as the agent left it (nothing staged, every file changed), put back
// untimed after each action; the agent's files have settled before the first.

std::string hunkRel(int i) { return fmt::format("d{:02}/f{:05}.txt", i / 100, i); }

// The first line of a file, with its line feed.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// The patch of the one hunk (the first line) of file i, as "git diff" writes it.
std::string hunkPatch(int i) {
  std::string rel = hunkRel(i);
  return fmt::format("diff --git a/{0} b/{0}\n--- a/{0}\n+++ b/{0}\n@@ -1 +1 @@\n-{1}+{2}", rel,
                     firstLine(rollbackFile(i)), firstLine(agentFile(i)));
}

// Puts the session back as the agent left it: the file's index entry back to HEAD's and its
// working bytes back to the agent's.
void freshHunkState(RollbackSession& rs, int i) {
  git(rs.ses->Dir, {"reset", "-q", "--", hunkRel(i)});
  (void)base::WriteFile(rollbackPath(rs.ses->Dir, i), agentFile(i));
}

// Waits until every file written so far has settled (CaptureCache::kSettledNs), as the session's
// files have by the time a person clicks: a capture then takes the files unchanged since the last
// one by their stamps, and reads only those written since (here the one file the action touches).
void settleFiles() {
  std::this_thread::sleep_for(std::chrono::nanoseconds(workspace::CaptureCache::kSettledNs + 100'000'000));
}

void hunkCounters(benchmark::State& state, double peer) {
  state.counters["maxrss_MiB"] = maxRssMiB();
  if (peer > 0) state.counters["git_apply_ms"] = peer;
}

// The median time of "git apply --cached" of file i's hunk, each run from the fresh state.
double gitApplyCachedMs(RollbackSession& rs, int i, int runs) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    freshHunkState(rs, i);
    auto t0 = std::chrono::steady_clock::now();
    base::Command c;
    c.argv = {"git", "-C", rs.ses->Dir, "apply", "--cached", "--unidiff-zero", "-"};
    c.env = gitEnv();
    c.stdin_data = hunkPatch(i);
    auto r = base::Run(c);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r || !r->Success()) {
      std::fprintf(stderr, "git apply --cached failed: %s\n",
                   r ? r->err.c_str() : r.error().Message().c_str());
      std::abort();
    }
  }
  freshHunkState(rs, i);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One guarded hunk action; `setUp` (untimed) brings the state the action starts from. Besides the
// mean, "median_ms" is the median action and "ratio" its ratio to the median "git apply --cached"
// of the same hunk from the same fresh state, measured after the actions in the same run.
void hunkAction(benchmark::State& state, const std::string& view, const std::string& action,
                const std::function<void(RollbackSession&)>& setUp) {
  RollbackSession& rs = rollbackSession();
  const int i = 0;
  std::string headText = rollbackFile(i), agentText = agentFile(i);
  std::vector<double> times;
  ActionPeak peak;
  settleFiles();
  for (auto _ : state) {
    state.PauseTiming();
    freshHunkState(rs, i);
    if (setUp) setUp(rs);
    peak.Start();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    // Unstage sees HEAD against the index (which then holds the agent's first line); Stage and
    // Revert see the index against the working file.
    workspace::HunkRequest r{rs.ses->ID, view, hunkRel(i), action, headText, agentText, {0, 1, 0, 1}, false};
    auto p = rs.store->PreviewHunk(*rs.ses, r);
    if (!p) return state.SkipWithError(p.error().Message().c_str());
    if (auto st = rs.store->ApplyHunk(*rs.ses, *p); !st)
      return state.SkipWithError(st.error().Message().c_str());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    peak.Stop();
    state.ResumeTiming();
  }
  // The timing has ended with the loop.
  freshHunkState(rs, i);
  std::sort(times.begin(), times.end());
  double peer = gitApplyCachedMs(rs, i, 7);
  hunkCounters(state, peer);
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["ratio"] = times[times.size() / 2] / peer;
  state.counters["action_peak_MiB"] = peak.most;
  state.counters["rss_after_MiB"] = peak.after;
  state.counters["rss_before_MiB"] = peak.before;
}

void BM_StageHunk2000(benchmark::State& state) { hunkAction(state, "Unstaged", "Stage", nullptr); }

void BM_UnstageHunk2000(benchmark::State& state) {
  hunkAction(state, "Staged", "Unstage", [](RollbackSession& rs) {
    base::Command c;
    c.argv = {"git", "-C", rs.ses->Dir, "apply", "--cached", "--unidiff-zero", "-"};
    c.env = gitEnv();
    c.stdin_data = hunkPatch(0);
    auto r = base::Run(c);
    if (!r || !r->Success()) std::abort();
  });
}

void BM_RevertHunk2000(benchmark::State& state) { hunkAction(state, "Unstaged", "Revert", nullptr); }

// A capture of the rolled-out session with its files settled and kept by a capture cache: what
// each of a hunk action's captures costs once nothing has moved (no file read, no git run).
void BM_CaptureSettled2000(benchmark::State& state) {
  RollbackSession& rs = rollbackSession();
  settleFiles();
  workspace::CaptureCache cache(rs.ses->Dir);
  if (auto first = workspace::Capture(rs.ses->Dir, &cache); !first)
    return state.SkipWithError(first.error().Message().c_str());
  for (auto _ : state) {
    auto snap = workspace::Capture(rs.ses->Dir, &cache);
    if (!snap) return state.SkipWithError(snap.error().Message().c_str());
    benchmark::DoNotOptimize(snap);
  }
  state.counters["maxrss_MiB"] = maxRssMiB();
}

// The peer alone: "git apply --cached" of the same hunk, from the same fresh state.
void BM_GitApplyCachedHunk2000(benchmark::State& state) {
  RollbackSession& rs = rollbackSession();
  for (auto _ : state) {
    state.PauseTiming();
    freshHunkState(rs, 0);
    state.ResumeTiming();
    base::Command c;
    c.argv = {"git", "-C", rs.ses->Dir, "apply", "--cached", "--unidiff-zero", "-"};
    c.env = gitEnv();
    c.stdin_data = hunkPatch(0);
    auto r = base::Run(c);
    if (!r || !r->Success()) return state.SkipWithError("git apply --cached failed");
  }
  freshHunkState(rs, 0);
  hunkCounters(state, 0);
}

BENCHMARK(BM_WorktreeAddBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateBesideBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_CaptureFreshCheckout)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CheckpointHead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveSessionsJson)->Unit(benchmark::kMillisecond)->Iterations(3);
// The CPU column counts every thread of the process: reading decodes file contents on several.
BENCHMARK(BM_LoadSessionsJson)
    ->Name("BM_LoadSessionsJson/first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_LoadSessionsJson)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadLayers500)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Rollback2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Restore2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GitResetClean2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StageHunk2000)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_UnstageHunk2000)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_RevertHunk2000)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CaptureSettled2000)->Unit(benchmark::kMillisecond)->Iterations(20)->MeasureProcessCPUTime();
BENCHMARK(BM_GitApplyCachedHunk2000)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
