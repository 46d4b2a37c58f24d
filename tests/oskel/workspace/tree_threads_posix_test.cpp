// The tree owns its background threads: destroying it ends the batch timer and the polling task,
// waits for listings under way and joins every thread, so nothing of the tree runs afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "oskel/remote/location.h"
#include "oskel/workspace/tree.h"
#include "support/temp_dir.h"
#include "support/threads.h"
#include "support/wait.h"

namespace oskel::workspace {
namespace {

// Results the tree posts are kept, never run: only the threads matter here.
struct Posted {
  std::mutex mu;
  std::deque<std::function<void()>> q;
  size_t Count() {
    std::lock_guard lock(mu);
    return q.size();
  }
};

Tree::Post Keep(const std::shared_ptr<Posted>& p) {
  return [p](std::function<void()> fn) {
    std::lock_guard lock(p->mu);
    p->q.push_back(std::move(fn));
  };
}

TEST(TreeThreads, DestroyingALocalTreeJoinsItsListingsAndBatchTimer) {
  support::TempDir dir;
  std::string root = support::RealPath(dir.Path());
  dir.Write("a.txt", "a");
  auto posted = std::make_shared<Posted>();
  base::FakeClock clock;
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  {
    auto t = Tree::NewTree(root, Keep(posted), clock);
    t->Load(root);  // a listing on a thread of its own; its result is posted
    ASSERT_TRUE(support::WaitFor([&] { return posted->Count() == 1; }));
    // The listing's folder is watched once its result is applied; watch a file's folder instead.
    t->Watch(root + "/a.txt");
    dir.Write("b.txt", "b");  // a change: the batch timer sleeps on the fake clock
    ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
    EXPECT_GT(support::ThreadCount(), before);
  }
  EXPECT_EQ(support::SettledThreadCount(before), before);
  EXPECT_EQ(clock.Sleepers(), 0);
}

TEST(TreeThreads, DestroyingARemoteTreeJoinsItsPollingTask) {
  auto posted = std::make_shared<Posted>();
  base::FakeClock clock;
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  {
    auto t = Tree::NewTree(remote::Path("nohost", "/root"), Keep(posted), clock);
    ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));  // the polling task
    EXPECT_EQ(support::ThreadCount(), before + 1);
  }
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

}  // namespace
}  // namespace oskel::workspace
