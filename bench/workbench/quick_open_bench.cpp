// Quick Open through a head-less window, beside the command-line tools on the same paths in the
// same run:
// - key: one typed key over an index of 1,000,000 paths (fixed seed), from the changed query to
//   the built frame showing the ranked list, beside `fzf --filter` ranking the same list from a
//   file (goal: within one 16 ms frame and at most fzf's time); besides the mean, the slowest key
//   and the 95th percentile (worst_ms, p95_ms) and those of the keys that scan the whole index
//   (full_*); full_key times only such keys (a first key, a key that widens the query);
// - idle: a frame with the overlay open and nothing changed (goal: at most 0.1 ms: the ranking is
//   kept by index version and query); with the query's input and the status bar's ellipsis text
//   keyed, the frame keeps its display list: at load 16-18, old then new program (medians of 3),
//   186 us -> 108 us (the window's idle frame with Quick Open closed 108 us -> 50 us);
// - listing: the index of a folder of 100,000 files in a git work tree (tracked and untracked),
//   from the request to the index taken on the UI thread, beside `git ls-files -co
//   --exclude-standard` (goal: at most 1.1 times git's), and the index alone without the window,
//   built while git writes its names and, the former way, from a list of strings; the UI thread
//   waits asleep for the posted result, as a window's does, and each runs at least 2 s of
//   iterations (the listing ran one iteration, 600-870 ms at load 12-13, git 176-470 ms); beside
//   them the part that runs next to git's listing of the untracked files (the tracked files read
//   from the index file and looked for on the disk) and that listing alone (`git ls-files -o`);
// - remote listing: the same folder on the ssh test host (the sshd fixture on this machine)
//   through the product's one connection to it, beside git's listing run on the host through that
//   connection (goal: at most 1.1 times) and the former script, which listed the deleted files
//   after the listing rather than beside it;
// - the key benchmark's counters also give the index's memory against its paths' bytes (goal: at
//   most 1.5);
// - the former ranking beside them: the same keys ranked over a list of strings, with the memory
//   that list holds.
// The inputs live in /var/tmp and are made once.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "input/input_harness.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "oskel/workspace/path_index.h"
#include "oskel/workspace/tracked_internal.h"
#include "oskel/workspace/workspace.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workspace/git_index.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace {

namespace ui = navo::ui;

constexpr int kIndexPaths = 1000000;
constexpr int kListedFiles = 100000;
const std::string kDir = "/var/tmp/pelko-workbench-quick-open-bench";

struct Queue {
  std::mutex mu;
  std::condition_variable posted;
  std::deque<std::function<void()>> fns;
  void push(std::function<void()> fn) {
    {
      std::lock_guard lock(mu);
      fns.push_back(std::move(fn));
    }
    posted.notify_one();
  }
  // Waits until work is queued, or for at most a millisecond.
  void await() {
    std::unique_lock lock(mu);
    posted.wait_for(lock, std::chrono::milliseconds(1), [&] { return !fns.empty(); });
  }
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (fns.empty()) return;
        fn = std::move(fns.front());
        fns.pop_front();
      }
      fn();
    }
  }
};

// 1,000,000 relative paths of one to five folders, with a few non-ASCII names.
const std::vector<std::string>& indexPaths() {
  static const std::vector<std::string> paths = [] {
    std::mt19937 rng(7);
    const char* parts[] = {"src",       "lib",    "components", "internal", "util", "Button",
                           "index",     "server", "client",     "test",     "docs", "résumé",
                           "Überblick", "api",    "model",      "view",     "main", "config"};
    const char* exts[] = {".go", ".ts", ".tsx", ".md", ".json", ".cpp", ".h"};
    std::vector<std::string> out;
    out.reserve(kIndexPaths);
    for (int i = 0; i < kIndexPaths; ++i) {
      std::string p;
      int depth = 1 + static_cast<int>(rng() % 5);
      for (int d = 0; d < depth; ++d) p += std::string(parts[rng() % 18]) + std::to_string(rng() % 50) + "/";
      p += std::string(parts[rng() % 18]) + exts[rng() % 7];
      out.push_back(std::move(p));
    }
    return out;
  }();
  return paths;
}

const std::string& indexFile() {
  static const std::string path = [] {
    std::string p = kDir + "/paths-1000000.txt";
    if (base::Exists(p)) return p;
    (void)base::MakeDirAll(kDir);
    std::string text;
    for (const std::string& s : indexPaths()) text += s + "\n";
    (void)base::WriteFile(p, text);
    return p;
  }();
  return path;
}

// A git work tree of 100,000 small files: half committed, half untracked, and an ignored folder.
const std::string& listedTree() {
  static const std::string dir = [] {
    std::string d = kDir + "/tree";
    if (base::Exists(d + "/.complete")) return d;
    (void)base::RemoveAll(d);
    (void)base::MakeDirAll(d);
    for (int i = 0; i < kListedFiles; ++i) {
      std::string folder = fmt::format("{}/m{:02}/s{:03}", d, i % 40, (i / 40) % 250);
      if (i < 10000) (void)base::MakeDirAll(folder);
      (void)base::WriteFile(fmt::format("{}/f{:06}.txt", folder, i), "x\n");
    }
    (void)base::MakeDirAll(d + "/build");
    (void)base::WriteFile(d + "/build/out.o", "o");
    (void)base::WriteFile(d + "/.gitignore", "build/\n");
    base::Command git;
    git.dir = d;
    git.argv = {"sh", "-c",
                "git init -q && git add .gitignore m0* m1* && git -c user.name=b -c user.email=b@b "
                "commit -qm files"};
    (void)base::Run(git);
    (void)base::WriteFile(d + "/.complete", "");
    return d;
  }();
  return dir;
}

struct Window {
  Queue main;
  pelko::Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};
  pelko::FileWorkspace* ws = nullptr;
  explicit Window(const std::string& root) {
    app.setMainQueue([this](std::function<void()> fn) {
      main.push(std::move(fn));
      return true;
    });
    ws = &app.files().openFileRoot(root);
    h.host.sz = {1280, 820, 1};
  }
  void settle(const std::function<bool()>& done) {
    while (!done()) {
      main.drain();
      app.drainPosts();
      std::this_thread::yield();
    }
  }
  // settle as a window's UI thread waits: asleep until work is posted, not spinning beside the
  // processes it waits for.
  void await(const std::function<bool()>& done) {
    while (!done()) {
      main.drain();
      app.drainPosts();
      if (!done()) main.await();
    }
  }
};

// A window showing Quick Open over the 1,000,000 paths.
std::unique_ptr<Window> quickWindow() {
  (void)base::MakeDirAll(kDir + "/empty");
  auto w = std::make_unique<Window>(kDir + "/empty");
  w->app.files().openQuick();
  w->settle([&] { return !w->ws->indexing; });
  w->ws->index = oskel::workspace::PathIndex(indexPaths());
  w->ws->indexVersion = 0x7fffffff;  // a version of its own: the hand-made index is new
  w->h.frame();
  w->h.frame();
  return w;
}

// The heap a list of strings holds: its array and every path longer than the inline buffer.
size_t listBytes(const std::vector<std::string>& index) {
  size_t bytes = index.capacity() * sizeof(std::string);
  for (const std::string& s : index) {
    if (s.capacity() > 15) bytes += s.capacity() + 1;
  }
  return bytes;
}

// Per-key figures beside the mean: the slowest key and the 95th percentile of the keys timed,
// in milliseconds, and (`full_worst`) the slowest of the keys that scan the whole index (the
// first key, and a key that widens the query).
struct KeyTimes {
  std::vector<double> all, full;
  void add(double ms, bool whole) {
    all.push_back(ms);
    if (whole) full.push_back(ms);
  }
  static double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
  }
  void report(benchmark::State& state) const {
    state.counters["worst_ms"] = percentile(all, 1.0);
    state.counters["p95_ms"] = percentile(all, 0.95);
    state.counters["full_worst_ms"] = percentile(full, 1.0);
    state.counters["full_p95_ms"] = percentile(full, 0.95);
  }
};

// Times one key: the frame after the query changed, until the window holds the ranked list.
template <typename Fn>
double timedKey(Fn&& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void quickKey(benchmark::State& state) {
  auto w = quickWindow();
  std::string& query = *w->app.commands().quickQueryText();
  const char* queries[] = {"s", "sr", "src", "srcm", "srcma", "srcmai", "srcmain"};
  size_t n = 0, shown = 0;
  KeyTimes times;
  for (auto _ : state) {
    query = queries[n++ % 7];
    double ms = timedKey([&] {
      w->h.frame();
      shown = w->app.files().quickMatches(*w->ws).size();
    });
    times.add(ms, w->app.files().quickScanned() == w->ws->index.size());
  }
  const oskel::workspace::PathIndex& index = w->ws->index;
  times.report(state);
  state.counters["shown"] = static_cast<double>(shown);
  state.counters["index_bytes"] = static_cast<double>(index.heapBytes());
  state.counters["path_bytes"] = static_cast<double>(index.pathBytes());
  state.counters["memory_ratio"] =
      static_cast<double>(index.heapBytes()) / static_cast<double>(index.pathBytes());
}

// Keys that each scan the whole index: a first key, and keys that replace or widen the query
// (none holds the one before it), of one to four characters.
void quickFullKey(benchmark::State& state) {
  auto w = quickWindow();
  std::string& query = *w->app.commands().quickQueryText();
  const char* queries[] = {"e", "ts", "srv", "mn", "in", "cpp", "x", "ui", "doc", "jsn", "main", "mai", "m"};
  constexpr size_t kKeys = std::size(queries);
  size_t n = 0, shown = 0;
  KeyTimes times;
  for (auto _ : state) {
    query = queries[n++ % kKeys];
    double ms = timedKey([&] {
      w->h.frame();
      shown = w->app.files().quickMatches(*w->ws).size();
    });
    if (w->app.files().quickScanned() != w->ws->index.size()) {
      state.SkipWithError("a key did not scan the whole index");
      return;
    }
    times.add(ms, true);
  }
  times.report(state);
  state.counters["shown"] = static_cast<double>(shown);
}

// The former way, in the same run: the whole list of strings ranked at every key, and the
// memory that list holds.
void stringListKey(benchmark::State& state) {
  const std::vector<std::string>& paths = indexPaths();
  const char* queries[] = {"s", "sr", "src", "srcm", "srcma", "srcmai", "srcmain"};
  size_t n = 0, shown = 0;
  for (auto _ : state) {
    auto m = oskel::workspace::Fuzzy(paths, queries[n++ % 7], 40);
    shown = m.size();
    benchmark::DoNotOptimize(m);
  }
  size_t pathBytes = 0;
  for (const std::string& s : paths) pathBytes += s.size();
  state.counters["shown"] = static_cast<double>(shown);
  // The list as the workspace held it: a copy, each string's capacity fitted to its path.
  const std::vector<std::string> held = paths;
  state.counters["memory_ratio"] = static_cast<double>(listBytes(held)) / static_cast<double>(pathBytes);
}

void quickIdle(benchmark::State& state) {
  auto w = quickWindow();
  *w->app.commands().quickQueryText() = "srcmain";
  w->h.frame();
  for (auto _ : state) w->h.frame();
}

// The same window's idle frame with Quick Open closed: what the overlay adds is the difference.
void closedIdle(benchmark::State& state) {
  auto w = quickWindow();
  w->app.commands().closeQuick();
  w->h.frame();
  for (auto _ : state) w->h.frame();
}

void fzf(benchmark::State& state) {
  const std::string& path = indexFile();
  const char* queries[] = {"s", "sr", "src", "srcm", "srcma", "srcmai", "srcmain"};
  size_t n = 0;
  for (auto _ : state) {
    base::Command cmd;
    cmd.argv = {"sh", "-c", "exec fzf --filter \"$1\" < \"$2\" > /dev/null", "sh", queries[n++ % 7], path};
    auto r = base::Run(cmd);
    if (!r) state.SkipWithError("fzf failed");
  }
}

void listing(benchmark::State& state) {
  const std::string& dir = listedTree();
  size_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<Window>(dir);
    w->settle([&] { return !w->ws->indexing; });
    w->ws->stale = true;
    w->ws->index.clear();
    state.ResumeTiming();
    w->app.files().refreshIndex(*w->ws);
    w->await([&] { return !w->ws->indexing; });
    state.PauseTiming();
    listed = w->ws->index.size();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["listed"] = static_cast<double>(listed);
}

// The index alone, without the window: built while git writes its names, and (the former way)
// from the list of strings made once git has ended.
void listIndex(benchmark::State& state) {
  const std::string& dir = listedTree();
  size_t listed = 0;
  for (auto _ : state) {
    oskel::workspace::PathIndex index = oskel::workspace::ListIndex(dir);
    listed = index.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void stringsIndex(benchmark::State& state) {
  const std::string& dir = listedTree();
  size_t listed = 0;
  for (auto _ : state) {
    oskel::workspace::PathIndex index(oskel::workspace::Index(dir));
    listed = index.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["listed"] = static_cast<double>(listed);
}

// The tracked files alone, read from the index file and looked for on the disk: the work that
// runs beside git's listing of the untracked ones.
void trackedFiles(benchmark::State& state) {
  const std::string& dir = listedTree();
  const std::string gitDir = ::workspace::localGitDir(dir).value_or("");
  size_t listed = 0;
  for (auto _ : state) {
    auto tracked = oskel::workspace::TrackedFiles(dir, gitDir);
    if (!tracked) {
      state.SkipWithError("the index file was not read");
      return;
    }
    listed = tracked->size();
  }
  state.counters["listed"] = static_cast<double>(listed);
}

// git's listing of the folder written to /dev/null: `which` is "-co" (the peer) or "-o" (the
// untracked files alone, what the index asks git for).
void gitListed(benchmark::State& state, const char* which) {
  base::Command cmd;
  cmd.dir = listedTree();
  cmd.argv = {"sh", "-c", "exec git ls-files \"$1\" --exclude-standard > /dev/null", "sh", which};
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) state.SkipWithError("git ls-files failed");
  }
}

void gitOthers(benchmark::State& state) { gitListed(state, "-o"); }

// The same folder on the ssh test host (the real sshd fixture, on this machine), through the one
// connection the product keeps to a host: the index as Quick Open lists it there, beside git's
// listing run on the host through the same connection, and the former script that listed the
// deleted files after the listing instead of beside it.
const std::string* remoteTree() {
  static const std::string* const loc = []() -> const std::string* {
    support::SshServer& server = support::SshServer::Shared();
    if (!server.Running()) return nullptr;
    server.UseWrapperInProcess();
    oskel::remote::Conn& conn = oskel::remote::For(support::SshServer::kAlias);
    conn.Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (conn.State().first == oskel::remote::State::kConnecting &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!conn.Connected()) return nullptr;
    return new std::string(oskel::remote::Path(support::SshServer::kAlias, support::RealPath(listedTree())));
  }();
  return loc;
}

void remoteListing(benchmark::State& state) {
  const std::string* loc = remoteTree();
  if (loc == nullptr) {
    state.SkipWithError("no ssh host");
    return;
  }
  size_t listed = 0;
  for (auto _ : state) listed = oskel::workspace::ListIndex(*loc).size();
  state.counters["listed"] = static_cast<double>(listed);
}

void remoteGitListing(benchmark::State& state) {
  const std::string* loc = remoteTree();
  if (loc == nullptr) {
    state.SkipWithError("no ssh host");
    return;
  }
  for (auto _ : state) {
    auto out = oskel::vfs::Output(*loc, "git", {"ls-files", "-co", "--exclude-standard"});
    if (!out) state.SkipWithError("git ls-files failed on the host");
  }
}

// The former script in a work tree: the deleted files listed by a second git once the listing
// had ended.
void formerRemoteIndex(benchmark::State& state) {
  const std::string* loc = remoteTree();
  if (loc == nullptr) {
    state.SkipWithError("no ssh host");
    return;
  }
  const std::string script = OSKEL_VFS_UNSET_GIT_LOCATION
      "d=$PWD; while test -n \"$d\" && ! test -e \"$d/.git\"; do d=${d%/*}; done\n"
      "if { test -n \"$d\" || test -e /.git; } &&\n"
      "   test \"$(git rev-parse --is-inside-work-tree 2>/dev/null)\" = true; then\n"
      "  printf 'G\\0'\n"
      "  git ls-files -z --cached --others --exclude-standard --deduplicate 2>/dev/null; printf '\\0%s\\0' "
      "$?\n"
      "  git ls-files -z --deleted 2>/dev/null; printf '\\0%s\\0' $?\n"
      "fi\n";
  size_t listed = 0;
  for (auto _ : state) {
    auto out = oskel::vfs::Output(*loc, "sh", {"-c", script});
    auto index = out ? oskel::workspace::parseRemoteIndex(*out) : std::nullopt;
    if (!index) {
      state.SkipWithError("the former script failed on the host");
      return;
    }
    listed = oskel::workspace::PathIndex(*index).size();
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void gitListing(benchmark::State& state) { gitListed(state, "-co"); }

}  // namespace

BENCHMARK(quickKey)->Name("quick_open/key/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(quickFullKey)->Name("quick_open/full_key/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stringListKey)
    ->Name("former/string_list_key/1000000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(fzf)->Name("peer/fzf_filter/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(quickIdle)->Name("quick_open/idle_frame/1000000")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(closedIdle)->Name("window/idle_frame_closed")->Unit(benchmark::kMicrosecond)->UseRealTime();
namespace {

// The listings, each in milliseconds of wall time over at least 2 s of iterations, in this order.
benchmark::internal::Benchmark* listingBenchmark(const char* name, void (*fn)(benchmark::State&)) {
  return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
}

const bool listingsRegistered = [] {
  listingBenchmark("quick_open/listing/100000", listing);
  listingBenchmark("quick_open/list_index/100000", listIndex);
  listingBenchmark("quick_open/tracked_files/100000", trackedFiles);
  listingBenchmark("peer/git_ls_files_others/100000", gitOthers);
  listingBenchmark("quick_open/remote_listing/100000", remoteListing);
  listingBenchmark("former/remote_index/100000", formerRemoteIndex);
  listingBenchmark("peer/remote_git_ls_files/100000", remoteGitListing);
  benchmark::RegisterBenchmark("former/strings_index/100000", stringsIndex)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  listingBenchmark("peer/git_ls_files/100000", gitListing);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
