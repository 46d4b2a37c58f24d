// The editor view's frames in a head-less window at 1920 x 1080 (build, layout and the display
// list; the software rasterizer is left out, as every figure here is the UI thread's share):
//
//   keystroke_frame/50k   one typed character at the end of a 50,000-character line, then the
//                         frame that shows it (goal: 4 ms)
//   page_frames/200k      a 200,000-line C file paged from top to bottom one viewport a frame;
//                         the time of the whole walk and, as a counter, per frame
//   peer: vim             the same paging in `vim -u NONE -i NONE -n -c 'syntax on'` is not run
//                         here (it needs a pseudo-terminal driver); see the report.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "base/file.h"
#include "base/path.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/theme/theme.h"
#include "oskel/editor/editor_view.h"

namespace {

using namespace oskel::editor;
namespace ui = navo::ui;

struct BenchHost : ui::Host {
  ui::HostSize sz{1920, 1080, 1};
  ui::HostSize size() override { return sz; }
};

// A window showing one document's view.
struct ViewWindow {
  BenchHost host;
  base::FakeClock clock;
  ui::SystemTextMeasurer measurer{&navo::text::System::Shared()};
  DocumentPtr doc;
  ui::Engine e{
      [this](ui::Context& c) { ui::Box(c).Size(1920, 1080).Children([&] { editorViewBody(c, *doc); }); },
      &host, &clock};

  ViewWindow(const std::string& name, const std::string& text) {
    const std::string dir = base::TempDir() + "/pelko-bench-view";
    (void)base::MakeDirAll(dir);
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    auto r = Open(dir, path, [] {});
    if (!r) return;
    doc = *r;
    oskel::settings::Prefs p;
    p.FontFamily = "DejaVu Sans Mono";
    p.FontSize = 13;
    p.FontWeight = 400;
    p.LineHeight = 1.55f;
    doc->Configure(p);
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.measurer = &measurer;
    e.themeState.theme = ui::DarkTheme();
    frame();
    frame();
  }
  void frame() {
    clock.Advance(std::chrono::milliseconds(16));
    e.runFrame();
  }
};

void keystrokeFrame(benchmark::State& state) {
  std::string text = "int x = 0;\n" + std::string(50'000, 'a') + "\nreturn;\n";
  ViewWindow w("long.c", text);
  if (!w.doc) {
    state.SkipWithError("open failed");
    return;
  }
  const int64_t end = w.doc->Snapshot().LineRange(1).second;
  w.doc->Select(end, end);
  w.frame();
  for (auto _ : state) {
    w.doc->InsertText("b");
    w.frame();
  }
}

std::string cFile(int64_t lines) {
  std::string s;
  s.reserve(size_t(lines) * 40);
  for (int64_t i = 0; i < lines; ++i) {
    if (i % 20 == 0) {
      s += "static int function_" + std::to_string(i) + "(int a, int b) {\n";
    } else if (i % 20 == 19) {
      s += "}\n";
    } else {
      s += "  int v" + std::to_string(i) + " = a * b + " + std::to_string(i) + "; /* note */\n";
    }
  }
  return s;
}

void pageFrames(benchmark::State& state) {
  ViewWindow w("big.c", cFile(200'000));
  if (!w.doc) {
    state.SkipWithError("open failed");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    w.doc->view().scrollY = 0;
    w.doc->view().vscroll.Y = 0;
    w.frame();
    const float page = 1080 - 2 * w.doc->view().font.lineH;
    float y = 0;
    while (w.doc->view().vscroll.Y + 1 < w.doc->view().vscroll.MaxY || y == 0) {
      y += page;
      w.doc->view().scrollY = y;
      w.doc->view().vscroll.Y = y;
      w.frame();
      ++frames;
      if (y > 200'000 * 40.0f) break;
    }
  }
  state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
  state.counters["per_frame"] = benchmark::Counter(
      double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(keystrokeFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(pageFrames)->Unit(benchmark::kMillisecond)->Iterations(1);
