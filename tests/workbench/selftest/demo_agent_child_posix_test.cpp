// "pelko --demo-agent" as a real child of the test: its argument table, the folder checks (file
// identity, so a symlinked working folder is the same folder), the managed-worktree and demo
// repository checks, and the exact bytes of its runs. Every failure is one line on standard error
// and status 1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "base/file.h"
#include "base/process.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workbench/selftest/demo.h"
#include "workbench/selftest/demo_agent.h"

namespace pelko {
namespace {

struct ChildRig {
  support::TempDir state{"demo-child-*"};
  std::unique_ptr<workspace::Store> store;
  DemoSessions demo;

  ChildRig() {
    auto s = workspace::Store::New(support::RealPath(state.Path()));
    EXPECT_TRUE(s);
    store = std::move(*s);
    auto made = buildDemo(*store);
    EXPECT_TRUE(made) << made.error().Message();
    demo = *made;
  }
};

base::ProcessResult agent(std::vector<std::string> args, const std::string& dir) {
  args.insert(args.begin(), {PELKO_TEST_EXE, "--demo-agent"});
  auto r = base::Run({.argv = std::move(args), .dir = dir, .timeout = std::chrono::seconds(30)});
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : base::ProcessResult{};
}

TEST(DemoAgentChild, ArgumentTable) {
  ChildRig r;
  const std::string w = r.demo.a->Dir;
  const std::vector<std::vector<std::string>> bad = {
      {}, {w}, {w, "A", "--bogus"}, {w, "A", "--wait-for-smoke-ack", "x"}, {w, "A", "B", "C"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.size());
    base::ProcessResult res = agent(args, w);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, "demo agent expects worktree and variant\n");
    EXPECT_EQ(res.out, "");
  }
  EXPECT_EQ(base::ReadFile(w + "/hello.go").value_or(""),
            "package demo\n\nfunc Greeting() string {\n\treturn \"Hello\"\n}\n");
}

TEST(DemoAgentChild, FolderChecks) {
  ChildRig r;
  support::GitRepo other;
  other.Init().Write("x.txt", "x\n").CommitAll("Demo baseline?");
  // A folder under "worktrees" whose history is not the demo's.
  const std::string fake = r.state.Path() + "/worktrees/fake";
  ASSERT_TRUE(base::MakeDirAll(fake));
  ASSERT_TRUE(base::Run({.argv = {"git", "-C", fake, "init", "-q"}}));
  const std::string a = r.demo.a->Dir, b = r.demo.b->Dir;
  struct Case {
    std::string worktree, cwd, error;
  };
  const Case cases[] = {
      {a, b, "demo agent started in wrong directory: current=\"" + b + "\" expected=\"" + a + "\"\n"},
      {a + "/missing", a, "demo expected directory: "},
      {a + "/hello.go", a,
       "demo agent started in wrong directory: current=\"" + a + "\" expected=\"" + a + "/hello.go\"\n"},
      // The user's own checkout is the demo repository but not a managed worktree.
      {r.demo.repository, r.demo.repository, "demo requires a managed worktree\n"},
      {fake, fake, "not a demo repository\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worktree + " in " + c.cwd);
    base::ProcessResult res = agent({c.worktree, "A"}, c.cwd);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_TRUE(res.err.starts_with(c.error)) << res.err;
    EXPECT_TRUE(res.err.ends_with("\n") && res.err.find('\n') == res.err.size() - 1) << res.err;
    EXPECT_EQ(res.out, "");
  }
  EXPECT_FALSE(base::Exists(a + "/agent-A.txt"));
  EXPECT_FALSE(base::Exists(r.demo.repository + "/agent-A.txt"));
}

// The working folder reached through a symbolic link is the worktree: the agent runs, writes its
// files and, acknowledged beforehand, ends at its first check. notify-only writes only its bytes.
TEST(DemoAgentChild, RunsAndNotifyOnlyBytes) {
  ChildRig r;
  const std::string a = r.demo.a->Dir, b = r.demo.b->Dir;
  const std::string link = r.state.Path() + "/link-to-a";
  ASSERT_TRUE(base::Symlink(a, link));
  ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(demoSmokeAckPath(a))));
  ASSERT_TRUE(base::WriteFile(demoSmokeAckPath(a), "", 0600));
  // The runs sleep as the agent does; they run side by side.
  auto runA = std::async(std::launch::async, [&] { return agent({a, "A", "--wait-for-smoke-ack"}, link); });
  auto runB = std::async(std::launch::async, [&] {
    return agent({b, "notify-only", "--wait-for-smoke-ack"}, b);
  });
  base::ProcessResult resA = runA.get(), resB = runB.get();

  EXPECT_EQ(resA.exit_code, 0) << resA.err;
  EXPECT_EQ(resA.err, "");
  EXPECT_EQ(resA.out,
            "PELKO demo agent A is working in " + a +
                "\n\a\x1b]9;Demo agent A needs review\a\nDone. Review this session's changes in PELKO.\n");
  EXPECT_EQ(base::ReadFile(a + "/hello.go").value_or(""),
            "package demo\n\nfunc Greeting() string {\n\treturn \"Hello from agent A\"\n}\n");
  EXPECT_EQ(base::ReadFile(a + "/agent-A.txt").value_or(""), "A new file owned by this demo session.\n");
  struct stat st {};
  ASSERT_EQ(::stat((a + "/agent-A.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_EQ(resB.exit_code, 0) << resB.err;
  EXPECT_EQ(resB.out, "\a\x1b]9;PELKO background project needs review\a");
  EXPECT_EQ(resB.err, "");
  EXPECT_EQ(base::ReadFile(b + "/hello.go").value_or(""),
            "package demo\n\nfunc Greeting() string {\n\treturn \"Hello\"\n}\n");
  EXPECT_FALSE(base::Exists(b + "/agent-notify-only.txt"));
}

TEST(DemoAgentChild, ValidateWorkingDirectory) {
  ChildRig r;
  const std::string a = r.demo.a->Dir;
  ASSERT_TRUE(base::Symlink(a, r.state.Path() + "/l"));
  EXPECT_TRUE(validateDemoWorkingDirectory(r.state.Path() + "/l", a));
  EXPECT_TRUE(validateDemoWorkingDirectory(a, r.state.Path() + "/l/"));
  EXPECT_TRUE(validateDemoWorkingDirectory(a + "/../" + base::filepath::Base(a), a));
  auto missing = validateDemoWorkingDirectory(a + "/nope", a);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("demo working directory: ")) << missing.error().Message();
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
}

}  // namespace
}  // namespace pelko
