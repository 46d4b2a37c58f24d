// The editor view's frames in a head-less window at 1920 x 1080 (build, layout and the display
// list; the software rasterizer is left out, as every figure here is the UI thread's share):
//
//   keystroke_frame/50k   one typed character at the end of a 50,000-character line, then the
//                         frame that shows it (goal: 4 ms)
//   page_frames/200k      a 200,000-line C file paged from top to bottom one viewport a frame;
//                         the time of the whole walk and, as a counter, per frame
//   view_memory/200k      the heap a second view of the 200,000-line file costs once it has shown
//                         its first frames and been paged to the end (goal: at most 1 MB)
//   peer_vim/page/200k    the same file in `vim -u NONE -i NONE -n -c 'syntax on'` on a 240 x 67
//                         pseudo-terminal, given Ctrl+F until it prints the file's last line, one
//                         key at a time once the screen of the previous one has arrived (Vim does
//                         not redraw while keys are waiting); the time is Vim's own CPU time, so
//                         that the waits for its output do not count (goal: page_frames at most 1.0x)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
#include "support/temp_dir.h"

namespace {

// This program's scratch folder, made on first use and removed with everything in it when the
// program ends (a function-local static's destructor), so that a run leaves nothing behind.
const std::string& viewDir() {
  static const support::TempDir dir{"pelko-bench-view-*"};
  return dir.Path();
}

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
    const std::string dir = viewDir();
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

// The last line of the file, found nowhere else in it.
constexpr const char* kLastLine = "/* the last line of the file */";

std::string cFile(int64_t lines) {
  std::string s;
  s.reserve(size_t(lines) * 40);
  for (int64_t i = 0; i + 1 < lines; ++i) {
    if (i % 20 == 0) {
      s += "static int function_" + std::to_string(i) + "(int a, int b) {\n";
    } else if (i % 20 == 19) {
      s += "}\n";
    } else {
      s += "  int v" + std::to_string(i) + " = a * b + " + std::to_string(i) + "; /* note */\n";
    }
  }
  return s + kLastLine + "\n";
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

void viewMemory(benchmark::State& state) {
  ViewWindow w("mem.c", cFile(200'000));
  if (!w.doc) {
    state.SkipWithError("open failed");
    return;
  }
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    DocumentPtr second = w.doc->Fork();
    DocumentPtr first = w.doc;
    w.doc = second;
    w.frame();
    w.frame();
    w.doc->view().scrollY = 200'000 * 40.0f;
    w.doc->view().vscroll.Y = 200'000 * 40.0f;
    w.frame();
    w.frame();
    bytes = double(mallinfo2().uordblks) - double(before);
    w.doc = first;
    w.frame();
    second->CloseView();
  }
  state.counters["view_bytes"] = bytes;
}

// Reads what the terminal has until it stays quiet for quietMs; the bytes read.
std::string drain(int fd, int quietMs) {
  std::string got;
  char buf[65536];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, quietMs);
    if (r <= 0) return got;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

void peerVimPage(benchmark::State& state) {
  const std::string dir = viewDir();
  (void)base::MakeDirAll(dir);
  const std::string path = dir + "/vim.c";
  std::ofstream(path, std::ios::binary) << cFile(200'000);
  int64_t pages = 0;
  for (auto _ : state) {
    winsize ws{};
    ws.ws_row = 67;
    ws.ws_col = 240;
    int fd = -1;
    pid_t pid = ::forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    if (pid == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::execlp("vim", "vim", "-u", "NONE", "-i", "NONE", "-n", "-c", "syntax on", path.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string screen = drain(fd, 300);  // the first screen
    bool last = false;
    for (int i = 0; i < 20'000 && !last; i++) {
      const char ctrlF = 0x06;
      if (::write(fd, &ctrlF, 1) != 1) break;
      ++pages;
      // One screen's output, then quiet: the page is drawn and Vim waits for the next key.
      screen = drain(fd, 20);
      last = screen.find(kLastLine) != std::string::npos;
    }
    const char quit[] = "\x1b:qa!\r";
    (void)::write(fd, quit, sizeof quit - 1);
    drain(fd, 100);
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) < 0) ::kill(pid, SIGKILL);
    ::close(fd);
    if (!last) {
      state.SkipWithError("vim never showed the last line");
      return;
    }
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    state.SetIterationTime(cpu);
  }
  state.counters["frames"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
  state.counters["per_frame"] = benchmark::Counter(
      double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(viewMemory)->Name("view_memory/200k")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(peerVimPage)
    ->Name("peer_vim/page/200k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(keystrokeFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(pageFrames)->Unit(benchmark::kMillisecond)->Iterations(1);
