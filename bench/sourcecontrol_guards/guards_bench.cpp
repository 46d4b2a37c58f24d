// The guarded group revert and the guarded merge continue beside plain git on copies of the same
// repositories in the same run:
// - BM_GuardedDiscard / BM_PlainRestore: 10,000 small changed files of a 20,000-file repository
//   reverted through PreviewDiscardBatch and DiscardBatch, and through "git restore -- <paths>".
// - BM_GuardedMergeContinue / BM_PlainMergeContinue: a merge stopped on one conflict whose other
//   side changed 19,999 files (20,000 touched paths), resolved, then continued through
//   PreviewOperation and ApplyOperation, and through "git merge --continue"; the same for its
//   abort, for a cherry-pick of that side and for a rebase onto it (continue and abort each).
// The guarded cases run twice: argument 0 starts right after the files were written (every file
// is then too fresh for its look to stand for a reading), argument 1 a little over two seconds
// later, as when the user looks at the change before the click.
// The counters give the milliseconds of each step and the peak resident memory (KiB) of this
// process and of the largest git child so far. Run one benchmark per process
// (--benchmark_filter) for a peak that belongs to one side only.
//
// Repositories are generated once with git fast-import under the build folder
// ("sourcecontrol-guards-bench" beside this program); each iteration works on a fresh copy.
#include <sys/resource.h>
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

constexpr int kFiles = 20000;
constexpr int kDiscarded = 10000;
constexpr int kMergeChanged = 19999;
constexpr int kFilesPerFolder = 500;

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string benchDir() { return benchsupport::BenchDir("sourcecontrol-guards-bench"); }

std::string filePath(int i) { return benchsupport::FilePath(i, kFilesPerFolder); }

bool run(const std::string& dir, std::vector<std::string> argv,
         std::optional<std::string> input = std::nullopt, bool mayFail = false) {
  return benchsupport::Run(dir, std::move(argv), std::move(input), mayFail, true);
}

// One commit on `ref` (with `from` as parent when given) whose files say `word`; `count` files
// from the start, plus "conflict.txt" when `conflict` is not empty.
std::string commitStream(const std::string& ref, const std::string& from, int count, const std::string& word,
                         const std::string& conflict, int mark) {
  std::string s = fmt::format("commit {}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\n", ref,
                              mark, 1700000000 + mark);
  s += fmt::format("data {}\n{}\n", word.size(), word);
  if (!from.empty()) s += "from " + from + "\n";
  for (int i = 0; i < count; ++i) {
    std::string content = fmt::format("file {} {}\n", i, word);
    s += fmt::format("M 100644 inline {}\ndata {}\n{}\n", filePath(i), content.size(), content);
  }
  if (!conflict.empty()) {
    s += fmt::format("M 100644 inline conflict.txt\ndata {}\n{}\n", conflict.size(), conflict);
  }
  return s;
}

// Generates a repository once: main with kFiles files; for the merge, a branch "theirs" changing
// kMergeChanged of them and conflict.txt, and main changing conflict.txt.
const std::string& baseRepo() {
  static const std::string dir = [] {
    std::string d = base::filepath::Join(benchDir(), "base");
    if (base::Exists(base::filepath::Join(d, ".git/bench-complete"))) return d;
    (void)base::RemoveAll(d);
    (void)base::MakeDirAll(d);
    std::fprintf(stderr, "generating %s ...\n", d.c_str());
    std::string stream = commitStream("refs/heads/main", "", kFiles, "base", "base\n", 1);
    stream += commitStream("refs/heads/theirs", ":1", kMergeChanged, "theirs", "theirs\n", 2);
    stream += commitStream("refs/heads/main", ":1", 0, "ours", "ours\n", 3);
    if (!run(d, {"git", "init", "-q", "-b", "main"}) || !run(d, {"git", "config", "gc.auto", "0"}) ||
        !run(d, {"git", "config", "maintenance.auto", "false"}) ||
        !run(d, {"git", "fast-import", "--quiet"}, stream) ||
        !run(d, {"git", "reset", "-q", "--hard", "main"}) ||
        !base::WriteFile(base::filepath::Join(d, ".git/bench-complete"), "")) {
      std::abort();
    }
    return d;
  }();
  return dir;
}

std::string freshCopy(const std::string& name) {
  std::string d = base::filepath::Join(benchDir(), name);
  (void)base::RemoveAll(d);
  if (!run(benchDir(), {"cp", "-a", baseRepo(), d})) std::abort();
  if (!run(d, {"git", "update-index", "-q", "--refresh"}, std::nullopt, true)) std::abort();
  return d;
}

std::vector<std::string> changeFiles(const std::string& dir, int round) {
  std::vector<std::string> paths;
  paths.reserve(kDiscarded);
  for (int k = 0; k < kDiscarded; ++k) {
    int i = k * 2;
    std::string p = base::filepath::Join(dir, filePath(i));
    (void)base::WriteFile(p, fmt::format("file {} round {}\n", i, round));
    paths.push_back(p);
  }
  return paths;
}

// A copy with an operation stopped on conflict.txt and the conflict resolved: "merge" of theirs
// (20,000 touched paths), "cherry-pick" of theirs (the same 20,000) or "rebase" of main onto theirs
// (main's one commit changes conflict.txt alone).
std::string stoppedOperation(const std::string& name, const std::string& op) {
  std::string d = freshCopy(name);
  std::vector<std::string> start = {"git", op, "theirs"};
  if (op == "merge") start = {"git", "merge", "--no-edit", "theirs"};
  if (!run(d, start, std::nullopt, true) ||
      !base::WriteFile(base::filepath::Join(d, "conflict.txt"), "resolved\n") ||
      !run(d, {"git", "add", "conflict.txt"})) {
    std::abort();
  }
  return d;
}

// For argument 1: lets the files written by the set-up age past the racy window of their looks.
void settle(const benchmark::State& state) {
  if (state.range(0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

void peakCounters(benchmark::State& state) {
  struct rusage self {
  }, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["peak_self_kib"] = static_cast<double>(self.ru_maxrss);
  state.counters["peak_child_kib"] = static_cast<double>(children.ru_maxrss);
}

void BM_GuardedDiscard(benchmark::State& state) {
  std::string dir = freshCopy("guarded-discard");
  auto repo = oskel::git::Repo::Open(dir);
  if (!repo) return state.SkipWithError(repo.error().Message().c_str());
  sourcecontrol::Manager manager;
  manager.Dir = base::filepath::Join(benchDir(), "records");
  (void)base::RemoveAll(manager.Dir);
  int round = 0;
  double preview = 0, apply = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = changeFiles(dir, ++round);
    settle(state);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto plan = manager.PreviewDiscardBatch(&*repo, dir, paths);
    if (!plan) return state.SkipWithError(plan.error().Message().c_str());
    auto t1 = Clock::now();
    auto done = manager.DiscardBatch(&*repo, *plan, nullptr);
    if (!done.Ok()) return state.SkipWithError(done.Err->Message().c_str());
    auto t2 = Clock::now();
    preview += ms(t1 - t0);
    apply += ms(t2 - t1);
  }
  state.counters["files"] = kDiscarded;
  state.counters["preview_ms"] = benchmark::Counter(preview, benchmark::Counter::kAvgIterations);
  state.counters["apply_ms"] = benchmark::Counter(apply, benchmark::Counter::kAvgIterations);
  peakCounters(state);
}

void BM_PlainRestore(benchmark::State& state) {
  std::string dir = freshCopy("plain-restore");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = changeFiles(dir, ++round);
    std::vector<std::string> argv = {"git", "--literal-pathspecs", "restore", "--"};
    for (const auto& p : paths) argv.push_back(p.substr(dir.size() + 1));
    state.ResumeTiming();
    if (!run(dir, argv)) return state.SkipWithError("git restore failed");
  }
  state.counters["files"] = kDiscarded;
  peakCounters(state);
}

// Continue (abort false) or abort of a stopped operation through PreviewOperation and
// ApplyOperation. Each iteration starts from an empty records folder, as the group revert's
// benchmark does: the records of earlier iterations and runs (megabytes each) would otherwise pile
// up in the folder every record is written into.
void guardedOperation(benchmark::State& state, const std::string& op, bool abort) {
  sourcecontrol::Manager manager;
  manager.Dir = base::filepath::Join(benchDir(), "records");
  double preview = 0, apply = 0;
  int64_t touched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(manager.Dir);
    std::string dir = stoppedOperation("guarded-" + op, op);
    auto repo = oskel::git::Repo::Open(dir);
    if (!repo) return state.SkipWithError(repo.error().Message().c_str());
    settle(state);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto plan = manager.PreviewOperation(&*repo, op, abort, op == "rebase" || abort ? "" : "merged");
    if (!plan) return state.SkipWithError(plan.error().Message().c_str());
    auto t1 = Clock::now();
    auto done = manager.ApplyOperation(&*repo, *plan);
    if (!done.Ok() || !done.Value.Remaining.empty()) {
      return state.SkipWithError(done.Err ? done.Err->Message().c_str() : "operation remains");
    }
    auto t2 = Clock::now();
    preview += ms(t1 - t0);
    apply += ms(t2 - t1);
    touched = plan->Count();
  }
  state.counters["paths"] = static_cast<double>(touched);
  state.counters["preview_ms"] = benchmark::Counter(preview, benchmark::Counter::kAvgIterations);
  state.counters["apply_ms"] = benchmark::Counter(apply, benchmark::Counter::kAvgIterations);
  peakCounters(state);
}

// "git <op> --continue" (the editor accepts the message as it is) or "git <op> --abort".
void plainOperation(benchmark::State& state, const std::string& op, bool abort) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = stoppedOperation("plain-" + op, op);
    if (op == "merge" && !abort)
      (void)base::WriteFile(base::filepath::Join(dir, ".git/MERGE_MSG"), "merged\n");
    state.ResumeTiming();
    if (!run(dir, {"git", op, abort ? "--abort" : "--continue"})) return state.SkipWithError("git failed");
  }
  peakCounters(state);
}

void BM_GuardedMergeContinue(benchmark::State& state) { guardedOperation(state, "merge", false); }
void BM_PlainMergeContinue(benchmark::State& state) { plainOperation(state, "merge", false); }
void BM_GuardedMergeAbort(benchmark::State& state) { guardedOperation(state, "merge", true); }
void BM_PlainMergeAbort(benchmark::State& state) { plainOperation(state, "merge", true); }
void BM_GuardedRebaseContinue(benchmark::State& state) { guardedOperation(state, "rebase", false); }
void BM_PlainRebaseContinue(benchmark::State& state) { plainOperation(state, "rebase", false); }
void BM_GuardedRebaseAbort(benchmark::State& state) { guardedOperation(state, "rebase", true); }
void BM_PlainRebaseAbort(benchmark::State& state) { plainOperation(state, "rebase", true); }
void BM_GuardedCherryPickContinue(benchmark::State& state) { guardedOperation(state, "cherry-pick", false); }
void BM_PlainCherryPickContinue(benchmark::State& state) { plainOperation(state, "cherry-pick", false); }
void BM_GuardedCherryPickAbort(benchmark::State& state) { guardedOperation(state, "cherry-pick", true); }
void BM_PlainCherryPickAbort(benchmark::State& state) { plainOperation(state, "cherry-pick", true); }

BENCHMARK(BM_GuardedDiscard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRestore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GuardedMergeContinue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainMergeContinue)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GuardedMergeAbort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainMergeAbort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GuardedRebaseContinue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainRebaseContinue)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GuardedRebaseAbort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainRebaseAbort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GuardedCherryPickContinue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainCherryPickContinue)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GuardedCherryPickAbort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainCherryPickAbort)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
