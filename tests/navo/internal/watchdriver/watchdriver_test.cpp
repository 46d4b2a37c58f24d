#include "navo/internal/watchdriver/watchdriver.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace navo::watchdriver {
namespace {

// The real inotify driver, with a record of the calls the loop makes and a way to make its Wait
// fail after it delivered what it had.
class Recording final : public Driver {
 public:
  explicit Recording(std::unique_ptr<Driver> real) : real_(std::move(real)) {}
  base::Status Add(const platform::FileWatchTarget& t) override {
    record("add " + t.Path);
    return real_->Add(t);
  }
  void Close() override {
    record("close");
    real_->Close();
  }
  void Remove(uint64_t id) override {
    record("remove " + std::to_string(id));
    real_->Remove(id);
  }
  base::Result<std::vector<platform::FileWatchNotice>> Wait() override {
    {
      std::unique_lock lock(mu_);
      // Holds the loop before its first Wait until the test lets it go.
      gateCv_.wait(lock, [&] { return open_; });
    }
    if (pendingFailure_) return base::Fail("driver failed");
    auto got = real_->Wait();
    if (got && !got->empty() && failAfterNotices_) {
      failAfterNotices_ = false;
      pendingFailure_ = true;
    }
    return got;
  }
  void Wake() override {
    ++wakes;
    real_->Wake();
  }
  std::atomic<int> wakes{0};

  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    gateCv_.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::atomic<bool> failAfterNotices_{false};

 private:
  void record(std::string s) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(s));
  }
  std::unique_ptr<Driver> real_;
  std::mutex mu_;
  std::condition_variable gateCv_;
  bool open_ = true;
  bool pendingFailure_ = false;
  std::vector<std::string> calls_;

 public:
  void shut() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
};

struct Notices {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<platform::FileWatchNotice> list;
  void push(platform::FileWatchNotice n) {
    {
      std::lock_guard lock(mu);
      list.push_back(std::move(n));
    }
    cv.notify_all();
  }
  // Waits until pred holds for the list (no time limit: the test's own timeout bounds it).
  template <class P>
  void waitFor(P pred) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return pred(list); });
  }
};

std::unique_ptr<Recording> newRecording() {
  auto real = NewSystemDriver();
  EXPECT_TRUE(real.has_value());
  return std::make_unique<Recording>(std::move(*real));
}

platform::FileWatchTarget target(uint64_t id, std::string path) {
  platform::FileWatchTarget t;
  t.ID = id;
  t.Path = std::move(path);
  t.Directory = true;
  return t;
}

TEST(WatchDriver, ReportsChangesOfWatchedFolders) {
  support::TempDir dir;
  auto rec = newRecording();
  Notices got;
  auto w = Watch::New(std::move(rec), [&](platform::FileWatchNotice n) { got.push(std::move(n)); });
  ASSERT_TRUE(w->Add(target(7, dir.Path())).has_value());
  dir.Write("new.txt", "x");
  got.waitFor([](const auto& l) {
    for (const auto& n : l) {
      if (n.Target == 7 && n.Name == "new.txt" && n.Kind == kCreated) return true;
    }
    return false;
  });
  auto missing = w->Add(target(8, dir.Join("missing")));
  EXPECT_FALSE(missing.has_value());
  auto subtree = target(9, dir.Path());
  subtree.Subtree = true;
  auto st = w->Add(subtree);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), base::kNotSupported));
  w->Close();
  EXPECT_TRUE(w->Done());
}

TEST(WatchDriver, AddsQueuedTogetherReachTheDriverInOrder) {
  support::TempDir dir;
  dir.Write("a/x", "");
  dir.Write("b/x", "");
  auto rec = newRecording();
  Recording* r = rec.get();
  auto w = Watch::New(std::move(rec), [](platform::FileWatchNotice) {});
  // Hold the loop at its next Wait so both adds wait in the queue, then let it run.
  r->shut();
  base::Status first, second;
  // Each add wakes the driver right after it is queued: the second is queued only once the first
  // is in the queue.
  int before = r->wakes.load();
  std::thread t1([&] { first = w->Add(target(1, dir.Join("a"))); });
  while (r->wakes.load() == before) std::this_thread::yield();
  std::thread t2([&] { second = w->Add(target(2, dir.Join("missing"))); });
  while (r->wakes.load() == before + 1) std::this_thread::yield();
  r->open();
  t1.join();
  t2.join();
  EXPECT_TRUE(first.has_value());
  EXPECT_FALSE(second.has_value());  // each caller gets its own result
  w->Close();
  auto calls = r->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "add " + dir.Join("a"));
  EXPECT_EQ(calls[1], "add " + dir.Join("missing"));
  EXPECT_EQ(calls.back(), "close");
}

TEST(WatchDriver, AddAfterCloseNeverReachesTheDriver) {
  auto rec = newRecording();
  Recording* r = rec.get();
  auto w = Watch::New(std::move(rec), [](platform::FileWatchNotice) {});
  w->Close();
  auto st = w->Add(target(1, "/tmp"));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "file watch closed");
  w->Remove(1);
  EXPECT_EQ(r->calls(), (std::vector<std::string>{"close"}));
}

TEST(WatchDriver, FailingWaitEndsTheLoopWithALastNotice) {
  support::TempDir dir;
  auto rec = newRecording();
  Recording* r = rec.get();
  r->failAfterNotices_ = true;
  Notices got;
  auto w = Watch::New(std::move(rec), [&](platform::FileWatchNotice n) { got.push(std::move(n)); });
  ASSERT_TRUE(w->Add(target(3, dir.Path())).has_value());
  dir.Write("f", "1");
  got.waitFor([](const auto& l) { return !l.empty() && l.back().Err.has_value(); });
  {
    std::lock_guard lock(got.mu);
    ASSERT_GE(got.list.size(), 2u);
    EXPECT_EQ(got.list.front().Target, 3u);  // the notices came first
    const auto& last = got.list.back();
    EXPECT_EQ(last.Err->Message(), "driver failed");
    EXPECT_EQ(last.Target, 0u);
    EXPECT_EQ(last.Kind, 0);
    EXPECT_TRUE(last.Name.empty());
  }
  w->Close();  // returns at once
  EXPECT_TRUE(w->Done());
  auto st = w->Add(target(4, dir.Path()));
  EXPECT_FALSE(st.has_value());
  auto calls = r->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

}  // namespace
}  // namespace navo::watchdriver
