// The find bar of a document in a head-less workbench window, beside Vim in the same run:
//
//   replace_all/20MB     "Replace all in document" of "zebracorn" by "unicorn" (Case on, as Vim
//                        matches without 'ignorecase') in a 20 MB buffer
//                        holding 50,000 matches: from the press on a scanned bar until the bar's
//                        rescan finds no match left, pressed again while it finds some (a scan
//                        lists at most 20,000 matches, so the 50,000 take three presses); every
//                        preparation, edit, rescan and posted result is inside the time
//   vim/replace/20MB     `vim -u NONE -i NONE -n -es` on the same file, `:%s/zebracorn/unicorn/g`
//                        timed by Vim itself (reltime around the command, loading left out), then
//                        quit without writing (goal: replace_all at most 1.0x)
//   scan_frames/64MiB    frames of the window with the bar open on a 64 MiB document while its
//                        scan is under way (each frame timed from the start of its posted work to
//                        its display list; a finished scan is restarted by marking the bar stale);
//                        mean and worst frame as counters (goal: every frame at most 2 ms), the
//                        worst frame's own processor time and page faults (what is left of its
//                        time it waited) and the count of frames over 2 ms
//   idle_frames/64MiB    the same window's frames with the bar open and no scan running, the peer
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include "base/file.h"
#include "base/process.h"
#include "input/input_harness.h"
#include "oskel/editor/document.h"
#include "support/window_group.h"
#include "workbench/app/application.h"
#include "workbench/files/search.h"

namespace {

namespace ui = navo::ui;
using Clock = std::chrono::steady_clock;

std::string tempDir(const char* pattern) {
  auto made = base::MakeTempDir("", pattern);
  if (!made) std::abort();
  return std::filesystem::canonical(*made).string();
}

// As many 80-byte lines as fit in `bytes`; every `every`-th line holds "zebracorn" once.
std::string document(size_t bytes, int every) {
  std::string text;
  text.reserve(bytes + 128);
  for (int i = 0; text.size() + 80 <= bytes; ++i) {
    std::string line = fmt::format("    value_{:07} = compute(input, {:5}) + offset;  // ", i, i % 9973);
    line += (i % every == 0) ? "the zebracorn" : "the unicorns";
    line.resize(79, ' ');
    text += line;
    text += '\n';
  }
  return text;
}

// One head-less window with a project folder holding one file, opened as the active document,
// drawn at 1280 x 820.
struct Rig {
  std::string dir = tempDir("find-bar-bench-*");
  support::BenchGroup g{dir + "/state"};
  pelko::Application* app = nullptr;
  pelko::FolderWorkspace* ws = nullptr;
  pelko::DocumentPtr doc;
  pelko::FindState* bar = nullptr;
  std::unique_ptr<ui::testing::InputHarness> h;
  std::string file;

  explicit Rig(const std::string& text) {
    app = &g.make();
    std::string project = dir + "/project";
    std::filesystem::create_directories(project);
    app->addProject(project);
    g.group->createNativeWindow(*app);
    g.group->layoutReady = true;
    file = project + "/big.txt";
    if (!base::WriteFile(file, text)) std::abort();
    ws = &app->columns().openFolder(project);
    auto opened = app->columns().openFile(*ws, file);
    if (!opened) {
      std::fprintf(stderr, "bench: open: %s\n", opened.error().Message().c_str());
      std::abort();
    }
    doc = *opened;
    bar = &app->fileSearch().finder(*ws, doc);
  }
  ~Rig() {
    h.reset();
    doc.reset();
    app->frames().setNativeFrame(nullptr);
    g.wins.clear();
    (void)base::RemoveAll(dir);
  }
  pelko::FileSearch& fs() { return app->fileSearch(); }
  void drain() {
    g.drain();
    app->drainPosts();
  }
  template <typename F>
  void settle(F done) {
    for (;;) {
      drain();
      if (done()) return;
      std::this_thread::yield();
    }
  }
  // The bar's scan brought up to date and its result taken.
  void scan() {
    fs().followFind(*ws, doc, *bar);
    settle(
        [&] { return !bar->running && bar->version == doc->Version() && bar->key == pelko::findKey(*bar); });
  }
  void openBar(bool replacing, const std::string& query) {
    if (auto st = app->openFind(replacing); !st || !bar->open) {
      std::fprintf(stderr, "bench: the find bar did not open\n");
      std::abort();
    }
    bar->query = query;
    bar->stale = true;
  }
  void startFrames() {
    h = std::make_unique<ui::testing::InputHarness>([this](ui::Context& c) { app->view(c); });
    h->host.sz = {1280, 820, 1};
  }
  void frame() {
    drain();
    h->advance(16);
    h->frame();
    h->host.repaintTimers.clear();
    h->host.afterTimers.clear();
    h->host.cursors.clear();
  }
};

constexpr size_t kReplaceBytes = 20'000'000;
constexpr int kReplaceMatches = 50'000;

const std::string& replaceText() {
  static const std::string text = document(kReplaceBytes, 5);
  return text;
}

void replaceAll(benchmark::State& state) {
  Rig r(replaceText());
  r.openBar(true, "zebracorn");
  r.bar->matchCase = true;  // as Vim's :s without 'ignorecase'
  r.bar->with = "unicorn";
  r.scan();
  const std::string original = r.doc->Text();
  int64_t presses = 0;
  double firstPress = 0;
  for (auto _ : state) {
    state.PauseTiming();
    presses = 0;
    state.ResumeTiming();
    while (!r.bar->matches.empty()) {
      const auto t0 = Clock::now();
      r.fs().replaceFind(*r.ws, r.doc, *r.bar, true);
      r.settle([&] {
        return !r.app->busy() && !r.bar->running && r.bar->version == r.doc->Version() &&
               r.bar->key == pelko::findKey(*r.bar);
      });
      if (presses++ == 0) firstPress = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (presses > 10) break;
    }
    state.PauseTiming();
    std::string text = r.doc->Text();
    if (text.find("zebracorn") != std::string::npos || text.size() != original.size() - 2 * kReplaceMatches) {
      state.SkipWithError("Replace all left matches or changed other text");
      return;
    }
    // Back to the original buffer, scanned, for the next press.
    while (r.doc->Text() != original) {
      if (!r.doc->Undo()) {
        state.SkipWithError("undo failed");
        return;
      }
    }
    r.scan();
    state.ResumeTiming();
  }
  state.counters["presses"] = static_cast<double>(presses);
  state.counters["first_press_ms"] = firstPress;
  state.counters["matches"] = kReplaceMatches;
}

void vimReplace(benchmark::State& state) {
  const std::string dir = tempDir("find-bar-bench-vim-*");
  const std::string file = dir + "/big.txt";
  const std::string out = dir + "/took";
  if (!base::WriteFile(file, replaceText())) std::abort();
  base::Command cmd;
  cmd.argv = {"vim",
              "-u",
              "NONE",
              "-i",
              "NONE",
              "-n",
              "-es",
              "-c",
              "let t = reltime()",
              "-c",
              "%s/zebracorn/unicorn/g",
              "-c",
              "let took = reltimefloat(reltime(t))",
              "-c",
              "call writefile([string(took), string(search('zebracorn', 'nw'))], '" + out + "')",
              "-c",
              "q!",
              file};
  for (auto _ : state) {
    auto r = base::Run(cmd);
    auto took = base::ReadFile(out);
    if (!r || !took) {
      state.SkipWithError("vim is not available");
      break;
    }
    // The first line is Vim's own time of the substitution, the second 0 when no match is left.
    if (took->find("\n0") == std::string::npos) {
      state.SkipWithError("vim left matches");
      break;
    }
    state.SetIterationTime(std::stod(*took));
  }
  (void)base::RemoveAll(dir);
}

constexpr size_t kScanBytes = size_t(64) << 20;

// The calling thread's processor time and page faults so far: a frame's wall time less its
// processor time is the time it waited (descheduled, or blocked on a lock or a fault).
struct ThreadUse {
  double cpu = 0;
  long faults = 0;
  static ThreadUse now() {
    ThreadUse u;
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    u.cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    u.faults = ru.ru_minflt + ru.ru_majflt;
    return u;
  }
};

// Frames with the bar open; scanning: each one taken while a scan is under way.
void frames(benchmark::State& state, bool scanning) {
  // One match every 800 lines (about 1,000 in all): the scan walks the whole text.
  const std::string text = document(kScanBytes, 800);
  size_t hits = 0;
  for (size_t at = text.find("zebracorn"); at != std::string::npos; at = text.find("zebracorn", at + 1))
    ++hits;
  Rig r(text);
  r.openBar(false, "zebracorn");
  r.scan();
  r.startFrames();
  for (int i = 0; i < 6; ++i) r.frame();
  r.scan();
  for (int i = 0; i < 3; ++i) r.frame();
  double worst = 0, sum = 0, worstStart = 0, worstTake = 0, worstCpu = 0;
  int64_t frames = 0, scans = 0, takes = 0, over = 0;
  long worstFaults = 0;
  // The matches of every scan taken: each scan of the unchanged text finds the same ones.
  const size_t found = r.bar->matches.size();
  bool same = true;
  for (auto _ : state) {
    bool starts = false;
    if (scanning && !r.bar->running) {
      r.bar->stale = true;  // the frame's follow-up starts the next scan
      starts = true;
      ++scans;
    }
    const bool wasRunning = r.bar->running;
    const ThreadUse u0 = ThreadUse::now();
    const auto t0 = Clock::now();
    r.frame();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    const ThreadUse u1 = ThreadUse::now();
    state.SetIterationTime(took);
    if (took > worst) {
      worstCpu = u1.cpu - u0.cpu;
      worstFaults = u1.faults - u0.faults;
    }
    worst = std::max(worst, took);
    if (took > 2e-3) ++over;
    if (starts) worstStart = std::max(worstStart, took);
    // The frame that took a finished scan's result (posted work runs at the frame's start).
    if (wasRunning && !r.bar->running) {
      worstTake = std::max(worstTake, took);
      ++takes;
      same = same && r.bar->matches.size() == found;
    }
    sum += took;
    ++frames;
  }
  state.counters["worst_ms"] = worst * 1e3;
  // The worst frame's own processor time and page faults (the rest of its time it waited), and
  // how many frames passed 2 ms.
  state.counters["worst_cpu_ms"] = worstCpu * 1e3;
  state.counters["worst_faults"] = static_cast<double>(worstFaults);
  state.counters["over_2ms"] = static_cast<double>(over);
  state.counters["worst_start_ms"] = worstStart * 1e3;
  state.counters["worst_take_ms"] = worstTake * 1e3;
  state.counters["mean_ms"] = frames ? sum / static_cast<double>(frames) * 1e3 : 0;
  state.counters["scans"] = static_cast<double>(scans);
  state.counters["taken"] = static_cast<double>(takes);
  // The last frame may have started a scan, which cleared the bar's matches until its result is
  // taken: the count is the scans' own, each checked against the first.
  if (!same || found != hits) state.SkipWithError("a scan found other matches than the text holds");
  state.counters["matches"] = static_cast<double>(found);
}

void scanFrames(benchmark::State& state) { frames(state, true); }
void idleFrames(benchmark::State& state) { frames(state, false); }

BENCHMARK(replaceAll)->Name("replace_all/20MB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vimReplace)
    ->Name("vim/replace/20MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(scanFrames)
    ->Name("scan_frames/64MiB")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000);
BENCHMARK(idleFrames)
    ->Name("idle_frames/64MiB")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
