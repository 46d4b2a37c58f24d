// The state writer: a burst of state texts becomes one write of the newest, kStateDelay after the
// first, through a temporary file renamed over state.json; a failed write reaches done and leaves
// the file; a newer immediate write wins; the destructor, FlushState and ReadState write what
// waits. The kernel's file events show each write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file.h"
#include "oskel/settings/settings.h"
#include "support/file_events.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::settings {
namespace {

using support::FolderEvents;
using support::WaitFor;

std::string OnDisk(const std::string& path) {
  auto t = base::ReadFile(path);
  return t ? *t : "<missing: " + t.error().Message() + ">";
}

// The outcomes handed to the writer's done callbacks.
struct Outcomes {
  std::mutex mu;
  std::vector<std::string> got;  // "ok" or the error's text
  std::function<void(const base::Status&)> done(std::string tag) {
    return [this, tag = std::move(tag)](const base::Status& st) {
      std::lock_guard lock(mu);
      got.push_back(tag + ": " + (st ? std::string("ok") : st.error().Message()));
    };
  }
  size_t size() {
    std::lock_guard lock(mu);
    return got.size();
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return got;
  }
};

class StateWriterTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  std::string settings_ = dir_.Join("settings.json");
  std::string state_ = dir_.Join("state.json");
  base::FakeClock clock_;
};

TEST_F(StateWriterTest, ABurstIsWrittenOnceThroughATemporaryFileAndARename) {
  auto s = Load(settings_, clock_);
  FolderEvents events(dir_.Path());
  Outcomes out;
  for (int i = 0; i < 50; ++i) {
    s->ActiveSession = "session-" + std::to_string(i);
    s->PersistStateLater(out.done(std::to_string(i)));
  }
  // The writer waits out the burst's delay: nothing is on disk yet.
  ASSERT_TRUE(WaitFor([&] { return clock_.Sleepers() == 1; }));
  EXPECT_FALSE(base::Exists(state_));
  clock_.Advance(kStateDelay);
  ASSERT_TRUE(WaitFor([&] { return out.size() == 1; }));
  // Only the newest text's done ran: the others were replaced before any write.
  EXPECT_EQ(out.all(), std::vector<std::string>{"49: ok"});
  State back;
  ASSERT_TRUE(DecodeState(OnDisk(state_), back).has_value());
  EXPECT_EQ(back.ActiveSession, "session-49");
  // One temporary file written and renamed over state.json; state.json itself never written in
  // place, and nothing else.
  std::vector<std::string> seen = events.take();
  ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
  EXPECT_TRUE(seen[0].starts_with("written .pelko-settings-")) << seen[0];
  EXPECT_EQ(seen[1], "renamed to state.json");
  // The same text again is not written again.
  s->PersistStateLater(out.done("again"));
  ASSERT_TRUE(WaitFor([&] { return clock_.Sleepers() == 1; }));
  clock_.Advance(kStateDelay);
  ASSERT_TRUE(WaitFor([&] { return out.size() == 2; }));
  EXPECT_TRUE(events.take().empty());
}

TEST_F(StateWriterTest, AFailedWriteReachesDoneAndLeavesTheFile) {
  ASSERT_TRUE(base::WriteFile(state_, "[1, 2"));
  auto s = New(settings_, Default(), clock_);
  Outcomes out;
  s->ActiveProject = "/p";
  s->PersistStateLater(out.done("first"));
  ASSERT_TRUE(WaitFor([&] { return clock_.Sleepers() == 1; }));
  clock_.Advance(kStateDelay);
  ASSERT_TRUE(WaitFor([&] { return out.size() == 1; }));
  std::string got = out.all()[0];
  EXPECT_TRUE(got.starts_with("first: cannot save " + state_ + ": existing file cannot be loaded")) << got;
  EXPECT_EQ(OnDisk(state_), "[1, 2");
  // Repaired, the next text goes through.
  ASSERT_TRUE(base::WriteFile(state_, "{}"));
  s->PersistStateLater(out.done("second"));
  EXPECT_TRUE(s->FlushState().has_value());
  EXPECT_EQ(out.all().back(), "second: ok");
  EXPECT_NE(OnDisk(state_).find("/p"), std::string::npos);
}

TEST_F(StateWriterTest, TheDestructorWritesWhatWaits) {
  auto s = Load(settings_, clock_);
  s->ActiveProject = "/kept";
  s->PersistStateLater();
  ASSERT_TRUE(WaitFor([&] { return clock_.Sleepers() == 1; }));
  s.reset();  // the clock never moved
  State back;
  ASSERT_TRUE(DecodeState(OnDisk(state_), back).has_value());
  EXPECT_EQ(back.ActiveProject, "/kept");
}

TEST_F(StateWriterTest, FlushStateWritesAtOnceAndANewerImmediateWriteWins) {
  auto s = Load(settings_, clock_);
  Outcomes out;
  s->ActiveProject = "/older";
  s->PersistStateLater(out.done("older"));
  ASSERT_TRUE(WaitFor([&] { return clock_.Sleepers() == 1; }));
  // PersistState writes a newer text now; the older one waiting is then never written.
  s->ActiveProject = "/newer";
  ASSERT_TRUE(s->PersistState().has_value());
  clock_.Advance(kStateDelay);
  ASSERT_TRUE(WaitFor([&] { return out.size() == 1; }));
  EXPECT_EQ(out.all()[0], "older: ok");
  State back;
  ASSERT_TRUE(DecodeState(OnDisk(state_), back).has_value());
  EXPECT_EQ(back.ActiveProject, "/newer");
  // FlushState writes the waiting text without waiting for the delay.
  s->ActiveProject = "/flushed";
  s->PersistStateLater(out.done("flushed"));
  EXPECT_TRUE(s->FlushState().has_value());
  EXPECT_EQ(out.all().back(), "flushed: ok");
  ASSERT_TRUE(DecodeState(OnDisk(state_), back).has_value());
  EXPECT_EQ(back.ActiveProject, "/flushed");
  // ReadState writes what waits before it reads: the file and the state agree.
  s->ActiveProject = "/read";
  s->PersistStateLater();
  ASSERT_TRUE(s->ReadState().has_value());
  EXPECT_EQ(s->ActiveProject, "/read");
  ASSERT_TRUE(DecodeState(OnDisk(state_), back).has_value());
  EXPECT_EQ(back.ActiveProject, "/read");
}

}  // namespace
}  // namespace oskel::settings
