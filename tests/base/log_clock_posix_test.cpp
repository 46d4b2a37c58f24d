/*
 * Tests the RFC 3339 and log time formats, the fake and real clocks, and the log writer. Expected
 * times are built by At from Unix seconds, and ScopedTZ pins the zone where a result depends on
 * local time. The fake-clock tests start a thread in SleepFor and wait until Sleepers() counts it
 * before they advance time or request a stop, so the wake-up can't come before the sleep. TZ and
 * the log targets are shared by the whole process, so the tests put them back before they end.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "base/file.h"
#include "base/log.h"
#include "base/path.h"

namespace base {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Runs a body with TZ set, restoring the previous zone afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Copies the text, because the pointer from getenv may go stale once setenv changes the
    // variable.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the new TZ; local time conversions need not look at the variable
    // again by themselves.
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Holds no value when TZ was not set at all. The destructor must tell that from an empty TZ, as
  // the two can select different zones.
  std::optional<std::string> old_;
};

// Adds both parts before the cast, so a negative second with a positive fraction works: At(-1,
// 500000000) is half a second before the epoch.
Clock::WallTime At(int64_t secs, int64_t nanos = 0) {
  return Clock::WallTime(duration_cast<Clock::WallTime::duration>(seconds(secs) + nanoseconds(nanos)));
}

TEST(Clock, RFC3339Nano) {
  // 2024-01-02T03:04:05Z
  const int64_t t = 1704164645;
  EXPECT_EQ(FormatRFC3339Nano(At(t, 123456789), 0), "2024-01-02T03:04:05.123456789Z");
  // Trailing zeros of the fraction are dropped, and a zero fraction loses its point too.
  EXPECT_EQ(FormatRFC3339Nano(At(t, 120000000), 0), "2024-01-02T03:04:05.12Z");
  EXPECT_EQ(FormatRFC3339Nano(At(t), 0), "2024-01-02T03:04:05Z");
  // The offset is in seconds: 5400 gives +01:30 and moves the shown time from 03:04 to 04:34.
  EXPECT_EQ(FormatRFC3339Nano(At(t, 1), 3600 + 1800), "2024-01-02T04:34:05.000000001+01:30");
  EXPECT_EQ(FormatRFC3339Nano(At(t), -8 * 3600), "2024-01-01T19:04:05-08:00");
  EXPECT_EQ(FormatRFC3339Nano(At(-1, 500000000), 0), "1969-12-31T23:59:59.5Z");
  {
    ScopedTZ tz("UTC0");
    EXPECT_EQ(FormatRFC3339Nano(At(t, 5000)), "2024-01-02T03:04:05.000005Z");
  }
  {
    // Five hours behind UTC, four in summer. The offset must come from the instant being
    // formatted, not from today's date.
    ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(FormatRFC3339Nano(At(t)), "2024-01-01T22:04:05-05:00");
    EXPECT_EQ(FormatRFC3339Nano(At(1719889445)), "2024-07-01T23:04:05-04:00");  // summer time
  }
}

TEST(Clock, ParseRFC3339) {
  Clock::WallTime out;
  ASSERT_TRUE(ParseRFC3339("2024-01-02T03:04:05.123456789Z", out));
  EXPECT_EQ(out, At(1704164645, 123456789));
  ASSERT_TRUE(ParseRFC3339("2024-01-02T04:34:05.5+01:30", out));
  EXPECT_EQ(out, At(1704164645, 500000000));
  ASSERT_TRUE(ParseRFC3339("2024-01-01T19:04:05-08:00", out));
  EXPECT_EQ(out, At(1704164645));
  ASSERT_TRUE(ParseRFC3339("2024-02-29T00:00:00Z", out));
  // Rejected here are a missing time or zone, month 13, 29 February in a common year, a point
  // without digits, an offset without a colon, trailing text and a space for the T.
  for (const char* bad : {"", "2024-01-02", "2024-01-02T03:04:05", "2024-13-02T03:04:05Z",
                          "2023-02-29T00:00:00Z", "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05+0100",
                          "2024-01-02T03:04:05Zjunk", "2024-01-02 03:04:05Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad, out)) << bad;
  }
  // Round trip.
  auto now = At(1900000000, 987654321);
  ASSERT_TRUE(ParseRFC3339(FormatRFC3339Nano(now, 7200), out));
  EXPECT_EQ(out, now);
}

TEST(Clock, LogTimeIsLocal) {
  // POSIX zone strings count westward, so -9 is nine hours ahead of UTC: 03:04:05 becomes
  // 12:04:05. The 999999999 nanoseconds are cut off, not rounded up.
  ScopedTZ tz("JST-9");
  EXPECT_EQ(FormatLogTime(At(1704164645, 999999999)), "2024/01/02 12:04:05");
}

TEST(Clock, FakeClockSleepWakesOnAdvance) {
  FakeClock clock(At(1700000000));
  EXPECT_EQ(clock.Now(), At(1700000000));
  auto mono = clock.Monotonic();
  std::atomic<int> woke{-1};
  std::thread sleeper([&] { woke = clock.SleepFor(10s) ? 1 : 0; });
  while (clock.Sleepers() == 0) std::this_thread::yield();
  clock.Advance(9s);
  // Not yet past the deadline: still asleep.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(clock.Sleepers(), 1);
  EXPECT_EQ(woke, -1);
  // 9 s + 1 s lands exactly on the deadline, which is enough to wake the sleeper.
  clock.Advance(1s);
  sleeper.join();
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(clock.Sleepers(), 0);
  EXPECT_EQ(clock.Now(), At(1700000010));
  EXPECT_EQ(clock.Monotonic() - mono, 10s);
  EXPECT_TRUE(clock.SleepFor(0s));
}

TEST(Clock, FakeClockStopsCountingASleeperOnceItsDeadlineIsReached) {
  // A test that waits for a sleeper before each Advance must not advance twice past one sleep:
  // the woken thread stops counting at the Advance, not when it gets to run again, so every
  // Advance below is one whole tick of the sleeper.
  FakeClock clock(At(1700000000));
  std::atomic<int> sleeps{0};
  std::stop_source stop;
  std::thread sleeper([&] {
    while (clock.SleepFor(3s, stop.get_token())) ++sleeps;
  });
  for (int tick = 1; tick <= 20; ++tick) {
    while (clock.Sleepers() == 0) std::this_thread::yield();
    clock.Advance(3s);
  }
  while (clock.Sleepers() == 0) std::this_thread::yield();
  // The sleeper adds to the count before it sleeps again, so the wait above makes the twentieth
  // increment visible here.
  EXPECT_EQ(sleeps.load(), 20);  // every Advance was one tick of the sleeper
  stop.request_stop();
  sleeper.join();
}

TEST(Clock, StopTokenWakesSleepers) {
  FakeClock fake;
  std::stop_source stop;
  std::atomic<int> fake_result{-1};
  std::thread t([&] { fake_result = fake.SleepFor(1h, stop.get_token()) ? 1 : 0; });
  while (fake.Sleepers() == 0) std::this_thread::yield();
  stop.request_stop();
  t.join();
  EXPECT_EQ(fake_result, 0);

  std::stop_source real_stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    real_stop.request_stop();
  });
  EXPECT_FALSE(RealClock().SleepFor(1h, real_stop.get_token()));
  canceller.join();
  EXPECT_TRUE(RealClock().SleepFor(1ms));
}

TEST(Log, LineFormatStreamAndFile) {
  auto dir = MakeTempDir("", "base-log-*");
  ASSERT_TRUE(dir.has_value());
  const std::string stream_path = filepath::Join(*dir, "stream");
  const std::string file_path = filepath::Join(*dir, "report.log");
  // Earlier content shows that the log appends to the file instead of truncating it.
  ASSERT_TRUE(WriteFile(file_path, "earlier\n").has_value());
  FILE* stream = fopen(stream_path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  SetLogStream(stream);
  SetLogFile(file_path);
  Log("hello {} {}", "world", 42);
  LogLine("second\n");
  SetLogFile("");
  Log("not in the file");
  // Detached before fclose, so the logger never holds a closed stream; fclose then flushes what is
  // read back below.
  SetLogStream(nullptr);
  fclose(stream);

  // "2006/01/02 15:04:05 message": returns the message, or "<bad>" when the shape differs.
  auto message_of = [](const std::string& l) -> std::string {
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    if (l.size() < shape.size()) return "<bad>";
    for (size_t i = 0; i < shape.size(); ++i) {
      bool ok = shape[i] == 'd' ? (l[i] >= '0' && l[i] <= '9') : l[i] == shape[i];
      if (!ok) return "<bad>";
    }
    return l.substr(shape.size());
  };
  auto lines = [&](const std::string& path) {
    std::vector<std::string> out;
    std::string text = *ReadFile(path);
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  };
  auto s = lines(stream_path);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(message_of(s[0]), "hello world 42");
  EXPECT_EQ(message_of(s[1]), "second");
  EXPECT_EQ(message_of(s[2]), "not in the file");
  auto f = lines(file_path);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "earlier");
  // Compares whole lines, time included: both targets get the same stamped text.
  EXPECT_EQ(f[1], s[0]);
  EXPECT_EQ(f[2], s[1]);
  ASSERT_TRUE(RemoveAll(*dir).has_value());
}

}  // namespace
}  // namespace base
