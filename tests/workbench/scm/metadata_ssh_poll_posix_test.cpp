// The window's metadata poll of a folder on the sshd fixture: a commit and a branch made on the host
// between two polls (3 s apart on the injected clock) change the digests and mark the panel stale,
// a branch forcing its history; a poll with nothing changed reads no status.
#include <gtest/gtest.h>

#include <chrono>

#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "workbench/scm/scm.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;

struct SshPollWindow : scmtest::ScmRig {
  SshPollWindow() : ScmRig("pelko-scm-sshpoll-*") {
    attachPath(oskel::remote::Path(support::SshServer::kAlias, g.Dir()), true);
  }
  // Runs the posted work until pred holds: an ssh round trip may take longer than a local one.
  template <typename F>
  bool settle(F pred) {
    return ScmRig::settle(pred, std::chrono::seconds(30));
  }
  // One poll from start to result, the ssh interval (3 s) passed on the injected clock first.
  void poll() {
    clock.Advance(3100ms);
    scm().followGitMetadata();
    GitMetadataState* m = scm().gitMetadata(root);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->running);
    ASSERT_TRUE(settle([&] { return !scm().gitMetadata(root)->running; }));
  }
};

TEST(RemoteMetadataPoll, HostCommitAndBranchRefreshThePanel) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  SshPollWindow t;
  ASSERT_EQ(t.scm().currentFolder(), t.root);
  t.poll();
  GitMetadataState* m = t.scm().gitMetadata(t.root);
  ASSERT_TRUE(m->loaded);
  ASSERT_TRUE(m->repo);
  ASSERT_TRUE(m->status);
  EXPECT_EQ(m->status->Branch, "main");
  const GitMetadata first = m->stamp;

  // Nothing changed: the same digests, no status read, the panel left as it is.
  t.st().stale = false;
  t.st().forceHistory = false;
  uint64_t reads = m->statusReads;
  t.poll();
  EXPECT_EQ(m->stamp, first);
  EXPECT_EQ(m->statusReads, reads);
  EXPECT_FALSE(t.st().stale);

  // A commit made on the host: the head digest moves, the status is read again, the panel is
  // stale.
  const std::string before = m->status->Head;
  t.g.Write("a.txt", "b\n");
  t.g.CommitAll("second");
  t.poll();
  EXPECT_NE(m->stamp.head, first.head);
  EXPECT_EQ(m->statusReads, reads + 1);
  ASSERT_TRUE(m->status);
  EXPECT_NE(m->status->Head, before);
  EXPECT_TRUE(t.st().stale);
  const GitMetadata committed = m->stamp;

  // A branch made on the host: only the refs digest moves; the panel's history is read again.
  t.st().stale = false;
  t.st().forceHistory = false;
  t.g.Git("branch", "x");
  t.poll();
  EXPECT_EQ(m->stamp.head, committed.head);
  EXPECT_NE(m->stamp.refs, committed.refs);
  EXPECT_TRUE(t.st().stale);
  EXPECT_TRUE(t.st().forceHistory);
}

}  // namespace
}  // namespace pelko
