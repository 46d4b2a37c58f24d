// The debouncer owns its thread: stopped from inside its own action, the thread ends when the
// action returns and the owner joins it; nothing is left running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "base/clock.h"
#include "oskel/keymap/folder_watch.h"
#include "support/threads.h"
#include "support/wait.h"

namespace oskel::keymap {
namespace {

using namespace std::chrono_literals;

TEST(DebouncerThreads, StopFromTheActionThenDestroyJoinsTheThread) {
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  base::FakeClock clock;
  std::atomic<int> runs{0};
  std::unique_ptr<Debouncer> d;
  d = std::make_unique<Debouncer>(clock, 80ms, [&] {
    d->Stop();  // from inside the action: the thread is told to end, not joined
    d->Stop();  // again: nothing more
    runs++;
  });
  EXPECT_EQ(support::ThreadCount(), before + 1);
  d->Trigger();
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(80ms);
  ASSERT_TRUE(support::WaitFor([&] { return runs.load() == 1; }));
  d->Trigger();  // the thread has been told to end: no second run
  d.reset();     // joins
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

TEST(DebouncerThreads, StopDropsAPendingActionAndJoins) {
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  base::FakeClock clock;
  std::atomic<int> runs{0};
  Debouncer d(clock, 80ms, [&] { runs++; });
  d.Trigger();
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  d.Stop();
  EXPECT_EQ(support::SettledThreadCount(before), before);
  clock.Advance(80ms);
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace oskel::keymap
