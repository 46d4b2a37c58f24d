// The window's selection saves: a burst of attention navigations writes state.json once, off the
// UI thread, through a temporary file and a rename; a quit writes what waits at once; a failed
// write still shows "Active project: " and counts one failure. The settings run on a fake clock,
// so the writer's delay passes only when the test moves it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "oskel/settings/settings.h"
#include "sessions_fixture.h"
#include "support/file_events.h"
#include "support/wait.h"

namespace pelko {
namespace {

using testing::SessionRig;

struct SaveRig {
  base::FakeClock clock;  // before the rig: the settings' writer sleeps on it
  SessionRig r;
  std::string dir = support::RealPath(r.state.Path());
  std::string statePath = dir + "/state.json";
  std::vector<SessionViewPtr> views;

  // Three sessions of one project that rang, in a window whose settings use the fake clock.
  SaveRig() {
    Application& a = r.app();
    a.sessions().stopAll();  // views without monitors: their folders do not exist
    a.prefs().shareSettings(
        std::shared_ptr<oskel::settings::Settings>(oskel::settings::Load(a.prefs().settingsPath(), clock)));
    for (int i = 0; i < 3; ++i) {
      auto s = std::make_shared<workspace::Session>();
      s->ID = "s" + std::to_string(i);
      s->Name = "S";
      s->Project = "/p";
      s->Dir = "/p/wt-" + std::to_string(i);
      SessionViewPtr v = a.sessions().addSession(s);
      a.sessions().alert(v, "Bell · needs attention");
      views.push_back(v);
    }
    EXPECT_TRUE(settings().FlushState());
  }
  oskel::settings::Settings& settings() { return *r.app().prefs().settings(); }
  std::string activeOnDisk() {
    oskel::settings::State back;
    auto text = base::ReadFile(statePath);
    if (!text || !oskel::settings::DecodeState(*text, back)) return "<unreadable>";
    return back.ActiveSession;
  }
  std::string selectedID() { return r.app().sessions().selected()->data->ID; }
};

TEST(StateSaves, ABurstOfNavigationsWritesOnceThroughARename) {
  SaveRig s;
  ASSERT_EQ(s.activeOnDisk(), "s2");  // the last view added is selected
  support::FolderEvents events(s.dir);
  Sessions& sessions = s.r.app().sessions();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sessions.navigateAttention());
  // Ten selections over three targets, wrapping around: the first target again.
  EXPECT_EQ(s.selectedID(), "s0");
  // Nothing is written while the burst lasts.
  ASSERT_TRUE(support::WaitFor([&] { return s.clock.Sleepers() == 1; }));
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(s.activeOnDisk(), "s2");
  s.clock.Advance(oskel::settings::kStateDelay);
  ASSERT_TRUE(support::WaitFor([&] { return s.activeOnDisk() == "s0"; }));
  ASSERT_TRUE(support::WaitFor([&] { return s.clock.Sleepers() == 0; }));
  std::vector<std::string> seen = events.take();
  ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
  EXPECT_TRUE(seen[0].starts_with("written .pelko-settings-")) << seen[0];
  EXPECT_EQ(seen[1], "renamed to state.json");
  EXPECT_EQ(s.r.app().failures(), 0u);
}

TEST(StateSaves, AQuitWritesWhatWaitsAtOnce) {
  SaveRig s;
  ASSERT_TRUE(s.r.app().sessions().navigateAttention());
  ASSERT_EQ(s.selectedID(), "s0");
  ASSERT_TRUE(support::WaitFor([&] { return s.clock.Sleepers() == 1; }));
  EXPECT_EQ(s.activeOnDisk(), "s2");
  // The clock never moves: the quit itself writes the newest selection.
  ASSERT_TRUE(s.r.group->beforeQuit());
  EXPECT_EQ(s.activeOnDisk(), "s0");
  s.r.group->cancelQuit();
  EXPECT_EQ(s.r.app().failures(), 0u);
}

TEST(StateSaves, AFailedWriteIsStillReported) {
  SaveRig s;
  ASSERT_TRUE(base::WriteFile(s.statePath, "{broken"));
  ASSERT_TRUE(s.r.app().sessions().navigateAttention());
  ASSERT_TRUE(support::WaitFor([&] { return s.clock.Sleepers() == 1; }));
  s.clock.Advance(oskel::settings::kStateDelay);
  ASSERT_TRUE(s.r.until([&] { return s.r.app().failures() == 1; }));
  EXPECT_TRUE(s.r.app().status().starts_with("Active project: cannot save " + s.statePath +
                                             ": existing file cannot be loaded"))
      << s.r.app().status();
  EXPECT_EQ(base::ReadFile(s.statePath).value_or(""), "{broken");
}

}  // namespace
}  // namespace pelko
