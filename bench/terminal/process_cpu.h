// CPU time of the whole benchmark process, shared by the terminal's benchmarks.
#pragma once

#include <sys/resource.h>

namespace navo::plugins::terminal::bench {

// CPU time of every thread of the process (not of its children), in ms.
inline double ProcessCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace navo::plugins::terminal::bench
