// "Launch agent" in a session of an ssh project, against the real sshd fixture: the agent's command
// runs on the host, in the session's worktree there, through the host's shell; a marker file the
// command writes proves where it ran (the fixture's host is this machine, so the test reads it).
#include <gtest/gtest.h>

#include "../remote/ssh_fixture.h"
#include "base/file.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"

namespace pelko::testing {
namespace {

TEST(SessionRemoteLaunch, TheAgentRunsOnTheHostInTheWorktree) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  // The session's worktree on the host (a folder of this machine, reached through ssh).
  support::TempDir worktree{"pelko-remote-agent-*"};
  const std::string real = support::RealPath(worktree.Path());
  workspace::Session rec;
  rec.ID = "remote-agent";
  rec.Name = "Agent remote";
  rec.Dir = oskel::remote::Path(kHost, real);
  rec.Project = rec.Dir;
  SessionViewPtr v = w.app.addSession(rec);
  ASSERT_TRUE(v);

  // The command's own quoting and arguments reach the host's shell unchanged.
  w.app.remote().launchCommand(
      v, "pwd -P > ran-here.txt; echo \"on $(uname -s) 'quoted' $((6*7))\" >> ran-here.txt");
  EXPECT_TRUE(v->running);
  ASSERT_TRUE(w.started(v)) << w.app.status();
  EXPECT_EQ(w.app.failures(), 0u) << w.app.status();
  EXPECT_EQ(w.app.status(), "Terminal started · Agent remote");
  const std::string marker = real + "/ran-here.txt";
  std::string want = real + "\non Linux 'quoted' 42\n";
  EXPECT_TRUE(w.settle([&] {
    auto text = base::ReadFile(marker);
    return text && *text == want;
  })) << base::ReadFile(marker).value_or("(no marker)");
}

}  // namespace
}  // namespace pelko::testing
