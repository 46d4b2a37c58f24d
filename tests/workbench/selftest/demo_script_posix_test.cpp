// The demo agent script in real terminals: "Run demo agent" starts it in the session's forkpty
// terminal through the user's shell, where it writes its files and raises the view's attention
// with its bell and notification; run as a process it refuses a repository that is not the demo
// and a folder it was not started in, and with -WaitForSmokeAck only a regular file ends its wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../remote/remote_fixture.h"
#include "../sessions/sessions_fixture.h"
#include "base/file.h"
#include "base/process.h"
#include "support/git_repo.h"
#include "support/wait.h"
#include "workbench/selftest/demo.h"

namespace pelko {
namespace {

using testing::ScopedEnv;
using testing::SessionRig;

std::string greeting(const std::string& variant) {
  return "package demo\n\nfunc Greeting() string {\n\treturn \"Hello from agent " + variant + "\"\n}\n";
}

TEST(DemoScript, RunsInTheSessionTerminal) {
  SessionRig r;
  Application& a = r.app();
  ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  ScopedEnv shell{"SHELL", "/bin/sh"};
  ASSERT_TRUE(a.demo());
  ASSERT_TRUE(r.idle());
  ASSERT_EQ(a.sessionViewList().size(), 2u);
  SessionViewPtr va = a.sessionViewList()[0], vb = a.sessionViewList()[1];
  r.frames();
  // The button of the selected session A.
  ASSERT_TRUE(r.win.clickText("Run demo agent"));
  ASSERT_TRUE(r.until([&] { return va->term != nullptr; })) << a.status();
  EXPECT_EQ(a.failures(), 0u) << a.status();
  // B through its own command line, at the same time.
  auto lineB = a.demoCommand(vb);
  ASSERT_TRUE(lineB);
  ASSERT_TRUE(a.launchCommand(vb, ShellDialect::host().quoteCommand(*lineB)));
  ASSERT_TRUE(r.until([&] { return vb->term != nullptr; }));

  // Both agents end on their own (2 s of work, 3 s of rest), each in its own worktree.
  ASSERT_TRUE(r.until([&] { return !va->running && !vb->running; })) << va->message << " / " << vb->message;
  for (const auto& [v, variant] : {std::pair{va, std::string("A")}, std::pair{vb, std::string("B")}}) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(v->message, "Process exited (0)");
    EXPECT_EQ(r.read(v->data->Dir + "/hello.go"), greeting(variant));
    EXPECT_EQ(r.read(v->data->Dir + "/agent-" + variant + ".txt"),
              "A new file owned by this demo session.\n");
    // The bell and the notification, then the exit: each raised the view's attention.
    EXPECT_GE(v->attention, 2);
    const std::string text = v->term->Text();
    EXPECT_NE(text.find("PELKO demo agent " + variant + " is working in " + v->data->Dir), std::string::npos)
        << text;
    EXPECT_NE(text.find("Done. Review this session in PELKO."), std::string::npos) << text;
  }
  EXPECT_FALSE(base::Exists(va->data->Dir + "/agent-B.txt"));
  EXPECT_FALSE(base::Exists(vb->data->Dir + "/agent-A.txt"));
  // The user's own checkout is untouched.
  EXPECT_EQ(r.read(va->data->Project + "/hello.go"),
            "package demo\n\nfunc Greeting() string {\n\treturn \"Hello\"\n}\n");
  EXPECT_EQ(r.read(va->data->Project + "/my-notes.txt"), "Keep my original work.\n");
}

// The script as a process: the demo builder's repository and script, real sh and git.
struct ScriptRig {
  support::TempDir state{"demo-script-*"};
  std::unique_ptr<workspace::Store> store;
  DemoSessions demo;
  std::vector<std::string> line;

  ScriptRig() {
    auto s = workspace::Store::New(support::RealPath(state.Path()));
    EXPECT_TRUE(s);
    store = std::move(*s);
    auto made = buildDemo(*store);
    EXPECT_TRUE(made) << made.error().Message();
    demo = *made;
    auto l = demoVariantCommand(store->Root(), demo.a->Dir, "A");
    EXPECT_TRUE(l);
    line = *l;
  }
  base::Result<base::ProcessResult> run(std::vector<std::string> argv, const std::string& dir) {
    return base::Run({.argv = std::move(argv), .dir = dir, .timeout = std::chrono::seconds(30)});
  }
};

TEST(DemoScript, RefusesOtherRepositoriesAndFolders) {
  ScriptRig r;
  support::GitRepo other;
  other.Init().Write("x.txt", "x\n").CommitAll("Something else");
  struct Case {
    std::string worktree, cwd, error;
  };
  const Case cases[] = {
      {other.Dir(), other.Dir(), "Not a PELKO demo repository\n"},
      {r.state.Path() + "/nowhere", r.state.Path(), "Not a PELKO demo repository\n"},
      {r.demo.a->Dir, r.demo.b->Dir, "Agent started in the wrong working directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worktree + " in " + c.cwd);
    std::vector<std::string> argv = r.line;
    argv[3] = c.worktree;
    auto res = r.run(argv, c.cwd);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->exit_code, 1);
    EXPECT_EQ(res->err, c.error);
    EXPECT_EQ(res->out, "");
  }
  // A variant outside the set is refused before anything runs.
  std::vector<std::string> argv = r.line;
  argv[5] = "C";
  auto res = r.run(argv, r.demo.a->Dir);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->exit_code, 1);
  EXPECT_NE(res->err.find("'Variant'"), std::string::npos) << res->err;
  EXPECT_FALSE(base::Exists(r.demo.a->Dir + "/agent-A.txt"));
}

// With -WaitForSmokeAck a folder at the acknowledgement path does not end the wait; a regular
// file written there does, at once, with status 0.
TEST(DemoScript, OnlyAFileAcknowledges) {
  ScriptRig r;
  const std::string ack = demoSmokeAckPath(r.demo.a->Dir);
  ASSERT_TRUE(base::MakeDirAll(ack));
  std::vector<std::string> argv = r.line;
  argv.push_back("-WaitForSmokeAck");
  auto child = base::Start({.argv = argv, .dir = r.demo.a->Dir}, {.pipe_stdin = false, .pipe_stderr = false});
  ASSERT_TRUE(child) << child.error().Message();
  std::string out;
  while (out.find("Done. Review this session in PELKO.\n") == std::string::npos) {
    auto chunk = (*child)->ReadOut(4096);
    ASSERT_TRUE(chunk && !chunk->empty()) << out;
    out += *chunk;
  }
  EXPECT_EQ(out, "PELKO demo agent A is working in " + r.demo.a->Dir +
                     "\n\a\x1b]9;Demo agent A needs review\aDone. Review this session in PELKO.\n");
  EXPECT_EQ(base::ReadFile(r.demo.a->Dir + "/hello.go").value_or(""), greeting("A"));
  std::atomic<bool> ended{false};
  base::Result<base::ProcessResult> result = base::Fail("not ended");
  std::jthread waiter([&] {
    result = (*child)->Wait();
    ended = true;
  });
  // An agent that took the folder would have ended within its 20 ms poll.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(ended) << "a folder acknowledged the agent";
  ASSERT_TRUE(base::RemoveAll(ack));
  ASSERT_TRUE(base::WriteFile(ack, "", 0600));
  ASSERT_TRUE(support::WaitFor([&] { return ended.load(); }));
  waiter.join();
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->exit_code, 0);
}

}  // namespace
}  // namespace pelko
