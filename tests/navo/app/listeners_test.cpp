/*
 * Pins down what a callback list does when it is changed or fired during a firing. Add returns a
 * function that removes that one registration, and Fire walks a copy taken at its start, so
 * callbacks may add, remove or fire again without disturbing the current round. Firing from
 * several threads and removing after the list is gone are covered too.
 */
#include "navo/listeners.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(Listeners, SameCallbackTwiceGivesTwoRegistrations) {
  Listeners<> l;
  int calls = 0;
  auto fn = [&] { ++calls; };
  auto r1 = l.Add(fn);
  auto r2 = l.Add(fn);
  l.Fire();
  EXPECT_EQ(calls, 2);
  r1();
  r1();  // again: nothing
  EXPECT_EQ(l.Len(), 1);
  l.Fire();
  EXPECT_EQ(calls, 3);
  r2();
  EXPECT_EQ(l.Len(), 0);
}

TEST(Listeners, FiringWorksOnASnapshot) {
  Listeners<> l;
  std::vector<std::string> log;
  // Declared before A because A calls it, and assigned before the first Fire, since calling an
  // empty std::function throws.
  std::function<void()> removeB;
  l.Add([&] {
    log.push_back("A");
    removeB();
    l.Add([&] { log.push_back("D"); });
  });
  removeB = l.Add([&] { log.push_back("B"); });
  l.Add([&] { log.push_back("C"); });
  l.Fire();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
  log.clear();
  // A calls removeB again, which must do nothing, and adds a second D that this round does not
  // log.
  l.Fire();
  // A adds another D each firing; B is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"A", "C", "D"}));
}

TEST(Listeners, PreventedEventStillRunsLaterCallbacks) {
  Listeners<Preventable&> l;
  bool secondSaw = false;
  l.Add([](Preventable& e) { e.PreventDefault(); });
  l.Add([&](Preventable& e) { secondSaw = e.DefaultPrevented(); });
  Preventable e;
  l.Fire(e);
  EXPECT_TRUE(secondSaw);
  EXPECT_TRUE(e.DefaultPrevented());
}

TEST(Listeners, OneShotRunsOnce) {
  Listeners<int> l;
  int sum = 0;
  // The true flag makes the entry one-shot: the sum stays 2 instead of reaching 7.
  l.Add([&](int v) { sum += v; }, true);
  l.Fire(2);
  l.Fire(5);
  EXPECT_EQ(sum, 2);
  EXPECT_EQ(l.Len(), 0);
}

TEST(Listeners, ReentrantFiringTakesItsOwnCopy) {
  Listeners<int> l;
  std::vector<int> seen;
  l.Add([&](int depth) {
    seen.push_back(depth);
    // A plain mutex held while callbacks run would deadlock on this nested call.
    if (depth == 0) l.Fire(1);
  });
  l.Fire(0);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST(Listeners, ConcurrentFiringCallsEachCallbackOncePerFiring) {
  Listeners<> l;
  std::atomic<int> a{0}, b{0};
  l.Add([&] { ++a; });
  l.Add([&] { ++b; });
  std::vector<std::thread> ts;
  // 4 threads times 250 firings gives 1000 calls per callback; the counters are atomic because
  // callbacks can overlap.
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int j = 0; j < 250; ++j) l.Fire();
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(a.load(), 1000);
  EXPECT_EQ(b.load(), 1000);
}

TEST(Listeners, RemoverOutlivingTheListDoesNothing) {
  std::function<void()> remove;
  {
    Listeners<> l;
    remove = l.Add([] {});
  }
  remove();
}

}  // namespace
}  // namespace navo
