// The status bar's branch item from the parsed status of real repositories.
#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "workbench/chrome/status_fit.h"

namespace pelko {
namespace {

std::pair<std::string, std::string> branchOf(const support::GitRepo& repo) {
  auto r = oskel::git::Repo::Open(repo.Dir());
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  if (!r) return {};
  auto st = r->Status();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
  return st ? statusBranchOf(*st) : std::pair<std::string, std::string>{};
}

TEST(StatusBranch, NameAndLabelFromRealRepositories) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n");
  // An unborn branch still has its name.
  EXPECT_EQ(branchOf(repo), (std::pair<std::string, std::string>{"main", "main"}));
  std::string first = repo.CommitAll("first");
  // No upstream: no counts, whatever the history.
  EXPECT_EQ(branchOf(repo), (std::pair<std::string, std::string>{"main", "main"}));

  // An upstream 2 commits behind and 1 ahead, through a local bare remote.
  std::string bare = repo.AddBareRemote("origin");
  std::string other = repo.Clone(bare, "other");
  for (const char* n : {"b", "c"}) {
    ASSERT_TRUE(base::WriteFileAtomic(other + "/" + n + ".txt", n));
    repo.GitIn(other, {"add", "-A"});
    repo.GitIn(other, {"commit", "-m", n});
  }
  repo.GitIn(other, {"push", "origin", "main"});
  repo.Git("fetch", "origin");
  EXPECT_EQ(branchOf(repo), (std::pair<std::string, std::string>{"main", "main ↓2"}));
  repo.Write("d.txt", "d\n").CommitAll("local");
  EXPECT_EQ(branchOf(repo), (std::pair<std::string, std::string>{"main", "main ↓2 ↑1"}));

  // A detached head: the first seven characters of its commit.
  repo.Git("checkout", "--detach", first);
  EXPECT_EQ(branchOf(repo), (std::pair<std::string, std::string>{first.substr(0, 7), first.substr(0, 7)}));
}

TEST(StatusBranch, PureRules) {
  struct Case {
    oskel::git::Status st;
    std::string name, label;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{.Head = "abc"}, "abc", "abc"},
      {{.Head = "0123456789"}, "0123456", "0123456"},
      {{.Branch = "dev", .Upstream = "origin/dev"}, "dev", "dev"},
      {{.Branch = "dev", .Ahead = 3, .Behind = 4}, "dev", "dev"},  // counts without upstream ignored
      {{.Branch = "dev", .Upstream = "origin/dev", .Ahead = 3}, "dev", "dev ↑3"},
  };
  for (const Case& c : cases) {
    auto [name, label] = statusBranchOf(c.st);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(label, c.label);
  }
}

}  // namespace
}  // namespace pelko
