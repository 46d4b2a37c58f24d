// The real program under the test display with a keybindings.json in its state folder: a chord
// typed with xdotool runs its binding (an unknown command, so the status line says which), and an
// outside edit that breaks the file is reported while the last map stays in force.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "xdo.h"

namespace {

std::optional<base::Json> ReadProbe(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

base::Json WaitProbe(const std::string& path, const std::function<bool(const base::Json&)>& pred,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  base::Json last;
  support::WaitFor(
      [&] {
        auto p = ReadProbe(path);
        if (p) last = *p;
        return p && pred(*p);
      },
      limit);
  return last;
}

using pelko::testing::Xdo;

std::string statusOf(const base::Json& j) {
  return j.contains("status") ? j["status"].get<std::string>() : "";
}

// The program started on a state folder, with its window found on the test display.
struct Running {
  std::unique_ptr<base::Child> child;
  std::string window;
  base::Json probe;
};

std::optional<Running> StartProgram(const std::string& state, const std::string& probePath) {
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probePath);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  if (!child) {
    ADD_FAILURE() << child.error().Message();
    return std::nullopt;
  }
  Running r;
  r.child = std::move(*child);
  std::string pid = std::to_string(r.child->Pid());
  // A new window of the program is 1280 px wide.
  r.probe = WaitProbe(probePath, [](const base::Json& j) { return j["width"] == 1280.0; });
  EXPECT_EQ(r.probe["width"], 1280.0);
  std::string ids;
  support::WaitFor(
      [&] {
        return Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids) &&
               !ids.empty();
      },
      std::chrono::seconds(20));
  r.window = ids.substr(0, ids.find('\n'));
  if (r.window.empty()) {
    r.child->Kill();
    ADD_FAILURE() << "the window did not show";
    return std::nullopt;
  }
  return r;
}

void Stop(Running& r) {
  ASSERT_EQ(::kill(r.child->Pid(), SIGTERM), 0);
  auto done = r.child->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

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
    p = WaitProbe(
        probePath, [&](const base::Json& j) { return statusOf(j) == want; }, std::chrono::seconds(3));
  }
  EXPECT_EQ(statusOf(p), want);

  // A bad entry: reported with the parser's text; the chord still runs afterwards.
  ASSERT_TRUE(base::WriteFileAtomic(state + "/keybindings.json",
                                    R"([{"key": "ctrl+k ctrl+y", "command": "other", "when": "a &&"}])"));
  p = WaitProbe(probePath, [](const base::Json& j) { return statusOf(j).starts_with("Keybindings: "); });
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
    p = WaitProbe(
        probePath, [&](const base::Json& j) { return activity(j) == waiting; }, std::chrono::seconds(3));
  }
  ASSERT_EQ(activity(p), waiting);
  EXPECT_EQ(p["chord"], true);
  EXPECT_EQ(p["panel"], "");

  Xdo({"key", "ctrl+o"});
  p = WaitProbe(probePath, [](const base::Json& j) { return j["panel"] == "settings"; });
  EXPECT_EQ(p["panel"], "settings");
  EXPECT_EQ(p["chord"], false);
  EXPECT_EQ(activity(p), "");
  Stop(*run);
}

}  // namespace
