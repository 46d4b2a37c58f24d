// CPU time of the whole benchmark process and of one thread, shared by the terminal's benchmarks.
#pragma once

#include <sys/resource.h>

namespace navo::plugins::terminal::bench {

// User and system CPU time of getrusage's `who`, in ms.
inline double RusageMs(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// CPU time of every thread of the process (not of its children), in ms.
inline double ProcessCpuMs() { return RusageMs(RUSAGE_SELF); }

// CPU time of the calling thread, in ms: what one thread's work cost, whatever else the machine
// ran meanwhile.
inline double ThreadCpuMs() { return RusageMs(RUSAGE_THREAD); }

}  // namespace navo::plugins::terminal::bench
