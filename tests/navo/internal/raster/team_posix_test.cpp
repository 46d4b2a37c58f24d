// The process owns the raster workers: stopping them joins every one, and later runs stay on
// their calling thread. Each case runs in a child process, as stopping is for good.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "navo/internal/raster/team.h"
#include "support/threads.h"

namespace navo::raster {
namespace {

// Exits with status 1 and the message when cond is false.
void Check(bool cond, const char* message) {
  if (cond) return;
  std::fprintf(stderr, "%s\n", message);
  std::_Exit(1);
}

void stopJoinsEveryWorker() {
  const int before = support::ThreadCount();
  Check(before > 0, "no thread count");
  Team t;
  std::atomic<int> calls{0};
  std::atomic<bool> offCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  t.SetWork([&](int64_t, int64_t) {
    calls++;
    if (std::this_thread::get_id() != caller) offCaller = true;
  });
  t.Run(8, 64);
  Check(Workers() == 7, "seven workers not hired");
  Check(support::ThreadCount() == before + 7, "workers are not threads of the process");
  StopWorkers();
  Check(Workers() == 0, "workers left after the stop");
  Check(support::ThreadCount() == before, "a stopped worker still runs");
  // Later runs: every part on the calling thread, none hired.
  offCaller = false;
  t.Run(8, 64);
  Check(calls.load() == 128, "parts lost");
  Check(!offCaller.load(), "a part ran off the calling thread after the stop");
  Check(Workers() == 0 && support::ThreadCount() == before, "hired after the stop");
  std::exit(0);  // the end of the process stops them again: nothing left to do
}

TEST(TeamWorkers, StopJoinsEveryWorkerAndLaterRunsStayOnTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stopJoinsEveryWorker(), ::testing::ExitedWithCode(0), "");
}

void processEndJoinsWorkers() {
  Team t;
  t.SetWork([](int64_t, int64_t) {});
  t.Run(8, 64);
  Check(Workers() == 7, "seven workers not hired");
  // Returning through exit runs the static destructors: the workers are stopped and joined, and
  // the process ends (a worker left waiting would hold the exit up until the test's time limit).
  std::exit(0);
}

TEST(TeamWorkers, TheProcessEndJoinsTheWorkers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(processEndJoinsWorkers(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace navo::raster
