// The session store follows the reading rule: creating a session and reading its review run no
// hook and no filter program that only the project repository's own configuration names, while a
// filter of the user's configuration still applies.
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "hostile_helpers.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

using testing::Touch;


class HostileSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::move(*Store::New(state.Join("state")));
    marker = repo.Root() + "/executed";
    evil = repo.Root() + "/evil.sh";
    // The identity, leaving a trace of every run.
    testing::WriteMarkerProgram(evil, marker);
    repo.Init()
        .Write("a.txt", "one\ntwo\n")
        .Write("b.txt", "bee\n")
        .Write("g.up", "yyy\n")
        .Write(".gitattributes", "*.txt filter=evil\n*.up filter=up\n")
        .CommitAll("first");
    repo.Git("config", "filter.evil.clean", evil + " clean");
    repo.Git("config", "filter.evil.smudge", evil + " smudge");
    repo.Git("config", "filter.evil.required", "true");
    std::string inc = repo.Root() + "/included.cfg";
    ASSERT_TRUE(base::WriteFile(inc, "[filter \"up\"]\n\tsmudge = " + evil + " up-smudge\n\tclean = " +
                                         evil + " up-clean\n"));
    repo.Git("config", "include.path", inc);
    for (auto hook : {"post-checkout", "reference-transaction", "post-index-change"}) {
      ASSERT_TRUE(base::WriteFile(repo.Join(std::string(".git/hooks/") + hook),
                                  "#!/bin/sh\necho hook >> '" + marker + "'\n", 0755));
    }
  }
  void TearDown() override { ::unsetenv("GIT_CONFIG_GLOBAL"); }

  bool executed() { return base::Exists(marker); }
  std::string trace() { return executed() ? *base::ReadFile(marker) : ""; }
  void clear() { base::RemoveAll(marker); }
  // The user's global configuration: filter "up" turns y into x on checkout and back on staging.
  void globalFilter() {
    std::string global = base::filepath::Join(repo.Home(), ".gitconfig");
    ASSERT_TRUE(base::WriteFile(global, *base::ReadFile(global) +
                                            "[filter \"up\"]\n\tsmudge = tr y x\n\tclean = tr x y\n"));
    ::setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
  }

  support::TempDir state{"pelko-hostile-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::string marker;
  std::string evil;
};

TEST_F(HostileSessionTest, PlainGitRunsTheRepositorysHooksAndFilters) {
  clear();
  repo.Git("worktree", "add", "--detach", repo.Root() + "/plain", "HEAD");
  std::string t = trace();
  EXPECT_NE(t.find("hook"), std::string::npos) << t;
  EXPECT_NE(t.find("smudge"), std::string::npos) << t;
}

TEST_F(HostileSessionTest, CreateAndReviewRunNothingOfTheRepository) {
  clear();
  auto s = store->Create(repo.Dir(), "task");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(executed()) << trace();
  const std::string dir = (*s)->Dir;
  EXPECT_EQ(*base::ReadFile(dir + "/a.txt"), "one\ntwo\n");
  // Changes of every kind; the touched files look changed by their times, so git must read them.
  ASSERT_TRUE(base::WriteFile(dir + "/a.txt", "one\nthree\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/new.txt", "fresh\n"));
  Touch(dir + "/b.txt");
  Touch(dir + "/a.txt");
  ASSERT_TRUE(base::WriteFile(dir + "/c.txt", "staged\n"));
  ASSERT_TRUE(gitInput(dir, std::nullopt, "", {"-c", "filter.evil.clean=", "-c", "filter.evil.required=false", "add", "c.txt"}));
  Touch(dir + "/c.txt");
  clear();

  auto layers = store->ReadLayers(**s);
  ASSERT_TRUE(layers) << layers.error().Message();
  EXPECT_NE(layers->diff.find("+three"), std::string::npos) << layers->diff;
  EXPECT_EQ(layers->layers.at("Staged").size(), 1u);
  auto review = store->ReadReview(**s);
  ASSERT_TRUE(review) << review.error().Message();
  auto diff = store->ReadDiff(**s);
  ASSERT_TRUE(diff) << diff.error().Message();
  // The runner's own reads list the rule when the caller gives none.
  for (std::vector<std::string> args : {std::vector<std::string>{"status", "--porcelain"},
                                        {"cat-file", "--filters", "--path=a.txt", "HEAD:a.txt"},
                                        {"ls-files", "-m"},
                                        {"diff", "--stat"},
                                        {"hash-object", "b.txt"}}) {
    EXPECT_TRUE(gitInput(dir, std::nullopt, "", args)) << args[0];
  }
  EXPECT_FALSE(executed()) << trace();
}

TEST_F(HostileSessionTest, TheUsersFilterStillSmudgesAndCleans) {
  globalFilter();
  clear();
  auto s = store->Create(repo.Dir(), "task");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(executed()) << trace();
  const std::string dir = (*s)->Dir;
  // Checked out through the user's smudge filter, not the repository's redefinition.
  EXPECT_EQ(*base::ReadFile(dir + "/g.up"), "xxx\n");
  Touch(dir + "/g.up");
  auto layers = store->ReadLayers(**s);
  ASSERT_TRUE(layers) << layers.error().Message();
  // Cleaned by the user's filter, the file equals its committed form: no change anywhere.
  EXPECT_EQ(layers->diff, "No changes in this session.");
  for (const auto& [name, list] : layers->layers) EXPECT_TRUE(list.empty()) << name;
  EXPECT_FALSE(executed()) << trace();
}

}  // namespace
}  // namespace workspace
