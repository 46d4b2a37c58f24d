// The debouncer owns its thread: stopped from inside its own action, the thread ends when the
// action returns and the owner joins it; nothing is left running.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "base/clock.h"
#include "oskel/keymap/folder_watch.h"
#include "support/wait.h"

namespace oskel::keymap {
namespace {

using namespace std::chrono_literals;

// The number of threads of this process.
int threadCount() {
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

TEST(DebouncerThreads, StopFromTheActionThenDestroyJoinsTheThread) {
  const int before = threadCount();
  base::FakeClock clock;
  std::atomic<int> runs{0};
  std::unique_ptr<Debouncer> d;
  d = std::make_unique<Debouncer>(clock, 80ms, [&] {
    d->Stop();  // from inside the action: the thread is told to end, not joined
    d->Stop();  // again: nothing more
    runs++;
  });
  EXPECT_EQ(threadCount(), before + 1);
  d->Trigger();
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(80ms);
  ASSERT_TRUE(support::WaitFor([&] { return runs.load() == 1; }));
  d->Trigger();  // the thread has been told to end: no second run
  d.reset();     // joins
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(threadCount(), before);
}

TEST(DebouncerThreads, StopDropsAPendingActionAndJoins) {
  const int before = threadCount();
  base::FakeClock clock;
  std::atomic<int> runs{0};
  Debouncer d(clock, 80ms, [&] { runs++; });
  d.Trigger();
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  d.Stop();
  EXPECT_EQ(threadCount(), before);
  clock.Advance(80ms);
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace oskel::keymap
