// The git actions of the real program under the test display, driven with xdotool and read back
// through the program's probe file: a repository with merges opened with -repo; a commit made by
// git in another process reaches the window's metadata poll within 2 s; "Switch Branch…" from the
// command palette opens the branch picker, "fix" typed and Return switches the repository, which
// git itself confirms. Nothing is placed by fixed pixels and nothing waits on a fixed sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/strings.h"
#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::GitIdentity;
using pelko::testing::Program;
using pelko::testing::Xdo;

// The program on a state folder and a repository, with the source-control part of its probe.
class ScmProgram : public Program {
 public:
  ScmProgram(const support::GitRepo& repo, const std::string& state, const std::string& probe)
      : Program({.probe = probe, .args = {"-state", state, "-repo", repo.Dir()}, .env = env()}) {}
  // The probe's source-control block, or an empty object.
  base::Json scm() const {
    base::Json d = doc();
    if (d.is_null() || !d.contains("scm")) return base::Json::object();
    return d["scm"];
  }

 private:
  static std::vector<std::pair<std::string, std::string>> env() {
    auto e = GitIdentity("Scm", "scm@example.com");
    e.emplace_back("SHELL", "/bin/sh");
    return e;
  }
};

std::string trimmed(const std::string& s) { return std::string(base::TrimSpace(s)); }

TEST(PelkoScmDisplay, OutsideCommitReachesThePollAndThePickerSwitchesBranches) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  repo.CommitAll("base");
  repo.Git("switch", "-q", "-c", "topic");
  repo.Write("t.txt", "topic\n");
  repo.CommitAll("topic work");
  repo.Git("switch", "-q", "main");
  repo.Write("a.txt", "one\ntwo\n");
  repo.CommitAll("main work");
  repo.Git("merge", "-q", "--no-ff", "-m", "merge topic", "topic");
  repo.Git("branch", "fix", "topic");
  const std::string head = trimmed(repo.Git("rev-parse", "HEAD"));
  support::TempDir dir("scm-display-*");
  ScmProgram p(repo, dir.Join("state"), dir.Join("probe.json"));
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty());

  // The first poll of the folder reads the repository's status.
  ASSERT_TRUE(p.until([&] {
    base::Json m = p.scm().value("metadata", base::Json::object());
    return m.value("head", "") == head && m.value("branch", "") == "main";
  })) << p.doc().dump();

  // A commit by git in another process shows within one poll (1.5 s) and its status read.
  repo.Write("b.txt", "outside\n");
  const std::string outside = trimmed(repo.CommitAll("outside commit"));
  const std::string outsideHead = trimmed(repo.Git("rev-parse", "HEAD"));
  ASSERT_NE(outsideHead, head) << outside;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.until([&] {
    return p.scm().value("metadata", base::Json::object()).value("head", "") == outsideHead;
  })) << p.doc().dump();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LE(took, std::chrono::seconds(2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  // "Switch Branch…" opens the picker; its rows come from the repository.
  ASSERT_TRUE(p.palette("Switch Branch", [&] {
    base::Json pk = p.scm().value("picker", base::Json::object());
    return pk.value("open", false) && !pk.value("loading", true);
  })) << p.doc().dump();
  base::Json rows = p.scm()["picker"]["rows"];
  ASSERT_GE(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0], "main (current)");

  // "fix" typed into its input narrows the rows to the branch; Return switches to it.
  Xdo({"type", "--delay", "40", "fix"});
  ASSERT_TRUE(p.until([&] {
    base::Json pk = p.scm().value("picker", base::Json::object());
    return pk.value("query", "") == "fix" && !pk["rows"].empty() && pk["rows"][0] == "fix";
  })) << p.doc().dump();
  Xdo({"key", "Return"});
  ASSERT_TRUE(p.until([&] { return p.status() == "Switched to fix"; })) << p.doc().dump();
  EXPECT_EQ(trimmed(repo.Git("branch", "--show-current")), "fix");
  EXPECT_FALSE(p.scm()["picker"].value("open", true));
  // The switch reaches the poll as well: its status names the new branch.
  EXPECT_TRUE(p.until([&] {
    return p.scm().value("metadata", base::Json::object()).value("branch", "") == "fix";
  })) << p.doc().dump();
  EXPECT_EQ(p.doc().value("failures", -1), 0);
}

}  // namespace
