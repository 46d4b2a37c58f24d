// Agent sessions through a head-less window, each beside its peer measured in the same run:
// - "New isolated session" on a 50,000-file repository until the card is drawn and the first
//   reading delivered, in turns with the store's Create alone and "git worktree add --detach";
//   "ratio_store" and "ratio_git" are the window's total over each peer's.
// - An agent's write in a 10,000-file worktree until the diff pane is drawn with it (the change
//   monitor settles writes for 180 ms), in turns with "git status --porcelain=v2" plus "git diff"
//   there; the counters hold the p95 of the window and the budget (180 ms + the peer's mean).
// - Rollback and undo of 2,000 changed files through the window (prepare and apply each) in turns
//   with the store's Preview and Apply alone; "ratio" is the window's total over the store's.
// - A 1,000,000-line plain diff: the first frame of the pane (split and keys made then), a scroll
//   frame, and the bytes of the lines and keys against the text's.
// - 200 sessions over 8 windows: a frame of a window whose sidebar lists 25 cards; one attention
//   navigation over 1,000 targets (which selects the target and saves the window's state) and the
//   ordered target list alone.
// Repositories are generated once under the build folder ("sessions-window-bench").
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "input/input_harness.h"
#include "support/post_queue.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"
#include "workspace/store.h"

namespace {

namespace ui = navo::ui;
using Clock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 500;

double since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string benchDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench");
  return base::filepath::Join(base::filepath::Dir(exe), "sessions-window-bench");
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

std::string git(const std::string& dir, std::vector<std::string> args) {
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
  return r->out;
}

std::string fileName(int i) { return fmt::format("d{:03}/file{:05}.txt", i / kFilesPerFolder, i); }
std::string smallFile(int i) { return fmt::format("line one of file {}\nline two\nline three\n", i); }

// A committed repository of `files` small files, made once.
std::string makeRepo(int files) {
  std::string dir = base::filepath::Join(benchDir(), fmt::format("repo-{}", files));
  if (base::Exists(dir + "/.git/bench-ready")) return dir;
  (void)base::RemoveAll(dir);
  (void)base::MakeDirAll(dir);
  git(dir, {"init", "-q", "-b", "main"});
  for (int i = 0; i < files; ++i) {
    if (i % kFilesPerFolder == 0) (void)base::MakeDirAll(dir + "/" + base::filepath::Dir(fileName(i)));
    (void)base::WriteFile(dir + "/" + fileName(i), smallFile(i));
  }
  git(dir, {"add", "-A"});
  git(dir, {"commit", "-q", "-m", "bench"});
  git(dir, {"repack", "-adq"});
  git(dir, {"prune"});
  (void)base::WriteFile(dir + "/.git/bench-ready", "");
  return dir;
}

// A head-less window with a store and a queue standing in for the main thread.
struct Rig {
  support::PostQueue queue;  // outlives the window's monitors
  std::shared_ptr<workspace::Store> store;
  std::unique_ptr<pelko::Application> app = std::make_unique<pelko::Application>();
  ui::testing::InputHarness h{[this](ui::Context& c) { app->view(c); }};

  explicit Rig(const std::string& state) {
    auto s = workspace::Store::New(state);
    if (!s) {
      std::fprintf(stderr, "store: %s\n", s.error().Message().c_str());
      std::abort();
    }
    store = std::move(*s);
    auto post = queue.post();
    app->setMainQueue([post](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app->prefs().setStoreRoot(state);
    app->prefs().ensureSettings();
    app->sessions().setStore(store);
    app->sessions().startWatching();
    frame();
  }
  ~Rig() {
    app->sessions().stopAll();
    queue.Drain();
  }
  void frame() {
    h.host.sz = {1280, 820, 1};
    h.frame();
  }
  // Runs what was posted until pred holds (two minutes at most: large worktrees on a loaded
  // machine take longer than a test's limit).
  template <class F>
  bool until(F pred) {
    auto end = Clock::now() + std::chrono::minutes(2);
    for (;;) {
      queue.Drain();
      if (pred()) return true;
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  bool idle() {
    return until([&] { return !app->busy(); });
  }
};

void dropWorktrees(const std::string& repo, const std::string& under) {
  (void)base::RemoveAll(under);
  git(repo, {"worktree", "prune"});
}

// ---- New isolated session ----

void BM_NewSessionToFirstDelivery(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string repo = makeRepo(files);
  std::string root = base::filepath::Join(benchDir(), "create");
  double window = 0, alone = 0, bare = 0;
  for (auto _ : state) {
    // The window: create(), then the card and the first reading.
    dropWorktrees(repo, root);
    {
      Rig r(root + "/state");
      r.app->addProject(repo);
      *r.app->taskName() = "Agent fix";
      auto t0 = Clock::now();
      r.app->sessions().create();
      bool ok = r.until([&] {
        pelko::SessionViewPtr v = r.app->sessions().selected();
        return v && v->watchRevision >= 1 && !r.app->busy();
      });
      r.frame();
      double took = since(t0);
      if (!ok) {
        state.SkipWithError(("no first delivery: " + r.app->status()).c_str());
        break;
      }
      state.SetIterationTime(took);
      window += took;
    }
    // The store's Create alone.
    dropWorktrees(repo, root);
    {
      auto s = workspace::Store::New(root + "/state");
      auto t0 = Clock::now();
      auto made = (*s)->Create(repo, "Agent fix");
      alone += since(t0);
      if (!made) state.SkipWithError(made.error().Message().c_str());
    }
    // git worktree add --detach alone.
    dropWorktrees(repo, root);
    (void)base::MakeDirAll(root);
    auto t0 = Clock::now();
    git(repo, {"worktree", "add", "-q", "--detach", root + "/bare", "HEAD"});
    bare += since(t0);
  }
  dropWorktrees(repo, root);
  state.counters["ratio_store"] = alone > 0 ? window / alone : 0;
  state.counters["ratio_git"] = bare > 0 ? window / bare : 0;
  state.counters["store_ms"] = 1000 * alone / std::max<int64_t>(1, state.iterations());
  state.counters["git_ms"] = 1000 * bare / std::max<int64_t>(1, state.iterations());
}
BENCHMARK(BM_NewSessionToFirstDelivery)
    ->Arg(50000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- An agent's write to the painted diff ----

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void BM_AgentWriteToPaintedDiff(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string repo = makeRepo(files);
  std::string root = base::filepath::Join(benchDir(), "write");
  dropWorktrees(repo, root);
  Rig r(root + "/state");
  auto made = r.store->Create(repo, "Agent fix");
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  pelko::SessionViewPtr v = r.app->sessions().addSession(*made);
  r.until([&] { return v->watchRevision >= 1; });
  r.frame();
  const std::string dir = (*made)->Dir;
  std::vector<double> ours, peer;
  int n = 0;
  for (auto _ : state) {
    ++n;
    uint64_t before = v->watchRevision;
    std::string path = dir + "/" + fileName(n * 7919 % files);
    auto t0 = Clock::now();
    (void)base::WriteFile(path, fmt::format("agent edit {}\n", n));
    bool ok = r.until([&] {
      return v->watchRevision > before && v->diff.find(fmt::format("agent edit {}", n)) != std::string::npos;
    });
    r.frame();
    double took = since(t0);
    if (!ok) {
      state.SkipWithError("the write never reached the pane");
      break;
    }
    state.SetIterationTime(took);
    ours.push_back(took);
    auto p0 = Clock::now();
    git(dir, {"status", "--porcelain=v2"});
    git(dir, {"diff"});
    peer.push_back(since(p0));
  }
  double mean = 0;
  for (double p : peer) mean += p;
  mean /= std::max<size_t>(1, peer.size());
  state.counters["p95_ms"] = 1000 * percentile(ours, 0.95);
  state.counters["peer_ms"] = 1000 * mean;
  state.counters["budget_ms"] = 180 + 1000 * mean;
  r.app->sessions().stopAll();
}
BENCHMARK(BM_AgentWriteToPaintedDiff)
    ->Arg(10000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Rollback and undo ----

// Changes the first `count` files of a worktree.
void changeFiles(const std::string& dir, int count, int round) {
  for (int i = 0; i < count; ++i)
    (void)base::WriteFile(dir + "/" + fileName(i), fmt::format("round {} file {}\n", round, i));
}

void BM_RollbackAndUndo(benchmark::State& state) {
  const int changed = static_cast<int>(state.range(0));
  std::string repo = makeRepo(10000);
  std::string root = base::filepath::Join(benchDir(), "rollback");
  dropWorktrees(repo, root);
  Rig r(root + "/state");
  auto made = r.store->Create(repo, "Agent fix");
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  pelko::SessionViewPtr v = r.app->sessions().addSession(*made);
  r.until([&] { return v->watchRevision >= 1; });
  // The store's own session for the peer, in a worktree of its own.
  auto peerMade = r.store->Create(repo, "Peer");
  if (!peerMade) {
    state.SkipWithError(peerMade.error().Message().c_str());
    return;
  }
  std::shared_ptr<workspace::Session> peerSession = *peerMade;
  double window = 0, alone = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    changeFiles(v->data->Dir, changed, round);
    r.app->sessions().refreshSession(v);
    r.until([&] { return v->diff.find(fmt::format("round {} file", round)) != std::string::npos; });
    // Each step is timed from its prepare to its apply's end; the reading that follows (the
    // window's monitor sees the rollback) is waited for outside the time, so that it does not
    // drop the next preview.
    double took = 0;
    bool ok = true;
    for (bool restoring : {false, true}) {
      const uint64_t revision = v->watchRevision;
      auto t0 = Clock::now();
      r.app->sessions().prepare(restoring);
      ok = ok && r.until([&] { return !r.app->busy() && r.app->sessions().preview().has_value(); });
      r.app->setStatus("");
      r.app->sessions().apply();
      ok = ok && r.idle() && r.app->status() == "Checkpoint saved. Operation complete.";
      took += since(t0);
      ok = ok && r.until([&] { return v->watchRevision > revision; });
    }
    if (!ok) {
      state.SkipWithError(("window rollback failed: " + r.app->status()).c_str());
      break;
    }
    state.SetIterationTime(took);
    window += took;

    changeFiles(peerSession->Dir, changed, round);
    auto p0 = Clock::now();
    for (bool restoring : {false, true}) {
      auto preview = r.store->Preview(*peerSession, restoring);
      if (!preview) {
        state.SkipWithError(preview.error().Message().c_str());
        break;
      }
      if (auto st = r.store->Apply(*peerSession, *preview); !st) {
        state.SkipWithError(st.error().Message().c_str());
        break;
      }
    }
    alone += since(p0);
  }
  state.counters["ratio"] = alone > 0 ? window / alone : 0;
  state.counters["store_ms"] = 1000 * alone / std::max<int64_t>(1, state.iterations());
  r.app->sessions().stopAll();
}
BENCHMARK(BM_RollbackAndUndo)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- A large plain diff ----

std::string millionLineDiff(int lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 24);
  for (int i = 0; i < lines; ++i) {
    if (i % 1000 == 0)
      text += fmt::format("diff --git a/f{0}.txt b/f{0}.txt\n@@ -1,1000 +1,1000 @@\n", i / 1000);
    text += fmt::format("+added line number {}\n", i);
  }
  return text;
}

// A view with the plain list (inline layout, no review model) holding the diff.
pelko::SessionViewPtr plainView(Rig& r, const std::string& text) {
  auto s = std::make_shared<workspace::Session>();
  s->ID = "big";
  s->Name = "Agent big";
  s->Dir = "/nonexistent/big";
  s->Project = "/nonexistent";
  r.app->sessions().stopAll();  // no monitor for a folder that does not exist
  pelko::SessionViewPtr v = r.app->sessions().addSession(s);
  v->reviewAuto = false;
  v->reviewSplit = false;
  v->reviewMode.clear();
  v->diff = text;
  v->lines.clear();
  v->rowKeys.clear();
  return v;
}

void BM_PlainDiffFirstFrame(benchmark::State& state) {
  std::string text = millionLineDiff(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto state_dir = base::MakeTempDir("", "plain-diff-*");
    {
      Rig r(*state_dir);
      pelko::SessionViewPtr v = plainView(r, text);
      state.ResumeTiming();
      r.frame();
      state.PauseTiming();
      size_t bytes = 0;
      for (const std::string& l : v->lines) bytes += l.capacity() + sizeof l;
      for (const std::string& k : v->rowKeys) bytes += k.capacity() + sizeof k;
      state.counters["lines_keys_over_text"] = static_cast<double>(bytes) / static_cast<double>(text.size());
      state.counters["lines"] = static_cast<double>(v->lines.size());
    }
    (void)base::RemoveAll(*state_dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainDiffFirstFrame)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PlainDiffScrollFrame(benchmark::State& state) {
  std::string text = millionLineDiff(static_cast<int>(state.range(0)));
  auto state_dir = base::MakeTempDir("", "plain-diff-*");
  {
    Rig r(*state_dir);
    plainView(r, text);
    r.frame();
    r.frame();
    for (auto _ : state) {
      r.h.wheel(640, 500, 0, -120);
      r.frame();
    }
  }
  (void)base::RemoveAll(*state_dir);
}
BENCHMARK(BM_PlainDiffScrollFrame)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- Many sessions over many windows ----

struct Group {
  std::shared_ptr<pelko::WindowGroup> group = std::make_shared<pelko::WindowGroup>();
  std::vector<std::unique_ptr<Rig>> windows;
  std::string dir;
  Group(int windowCount, int sessionsEach, bool attention) {
    dir = *base::MakeTempDir("", "many-sessions-*");
    for (int w = 0; w < windowCount; ++w) {
      windows.push_back(std::make_unique<Rig>(fmt::format("{}/state-{}", dir, w)));
      Rig& r = *windows.back();
      r.app->sessions().stopAll();  // views without monitors: their folders do not exist
      r.app->attach(group);
      for (int s = 0; s < sessionsEach; ++s) {
        auto session = std::make_shared<workspace::Session>();
        session->ID = fmt::format("w{}-s{}", w, s);
        session->Name = fmt::format("Agent task {}", s);
        session->Dir = fmt::format("/nonexistent/w{}/s{}", w, s);
        session->Project = fmt::format("/nonexistent/w{}", w);
        pelko::SessionViewPtr v = r.app->sessions().addSession(session);
        if (attention) {
          v->attention = 1;
          v->message = "Bell · needs attention";
        }
      }
      r.frame();
    }
  }
  ~Group() {
    windows.clear();
    (void)base::RemoveAll(dir);
  }
};

void BM_SidebarFrame(benchmark::State& state) {
  Group g(8, 25, true);
  Rig& r = *g.windows.front();
  for (auto _ : state) r.frame();
}
BENCHMARK(BM_SidebarFrame)->Unit(benchmark::kMillisecond);

void BM_AttentionNavigation(benchmark::State& state) {
  Group g(8, 125, true);
  pelko::Application& a = *g.windows.front()->app;
  state.counters["targets"] = static_cast<double>(a.sessions().attentionTargets().size());
  for (auto _ : state) {
    auto st = a.sessions().navigateAttention();
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_AttentionNavigation)->Unit(benchmark::kMicrosecond);

// The ordered list of targets alone (what the navigation walks), without selecting one.
void BM_AttentionTargets(benchmark::State& state) {
  Group g(8, 125, true);
  pelko::Application& a = *g.windows.front()->app;
  for (auto _ : state) benchmark::DoNotOptimize(a.sessions().attentionTargets());
}
BENCHMARK(BM_AttentionTargets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
