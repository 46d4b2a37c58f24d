/*
 * Acts as a coding agent in a demo worktree, with pauses between its steps. demoAgent runs its
 * checks on arguments, folder and last commit before the first output or write, so a wrong folder
 * is left unchanged. runDemoAgent turns its status into an exit code, which therefore also reports
 * a missed acknowledgement.
 */
#include "workbench/selftest/demo_agent.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "base/file.h"
#include "base/strings.h"
#include "workbench/selftest/demo.h"
#include "workspace/git_runner.h"

namespace pelko {

namespace {

void sleepSeconds(int s) { std::this_thread::sleep_for(std::chrono::seconds(s)); }

// Writes the bytes to standard output at once: a terminal shows each step as it happens.
void emit(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

base::Status validateDemoWorkingDirectory(const std::string& current, const std::string& expected) {
  auto cur = base::Stat(current);
  if (!cur) return base::Failw(cur.error(), "demo working directory: {}", cur.error().Message());
  auto exp = base::Stat(expected);
  if (!exp) return base::Failw(exp.error(), "demo expected directory: {}", exp.error().Message());
  // Both must be folders: two paths to one regular file share an identity and are still refused.
  if (cur->IsDir() && exp->IsDir() && cur->identity == exp->identity) return base::Ok();
  return base::Failf("demo agent started in wrong directory: current={} expected={}", base::Quote(current),
                     base::Quote(expected));
}

base::Status demoAgent(const std::vector<std::string>& args) {
  const bool wait = args.size() == 3 && args[2] == "--wait-for-smoke-ack";
  if (args.size() != 2 && !wait) return base::Fail("demo agent expects worktree and variant");
  const std::string& worktree = args[0];
  const std::string& variant = args[1];
  const std::string current = TRY(base::WorkingDir());
  TRY(validateDemoWorkingDirectory(current, worktree));
  // Backslashes become slashes first, so C:\s\worktrees\x1 matches too; a path that ends in
  // /worktrees does not.
  if (base::ReplaceAll(worktree, "\\", "/").find("/worktrees/") == std::string::npos)
    return base::Fail("demo requires a managed worktree");
  auto subject = workspace::Git(worktree, "log", "-1", "--format=%s");
  if (!subject || base::TrimSpace(*subject) != kDemoBaseline) return base::Fail("not a demo repository");

  if (variant == "notify-only") {
    sleepSeconds(2);
    // The first BEL rings; ESC ]9; opens a terminal notification and the second BEL ends it.
    emit("\a\x1b]9;PELKO background project needs review\a");
    sleepSeconds(3);
    return base::Ok();
  }
  emit("PELKO demo agent " + variant + " is working in " + worktree + "\n");
  sleepSeconds(2);
  // Differs from the committed hello.go in the returned string only, which keeps the diff to one
  // line.
  const std::string hello =
      "package demo\n\nfunc Greeting() string {\n\treturn \"Hello from agent " + variant + "\"\n}\n";
  TRY(base::WriteFile(worktree + "/hello.go", hello, 0644));
  TRY(base::WriteFile(worktree + "/agent-" + variant + ".txt", "A new file owned by this demo session.\n",
                      0644));
  // Sent after both writes, so whoever reacts to it finds the complete change.
  emit("\a\x1b]9;Demo agent " + variant + " needs review\a");
  emit("\nDone. Review this session's changes in PELKO.\n");
  if (wait) return waitDemoSmokeAck(worktree, std::chrono::seconds(15));
  sleepSeconds(3);
  return base::Ok();
}

int runDemoAgent(const std::vector<std::string>& args) {
  if (auto st = demoAgent(args); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace pelko
