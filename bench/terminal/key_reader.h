// The far side of the key latency benchmarks: a program on the pty's slave side that stamps the
// moment each byte's blocking read returned, and the CPU pinning that keeps the scheduler's
// wake-ups out of the measured tail.
//
// Why stamp on the far side: reading the byte back through a FIFO (the program copies it there
// and the benchmark waits for it) adds a second wake-up, of the benchmark's thread, to every
// sample; on a loaded machine that hop alone reached milliseconds at p99. The program here
// reads its terminal with a blocking read, takes the monotonic clock the moment the read
// returns (the clock the benchmark's steady_clock reads) and only then reports the byte and
// its time through the FIFO, so the figure is the key until the byte was read on the pty.
//
// Why pin: the benchmark's thread (it writes to the master) and the program (it reads the
// slave) each go to one of the two least busy CPUs, measured over a quarter second before the
// run, so that neither waits behind another process's work for its turn.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace navo::plugins::terminal::bench {

// What the program sends back for each byte: the byte and when its read returned.
struct KeyStamp {
  int64_t ns = 0;  // CLOCK_MONOTONIC, as std::chrono::steady_clock on Linux
  char c = 0;
};

// The environment variables that make the benchmark binary the key reader: the FIFO to report
// to and the CPU to run on (-1 for any).
inline constexpr const char* kKeyReaderFifo = "NAVO_BENCH_KEY_READER";
inline constexpr const char* kKeyReaderCpu = "NAVO_BENCH_KEY_READER_CPU";

inline void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)::sched_setaffinity(0, sizeof set, &set);
}

// The key reader: raw mode on its terminal (standard input), the FIFO opened (which is what the
// benchmark waits for, so raw mode is in place before the first key), then one blocking read of
// one byte at a time, each stamped as it returns. Never returns.
[[noreturn]] inline void RunKeyReader(const char* fifo, int cpu) {
  PinTo(cpu);
  termios tio{};
  if (::tcgetattr(0, &tio) == 0) {
    ::cfmakeraw(&tio);
    (void)::tcsetattr(0, TCSANOW, &tio);
  }
  int out = ::open(fifo, O_WRONLY);
  if (out < 0) ::_exit(1);
  while (true) {
    char c = 0;
    if (::read(0, &c, 1) != 1) ::_exit(0);
    KeyStamp s;
    s.ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count();
    s.c = c;
    if (::write(out, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) ::_exit(1);
  }
}

// The two least busy CPUs this process may run on, over `window`: {benchmark thread, reader}.
// NAVO_BENCH_KEY_CPUS="a,b" chooses them instead.
inline std::pair<int, int> IdleCpus(std::chrono::milliseconds window = std::chrono::milliseconds(250)) {
  if (const char* e = std::getenv("NAVO_BENCH_KEY_CPUS")) {
    int a = -1, b = -1;
    char comma = 0;
    std::istringstream in(e);
    if (in >> a >> comma >> b) return {a, b};
  }
  auto sample = [] {
    std::vector<std::pair<uint64_t, uint64_t>> busyTotal;  // by CPU number
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      std::istringstream in(line.substr(3));
      size_t cpu = 0;
      in >> cpu;
      uint64_t v = 0, total = 0, idle = 0;
      for (int field = 0; in >> v; ++field) {
        total += v;
        if (field == 3 || field == 4) idle += v;  // idle and iowait
      }
      if (busyTotal.size() <= cpu) busyTotal.resize(cpu + 1);
      busyTotal[cpu] = {total - idle, total};
    }
    return busyTotal;
  };
  auto before = sample();
  std::this_thread::sleep_for(window);
  auto after = sample();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {-1, -1};
  std::vector<std::pair<double, int>> load;
  for (size_t cpu = 0; cpu < std::min(before.size(), after.size()); ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    uint64_t total = after[cpu].second - before[cpu].second;
    uint64_t busy = after[cpu].first - before[cpu].first;
    load.emplace_back(total == 0 ? 0.0 : static_cast<double>(busy) / static_cast<double>(total),
                      static_cast<int>(cpu));
  }
  std::sort(load.begin(), load.end());
  if (load.size() < 2) return {-1, -1};
  return {load[0].second, load[1].second};
}

// Pins the calling thread for its lifetime and gives its former CPUs back at the end.
class ScopedPin {
 public:
  explicit ScopedPin(int cpu) {
    ok_ = cpu >= 0 && ::sched_getaffinity(0, sizeof old_, &old_) == 0;
    if (ok_) PinTo(cpu);
  }
  ~ScopedPin() {
    if (ok_) (void)::sched_setaffinity(0, sizeof old_, &old_);
  }
  ScopedPin(const ScopedPin&) = delete;
  ScopedPin& operator=(const ScopedPin&) = delete;

 private:
  cpu_set_t old_{};
  bool ok_ = false;
};

}  // namespace navo::plugins::terminal::bench
