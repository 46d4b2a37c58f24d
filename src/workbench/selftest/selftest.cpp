#include "workbench/selftest/selftest.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/queue.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workbench/selftest/report.h"

namespace pelko {

std::string cutBytes(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(0, n);
}

SelfTest::SelfTest(Application& app) : app_(app), clock_([] { return std::chrono::steady_clock::now(); }) {}

SelfTest::~SelfTest() {
  ticker_.request_stop();
  watchdog_.request_stop();
  checks_.stop();
  if (ticker_.joinable()) ticker_.join();
  if (watchdog_.joinable()) watchdog_.join();
}

void SelfTest::smoke(const std::string& reportPath) {
  state_.reportPath = reportPath;
  // The builder is a job of the window; when it cannot even start, its error becomes the status
  // line a failed job would leave, and the first step reports it.
  if (auto st = app_.demo(); !st) app_.reportError("Error: " + st.error().Message());
  startStepping(true);
}

void SelfTest::startStepping(bool ticker) {
  state_.deadline = clock_() + kSmokeDeadline;
  if (!ticker) return;
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::weak_ptr<SelfTest*> alive = alive_;
    auto post = [&] {
      // Queued, not awaited: a slow UI thread may find several steps waiting, each checking again.
      app_.post([alive] {
        if (auto self = alive.lock()) (*self)->step();
      });
    };
    auto next = std::chrono::steady_clock::now() + kSmokeTick;
    std::unique_lock lock(wakeMu_);
    for (;;) {
      // The tick, or earlier a wake a stage asked for (a preview's debounce ending).
      const auto until = wakeAt_ ? std::min(next, *wakeAt_) : next;
      wakeCv_.wait_until(lock, stop, until, [&] { return wakeAt_ && *wakeAt_ < until; });
      if (stop.stop_requested() || done_.load()) return;
      const auto now = std::chrono::steady_clock::now();
      if (wakeAt_ && *wakeAt_ <= now) {
        wakeAt_.reset();
        post();
      }
      if (next <= now) {
        next += kSmokeTick;
        // A late tick is not made up for: one step, then the next tick from now.
        if (next <= now) next = now + kSmokeTick;
        post();
      }
    }
  });
}

void SelfTest::step(bool kicked) {
  if (done_.load()) return;
  lastStep_ = std::chrono::steady_clock::now();
  if (clock_() > state_.deadline) return fail(base::Error("native smoke timed out"));
  // A step while a job runs looks at nothing, so it is no look: the delivery that the job's end
  // leads to (the reading the job's answer started) is looked at as soon as it lands, rather than
  // kPostStepGap after a tick that fell inside the job.
  if (app_.busy()) return;
  if (!kicked) lastLook_ = lastStep_;
  const std::string& status = app_.status();
  if (status.starts_with("Error:") || status.starts_with("Terminal error:")) return fail(base::Error(status));
  const std::vector<SessionViewPtr>& views = app_.sessionViews();
  if (views.size() < 2) return;
  // Copies: a stage may change the list.
  SessionViewPtr a = views[views.size() - 2], b = views.back();
  if (state_.stage > 50) return;
  const int64_t before = state_.stage;
  runStage(a, b);
  if (state_.stage == before || done_.load()) return;
  // Each stage reached is logged with its time: a slow or stuck run shows where it spent it.
  logReached(fmt::format("stage {}", state_.stage));
  // The next stage's checks run at once rather than a tick later; a stage that has started a job
  // is stepped again when the job ends.
  kick();
}

void SelfTest::logReached(const std::string& what) {
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - (state_.deadline - kSmokeDeadline));
  base::LogLine(fmt::format("smoke {} at {} ms", what, since.count()));
}

void SelfTest::kick() {
  // Only a run stepped by its ticker: harness runs step by hand.
  if (kickPending_ || done_.load() || !ticker_.joinable()) return;
  kickPending_ = true;
  std::weak_ptr<SelfTest*> alive = alive_;
  app_.postLater([alive] {
    auto self = alive.lock();
    if (!self) return;
    (*self)->kickPending_ = false;
    (*self)->step(true);
  });
}

void SelfTest::jobEnded() { kick(); }

std::optional<std::chrono::steady_clock::time_point> postStepAt(
    std::chrono::steady_clock::time_point delivered, std::chrono::steady_clock::time_point lastStep,
    std::chrono::steady_clock::time_point lastLook) {
  if (delivered < lastStep) return std::nullopt;
  return lastLook + kPostStepGap;
}

void SelfTest::postsRan(std::chrono::steady_clock::time_point delivered) {
  // A delivery the current stage may be waiting for (a diff, a preview, a search, a child's end)
  // reaches the UI thread as a post: the stage looks again, at once in this run of posts or, right
  // after a look, when the gap has passed (rather than at the next tick). The ticker's post that
  // ran the step began before it, so steps never feed themselves.
  lastDelivery_ = std::max(lastDelivery_, delivered);
  if (!ticker_.joinable()) return;
  // While a job runs a step would return at once: the job's end kicks the step that looks at
  // whatever was delivered meanwhile.
  if (app_.busy()) return;
  const auto at = postStepAt(delivered, lastStep_, lastLook_);
  if (!at) return;
  if (*at <= std::chrono::steady_clock::now()) return step();
  wakeAt(*at);
}

void SelfTest::wakeAt(std::chrono::steady_clock::time_point at) {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(wakeMu_);
    if (wakeAt_ && *wakeAt_ <= at) return;
    wakeAt_ = at;
  }
  wakeCv_.notify_all();
}

base::Json SelfTest::failureReport(const base::Error& error) {
  base::Json report = base::Json::object();
  report["passed"] = false;
  report["error"] = error.Message();
  report["stage"] = state_.stage;
  report["status"] = app_.status();
  const std::vector<SessionViewPtr>& views = app_.sessionViews();
  if (state_.stage == 2 && views.size() > 1) {
    base::Json live = base::Json::array();
    for (size_t i = views.size() - 2; i < views.size(); ++i) {
      const SessionViewPtr& v = views[i];
      base::Json one = {{"diff", cutBytes(v->diff, kReportDiffBytes)},
                        {"error", v->diffError},
                        {"message", v->message},
                        {"name", v->data ? v->data->Name : std::string()},
                        {"revision", v->watchRevision},
                        {"running", v->running}};
      if (v->term) one["terminal_text"] = v->term->Text();
      live.push_back(std::move(one));
    }
    report["live_diff_sessions"] = std::move(live);
  }
  if (const SessionViewPtr& loose = state_.noFolderShell) {
    bool ownDir = loose->standalone && !loose->shellDirectory.empty();
    report["loose_directory"] =
        ownDir ? loose->shellDirectory : (loose->data ? loose->data->Dir : std::string());
    report["loose_running"] = loose->running;
    if (loose->term) report["loose_terminal_text"] = loose->term->Text();
  }
  return report;
}

void SelfTest::fail(const base::Error& error) {
  if (done_.load()) return;
  writeReport(failureReport(error));
}

void SelfTest::writeReport(base::Json report) {
  const base::Json* passed = base::Member(report, "passed");
  const bool success = passed != nullptr && passed->is_boolean() && passed->get<bool>();
  if (success) {
    const SmokeState& s = state_;
    const bool launched = s.launchFinished && !s.launchError && s.launchBaseline < app_.launchReceived();
    report["live_diff_a_observation_ms"] = s.aObservationMs;
    report["live_diff_b_observation_ms"] = s.bObservationMs;
    report["project_close_keeps_sessions"] = s.projectClose;
    report["workspace_replace_auto_diff"] = s.replacement;
    report["commit_push_bound_repository"] = s.commitAndPush;
    report["single_state_owner_forward"] = launched;
    report["cli_file_position"] = s.cliFilePosition;
    report["loose_terminal_home_attention"] = s.looseAttention;
    report["attention_requires_explicit_handling"] = s.projectRailAttention && s.looseAttention;
    report["mixed_remote_local_files"] = s.mixedFiles;
    for (const char* key : {"native_multiwindow_lifecycle", "native_project_tabs_reparent",
                            "native_cross_owner_attention", "native_reparent_terminal_capture",
                            "native_project_rail_move_close", "native_project_command_navigation"})
      report[key] = s.nativeWindowsPassed;
    const NativeChromeProof& proof = s.chromeProof;
    report["native_system_menu_bar"] = proof.menuBar;
    report["native_system_menu_popup"] = proof.menuPopup;
    report["native_system_menu_popup_labels"] =
        proof.popupLabels ? base::Json(*proof.popupLabels) : base::Json(nullptr);
    report["native_system_menu_reachable"] = proof.menuReachable();
    report["native_caption_buttons"] = proof.buttons;
    report["native_caption_actions"] = proof.controls;
    report["native_menu_languages"] = proof.languages;
  }
  // Exactly one report, even when a failure and the success report race.
  if (done_.exchange(true)) return;
  if (auto st = writeSmokeReport(state_.reportPath, report); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
  } else {
    reportWritten_ = true;
    reportPassed_ = success;
  }
  if (quitDeadline_.count() > 0) startWatchdog();
  if (finish_) {
    finish_();
  } else {
    closeWindows();
  }
}

void SelfTest::closeWindows() {
  // Every window is the test's own (it runs on a state folder of its own): each is closed
  // discarding its unsaved files, so that no prompt holds the program open.
  // A window whose frame has closed already (a quit asked by a signal closes every frame before
  // the windows go) is left alone: its frame is being torn down.
  std::vector<Application*> windows;
  app_.eachWindow([&](Application& w) {
    if (!w.windowUnavailable()) windows.push_back(&w);
  });
  for (Application* w : windows) {
    w->setQuitPrompt(false);
    w->frames().setAllowQuit(true);
  }
  for (Application* w : windows) {
    NativeFrame* f = w->frames().nativeFrame();
    if (f != nullptr && f->win) f->win->close();
  }
  // A window without a frame of its own, or a close a guard held back: the group quits.
  if (WindowGroup* g = app_.group(); g != nullptr && g->requestQuit) g->requestQuit();
}

void SelfTest::startWatchdog() {
  // Ends the process with the verdict if closing and quitting still hang after the deadline. It
  // runs until the test itself goes, which the program's tear-down reaches only once its windows
  // and loop have ended.
  const int status = passed() ? 0 : 1;
  watchdog_ = std::jthread([deadline = quitDeadline_, status](std::stop_token stop) {
    if (!sleepFor(stop, deadline)) return;
    base::LogLine("smoke: the program did not end after its report; ending it");
    std::fflush(nullptr);
    std::_Exit(status);
  });
}

void SelfTest::complete() {
  SmokeState& s = state_;
  std::weak_ptr<SelfTest*> alive = alive_;
  if (!s.chromeProofReceived) {
    if (s.chromeProbeStarted) return;
    s.chromeProbeStarted = true;
    smokeNativeChrome(app_, checks_, [alive](base::Status st, NativeChromeProof proof) {
      // From the probe's task: the answer is taken on the UI thread, if the test still runs.
      navo::postMain([alive, st = std::move(st), proof = std::move(proof)]() mutable {
        auto self = alive.lock();
        if (!self || (*self)->done()) return;
        if (!st) return (*self)->fail(st.error());
        (*self)->state_.chromeProof = std::move(proof);
        (*self)->state_.chromeProofReceived = true;
        (*self)->logReached("chrome proof");
        (*self)->kick();
      });
    });
    return;
  }
  if (!s.lockedColumnMove || !s.returnToPanel || !s.editorTerminalTabs || !s.projectRailAttention ||
      !s.projectClose || !s.replacement || !s.commitAndPush || !s.looseAttention || !s.mixedFiles)
    return fail(base::Error("live terminal column round trip was not verified"));
  if (!s.nativeWindowsPassed) {
    if (s.nativeWindowsStarted) return;
    s.nativeWindowsStarted = true;
    smokeNativeWindows(app_, checks_, s.reportPath, [alive](base::Status st) {
      auto self = alive.lock();
      if (!self || (*self)->done()) return;
      if (!st) return (*self)->fail(st.error());
      (*self)->state_.nativeWindowsPassed = true;
      (*self)->logReached("native windows");
      (*self)->kick();
    });
    return;
  }
  base::Json report = base::Json::object();
  for (const char* key : {"passed",
                          "native_window",
                          "real_bell_and_notify",
                          "saved_profile_launch",
                          "session_cwd",
                          "background_auto_refresh",
                          "rollback_auto_refresh",
                          "undo_auto_refresh",
                          "source_preserved",
                          "standalone_shell_isolation",
                          "editor_save_auto_diff",
                          "editor_undo_save_auto_diff",
                          "native_tab_layout",
                          "workspace_search",
                          "session_split_diff",
                          "hunk_stage_unstage_revert",
                          "hunk_revert_undo",
                          "editor_columns_shared_history",
                          "svg_native_live_preview",
                          "markdown_native_live_preview",
                          "vim_mode_and_editor_undo"})
    report[key] = true;
  report["ghostty_terminals"] = 2;
  report["installed_cli_probe"] = s.installedCLIProbe;
  report["auto_refresh_while_running"] = s.aGreetingSeen && s.bGreetingSeen;
  report["theme_settings_preserve_running_terminals"] = s.themeCheck;
  report["project_rail_background_attention"] = s.projectRailAttention;
  report["editor_terminal_tabs_close_reopen"] = s.editorTerminalTabs;
  report["terminal_locked_column_live_move"] = s.lockedColumnMove && s.returnToPanel;
  writeReport(std::move(report));
}

void SelfTest::runStage(const SessionViewPtr& a, const SessionViewPtr& b) {
  using Stage = void (SelfTest::*)(const SessionViewPtr&, const SessionViewPtr&);
  static constexpr Stage kStages[] = {
      // 0 to 5: the agents
      &SelfTest::stageProfiles,
      &SelfTest::stageLaunchB,
      &SelfTest::stageAgentsRun,
      &SelfTest::stageRolledBack,
      &SelfTest::stageUndone,
      &SelfTest::stageInstalledProbe,
      // 6 to 19: the editor, the review and search
      &SelfTest::stageFirstEdit,
      &SelfTest::stageEditSaved,
      &SelfTest::stageUndoSaved,
      &SelfTest::stageSplitReview,
      &SelfTest::stageSearched,
      &SelfTest::stageHunkAction,
      &SelfTest::stageStaged,
      &SelfTest::stageHunkAction,
      &SelfTest::stageUnstaged,
      &SelfTest::stageHunkAction,
      &SelfTest::stageRevertPreview,
      &SelfTest::stageReverted,
      &SelfTest::stageRestorePreview,
      &SelfTest::stageRestored,
      // 20 to 37: previews, split columns and shells
      &SelfTest::stageMarkdownOpened,
      &SelfTest::stageMarkdownShown,
      &SelfTest::stageMarkdownEdited,
      &SelfTest::stageMarkdownUndone,
      &SelfTest::stageSvgOpened,
      &SelfTest::stageSvgShown,
      &SelfTest::stageSvgEdited,
      &SelfTest::stageSvgUndone,
      &SelfTest::stageSplitOpened,
      &SelfTest::stageSplitEdited,
      &SelfTest::stageSplitUndone,
      &SelfTest::stageFirstShell,
      &SelfTest::stageSecondShell,
      &SelfTest::stageShellsIsolated,
      &SelfTest::stageEditorShell,
      &SelfTest::stageEditorShellTabs,
      &SelfTest::stageEditorShellReopened,
      &SelfTest::stageBackgroundShell,
      // 38 to 50: attention, project close, replace, Commit & Push, launches and loose files
      &SelfTest::stageBackgroundAttention,
      &SelfTest::stageReplaceFound,
      &SelfTest::stageReplaced,
      &SelfTest::stageCommitReady,
      &SelfTest::stageCommitPushed,
      &SelfTest::stageRepoLaunched,
      &SelfTest::stageFileLaunched,
      &SelfTest::stageLooseShellStarted,
      &SelfTest::stageLooseShellHome,
      &SelfTest::stageLooseAttention,
      &SelfTest::stageMixedOpened,
      &SelfTest::stageMixedSaved,
      &SelfTest::stageComplete,
  };
  if (state_.stage >= 0 && state_.stage < static_cast<int64_t>(std::size(kStages)))
    return (this->*kStages[state_.stage])(a, b);
  // A stage whose parts have not landed fails the run; it never passes.
  fail(base::Error(fmt::format("smoke stage {} is not available yet", state_.stage)));
}

void SelfTest::openEditor() {
  state_.stage = 6;
  const std::vector<SessionViewPtr>& views = app_.sessionViews();
  if (views.size() >= 2) app_.sessions().selectSession(views[views.size() - 2]);
  // The current file workspace is now A's worktree; stage 6 waits for the document to open.
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || ws->loose) return;
  app_.files().openFileRoot(ws, base::filepath::Join(ws->root, "hello.go"), ws->root);
}

}  // namespace pelko
