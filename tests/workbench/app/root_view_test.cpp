// The root view's main area and quit prompt, built head-less.
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

using WindowRig = support::workbench::Window;
using Area = Application::MainArea;

TEST(RootViewMainArea, ShowsTheFirstCaseThatHolds) {
  struct Case {
    const char* name;
    std::function<void(Application&)> setup;
    Area want;
  };
  // A loose file that opens: one that does not is not open in the window.
  support::TempDir dir("root-view-*");
  const std::string notes = dir.Path() + "/notes.txt";
  ASSERT_TRUE(base::WriteFileAtomic(notes, "notes\n"));
  const Case cases[] = {
      {"nothing open", [](Application&) {}, Area::Welcome},
      {"a loose file", [&](Application& a) { a.beginFileBatch("", notes, 0, 0); }, Area::Files},
      {"a loose file that did not open",
       [](Application& a) { a.beginFileBatch("", "/nonexistent/notes.txt", 0, 0); }, Area::Welcome},
      {"a project", [](Application& a) { a.addProject("/src/p"); }, Area::Files},
      {"a selected session",
       [](Application& a) {
         a.addProject("/src/p");
         a.addSession({.Project = "/src/p", .Dir = "/src/p/.wt/s"});
         a.selectSession(0);
       },
       Area::Session},
      {"a session just added (it is selected)",
       [](Application& a) { a.addSession({.Project = "/src/p", .Dir = "/src/p/.wt/s"}); }, Area::Session},
      {"a session not selected (its project is open)",
       [](Application& a) {
         a.addSession({.Project = "/src/p", .Dir = "/src/p/.wt/s"});
         a.selectSession(-1);
       },
       Area::Files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig w;
    c.setup(w.app);
    w.frames(800);
    EXPECT_EQ(w.app.mainArea(), c.want);
    EXPECT_EQ(w.shows("Your attention, in the right place."), c.want == Area::Welcome);
  }
}

TEST(RootViewQuitPrompt, SaysQuitOrCloseAsTheGroupDoes) {
  struct Case {
    const char* name;
    bool group, quitting;
    std::string text, confirm;
  };
  const std::string quit = "Unsaved files: save them before quitting, or explicitly discard.";
  const std::string close = "Unsaved files: save them before closing this window, or explicitly discard.";
  const Case cases[] = {
      {"no group", false, false, quit, "Discard and quit"},
      {"the application quits", true, true, quit, "Discard and quit"},
      {"one window closes", true, false, close, "Discard and close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig w;
    auto group = std::make_shared<WindowGroup>();
    group->quitting = c.quitting;
    if (c.group) w.app.attach(group);
    w.frames(800);
    EXPECT_FALSE(w.shows(c.text));
    w.app.setQuitPrompt(true);
    w.frames(800);
    EXPECT_TRUE(w.shows(c.text));
    EXPECT_TRUE(w.shows(c.confirm));
    EXPECT_TRUE(w.shows("Cancel close"));
    ASSERT_TRUE(w.clickText("Cancel close"));
    w.frames(800);
    EXPECT_FALSE(w.shows(c.text));
    EXPECT_FALSE(w.app.quitPrompt());
    EXPECT_EQ(w.app.failures(), 0u);
  }
}

TEST(RootViewQuitPrompt, DiscardIsDisabledWhileBusy) {
  WindowRig w;
  w.app.setQuitPrompt(true);
  w.app.setBusy(true);
  w.frames(800);
  ASSERT_TRUE(w.clickText("Discard and quit"));
  EXPECT_EQ(w.app.failures(), 0u);  // disabled: nothing ran
  w.app.setBusy(false);
  w.frames(800);
  ASSERT_TRUE(w.clickText("Discard and quit"));
  // A window without an operating-system window has nothing to close.
  EXPECT_EQ(w.app.status(), "Discard and quit: not supported on this platform");
  EXPECT_EQ(w.app.failures(), 1u);
}

// Presses a key with modifiers in the window and builds the next frame.
void pressKey(WindowRig& w, navo::ui::Modifiers mods, navo::ui::Key key) {
  navo::platform::SurfaceEvent ev;
  ev.Kind = navo::platform::SurfaceEventKind::KeyDown;
  ev.Key = static_cast<navo::platform::Key>(key);
  ev.PhysicalKey = ev.Key;
  ev.Mods = static_cast<navo::platform::Modifiers>(mods);
  w.h.send(ev);
  w.frames(800);
}

TEST(RootViewStrokes, TheFourOverlayStrokes) {
  using navo::ui::Key;
  using M = navo::ui::Modifiers;
  struct Case {
    M mods;
    Key key;
    std::string status;
    bool settings;
    bool palette = false;
    bool quick = false;  // Quick Open over the window's loose files
  };
  const Case cases[] = {
      {M::kCtrl, Key::kP, std::string(kStartupStatus), false, false, true},
      // Without a folder there is nothing to search: the stroke changes nothing.
      {M::kCtrl | M::kShift, Key::kF, std::string(kStartupStatus), false},
      {M::kCtrl | M::kShift, Key::kP, std::string(kStartupStatus), false, true},
      {M::kCtrl, Key::kComma, std::string(kStartupStatus), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WindowRig w;
    pressKey(w, c.mods, c.key);
    EXPECT_EQ(w.app.status(), c.status);
    EXPECT_EQ(w.app.failures(), c.status.ends_with("not available yet") ? 1u : 0u);
    EXPECT_EQ(w.app.commands().quickOpen(), c.palette || c.quick);
    EXPECT_EQ(w.shows("QUICK OPEN · Loose files"), c.quick);
    EXPECT_EQ(w.app.settingsOpen(), c.settings);
    EXPECT_EQ(w.shows("APPEARANCE"), c.settings);
  }
  // Without the modifier the letter does nothing.
  WindowRig w;
  pressKey(w, M::kNone, Key::kP);
  EXPECT_EQ(w.app.failures(), 0u);
}

// The welcome page's glyph rain moves only while the window has the keyboard focus and nothing
// asks for reduced motion; a blurred window's picture stands still and asks for no repaint.
TEST(RootViewRain, StandsStillWhileTheWindowIsBlurredOrMotionIsReduced) {
  WindowRig w;
  oskel::settings::Prefs p = w.app.prefs().current();
  p.Theme = "matrix";
  w.app.prefs().adopt(p);
  w.frames(800);
  ASSERT_EQ(w.app.mainArea(), Area::Welcome);
  EXPECT_TRUE(w.app.rain().moving);

  w.h.send(navo::platform::SurfaceEventKind::FocusOut);
  w.frames(800);
  EXPECT_FALSE(w.app.rain().moving);
  int64_t still = w.app.rain().step;
  w.h.advance(700);
  w.frames(800);
  EXPECT_EQ(w.app.rain().step, still);

  w.h.send(navo::platform::SurfaceEventKind::FocusIn);
  w.frames(800);
  EXPECT_TRUE(w.app.rain().moving);

  p.ReduceMotion = true;
  w.app.prefs().adopt(p);
  w.frames(800);
  EXPECT_FALSE(w.app.rain().moving);
}

}  // namespace
}  // namespace pelko
