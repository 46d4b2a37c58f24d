// The loop: coalesced signals from other threads, a full event queue that does not stall the
// main-thread queue, wake-ups, timers on the UI thread, SDL's quit as a quit request.
#include <atomic>
#include <thread>

#include "fixture.h"

namespace navo::sdl::test {
namespace {

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    TheLoop().onDispatch = [this] {
      ++dispatches;
      EXPECT_TRUE(TheLoop().IsMainThread());
    };
    Drain();
  }
  void TearDown() override {
    TheLoop().onDispatch = nullptr;
    TheLoop().onQuitRequested = nullptr;
  }
  int dispatches = 0;
};

TEST_F(LoopTest, SignalsFromThreadsCoalesce) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) TheLoop().Signal();
    });
  }
  threads.clear();  // joined
  ASSERT_TRUE(StepUntil([&] { return dispatches > 0; }));
  Drain();
  EXPECT_EQ(dispatches, 1);
  TheLoop().Signal();
  ASSERT_TRUE(StepUntil([&] { return dispatches == 2; }));
}

TEST_F(LoopTest, AFullQueueDoesNotStallSignals) {
  // Fill SDL's queue with events nobody listens to.
  Uint32 filler = SDL_RegisterEvents(1);
  SDL_Event e{};
  e.type = filler;
  int pushed = 0;
  while (SDL_PushEvent(&e) == 1) ++pushed;
  ASSERT_GT(pushed, 0);
  int failures = TheLoop().SignalFailures();
  TheLoop().Signal();
  EXPECT_EQ(TheLoop().SignalFailures(), failures + 1);
  // The queue drains; the signal is pushed again and dispatched.
  ASSERT_TRUE(StepUntil([&] { return dispatches == 1; }));
  TheLoop().Signal();
  ASSERT_TRUE(StepUntil([&] { return dispatches == 2; }));
}

TEST_F(LoopTest, WakeEndsAWaitingStep) {
  std::atomic<bool> woke{false};
  std::jthread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TheLoop().Wake();
    woke = true;
  });
  // Steps return by themselves after at most the longest wait; this loop ends either way, and
  // the wake-up is consumed without a dispatch.
  ASSERT_TRUE(StepUntil([&] { return woke.load(); }));
  t.join();
  Drain();
  EXPECT_EQ(dispatches, 0);
}

TEST_F(LoopTest, TimersFireInOrderOnTheUIThreadAndCancel) {
  std::vector<int> fired;
  auto id = TheLoop().AddTimer(std::chrono::milliseconds(30), [&] { fired.push_back(3); });
  TheLoop().AddTimer(std::chrono::milliseconds(20), [&] {
    EXPECT_TRUE(TheLoop().IsMainThread());
    fired.push_back(2);
  });
  TheLoop().AddTimer(std::chrono::milliseconds(0), [&] { fired.push_back(1); });
  auto gone = TheLoop().AddTimer(std::chrono::milliseconds(10), [&] { fired.push_back(99); });
  TheLoop().CancelTimer(gone);
  ASSERT_TRUE(StepUntil([&] { return fired.size() >= 3; }));
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  TheLoop().CancelTimer(id);  // already fired: nothing happens
}

TEST_F(LoopTest, QuitEventIsAQuitRequest) {
  int requests = 0;
  TheLoop().onQuitRequested = [&] { ++requests; };
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  ASSERT_TRUE(StepUntil([&] { return requests == 1; }));
}

TEST_F(LoopTest, RunDeliversReadyInsideTheLoopAndQuitEndsIt) {
  Loop& l = TheLoop();
  std::vector<std::string> order;
  l.onReady = [&] {
    order.push_back("ready");
    l.Signal();
  };
  l.onDispatch = [&] {
    order.push_back("dispatch");
    if (order.size() == 3) l.Quit();
  };
  l.Signal();  // work posted before Run goes first
  auto s = l.Run();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "ready", "dispatch"}));
  l.onReady = nullptr;
}

}  // namespace
}  // namespace navo::sdl::test
