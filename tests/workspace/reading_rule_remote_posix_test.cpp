// The reading rule on an ssh host (a real sshd on 127.0.0.1 serving this machine's folders):
// creating a session, its review and the git driver's reads run no hook and no filter program of
// the repository, and remote output limits hold.
#include <climits>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "hostile_helpers.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

using testing::Touch;

using namespace std::chrono_literals;


// Fixture whose ssh host is this same machine: the store and git reach the repository through
// remote locations, while the tests edit and inspect the same files by local path. The hooks
// append to the marker file when they run, so its mere existence is the evidence the tests check.
class RemoteReadingRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn = &oskel::remote::For(support::SshServer::kAlias);
    store = std::move(*Store::New(state.Join("state")));
    // Has to match the folder the store uses on the host, since the first test edits the session's
    // worktree under it.
    cacheDir = base::posixpath::Join({conn->Info().home, ".cache/pelko-code",
                                      base::Sha256Hex(store->Root()).substr(0, 16)});
    marker = support::RealPath(repo.Root()) + "/executed";
    std::string evil = support::RealPath(repo.Root()) + "/evil.sh";
    testing::WriteMarkerProgram(evil, marker);
    // Committed before the filter and hooks exist: git passes content through unchanged when an
    // attribute names an undefined filter, so the setup itself leaves no marker.
    repo.Init().Write("a.txt", "one\n").Write("b.txt", "bee\n").Write(".gitattributes", "*.txt filter=evil\n").CommitAll("first");
    repo.Git("config", "filter.evil.clean", evil + " clean");
    repo.Git("config", "filter.evil.smudge", evil + " smudge");
    // A required filter that is missing or fails is an error to git, so a read that merely blanked
    // the commands would fail instead of passing.
    repo.Git("config", "filter.evil.required", "true");
    // Git runs these after a worktree checkout, on ref updates and after writing the index. It
    // skips hooks that are not executable, hence 0755.
    for (auto hook : {"post-checkout", "reference-transaction", "post-index-change"}) {
      ASSERT_TRUE(base::WriteFile(repo.Join(std::string(".git/hooks/") + hook),
                                  "#!/bin/sh\necho hook >> '" + marker + "'\n", 0755));
    }
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp; an empty name means there is no folder to remove
    // yet.
    if (!cacheDir.empty()) {
      (void)base::RemoveAll(cacheDir);
      // Prune drops only entries whose worktree folder is gone, so it follows the removal.
      repo.Run({"worktree", "prune"});
    }
  }
  std::string loc(const std::string& p) { return oskel::remote::Path(support::SshServer::kAlias, p); }
  bool executed() { return base::Exists(marker); }
  std::string trace() { return executed() ? *base::ReadFile(marker) : ""; }

  oskel::remote::Conn* conn = nullptr;
  support::TempDir state{"pelko-rrule-*"};
  support::GitRepo repo;
  // Declared after `state`, so it is destroyed before the folder holding its data.
  std::unique_ptr<Store> store;
  std::string cacheDir;
  std::string marker;
};

TEST_F(RemoteReadingRuleTest, CreateReviewAndDriverReadsRunNothingOfTheRepository) {
  auto s = store->Create(loc(support::RealPath(repo.Dir())), "remote task");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(executed()) << trace();
  std::string host = cacheDir + "/worktrees/" + (*s)->ID;
  ASSERT_TRUE(base::WriteFile(host + "/a.txt", "two\n"));
  Touch(host + "/a.txt");
  // Only its times change, so git must reread it, the moment a clean filter would run. It must not
  // count as a change: Unstaged holds a.txt alone.
  Touch(host + "/b.txt");
  auto layers = store->ReadLayers(**s);
  ASSERT_TRUE(layers) << layers.error().Message();
  EXPECT_NE(layers->diff.find("+two"), std::string::npos) << layers->diff;
  EXPECT_EQ(layers->layers.at("Unstaged").size(), 1u);
  EXPECT_FALSE(executed()) << trace();

  Touch(repo.Join("a.txt"));
  auto r = oskel::git::Repo::Open(loc(support::RealPath(repo.Dir())));
  ASSERT_TRUE(r) << r.error().Message();
  auto st = r->Status();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(st->Entries.empty());
  auto blame = r->BlameLine(r->Abs("a.txt"), 0, "one\n");
  ASSERT_TRUE(blame) << blame.error().Message();
  auto checkout = r->CheckoutIndexFile(r->Abs("a.txt"), 1024);
  ASSERT_TRUE(checkout) << checkout.error().Message();
  EXPECT_EQ(checkout->first, "one\n");
  EXPECT_FALSE(executed()) << trace();
  // Armed: the same status on the host without the rule's options runs the repository's filter.
  GitCall bare;
  // An empty list that is set, unlike an unset one, keeps the runner from adding the rule itself.
  bare.rule = std::vector<std::string>{};
  Touch(repo.Join("b.txt"));
  (void)gitCall(loc(support::RealPath(repo.Dir())), bare, {"status", "--porcelain"});
  EXPECT_TRUE(executed());
}

TEST_F(RemoteReadingRuleTest, OutputLimitHoldsLocallyAndOnTheHost) {
  std::string big(300000, 'x');
  repo.Write("big.dat", big).CommitAll("big");
  for (const std::string& folder : {support::RealPath(repo.Dir()), loc(support::RealPath(repo.Dir()))}) {
    GitCall call;
    call.outputLimit = 1000;
    // Reaching the limit is a success that returns the first 1000 of the 300000 bytes; 1 << 20
    // (1048576) then leaves room for them all.
    auto cut = gitCall(folder, call, {"cat-file", "-p", "HEAD:big.dat"});
    ASSERT_TRUE(cut) << folder << ": " << cut.error().Message();
    EXPECT_EQ(*cut, big.substr(0, 1000)) << folder;
    call.outputLimit = 1 << 20;
    auto whole = gitCall(folder, call, {"cat-file", "-p", "HEAD:big.dat"});
    ASSERT_TRUE(whole) << folder << ": " << whole.error().Message();
    EXPECT_EQ(*whole, big) << folder;
    // A failing command keeps its status through the limit.
    auto failed = gitCall(folder, call, {"rev-parse", "--verify", "-q", "nosuch"});
    ASSERT_FALSE(failed) << folder;
    EXPECT_TRUE(base::Is(failed.error(), oskel::git::kExitStatus1)) << failed.error().Message();
    // Git exits with 128 here, not the 1 of the quiet rev-parse, and the two must stay
    // distinguishable.
    auto broken = gitCall(folder, call, {"cat-file", "-p", "HEAD:missing"});
    ASSERT_FALSE(broken) << folder;
    EXPECT_FALSE(base::Is(broken.error(), oskel::git::kExitStatus1)) << broken.error().Message();
  }
}

}  // namespace
}  // namespace workspace
