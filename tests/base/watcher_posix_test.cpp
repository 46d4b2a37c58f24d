// The folder watcher on real folders: Flush hands over the events of every change made before it,
// and Drained tells when none is still on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/watcher.h"

namespace base {
namespace {

TEST(Watcher, FlushDeliversEarlierChanges) {
  auto tmp = MakeTempDir("", "pelko-watcher-*");
  ASSERT_TRUE(tmp);
  std::mutex mu;
  std::vector<std::string> seen;
  Watcher::Sinks sinks;
  sinks.event = [&](WatchEvent e) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(e.path));
  };
  sinks.error = [](Error) {};
  auto w = Watcher::Open(std::move(sinks));
  ASSERT_TRUE(w);
  ASSERT_TRUE((*w)->Add(*tmp));
  // Each change is delivered by the time Flush returns, without waiting for the watcher's thread
  // any other way.
  for (int i = 0; i < 200; ++i) {
    const std::string path = *tmp + "/f" + std::to_string(i);
    ASSERT_TRUE(WriteFile(path, "x"));
    (*w)->Flush();
    std::lock_guard lock(mu);
    EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path;
  }
  // Drained answers without a round trip when nothing is pending; when it says events may still
  // be on their way, a Flush delivers them.
  for (int i = 0; i < 200; ++i) {
    const std::string path = *tmp + "/g" + std::to_string(i);
    ASSERT_TRUE(WriteFile(path, "x"));
    if (!(*w)->Drained()) (*w)->Flush();
    std::lock_guard lock(mu);
    EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path;
  }
  (*w)->Close();
  (*w)->Flush();  // after Close: returns at once
  ASSERT_TRUE(RemoveAll(*tmp));
}

}  // namespace
}  // namespace base
