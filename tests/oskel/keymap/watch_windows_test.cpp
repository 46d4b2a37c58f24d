#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/file.h"
#include "oskel/keymap/keymap.h"
#include "support/temp_dir.h"

namespace oskel::keymap {
namespace {

using namespace std::chrono_literals;

// Windows names ignore case: a keymap path written in another case than the stored file name
// still sees that file's in-place edits, which the system reports under the stored name.
TEST(WatchWindowsTest, NameInAnotherCaseSeesEdits) {
  support::TempDir dir;
  std::string stored = dir.Write("keybindings.json", "[]");
  base::FakeClock clock;
  std::atomic<int> reports{0};
  auto stop = Watch(dir.Join("KeyBindings.JSON"), [&](base::Result<Map> m) {
    EXPECT_TRUE(m.has_value() && m->Bindings.size() == 1u);
    reports++;
  }, clock);
  ASSERT_TRUE(stop.has_value()) << stop.error().Message();
  ASSERT_TRUE(base::WriteFile(stored, R"([{"key": "f5", "command": "run"}])"));
  // An in-place write may arrive as more than one event; each moves the debounce deadline, so
  // keep letting the fake time pass until the report comes.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (reports.load() == 0 && std::chrono::steady_clock::now() < end) {
    if (clock.Sleepers() == 1) clock.Advance(80ms);
    std::this_thread::sleep_for(2ms);
  }
  (*stop)();
  EXPECT_EQ(reports.load(), 1);
}

}  // namespace
}  // namespace oskel::keymap
