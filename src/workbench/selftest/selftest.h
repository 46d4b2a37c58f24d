// The window's self test: `smoke` builds the two demo sessions and then steps the real workbench
// through its stages every 200 ms on the UI thread, until one report with the verdict is written
// beside the log and every window the test opened is closed without saving.
//
// Threads: everything here is the UI thread's except `done` (an atomic, read by the ticker and set
// once by the report writer), the ticker thread itself, which only queues steps through the
// window's post queue, the quit watchdog, and the native checks' tasks. Each thread is owned here
// and stopped and joined when the test goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "workbench/columns/tabs.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/threads.h"
#include "workbench/sessions/session_view.h"

namespace pelko {

class Application;
struct FileWorkspace;
struct MarkdownState;
struct SvgState;

// The record every stage shares.
struct SmokeState {
  std::string reportPath;
  int64_t stage = 0;
  std::chrono::steady_clock::time_point deadline{};
  int64_t aObservationMs = 0, bObservationMs = 0;
  bool aGreetingSeen = false, bGreetingSeen = false;
  bool acknowledged = false;
  std::string aDiffBeforeRollback, bDiffBeforeRollback;
  std::string installedCLIProbe;
  bool themeCheck = false;
  bool lockedColumnMove = false, returnToPanel = false;
  bool editorTerminalTabs = false;
  bool projectRailAttention = false, projectClose = false;
  bool replacement = false, commitAndPush = false;
  uint64_t launchBaseline = 0;
  std::string commitWorktree;
  bool launchFinished = false;
  std::optional<base::Error> launchError;
  bool cliFilePosition = false, looseAttention = false, mixedFiles = false;
  SessionViewPtr backgroundTerminal, firstEditorShell, secondEditorShell, noFolderShell;
  bool noFolderPwdSent = false;  // stage 45 typed pwd into the no-folder shell
  bool chromeProbeStarted = false, chromeProofReceived = false;
  NativeChromeProof chromeProof;
  bool nativeWindowsStarted = false, nativeWindowsPassed = false;
};

// The longest diff text a failure report carries per session, in bytes.
inline constexpr size_t kReportDiffBytes = 4096;
inline constexpr std::chrono::milliseconds kSmokeTick{200};
inline constexpr std::chrono::seconds kSmokeDeadline{120};
// The shortest time between a step and one that a post asks for.
inline constexpr std::chrono::milliseconds kPostStepGap{15};

// When a delivery that started at `delivered` is looked at, with the last step begun at
// `lastStep` and the last look (a step of the ticker or for a delivery that found no job running,
// not one a kick queued) at `lastLook`: never when it started before the last step (the step saw
// it, or it was the tick's own post that ran the step), otherwise kPostStepGap after the last look
// at the earliest (at once when that has passed), so that deliveries never step the test more
// often than that and never wait for the next tick. A kick's step (a stage moved on, a job ended)
// is no look: the delivery a stage then waits for, such as the reading a job's end started, is
// looked at as soon as it lands.
std::optional<std::chrono::steady_clock::time_point> postStepAt(
    std::chrono::steady_clock::time_point delivered, std::chrono::steady_clock::time_point lastStep,
    std::chrono::steady_clock::time_point lastLook);

class SelfTest {
 public:
  explicit SelfTest(Application& app);
  ~SelfTest();  // stops and joins the ticker, the quit watchdog and the native checks' tasks
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // Starts the test on this window: the demo builder, then the stepping task. UI thread, once.
  void smoke(const std::string& reportPath);

  // ---- the driver's parts (the stages and the tests call them) ----
  // Starts the 200 ms ticker and sets the deadline; `ticker` false sets the deadline only (tests
  // then call step themselves).
  void startStepping(bool ticker = true);
  // One step: deadline, busy, status line, sessions, then the current stage. `kicked`: the step a
  // kick queued, which is no look (postStepAt).
  void step(bool kicked = false);
  // Queues one step at once (at most one waits at a time) when the ticker runs: a stage that moved
  // on or a job that ended need not wait for the next tick.
  void kick();
  // The window's job ended: the next step is queued at once.
  void jobEnded();
  // The window ran posts from other threads, the last of them starting at `delivered`: a delivery
  // that started after the last step began is looked at by a step at postStepAt, right here in
  // the same run of posts when that time has come (not a frame later through the queue).
  void postsRan(std::chrono::steady_clock::time_point delivered);
  // The latest delivery postsRan was told of (the epoch before the first).
  std::chrono::steady_clock::time_point lastDelivery() const { return lastDelivery_; }
  // The last look (the epoch before the first).
  std::chrono::steady_clock::time_point lastLook() const { return lastLook_; }
  // Asks for a step at `at` when that comes before the next tick (a debounce the stage waits for).
  void wakeAt(std::chrono::steady_clock::time_point at);
  // The failure report for an error at the current stage, handed to the report writer.
  void fail(const base::Error& error);
  // The failure report fail would write now.
  base::Json failureReport(const base::Error& error);
  // Writes the first report only (adding the state's keys to a passing one) and finishes.
  void writeReport(base::Json report);
  // The final native checks, then the success report.
  void complete();
  // Opens hello.go of session A in the editor (stage 6).
  void openEditor();
  // Closes every window of the group discarding unsaved files, and asks the program to quit.
  void closeWindows();

  SmokeState& state() { return state_; }
  bool done() const { return done_.load(); }
  // Whether a report was written to disk, and whether it said "passed" true.
  bool reportWritten() const { return reportWritten_; }
  bool passed() const { return reportWritten_ && reportPassed_; }

  // The clock the deadline is measured with; steady_clock by default.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // What happens once the report is written; by default every window the test opened is closed
  // discarding unsaved files, and the program is asked to quit.
  void setFinish(std::function<void()> finish) { finish_ = std::move(finish); }
  // Ends the process with the verdict's status when it still runs this long after the report
  // (the program sets it; tests leave it off).
  void setQuitDeadline(std::chrono::milliseconds deadline) { quitDeadline_ = deadline; }

 private:
  void runStage(const SessionViewPtr& a, const SessionViewPtr& b);
  // Stages 0 to 5: the agents.
  base::Result<std::string> agentCommandLine(const SessionViewPtr& view);
  void stageProfiles(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageLaunchB(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageAgentsRun(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageRolledBack(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageUndone(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageInstalledProbe(const SessionViewPtr& a, const SessionViewPtr& b);
  // Stages 6 to 19: the editor, the review, search in files and one hunk's actions.
  void stageFirstEdit(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageEditSaved(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageUndoSaved(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSplitReview(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSearched(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageHunkAction(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageStaged(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageUnstaged(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageRevertPreview(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageReverted(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageRestorePreview(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageRestored(const SessionViewPtr& a, const SessionViewPtr& b);
  // Stages 20 to 37: previews, a split column, shells and a background project.
  void stageMarkdownOpened(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageMarkdownShown(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageMarkdownEdited(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageMarkdownUndone(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSvgOpened(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSvgShown(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSvgEdited(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSvgUndone(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSplitOpened(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSplitEdited(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSplitUndone(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageFirstShell(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageSecondShell(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageShellsIsolated(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageEditorShell(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageEditorShellTabs(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageEditorShellReopened(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageBackgroundShell(const SessionViewPtr& a, const SessionViewPtr& b);
  // Stages 38 to 50: attention, project close, replace, Commit & Push, launches, loose files.
  void stageBackgroundAttention(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageReplaceFound(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageReplaced(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageCommitReady(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageCommitPushed(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageRepoLaunched(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageFileLaunched(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageLooseShellStarted(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageLooseShellHome(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageLooseAttention(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageMixedOpened(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageMixedSaved(const SessionViewPtr& a, const SessionViewPtr& b);
  void stageComplete(const SessionViewPtr& a, const SessionViewPtr& b);
  // Runs this program again with the arguments on a task of the test (5 s at most); its end sets
  // launch finished and the launch error on the UI thread.
  void startChild(std::vector<std::string> args);
  // The active document's Markdown preview state, followed once more (its timer runs on a
  // follow); null without an active document.
  MarkdownState* followedMarkdown(FileWorkspace*& ws, DocumentPtr& doc);
  // The document's SVG preview state, followed once more.
  SvgState* followedSVG(FileWorkspace& ws, const DocumentPtr& doc);
  // The background-project job's UI step: the worktree as a project whose panel shell runs the
  // command line.
  void startBackgroundProject(const std::string& worktree, const std::vector<std::string>& command);
  void startWatchdog();
  // Logs "smoke <what> at <ms> ms", the time since stepping began.
  void logReached(const std::string& what);

  Application& app_;
  SmokeState state_;
  std::atomic<bool> done_{false};
  bool reportWritten_ = false;
  bool reportPassed_ = false;
  bool kickPending_ = false;
  std::chrono::steady_clock::time_point lastStep_{};
  std::chrono::steady_clock::time_point lastLook_{};  // the last step, not a kick's, past the job check
  std::chrono::steady_clock::time_point lastDelivery_{};
  // An early wake of the ticker (guarded by wakeMu_).
  std::mutex wakeMu_;
  std::condition_variable_any wakeCv_;
  std::optional<std::chrono::steady_clock::time_point> wakeAt_;
  Clock clock_;
  std::function<void()> finish_;
  std::chrono::milliseconds quitDeadline_{0};
  // Posted steps and callbacks find the test gone through this.
  std::shared_ptr<SelfTest*> alive_ = std::make_shared<SelfTest*>(this);
  std::jthread ticker_;
  std::jthread watchdog_;
  CheckThreads checks_;
};

// The first n bytes of text; a cut inside a UTF-8 character leaves its lead bytes, which the
// report encoder writes as U+FFFD.
std::string cutBytes(const std::string& text, size_t n);

}  // namespace pelko
