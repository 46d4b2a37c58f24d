// The self test's shell of the window without a folder, in a real terminal: a shell that cannot
// start in the home folder fails the test at the stage that started it, and one that starts there
// answers pwd with the home folder and moves on.
#include <gtest/gtest.h>

#include "../remote/remote_fixture.h"
#include "base/file.h"
#include "base/json.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using testing::RemoteWindow;
using testing::ScopedEnv;

struct LooseShellRig {
  RemoteWindow w;
  std::string report = w.state.Join("r.json");

  LooseShellRig() {
    SelfTest& t = w.app.selfTest();
    t.setFinish([] {});
    t.state().reportPath = report;
    t.startStepping(false);
    // The steps run with the two agent sessions of the demo in the window.
    for (const char* id : {"a", "b"}) {
      auto session = std::make_shared<workspace::Session>();
      session->ID = std::string(16, id[0]);
      session->Name = std::string("Agent ") + id;
      session->Dir = w.project.Path();
      w.app.sessions().addSession(session);
    }
  }
  SmokeState& state() { return w.app.selfTest().state(); }
  // The shell of the loose files, made as stage 44 makes it, with the test at stage 45.
  void startShell() {
    w.app.openLooseFiles();
    state().noFolderShell = w.app.remote().createShell();
    ASSERT_NE(state().noFolderShell, nullptr);
    state().stage = 45;
  }
  // Steps until the stage is past `stage` or a report is written.
  bool stepPast(int64_t stage) {
    return w.settle([&] {
      w.app.selfTest().step();
      return state().stage > stage || base::Exists(report);
    });
  }
  base::Json written() {
    auto text = base::ReadFile(report);
    return text ? base::ParseJson(*text).value() : base::Json(nullptr);
  }
};

TEST(SmokeLooseShell, AHomeFolderThatIsNotThereFailsWhereTheShellStarts) {
  LooseShellRig r;
  ScopedEnv home{"HOME", r.w.home.Join("not-made")};
  r.startShell();
  ASSERT_TRUE(r.stepPast(45));
  base::Json got = r.written();
  ASSERT_TRUE(got.is_object()) << "stage " << r.state().stage;
  EXPECT_EQ(got["stage"], 45) << got.dump();
  const std::string error = got.value("error", "");
  // The shell's own end ("did not start") or its start error in the status line, whichever the
  // step sees first: both name the stage that started it.
  EXPECT_TRUE(error == "no-folder shell did not start" ||
              (error.starts_with("Terminal error: ") && error.find("not-made") != std::string::npos))
      << got.dump();
  EXPECT_EQ(got["loose_directory"], r.w.home.Join("not-made")) << got.dump();
}

TEST(SmokeLooseShell, AShellInTheHomeFolderAnswersPwdThere) {
  LooseShellRig r;
  r.startShell();
  ASSERT_TRUE(r.stepPast(45));
  EXPECT_FALSE(base::Exists(r.report)) << base::ReadFile(r.report).value_or("");
  ASSERT_EQ(r.state().stage, 46);
  ASSERT_TRUE(r.stepPast(46));
  EXPECT_FALSE(base::Exists(r.report)) << base::ReadFile(r.report).value_or("");
  EXPECT_EQ(r.state().stage, 47);
  // pwd's answer, on a line of its own or after the prompt it was typed ahead of.
  ASSERT_NE(r.state().noFolderShell->term, nullptr);
  const std::string text = r.state().noFolderShell->term->Text();
  EXPECT_TRUE(terminalHasLine(text, r.w.home.Path())) << text;
}

}  // namespace
}  // namespace pelko
