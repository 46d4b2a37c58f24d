// Fetch, Pull and Push against a remote whose git peer stops answering: the window's job ends once
// the injected clock passes a minute without progress, the failure is reported under the action's
// name, and a Pull gives the repository's lock back.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

struct StallWindow : scmtest::ScmRig {
  StallWindow() : ScmRig("pelko-scm-stall-*") {
    g.AddBareRemote();
    // The remote's git peer reads forever and never answers.
    std::string script = base::filepath::Join(g.Root(), "stall.sh");
    EXPECT_TRUE(base::WriteFile(script, "#!/bin/sh\nexec cat >/dev/null\n", 0755));
    g.Git("config", "remote.origin.uploadpack", script);
    g.Git("config", "remote.origin.receivepack", script);
    g.Write("b.txt", "b\n");
    g.CommitAll("to push");
    attach();
  }
};

TEST(GitNetworkStall, ASilentRemoteEndsTheActionAfterAMinute) {
  for (const char* action : {"Fetch", "Pull", "Push"}) {
    SCOPED_TRACE(action);
    StallWindow t;
    t.scm().followSCM(t.root);
    ASSERT_TRUE(t.settle([&] { return !t.st().running && t.st().repo; }));
    t.app.gitNetwork(action);
    ASSERT_TRUE(t.app.busy());
    // The network child waits for the peer while its watchdog sleeps on the window's clock.
    ASSERT_TRUE(t.settle([&] { return t.clock.Sleepers() == 1; }));
    t.clock.Advance(std::chrono::seconds(59));
    EXPECT_EQ(t.clock.Sleepers(), 1);
    EXPECT_TRUE(t.app.busy());
    t.clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(t.settle([&] { return !t.app.busy(); }));
    EXPECT_TRUE(t.app.status().starts_with(std::string(action) + ": ")) << t.app.status();
    EXPECT_NE(t.app.status().find("no progress from the remote for 60 s"), std::string::npos)
        << t.app.status();
    EXPECT_EQ(t.app.failures(), 1u);
    // Nothing stays locked: index writes of the repository are allowed again.
    EXPECT_EQ(t.scm().sourceBusyScope(), "");
    EXPECT_TRUE(t.scm().sourceIndexAllowed(t.root));
  }
}

}  // namespace
}  // namespace pelko
