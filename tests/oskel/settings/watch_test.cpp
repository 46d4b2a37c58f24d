#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/file.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::settings {
namespace {

using namespace std::chrono_literals;

using support::WaitFor;

TEST(SettingsWatchTest, ReportsOutsideEditsOnly) {
  support::TempDir dir;
  std::string path = dir.Join("settings.json");
  base::FakeClock clock;
  auto s = Load(path, clock);
  std::mutex mu;
  std::vector<Prefs> reports;
  auto stop = s->Watch([&](const Prefs& p) {
    std::lock_guard lock(mu);
    reports.push_back(p);
  });
  ASSERT_TRUE(stop.has_value()) << stop.error().Message();
  auto count = [&] {
    std::lock_guard lock(mu);
    return reports.size();
  };
  // Each change is one event (an atomic rename), and each burst ends in exactly one check.
  uint64_t checks = 0;
  auto settle = [&] {
    ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
    clock.Advance(80ms);
    ++checks;
    ASSERT_TRUE(WaitFor([&] { return s->WatchChecks() == checks; }));
  };

  Prefs own = Default();
  own.FontSize = 18;
  ASSERT_TRUE(s->PersistPrefs(own).has_value());
  settle();
  EXPECT_EQ(count(), 0u);  // the program's own write

  ASSERT_TRUE(base::WriteFileAtomic(path, R"({"fontSize": 99, "vim": true})"));
  settle();
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(reports[0].FontSize, 28);  // normalised
  EXPECT_TRUE(reports[0].Vim);
  EXPECT_EQ(s->FontSize, 18);  // the caller installs it, not the watcher

  ASSERT_TRUE(base::WriteFileAtomic(path, "{ broken"));
  settle();
  EXPECT_EQ(count(), 1u);

  ASSERT_TRUE(base::WriteFileAtomic(path, R"({"fontSize": 16})"));
  settle();
  ASSERT_TRUE(base::WriteFileAtomic(path, R"({"fontSize": 16})"));
  settle();
  EXPECT_EQ(count(), 3u);  // the same outside text is reported again

  ASSERT_TRUE(base::WriteFileAtomic(path, s->Encode().first));  // equal to what was persisted
  settle();
  EXPECT_EQ(count(), 3u);

  ASSERT_TRUE(base::Remove(path));  // removals are not checked
  ASSERT_TRUE(base::WriteFileAtomic(dir.Join("other.json"), "{}"));
  (*stop)();
  (*stop)();
  EXPECT_EQ(s->WatchChecks(), checks);
}

TEST(SettingsWatchTest, WithoutPathWatchesNothing) {
  auto s = New("", Default());
  auto stop = s->Watch([](const Prefs&) { ADD_FAILURE(); });
  ASSERT_TRUE(stop.has_value());
  (*stop)();
}

TEST(SettingsWatchTest, DestroyingTheObjectStopsItsWatchers) {
  support::TempDir dir;
  auto s = Load(dir.Join("cfg/settings.json"));
  auto stop = s->Watch([](const Prefs&) {});
  ASSERT_TRUE(stop.has_value());
  EXPECT_TRUE(base::Stat(dir.Join("cfg"))->IsDir());
  s.reset();
  (*stop)();  // still safe afterwards
}

}  // namespace
}  // namespace oskel::settings
