// The demo builder through a real window with a session store on real git: each run makes a new
// repository (one baseline commit, the user's notes untracked) and two sessions of it through the
// store; the command line of the demo agent and its script in the state folder; the smoke
// acknowledgement path and its wait.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "../sessions/sessions_fixture.h"
#include "base/file.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "workbench/selftest/demo.h"

namespace pelko {
namespace {

using testing::SessionRig;

uint32_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir});
  auto r = base::Run({.argv = args});
  if (!r || r->exit_code != 0) return "<git failed>";
  return r->out;
}

bool isIdentifier(const std::string& s) {
  return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DemoBuilder, TwoRunsGiveTwoRepositoriesAndFourSessions) {
  SessionRig r;
  Application& a = r.app();
  const std::string state = r.store->Root();
  r.frames();
  ASSERT_TRUE(a.commandAvailable("session.demo"));
  EXPECT_TRUE(a.demoReady());

  ASSERT_TRUE(a.commands().runCommand("session.demo"));
  EXPECT_TRUE(a.busy());
  EXPECT_EQ(a.status(), kDemoPreparing);
  EXPECT_FALSE(a.commandAvailable("session.demo")) << "not while the builder runs";
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), kDemoReady);
  EXPECT_EQ(a.failures(), 0u);

  auto& views = a.sessionViewList();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->data->Name, "Agent A \u00b7 greeting");
  EXPECT_EQ(views[1]->data->Name, "Agent B \u00b7 alternative");
  EXPECT_EQ(views[0]->data->Name.size(), 19u);
  EXPECT_EQ(views[1]->data->Name.size(), 22u);
  EXPECT_EQ(a.sessions().selected(), views[0]) << "A is selected";

  // The repository: state/demo/<identifier>, one commit of two files, the notes untracked.
  const std::string repo = views[0]->data->Project;
  EXPECT_EQ(views[1]->data->Project, repo);
  EXPECT_EQ(base::filepath::Dir(repo), state + "/demo");
  EXPECT_TRUE(isIdentifier(base::filepath::Base(repo))) << repo;
  EXPECT_EQ(modeOf(repo), 0755u);
  EXPECT_EQ(r.read(repo + "/hello.go"), "package demo\n\nfunc Greeting() string {\n\treturn \"Hello\"\n}\n");
  EXPECT_EQ(r.read(repo + "/hello.go").size(), 57u);
  EXPECT_EQ(r.read(repo + "/README.md").size(), 106u);
  EXPECT_EQ(r.read(repo + "/my-notes.txt"), "Keep my original work.\n");
  for (const char* f : {"/hello.go", "/README.md", "/my-notes.txt"}) EXPECT_EQ(modeOf(repo + f), 0644u) << f;
  EXPECT_EQ(git(repo, {"log", "--format=%s"}), "Demo baseline\n");
  EXPECT_EQ(git(repo, {"ls-files"}), "README.md\nhello.go\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? my-notes.txt\n");
  EXPECT_EQ(git(repo, {"config", "--local", "user.name"}), "PELKO Demo\n");
  EXPECT_NE(git(repo, {"config", "--local", "user.email"}), "<git failed>");
  // Each session has its own worktree of the baseline, without the notes.
  for (const SessionViewPtr& v : views) {
    EXPECT_EQ(v->data->Dir, state + "/worktrees/" + v->data->ID);
    EXPECT_EQ(r.read(v->data->Dir + "/hello.go"), r.read(repo + "/hello.go"));
    EXPECT_FALSE(base::Exists(v->data->Dir + "/my-notes.txt"));
  }

  // A second run reuses nothing: a new repository and two more sessions.
  r.frames();
  ASSERT_TRUE(a.commands().runCommand("session.demo"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), kDemoReady);
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(a.sessions().selected(), views[2]);
  EXPECT_NE(views[2]->data->Project, repo);
  EXPECT_EQ(views[2]->data->Name, views[0]->data->Name);
  EXPECT_EQ(r.store->Sessions().size(), 4u);
  std::set<std::string> repos, dirs;
  for (const SessionViewPtr& v : views) {
    repos.insert(v->data->Project);
    dirs.insert(v->data->Dir);
  }
  EXPECT_EQ(repos.size(), 2u);
  EXPECT_EQ(dirs.size(), 4u);
  auto demos = base::ReadDir(state + "/demo");
  ASSERT_TRUE(demos);
  EXPECT_EQ(demos->size(), 2u);
  EXPECT_EQ(git(views[2]->data->Project, {"log", "--format=%s"}), "Demo baseline\n");
}

// A failure shows on the status line and leaves what was made: here the demo folder cannot be
// made because a file holds its name.
TEST(DemoBuilder, AFailureIsReportedAndKeepsWhatWasMade) {
  SessionRig r;
  Application& a = r.app();
  ASSERT_TRUE(base::WriteFile(r.store->Root() + "/demo", "in the way\n"));
  ASSERT_TRUE(a.demo());
  ASSERT_TRUE(r.idle());
  EXPECT_TRUE(a.status().starts_with("Error: ")) << a.status();
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_TRUE(a.sessionViewList().empty());
  EXPECT_EQ(r.read(r.store->Root() + "/demo"), "in the way\n");
}

TEST(DemoBuilder, WithoutAStoreThereIsNoDemo) {
  support::workbench::Window w;
  EXPECT_FALSE(w.app.demo());
  EXPECT_FALSE(w.app.demoReady());
  EXPECT_FALSE(w.app.commandAvailable("session.demo"));
}

TEST(DemoCommand, VariantByName) {
  struct Case {
    std::string name, variant;
  };
  const Case cases[] = {
      {"Agent A \u00b7 greeting", "A"},
      {"Agent B \u00b7 alternative", "B"},
      {"Agent C", "A"},
      {"My Agent B twin", "B"},
      {"agent b", "A"},
      {"", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(demoVariant(c.name), c.variant) << c.name;
}

TEST(DemoCommand, WritesTheScriptAndReturnsItsLine) {
  SessionRig r;
  Application& a = r.app();
  ASSERT_TRUE(a.demo());
  ASSERT_TRUE(r.idle());
  ASSERT_EQ(a.sessionViewList().size(), 2u);
  const std::string helpers = r.store->Root() + "/helpers";
  const std::string script = helpers + "/demo-agent.sh";
  for (int i = 0; i < 2; ++i) {
    const SessionViewPtr& v = a.sessionViewList()[i];
    auto line = a.demoCommand(v);
    ASSERT_TRUE(line) << line.error().Message();
    EXPECT_EQ(*line, ShellDialect::posix().demoLine(script, v->data->Dir, i == 0 ? "A" : "B"));
  }
  EXPECT_EQ(modeOf(helpers), 0700u);
  EXPECT_EQ(modeOf(script), 0600u);
  EXPECT_EQ(r.read(script), demoScript(ShellDialect::posix()));
  EXPECT_NE(r.read(script).find("Not a PELKO demo repository"), std::string::npos);
  // Written again in full every time.
  ASSERT_TRUE(base::WriteFile(script, "stale", 0600));
  ASSERT_TRUE(a.demoCommand(a.sessionViewList()[0]));
  EXPECT_EQ(r.read(script), demoScript(ShellDialect::posix()));
  // The PowerShell twin is carried too, with the same texts.
  std::string_view ps1 = demoScript(ShellDialect::powerShell());
  for (std::string_view text :
       {"Not a PELKO demo repository", "Agent started in the wrong working directory",
        "Native smoke diff acknowledgement timed out", "Done. Review this session in PELKO.",
        "A new file owned by this demo session.", "native-smoke-acks", "'A', 'B', 'notify-only'"})
    EXPECT_NE(ps1.find(text), std::string_view::npos) << text;
  auto ps = demoVariantCommand(r.store->Root(), "C:\\w", "B", ShellDialect::powerShell());
  ASSERT_TRUE(ps);
  ASSERT_EQ(ps->size(), 11u);
  EXPECT_EQ((*ps)[6], helpers + "/demo-agent.ps1");
  EXPECT_EQ(r.read(helpers + "/demo-agent.ps1"), ps1);
}

TEST(DemoCommand, Failures) {
  support::TempDir dir{"demo-helpers-*"};
  // The folder cannot be made: its error as it is.
  ASSERT_TRUE(base::MakeDirAll(dir.Path() + "/a"));
  ASSERT_TRUE(base::WriteFile(dir.Path() + "/a/helpers", "file", 0600));
  auto made = demoVariantCommand(dir.Path() + "/a", "/w", "A");
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().Message().starts_with("write demo helper")) << made.error().Message();
  // The script cannot be written: a folder holds its name.
  ASSERT_TRUE(base::MakeDirAll(dir.Path() + "/b/helpers/demo-agent.sh"));
  auto written = demoVariantCommand(dir.Path() + "/b", "/w", "A");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().Message().starts_with("write demo helper: ")) << written.error().Message();
}

TEST(DemoSmokeAck, Path) {
  struct Case {
    std::string worktree, ack;
  };
  const Case cases[] = {
      {"/s/worktrees/0123456789abcdef", "/s/native-smoke-acks/0123456789abcdef"},
      {"/s/worktrees/0123456789abcdef/", "/s/native-smoke-acks/0123456789abcdef"},
      {"/a/b/c/d", "/a/b/native-smoke-acks/d"},
  };
  for (const Case& c : cases) EXPECT_EQ(demoSmokeAckPath(c.worktree), c.ack) << c.worktree;
}

TEST(DemoSmokeAck, Wait) {
  support::TempDir dir{"demo-ack-*"};
  const std::string worktree = dir.Path() + "/worktrees/w1";
  const std::string acks = dir.Path() + "/native-smoke-acks";
  ASSERT_TRUE(base::MakeDirAll(worktree));
  // Nothing there: a zero timeout still checks once, then reports the time-out.
  auto none = waitDemoSmokeAck(worktree, std::chrono::milliseconds(0));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "native smoke diff acknowledgement timed out");
  // A folder there satisfies it at the first check, even with a zero timeout.
  ASSERT_TRUE(base::MakeDirAll(acks + "/w1"));
  EXPECT_TRUE(waitDemoSmokeAck(worktree, std::chrono::milliseconds(0)));
  ASSERT_TRUE(base::RemoveAll(acks + "/w1"));
  // A file written later ends the wait.
  std::jthread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)base::WriteFile(acks + "/w1", "", 0600);
  });
  EXPECT_TRUE(waitDemoSmokeAck(worktree, std::chrono::seconds(10)));
  writer.join();
  // A failure other than absence is returned as it is: the acknowledgement folder is a file.
  ASSERT_TRUE(base::RemoveAll(acks));
  ASSERT_TRUE(base::WriteFile(acks, "not a folder", 0600));
  auto broken = waitDemoSmokeAck(worktree, std::chrono::seconds(10));
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().Message(), "native smoke diff acknowledgement timed out");
}

}  // namespace
}  // namespace pelko
