// The self test's driver on a head-less window: the step's rules, the failure report's shape, the
// success report's keys and the single report when several race, written to real files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "navo/queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/selftest/report.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using base::Json;
using Clock = std::chrono::steady_clock;

// A window with a self test writing to a temporary folder, its clock under the test's hand and
// its end counted instead of closing windows.
struct Rig {
  support::TempDir dir;
  support::workbench::Window w;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  int finished = 0;

  Rig() {
    SelfTest& t = test();
    t.setClock([this] { return now; });
    t.setFinish([this] { ++finished; });
    t.state().reportPath = path();
    t.startStepping(false);
  }
  SelfTest& test() { return w.app.selfTest(); }
  std::string path() const { return dir.Join("r.json"); }
  // The report on disk, parsed; null when none was written.
  Json report() const {
    auto text = base::ReadFile(path());
    if (!text) return nullptr;
    return base::ParseJson(*text).value();
  }
  SessionViewPtr addSession(const std::string& name, const std::string& diff) {
    SessionViewPtr v = w.app.sessions().addSession(std::make_shared<workspace::Session>(
        workspace::Session{.ID = workspace::ID(), .Name = name, .Project = "/p", .Dir = "/p/" + name}));
    v->diff = diff;
    return v;
  }
};

// Whether the value has the type the report's list gives its key.
bool smokeValueIs(const Json& v, SmokeValue type) {
  auto strings = [](const Json& list) {
    return list.is_array() &&
           std::all_of(list.begin(), list.end(), [](const Json& s) { return s.is_string(); });
  };
  switch (type) {
    case SmokeValue::Boolean:
      return v.is_boolean();
    case SmokeValue::Number:
      return v.is_number_integer();
    case SmokeValue::String:
      return v.is_string();
    case SmokeValue::Strings:
      return strings(v);
    case SmokeValue::StringLists:
      return v.is_null() || (v.is_array() && std::all_of(v.begin(), v.end(), strings));
  }
  return false;
}

std::vector<std::string> keysOf(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(SmokeStep, RulesTable) {
  struct Case {
    const char* name;
    int sessions;
    bool busy;
    const char* status;
    bool late;
    const char* error;  // nullptr: the step writes nothing
  };
  const Case cases[] = {
      {"deadline passed, even while busy", 0, true, "Ready", true, "native smoke timed out"},
      {"busy waits", 2, true, "Error: boom", false, nullptr},
      {"failed job", 0, false, "Error: git failed", false, "Error: git failed"},
      {"terminal error", 2, false, "Terminal error: exec", false, "Terminal error: exec"},
      {"an error inside the text is no failure", 2, false, "Saved. Error: none", false,
       "installed CLI version probe failed"},
      {"no sessions yet", 0, false, "Ready", false, nullptr},
      {"one session", 1, false, "Ready", false, nullptr},
      {"a stage failing", 2, false, "Ready", false, "installed CLI version probe failed"},
  };
  for (const Case& c : cases) {
    Rig r;
    for (int i = 0; i < c.sessions; ++i) r.addSession(i == 0 ? "Agent A" : "Agent B", "");
    // The installed agent probe, whose session A has no terminal: a stage that fails at once.
    r.test().state().stage = 5;
    r.w.app.setBusy(c.busy);
    r.w.app.setStatus(c.status);
    if (c.late) r.now += kSmokeDeadline + std::chrono::milliseconds(1);
    r.test().step();
    Json got = r.report();
    if (c.error == nullptr) {
      EXPECT_TRUE(got.is_null()) << c.name << ": " << got.dump();
      EXPECT_FALSE(r.test().done()) << c.name;
      EXPECT_EQ(r.finished, 0) << c.name;
      continue;
    }
    ASSERT_TRUE(got.is_object()) << c.name;
    EXPECT_EQ(got["error"], c.error) << c.name;
    EXPECT_EQ(got["passed"], false) << c.name;
    EXPECT_EQ(got["stage"], 5) << c.name;
    EXPECT_EQ(got["status"], c.status) << c.name;
    EXPECT_TRUE(r.test().done()) << c.name;
    EXPECT_TRUE(r.test().reportWritten()) << c.name;
    EXPECT_FALSE(r.test().passed()) << c.name;
    EXPECT_EQ(r.finished, 1) << c.name;
  }
}

// A delivery that arrives just after a look is looked at once the gap has passed, not at the
// next tick; one that began before the last step (the step saw it, or it was the tick's post that
// ran the step) asks for nothing. A kick's step is no look: a delivery after it waits only for the
// gap after the last look, at once when that has passed.
TEST(SmokeStep, DeliveriesAfterAStepAreLookedAtAfterTheGap) {
  const Clock::time_point step = Clock::time_point() + std::chrono::hours(1);
  const std::chrono::milliseconds ms{1};
  struct Case {
    const char* name;
    Clock::time_point delivered;
    Clock::time_point lastLook;
    std::optional<Clock::time_point> at;
  };
  const Case cases[] = {
      {"before the step", step - ms, step, std::nullopt},
      {"as the step began", step, step, step + kPostStepGap},
      {"inside the gap", step + 2 * ms, step, step + kPostStepGap},
      {"after the gap", step + kPostStepGap + 5 * ms, step, step + kPostStepGap},
      {"after a kicked step, the last look long before", step + 2 * ms, step - 100 * ms,
       step - 100 * ms + kPostStepGap},
      {"after a kicked step, the last look just before", step + 2 * ms, step - 5 * ms,
       step - 5 * ms + kPostStepGap},
      {"before a kicked step", step - ms, step - 100 * ms, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(postStepAt(c.delivered, step, c.lastLook), c.at) << c.name;
  // Inside the gap the step comes long before the next tick.
  EXPECT_LT(kPostStepGap * 4, kSmokeTick);
}

// Only what another thread posts is a delivery: the UI thread's own posts (a step's work, the
// step a kick queues) never step the test again.
TEST(SmokeStep, OnlyPostsFromOtherThreadsAreDeliveries) {
  Rig r;
  int ran = 0;
  r.w.app.postLater([&] { ++ran; });
  r.w.app.drainPosts();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(r.test().lastDelivery(), Clock::time_point());
  const Clock::time_point before = Clock::now();
  std::thread([&] { r.w.app.post([&] { ++ran; }); }).join();
  r.w.app.drainPosts();
  EXPECT_EQ(ran, 2);
  EXPECT_GE(r.test().lastDelivery(), before);
  EXPECT_LE(r.test().lastDelivery(), Clock::now());
}

// A step while a job runs looks at nothing and is no look, so the reading the job's end starts is
// looked at as soon as it lands; the first step without a job is one, a kick's step is none.
TEST(SmokeStep, AStepWhileAJobRunsIsNoLook) {
  Rig r;
  r.w.app.setBusy(true);
  r.test().step();
  EXPECT_EQ(r.test().lastLook(), Clock::time_point());
  r.w.app.setBusy(false);
  r.test().step(true);
  EXPECT_EQ(r.test().lastLook(), Clock::time_point());
  const Clock::time_point before = Clock::now();
  r.test().step();
  EXPECT_GE(r.test().lastLook(), before);
  EXPECT_LE(r.test().lastLook(), Clock::now());
  EXPECT_FALSE(r.test().done());
}

TEST(SmokeFailure, KeysByStage) {
  struct Case {
    int64_t stage;
    int sessions;
    bool looseShell;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {0, 2, false, {"error", "passed", "stage", "status"}},
      {2, 2, false, {"error", "live_diff_sessions", "passed", "stage", "status"}},
      {2, 1, false, {"error", "passed", "stage", "status"}},
      {3, 2, false, {"error", "passed", "stage", "status"}},
      {44, 2, true, {"error", "loose_directory", "loose_running", "passed", "stage", "status"}},
      {2,
       2,
       true,
       {"error", "live_diff_sessions", "loose_directory", "loose_running", "passed", "stage", "status"}},
  };
  for (const Case& c : cases) {
    Rig r;
    for (int i = 0; i < c.sessions; ++i) r.addSession(i == 0 ? "Agent A" : "Agent B", "d");
    r.test().state().stage = c.stage;
    if (c.looseShell) {
      auto shell = std::make_shared<SessionView>();
      shell->standalone = true;
      shell->shellDirectory = "/home/someone";
      shell->running = true;
      r.test().state().noFolderShell = shell;
    }
    r.w.app.setStatus("Working <now> & then");
    r.test().fail(base::Error("broken"));
    Json got = r.report();
    EXPECT_EQ(keysOf(got), c.keys) << c.stage;
    EXPECT_EQ(got["stage"], c.stage);
    EXPECT_EQ(got["status"], "Working <now> & then");
    if (c.looseShell) {
      EXPECT_EQ(got["loose_directory"], "/home/someone");
      EXPECT_EQ(got["loose_running"], true);
    }
    // The HTML characters are escaped on disk.
    std::string text = base::ReadFile(r.path()).value();
    EXPECT_NE(text.find("Working \\u003cnow\\u003e \\u0026 then"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
  }
}

TEST(SmokeFailure, LiveDiffSessionsCutAt4096BytesInsideACharacter) {
  Rig r;
  // A's diff puts a three-byte character across the cut; B's is short.
  std::string longDiff = std::string(4095, 'a') + "\xe4\xb8\xad" + std::string(100, 'b');
  SessionViewPtr a = r.addSession("Agent A · greeting", longDiff);
  SessionViewPtr b = r.addSession("Agent B · alternative", "+Hello from agent B\n");
  a->message = "Running";
  a->running = true;
  a->watchRevision = 7;
  b->diffError = "Auto refresh: gone";
  r.test().state().stage = 2;
  r.test().fail(base::Error("diff did not refresh while both agents were running: A=false B=true"));
  Json got = r.report();
  const Json& live = got["live_diff_sessions"];
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(keysOf(live[0]),
            (std::vector<std::string>{"diff", "error", "message", "name", "revision", "running"}));
  EXPECT_EQ(live[0]["name"], "Agent A · greeting");
  EXPECT_EQ(live[1]["name"], "Agent B · alternative");
  EXPECT_EQ(live[0]["diff"], std::string(4095, 'a') + "\xef\xbf\xbd");
  EXPECT_EQ(live[0]["revision"], 7u);
  EXPECT_EQ(live[0]["running"], true);
  EXPECT_EQ(live[0]["message"], "Running");
  EXPECT_EQ(live[1]["diff"], "+Hello from agent B\n");
  EXPECT_EQ(live[1]["error"], "Auto refresh: gone");
  EXPECT_EQ(live[1]["running"], false);
}

// Marks every stage flag the completion checks, as a run that reached stage 50 leaves them.
void allStagesPassed(SmokeState& s) {
  s.lockedColumnMove = s.returnToPanel = s.editorTerminalTabs = s.projectRailAttention = s.projectClose =
      true;
  s.replacement = s.commitAndPush = s.looseAttention = s.mixedFiles = true;
  s.aGreetingSeen = s.bGreetingSeen = s.themeCheck = s.cliFilePosition = true;
  s.installedCLIProbe = "not available on this host";
  s.aObservationMs = 120;
  s.bObservationMs = 80;
}

// A window without a native frame (or a display without a window manager) offers no caption
// buttons: the menu and caption probe fails the run with what it found, never passes.
TEST(SmokeCompletion, TheChromeProbeWithoutCaptionButtonsFailsTheRun) {
  Rig r;
  allStagesPassed(r.test().state());
  r.test().state().stage = 50;
  r.test().complete();
  // The probe runs on a task of its own and reaches the window through the UI thread's queue.
  Json got;
  support::WaitFor(
      [&] {
        navo::mainLoop().drain();
        got = r.report();
        return got.is_object();
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["passed"], false);
  EXPECT_EQ(got["stage"], 50);
  EXPECT_EQ(got["error"], "menu language en: native caption buttons missing: []") << got.dump();
  EXPECT_FALSE(r.test().passed());
}

TEST(SmokeCompletion, AStageFlagMissingFails) {
  Rig r;
  allStagesPassed(r.test().state());
  r.test().state().returnToPanel = false;
  r.test().state().chromeProofReceived = true;
  r.test().complete();
  EXPECT_EQ(r.report()["error"], "live terminal column round trip was not verified");
}

TEST(SmokeCompletion, SuccessReportHasThe51KeysInByteOrder) {
  Rig r;
  SmokeState& s = r.test().state();
  allStagesPassed(s);
  s.chromeProofReceived = true;
  s.chromeProof.buttons = {"minimize", "maximize", "close"};
  s.chromeProof.languages = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  s.chromeProof.menuBar = true;
  s.chromeProof.controls = true;
  s.nativeWindowsPassed = true;
  r.test().complete();
  ASSERT_TRUE(r.test().passed());
  std::string text = base::ReadFile(r.path()).value();
  Json got = base::ParseJson(text).value();
  std::vector<std::string> keys = keysOf(got);
  EXPECT_EQ(keys.size(), 51u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "attention_requires_explicit_handling");
  // The members as written, in the file's order, are the program's list of the report's keys,
  // each with its type.
  std::vector<std::string> listed;
  for (const SmokeKey& k : kSmokeSuccessKeys) listed.emplace_back(k.name);
  EXPECT_EQ(keys, listed);
  for (const SmokeKey& k : kSmokeSuccessKeys) {
    auto v = got.find(std::string(k.name));
    ASSERT_NE(v, got.end()) << k.name;
    EXPECT_TRUE(smokeValueIs(*v, k.type)) << k.name << ": " << v->dump();
  }
  EXPECT_EQ(got["ghostty_terminals"], 2);
  EXPECT_EQ(got["native_system_menu_popup"], false);
  EXPECT_TRUE(got["native_system_menu_popup_labels"].is_null());
  EXPECT_NE(text.find("\"native_system_menu_popup_labels\": null"), std::string::npos);
  EXPECT_EQ(got["native_caption_buttons"], Json({"minimize", "maximize", "close"}));
  EXPECT_EQ(got["native_menu_languages"].size(), 5u);
  EXPECT_EQ(got["live_diff_a_observation_ms"], 120);
  EXPECT_EQ(got["installed_cli_probe"], "not available on this host");
  // No launch reached the window, so the forward is not proven.
  EXPECT_EQ(got["single_state_owner_forward"], false);
  // Every other boolean holds true.
  for (auto it = got.begin(); it != got.end(); ++it) {
    if (it->is_boolean() && it.key() != "native_system_menu_popup" &&
        it.key() != "single_state_owner_forward") {
      EXPECT_TRUE(it->get<bool>()) << it.key();
    }
  }
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(r.finished, 1);
}

TEST(SmokeReportWriter, ASuccessReportThatCannotBeWrittenIsNoPass) {
  Rig r;
  SmokeState& s = r.test().state();
  // The report's folder does not exist: the verdict reaches only standard error.
  s.reportPath = r.dir.Join("missing/r.json");
  allStagesPassed(s);
  s.chromeProofReceived = true;
  s.chromeProof.buttons = {"minimize", "maximize", "close"};
  s.chromeProof.menuBar = true;
  s.chromeProof.controls = true;
  s.nativeWindowsPassed = true;
  ::testing::internal::CaptureStderr();
  r.test().complete();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("missing/r.json"), std::string::npos) << err;
  EXPECT_TRUE(r.test().done());
  // Not passed, so the exit status is 1; the windows still close.
  EXPECT_FALSE(r.test().passed());
  EXPECT_EQ(r.finished, 1);
  EXPECT_FALSE(base::Exists(s.reportPath));
}

TEST(SmokeReportWriter, OneReportWhenFailureAndSuccessRace) {
  for (int round = 0; round < 20; ++round) {
    Rig r;
    SelfTest& t = r.test();
    std::atomic<bool> go{false};
    std::thread failing([&] {
      while (!go.load()) {
      }
      t.writeReport(t.failureReport(base::Error("late failure")));
    });
    Json success = {{"passed", true}};
    std::thread passing([&] {
      while (!go.load()) {
      }
      t.writeReport(success);
    });
    go = true;
    failing.join();
    passing.join();
    EXPECT_EQ(r.finished, 1);
    Json got = r.report();
    ASSERT_TRUE(got.is_object());
    // Whichever came first, the file holds that report whole.
    if (got["passed"] == true) {
      EXPECT_EQ(got.size(), 24u) << got.dump();
    } else {
      EXPECT_EQ(got["error"], "late failure");
    }
    // Later reports write nothing.
    t.fail(base::Error("after the end"));
    EXPECT_EQ(r.report(), got);
    EXPECT_EQ(r.finished, 1);
  }
}

}  // namespace
}  // namespace pelko
