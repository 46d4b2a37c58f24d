// The session store's git runner on an ssh host: a real sshd on 127.0.0.1 serving this machine's
// own folders, so the fixture repository is reached as a remote location.
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "workspace/git_runner.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

// Holds one local repository reached in two ways: the runner gets it as a location on the ssh host
// through loc(), while dir is the plain path that checks read directly.
class RemoteGitRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // connection.
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    repo.Init().Write("a.txt", "a\n").Write("d/ü.txt", "u\n").CommitAll("first");
    // Git reports its top folder with symbolic links resolved, and RunsOnTheHost compares that
    // text with loc().
    dir = support::RealPath(repo.Dir());
  }
  std::string loc(std::string_view rel = "") {
    return oskel::remote::Path(support::SshServer::kAlias, rel.empty() ? dir : dir + "/" + std::string(rel));
  }
  support::GitRepo repo;
  std::string dir;
};

TEST_F(RemoteGitRunnerTest, RunsOnTheHost) {
  auto out = Git(loc("d"), "ls-files");
  ASSERT_TRUE(out) << out.error().Message();
  // ls-files prints paths relative to the folder it runs in, so the missing "d/" shows that git
  // ran in d.
  EXPECT_EQ(*out, "ü.txt\n");
  auto root = Root(loc("d"));
  ASSERT_TRUE(root) << root.error().Message();
  EXPECT_EQ(*root, loc());
}

TEST_F(RemoteGitRunnerTest, IndexFileAndInputOnTheHost) {
  std::string idx = loc(".git/index.pelko-0123456789abcdef");
  ASSERT_TRUE(gitInput(loc(), std::nullopt, idx, {"read-tree", "HEAD"}));
  auto blob = gitInput(loc(), std::string("remote text\n"), idx, {"hash-object", "-w", "--stdin"});
  ASSERT_TRUE(blob) << blob.error().Message();
  // The id is joined with commas into the --cacheinfo argument below, so the line end git prints
  // after it must go.
  std::string id(base::TrimSpace(*blob));
  ASSERT_TRUE(gitInput(loc(), std::nullopt, idx,
                       {"update-index", "--add", "--cacheinfo", "100644," + id + ",r.txt"}));
  EXPECT_EQ(*gitInput(loc(), std::nullopt, idx, {"ls-files"}), "a.txt\nd/ü.txt\nr.txt\n");
  // Without an index argument git reads the repository's own index, which must not have gained
  // r.txt.
  EXPECT_EQ(*Git(loc(), "ls-files"), "a.txt\nd/ü.txt\n");
  EXPECT_TRUE(base::Exists(dir + "/.git/index.pelko-0123456789abcdef"));
}

TEST_F(RemoteGitRunnerTest, FailuresAndChmod) {
  auto bad = Git(loc(), "rev-parse", "--verify", "nosuch");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("Needed a single revision"), std::string::npos)
      << bad.error().Message();
  ASSERT_TRUE(fileChmod(loc("a.txt"), 0700));
  EXPECT_EQ(base::Stat(dir + "/a.txt")->mode & 0777, 0700u);
}

}  // namespace
}  // namespace workspace
