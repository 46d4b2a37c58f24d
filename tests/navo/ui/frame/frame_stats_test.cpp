// Frame statistics: the phases of each frame, the threshold, and the log line.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_host.h"
#include "harness.h"
#include "host_support.h"
#include "navo/ui/frame/frame_stats.h"

namespace navo::ui::testing {
namespace {

using namespace std::chrono_literals;

struct PathHost : RecordingHost {
  std::string path;
  std::string framePath() override { return path; }
};

// Counters that a test moves by hand.
struct ScriptedCounters {
  ProcessCounters now{};
  ScriptedCounters() {
    SetProcessCounterSource([this] { return now; });
  }
  ~ScriptedCounters() { SetProcessCounterSource(nullptr); }
};

TEST(FrameStatsTest, TheLineOfARepaintDrawnInMemory) {
  PathHost host;
  host.path = "drawn in memory";
  Engine e([](Context&) {}, &host);
  base::FakeClock clock;
  ScriptedCounters counters;
  counters.now = {1000, 50, 1 << 20, 3, 0.5};
  FrameStats st(8ms, clock);
  e.frame = 17;
  LogCapture log;
  st.begin(e);
  clock.Advance(6100us);
  st.lap(2);
  clock.Advance(2800us);
  st.lap(3);
  clock.Advance(500us);
  counters.now[0] += 200;
  counters.now[1] += 12;
  counters.now[2] += 38.5 * 1024;
  std::string line = st.end(e);
  const char* want =
      "navo: frame 17 took 9.4 ms: build 0.0 (painted again), layout 0.0, paint 6.1, present 2.8 (drawn in "
      "memory), "
      "other 0.5; meanwhile the process made about 212 allocations, 38.5 KB, 0 text layouts; no GC";
  EXPECT_EQ(line, want);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{want});
}

TEST(FrameStatsTest, ThresholdPassesPathAndCollections) {
  struct Case {
    std::chrono::microseconds took;
    int passes;
    std::string path;
    double cycles, assist;
    std::string want;  // empty: nothing logged
  };
  const Case cases[] = {
      {3000us, 1, "", 0, 0,
       "navo: frame 1 took 3.0 ms: build 3.0, layout 0.0, paint 0.0, present 0.0 (not shown), other 0.0; "
       "meanwhile "
       "the process made about 0 allocations, 0.0 KB, 0 text layouts; no GC"},
      {2999us, 1, "", 0, 0, ""},
      {4000us, 3, "drawn on the GPU: 3 draws", 2, 0.0015,
       "navo: frame 1 took 4.0 ms: build 4.0 (3 passes), layout 0.0, paint 0.0, present 0.0 (drawn on the "
       "GPU: 3 "
       "draws), other 0.0; meanwhile the process made about 0 allocations, 0.0 KB, 0 text layouts; GC: 2 "
       "cycles "
       "ended, 1.5 ms of assists"},
      {4000us, 2, "", 0, 0.0002,
       "navo: frame 1 took 4.0 ms: build 4.0 (2 passes), layout 0.0, paint 0.0, present 0.0 (not shown), "
       "other 0.0; "
       "meanwhile the process made about 0 allocations, 0.0 KB, 0 text layouts; GC: 0 cycles ended, 0.2 ms "
       "of "
       "assists"},
  };
  for (const Case& c : cases) {
    PathHost host;
    host.path = c.path;
    Engine e([](Context&) {}, &host);
    e.frame = 1;
    base::FakeClock clock;
    ScriptedCounters counters;
    FrameStats st(3ms, clock);
    LogCapture log;
    st.begin(e);
    st.passes = c.passes;
    clock.Advance(c.took);
    st.lap(0);
    counters.now[3] += c.cycles;
    counters.now[4] += c.assist;
    EXPECT_EQ(st.end(e), c.want) << c.took.count();
    EXPECT_EQ(log.Lines().size(), c.want.empty() ? 0u : 1u) << c.took.count();
  }
}

TEST(FrameStatsTest, LapsAddUpAndBeginStartsAfresh) {
  Engine e([](Context&) {});
  base::FakeClock clock;
  FrameStats st(1h, clock);
  st.begin(e);
  clock.Advance(1ms);
  st.lap(1);
  clock.Advance(2ms);
  st.lap(1);
  EXPECT_EQ(st.laps[1], 3ms);
  st.passes = 2;
  EXPECT_EQ(st.end(e), "");  // under the threshold
  st.begin(e);
  EXPECT_EQ(st.laps[1], 0ms);
  EXPECT_EQ(st.passes, 0);
}

TEST(FrameStatsTest, TheFrameLoopMeasuresEveryFrame) {
  base::FakeClock statsClock;
  int views = 0;
  FrameHarness h([&](Context& c) {
    views++;
    Box(c).Size(10, 10);
    h.e.consumed = true;  // every pass consumes: three passes
    statsClock.Advance(1ms);
  });
  h.host.sz = {100, 100, 1};
  EXPECT_EQ(h.e.stats, nullptr);  // switched off at start-up
  h.e.stats = std::make_unique<FrameStats>(0ns, statsClock);
  LogCapture log;
  h.frameEvent();
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0].rfind("navo: frame 1 took 3.0 ms: build 3.0 (3 passes), layout 0.0, paint 0.0, present 0.0 "
                     "(not shown), other 0.0; meanwhile the process made about 0 allocations, 0.0 KB, ",
                     0),
      0u)
      << lines[0];
  EXPECT_EQ(h.e.stats->passes, 3);

  // A repaint-only frame keeps the number of the last full frame and built nothing.
  h.view = [&](Context& c) {
    Box(c).Size(10, 10);
    c.AnimationFrame();
  };
  h.e.schedule.repainting = true;
  h.e.schedule.next();
  ASSERT_TRUE(h.e.repaintOnly(h.host.sz));
  h.frameEvent();
  lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("navo: frame 1 took 0.0 ms: build 0.0 (painted again), layout 0.0", 0), 0u)
      << lines[1];

  // A frame that stops because the window closes logs nothing.
  h.view = [&](Context&) { h.e.close(); };
  h.frameEvent();
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_TRUE(h.e.closed);
}

}  // namespace
}  // namespace navo::ui::testing
