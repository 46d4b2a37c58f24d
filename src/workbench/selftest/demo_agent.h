// The demo agent as a child mode of the program ("--demo-agent WORKTREE VARIANT
// [--wait-for-smoke-ack]"): the same agent the demo script plays, as a process of this program.
// It runs before anything else at start-up and touches no state folder, lock or window.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace pelko {

// Plays the demo agent with the arguments behind "--demo-agent". Checks the arguments, that the
// process runs in the worktree, that the worktree is a managed one ("/worktrees/" in its path)
// of the demo repository; then writes its greeting and file, rings and notifies, and either
// waits for the smoke acknowledgement (15 s) or sleeps 3 s. "notify-only" writes no file and
// sends the background-project notification only.
base::Status demoAgent(const std::vector<std::string>& args);

// Succeeds when current and expected name the same folder, whatever their spelling (same file
// identity after following links); otherwise
// "demo agent started in wrong directory: current=%q expected=%q".
base::Status validateDemoWorkingDirectory(const std::string& current, const std::string& expected);

// The child mode's entry from start-up: runs demoAgent; on failure writes the message and a line
// end to standard error. Returns the exit status (0 or 1).
int runDemoAgent(const std::vector<std::string>& args);

}  // namespace pelko
