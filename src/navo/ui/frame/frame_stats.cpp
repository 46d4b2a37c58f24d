/*
 * Measures a frame between begin and end and turns a slow one into a single log line. begin stores
 * the starting readings, each lap charges the time since a shared mark to one phase and moves the
 * mark, and end subtracts the starting readings from fresh ones. The counter source is shared by
 * the whole process behind a mutex, while the readings belong to one FrameStats object.
 */
#include "navo/ui/frame/frame_stats.h"

#include <cmath>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

std::mutex& sourceMu() {
  static std::mutex mu;
  return mu;
}

std::function<ProcessCounters()>& counterSource() {
  static std::function<ProcessCounters()> source;
  return source;
}

// A duration as milliseconds with one decimal.
std::string millis(std::chrono::nanoseconds d) { return fmt::format("{:.1f}", static_cast<double>(d.count()) / 1e6); }

}  // namespace

void SetProcessCounterSource(std::function<ProcessCounters()> source) {
  std::lock_guard lock(sourceMu());
  counterSource() = std::move(source);
}

const std::array<std::string, 5>& FrameStats::CounterNames() {
  static const std::array<std::string, 5> names = {
      "heap/allocs:objects", "heap/tiny/allocs:objects", "heap/allocs:bytes", "gc/cycles/total:gc-cycles",
      "gc/assist:cpu-seconds"};
  return names;
}

FrameStats::FrameStats(std::chrono::nanoseconds t, base::Clock& clock) : threshold(t), clock_(&clock) {}

ProcessCounters FrameStats::read() const {
  std::function<ProcessCounters()> source;
  {
    // The lock covers only the copy, so a source that itself calls SetProcessCounterSource does
    // not deadlock.
    std::lock_guard lock(sourceMu());
    source = counterSource();
  }
  if (!source) return {};
  ProcessCounters c = source();
  // A counter that cannot be read counts as 0.
  for (double& v : c)
    if (!std::isfinite(v)) v = 0;
  return c;
}

void FrameStats::begin(Engine& e) {
  before_ = read();
  layouts_ = e.textSystem().LayoutsMade();
  laps = {};
  passes = 0;
  // The clock is read last, which keeps the cost of reading the counters out of the frame's time.
  start_ = last_ = clock_->Monotonic();
}

void FrameStats::lap(int phase) {
  base::Clock::Instant t = clock_->Monotonic();
  // Laps add up because a second layout round charges build again. A phase outside 0 to 3, such as
  // -1, only moves the mark, and its time ends up in "other".
  if (phase >= 0 && phase < 4) laps[static_cast<size_t>(phase)] += t - last_;
  last_ = t;
}

std::string FrameStats::end(Engine& e) {
  auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->Monotonic() - start_);
  // A fast frame returns before the second counter read and any formatting.
  if (total < threshold) return {};
  ProcessCounters after = read();
  ProcessCounters delta{};
  for (size_t i = 0; i < delta.size(); i++) delta[i] = after[i] - before_[i];
  // With a total of 20 ms and laps of 5, 4, 6 and 2, other is 3 ms.
  std::chrono::nanoseconds other = total - laps[0] - laps[1] - laps[2] - laps[3];
  std::string path = e.host->framePath();
  if (path.empty()) path = "not shown";
  std::string passText;
  if (passes == 0) {
    passText = " (painted again)";
  } else if (passes > 1) {
    passText = fmt::format(" ({} passes)", passes);
  }
  std::string gc = "no GC";
  if (delta[3] > 0 || delta[4] > 0) {
    // Seconds become whole nanoseconds for millis: 0.0025 s gives 2500000 ns, printed as 2.5.
    auto assist = std::chrono::nanoseconds(static_cast<int64_t>(delta[4] * 1e9));
    gc = fmt::format("GC: {:.0f} cycles ended, {} ms of assists", delta[3], millis(assist));
  }
  uint64_t layouts = e.textSystem().LayoutsMade() - layouts_;
  std::string line = fmt::format(
      "navo: frame {} took {} ms: build {}{}, layout {}, paint {}, present {} ({}), other {}; meanwhile the process "
      "made about {:.0f} allocations, {:.1f} KB, {} text layouts; {}",
      e.frame, millis(total), millis(laps[0]), passText, millis(laps[1]), millis(laps[2]), millis(laps[3]), path,
      millis(other), delta[0] + delta[1], delta[2] / 1024, layouts, gc);
  base::LogLine(line);
  return line;
}

}  // namespace navo::ui
