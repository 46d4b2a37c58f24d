// Staging 10,000 changed files of a 50,000-file repository and committing them through the
// guarded operations (preview, apply, commit preview, commit), beside plain `git add` and
// `git commit` of the same paths on a copy of the same repository in the same run. The ratio of
// the two is the cost of the guards: three inspections per apply, two commit previews, the
// temporary index, the recovery records. The counters "apply_record_bytes" and
// "commit_record_bytes" are what one apply and one commit wrote into the record folders
// (checkpoints and latest copies).
//
// Both sides run the same git command lines ("add -A" of the paths, "commit -q -F -"); automatic
// garbage collection is off in both copies.
//
// The repository is generated once with git fast-import and kept under the build folder
// ("sourcecontrol-bench" beside this program); each run works on fresh copies of it.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/git/git.h"
#include "sourcecontrol/sourcecontrol.h"

#include "../support/git_bench.h"

namespace {

constexpr int kFiles = 50000;
constexpr int kChanged = 10000;
constexpr int kFilesPerFolder = 500;

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string benchDir() { return benchsupport::BenchDir("sourcecontrol-bench"); }

std::string filePath(int i) { return benchsupport::FilePath(i, kFilesPerFolder); }

bool run(const std::string& dir, std::vector<std::string> argv,
         std::optional<std::string> input = std::nullopt) {
  return benchsupport::Run(dir, std::move(argv), std::move(input));
}

std::string importStream() {
  std::string s;
  s += "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\n";
  s += "data 14\ninitial import\n";
  for (int i = 0; i < kFiles; ++i) {
    std::string content = fmt::format("file {} version 0\n", i);
    s += fmt::format("M 100644 inline {}\ndata {}\n{}\n", filePath(i), content.size(), content);
  }
  return s;
}

// The generated repository, made on first use.
const std::string& baseRepo() {
  static const std::string dir = [] {
    std::string d = base::filepath::Join(benchDir(), "base");
    if (base::Exists(base::filepath::Join(d, ".git/bench-complete"))) return d;
    (void)base::RemoveAll(d);
    (void)base::MakeDirAll(d);
    std::fprintf(stderr, "generating %s ...\n", d.c_str());
    if (!run(d, {"git", "init", "-q", "-b", "main"}) || !run(d, {"git", "config", "user.name", "Bench"}) ||
        !run(d, {"git", "config", "user.email", "bench@example.com"}) ||
        !run(d, {"git", "fast-import", "--quiet"}, importStream()) ||
        !run(d, {"git", "reset", "-q", "--hard", "main"}) ||
        !run(d, {"git", "update-index", "-q", "--refresh"}) ||
        !base::WriteFile(base::filepath::Join(d, ".git/bench-complete"), "")) {
      std::abort();
    }
    return d;
  }();
  return dir;
}

// A fresh copy of the generated repository.
std::string freshCopy(const std::string& name) {
  std::string d = base::filepath::Join(benchDir(), name);
  (void)base::RemoveAll(d);
  if (!run(benchDir(), {"cp", "-a", baseRepo(), d})) std::abort();
  // Automatic garbage collection would start at a different commit in each copy (10,000 new
  // loose objects per round) and measure itself rather than staging and committing.
  if (!run(d, {"git", "config", "gc.auto", "0"}) || !run(d, {"git", "config", "maintenance.auto", "false"})) {
    std::abort();
  }
  return d;
}

// Rewrites the changed files with content of round `round`; returns their paths.
std::vector<std::string> changeFiles(const std::string& dir, int round) {
  std::vector<std::string> paths;
  paths.reserve(kChanged);
  for (int k = 0; k < kChanged; ++k) {
    int i = (k * 5) % kFiles;
    std::string p = base::filepath::Join(dir, filePath(i));
    (void)base::WriteFile(p, fmt::format("file {} round {}\n", i, round));
    paths.push_back(p);
  }
  return paths;
}

int64_t folderBytes(const std::string& dir) {
  int64_t total = 0;
  auto entries = base::ReadDir(dir);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    if (auto st = base::Stat(base::filepath::Join(dir, e.name))) total += st->size;
  }
  return total;
}

void BM_GuardedStageAndCommit(benchmark::State& state) {
  std::string dir = freshCopy("guarded");
  std::string records = base::filepath::Join(benchDir(), "records");
  (void)base::RemoveAll(records);
  auto repo = oskel::git::Repo::Open(dir);
  if (!repo) return state.SkipWithError(repo.error().Message().c_str());
  sourcecontrol::Manager manager;
  manager.Dir = records;
  int round = 0;
  int64_t indexWritten = 0;
  int64_t commitWritten = 0;
  double preview = 0, apply = 0, commitTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = changeFiles(dir, ++round);
    int64_t indexBefore = folderBytes(base::filepath::Join(records, "source-index"));
    int64_t commitBefore = folderBytes(base::filepath::Join(records, "source-commits"));
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto plan = manager.Preview(&*repo, sourcecontrol::Request{dir, paths});
    if (!plan) return state.SkipWithError(plan.error().Message().c_str());
    auto t1 = Clock::now();
    auto applied = manager.Apply(&*repo, *plan);
    if (!applied.Ok()) return state.SkipWithError(applied.Err->Message().c_str());
    auto t2 = Clock::now();
    auto commit = manager.PreviewCommit(&*repo, {dir, fmt::format("round {}", round)});
    if (!commit) return state.SkipWithError(commit.error().Message().c_str());
    auto done = manager.Commit(&*repo, *commit);
    if (!done.Ok()) return state.SkipWithError(done.Err->Message().c_str());
    auto t3 = Clock::now();
    state.PauseTiming();
    preview += ms(t1 - t0);
    apply += ms(t2 - t1);
    commitTime += ms(t3 - t2);
    // Every checkpoint file is written once more as the latest copy, which replaces the previous
    // one: the bytes written are twice what the folder grew by.
    indexWritten = 2 * (folderBytes(base::filepath::Join(records, "source-index")) - indexBefore);
    commitWritten = 2 * (folderBytes(base::filepath::Join(records, "source-commits")) - commitBefore);
    state.ResumeTiming();
  }
  state.counters["apply_record_bytes"] = static_cast<double>(indexWritten);
  state.counters["commit_record_bytes"] = static_cast<double>(commitWritten);
  state.counters["files"] = kChanged;
  state.counters["preview_ms"] = benchmark::Counter(preview, benchmark::Counter::kAvgIterations);
  state.counters["apply_ms"] = benchmark::Counter(apply, benchmark::Counter::kAvgIterations);
  state.counters["commit_ms"] = benchmark::Counter(commitTime, benchmark::Counter::kAvgIterations);
}

void BM_PlainAddAndCommit(benchmark::State& state) {
  std::string dir = freshCopy("plain");
  int round = 0;
  double add = 0, commitTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = changeFiles(dir, ++round);
    std::vector<std::string> argv = {"git", "--literal-pathspecs", "add", "-A", "--"};
    for (const auto& p : paths) argv.push_back(p.substr(dir.size() + 1));
    state.ResumeTiming();
    auto t0 = Clock::now();
    if (!run(dir, argv)) return state.SkipWithError("git add failed");
    auto t1 = Clock::now();
    if (!run(dir, {"git", "commit", "-q", "-F", "-"}, fmt::format("round {}", round))) {
      return state.SkipWithError("git commit failed");
    }
    auto t2 = Clock::now();
    add += ms(t1 - t0);
    commitTime += ms(t2 - t1);
  }
  state.counters["files"] = kChanged;
  state.counters["add_ms"] = benchmark::Counter(add, benchmark::Counter::kAvgIterations);
  state.counters["commit_ms"] = benchmark::Counter(commitTime, benchmark::Counter::kAvgIterations);
}

// The Commit & Push of the self test's fixture: a new repository on "main" without a commit, a
// new bare repository as its origin and one staged file, made afresh (untimed) for every
// iteration. Guarded: the one-pass commit (preview under the index lock, draft and final records,
// the temporary index published) and the push of exactly that commit, which sets the upstream, as
// the workbench runs them: the push's first reads beside the commit, HEAD as the commit read it.
// Plain: the same commit, push and upstream as git commands. The repository is opened (untimed) as
// the panel opens it, so its reading rule is listed already. Compare the two medians of one run
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true).
bool makePushFixture(const std::string& root) {
  const std::string work = base::filepath::Join(root, "work"),
                    bare = base::filepath::Join(root, "remote.git");
  (void)base::RemoveAll(root);
  if (!base::MakeDirAll(work, 0700)) return false;
  const std::vector<std::vector<std::string>> steps = {
      {"git", "init", "-q", "-b", "main"},
      {"git", "config", "user.name", "Bench"},
      {"git", "config", "user.email", "bench@example.com"},
      {"git", "config", "commit.gpgsign", "false"},
      {"git", "init", "-q", "--bare", bare},
      {"git", "remote", "add", "origin", bare},
  };
  for (const auto& argv : steps) {
    if (!run(work, argv)) return false;
  }
  if (!base::WriteFile(base::filepath::Join(work, "code.txt"), "bench commit push\n", 0600)) return false;
  return run(work, {"git", "add", "code.txt"});
}

void BM_GuardedCommitAndPush(benchmark::State& state) {
  const std::string root = base::filepath::Join(benchDir(), "push-guarded");
  sourcecontrol::Manager manager;
  manager.Dir = base::filepath::Join(benchDir(), "push-records");
  for (auto _ : state) {
    state.PauseTiming();
    if (!makePushFixture(root)) return state.SkipWithError("fixture failed");
    const std::string work = base::filepath::Join(root, "work");
    // Opened as the panel opens its repository (the reading rule listed beside the opening), which
    // the workbench's Commit & Push then uses: the listing is not part of the job.
    auto repo = oskel::git::Repo::OpenForReading({}, work);
    if (!repo) return state.SkipWithError(repo.error().Message().c_str());
    state.ResumeTiming();
    sourcecontrol::CommitRequest request{work, "bench commit and push", false, true};
    oskel::git::Repo::PushFacts facts;
    sourcecontrol::CommitAttempt done;
    {
      std::jthread reader([&] { facts = repo->ReadPushFacts("main"); });
      done = manager.PreviewAndCommit(&*repo, request);
    }
    if (!done.Result.Ok() || !done.Committed) return state.SkipWithError("guarded commit failed");
    facts.Head = done.Result.Value.Head;
    facts.Branch = done.Result.Value.Branch;
    if (auto st = repo->PushCommit(done.Result.Value.Branch, done.Result.Value.Head, facts); !st) {
      return state.SkipWithError(st.error().Message().c_str());
    }
  }
  (void)base::RemoveAll(root);
  (void)base::RemoveAll(manager.Dir);
}

void BM_PlainCommitAndPush(benchmark::State& state) {
  const std::string root = base::filepath::Join(benchDir(), "push-plain");
  for (auto _ : state) {
    state.PauseTiming();
    if (!makePushFixture(root)) return state.SkipWithError("fixture failed");
    const std::string work = base::filepath::Join(root, "work");
    state.ResumeTiming();
    if (!run(work, {"git", "commit", "-q", "-F", "-"}, "bench commit and push") ||
        !run(work, {"git", "push", "-q", "origin", "HEAD:refs/heads/main"}) ||
        !run(work, {"git", "branch", "-q", "--set-upstream-to=refs/remotes/origin/main", "main"})) {
      return state.SkipWithError("plain commit and push failed");
    }
  }
  (void)base::RemoveAll(root);
}

BENCHMARK(BM_GuardedStageAndCommit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainAddAndCommit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GuardedCommitAndPush)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlainCommitAndPush)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
