// The explorer's image tabs, drops and copies through a window, beside the command-line tools on
// the same files in the same run:
// - image: a 4000 x 4000 PNG opened as an image tab, from the open to the decoded picture taken on
//   the UI thread, beside `pngtopam` decoding the same file to /dev/null;
// - drop: 100 dropped files opened by one file-open batch into a column, from the start of the
//   batch to its end (each file read off the UI thread, placed one after the other);
// - copy: 1,000 small files copied into the explorer as the window's job (checks included),
//   beside `cp -r` of the same folder.
// The inputs live in /var/tmp and are made once; copies go to fresh folders removed afterwards.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/process.h"
#include "navo/internal/surface/png.h"
#include "workbench/app/application.h"

namespace {

// 4000 x 4000: the largest square the loader takes (16,000,000 pixels).
constexpr int kSide = 4000;
constexpr int kDropFiles = 100;
constexpr int kCopyFiles = 1000;
const std::string kDir = "/var/tmp/pelko-workbench-explorer-bench";

struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> fns;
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

// A photo-like picture: smooth gradients with a little noise, so the PNG is neither trivial to
// inflate nor incompressible.
const std::string& picturePath() {
  static const std::string path = [] {
    std::string p = kDir + "/picture-4000.png";
    if (base::Exists(p)) return p;
    (void)base::MakeDirAll(kDir);
    navo::surface::Capture cap;
    cap.Width = cap.Height = kSide;
    cap.Pixels.resize(size_t{kSide} * kSide * 4);
    std::mt19937 rng(20261217);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        uint8_t* px = &cap.Pixels[(size_t{static_cast<size_t>(y)} * kSide + x) * 4];
        // Sparse noise keeps the file well under the loader's 32 MiB.
        const uint8_t noise = rng() % 16 == 0 ? 1 : 0;
        px[0] = static_cast<uint8_t>((x / 16 + noise) & 0xff);
        px[1] = static_cast<uint8_t>((y / 16) & 0xff);
        px[2] = static_cast<uint8_t>(((x + y) / 32) & 0xff);
        px[3] = 255;
      }
    }
    auto png = navo::surface::EncodePNG(cap);
    if (png) (void)base::WriteFile(p, *png);
    return p;
  }();
  return path;
}

const std::string& smallFiles(const std::string& name, int count) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string d = kDir + "/" + name;
  if (!base::Exists(d + "/.complete")) {
    (void)base::RemoveAll(d);
    (void)base::MakeDirAll(d + "/files");
    for (int i = 0; i < count; ++i)
      (void)base::WriteFile(fmt::format("{}/files/f{:04}.txt", d, i), fmt::format("file {}\n", i));
    (void)base::WriteFile(d + "/.complete", "");
  }
  return made.emplace(name, d).first->second;
}

struct Window {
  Queue main;
  pelko::Application app;
  pelko::FileWorkspace* ws = nullptr;
  explicit Window(const std::string& root) {
    app.setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(main.mu);
      main.fns.push_back(std::move(fn));
      return true;
    });
    ws = &app.files().openFileRoot(root);
  }
  void settle(const std::function<bool()>& done) {
    while (!done()) {
      main.drain();
      app.drainPosts();
      std::this_thread::yield();
    }
  }
};

void imageTab(benchmark::State& state) {
  const std::string& path = picturePath();
  Window w(kDir);
  for (auto _ : state) {
    w.app.files().openFile(w.ws, path);
    w.settle([&] { return !w.ws->images.empty() && !w.ws->images.front()->loading; });
    state.PauseTiming();
    if (!w.ws->images.front()->picture) {
      state.SkipWithError("image did not decode");
      break;
    }
    w.app.files().closeImage(*w.ws, w.ws->images.front());
    w.settle([&] { return !w.app.files().ioBusy(); });
    state.ResumeTiming();
  }
}

void pngtopam(benchmark::State& state) {
  const std::string& path = picturePath();
  base::Command cmd;
  cmd.argv = {"sh", "-c", "exec pngtopam \"$1\" > /dev/null", "sh", path};
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) state.SkipWithError("pngtopam failed");
  }
}

void dropBatch(benchmark::State& state) {
  const std::string& dir = smallFiles("drop", kDropFiles);
  std::vector<std::string> paths;
  for (int i = 0; i < kDropFiles; ++i) paths.push_back(fmt::format("{}/files/f{:04}.txt", dir, i));
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<Window>(dir);
    state.ResumeTiming();
    w->app.files().openFileBatch(w->ws, paths, nullptr, 0, 0);
    w->settle([&] { return !w->ws->fileBatch && !w->app.files().ioBusy(); });
    state.PauseTiming();
    if (w->ws->docs.size() != paths.size()) {
      state.SkipWithError("not every file opened");
      break;
    }
    w.reset();
    state.ResumeTiming();
  }
}

void explorerCopy(benchmark::State& state) {
  const std::string& dir = smallFiles("copy", kCopyFiles);
  const std::string into = kDir + "/copy-into";
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(into);
    (void)base::MakeDirAll(into);
    auto w = std::make_unique<Window>(into);
    state.ResumeTiming();
    w->app.files().copyPathsInto(w->ws, {dir + "/files"}, into);
    w->settle([&] { return !w->app.busy(); });
    state.PauseTiming();
    if (!base::Exists(into + "/files/f0999.txt")) {
      state.SkipWithError("copy incomplete");
      break;
    }
    w.reset();
    state.ResumeTiming();
  }
  (void)base::RemoveAll(into);
}

void cpCopy(benchmark::State& state) {
  const std::string& dir = smallFiles("copy", kCopyFiles);
  const std::string into = kDir + "/cp-into";
  base::Command cmd;
  cmd.argv = {"cp", "-r", dir + "/files", into + "/"};
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(into);
    (void)base::MakeDirAll(into);
    state.ResumeTiming();
    auto r = base::Run(cmd);
    if (!r || !r->Success()) state.SkipWithError("cp failed");
  }
  (void)base::RemoveAll(into);
}

}  // namespace

BENCHMARK(imageTab)->Name("explorer/image_tab/4000x4000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pngtopam)->Name("peer/pngtopam/4000x4000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dropBatch)->Name("explorer/drop_batch/100")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(explorerCopy)->Name("explorer/copy/1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cpCopy)->Name("peer/cp_r/1000")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
