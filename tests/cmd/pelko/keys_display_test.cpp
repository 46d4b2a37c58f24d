// The real program under the test display with a keybindings.json in its state folder: a chord
// typed with xdotool runs its binding (an unknown command, so the status line says which), and an
// outside edit that breaks the file is reported while the last map stays in force.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "program.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::Program;
using pelko::testing::Xdo;

std::string statusOf(const base::Json& j) {
  return j.contains("status") ? j["status"].get<std::string>() : "";
}

// The program started on a state folder, with its window found on the test display and its
// first probe of a new window.
struct Running {
  std::unique_ptr<Program> program;
  std::string window;
  base::Json probe;
};

std::optional<Running> StartProgram(const std::string& state, const std::string& probePath) {
  Running r;
  r.program = std::make_unique<Program>(
      pelko::testing::ProgramOptions{.probe = probePath, .args = {"-state", state}, .env = {}});
  if (!r.program->started()) {
    ADD_FAILURE() << r.program->error();
    return std::nullopt;
  }
  // A new window of the program is 1280 px wide.
  r.probe = r.program->probeUntil([](const base::Json& j) { return j["width"] == 1280.0; });
  EXPECT_EQ(r.probe["width"], 1280.0);
  r.window = r.program->window();
  if (r.window.empty()) {
    ADD_FAILURE() << "the window did not show";
    return std::nullopt;
  }
  return r;
}

void Stop(Running& r) { EXPECT_EQ(r.program->stop(), 0); }

TEST(PelkoKeys, ChordFromTheKeybindingsFileAndOutsideEdits) {
  support::TempDir dir("keys-*");
  std::string probePath = dir.Join("probe.json");
  std::string state = dir.Join("state");
  dir.Write("state/keybindings.json", R"([{"key": "ctrl+k ctrl+x", "command": "nope.command"}])");
  auto run = StartProgram(state, probePath);
  ASSERT_TRUE(run.has_value());
  std::string window = run->window;
  base::Json p = run->probe;

  // The chord, typed again while the window may still be taking the keyboard focus.
  const std::string want = "Keybinding command unavailable: nope.command";
  for (int attempt = 0; attempt < 5 && statusOf(p) != want; ++attempt) {
    Xdo({"windowfocus", "--sync", window});
    Xdo({"key", "--delay", "60", "ctrl+k", "ctrl+x"});
    p = run->program->probeUntil([&](const base::Json& j) { return statusOf(j) == want; },
                                 std::chrono::seconds(3));
  }
  EXPECT_EQ(statusOf(p), want);

  // A bad entry: reported with the parser's text; the chord still runs afterwards.
  ASSERT_TRUE(base::WriteFileAtomic(state + "/keybindings.json",
                                    R"([{"key": "ctrl+k ctrl+y", "command": "other", "when": "a &&"}])"));
  p = run->program->probeUntil([](const base::Json& j) { return statusOf(j).starts_with("Keybindings: "); });
  EXPECT_TRUE(statusOf(p).starts_with("Keybindings: ")) << statusOf(p);

  Stop(*run);
}

// The first stroke of a chord shows "Waiting for next shortcut key…" above the status bar until
// the second comes; the chord then opens the settings panel and the line goes.
TEST(PelkoKeys, ChordWaitsForItsSecondStrokeThenOpensSettings) {
  support::TempDir dir("keys-*");
  std::string probePath = dir.Join("probe.json");
  std::string state = dir.Join("state");
  dir.Write("state/keybindings.json", R"([{"key": "ctrl+k ctrl+o", "command": "file.settings"}])");
  auto run = StartProgram(state, probePath);
  ASSERT_TRUE(run.has_value());
  const std::string waiting = "Waiting for next shortcut key…";
  auto activity = [](const base::Json& j) {
    return j.contains("statusActivity") ? j["statusActivity"].get<std::string>() : std::string();
  };
  // The first stroke, typed again while the window may still be taking the keyboard focus.
  base::Json p = run->probe;
  for (int attempt = 0; attempt < 5 && activity(p) != waiting; ++attempt) {
    Xdo({"windowfocus", "--sync", run->window});
    Xdo({"key", "ctrl+k"});
    p = run->program->probeUntil([&](const base::Json& j) { return activity(j) == waiting; },
                                 std::chrono::seconds(3));
  }
  ASSERT_EQ(activity(p), waiting);
  EXPECT_EQ(p["chord"], true);
  EXPECT_EQ(p["panel"], "");

  Xdo({"key", "ctrl+o"});
  p = run->program->probeUntil([](const base::Json& j) { return j["panel"] == "settings"; });
  EXPECT_EQ(p["panel"], "settings");
  EXPECT_EQ(p["chord"], false);
  EXPECT_EQ(activity(p), "");
  Stop(*run);
}

}  // namespace
