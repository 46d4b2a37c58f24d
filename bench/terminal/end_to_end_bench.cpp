// The terminal view end to end, beside its peers in the same run:
//   - throughput: `cat` of 100 MB of coloured source and `seq 1 5000000` through a real forkpty
//     into a 240 x 67 view that paints at most 60 frames a second (EndToEnd/<stream>), against
//     the VT library's own parse loop on the same bytes (VtLib/<stream>: 64 KiB writes, each
//     followed by the render state's update and a walk of the dirty rows' cells), libvterm's
//     screen (Libvterm/<stream>) and the pty alone (Pty/<stream>: the same program on a bare
//     forkpty whose master is only read, in 64 KiB buffers, and thrown away); the end-to-end
//     counters vsVtLib, vsLibvterm and vsPty are the ratios; NoPty/<stream> is the view's own
//     path without the pty (the bytes fed from a thread while the view paints at 60 Hz);
//   - latency: a key given to the view until the byte's read returned on the far side of the
//     pty, stamped there by the reading program (key_reader.h), p50 and p99 over 10,000 keys
//     (view_p50_us and view_p99_us: the view's share, until the write to the pty returned;
//     write_p50_us and write_p99_us on the bare pty: that write alone),
//     beside the same program on a bare pty (KeyLatency/BarePty...), the writing thread and the
//     reader pinned to the two least busy CPUs (the ui_cpu and reader_cpu counters);
//   - memory: the view's own storage beyond the emulator at 240 x 67, with an empty and with a
//     full shaping cache.
//
// The pty is the ceiling of the throughput: on Linux the writing program spends its time in the
// line discipline (output processing of every byte, a work item queued per chunk) and the
// master hands out a couple of kilobytes per read (seq, line-buffered on a terminal, makes one
// write per line), so Pty/<stream> ran at 0.4 to 0.65 of VtLib/<stream> on the Linux 6.18
// machine this was measured on, for either stream, whatever reads it. A terminal behind a pty
// therefore cannot reach 0.9 of the library's own parse rate there: the Pty rows show the
// ceiling (their vsVtLib counter), EndToEnd's vsPty how close the view comes to it and NoPty's
// vsVtLib what the view's path reaches when the pty is out of the way.
//
// The pty is the floor of the latency too: a write to the master only queues the byte for a
// kernel worker, which hands it to the line discipline and wakes the reader, two wake-ups on
// other CPUs. On the same machine the view's share was the write(2) itself and about a
// microsecond more (its write_ twin on the bare pty), and the worker, when the scheduler put it
// on the writer's CPU, delayed that write's return by some 13 us; pinning the writer and the
// reader to one CPU made every sample pay that, hence two CPUs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "bench/support/vt_peers.h"
#include "bench/terminal/key_reader.h"
#include "bench/terminal/process_cpu.h"
#include "tests/navo/plugins/terminal/silent_stream.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/node.h"

namespace navo::plugins::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCols = 240, kRows = 67;

// ---- streams ----

// This repository's C++ sources with keywords, strings, numbers and comments coloured, as a
// highlighter piped to `cat` prints them, repeated up to 100 MB.
const std::string& ColouredSource() {
  static const std::string s = [] {
    const std::string out = benchvt::ColouredSource(NAVO_BENCH_SOURCE_DIR);
    std::string all;
    all.reserve(100u << 20);
    while (all.size() < (100u << 20)) all += out;
    all.resize(100u << 20);
    return all;
  }();
  return s;
}

// What `seq 1 5000000` prints.
const std::string& SeqOutput() {
  static const std::string s = [] {
    std::string out;
    for (int i = 1; i <= 5000000; ++i) out += std::to_string(i) + "\n";
    return out;
  }();
  return s;
}

// The bytes the emulator receives for a stream: the pty turns each "\n" into "\r\n".
std::string OnTheWire(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string& Wire(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  return cache.emplace(name, OnTheWire(name == "cat_source" ? ColouredSource() : SeqOutput())).first->second;
}

std::map<std::string, double>& PeerRates() {
  static std::map<std::string, double> m;
  return m;
}

// ---- peers ----

// Also the CPU time per MB of its one thread, for NoPty's feeding thread to compare with.
void VtLib(benchmark::State& state, const std::string& name) {
  const std::string& s = Wire(name);
  auto start = Clock::now();
  double cpu0 = bench::ThreadCpuMs();
  benchvt::FeedVtLib(state, s, kCols, kRows);
  double mb = static_cast<double>(state.iterations()) * static_cast<double>(s.size()) / 1e6;
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  PeerRates()["VtLib/" + name] = mb * 1e6 / secs;
  PeerRates()["VtLibCpu/" + name] = (bench::ThreadCpuMs() - cpu0) / mb;
  state.counters["cpuMsPerMB"] = PeerRates()["VtLibCpu/" + name];
}

void Libvterm(benchmark::State& state, const std::string& name) {
  const std::string& s = Wire(name);
  auto start = Clock::now();
  benchvt::FeedLibvterm(state, s, kCols, kRows);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  PeerRates()["Libvterm/" + name] =
      static_cast<double>(state.iterations()) * static_cast<double>(s.size()) / secs;
}

// The ceiling a pty sets: the same program's output read through a bare forkpty and thrown away.
std::vector<std::string> CommandOf(const std::string& name);

void Pty(benchmark::State& state, const std::string& name) {
  std::vector<std::string> argv = CommandOf(name);
  std::vector<char> buf(1 << 16);
  int64_t bytes = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    int fd = -1;
    winsize ws{static_cast<unsigned short>(kRows), static_cast<unsigned short>(kCols), 0, 0};
    pid_t pid = ::forkpty(&fd, nullptr, nullptr, &ws);
    if (pid == 0) {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    while (true) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      bytes += n;
    }
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  double rate = static_cast<double>(bytes) / secs;
  PeerRates()["Pty/" + name] = rate;
  state.SetBytesProcessed(bytes);
  if (double peer = PeerRates()["VtLib/" + name]; peer > 0) state.counters["vsVtLib"] = rate / peer;
}

// ---- the view ----

// A head-less window whose element is sized to hold 240 x 67 cells of DejaVu Sans Mono 13.
struct Window {
  base::FakeClock clock;
  std::shared_ptr<Terminal> term;
  ViewState* v = nullptr;
  ui::Node* node = nullptr;
  float w = 1000, h = 800;
  std::unique_ptr<ui::Engine> e;

  explicit Window(Options o) {
    setenv("NAVO_GHOSTTY_VT", NAVO_BENCH_VTLIB, 1);
    if (!Load()) std::abort();
    o.Font.Family = "DejaVu Sans Mono";
    o.Font.Size = 13;
    auto t = Terminal::New(std::move(o));
    if (!t) std::abort();
    term = *t;
    e = std::make_unique<ui::Engine>(
        [this](ui::Context& c) {
          node = View(c, *term).Size(w, h).resolve();
          v = term->viewOf(c);
        },
        nullptr, &clock);
    e->themeState.themeOK = e->themeState.darkKnown = e->themeState.prefsKnown = true;
    frame();
    // Size the element to the grid: the insets (6 and 4 units) around kCols x kRows cells.
    w = (2 * v->ox + kCols * v->cellW) / v->scale;
    h = (2 * v->oy + kRows * v->cellH) / v->scale;
    frame();
  }
  ~Window() { (void)term->Close(); }
  void frame() { e->runFrame(w, h, 1); }
};

void EndToEnd(benchmark::State& state, const std::string& name) {
  std::vector<std::string> command = CommandOf(name);
  size_t bytes = Wire(name).size();
  int64_t frames = 0;
  double secs = 0, cpu = 0;
  for (auto _ : state) {
    Options o;
    o.Command = command;
    o.Env = {"LANG=C.UTF-8"};
    Window w(o);  // the first frame gives the size, which starts the program
    double cpu0 = bench::ProcessCpuMs();
    auto start = Clock::now();
    auto next = start;
    // At most 60 frames a second while the program writes, and one more at its end.
    while (!w.term->Done()) {
      next += std::chrono::microseconds(16667);
      w.term->WaitDone(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
      w.frame();
      ++frames;
    }
    w.frame();
    secs += std::chrono::duration<double>(Clock::now() - start).count();
    cpu += bench::ProcessCpuMs() - cpu0;
    if (w.term->Size() != std::make_pair(kCols, kRows)) state.SkipWithError("the grid is not 240 x 67");
  }
  double rate = static_cast<double>(state.iterations()) * static_cast<double>(bytes) / secs;
  state.counters["MB/s"] = rate / 1e6;
  state.counters["fps"] = static_cast<double>(frames) / secs;
  // The CPU time the view's process spent per MB shown (its reader, parser and UI threads; the
  // program is another process): what the pty's own ceiling on the rate leaves to compare.
  state.counters["cpuMsPerMB"] =
      cpu / (static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e6);
  if (double peer = PeerRates()["VtLib/" + name]; peer > 0) state.counters["vsVtLib"] = rate / peer;
  if (double peer = PeerRates()["Libvterm/" + name]; peer > 0) state.counters["vsLibvterm"] = rate / peer;
  if (double peer = PeerRates()["Pty/" + name]; peer > 0) state.counters["vsPty"] = rate / peer;
}

// The p50, p90 and p99 of a run's samples (in microseconds) as counters named with a prefix.
void Percentiles(benchmark::State& state, std::vector<double>& us, const std::string& prefix) {
  std::sort(us.begin(), us.end());
  state.counters[prefix + "p50_us"] = us[us.size() / 2];
  state.counters[prefix + "p90_us"] = us[us.size() * 9 / 10];
  state.counters[prefix + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The view's own path without the pty: the same bytes fed in 64 KiB writes from a second
// thread, as the reader's parser thread feeds them (slices under the state lock), while the UI
// thread paints at most 60 frames a second. What the view would reach if the pty kept up; on a
// loaded machine the feeding thread's CPU time per MB (feedCpuMsPerMB, beside VtLib's
// cpuMsPerMB) says more than the rate, which then depends on the cores the threads get.
void NoPty(benchmark::State& state, const std::string& name) {
  const std::string& s = Wire(name);
  double secs = 0, feedCpu = 0;
  for (auto _ : state) {
    Options o;
    o.Conn = std::make_shared<testing::SilentStream>();
    Window w(o);
    std::atomic<bool> fed{false};
    auto start = Clock::now();
    std::jthread feeder([&] {
      double cpu0 = bench::ThreadCpuMs();
      for (size_t at = 0; at < s.size(); at += 65536) w.term->Feed(std::string_view(s).substr(at, 65536));
      feedCpu += bench::ThreadCpuMs() - cpu0;
      fed.store(true);
      fed.notify_one();
    });
    auto next = start;
    while (!fed.load()) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      w.frame();
    }
    feeder.join();
    w.frame();
    secs += std::chrono::duration<double>(Clock::now() - start).count();
  }
  double mb = static_cast<double>(state.iterations()) * static_cast<double>(s.size()) / 1e6;
  double rate = mb * 1e6 / secs;
  state.counters["MB/s"] = rate / 1e6;
  state.counters["feedCpuMsPerMB"] = feedCpu / mb;
  if (double peer = PeerRates()["VtLib/" + name]; peer > 0) state.counters["vsVtLib"] = rate / peer;
}

// The benchmark binary itself, run as the key reader on a pty's slave side (key_reader.h): a
// static initialiser, so the reader starts before anything else the binary would set up.
const bool kIsKeyReader = [] {
  if (const char* fifo = std::getenv(bench::kKeyReaderFifo)) {
    const char* cpu = std::getenv(bench::kKeyReaderCpu);
    bench::RunKeyReader(fifo, cpu != nullptr ? std::atoi(cpu) : -1);
  }
  return false;
}();

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Nanoseconds on the clock the key reader stamps with.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One key's stamp from the reader; false if the reader is gone or sent another byte.
bool ReadStamp(int fd, bench::KeyStamp& s) {
  char* at = reinterpret_cast<char*>(&s);
  for (size_t got = 0; got < sizeof s;) {
    ssize_t n = ::read(fd, at + got, sizeof s - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return s.c == 'a';
}

// The key reader as the program, with `busy` also printing 2 MB of coloured source again and
// again from the same shell, and the FIFO made fresh. Empty on failure.
struct KeyProgram {
  std::string fifo, source;
  std::vector<std::string> command, env;
  KeyProgram(const std::string& name, bool busy, int readerCpu) {
    auto tmp = std::filesystem::temp_directory_path();
    fifo = (tmp / ("navo-terminal-bench-" + name)).string();
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
      fifo.clear();
      return;
    }
    env = {std::string(bench::kKeyReaderFifo) + "=" + fifo,
           std::string(bench::kKeyReaderCpu) + "=" + std::to_string(readerCpu), "READER=" + SelfPath()};
    command = {SelfPath()};
    if (busy) {
      source = (tmp / ("navo-terminal-bench-" + name + "-output")).string();
      std::ofstream(source, std::ios::binary) << ColouredSource().substr(0, 2u << 20);
      env.push_back("SRC=" + source);
      command = {"/bin/sh", "-c", "(while :; do cat \"$SRC\"; done) & exec \"$READER\""};
    }
  }
  ~KeyProgram() {
    if (!fifo.empty()) ::unlink(fifo.c_str());
    if (!source.empty()) std::filesystem::remove(source);
  }
};

// Each iteration gives the view one key ("a" pressed, its text, released) and waits for the
// reader's stamp: the time from the key to the byte read on the pty's slave side. The UI thread
// and the reader run on the two least busy CPUs (key_reader.h). With `busy`, the program also
// prints coloured source without pause the whole time, so each key meets the emulator parsing
// output.
void KeyLatency(benchmark::State& state, bool busy) {
  auto [uiCpu, readerCpu] = bench::IdleCpus();
  KeyProgram prog(busy ? "keys-busy" : "keys", busy, readerCpu);
  if (prog.fifo.empty()) {
    state.SkipWithError("mkfifo");
    return;
  }
  Options o;
  o.Command = prog.command;
  o.Env = prog.env;
  Window w(o);
  int fd = ::open(prog.fifo.c_str(), O_RDONLY);  // waits for the reader, in raw mode by then
  // The UI thread only: the terminal's own threads are running already and keep their CPUs.
  bench::ScopedPin pin(uiCpu);
  std::vector<double> us, view;
  us.reserve(state.max_iterations);
  view.reserve(state.max_iterations);
  auto key = [&](platform::SurfaceEventKind kind) {
    platform::SurfaceEvent ev;
    ev.Kind = kind;
    ev.Key = static_cast<platform::Key>(ui::Key::kA);
    ev.PhysicalKey = ev.Key;
    if (kind == platform::SurfaceEventKind::Text) ev.Text = "a";
    w.e->event(ev);
  };
  // Focus the element so that keys reach it.
  w.e->focusState.focused = w.node->id;
  w.frame();
  for (auto _ : state) {
    int64_t t0 = NowNs();
    key(platform::SurfaceEventKind::KeyDown);
    key(platform::SurfaceEventKind::Text);
    view.push_back(static_cast<double>(NowNs() - t0) / 1e3);
    bench::KeyStamp s;
    if (!ReadStamp(fd, s)) {
      state.SkipWithError("the program did not read the key");
      break;
    }
    key(platform::SurfaceEventKind::KeyUp);
    state.SetIterationTime(static_cast<double>(s.ns - t0) / 1e9);
    us.push_back(static_cast<double>(s.ns - t0) / 1e3);
  }
  ::close(fd);
  state.counters["ui_cpu"] = uiCpu;
  state.counters["reader_cpu"] = readerCpu;
  if (us.empty()) return;
  Percentiles(state, us, "");
  // The view's share: the key's events until its bytes were written to the pty (the lock,
  // the encoder and the write itself); the rest is the pty and the program, as the bare peer.
  Percentiles(state, view, "view_");
}

// The peer of KeyLatency in the same run: the same reader on a bare forkpty, the byte written
// straight to the master from a thread pinned as the view's UI thread; what is left is the pty
// and the scheduler, the floor under the view. With `busy`, the peer of KeyLatency/UnderOutput:
// the program prints the same coloured source without pause, and a thread drains the master and
// throws the output away, as the view's reader would without parsing or painting it.
void KeyLatencyBarePty(benchmark::State& state, bool busy) {
  auto [uiCpu, readerCpu] = bench::IdleCpus();
  KeyProgram prog(busy ? "keys-bare-busy" : "keys-bare", busy, readerCpu);
  if (prog.fifo.empty()) {
    state.SkipWithError("mkfifo");
    return;
  }
  int master = -1;
  winsize ws{static_cast<unsigned short>(kRows), static_cast<unsigned short>(kCols), 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    for (const std::string& e : prog.env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : prog.command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The drain ends when every holder of the terminal is gone (the read fails).
  std::jthread drain;
  if (busy) {
    drain = std::jthread([master] {
      std::vector<char> b(1 << 16);
      while (::read(master, b.data(), b.size()) > 0) {
      }
    });
  }
  int fd = ::open(prog.fifo.c_str(), O_RDONLY);  // waits for the reader, in raw mode by then
  bench::ScopedPin pin(uiCpu);
  std::vector<double> us, wrote;
  us.reserve(state.max_iterations);
  wrote.reserve(state.max_iterations);
  for (auto _ : state) {
    int64_t t0 = NowNs();
    char c = 'a';
    bench::KeyStamp s;
    bool ok = ::write(master, &c, 1) == 1;
    wrote.push_back(static_cast<double>(NowNs() - t0) / 1e3);
    if (!ok || !ReadStamp(fd, s)) {
      state.SkipWithError("the program did not read the key");
      break;
    }
    state.SetIterationTime(static_cast<double>(s.ns - t0) / 1e9);
    us.push_back(static_cast<double>(s.ns - t0) / 1e3);
  }
  ::close(fd);
  // The program's whole group (the printing loop with it), then the drain, then the master.
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (drain.joinable()) drain.join();
  ::close(master);
  state.counters["ui_cpu"] = uiCpu;
  state.counters["reader_cpu"] = readerCpu;
  if (us.empty()) return;
  Percentiles(state, us, "");
  // The write to the master alone, the part of the view's share (view_) that is the pty's.
  Percentiles(state, wrote, "write_");
}

// The view's storage beyond the emulator: row caches, the shaping cache with its placed runs,
// the encoders' wrappers and the scratch of the row build.
void ViewMemory(benchmark::State& state) {
  Options o;
  o.Conn = std::make_shared<testing::SilentStream>();
  Window w(o);
  w.v->shaped.clear();
  w.frame();
  size_t empty = w.v->bytes();
  // Fill the shaping cache with what `cat` of coloured source shows, a screen at a time.
  const std::string& src = Wire("cat_source");
  for (size_t at = 0; at < src.size() && w.v->shaped.size() < w.v->shaped.capacity(); at += 16384) {
    w.term->Feed(std::string_view(src).substr(at, 16384));
    w.frame();
  }
  size_t full = w.v->bytes();
  for (auto _ : state) benchmark::DoNotOptimize(w.v->bytes());
  state.counters["emptyCacheKB"] = static_cast<double>(empty) / 1024;
  state.counters["fullCacheKB"] = static_cast<double>(full) / 1024;
  state.counters["entries"] = static_cast<double>(w.v->shaped.size());
}

// The file `cat` prints in the cat_source runs, written on first use and removed at exit.
const std::string& SourceFile() {
  struct File {
    std::string path = (std::filesystem::temp_directory_path() / "navo-terminal-bench-source.txt").string();
    File() { std::ofstream(path, std::ios::binary) << ColouredSource(); }
    ~File() { std::filesystem::remove(path); }
  };
  static const File f;
  return f.path;
}

std::vector<std::string> CommandOf(const std::string& name) {
  if (name == "seq") return {"seq", "1", "5000000"};
  return {"cat", SourceFile()};
}

void Register() {
  for (const char* name : {"cat_source", "seq"}) {
    benchmark::RegisterBenchmark((std::string("VtLib/") + name).c_str(), VtLib, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark((std::string("Pty/") + name).c_str(), Pty, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("NoPty/") + name).c_str(), NoPty, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Libvterm/") + name).c_str(), Libvterm, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark((std::string("EndToEnd/") + name).c_str(), EndToEnd, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("KeyLatency/BarePty", KeyLatencyBarePty, false)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(10000);
  benchmark::RegisterBenchmark("KeyLatency/BarePty/UnderOutput", KeyLatencyBarePty, true)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(10000);
  benchmark::RegisterBenchmark("KeyLatency", KeyLatency, false)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(10000);
  benchmark::RegisterBenchmark("KeyLatency/UnderOutput", KeyLatency, true)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(10000);
  benchmark::RegisterBenchmark("ViewMemory", ViewMemory)->Iterations(1);
}

const bool registered = (Register(), true);

}  // namespace
}  // namespace navo::plugins::terminal
