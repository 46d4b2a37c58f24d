/*
 * Builds the demo repository with its two sessions and makes the command line that runs a scripted
 * agent in one of them. startDemo does the git and file work inside a job, whose returned closure
 * then adds the views to the window. For a command line, demoCommand takes the worktree and name
 * from a session view, and demoVariantCommand writes the script before it asks the dialect for the
 * line. waitDemoSmokeAck polls the path that demoSmokeAckPath derives from the worktree alone.
 */
#include "workbench/selftest/demo.h"

#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "workbench/app/application.h"
#include "workspace/git_runner.h"

namespace pelko {

// The agent scripts, compiled in from demo-agent.sh and demo-agent.ps1 beside this file.
std::string_view embeddedDemoAgentScript(std::string_view name);

namespace {

constexpr std::string_view kHelloGo = "package demo\n\nfunc Greeting() string {\n\treturn \"Hello\"\n}\n";
constexpr std::string_view kReadme =
    "# PELKO demo\n\nOpen Markdown preview and try Vim mode.\n\n- [x] Isolated sessions\n- [ ] Review agent "
    "changes\n";
// A fixed address in a domain reserved for local use: commits of the demo never leave the machine.
constexpr std::string_view kDemoEmail = "demo@pelko.invalid";

}  // namespace

base::Result<std::string> makeDemoRepository(const std::string& stateDir) {
  const std::string dir = base::filepath::Join({stateDir, "demo", workspace::ID()});
  TRY(base::MakeDirAll(dir, 0755));
  TRY(workspace::Git(dir, "init"));
  // Without --global these settings go to the new repository's own config, so the commit below
  // works on a machine with no git identity and the user's settings stay untouched.
  TRY(workspace::Git(dir, "config", "user.name", "PELKO Demo"));
  TRY(workspace::Git(dir, "config", "user.email", kDemoEmail));
  TRY(base::WriteFile(base::filepath::Join(dir, "hello.go"), kHelloGo, 0644));
  TRY(base::WriteFile(base::filepath::Join(dir, "README.md"), kReadme, 0644));
  TRY(workspace::Git(dir, "add", "."));
  TRY(workspace::Git(dir, "commit", "-m", kDemoBaseline));
  // Has to follow the add: "add ." takes everything in the folder, and the notes would end up in
  // the baseline instead of staying untracked.
  TRY(base::WriteFile(base::filepath::Join(dir, "my-notes.txt"), kDemoNotes, 0644));
  return dir;
}

base::Result<DemoSessions> buildDemo(workspace::Store& store) {
  DemoSessions out;
  out.repository = TRY(makeDemoRepository(store.Root()));
  out.a = TRY(store.Create(out.repository, std::string(kDemoSessionA)));
  out.b = TRY(store.Create(out.repository, std::string(kDemoSessionB)));
  return out;
}

base::Status startDemo(Application& app) {
  std::shared_ptr<workspace::Store> store = app.sessions().store();
  if (!store) return base::Fail("no session store");
  // The job holds its own reference to the store, but app is captured by reference and must
  // outlive both the job and the closure it returns.
  app.job(std::string(kDemoPreparing), [&app, store](std::stop_token) -> base::Result<std::function<void()>> {
    DemoSessions made = TRY(buildDemo(*store));
    return [&app, made] {
      SessionViewPtr a = app.sessions().addSession(made.a);
      app.sessions().addSession(made.b);
      // Selected last, so that A is the chosen one whatever adding B did to the selection.
      app.sessions().selectSession(a);
      app.setStatus(std::string(kDemoReady));
    };
  });
  return base::Ok();
}

bool demoReady(Application& app) { return app.sessions().store() != nullptr; }

std::string demoVariant(std::string_view sessionName) {
  return sessionName.find("Agent B") != std::string_view::npos ? "B" : "A";
}

std::string_view demoScript(const ShellDialect& dialect) {
  return embeddedDemoAgentScript(dialect.scriptName());
}

base::Result<std::vector<std::string>> demoVariantCommand(const std::string& stateDir,
                                                          const std::string& worktree,
                                                          const std::string& variant,
                                                          const ShellDialect& dialect) {
  const std::string helpers = base::filepath::Join(stateDir, "helpers");
  TRY(base::MakeDirAll(helpers, 0700));
  const std::string script = base::filepath::Join(helpers, dialect.scriptName());
  if (auto st = base::WriteFile(script, demoScript(dialect), 0600); !st)
    return base::Failw(st.error(), "write demo helper: {}", st.error().Message());
  return dialect.demoLine(script, worktree, variant);
}

base::Result<std::vector<std::string>> demoCommand(Application& app, const SessionViewPtr& view) {
  if (!view || !view->data) return base::Fail("no session");
  const std::shared_ptr<workspace::Store>& store = app.sessions().store();
  if (!store) return base::Fail("no session store");
  return demoVariantCommand(store->Root(), view->data->Dir, demoVariant(view->data->Name));
}

std::string demoSmokeAckPath(const std::string& worktree) {
  // For /s/worktrees/x1 the two Dir steps give /s and Base gives x1, so the path is
  // /s/native-smoke-acks/x1.
  const std::string tree = base::filepath::Clean(worktree);
  return base::filepath::Join(
      {base::filepath::Dir(base::filepath::Dir(tree)), "native-smoke-acks", base::filepath::Base(tree)});
}

base::Status waitDemoSmokeAck(const std::string& worktree, std::chrono::milliseconds timeout) {
  const std::string ack = demoSmokeAckPath(worktree);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto st = base::Stat(ack);
    if (st) return base::Ok();
    if (!base::Is(st.error(), base::kNotExist)) return base::Fail(st.error());
    // Tested after the look at the path, so a file that appears during the last sleep is still
    // found.
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return base::Fail("native smoke diff acknowledgement timed out");
}

}  // namespace pelko
