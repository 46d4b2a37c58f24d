// The window host's one-shot timer and the thread it runs on: a timer its own callback destroys
// leaves no thread behind once the next timer is made.
#include "navo/ui/frame/host_timer.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/threads.h"
#include "support/wait.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

TEST(HostTimer, FiresOnceAfterTheDelayOfTheInjectedClock) {
  base::FakeClock clock;
  std::atomic<int> fired = 0;
  HostTimer t(clock, [&] { fired++; });
  t.Reset(10ms);
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(9ms);
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  EXPECT_EQ(fired.load(), 0);
  EXPECT_TRUE(t.Armed());
  clock.Advance(1ms);
  ASSERT_TRUE(support::WaitFor([&] { return fired.load() == 1; }));
  t.Stop();  // waits for a callback still running
  EXPECT_FALSE(t.Armed());
  EXPECT_EQ(fired.load(), 1);
}

TEST(HostTimer, DestroyedByItsOwnCallbackLeavesNoThreadBehind) {
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  base::FakeClock clock;
  std::atomic<bool> done = false;
  // The callback destroys its own timer; the thread then goes on without it.
  HostTimer* self = nullptr;
  self = new HostTimer(clock, [&self, &done] {
    std::atomic<bool>& finished = done;  // the closure goes with the timer it destroys
    delete self;
    finished = true;
  });
  self->Reset(1ms);
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(1ms);
  ASSERT_TRUE(support::WaitFor([&] { return done.load(); }));
  // The orphaned thread is joined by the next timer made once it has left.
  auto reapedByTheNextTimer = [&] {
    HostTimer next(clock, [] {});
    return true;
  };
  EXPECT_TRUE(support::WaitFor([&] { return reapedByTheNextTimer() && support::ThreadCount() == before; }))
      << support::ThreadCount() << " threads, " << before << " before";
}

}  // namespace
}  // namespace navo::ui
