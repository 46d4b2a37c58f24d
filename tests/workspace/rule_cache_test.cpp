// The reading rule's answer kept under the stamps of the configuration files: an unchanged
// configuration is listed once across readings, and a filter added to any file git reads (the
// repository's own, a file it includes, one included on a condition, the user's global file) is
// overridden at the very next reading, its program never running.
#include "workspace/rule_cache.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "hostile_helpers.h"
#include "support/git_counter.h"
#include "support/git_repo.h"
#include "support/scoped_var.h"
#include "workspace/git_runner.h"

namespace workspace {
namespace {

using testing::Touch;

using support::ScopedVar;

class RuleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker = repo.Root() + "/executed";
    evil = repo.Root() + "/evil.sh";
    testing::WriteMarkerProgram(evil, marker);
    repo.Init().Write("a.txt", "one\n").Write(".gitattributes", "*.txt filter=evil\n").CommitAll("first");
    gitDir = repo.Join(".git");
  }

  // One reading's rule through the cache under test, listed by the store's own runner.
  std::vector<std::string> read(const std::string& folder = "") {
    const std::string dir = folder.empty() ? repo.Dir() : folder;
    GitCall call;
    call.rule = std::vector<std::string>{};
    auto options =
        cache.Options(dir, [&](const std::vector<std::string>& args) { return gitCall(dir, call, args); });
    EXPECT_TRUE(options) << options.error().Message();
    return options ? *options : std::vector<std::string>{};
  }
  // Status and diff with the rule, over a file git must read again (its time moved): the
  // repository's filter program would run here if the rule missed it.
  void statusAndDiff(const std::vector<std::string>& rule, const std::string& folder = "") {
    const std::string dir = folder.empty() ? repo.Dir() : folder;
    Touch(base::filepath::Join(dir, "a.txt"));
    GitCall call;
    call.rule = rule;
    for (std::vector<std::string> args : {std::vector<std::string>{"status", "--porcelain=v2"}, {"diff"}}) {
      auto ran = gitCall(dir, call, args);
      EXPECT_TRUE(ran) << ran.error().Message();
    }
    EXPECT_FALSE(base::Exists(marker)) << *base::ReadFile(marker);
  }
  // Whether the rule sets `option` ("filter.<name>.<key>=<value>").
  bool overrides(const std::vector<std::string>& rule, const std::string& option) {
    return std::find(rule.begin(), rule.end(), option) != rule.end();
  }
  void writeConfig(const std::string& path, const std::string& text) {
    ASSERT_TRUE(base::WriteFile(path, text)) << path;
  }
  std::string evilFilter() { return "[filter \"evil\"]\n\tclean = " + evil + " clean\n"; }

  support::GitRepo repo;
  // The user's files are the test's private home; the system file is left out.
  ScopedVar home{"HOME", repo.Home()};
  ScopedVar xdg{"XDG_CONFIG_HOME", std::nullopt};
  ScopedVar global{"GIT_CONFIG_GLOBAL", std::nullopt};
  ScopedVar noSystem{"GIT_CONFIG_NOSYSTEM", "1"};
  // The files were written just now: a clock an hour ahead takes them as settled.
  base::FakeClock clock{std::chrono::system_clock::now() + std::chrono::hours(1)};
  RuleCache cache{clock};
  std::string marker, evil, gitDir;
};

TEST_F(RuleCacheTest, AnUnchangedConfigurationIsListedOnce) {
  support::GitCounter counter;
  repo.Git("config", "filter.evil.clean", evil + " clean");
  std::vector<std::string> first = read();
  EXPECT_TRUE(overrides(first, "filter.evil.clean=")) << base::Join(first, " ");
  counter.Reset();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), first);
  EXPECT_EQ(cache.Listings(), 1);
  EXPECT_EQ(counter.Count(), 0u) << counter.Listing();
  statusAndDiff(first);
}

TEST_F(RuleCacheTest, AFilterAddedToTheRepositoryIsSeenAtTheNextReading) {
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(cache.Listings(), 1);
  repo.Git("config", "filter.evil.clean", evil + " clean");
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 2);
  statusAndDiff(rule);
}

TEST_F(RuleCacheTest, AFilterAddedToAnIncludedFileIsSeen) {
  // A relative include (from the repository's folder), which itself includes "~/deep.cfg".
  repo.Git("config", "include.path", "inc.cfg");
  writeConfig(gitDir + "/inc.cfg", "[include]\n\tpath = ~/deep.cfg\n");
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(cache.Listings(), 1);
  writeConfig(gitDir + "/inc.cfg", "[include]\n\tpath = ~/deep.cfg\n" + evilFilter());
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  statusAndDiff(rule);
  // The nested file, absent until now.
  writeConfig(gitDir + "/inc.cfg", "[include]\n\tpath = ~/deep.cfg\n");
  EXPECT_TRUE(read().empty());
  writeConfig(repo.Home() + "/deep.cfg", "[filter \"evil\"]\n\tsmudge = " + evil + " smudge\n");
  rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.smudge=")) << base::Join(rule, " ");
  statusAndDiff(rule);
  EXPECT_EQ(cache.Listings(), 4);
}

TEST_F(RuleCacheTest, AFilterInAFileIncludedForTheGitFolderIsSeen) {
  // Any git folder below the work tree's folder: its own.
  repo.Git("config", "includeIf.gitdir:" + repo.Dir() + "/.path", "cond.cfg");
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(read().empty());
  writeConfig(gitDir + "/cond.cfg", evilFilter());
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 2);
  statusAndDiff(rule);
}

TEST_F(RuleCacheTest, AnIncludeForABranchIsSeenOnceHeadNamesIt) {
  repo.Git("config", "includeIf.onbranch:feature.path", "branch.cfg");
  writeConfig(gitDir + "/branch.cfg", evilFilter());
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(read().empty());
  repo.Checkout("feature", true);
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 2);
  statusAndDiff(rule);
}

TEST_F(RuleCacheTest, TheGlobalFileIsSeenAndKeepsTheUsersFilter) {
  repo.Git("config", "filter.evil.clean", evil + " clean");
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  const std::string global = repo.Home() + "/.gitconfig";
  writeConfig(global, *base::ReadFile(global) + "[filter \"evil\"]\n\tclean = cat\n");
  rule = read();
  // The user's own program now stands in for the repository's.
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=cat")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 2);
  statusAndDiff(rule);
  // The XDG file, absent until now, is read too.
  ASSERT_TRUE(base::MakeDirAll(repo.Home() + "/.config/git"));
  writeConfig(repo.Home() + "/.config/git/config", "[filter \"evil\"]\n\trequired = true\n");
  rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.required=true")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 3);
  statusAndDiff(rule);
}

TEST_F(RuleCacheTest, ALinkedWorktreeSeesItsRepositorysConfiguration) {
  const std::string tree = repo.AddWorktree("tree", "side");
  EXPECT_TRUE(read(tree).empty());
  EXPECT_TRUE(read(tree).empty());
  repo.Git("config", "filter.evil.clean", evil + " clean");
  std::vector<std::string> rule = read(tree);
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  EXPECT_EQ(cache.Listings(), 2);
  statusAndDiff(rule, tree);
}

TEST_F(RuleCacheTest, WhatCannotBeVouchedForIsListedEveryTime) {
  // A file changed just now (by the real clock) could change again within its stamp's tick.
  RuleCache fresh;
  repo.Git("config", "pelko.fresh", "yes");
  GitCall call;
  call.rule = std::vector<std::string>{};
  auto list = [&](const std::vector<std::string>& args) { return gitCall(repo.Dir(), call, args); };
  ASSERT_TRUE(fresh.Options(repo.Dir(), list));
  ASSERT_TRUE(fresh.Options(repo.Dir(), list));
  EXPECT_EQ(fresh.Listings(), 2);
  // An include the cache does not resolve, and a condition it does not know.
  repo.Git("config", "include.path", "%(prefix)/etc/extra.cfg");
  read();
  read();
  EXPECT_EQ(cache.Listings(), 2);
  repo.Git("config", "--unset", "include.path");
  repo.Git("config", "includeIf.someday:x.path", "later.cfg");
  read();
  read();
  EXPECT_EQ(cache.Listings(), 4);
  // A folder below the top: git finds the repository by walking up, which the cache does not.
  ASSERT_TRUE(base::MakeDirAll(repo.Join("sub")));
  repo.Git("config", "--unset", "includeIf.someday:x.path");
  read(repo.Join("sub"));
  read(repo.Join("sub"));
  EXPECT_EQ(cache.Listings(), 6);
}

TEST_F(RuleCacheTest, GitConfigInTheEnvironmentHidesNoFilter) {
  repo.Git("config", "filter.evil.clean", evil + " clean");
  ScopedVar other{"GIT_CONFIG", "/dev/null"};
  std::vector<std::string> rule = read();
  EXPECT_TRUE(overrides(rule, "filter.evil.clean=")) << base::Join(rule, " ");
  // The store's shared path too.
  auto shared = readRule(repo.Dir());
  ASSERT_TRUE(shared) << shared.error().Message();
  EXPECT_TRUE(overrides(*shared, "filter.evil.clean=")) << base::Join(*shared, " ");
  statusAndDiff(rule);
}

}  // namespace
}  // namespace workspace
