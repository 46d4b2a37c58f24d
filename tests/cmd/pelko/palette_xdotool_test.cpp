// The real program under the test display: Ctrl+Shift+P opens the command palette, typing
// "zoom in" and Enter runs "View: Zoom In", and settings.json then holds font size 14.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "xdo.h"

namespace {

using pelko::testing::Xdo;

// The font size settings.json holds, or 0 while it is missing or does not parse.
double FontSize(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return 0;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !doc.contains("fontSize")) return 0;
  return doc["fontSize"].get<double>();
}

TEST(PelkoPalette, CtrlShiftPZoomInEnterSavesFontSize14) {
  support::TempDir dir("palette-*");
  std::string state = dir.Join("state");
  std::string probe = dir.Join("probe.json");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string pid = std::to_string((*child)->Pid());
  // The probe is written after the first frame.
  support::WaitFor([&] { return base::Exists(probe); }, std::chrono::seconds(20));
  // The program's window as the display has it now (the back end may replace the X window it
  // made first while it sets up its renderer).
  auto window = [&] {
    std::string ids;
    support::WaitFor(
        [&] {
          return Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids) &&
                 !ids.empty();
        },
        std::chrono::seconds(20));
    return ids.substr(0, ids.find('\n'));
  };
  if (window().empty()) {
    (*child)->Kill();
    FAIL() << "the window did not show";
  }
  std::string settings = base::filepath::Join(state, "settings.json");
  EXPECT_NE(FontSize(settings), 14);
  // Keys sent while the window is still being set up can be lost, and nothing outside shows
  // whether the palette opened: the whole gesture is repeated until the file changes. A palette
  // left open by a lost try ignores the next Ctrl+Shift+P and takes the typing.
  for (int attempt = 0; attempt < 5 && FontSize(settings) != 14; ++attempt) {
    std::string w = window();
    // Without a window manager activation may be refused; focusing is what the keys need.
    Xdo({"windowactivate", "--sync", w});
    Xdo({"windowfocus", "--sync", w});
    Xdo({"key", "--window", w, "ctrl+shift+p"});
    Xdo({"type", "--delay", "40", "zoom in"});
    Xdo({"key", "--window", w, "Return"});
    support::WaitFor([&] { return FontSize(settings) == 14; }, std::chrono::seconds(3));
  }
  EXPECT_EQ(FontSize(settings), 14);
  ASSERT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace
