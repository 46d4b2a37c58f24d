// The real program's self test, on an X server of its own with openbox as the window manager: the
// verdict is the exit status, one well-formed report and its log lie side by side, the program
// ends soon after its report, a state folder holding a user's data is refused, and a self test
// never hands its run to a program already running.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/wm_display.h"
#include "selftest_run.h"

namespace selftest_tests {

using namespace std::chrono_literals;

// A PNG's size and whether its pixels are all one colour.
struct Picture {
  uint32_t width = 0, height = 0;
  bool oneColour = true;
};
std::optional<Picture> readPicture(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes->data(), bytes->size())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> pixels(PNG_IMAGE_SIZE(img) / 4);
  if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  Picture p{img.width, img.height, true};
  p.oneColour = std::all_of(pixels.begin(), pixels.end(), [&](uint32_t px) { return px == pixels.front(); });
  return p;
}

TEST(PelkoSelfTest, ReportLogAndExitStatusAgree) {
  support::WmDisplay d;
  ASSERT_TRUE(d.Start()) << "no X server or window manager";
  support::TempDir dir("pelko-selftest-*");
  std::string report = dir.Join("out/r.json");
  ASSERT_TRUE(base::MakeDirAll(dir.Join("out")).has_value());
  Ended run =
      runPelko(programEnv(d, dir.Join("home")), {"-state", dir.Join("state"), "-smoke-report", report});
  // No child of the program outlives it: the shells, agents and second starts have all ended.
  EXPECT_TRUE(support::WaitFor([&] { return processesWithHome(dir.Join("home")).empty(); }, 10s, 50ms))
      << testing::PrintToString(processesWithHome(dir.Join("home")));

  // A report was written, encoded as the verdict file is.
  auto text = base::ReadFile(report);
  ASSERT_TRUE(text.has_value()) << run.result.err;
  ASSERT_FALSE(text->empty());
  EXPECT_EQ(text->back(), '}');
  EXPECT_EQ(base::Stat(report).value().mode & 0777, 0644u);
  base::Json doc = base::ParseJson(*text).value();
  ASSERT_TRUE(doc.is_object());
  const bool passed = doc.value("passed", false);
  // The exit status carries the verdict.
  EXPECT_EQ(run.result.exit_code, passed ? 0 : 1) << *text;
  // The whole run passes: the verdict of every stage and check.
  ASSERT_TRUE(passed) << *text;
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  // Exactly the 51 keys, in byte order, indented by two blanks, with no final line feed.
  ASSERT_EQ(doc.size(), 51u) << *text;
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << *text;
  // The very keys of a passing report, in the order the file lists them.
  const std::vector<std::string> wantKeys = {
      "attention_requires_explicit_handling",
      "auto_refresh_while_running",
      "background_auto_refresh",
      "cli_file_position",
      "commit_push_bound_repository",
      "editor_columns_shared_history",
      "editor_save_auto_diff",
      "editor_terminal_tabs_close_reopen",
      "editor_undo_save_auto_diff",
      "ghostty_terminals",
      "hunk_revert_undo",
      "hunk_stage_unstage_revert",
      "installed_cli_probe",
      "live_diff_a_observation_ms",
      "live_diff_b_observation_ms",
      "loose_terminal_home_attention",
      "markdown_native_live_preview",
      "mixed_remote_local_files",
      "native_caption_actions",
      "native_caption_buttons",
      "native_cross_owner_attention",
      "native_menu_languages",
      "native_multiwindow_lifecycle",
      "native_project_command_navigation",
      "native_project_rail_move_close",
      "native_project_tabs_reparent",
      "native_reparent_terminal_capture",
      "native_system_menu_bar",
      "native_system_menu_popup",
      "native_system_menu_popup_labels",
      "native_system_menu_reachable",
      "native_tab_layout",
      "native_window",
      "passed",
      "project_close_keeps_sessions",
      "project_rail_background_attention",
      "real_bell_and_notify",
      "rollback_auto_refresh",
      "saved_profile_launch",
      "session_cwd",
      "session_split_diff",
      "single_state_owner_forward",
      "source_preserved",
      "standalone_shell_isolation",
      "svg_native_live_preview",
      "terminal_locked_column_live_move",
      "theme_settings_preserve_running_terminals",
      "undo_auto_refresh",
      "vim_mode_and_editor_undo",
      "workspace_replace_auto_diff",
      "workspace_search",
  };
  EXPECT_EQ(keys, wantKeys) << *text;
  EXPECT_EQ(text->substr(0, 5), "{\n  \"") << *text;
  EXPECT_NE(text->back(), '\n');
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it.value().is_boolean()) continue;
    EXPECT_EQ(it.value().get<bool>(), it.key() != "native_system_menu_popup") << it.key();
  }
  EXPECT_EQ(doc["ghostty_terminals"], 2);
  // The stand-in agent program on PATH is the one probed.
  EXPECT_EQ(doc["installed_cli_probe"], "codex --version");
  for (const char* key : {"live_diff_a_observation_ms", "live_diff_b_observation_ms"}) {
    ASSERT_TRUE(doc[key].is_number_integer()) << key;
    EXPECT_GE(doc[key].get<int64_t>(), 0) << key;
    EXPECT_LT(doc[key].get<int64_t>(), 15000) << key;
  }
  EXPECT_EQ(doc["native_menu_languages"], base::Json::array({"en", "ja", "zh-Hans", "zh-Hant", "es"}));
  EXPECT_EQ(doc["native_caption_buttons"], base::Json::array({"minimize", "maximize", "close"}));
  EXPECT_TRUE(doc["native_system_menu_popup_labels"].is_null());
  // The multi-window check's two screenshots, private to the user, each of a whole window: no
  // larger than a saved frame, at least half of it each way, and not one colour.
  base::Json frames =
      base::ParseJson(base::ReadFile(dir.Join("state/native-ui/window-state.json")).value_or("{}")).value();
  ASSERT_FALSE(frames.empty());
  for (const char* suffix : {".windows.png", ".projects-terminal.png"}) {
    auto st = base::Stat(report + suffix);
    ASSERT_TRUE(st.has_value()) << suffix;
    EXPECT_EQ(st->mode & 0777, 0600u) << suffix;
    auto picture = readPicture(report + suffix);
    ASSERT_TRUE(picture.has_value()) << suffix;
    EXPECT_FALSE(picture->oneColour) << suffix;
    bool windowSized = false;
    for (const auto& [id, frame] : frames.items()) {
      const auto w = frame.value("width", 0u), h = frame.value("height", 0u);
      windowSized |=
          picture->width <= w && picture->height <= h && picture->width * 2 >= w && picture->height * 2 >= h;
    }
    EXPECT_TRUE(windowSized) << suffix << " " << picture->width << "x" << picture->height << " "
                             << frames.dump();
  }
  // What the stages left on disk. The demo repository: the one baseline commit, the user's notes
  // untracked beside it.
  std::vector<std::string> demos;
  for (const auto& e : std::filesystem::directory_iterator(dir.Join("state/demo"))) demos.push_back(e.path());
  ASSERT_EQ(demos.size(), 1u);
  EXPECT_EQ(git(demos[0], {"log", "--format=%s"}), "Demo baseline");
  EXPECT_EQ(git(demos[0], {"status", "--porcelain"}), "?? my-notes.txt");
  // Both sessions' acknowledgements, named by their worktrees.
  base::Json sessions =
      base::ParseJson(base::ReadFile(dir.Join("state/sessions.json")).value_or("[]")).value();
  std::set<std::string> agents, acks;
  for (const auto& session : sessions) {
    const std::string name = session.value("Name", "");
    if (name.starts_with("Agent A") || name.starts_with("Agent B")) agents.insert(session.value("ID", ""));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.Join("state/native-smoke-acks"))) {
    acks.insert(e.path().filename());
    EXPECT_EQ(base::ReadFile(e.path()).value_or(""), "observed\n") << e.path();
    EXPECT_EQ(base::Stat(e.path()).value().mode & 0777, 0600u) << e.path();
  }
  EXPECT_EQ(agents.size(), 2u) << sessions.dump();
  EXPECT_EQ(acks, agents);
  // Commit & Push reached the bare remote, and the local file saved through the remote folder
  // holds the saved text.
  const std::string commit = dir.Join("state/native-commit-worktree");
  const std::string head = git(commit, {"rev-parse", "HEAD"});
  EXPECT_FALSE(head.empty());
  EXPECT_EQ(git(dir.Join("state/native-commit-remote.git"), {"rev-parse", "refs/heads/main"}), head);
  EXPECT_EQ(base::ReadFile(commit + "/code.txt").value_or(""), "native mixed local saved\n");
  // The multi-window check discarded its private text: the fixture keeps what was on disk.
  EXPECT_EQ(base::ReadFile(dir.Join("state/native-window-check/多窗口 😀.txt")).value_or(""), "disk\n");
  // The program ended within 10 s of writing the report.
  EXPECT_LT(age(report), 10s);

  // The log: the three lines in order, each dated.
  std::string log = base::ReadFile(report + ".log").value();
  std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string l = log.substr(start, end - start);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    messages.push_back(m.size() > 1 ? m[1].str() : l);
    start = end == std::string::npos ? log.size() : end + 1;
  }
  std::vector<std::string> want = {"smoke startup", "native application ready", "main returned"};
  std::vector<std::string> seen;
  for (const std::string& m : messages) {
    if (std::find(want.begin(), want.end(), m) != want.end()) seen.push_back(m);
  }
  EXPECT_EQ(seen, want) << log;
  EXPECT_EQ(base::Stat(report + ".log").value().mode & 0777, 0644u);
}

TEST(PelkoSelfTest, WithoutAStateFolderATemporaryOneIsNamedInTheLog) {
  support::WmDisplay d;
  ASSERT_TRUE(d.Start()) << "no X server or window manager";
  support::TempDir dir("pelko-selftest-*");
  std::string report = dir.Join("r.json");
  Ended run = runPelko(programEnv(d, dir.Join("home")), {"-smoke-report", report});
  // The run on the temporary folder passes as one on a folder of its own does.
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err << base::ReadFile(report).value_or("");
  std::string log = base::ReadFile(report + ".log").value();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("smoke state folder (\\S+)"))) << log;
  std::string state = m[1].str();
  EXPECT_TRUE(std::filesystem::is_directory(state)) << state;
  // Not the user's own state folder under HOME.
  EXPECT_EQ(state.find(dir.Join("home")), std::string::npos) << state;
  std::filesystem::remove_all(state);
}

TEST(PelkoSelfTest, AStateFolderHoldingUserDataIsRefused) {
  for (const char* name : {"settings.json", "sessions.json", "agents.json"}) {
    support::TempDir dir("pelko-selftest-*");
    dir.Write(std::string("state/") + name, "{}");
    std::string report = dir.Join("r.json");
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", dir.Join("state"), "-smoke-report", report};
    cmd.timeout = 30s;
    auto r = base::Run(cmd);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1) << name;
    EXPECT_NE(r->err.find(std::string("holds ") + name), std::string::npos) << r->err;
    EXPECT_FALSE(base::Exists(report)) << name;
    // The folder is left as it was.
    EXPECT_EQ(base::ReadFile(dir.Join(std::string("state/") + name)).value(), "{}");
  }
}

TEST(PelkoSelfTest, NeverForwardsToARunningProgram) {
  support::WmDisplay d;
  ASSERT_TRUE(d.Start()) << "no X server or window manager";
  support::TempDir dir("pelko-selftest-*");
  base::Env env = programEnv(d, dir.Join("home"));
  // A running program owns the state folder.
  base::Command owner;
  owner.argv = {PELKO_EXE, "-state", dir.Join("state")};
  owner.env = env;
  base::EnvSet(*owner.env, "PELKO_TEST_PROBE", dir.Join("probe.json"));
  auto child = base::Start(owner);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(support::WaitFor([&] { return base::Exists(dir.Join("probe.json")); }, 20s));
  Ended run = runPelko(env, {"-state", dir.Join("state"), "-smoke-report", dir.Join("r.json")});
  EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
  EXPECT_FALSE(base::Exists(dir.Join("r.json")));
  // The running program received no launch from it. A plain second start afterwards does hand
  // its launch over; once that one has arrived, a forward of the self test, which came first,
  // would have been counted too.
  ASSERT_TRUE(base::MakeDirAll(dir.Join("folder")).has_value());
  Ended second = runPelko(env, {"-state", dir.Join("state"), dir.Join("folder")});
  EXPECT_EQ(second.result.exit_code, 0) << second.result.err;
  auto received = [&]() -> int64_t {
    auto text = base::ReadFile(dir.Join("probe.json"));
    if (!text) return -1;
    auto probe = base::ParseJson(*text);
    if (!probe || !probe->is_object()) return -1;
    return probe->value("launchReceived", int64_t{-1});
  };
  ASSERT_TRUE(support::WaitFor([&] { return received() >= 1; }, 20s, 20ms)) << received();
  EXPECT_EQ(received(), 1);
  // The owner refuses a quit while the forwarded folder's work still runs ("Wait for file
  // operations before quitting."): the signal comes once its probe says it is idle.
  auto idle = [&] {
    auto text = base::ReadFile(dir.Join("probe.json"));
    if (!text) return false;
    auto probe = base::ParseJson(*text);
    return probe && probe->is_object() && !probe->value("busy", true);
  };
  ASSERT_TRUE(support::WaitFor(idle, 20s, 20ms)) << base::ReadFile(dir.Join("probe.json")).value_or("");
  const int pid = (*child)->Pid();
  ::kill(pid, SIGTERM);
  // Ended (a zombie until the wait below reaps it), or the test fails with the owner's last
  // probe instead of waiting for ever.
  auto ended = [pid] {
    auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    auto close = stat->rfind(')');
    return close == std::string::npos || stat->substr(close + 2, 1) == "Z";
  };
  if (!support::WaitFor(ended, 30s, 20ms)) {
    ADD_FAILURE() << "the owner did not end on SIGTERM; its probe: "
                  << base::ReadFile(dir.Join("probe.json")).value_or("");
    (*child)->Kill();
  }
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace selftest_tests
