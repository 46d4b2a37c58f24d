// Agent sessions through a head-less window, each beside its peer measured in the same run:
// - "New isolated session" on a 50,000-file repository until the card is drawn and the first
//   reading delivered, in turns with the store's Create alone and "git worktree add --detach";
//   "ratio_store" and "ratio_git" are the window's total over each peer's.
// - An agent's write in a 10,000-file worktree until the diff pane is drawn with it (the change
//   monitor settles writes for 180 ms), in turns with "git status --porcelain=v2" plus "git diff"
//   there; the counters hold the p95 of the window and the budget (180 ms + the peer's mean), and
//   the p95 of writes in the same turns whose readings list the configuration again each time
//   (its answer not kept) as "p95_listed_ms". One untimed write first lets the new session's
//   one-time work end (its index refresh and reading).
// - Rollback and undo of 2,000 changed files through the window (prepare and apply each) in turns
//   with the store's Preview and Apply alone; "ratio" is the window's total over the store's. The
//   new session's one-time work (its index refresh and the reading after it) ends untimed first.
// - A 1,000,000-line plain diff: the first frame of the pane (the lines indexed then, keys made on
//   demand), a scroll frame, and the bytes of the lines and keys against the text's.
// - 200 sessions over 8 windows: a frame of a window whose sidebar lists 25 cards; one attention
//   navigation over 1,000 targets (which selects the target and hands the window's state to the
//   settings' state writer, which writes it off the UI thread) and the ordered target list alone.
// - "Launch agent" until the script's first line is on the terminal and a frame drawn, in turns
//   with "tmux new-session -d" running the same script until "capture-pane" shows the line.
// - The 1,000,000-line plain diff's first frame beside "less +G" on the same text under tmux until
//   its screen shows the last line.
// - Idle: 200 views over 8 windows with nothing happening: the process's CPU time over two seconds
//   (percent of one core), and the memory each idle view adds (resident set growth / 200).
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
#include "navo/plugins/terminal/terminal.h"
#include "workbench/remote/remote.h"
#include "workspace/rule_cache.h"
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

// Writes the removed files' metadata out before a timed run starts, so that a run does not pay for
// the removal before it.
void settle() {
  sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// ---- New isolated session ----

void BM_NewSessionToFirstDelivery(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string repo = makeRepo(files);
  std::string root = base::filepath::Join(benchDir(), "create");
  double window = 0, alone = 0, bare = 0;
  // The window: create(), then the card and the first reading.
  auto throughWindow = [&]() -> bool {
    dropWorktrees(repo, root);
    settle();
    Rig r(root + "/state");
    r.app->addProject(repo);
    // The project is open and drawn before the user asks for a session.
    r.frame();
    r.idle();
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
      return false;
    }
    state.SetIterationTime(took);
    window += took;
    return true;
  };
  // The store's Create alone.
  auto storeAlone = [&] {
    dropWorktrees(repo, root);
    settle();
    auto s = workspace::Store::New(root + "/state");
    auto t0 = Clock::now();
    auto made = (*s)->Create(repo, "Agent fix");
    alone += since(t0);
    if (!made) state.SkipWithError(made.error().Message().c_str());
  };
  int turn = 0;
  for (auto _ : state) {
    // The two sides take turns at going first, so neither always follows the other's removal of
    // 50,000 files.
    if (turn++ % 2 == 0) {
      if (!throughWindow()) break;
      storeAlone();
    } else {
      storeAlone();
      if (!throughWindow()) break;
    }
    // git worktree add --detach alone.
    dropWorktrees(repo, root);
    settle();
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
    ->Iterations(4)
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
  int n = 0;
  // One agent write until it is painted; its time, or a negative one when it never arrived.
  auto write = [&]() -> double {
    ++n;
    uint64_t before = v->watchRevision;
    std::string path = dir + "/" + fileName(n * 7919 % files);
    auto t0 = Clock::now();
    (void)base::WriteFile(path, fmt::format("agent edit {}\n", n));
    bool ok = r.until([&] {
      return v->watchRevision > before && v->diff.find(fmt::format("agent edit {}", n)) != std::string::npos;
    });
    r.frame();
    return ok ? since(t0) : -1;
  };
  // Warm-up, untimed: the new session's index refresh (a second after its checkout, three at
  // most), then one write, which its reading joins, with the pane's first frame of a changed file.
  // Both happen once a session, not once a write.
  const std::string index =
      std::string(base::TrimSpace(git(dir, {"rev-parse", "--absolute-git-dir"}))) + "/index";
  const int64_t checkedOut = base::Stat(index) ? base::Stat(index)->mtime_ns : 0;
  auto refreshBy = Clock::now() + std::chrono::seconds(3);
  (void)r.until([&] {
    auto st = base::Stat(index);
    return (st && st->mtime_ns != checkedOut) || Clock::now() > refreshBy;
  });
  if (write() < 0) {
    state.SkipWithError("the warm-up write never reached the pane");
    return;
  }
  // Each turn also times one write with the reading rule listed again at every reading (the
  // configuration's answer not kept), the way readings ran before it was kept.
  std::vector<double> ours, peer, listed;
  workspace::RuleCache& rules = workspace::sharedRuleCache();
  for (auto _ : state) {
    double took = write();
    rules.SetKeeping(false);
    double unkept = took < 0 ? -1 : write();
    rules.SetKeeping(true);
    if (took < 0 || unkept < 0) {
      state.SkipWithError("the write never reached the pane");
      break;
    }
    state.SetIterationTime(took);
    ours.push_back(took);
    listed.push_back(unkept);
    auto p0 = Clock::now();
    git(dir, {"status", "--porcelain=v2"});
    git(dir, {"diff"});
    peer.push_back(since(p0));
  }
  double mean = 0;
  for (double p : peer) mean += p;
  mean /= std::max<size_t>(1, peer.size());
  state.counters["p95_ms"] = 1000 * percentile(ours, 0.95);
  state.counters["p95_listed_ms"] = 1000 * percentile(listed, 0.95);
  state.counters["peer_ms"] = 1000 * mean;
  state.counters["budget_ms"] = 180 + 1000 * mean;
  state.counters["ratio"] = percentile(ours, 0.95) / (0.180 + mean);
  state.counters["ratio_listed"] = percentile(listed, 0.95) / (0.180 + mean);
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
  // Untimed: the window session's one-time work ends first (its index refresh a second after its
  // checkout, three at most, and the reading that follows it), as in the agent-write benchmark; it
  // happens once a session, not once a rollback, and would otherwise fall into the first turn.
  const std::string index =
      std::string(base::TrimSpace(git(v->data->Dir, {"rev-parse", "--absolute-git-dir"}))) + "/index";
  const int64_t checkedOut = base::Stat(index) ? base::Stat(index)->mtime_ns : 0;
  auto refreshBy = Clock::now() + std::chrono::seconds(3);
  (void)r.until([&] {
    auto st = base::Stat(index);
    return (st && st->mtime_ns != checkedOut) || Clock::now() > refreshBy;
  });
  (void)r.until([&] { return v->monitor && v->monitor->SettledKey() == v->reviewKey; });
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

// ---- tmux, the peer of the terminal and of the large diff ----

// A tmux server of the benchmark's own (its own socket), so no user session is touched.
struct Tmux {
  std::string socket = fmt::format("pelko-bench-{}", getpid());
  base::Result<base::ProcessResult> run(std::vector<std::string> args) {
    base::Command c;
    c.argv = {"tmux", "-L", socket};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return base::Run(c);
  }
  ~Tmux() { (void)run({"kill-server"}); }
  // Starts `command` in a detached session and polls its screen until `want` is on it; the time
  // taken, or a negative value when tmux is missing or the text never shows.
  double until(const std::string& command, const std::string& want, int width = 200, int height = 50) {
    auto t0 = Clock::now();
    auto made = run({"new-session", "-d", "-s", "peer", "-x", std::to_string(width), "-y",
                     std::to_string(height), command});
    if (!made || !made->Success()) return -1;
    auto end = Clock::now() + std::chrono::minutes(1);
    double took = -1;
    while (Clock::now() < end) {
      auto shown = run({"capture-pane", "-p", "-t", "peer"});
      if (shown && shown->Success() && shown->out.find(want) != std::string::npos) {
        took = since(t0);
        break;
      }
    }
    (void)run({"kill-session", "-t", "peer"});
    return took;
  }
};

// ---- "Launch agent" to its first line ----

void BM_LaunchAgentToFirstLine(benchmark::State& state) {
  setenv("NAVO_GHOSTTY_VT", PELKO_BENCH_VTLIB, 1);
  setenv("SHELL", "/bin/sh", 1);
  auto dir = base::MakeTempDir("", "launch-agent-*");
  std::string script = *dir + "/agent.sh";
  (void)base::WriteFile(script, "#!/bin/sh\necho agent-first-line\nexec sleep 30\n", 0755);
  Tmux tmux;
  double ours = 0, peer = 0;
  int n = 0;
  {
    Rig r(*dir + "/state");
    r.app->sessions().stopAll();  // no change monitor: the launch alone is measured
    auto session = std::make_shared<workspace::Session>();
    session->ID = "launch";
    session->Name = "Agent launch";
    session->Dir = *dir;
    session->Project = *dir;
    pelko::SessionViewPtr v = r.app->sessions().addSession(session);
    r.frame();
    for (auto _ : state) {
      ++n;
      auto t0 = Clock::now();
      r.app->remote().launchCommand(v, script);
      bool sized = false;
      bool ok = r.until([&] {
        if (v->term && !sized) {
          v->term->ResizeGrid(100, 30, 8, 16);  // what the element's first layout does
          sized = true;
        }
        return v->term && v->term->Text().find("agent-first-line") != std::string::npos;
      });
      r.frame();
      double took = since(t0);
      if (!ok) {
        state.SkipWithError(("no first line: " + r.app->status()).c_str());
        break;
      }
      state.SetIterationTime(took);
      ours += took;
      // The relaunch of the next turn closes this terminal first; end it here for a fair peer.
      (void)v->term->Close();
      r.until([&] { return !v->running; });
      double p = tmux.until(script, "agent-first-line");
      if (p < 0) {
        state.SkipWithError("tmux did not show the line");
        break;
      }
      peer += p;
    }
    r.app->sessions().stopAll();
  }
  (void)base::RemoveAll(*dir);
  state.counters["ratio_tmux"] = peer > 0 ? ours / peer : 0;
  state.counters["tmux_ms"] = 1000 * peer / std::max(1, n);
}
BENCHMARK(BM_LaunchAgentToFirstLine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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
      // What the pane holds beyond the text: the line offsets and the key counts made so far
      // (keys are made on demand, for the rows the list asks for).
      size_t bytes = v->lines.memoryBytes();
      state.counters["lines_keys_over_text"] = static_cast<double>(bytes) / static_cast<double>(text.size());
      state.counters["lines"] = static_cast<double>(v->lines.size());
    }
    (void)base::RemoveAll(*state_dir);
    // The peer: less on the same text under tmux, from its start until the last line is on screen.
    auto dir = base::MakeTempDir("", "less-peer-*");
    std::string file = *dir + "/big.diff";
    (void)base::WriteFile(file, text);
    Tmux tmux;
    double less = tmux.until("less +G " + file, fmt::format("+added line number {}", state.range(0) - 1));
    (void)base::RemoveAll(*dir);
    state.counters["less_ms"] = 1000 * less;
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

// ---- Idle ----

// The process's CPU time, user and system, in seconds.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory in bytes (from /proc/self/statm).
double residentBytes() {
  auto statm = base::ReadFile("/proc/self/statm");
  if (!statm) return 0;
  std::vector<std::string> f = base::Fields(*statm);
  int64_t pages = 0;
  if (f.size() < 2 || !base::ParseInt(f[1], pages)) return 0;
  return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_IdleSessions(benchmark::State& state) {
  for (auto _ : state) {
    double before = residentBytes();
    Group g(8, 25, false);
    double after = residentBytes();
    // Two seconds of nothing: the windows only take what their queues hold.
    double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    while (since(t0) < 2.0) {
      for (auto& w : g.windows) w->queue.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    double wall = since(t0);
    state.counters["idle_core_pct"] = 100 * (cpuSeconds() - cpu0) / wall;
    state.counters["kb_per_view"] = (after - before) / 200 / 1024;
  }
}
BENCHMARK(BM_IdleSessions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
