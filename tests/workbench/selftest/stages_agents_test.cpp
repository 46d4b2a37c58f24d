// Stages 0 to 5 of the self test on a head-less window: each failure message from one broken
// precondition, and the waits that write nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/selftest_rig.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using base::Json;

// The agent stages start before A is selected.
struct StageRig : support::workbench::SelfTestRig {
  StageRig() : SelfTestRig({}, false) {}
};

TEST(SmokeAgentStages, FailureTable) {
  struct Case {
    const char* name;
    int64_t stage;
    std::function<void(StageRig&)> setup;
    const char* error;  // nullptr: the stage waits and writes nothing
    int64_t failedAt;
  };
  const Case cases[] = {
      {"agents ended without attention", 2,
       [](StageRig& r) {
         r.a->attention = 2;
         r.b->attention = 1;
       },
       "missing real bell/notify events", 2},
      {"agents ended before both greetings", 2,
       [](StageRig& r) {
         r.a->attention = r.b->attention = 2;
         r.state().aGreetingSeen = true;
       },
       "diff did not refresh while both agents were running: A=true B=false", 2},
      {"an agent still runs", 2,
       [](StageRig& r) {
         r.a->running = true;
         r.a->attention = r.b->attention = 0;
       },
       nullptr, 2},
      {"rollback not delivered yet", 3, [](StageRig& r) { r.a->diff = "Loading session changes…"; }, nullptr,
       3},
      // Whether B changed is judged on the worktrees' own readings around the rollback and the
      // undo; a view that differs from them has not caught up yet, and the stage waits for it.
      {"rollback shown before its readings are kept", 3,
       [](StageRig& r) {
         r.a->diff = "No changes in this session.";
         r.b->diff = "+B";
       },
       nullptr, 3},
      {"B's view not caught up after A's rollback", 3,
       [](StageRig& r) {
         r.a->hasBackup = true;
         r.a->diff = "No changes in this session.";
         r.b->diff = "+B, the agent's last write not yet shown";
         r.state().bDiffBeforeRollback = "+B";
       },
       nullptr, 3},
      {"B's view not caught up after A's undo", 4,
       [](StageRig& r) {
         r.a->diff = r.state().aDiffBeforeRollback = "+Hello from agent A";
         r.b->diff = "+B, the agent's last write not yet shown";
         r.state().bDiffBeforeRollback = "+B";
       },
       nullptr, 4},
      {"the user's file changed", 4,
       [](StageRig& r) {
         r.a->diff = r.state().aDiffBeforeRollback = "+A";
         r.b->diff = r.state().bDiffBeforeRollback = "+B";
         r.dir.Write("project/my-notes.txt", "Keep my original work.\r\n");
       },
       "source worktree changed", 4},
      {"the user's file gone", 4,
       [](StageRig& r) {
         r.a->diff = r.state().aDiffBeforeRollback = "+A";
         r.b->diff = r.state().bDiffBeforeRollback = "+B";
       },
       "source worktree changed", 4},
      {"the installed probe printed nothing", 5, [](StageRig&) {}, "installed CLI version probe failed", 5},
  };
  for (const Case& c : cases) {
    StageRig r;
    r.state().stage = c.stage;
    c.setup(r);
    r.expectStep(c.name, c.stage, c.error, support::workbench::SelfTestRig::Match::Within, c.failedAt);
  }
}

TEST(SmokeAgentStages, GreetingsAreSeenWhileTheAgentsRun) {
  StageRig r;
  r.state().stage = 2;
  r.dir.Write("wt/a/hello.go", "package main\n");
  r.a->running = r.b->running = true;
  r.a->diff = "+fmt.Println(\"Hello from agent A\")";
  r.b->diff = "+fmt.Println(\"Hello from agent C\")";
  r.w.app.selfTest().step();
  EXPECT_TRUE(r.state().aGreetingSeen);
  EXPECT_FALSE(r.state().bGreetingSeen);
  EXPECT_GE(r.state().aObservationMs, 0);
  EXPECT_LT(r.state().aObservationMs, 15000);
  EXPECT_TRUE(r.report().is_null());
  // Not acknowledged: the theme check and the column round trip have not happened.
  r.b->diff = "+Hello from agent B";
  r.w.app.selfTest().step();
  EXPECT_TRUE(r.state().bGreetingSeen);
  EXPECT_FALSE(r.state().acknowledged);
  EXPECT_FALSE(base::Exists(r.dir.Join("native-smoke-acks")));
}

TEST(SmokeAgentStages, WithoutAnInstalledAgentTheProbeIsSkipped) {
  StageRig r;
  r.state().stage = 4;
  r.a->diff = r.state().aDiffBeforeRollback = "+A";
  r.b->diff = r.state().bDiffBeforeRollback = "+B";
  r.dir.Write("project/my-notes.txt", "Keep my original work.\n");
  r.dir.Write("wt/a/hello.go", "package main\n");
  // A search path without codex or claude.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", r.dir.Join("empty-bin").c_str(), 1);
  r.w.app.selfTest().step();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(r.state().installedCLIProbe, "not available on this host");
  EXPECT_EQ(r.state().stage, 6);
  EXPECT_EQ(r.w.app.sessions().selected(), r.a);
  // The editor stages come next: hello.go of A's worktree opens in the current file workspace.
  EXPECT_TRUE(support::WaitFor([&] {
    r.w.app.drainPosts();
    FileWorkspace* ws = r.w.app.files().fileSpace();
    return ws != nullptr && ws->active && ws->active->Path() == r.dir.Join("wt/a/hello.go");
  })) << r.w.app.status();
  EXPECT_TRUE(r.report().is_null()) << r.report().dump();
}

}  // namespace
}  // namespace pelko
