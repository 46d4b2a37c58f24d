// Ctrl+Shift+G through the window's own root view and the toolkit's key routing, over a real git
// repository: with the focus nowhere (a window just opened, before any click) and with the focus
// inside the window (the explorer's tree), one press opens the source-control panel, once.
#include <gtest/gtest.h>

#include "navo/ui/frame/engine.h"
#include "support/git_repo.h"
#include "workbench/keys/keys_window.h"
#include "workbench/scm/scm.h"

namespace pelko::testing {
namespace {

using ui::Key;
using ui::Modifiers;
constexpr Modifiers kCtrlShift = Modifiers::kCtrl | Modifiers::kShift;

// The ids of the focused element and its ancestors; empty while the focus is nowhere.
std::vector<uint64_t> focusPath(ui::Engine& e) {
  std::vector<uint64_t> chain;
  e.focusChain(chain);
  return chain;
}

struct ShortcutWindow : KeysWindow {
  support::GitRepo g;
  ShortcutWindow() : KeysWindow("[]") {
    g.Init();
    g.Write("a.txt", "a\n");
    g.CommitAll("first");
    g.Write("a.txt", "changed\n");
    h.send(keyEvent(platform::SurfaceEventKind::FocusIn, Modifiers::kNone, Key::kNone));
    app.switchFolder(g.Dir());
    frames(3);
  }
  // The panel's state of the folder, or null while the panel never asked for it.
  ScmState* panel() { return app.scm().find(g.Dir()); }
};

TEST(ScmShortcut, CtrlShiftGOpensThePanelWithTheFocusNowhereOrInside) {
  ShortcutWindow w;
  ASSERT_EQ(w.app.project(), w.g.Dir());
  ASSERT_EQ(w.app.mainArea(), Application::MainArea::Files);
  ASSERT_TRUE(w.app.commands().commandAvailable("view.scm"));
  // A window just opened: nothing has the keyboard focus.
  ASSERT_TRUE(focusPath(w.h.e).empty());
  w.press(kCtrlShift, Key::kG);
  EXPECT_TRUE(w.app.scm().visible());
  EXPECT_EQ(w.app.mainArea(), Application::MainArea::SourceControl);

  // Back to the files and the explorer, whose tree takes the focus: the stroke now reaches the
  // root element on the focus path, and again opens the panel.
  w.app.scm().hide();
  ASSERT_TRUE(w.app.showExplorer());
  w.frames(2);
  ASSERT_EQ(w.app.mainArea(), Application::MainArea::Files);
  ASSERT_FALSE(focusPath(w.h.e).empty());
  uint64_t failures = w.app.failures();
  w.press(kCtrlShift, Key::kG);
  EXPECT_EQ(w.app.mainArea(), Application::MainArea::SourceControl);
  EXPECT_EQ(w.app.failures(), failures);
  ASSERT_NE(w.panel(), nullptr);
}

TEST(ScmShortcut, AUserBindingOrAMissingProjectTakesTheStrokeAway) {
  struct Case {
    std::string name;
    std::string keybindings;
    bool project;
  };
  const Case cases[] = {
      {"a user binding on the stroke", R"([{"key": "ctrl+shift+g", "command": "nope.command"}])", true},
      {"the command removed", R"([{"key": "ctrl+shift+g", "command": "-view.scm"}])", true},
      {"no project", "[]", false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    support::GitRepo g;
    g.Init();
    g.Write("a.txt", "a\n");
    g.CommitAll("first");
    KeysWindow w(tc.keybindings);
    w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, Modifiers::kNone, Key::kNone));
    if (tc.project) w.app.switchFolder(g.Dir());
    w.frames(3);
    ASSERT_TRUE(focusPath(w.h.e).empty());
    w.press(kCtrlShift, Key::kG);
    EXPECT_FALSE(w.app.scm().visible());
    EXPECT_NE(w.app.mainArea(), Application::MainArea::SourceControl);
  }
}

}  // namespace
}  // namespace pelko::testing
