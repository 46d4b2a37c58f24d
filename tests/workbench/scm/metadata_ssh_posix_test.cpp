// The git metadata reading of a repository on an ssh host (the sshd fixture): one host command a
// reading with stable digests, a refs link that is never walked, and the 3 s interval of ssh
// folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/remote/location.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "workbench/scm/scm.h"

namespace pelko {
namespace {

namespace git = oskel::git;

struct SshRepo {
  support::GitRepo g;
  std::string loc;
  git::Repo repo;

  SshRepo() {
    g.Init();
    g.Write("a.txt", "a\n");
    g.Write("sub/b.txt", "b\n");
    g.CommitAll("first");
    loc = oskel::remote::Path(support::SshServer::kAlias, g.Dir());
    auto r = git::Repo::Open(loc);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    if (r) repo = *r;
  }
  std::string stamps(const std::string& watched) {
    auto s = remoteMetadataStamps({}, repo, watched);
    EXPECT_TRUE(s) << (s ? "" : s.error().Message());
    return s ? *s : std::string();
  }
  GitMetadata read(const std::string& watched) {
    auto m = readGitMetadata({}, repo, watched);
    EXPECT_TRUE(m) << (m ? "" : m.error().Message());
    return m ? *m : GitMetadata{};
  }
};

TEST(RemoteGitMetadata, OneReadingGivesStableDigests) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  SshRepo r;
  ASSERT_TRUE(oskel::remote::Is(r.repo.Root));
  GitMetadata first = r.read(r.loc);
  EXPECT_EQ(first.head.size(), 32u);
  EXPECT_EQ(first.refs.size(), 32u);
  EXPECT_EQ(r.read(r.loc), first);  // nothing changed: the same digests
}

TEST(RemoteGitMetadata, DigestsFollowCommitsBranchesAndMarkers) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  SshRepo r;
  std::string s0 = r.stamps(r.loc);
  GitMetadata first = r.read(r.loc);
  r.g.Git("branch", "x");
  std::string s1 = r.stamps(r.loc);
  GitMetadata branched = r.read(r.loc);
  EXPECT_EQ(branched.head, first.head) << s0 << "----\n" << s1;
  EXPECT_NE(branched.refs, first.refs) << s0 << "----\n" << s1;
  r.g.Write("a.txt", "changed\n");
  r.g.CommitAll("second");
  std::string s2 = r.stamps(r.loc);
  GitMetadata committed = r.read(r.loc);
  EXPECT_NE(committed.head, branched.head) << s1 << "----\n" << s2;

  // A ".git" made in a watched subfolder changes the marker digest (and so the head digest).
  std::string sub = oskel::remote::Path(support::SshServer::kAlias, r.g.Join("sub"));
  std::string s3 = r.stamps(sub);
  GitMetadata before = r.read(sub);
  r.g.Git("init", "-q", r.g.Join("sub"));
  std::string s4 = r.stamps(sub);
  GitMetadata after = r.read(sub);
  EXPECT_NE(after.marker, before.marker) << s3 << "----\n" << s4;
  EXPECT_NE(after.head, before.head);
}

TEST(RemoteGitMetadata, RefsLinkIsNeverWalked) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  SshRepo r;
  std::string refs = r.g.Join(".git/refs");
  std::filesystem::rename(refs, r.g.Join(".git/refs-real"));
  ASSERT_TRUE(base::Symlink("/", refs));
  auto t0 = std::chrono::steady_clock::now();
  GitMetadata m = r.read(r.loc);
  // Walking "/" would take far longer than one stamp of it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(r.read(r.loc).refs, m.refs);
}

TEST(RemoteGitMetadata, SshFoldersPollEveryThreeSeconds) {
  EXPECT_EQ(Scm::metadataInterval(oskel::remote::Path("host", "/srv/repo")), std::chrono::milliseconds(3000));
  EXPECT_EQ(Scm::metadataInterval("/srv/repo"), std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace pelko
