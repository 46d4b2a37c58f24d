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
