// The real program's self test, on an X server of its own with openbox as the window manager: the
// verdict is the exit status, one well-formed report and its log lie side by side, the program
// ends soon after its report, a state folder holding a user's data is refused, and a self test
// never hands its run to a program already running.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace selftest_tests {

using namespace std::chrono_literals;

// An Xvfb server on a free display with openbox managing it; both end with the object.
class Display {
 public:
  Display() {
    for (int n = 90 + static_cast<int>(::getpid() % 50); n < 400 && !server_; ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      base::Command cmd;
      cmd.argv = {"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
      auto c = base::Start(cmd);
      if (!c) continue;
      std::unique_ptr<base::Child> server = std::move(*c);
      // The socket appears once the server listens; a lost race for the number ends the server.
      if (support::WaitFor([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); },
                           10s)) {
        server_ = std::move(server);
        name_ = ":" + std::to_string(n);
      } else {
        server->Kill();
        (void)server->Wait();
      }
    }
    if (!server_) return;
    base::Command wm;
    wm.argv = {"openbox", "--sm-disable"};
    wm.env = base::Environ();
    base::EnvSet(*wm.env, "DISPLAY", name_);
    auto c = base::Start(wm);
    if (!c) return;
    wm_ = std::move(*c);
    // Openbox names its check window on the root once it manages the screen; a window mapped
    // before that may be left unmanaged.
    base::Command check;
    check.argv = {"xprop", "-display", name_, "-root", "_NET_SUPPORTING_WM_CHECK"};
    check.timeout = 5s;
    managed_ = support::WaitFor(
        [&] {
          auto r = base::Run(check);
          return r && r->out.find("window id") != std::string::npos;
        },
        20s);
  }
  ~Display() {
    for (auto* child : {&wm_, &server_}) {
      if (!*child) continue;
      ::kill((*child)->Pid(), SIGTERM);
      (void)(*child)->Wait();
    }
  }
  bool ready() const { return server_ && wm_ && managed_; }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<base::Child> server_, wm_;
  std::string name_;
  bool managed_ = false;
};

// The program's environment: this display, a fresh HOME (made, as a user's always exists: shells
// without a folder start there).
base::Env programEnv(const Display& d, const std::string& home) {
  EXPECT_TRUE(base::MakeDirAll(home, 0700).has_value()) << home;
  base::Env env = base::Environ();
  base::EnvSet(env, "DISPLAY", d.name());
  base::EnvSet(env, "HOME", home);
  base::EnvSet(env, "XDG_CONFIG_HOME", home + "/.config");
  // The shell every runner has, whatever the runner's own login shell is: its terminals run it.
  base::EnvSet(env, "SHELL", "/bin/sh");
  return env;
}

struct Ended {
  base::ProcessResult result;
  std::chrono::steady_clock::time_point ended;
};

Ended runPelko(const base::Env& env, std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {PELKO_EXE};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env = env;
  cmd.timeout = 150s;
  auto r = base::Run(cmd);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return {r ? *r : base::ProcessResult{}, std::chrono::steady_clock::now()};
}

// How long ago the file was last written.
std::filesystem::file_time_type::duration age(const std::string& path) {
  return std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path);
}

TEST(PelkoSelfTest, ReportLogAndExitStatusAgree) {
  Display d;
  ASSERT_TRUE(d.ready()) << "no X server or window manager";
  support::TempDir dir("pelko-selftest-*");
  std::string report = dir.Join("out/r.json");
  ASSERT_TRUE(base::MakeDirAll(dir.Join("out")).has_value());
  Ended run =
      runPelko(programEnv(d, dir.Join("home")), {"-state", dir.Join("state"), "-smoke-report", report});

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
  EXPECT_TRUE(doc["installed_cli_probe"].is_string());
  for (const char* key : {"live_diff_a_observation_ms", "live_diff_b_observation_ms"}) {
    ASSERT_TRUE(doc[key].is_number_integer()) << key;
    EXPECT_GE(doc[key].get<int64_t>(), 0) << key;
    EXPECT_LT(doc[key].get<int64_t>(), 15000) << key;
  }
  EXPECT_EQ(doc["native_menu_languages"], base::Json::array({"en", "ja", "zh-Hans", "zh-Hant", "es"}));
  EXPECT_EQ(doc["native_caption_buttons"], base::Json::array({"minimize", "maximize", "close"}));
  EXPECT_TRUE(doc["native_system_menu_popup_labels"].is_null());
  // The multi-window check's two screenshots, private to the user.
  for (const char* suffix : {".windows.png", ".projects-terminal.png"}) {
    auto st = base::Stat(report + suffix);
    ASSERT_TRUE(st.has_value()) << suffix;
    EXPECT_EQ(st->mode & 0777, 0600u) << suffix;
    EXPECT_EQ(base::ReadFile(report + suffix).value().substr(1, 3), "PNG") << suffix;
  }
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
  Display d;
  ASSERT_TRUE(d.ready());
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
  Display d;
  ASSERT_TRUE(d.ready());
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
  // The running program received no launch.
  std::this_thread::sleep_for(300ms);
  base::Json probe = base::ParseJson(base::ReadFile(dir.Join("probe.json")).value()).value();
  EXPECT_EQ(probe["launchReceived"], 0) << probe.dump();
  ::kill((*child)->Pid(), SIGTERM);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace selftest_tests
