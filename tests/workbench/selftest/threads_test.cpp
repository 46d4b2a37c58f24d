// The self test's owned threads: a stop ends every wait they make (a sleep, a call waiting for the
// UI thread), the owner's stop joins them all, and tearing a window's self test down while its
// ticker, quit watchdog and a native probe are waiting leaves no thread behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "navo/queue.h"
#include "support/temp_dir.h"
#include "support/threads.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/selftest/selftest.h"
#include "workbench/selftest/threads.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;

// The back end takes the thread that first asks for it as the UI thread: made here, that is the
// test's own thread (or one before it), never a thread the test starts.
class OwnedThreads : public ::testing::Test {
 protected:
  void SetUp() override { (void)navo::isMainThread(); }
};

TEST_F(OwnedThreads, StopEndsEveryKindOfWait) {
  const int before = support::ThreadCount();
  std::atomic<int> waiting{0};
  std::atomic<bool> slept{true}, called{true}, ran{false};
  {
    CheckThreads threads;
    threads.start([&](std::stop_token stop) {
      ++waiting;
      slept = sleepFor(stop, 1h);
    });
    // Nothing drains the UI thread's queue here: the call waits until the stop.
    threads.start([&](std::stop_token stop) {
      ++waiting;
      called = onMainUnless(stop, [&] { ran = true; });
    });
    ASSERT_TRUE(support::WaitFor([&] { return waiting == 2; }));
    EXPECT_EQ(threads.size(), 2u);
    threads.stop();
    EXPECT_EQ(threads.size(), 0u);
  }
  EXPECT_FALSE(slept);
  EXPECT_FALSE(called);
  // The abandoned call stays queued; drained later it does nothing.
  navo::mainLoop().drain();
  EXPECT_FALSE(ran);
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

TEST_F(OwnedThreads, ACallRunsOnceDrainedAndAnswers) {
  CheckThreads threads;
  std::atomic<bool> called{false}, done{false};
  std::atomic<int> runs{0};
  threads.start([&](std::stop_token stop) {
    called = onMainUnless(stop, [&] { ++runs; });
    done = true;
  });
  ASSERT_TRUE(support::WaitFor([&] {
    navo::mainLoop().drain();
    return done.load();
  }));
  EXPECT_TRUE(called);
  EXPECT_EQ(runs, 1);
  // A sleep that is not stopped lasts its time and says so.
  std::atomic<int> slept{-1};
  threads.start([&](std::stop_token stop) { slept = sleepFor(stop, 1ms) ? 1 : 0; });
  ASSERT_TRUE(support::WaitFor([&] { return slept >= 0; }));
  EXPECT_EQ(slept, 1);
}

TEST_F(OwnedThreads, ThreadsStartedByStoppingThreadsAreJoinedToo) {
  const int before = support::ThreadCount();
  std::atomic<int> late{0};
  {
    CheckThreads threads;
    threads.start([&](std::stop_token stop) {
      (void)sleepFor(stop, 1h);
      // On its way out, after the stop: a thread of the same owner.
      threads.start([&](std::stop_token inner) {
        if (!sleepFor(inner, 1h)) ++late;
      });
    });
    ASSERT_TRUE(support::WaitFor([&] { return threads.size() == 1; }));
  }
  EXPECT_EQ(late, 1);
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

TEST(SelfTestTeardown, LeavesNoThreadWhileItsWaitsArePending) {
  support::TempDir dir;
  // A first window warms whatever the toolkit keeps for the whole process.
  { support::workbench::Window warm; }
  const int before = support::ThreadCount();
  auto w = std::make_unique<support::workbench::Window>();
  SelfTest& t = w->app.selfTest();
  t.setFinish([] {});
  t.state().reportPath = dir.Join("r.json");
  t.setQuitDeadline(10s);
  t.startStepping(true);
  // Every stage done but the native probes: the menu probe starts on a task of the test and
  // waits for the UI thread, which nothing drains.
  SmokeState& s = t.state();
  s.lockedColumnMove = s.returnToPanel = s.editorTerminalTabs = s.projectRailAttention = true;
  s.projectClose = s.replacement = s.commitAndPush = s.looseAttention = s.mixedFiles = true;
  t.complete();
  EXPECT_TRUE(s.chromeProbeStarted);
  // The report starts the quit watchdog, which would end this process in 10 s.
  t.fail(base::Error("stopped early"));
  ASSERT_TRUE(t.reportWritten());
  EXPECT_GE(support::ThreadCount(), before + 3);  // ticker, watchdog, probe
  w.reset();
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

}  // namespace
}  // namespace pelko
