// Stopping a sleeper must end its sleep every time, also when the stop request races with the
// sleeper waking up: the stopping thread may still be running the stop callback while the sleeper
// leaves the wait and takes its callback down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/clock.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(StopWaitTest, StopEndsEverySleepOfTheRealClock) {
  constexpr int kRounds = 8000;
  std::mutex mu;
  std::condition_variable cv;
  std::stop_source sources[2];
  int round = -1;     // the round the sleeper is to sleep in
  int finished = -1;  // the last round whose sleep ended
  bool early = true;  // every sleep so far ended by its stop
  std::jthread sleeper([&] {
    for (int r = 0; r < kRounds; ++r) {
      std::stop_token stop;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return round >= r; });
        stop = sources[r % 2].get_token();
      }
      bool slept = RealClock().SleepFor(1h, stop);
      std::lock_guard lock(mu);
      early = early && !slept;
      finished = r;
      cv.notify_all();
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    {
      std::lock_guard lock(mu);
      sources[r % 2] = std::stop_source();
      round = r;
    }
    cv.notify_all();
    if (r % 3 != 0) std::this_thread::yield();  // vary where the stop meets the sleep
    sources[r % 2].request_stop();
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 10s, [&] { return finished == r; })) {
      ADD_FAILURE() << "a stopped sleep did not end (round " << r << ")";
      std::_Exit(1);  // the sleeper is stuck for good; joining it would hang the test run
    }
  }
  EXPECT_TRUE(early);
}

}  // namespace
}  // namespace base
