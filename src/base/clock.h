// An injectable clock for the timed rules (debounces, ages, polls). Production code takes a
// `Clock&` (default `RealClock()`); tests pass a `FakeClock` and advance it by hand.
#pragma once

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace base {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using WallTime = std::chrono::system_clock::time_point;
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual WallTime Now() = 0;
  // Monotonic time for intervals.
  virtual Instant Monotonic() = 0;
  // Sleeps for d or until a stop request; false when stopped early.
  virtual bool SleepFor(Duration d, std::stop_token stop = {}) = 0;
};

Clock& RealClock();

// Nanoseconds since the Unix epoch of `secs` seconds plus `nanos` nanoseconds, saturated to the
// range of int64_t: file times past the year 2262 (or before 1677), which the file systems and
// hosts can report, become the largest (smallest) value instead of overflowing.
int64_t SaturatingNanos(int64_t secs, int64_t nanos);

// A clock that moves only when told to. SleepFor returns once Advance has moved the clock past
// the sleeper's deadline (or on a stop request).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1700000000)));
  WallTime Now() override;
  Instant Monotonic() override;
  bool SleepFor(Duration d, std::stop_token stop = {}) override;
  void Advance(Duration d);
  // Number of threads inside SleepFor whose deadline the clock has not reached yet. A sleeper that
  // an Advance woke no longer counts, even before its thread runs again, so a test that waits for
  // a sleeper before each Advance never advances past a tick that thread has not taken.
  int Sleepers();

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  WallTime wall_;
  Instant mono_;
  std::multiset<Instant> deadlines_;  // one per thread inside SleepFor
};

// "2006/01/02 15:04:05" of a wall time in local time.
std::string FormatLogTime(Clock::WallTime t);

// The local calendar time of a time_t, thread-safe on every platform; false when it has none.
bool LocalTime(std::time_t secs, std::tm& tm);
// RFC 3339 with nanoseconds as Go writes time.Time in JSON ("2006-01-02T15:04:05.999999999Z07:00"):
// trailing zeros of the fraction dropped (no fraction when it is zero), the local zone's offset
// as "+hh:mm" or "Z" when it is zero.
std::string FormatRFC3339Nano(Clock::WallTime t);
// The same in a fixed zone, `utc_offset_seconds` east of UTC (0 writes "Z").
std::string FormatRFC3339Nano(Clock::WallTime t, int utc_offset_seconds);
// Accepts "Z" or a "+hh:mm"/"-hh:mm" offset and any number of fraction digits.
bool ParseRFC3339(std::string_view text, Clock::WallTime& out);

}  // namespace base
