// The strokes a focused terminal gives up, per platform, and the platform the program passes.
#include "workbench/frames/terminal_keys.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace ui = navo::ui;
using M = ui::Modifiers;
using K = ui::Key;

// Each row asks whether a terminal with the focus hands a stroke over to a command. On linux,
// Ctrl+Shift+E goes to the command while Ctrl+Shift+C and Ctrl+Shift+V stay for copy and paste;
// adding Alt to Ctrl+Shift+C gives it up again. On darwin the same split is made with Super+Shift,
// and Ctrl+Shift+E stays in the terminal.
TEST(TerminalCommandKey, TableOfStrokesAndCommands) {
  struct Case {
    std::string_view platform;
    M mods;
    K key;
    std::string_view command;
    // True when the terminal lets the command have the stroke, false when it keeps the key for
    // itself.
    bool givenUp;
  };
  const Case cases[] = {
      {"linux", M::kCtrl, K::kP, "go.quickOpen", true},
      {"linux", M::kCtrl, K::kS, "file.save", false},
      {"linux", M::kCtrl | M::kShift, K::kP, "go.commands", true},
      {"linux", M::kCtrl | M::kShift, K::kE, "view.explorer", true},
      {"linux", M::kCtrl | M::kShift, K::kC, "edit.copy", false},
      {"linux", M::kCtrl | M::kShift, K::kV, "edit.paste", false},
      {"linux", M::kCtrl | M::kShift | M::kAlt, K::kC, "x.y", true},
      {"linux", M::kNone, K::kF5, "x.y", true},
      {"linux", M::kNone, K::kF12, "x.y", true},
      {"linux", M::kCtrl, K::kC, "edit.copy", false},
      {"linux", M::kSuper | M::kShift, K::kE, "view.explorer", false},
      {"windows", M::kCtrl | M::kShift, K::kE, "view.explorer", true},
      {"darwin", M::kSuper | M::kShift, K::kE, "view.explorer", true},
      {"darwin", M::kSuper | M::kShift, K::kC, "edit.copy", false},
      {"darwin", M::kCtrl | M::kShift, K::kE, "view.explorer", false},
  };
  for (const Case& c : cases) {
    oskel::keymap::Stroke s{c.mods, c.key};
    EXPECT_EQ(terminalCommandKeyForOS(c.platform, s, c.command), c.givenUp)
        << c.platform << " " << s.Accel() << " " << c.command;
  }
}

TEST(TerminalCommandKey, TheHostPlatformIsPassed) {
#if defined(_WIN32)
  EXPECT_EQ(hostPlatform(), "windows");
#elif defined(__APPLE__)
  EXPECT_EQ(hostPlatform(), "darwin");
#else
  EXPECT_EQ(hostPlatform(), "linux");
#endif
  // By the table above, Ctrl+Shift+E is given up on linux and windows but kept on darwin, so on
  // any host a mix-up between darwin and the other two changes the answer.
  oskel::keymap::Stroke s{M::kCtrl | M::kShift, K::kE};
  EXPECT_EQ(terminalCommandKey(s, "view.explorer"),
            terminalCommandKeyForOS(hostPlatform(), s, "view.explorer"));
}

}  // namespace
}  // namespace pelko
