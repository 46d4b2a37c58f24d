// Stages 38 to 50 of the self test on a head-less window: failure messages from one broken
// precondition each, and the waits that write nothing.
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"
#include "support/workbench/selftest_rig.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using base::Json;

using AttentionRig = support::workbench::SelfTestRig;

// Rows of the same stage differ in one precondition, so together they show where waiting ends and
// failing begins: stage 43 waits until launchFinished is set and only then reports launchError.
TEST(SmokeAttentionStages, FailureTable) {
  struct Case {
    const char* name;
    int64_t stage;
    std::function<void(AttentionRig&)> setup;
    const char* error;  // nullptr: the stage waits and writes nothing
  };
  const Case cases[] = {
      {"no background terminal", 38, [](AttentionRig&) {}, "background project shell failed"},
      {"the background agent has not rung", 38,
       [](AttentionRig& r) {
         // Having a background view gets stage 38 past the failure of the row above. This view has
         // only a folder and no attention set, so the stage waits.
         auto bg = std::make_shared<SessionView>();
         bg->data = std::make_shared<workspace::Session>(workspace::Session{.Dir = r.dir.Join("bg")});
         r.state().backgroundTerminal = bg;
       },
       nullptr},
      {"the replacement not in the diff yet", 40,
       [](AttentionRig& r) { r.a->diff = "+PELKO_NATIVE_REPLACE_OLD"; }, nullptr},
      {"the replacement lost its CR LF", 40,
       [](AttentionRig& r) {
         // The new text in the diff ends the wait seen in the row above and lets stage 40 go on to
         // check the file itself.
         r.a->diff = "+PELKO_NATIVE_REPLACE_NEW";
         // The line ends in a bare LF, and the expected message quotes it as \n where \r\n would
         // show an intact file.
         r.dir.Write("wt/a/pelko-native-replace.txt", "PELKO_NATIVE_REPLACE_NEW\n");
       },
       "native replacement lost content/count/CRLF: \"PELKO_NATIVE_REPLACE_NEW\\n\" <nil> "},
      {"the replaced file gone", 40, [](AttentionRig& r) { r.a->diff = "+PELKO_NATIVE_REPLACE_NEW"; },
       "native replacement lost content/count/CRLF: \"\" "},
      {"Commit & Push did not report success", 42, [](AttentionRig& r) { r.w.app.setStatus("Ready"); },
       "native commit/push failed: Ready"},
      {"the first second start still runs", 43, [](AttentionRig&) {}, nullptr},
      {"the first second start failed", 43,
       [](AttentionRig& r) {
         // Without this flag stage 43 would keep waiting and the error below would not be
         // reported.
         r.state().launchFinished = true;
         r.state().launchError = base::Error("exit status 1");
       },
       "second launch did not forward: exit status 1"},
      {"the file start failed", 44,
       [](AttentionRig& r) {
         r.state().launchFinished = true;
         r.state().launchError = base::Error("killed after 5s");
       },
       "file launch did not forward: killed after 5s"},
      {"the loose shell did not start", 45,
       [](AttentionRig& r) { r.state().noFolderShell = std::make_shared<SessionView>(); },
       "no-folder shell did not start"},
  };
  for (const Case& c : cases) {
    // A new rig for each row keeps the state, files and report of one row out of the next.
    AttentionRig r;
    r.state().stage = c.stage;
    c.setup(r);
    // Prefix matching lets an expected text stop early, as the CRLF rows do after their trailing
    // blank.
    r.expectStep(c.name, c.stage, c.error, support::workbench::SelfTestRig::Match::Prefix);
  }
}

TEST(SmokeAttentionStages, TheLastStageRunsTheCompletionCheck) {
  // Every stage flag left unset: the completion check reports the missing round trip once the
  // chrome probe has answered; until then stage 50 waits for it.
  AttentionRig r;
  r.state().stage = 50;
  // Marked as started by hand, so the missing proof is all that holds stage 50 back in the first
  // step.
  r.state().chromeProbeStarted = true;
  r.w.app.selfTest().step();
  EXPECT_TRUE(r.report().is_null());
  // Only this flag changes between the two steps, so the report that follows is due to the probe's
  // answer.
  r.state().chromeProofReceived = true;
  r.w.app.selfTest().step();
  Json got = r.report();
  // Ends the test here if nothing was written, so the lookups below run on a real object.
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["error"], "live terminal column round trip was not verified");
  EXPECT_EQ(got["stage"], 50);
}

}  // namespace
}  // namespace pelko
