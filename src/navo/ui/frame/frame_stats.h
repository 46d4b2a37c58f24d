// Frame statistics of one window: when "NAVO_FRAME_STATS" switches them on, every frame is
// measured in four phases (build, layout, paint, present) and a frame that took at least the
// threshold is logged with the process's allocation activity during it.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "base/clock.h"

namespace navo::ui {

struct Engine;

// The five process counters read around a frame, all cumulative since the process started:
// heap objects allocated, small objects allocated in combined blocks, heap bytes allocated,
// completed collection cycles, and seconds allocating threads spent assisting the collector.
using ProcessCounters = std::array<double, 5>;

// Installs the source of the process counters (before any window exists). Without one every
// counter reads 0: the C++ allocator keeps no cumulative counts, and there is no collector.
// An empty function restores that.
void SetProcessCounterSource(std::function<ProcessCounters()> source);

class FrameStats {
 public:
  // The names of the five counters, in counter order.
  static const std::array<std::string, 5>& CounterNames();

  // clock gives the monotonic time of the measurements (not the engine's frame clock).
  explicit FrameStats(std::chrono::nanoseconds threshold, base::Clock& clock = base::RealClock());

  // Start of a frame: reads the counters and the text system's layout count, clears the laps
  // and the pass count.
  void begin(Engine& e);
  // Charges the time since the last lap (or begin) to phase 0 build, 1 layout, 2 paint or
  // 3 present.
  void lap(int phase);
  // End of a frame: logs the frame when it took at least the threshold and returns the line
  // logged (empty when nothing was).
  std::string end(Engine& e);
  // The five counters now.
  ProcessCounters read() const;

  std::chrono::nanoseconds threshold;
  int passes = 0;  // build passes of the frame; 0 for a frame that only painted again
  std::array<std::chrono::nanoseconds, 4> laps{};

 private:
  base::Clock* clock_;
  base::Clock::Instant start_{}, last_{};
  ProcessCounters before_{};
  uint64_t layouts_ = 0;
};

}  // namespace navo::ui
