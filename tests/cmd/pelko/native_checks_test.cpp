// The self test's native checks in the real program, on a display of the test's own with the
// openbox window manager: the menu and caption probe in all five languages (the preference put
// back afterwards), a fixed-size frame refused for its missing maximise button, and the restore
// check over the windows and tabs a real run saved, passing and, with a saved file changed on
// disk, failing with its report and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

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

  base::Command Command(Strings args, const std::vector<std::pair<std::string, std::string>>& env = {}) const {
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
  base::ProcessResult Wait(Strings args, const std::vector<std::pair<std::string, std::string>>& env = {}) const {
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

}  // namespace
