// The self test's native checks in the real program, on a display of the test's own with the
// openbox window manager: the menu and caption probe in all five languages (the preference put
// back afterwards), a fixed-size frame refused for its missing maximise button, and the restore
// check over the windows and tabs a real run saved, passing and, with a saved file changed on
// disk, failing with its report and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/file.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/wm_display.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Strings = std::vector<std::string>;

Json ReadJson(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return nullptr;
  Json doc = Json::parse(*bytes, nullptr, false);
  return doc.is_discarded() ? Json(nullptr) : doc;
}

uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// One program run on the display, with a fresh HOME; its exit status (-1 when it did not end).
struct Program {
  const support::WmDisplay& display;
  std::string home;

  base::Command Command(Strings args,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    base::Command cmd;
    cmd.argv = {PELKO_EXE};
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.env = display.Env();
    base::EnvSet(*cmd.env, "HOME", home);
    base::EnvSet(*cmd.env, "XDG_CONFIG_HOME", home + "/.config");
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    for (const auto& [k, v] : env) base::EnvSet(*cmd.env, k, v);
    return cmd;
  }
  base::ProcessResult Wait(Strings args,
                           const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    base::Command cmd = Command(std::move(args), env);
    cmd.timeout = 90s;
    auto r = base::Run(cmd);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
    return r ? *r : base::ProcessResult{};
  }
};

class NativeChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display_.Start()) << "Xvfb or openbox did not start"; }
  support::WmDisplay display_;
  support::TempDir dir_{"native-checks-*"};
};

TEST_F(NativeChecks, ChromeProbeInFiveLanguagesPutsThePreferenceBack) {
  const Strings kLanguages = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  for (std::string before : {"ja", "system", ""}) {
    SCOPED_TRACE("language preference \"" + before + "\"");
    std::string state = dir_.Join("state-" + (before.empty() ? "none" : before));
    ASSERT_TRUE(base::MakeDirAll(state));
    std::string settings = state + "/settings.json";
    ASSERT_TRUE(base::WriteFile(settings, Json{{"language", before}}.dump()));
    std::string out = state + "/chrome.json";
    Program run{display_, dir_.Path()};
    base::ProcessResult r = run.Wait({"-state", state}, {{"PELKO_TEST_NATIVE_CHROME", out}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Json proof = ReadJson(out);
    ASSERT_TRUE(proof.is_object()) << r.err;
    EXPECT_EQ(proof["error"], "");
    EXPECT_EQ(proof["languages"], kLanguages);
    EXPECT_EQ(proof["buttons"], (Strings{"minimize", "maximize", "close"}));
    EXPECT_EQ(proof["menuBar"], true);
    EXPECT_EQ(proof["menuPopup"], false);
    EXPECT_EQ(proof["controls"], true);
    EXPECT_TRUE(proof["popupLabels"].is_null());
    // The languages were set in memory only, and the preference came back.
    EXPECT_EQ(proof["language"], before);
    Json kept = ReadJson(settings);
    EXPECT_EQ(kept.value("language", std::string()), before);
  }
}

TEST_F(NativeChecks, FixedSizeFrameLacksTheMaximizeButton) {
  std::string state = dir_.Join("state");
  std::string out = dir_.Join("chrome.json");
  Program run{display_, dir_.Path()};
  base::ProcessResult r =
      run.Wait({"-state", state}, {{"PELKO_TEST_NATIVE_CHROME", out}, {"PELKO_TEST_FIXED_FRAME", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Json proof = ReadJson(out);
  ASSERT_TRUE(proof.is_object()) << r.err;
  EXPECT_EQ(proof["error"], "menu language en: native caption buttons missing: [minimize close]");
  EXPECT_EQ(proof["buttons"], (Strings{"minimize", "close"}));
  EXPECT_EQ(proof["languages"], Strings{});
  EXPECT_EQ(proof["controls"], false);
}

// The frames of the probe: frame id → for each tab, its project and the paths of its documents.
using Tabs = std::vector<std::pair<std::string, Strings>>;
std::map<int64_t, Tabs> ProbeFrames(const Json& probe) {
  std::map<int64_t, Tabs> out;
  if (!probe.is_object() || !probe.contains("frames")) return out;
  for (const auto& f : probe["frames"]) {
    Tabs& tabs = out[f["id"].get<int64_t>()];
    for (const auto& t : f["tabs"]) {
      Strings docs;
      for (const auto& d : t["documents"]) docs.push_back(d["path"].get<std::string>());
      tabs.emplace_back(t["project"].get<std::string>(), docs);
    }
  }
  return out;
}

// Runs a tool on the test's display; whether it succeeded.
bool OnDisplay(const support::WmDisplay& display, Strings argv, std::string* out = nullptr) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  cmd.env = display.Env();
  cmd.timeout = 10s;
  auto r = base::Run(cmd);
  if (out != nullptr && r) *out = r->out;
  return r && r->Success();
}

TEST_F(NativeChecks, RestoreCheckOverTheWindowsARealRunSaved) {
  std::string root = dir_.Path();
  std::string state = root + "/state", probe = root + "/probe.json";
  std::string a = root + "/A", b = root + "/B";
  ASSERT_TRUE(base::MakeDirAll(a));
  ASSERT_TRUE(base::MakeDirAll(b));
  ASSERT_TRUE(base::MakeDirAll(state));
  ASSERT_TRUE(base::WriteFile(a + "/a.txt", "alpha\n"));
  ASSERT_TRUE(base::WriteFile(b + "/b.txt", "one\ntwo\nthree\n"));
  // Project tabs on: both logical windows share one frame.
  ASSERT_TRUE(base::WriteFile(state + "/settings.json", R"({"projectTabs": true})"));
  Program run{display_, root};

  // The first start opens folder A; later starts hand their paths to it.
  base::Command first = run.Command({"-state", state, a}, {{"PELKO_TEST_PROBE", probe}});
  auto child = base::Start(first, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  struct Killer {
    base::Child* c;
    ~Killer() {
      if (c != nullptr) c->Kill();
    }
  } killer{child->get()};
  auto framesAre = [&](const std::map<int64_t, Tabs>& want) {
    return support::WaitFor([&] { return ProbeFrames(ReadJson(probe)) == want; }, 30s);
  };
  ASSERT_TRUE(framesAre({{1, {{a, {}}}}})) << ReadJson(probe).dump();
  EXPECT_EQ(run.Wait({"-state", state, "-goto", a + "/a.txt:1"}).exit_code, 0);
  ASSERT_TRUE(framesAre({{1, {{a, {a + "/a.txt"}}}}})) << ReadJson(probe).dump();
  EXPECT_EQ(run.Wait({"-state", state, b}).exit_code, 0);
  ASSERT_TRUE(framesAre({{1, {{a, {a + "/a.txt"}}, {b, {}}}}})) << ReadJson(probe).dump();
  EXPECT_EQ(run.Wait({"-state", state, "-goto", b + "/b.txt:2"}).exit_code, 0);
  ASSERT_TRUE(framesAre({{1, {{a, {a + "/a.txt"}}, {b, {b + "/b.txt"}}}}})) << ReadJson(probe).dump();

  // The window manager closes the frame: the program saves both windows and ends.
  std::string ids;
  ASSERT_TRUE(OnDisplay(display_,
                        {"xdotool", "search", "--all", "--onlyvisible", "--pid",
                         std::to_string((*child)->Pid()), "--name", "^Pelko Code$"},
                        &ids));
  ASSERT_FALSE(ids.empty());
  ASSERT_TRUE(OnDisplay(display_, {"/usr/bin/python3", PELKO_WM_CLOSE, ids.substr(0, ids.find('\n'))}));
  auto ended = (*child)->Wait();
  killer.c = nullptr;
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 0);
  Json saved = ReadJson(state + "/state.json");
  ASSERT_EQ(saved["pelkoNativeFrames"].size(), 2u) << saved.dump();

  // The restore check passes, with a screenshot of each frame, and quits by itself.
  std::string q = root + "/Q.json";
  base::ProcessResult ok = run.Wait({"-state", state, "-smoke-window-restore-report", q});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  Json report = ReadJson(q);
  ASSERT_TRUE(report.is_object()) << ok.err;
  EXPECT_EQ(report["passed"], true) << report.dump();
  EXPECT_EQ(report["native_windows"], 1);
  EXPECT_FALSE(report.contains("error"));
  EXPECT_FALSE(report.contains("actual"));
  std::set<int64_t> frameIDs;
  for (const auto& f : report["frames"]) frameIDs.insert(f["id"].get<int64_t>());
  EXPECT_EQ(frameIDs, (std::set<int64_t>{1, 2}));
  EXPECT_EQ(ModeOf(q), 0600u);
  EXPECT_EQ(base::ReadFile(q)->back(), '}');
  for (int64_t id : frameIDs) {
    std::string png = q + "." + std::to_string(id) + ".png";
    EXPECT_EQ(ModeOf(png), 0600u) << png;
    auto bytes = base::ReadFile(png);
    ASSERT_TRUE(bytes.has_value()) << png;
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }

  // b.txt changed on disk so that its document can never equal it (mixed line ends): the check
  // waits out its deadline (shortened from 30 s: the windows it lists are restored at start-up)
  // and fails, listing both windows.
  ASSERT_TRUE(base::WriteFile(b + "/b.txt", "one\r\ntwo\nthree\n"));
  std::string r = root + "/R.json";
  base::ProcessResult bad = run.Wait({"-state", state, "-smoke-window-restore-report", r},
                                     {{"PELKO_TEST_RESTORE_WAIT_MS", "8000"}});
  EXPECT_EQ(bad.exit_code, 1);
  Json failed = ReadJson(r);
  ASSERT_TRUE(failed.is_object()) << bad.err;
  EXPECT_EQ(failed["passed"], false);
  EXPECT_EQ(failed["error"], "native restore or saved tabs did not become ready");
  ASSERT_EQ(failed["actual"].size(), 2u) << failed.dump();
  std::set<int64_t> actualIDs;
  for (const auto& w : failed["actual"]) actualIDs.insert(w["id"].get<int64_t>());
  EXPECT_EQ(actualIDs, (std::set<int64_t>{1, 2}));
}

}  // namespace
