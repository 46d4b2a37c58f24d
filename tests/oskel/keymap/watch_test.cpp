#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/file.h"
#include "oskel/keymap/folder_watch.h"
#include "oskel/keymap/keymap.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::keymap {
namespace {

using namespace std::chrono_literals;

using support::WaitFor;

struct Reports {
  std::mutex mu;
  std::vector<base::Result<Map>> got;
  size_t Count() {
    std::lock_guard lock(mu);
    return got.size();
  }
};

TEST(DebouncerTest, RunsOnceAfterTheLastTrigger) {
  base::FakeClock clock;
  std::atomic<int> runs{0};
  Debouncer d(clock, 80ms, [&] { runs++; });
  d.Trigger();
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(50ms);
  d.Trigger();  // moves the deadline to 130 ms
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(40ms);  // 90 ms: the first deadline has passed, the second has not
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  EXPECT_EQ(runs.load(), 0);
  clock.Advance(40ms);
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }));
  d.Stop();
  EXPECT_EQ(runs.load(), 1);
}

TEST(WatchTest, EmptyPathWatchesNothing) {
  auto stop = Watch("", [](base::Result<Map>) { ADD_FAILURE() << "no report expected"; });
  ASSERT_TRUE(stop.has_value());
  (*stop)();
}

TEST(WatchTest, ReportsEditsParseErrorsAndRemoval) {
  support::TempDir dir;
  std::string path = dir.Join("cfg/keybindings.json");  // the folder is made by Watch
  base::FakeClock clock;
  Reports reports;
  auto stop = Watch(path, [&](base::Result<Map> m) {
    std::lock_guard lock(reports.mu);
    reports.got.push_back(std::move(m));
  }, clock);
  ASSERT_TRUE(stop.has_value()) << stop.error().Message();

  // Every change below is one event (atomic renames and a removal), so each burst is one report.
  auto settle = [&](size_t want) {
    EXPECT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
    clock.Advance(80ms);
    EXPECT_TRUE(WaitFor([&] { return reports.Count() == want; }));
  };

  ASSERT_TRUE(base::WriteFileAtomic(path, "[{\"key\": \"ctrl+s\", \"command\": \"save\"}]"));
  settle(1);
  ASSERT_TRUE(base::WriteFileAtomic(path, "[{\"key\": \"ctrl+s\", \"command\": "));
  settle(2);
  ASSERT_TRUE(base::Remove(path));
  settle(3);
  // A file beside it is not watched.
  ASSERT_TRUE(base::WriteFile(dir.Join("cfg/other.json"), "[]"));
  (*stop)();
  (*stop)();  // a second stop does nothing

  std::lock_guard lock(reports.mu);
  ASSERT_EQ(reports.got.size(), 3u);
  ASSERT_TRUE(reports.got[0].has_value());
  EXPECT_EQ(reports.got[0]->Bindings.size(), 1u);
  EXPECT_FALSE(reports.got[1].has_value());
  ASSERT_TRUE(reports.got[2].has_value());  // a removed file reports an empty map
  EXPECT_TRUE(reports.got[2]->Bindings.empty());
}

TEST(WatchTest, CanStopFromItsCallback) {
  support::TempDir dir;
  std::string path = dir.Join("keybindings.json");
  base::FakeClock clock;
  std::atomic<int> calls{0};
  StopFunc stop;
  std::mutex mu;
  std::unique_lock hold(mu);  // the callback waits until `stop` is set
  auto started = Watch(path, [&](base::Result<Map>) {
    std::lock_guard lock(mu);
    calls++;
    stop();
  }, clock);
  ASSERT_TRUE(started.has_value());
  stop = *started;
  hold.unlock();
  ASSERT_TRUE(base::WriteFileAtomic(path, "[]"));
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(80ms);
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
  ASSERT_TRUE(base::WriteFileAtomic(path, "[ ]"));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.Sleepers(), 0);  // stopped: the new event starts no wait
  stop();
}

TEST(WatchTest, FailsWhenTheFolderCannotBeMade) {
  support::TempDir dir;
  std::string file = dir.Write("plain", "x");
  auto stop = Watch(file + "/keybindings.json", [](base::Result<Map>) {});
  EXPECT_FALSE(stop.has_value());
}

}  // namespace
}  // namespace oskel::keymap
