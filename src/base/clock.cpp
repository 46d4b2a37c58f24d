/*
 * Provides a real clock and a manually advanced fake one behind the same interface, plus
 * conversion between wall times and text. The formatters split a time into floored seconds and
 * nanoseconds, let the C library produce the civil fields, and use day arithmetic to work out the
 * local offset. Parsing goes the other way with that same day arithmetic and never consults the
 * local zone. The fake clock's time, sleepers and wakeups share one mutex and condition variable.
 */
#include "base/clock.h"

#include <cstdint>
#include <ctime>
#include <thread>

#include <fmt/format.h>

namespace base {

namespace {

class SystemClock final : public Clock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }
  Instant Monotonic() override { return std::chrono::steady_clock::now(); }
  bool SleepFor(Duration d, std::stop_token stop) override {
    // A zero or negative duration doesn't wait, but still reports a stop that was already
    // requested.
    if (d <= Duration::zero()) return !stop.stop_requested();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // Nothing notifies the variable: only the deadline or a stop request ends the wait.
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
  }
};

// Splits a wall time into whole seconds and nanoseconds (floor, also before 1970).
void SplitTime(Clock::WallTime t, std::time_t& secs, int64_t& nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t s = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // with 999999999 ns, which keeps nanos within 0 to 999999999.
  if (rem < 0) {
    rem += 1000000000;
    --s;
  }
  secs = static_cast<std::time_t>(s);
  nanos = rem;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no later month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and
  // doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool UtcTime(std::time_t secs, std::tm& tm) {
#ifdef _WIN32
  return gmtime_s(&tm, &secs) == 0;
#else
  return gmtime_r(&secs, &tm) != nullptr;
#endif
}

}  // namespace

// False means the time could not be converted. The two platform calls take their arguments in
// opposite order and signal success differently.
bool LocalTime(std::time_t secs, std::tm& tm) {
#ifdef _WIN32
  return localtime_s(&tm, &secs) == 0;
#else
  return localtime_r(&secs, &tm) != nullptr;
#endif
}

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

// The monotonic time starts at one hour whatever the wall start is; the two only share the steps
// made by Advance.
FakeClock::FakeClock(WallTime start) : wall_(start), mono_(Instant(std::chrono::hours(1))) {}

Clock::WallTime FakeClock::Now() {
  std::lock_guard lock(mu_);
  return wall_;
}

Clock::Instant FakeClock::Monotonic() {
  std::lock_guard lock(mu_);
  return mono_;
}

bool FakeClock::SleepFor(Duration d, std::stop_token stop) {
  std::unique_lock lock(mu_);
  // The deadline is computed and registered under the lock, so an Advance cannot slip in between.
  // With d of zero or less it is already reached and the call returns true, even if a stop was
  // requested.
  const Instant deadline = mono_ + d;
  auto mine = deadlines_.insert(deadline);
  cv_.notify_all();  // lets a test wait for a sleeper to arrive
  bool reached = cv_.wait(lock, stop, [&] { return mono_ >= deadline; });
  // Erases by iterator, so another sleeper with an equal deadline keeps its entry.
  deadlines_.erase(mine);
  cv_.notify_all();
  return reached;
}

// Both times move under one lock, so a waking sleeper sees the complete step; each then checks its
// own deadline again.
void FakeClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  mono_ += d;
  cv_.notify_all();
}

int FakeClock::Sleepers() {
  std::lock_guard lock(mu_);
  // Deadlines are sorted: those after the current time are the ones still asleep.
  return static_cast<int>(std::distance(deadlines_.upper_bound(mono_), deadlines_.end()));
}

std::string FormatLogTime(Clock::WallTime t) {
  std::time_t secs;
  int64_t nanos;
  SplitTime(t, secs, nanos);
  std::tm tm{};
  LocalTime(secs, tm);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatRFC3339Nano(Clock::WallTime t) {
  std::time_t secs;
  int64_t nanos;
  SplitTime(t, secs, nanos);
  std::tm tm{};
  if (!LocalTime(secs, tm)) return FormatRFC3339Nano(t, 0);
  // The zone's offset at that instant: local civil time read as if it were UTC, minus the time.
  int64_t local = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                static_cast<unsigned>(tm.tm_mday)) *
                      86400 +
                  tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  // For a zone two hours ahead, second 0 reads as 02:00 local, so local is 7200 and the offset is
  // 7200.
  return FormatRFC3339Nano(t, static_cast<int>(local - static_cast<int64_t>(secs)));
}

std::string FormatRFC3339Nano(Clock::WallTime t, int utc_offset_seconds) {
  std::time_t secs;
  int64_t nanos;
  SplitTime(t, secs, nanos);
  // Shifting the seconds and then formatting as UTC yields the civil time of the offset. The
  // nanoseconds are unaffected because the offset is whole seconds.
  secs += utc_offset_seconds;
  std::tm tm{};
  UtcTime(secs, tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Nine digits keep the leading zeros, then trailing ones are dropped: 500000000 becomes ".5"
    // and 1000 becomes ".000001".
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (utc_offset_seconds == 0) {
    out += "Z";
  } else {
    // The sign is taken off before dividing so both parts print positive: -12600 seconds is -210
    // minutes, printed as "-03:30".
    int off = utc_offset_seconds / 60;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02}:{:02}", sign, off / 60, off % 60);
  }
  return out;
}

// On failure `out` is left as it was, since it is assigned only after the whole text has been
// accepted.
bool ParseRFC3339(std::string_view s, Clock::WallTime& out) {
  auto digits = [&](size_t pos, size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  // Twenty characters are the 19 of date and time plus at least one for the zone, so the fixed
  // indexes after the size check stay in bounds.
  if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
      !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(11, 2, hour) || s[13] != ':' ||
      !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  // February is allowed 29 days in the table, so the leap rule is applied here: 2000 passes, 1900
  // does not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first digit is worth 100000000 ns, so ".25" gives 250000000. After nine digits scale is
    // 0, and further digits are accepted without effect.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return false;
    }
    // The offset is subtracted below, since the text holds local time: 12:00 at +02:00 is 10:00
    // UTC.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != s.size()) return false;
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  out = Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
  return true;
}

int64_t SaturatingNanos(int64_t secs, int64_t nanos) {
  int64_t whole = 0, sum = 0;
  // Either step may overflow: 9223372036 s fits by itself, but adding 900000000 ns exceeds the
  // range and gives INT64_MAX. If the product alone overflows, the result is clamped even when
  // nanos has the opposite sign.
  if (__builtin_mul_overflow(secs, int64_t{1000000000}, &whole) ||
      __builtin_add_overflow(whole, nanos, &sum)) {
    return secs < 0 || (secs == 0 && nanos < 0) ? INT64_MIN : INT64_MAX;
  }
  return sum;
}

}  // namespace base
