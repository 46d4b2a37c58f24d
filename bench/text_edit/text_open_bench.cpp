// Opening a 100 MB file into a text area, beside `vim -u NONE -i NONE -n -es +q` on the same file.
// Each runs in a child process, timed from fork to exit and measured by the peak resident size
// the kernel reports for that child (wait4's rusage). Our child reads the file into a TextBuffer a
// block at a time, binds a multi-line engine to it and lays out the first frame of its text area
// with the real text engine (shaping only the lines in view). Goal: at most half of vim's time and at
// most its memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textarea.h"
#include "support/temp_dir.h"

namespace {

// This program's scratch folder, made on first use and removed with everything in it when the
// program ends (a function-local static's destructor), so that a run leaves nothing behind.
const std::string& scratchDir() {
  static const support::TempDir dir{"navo-text-open-bench-*"};
  return dir.Path();
}

using namespace navo::ui;

// A 100 MB file of numbered lines of prose, made once a run in the scratch folder.
const std::string& bigFile() {
  static const std::string path = [] {
    std::string p = scratchDir() + "/text_open_bench.txt";
    std::ofstream out(p, std::ios::binary);
    std::string line;
    size_t written = 0;
    for (int64_t i = 0; written < 100'000'000; i++) {
      line = "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, again and again\n";
      out << line;
      written += line.size();
    }
    return p;
  }();
  return path;
}

// The seconds each step of opening took.
struct Phases {
  double read = 0, bind = 0, layout = 0;                         // read: the file into the TextBuffer
  double rssStart = 0, rssRead = 0, rssBind = 0, rssLayout = 0;  // peak resident MiB after each step
};

double peakMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024;
}

// Opens the file into a text area and lays out its first frame; the child's whole work.
// What an open leaves behind: the window would go on showing it.
struct Opened {
  std::shared_ptr<TextBuffer> buf;
  std::shared_ptr<Editor> ed;
};

int openIntoArea(const std::string& path, Phases* ph = nullptr, Opened* keep = nullptr) {
  auto t = std::chrono::steady_clock::now();
  auto lap = [&](double* into, double* rss) {
    auto n = std::chrono::steady_clock::now();
    if (ph != nullptr) *into = std::chrono::duration<double>(n - t).count();
    if (ph != nullptr) *rss = peakMiB();
    t = n;
  };
  Phases local;
  if (ph == nullptr) ph = &local;
  ph->rssStart = peakMiB();
  // The file goes into the rope a block at a time (ReadTextBuffer): the whole text is never held
  // beside the rope.
  base::Result<std::shared_ptr<TextBuffer>> read = ReadTextBuffer(path);
  if (!read) return 2;
  std::shared_ptr<TextBuffer> buf = std::move(*read);
  lap(&ph->read, &ph->rssRead);
  auto ed = std::make_shared<Editor>();
  ed->multiline = true;
  ed->area = std::make_unique<Area>();
  ed->bindBuffer(buf);
  lap(&ph->bind, &ph->rssBind);
  AreaFrame f;
  f.params.Style.Size = 14;
  f.params.Width = 900;
  f.height = 800;
  ed->area->layout(*ed, f);
  lap(&ph->layout, &ph->rssLayout);
  int status = ed->length() > 0 ? 0 : 1;
  if (keep != nullptr) *keep = {std::move(buf), std::move(ed)};
  return status;
}

struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long maxRSSKiB = 0;
  int status = 0;
};

template <typename F>
ChildRun runChild(F&& work) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  ChildRun r;
  struct rusage ru {};
  wait4(pid, &r.status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRSSKiB = ru.ru_maxrss;
  auto secs = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
  r.cpuSeconds = secs(ru.ru_utime) + secs(ru.ru_stime);
  return r;
}

void BM_OpenHundredMegabytes(benchmark::State& state) {
  const std::string& path = bigFile();
  ChildRun ours, oursTorn, vim;
  for (auto _ : state) {
    // The child exits with the text area open, as a window showing it would be: taking the rope
    // apart again is no part of opening.
    ours = runChild([&] {
      static Opened kept;
      return openIntoArea(path, nullptr, &kept);
    });
    // The same, taking everything apart before exiting, for comparison.
    oursTorn = runChild([&] { return openIntoArea(path); });
    vim = runChild([&] {
      // vim's own output goes nowhere; it reads the file and quits.
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execlp("vim", "vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "+q", path.c_str(), nullptr);
      return 127;
    });
  }
  state.counters["ours_s"] = ours.seconds;
  state.counters["vim_s"] = vim.seconds;
  state.counters["ours_teardown_s"] = oursTorn.seconds;
  state.counters["time_ratio"] = vim.seconds > 0 ? ours.seconds / vim.seconds : 0;
  // On a loaded machine wall time follows the scheduler; CPU time is the steadier comparison.
  state.counters["ours_cpu_s"] = ours.cpuSeconds;
  state.counters["vim_cpu_s"] = vim.cpuSeconds;
  state.counters["cpu_ratio"] = vim.cpuSeconds > 0 ? ours.cpuSeconds / vim.cpuSeconds : 0;
  state.counters["ours_maxrss_MiB"] = double(ours.maxRSSKiB) / 1024;
  state.counters["vim_maxrss_MiB"] = double(vim.maxRSSKiB) / 1024;
  state.counters["ours_ok"] = WIFEXITED(ours.status) && WEXITSTATUS(ours.status) == 0 ? 1 : 0;
  state.counters["vim_ok"] = WIFEXITED(vim.status) && WEXITSTATUS(vim.status) == 0 ? 1 : 0;
}
BENCHMARK(BM_OpenHundredMegabytes)->Iterations(2)->Unit(benchmark::kSecond);

// The same opening in this process, step by step.
void BM_OpenPhases(benchmark::State& state) {
  const std::string& path = bigFile();
  Phases ph;
  for (auto _ : state) openIntoArea(path, &ph);
  state.counters["read_s"] = ph.read;
  state.counters["bind_s"] = ph.bind;
  state.counters["layout_s"] = ph.layout;
  state.counters["rss_start_MiB"] = ph.rssStart;
  state.counters["rss_read_MiB"] = ph.rssRead;
  state.counters["rss_bind_MiB"] = ph.rssBind;
  state.counters["rss_layout_MiB"] = ph.rssLayout;
}
BENCHMARK(BM_OpenPhases)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
