// The demo: a fresh git repository with one baseline commit and two isolated agent sessions of
// it, the scripted agent that plays a coding agent in each session's terminal, and the
// acknowledgement file through which the self test tells a waiting agent that it saw its change.
//
// The builder runs as a job of the window; the session store owns the sessions it makes like any
// other. The script is written again in full to the "helpers" folder of the state directory each
// time a command line is built, so the line always runs the script of this program.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "workbench/selftest/shell_dialect.h"
#include "workbench/sessions/session_view.h"
#include "workspace/store.h"

namespace pelko {

class Application;

// The texts the demo builder leaves behind.
inline constexpr std::string_view kDemoPreparing = "Preparing two isolated demo sessions\u2026";
inline constexpr std::string_view kDemoReady =
    "Demo ready. Run each demo agent, then review and roll back one session.";
inline constexpr std::string_view kDemoSessionA = "Agent A \u00b7 greeting";
inline constexpr std::string_view kDemoSessionB = "Agent B \u00b7 alternative";
inline constexpr std::string_view kDemoBaseline = "Demo baseline";
inline constexpr std::string_view kDemoNotes = "Keep my original work.\n";

// The two sessions of one demo run and the repository they were made of.
struct DemoSessions {
  std::string repository;
  std::shared_ptr<workspace::Session> a, b;
};

// Makes a new demo repository <store root>/demo/<new identifier> (0755, with its parents): git
// init with the repository's own user name and e-mail, hello.go and README.md committed as
// "Demo baseline", my-notes.txt written after the commit and never added. Returns its folder.
// Stops at the first failure and leaves what was made.
base::Result<std::string> makeDemoRepository(const std::string& stateDir);

// The builder's background work: a demo repository, then the sessions "Agent A · greeting" and
// "Agent B · alternative" of it through the store.
base::Result<DemoSessions> buildDemo(workspace::Store& store);

// `demo` of the window: runs the builder as a job ("Preparing two isolated demo sessions…"),
// then adds A's view and B's view, selects A and shows "Demo ready. …". Fails without a session
// store; while the window is busy the job is dropped like any other.
base::Status startDemo(Application& app);

// Whether the window can run demo agents: it has a session store to hold the script.
bool demoReady(Application& app);

// The variant of the agent for a session's name: "B" when it contains "Agent B", else "A".
std::string demoVariant(std::string_view sessionName);

// The agent script of a dialect, as this program carries it.
std::string_view demoScript(const ShellDialect& dialect);

// Writes the dialect's script to <stateDir>/helpers (folder 0700, file 0600) and returns the
// command line that runs it for the worktree and variant. A failure to make the folder is
// returned as it is; a failure to write the file as "write demo helper: %w".
base::Result<std::vector<std::string>> demoVariantCommand(const std::string& stateDir,
                                                          const std::string& worktree,
                                                          const std::string& variant,
                                                          const ShellDialect& dialect = ShellDialect::host());

// The demo command line of a session view of the window: its worktree and variant.
base::Result<std::vector<std::string>> demoCommand(Application& app, const SessionViewPtr& view);

// The acknowledgement path of a worktree W: the parent of W's parent, "native-smoke-acks" and
// W's last element.
std::string demoSmokeAckPath(const std::string& worktree);

// Waits until anything (a file or a folder) exists at the worktree's acknowledgement path,
// checking every 20 ms and at least once, even with a zero timeout. A failure to read the path
// other than its absence is returned; the deadline passed gives
// "native smoke diff acknowledgement timed out".
base::Status waitDemoSmokeAck(const std::string& worktree, std::chrono::milliseconds timeout);

}  // namespace pelko
