// Status and history of a large repository (50,000 files, 10,000 commits) through the driver,
// beside the same git command lines run bare; the difference is the driver's overhead (process
// set-up through the file facade, parsing into values, the operation check).
//
// The repository is generated once with git fast-import and kept under the build folder
// ("git-bench-repo" beside this program).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/git/git.h"

#include "../support/git_bench.h"

namespace {

constexpr int kFiles = 50000;
constexpr int kCommits = 10000;
constexpr int kFilesPerFolder = 500;
constexpr int kChangesPerCommit = 5;

std::string benchDir() { return benchsupport::BenchDir("git-bench-repo"); }

std::string filePath(int i) { return benchsupport::FilePath(i, kFilesPerFolder); }

base::Env gitEnv() { return benchsupport::GitEnv(); }

bool git(const std::string& dir, std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), "git");
  return benchsupport::Run(dir, std::move(args), std::move(input));
}

// The fast-import stream: one commit adding every file, then commits changing a few each.
std::string importStream() {
  std::string s;
  s.reserve(16 << 20);
  int64_t when = 1700000000;
  auto commitHeader = [&](int n, std::string_view msg) {
    s += "commit refs/heads/main\n";
    s += fmt::format("committer Bench <bench@example.com> {} +0000\n", when++);
    s += fmt::format("data {}\n{}\n", msg.size(), msg);
    (void)n;
  };
  commitHeader(0, "initial import");
  for (int i = 0; i < kFiles; ++i) {
    std::string content = fmt::format("file {} version 0\n", i);
    s += fmt::format("M 100644 inline {}\ndata {}\n{}\n", filePath(i), content.size(), content);
  }
  for (int c = 1; c < kCommits; ++c) {
    std::string msg = fmt::format("change {}\n\nBody of change {}, touching {} files.", c, c,
                                  kChangesPerCommit);
    commitHeader(c, msg);
    for (int k = 0; k < kChangesPerCommit; ++k) {
      int i = (c * 7919 + k * 104729) % kFiles;
      std::string content = fmt::format("file {} version {}\n", i, c);
      s += fmt::format("M 100644 inline {}\ndata {}\n{}\n", filePath(i), content.size(), content);
    }
  }
  return s;
}

// The generated repository, made on first use.
const std::string& benchRepo() {
  static const std::string dir = [] {
    std::string d = benchDir();
    if (base::Exists(base::filepath::Join(d, ".git/bench-complete"))) return d;
    base::RemoveAll(d);
    base::MakeDirAll(d);
    std::fprintf(stderr, "generating %s ...\n", d.c_str());
    if (!git(d, {"init", "-q", "-b", "main"}) ||
        !base::WriteFile(base::filepath::Join(d, ".git/bench-import"), importStream()) ||
        !git(d, {"-c", "alias.load=!git fast-import --quiet < .git/bench-import", "load"}) ||
        !git(d, {"reset", "-q", "--hard", "main"}) ||
        !git(d, {"update-index", "-q", "--refresh"})) {
      std::abort();
    }
    // A few changes so status has something to report.
    for (int i = 0; i < 20; ++i) base::WriteFile(base::filepath::Join(d, filePath(i * 997)), "edited\n");
    for (int i = 0; i < 10; ++i) base::WriteFile(base::filepath::Join(d, fmt::format("new{}.txt", i)), "new\n");
    base::WriteFile(base::filepath::Join(d, ".git/bench-complete"), "");
    return d;
  }();
  return dir;
}

void runBare(benchmark::State& state, const std::vector<std::string>& args) {
  base::Command cmd;
  cmd.argv = {"git", "-c", "core.fsmonitor=false"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.dir = benchRepo();
  cmd.env = gitEnv();
  base::EnvSet(*cmd.env, "GIT_OPTIONAL_LOCKS", "0");
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || r->exit_code != 0) state.SkipWithError("git failed");
    benchmark::DoNotOptimize(r->out.size());
  }
}

const std::string kLogFormat = "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D%x1f%b";

void BM_StatusDriver(benchmark::State& state) {
  auto repo = oskel::git::Repo::Open(benchRepo());
  if (!repo) return state.SkipWithError(repo.error().Message().c_str());
  size_t entries = 0;
  for (auto _ : state) {
    auto st = repo->Status();
    if (!st) return state.SkipWithError(st.error().Message().c_str());
    entries = st->Entries.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_StatusBare(benchmark::State& state) {
  runBare(state, {"--literal-pathspecs", "status", "--porcelain=v2", "-z", "--branch",
                  "--untracked-files=all", "--", "."});
}

void BM_LogDriver(benchmark::State& state) {
  auto repo = oskel::git::Repo::Open(benchRepo());
  if (!repo) return state.SkipWithError(repo.error().Message().c_str());
  size_t commits = 0;
  for (auto _ : state) {
    auto log = repo->Log(static_cast<int>(state.range(0)), true);
    if (!log) return state.SkipWithError(log.error().Message().c_str());
    commits = log->size();
  }
  state.counters["commits"] = static_cast<double>(commits);
}

void BM_LogBare(benchmark::State& state) {
  runBare(state, {"--literal-pathspecs", "log", "-z", "--date-order", "--decorate=full", "-n",
                  std::to_string(state.range(0)), kLogFormat, "HEAD", "--branches", "--remotes",
                  "--tags", "--"});
}

BENCHMARK(BM_StatusDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogDriver)->Arg(1000)->Arg(kCommits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogBare)->Arg(1000)->Arg(kCommits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
