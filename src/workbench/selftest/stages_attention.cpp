// Stages 38 to 50 of the self test: a background project's bell kept by the project rail and
// cleared only by explicit handling, a project close over a running terminal, replace in files
// keeping CR LF, Commit & Push of a new repository to a bare one, second starts handing their
// requests over, a shell without a folder and its attention, a local file saved from an offline
// remote folder, and the completion check.
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/editor/document.h"
#include "oskel/git/git.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/selftest/selftest.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace pelko {

namespace {

// The two markers differ in their last three letters and neither contains the other, so finding
// the new one in a diff cannot be a match on the old text.
constexpr std::string_view kReplaceOld = "PELKO_NATIVE_REPLACE_OLD";
constexpr std::string_view kReplaceNew = "PELKO_NATIVE_REPLACE_NEW";
constexpr std::string_view kReplaceFile = "pelko-native-replace.txt";
constexpr std::string_view kCommitText = "native commit push\n";
constexpr std::string_view kMixedText = "native mixed local saved\n";
constexpr std::string_view kSmokeEmail = "smoke@pelko.invalid";
// No ssh configuration resolves a name under ".invalid", so the folder is never reachable.
constexpr std::string_view kOfflineHost = "pelko-smoke-offline.invalid";

// Counts bytes, not characters: a text of 2500 bytes with n = 2000 gives bytes 500 to 2499. A text
// of n bytes or fewer comes back whole, which also keeps the subtraction from going below zero.
std::string lastBytes(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

std::string commitWorktreeOf(const std::string& root) {
  return base::filepath::Join(root, "native-commit-worktree");
}
// Built from the store root on every call, so stageCommitPushed reads the same bare repository
// that stageReplaced had made, without a field for it in the shared state.
std::string commitRemoteOf(const std::string& root) {
  return base::filepath::Join(root, "native-commit-remote.git");
}

// The Commit & Push fixture: a new repository on "main" without a commit whose origin is a new
// bare repository, with code.txt added to the index.
base::Status makeCommitFixture(const std::string& worktree, const std::string& remote) {
  // The folder has to be there first, as the git commands below work in it.
  TRY(base::MakeDirAll(worktree, 0700));
  // The order matters: the first init makes the repository whose own config the next steps write.
  // Settings at that level win over the user's global ones, so the machine's identity, signing and
  // line ending choices do not decide the result. The hooks path names a folder that is not
  // created here, so no hook runs on commit or push.
  const std::vector<std::vector<std::string>> steps = {
      {"init", "-b", "main"},
      {"config", "user.name", "PELKO smoke"},
      {"config", "user.email", std::string(kSmokeEmail)},
      {"config", "commit.gpgsign", "false"},
      {"config", "core.autocrlf", "false"},
      {"config", "core.hooksPath", base::filepath::Join(worktree, "no-hooks")},
      {"init", "--bare", remote},
      {"remote", "add", "origin", remote},
  };
  // The first step that fails returns its error at once, so later steps do not run on a half-made
  // repository.
  for (const auto& args : steps) TRY(workspace::gitInput(worktree, std::nullopt, "", args));
  // A push also runs the hooks of the receiving repository. Naming the bare repository's own hooks
  // folder keeps a hooks path from the user's global config from applying there.
  TRY(workspace::gitInput(remote, std::nullopt, "",
                          {"config", "core.hooksPath", base::filepath::Join(remote, "hooks")}));
  TRY(base::WriteFile(base::filepath::Join(worktree, "code.txt"), kCommitText, 0600));
  TRY(workspace::gitInput(worktree, std::nullopt, "", {"add", "code.txt"}));
  return base::Ok();
}

}  // namespace

// Returns with the stage unchanged while the shell has not yet rung, then runs all its numbered
// parts in one call. They build on each other: navigation needs the reminder that part 1 found,
// and the close in part 4 needs the terminal still running.
void SelfTest::stageBackgroundAttention(const SessionViewPtr& a, const SessionViewPtr& b) {
  SmokeState& s = state_;
  // A shared pointer of its own keeps the view alive through the project close, so that its
  // running flag and terminal can still be read afterwards.
  const SessionViewPtr bg = s.backgroundTerminal;
  if (!bg || !bg->data) return fail(base::Error("background project shell failed"));
  if (bg->attention <= 0) return;
  const std::string project = bg->data->Dir;
  // 1. The rail keeps the bell of the project behind.
  {
    // The bell says something about the rail only while its project is not in front.
    // stageBackgroundShell went back to session A's project for that reason, so a foreground match
    // here is a failure too.
    const bool tabs = app_.prefs().current().ProjectTabs;
    const int64_t count = app_.frames().projectAttention(project);
    const bool foreground = app_.files().fileRoot() == project;
    if (!tabs || !bg->running || count <= 0 || foreground)
      return fail(base::Error(fmt::format(
          "background project rail did not retain bell: tabs={} running={} count={} foreground={} message={} "
          "output={}",
          tabs, bg->running, count, foreground, base::Quote(bg->message),
          base::Quote(bg->term ? lastBytes(bg->term->Text(), 2000) : std::string()))));
  }
  // 2. Navigation reveals the terminal without acknowledging anything.
  {
    // The targets and their counts are taken before the first step of navigation and compared by
    // index afterwards. A target without a session is noted as 0 and skipped in the comparison.
    std::vector<AttentionTarget> targets = app_.sessions().attentionTargets();
    std::vector<int> before;
    for (const AttentionTarget& t : targets) before.push_back(t.session ? t.session->attention : 0);
    // One step per target at most, so the loop ends even when the wanted terminal is not reached:
    // with three targets it navigates up to three times. It stops early once both the project and
    // its terminal are in front.
    for (size_t i = 0; i < targets.size(); ++i) {
      (void)app_.navigateAttention();
      if (app_.files().fileRoot() == project && app_.remote().currentTerminal() == bg) break;
    }
    // A count may rise meanwhile, as shells keep running; a drop is the failure. Going from 1 to 2
    // passes, going from 1 to 0 does not.
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i].session && targets[i].session->attention < before[i])
        return fail(base::Error("attention navigation acknowledged pending work"));
    }
    // Checked again because the loop can also end by running out of steps. The project's count
    // must still be above zero after it was shown.
    if (app_.files().fileRoot() != project || app_.remote().currentTerminal() != bg ||
        app_.frames().projectAttention(project) == 0)
      return fail(base::Error(
          fmt::format("project rail attention did not select its terminal: pending={} "
                      "actual={} wanted={}",
                      targets.size(), base::Quote(app_.files().fileRoot()), base::Quote(project))));
  }
  // 3. Only explicit handling clears it.
  app_.remote().markTerminalHandled();
  // This is the counterpart of part 2: the same count that had to survive navigation must now be
  // exactly 0.
  if (app_.frames().projectAttention(project) != 0)
    return fail(base::Error("explicit handling did not clear the project reminder"));
  s.projectRailAttention = true;
  // 4. Closing the project asks first, then keeps every session.
  // By its root: a closed workspace may be gone from the window.
  FileWorkspace* shownSpace = app_.files().fileSpace();
  // Stays empty when no workspace is shown, and the check after the close treats an empty root as
  // a failure.
  const std::string shown = shownSpace != nullptr ? shownSpace->root : std::string();
  app_.frames().requestScopeClose(true);
  const ScopeClose* pending = app_.frames().scopeClose();
  // No pending close means that the project was closed without asking. The scope must count
  // exactly one running terminal, the background shell; 0 or 2 would mean that it looked at the
  // wrong set.
  if (pending == nullptr || app_.frames().scopeRunning(*pending) != 1)
    return fail(base::Error("running project close skipped confirmation"));
  // Gives the answer that a user would give in the confirmation, and so carries out the pending
  // close.
  app_.frames().finishScopeClose(true);
  {
    const auto& projects = app_.projects();
    bool listed = std::find(projects.begin(), projects.end(), project) != projects.end();
    bool closedListed = false;
    // Without settings closedListed stays false, so the check below fails instead of passing
    // unexamined.
    if (auto* settings = app_.prefs().settings()) {
      const auto& closed = settings->state().ClosedProjects;
      closedListed = std::find(closed.begin(), closed.end(), project) != closed.end();
    }
    // Looks the workspace up by root on each call, as a pointer kept from before the close might
    // no longer be valid. One that is found but marked closed counts as not open.
    auto open = [this](const std::string& root) {
      FileWorkspace* ws = app_.files().find(root);
      return ws != nullptr && !ws->closed;
    };
    // Both directions are checked together. The project must be gone from the window and from the
    // open list, be on the closed list, and have its terminal stopped and released. Sessions A and
    // B must still have their monitors, which shows that the close did not reach beyond its own
    // scope.
    if (shown.empty() || open(shown) || open(project) || bg->running || bg->term || listed || !closedListed ||
        !a->monitor || !b->monitor)
      return fail(base::Error("project close crossed session/monitor ownership"));
  }
  // Closing a project must not touch the disk, so its folder still has to answer a stat.
  if (auto st = base::Stat(project); !st)
    return fail(base::Error(fmt::format("project close removed worktree: {}", st.error().Message())));
  s.projectClose = true;
  // 5. The replacement in A's worktree.
  app_.sessions().selectSession(a);
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("replacement fixture was not found: no file workspace"));
  // A copy of the path, not the workspace pointer, goes into the job: its second half runs later
  // and has to look the workspace up again.
  const std::string root = ws->root;
  s.stage = 39;
  // The job may finish after the test is gone. Its callback locks this weak pointer first and does
  // nothing when that fails.
  std::weak_ptr<SelfTest*> alive = alive_;
  app_.job("Preparing native replacement…",
           [root, alive](std::stop_token) -> base::Result<std::function<void()>> {
             // The file ends in CR LF on purpose, so that stageReplaced can tell whether the
             // replacement kept the line ending. The writing is the job's own work; the function
             // returned below holds the part that touches the application.
             TRY(base::WriteFile(base::filepath::Join(root, kReplaceFile), std::string(kReplaceOld) + "\r\n",
                                 0600));
             return std::function<void()>([root, alive] {
               auto self = alive.lock();
               if (!self) return;
               Application& app = (*self)->app_;
               FileWorkspace* ws = app.files().find(root);
               // A workspace that was closed while the file was being written ends the step
               // without an error and without a search.
               if (ws == nullptr || ws->closed) return;
               if (auto st = app.openSearch(); !st) return (*self)->fail(st.error());
               SearchState& search = app.fileSearch().search(*ws);
               search.replacing = true;
               // A literal, case-sensitive query limited to the fixture file, so the one line
               // written above gives a count of exactly 1. Markers elsewhere in the worktree
               // cannot raise it.
               search.options = oskel::search::Options{.Query = std::string(kReplaceOld),
                                                       .Include = std::string(kReplaceFile),
                                                       .Exclude = "",
                                                       .MatchCase = true,
                                                       .WholeWord = false,
                                                       .Regex = false,
                                                       .Preview = false};
               search.with = std::string(kReplaceNew);
               // Scheduled last, once the query, the filter and the replacement text are all in
               // place.
               app.fileSearch().scheduleSearch(*ws);
             });
           });
}

void SelfTest::stageReplaceFound(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("replacement fixture was not found: no file workspace"));
  SearchState& search = app_.fileSearch().search(*ws);
  // A search still waiting for its delay holds an older result, so due counts like running. The
  // stage also waits until no terminal runs in the folder before it replaces anything.
  if (search.running || search.due || app_.runningTerminalIn(ws->root)) return;
  if (search.result.Count != 1)
    return fail(base::Error(fmt::format("replacement fixture was not found: {}", search.err)));
  // Replacing takes two steps: this one has to leave a prompt, and the next hands that prompt on
  // in place of the user's confirmation. No prompt means that the request was refused, and the
  // status text is reported as the reason.
  app_.fileSearch().askSearchReplace(*ws, search.result.Files, -1);
  if (!search.replacePrompt)
    return fail(base::Error(fmt::format("native replacement confirmation missing: {}", app_.status())));
  app_.fileSearch().performSearchReplace(*ws, search.replacePrompt);
  state_.stage = 40;
}

void SelfTest::stageReplaced(const SessionViewPtr& a, const SessionViewPtr&) {
  // Session A's live diff is the signal to go on, since it shows that the new text has reached the
  // worktree. Until then the stage is simply tried again.
  if (a->diff.find(kReplaceNew) == std::string::npos) return;
  FileWorkspace* ws = app_.files().fileSpace();
  // Without a workspace the summary is empty and so fails the comparison below.
  const std::string summary = ws != nullptr ? app_.fileSearch().search(*ws).replaceResult : std::string();
  auto bytes = base::ReadFile(base::filepath::Join(a->data->Dir, kReplaceFile));
  // The whole file is compared, not searched. The marker has 24 characters and CR LF adds two, so
  // 26 bytes are expected; an ending turned into a bare LF would leave 25 and fail.
  if (!bytes || *bytes != std::string(kReplaceNew) + "\r\n" || summary != "Replaced 1 occurrence in 1 file")
    return fail(base::Error(fmt::format("native replacement lost content/count/CRLF: {} {} {}",
                                        base::Quote(bytes ? *bytes : std::string()),
                                        bytes ? std::string("<nil>") : bytes.error().Message(), summary)));
  state_.replacement = true;
  const std::string root = app_.sessions().store() ? app_.sessions().store()->Root() : std::string();
  const std::string worktree = commitWorktreeOf(root), remote = commitRemoteOf(root);
  state_.stage = 41;
  std::weak_ptr<SelfTest*> alive = alive_;
  app_.job("Preparing native Commit & Push…",
           [worktree, remote, alive](std::stop_token) -> base::Result<std::function<void()>> {
             // An error from the fixture ends the job here, so the folder is not opened unless the
             // repository is complete.
             TRY(makeCommitFixture(worktree, remote));
             return std::function<void()>([worktree, alive] {
               auto self = alive.lock();
               if (!self) return;
               Application& app = (*self)->app_;
               // Source control is shown first, so that the folder's reading starts as it opens.
               if (auto st = app.openSCM(); !st) return (*self)->fail(st.error());
               app.frames().activateFolder(worktree, true);
               if (FileWorkspace* ws = app.files().fileSpace()) app.scm().followSCM(ws->root);
             });
           });
}

void SelfTest::stageCommitReady(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return;
  // Followed on every pass, so that the panel keeps reading this folder while the stage waits. The
  // stage goes on when the reading has ended and has given both a repository and a status.
  app_.scm().followSCM(ws->root);
  ScmState& scm = app_.scm().sourceControl(ws->root);
  if (scm.running) return;
  if (!scm.err.empty()) return fail(base::Error(fmt::format("native commit repository read: {}", scm.err)));
  if (!scm.repo || !scm.status) return;
  // The draft has to be set before the command runs. stageCommitPushed later expects it to be
  // empty, as the sign that the commit took it.
  scm.message = "native initial commit and push";
  // Goes through the command table by name, as a key or menu would, so the test also covers the
  // command being registered and enabled.
  if (!app_.commands().runCommand("git.commitPush"))
    return fail(base::Error("native commit/push command unavailable"));
  state_.stage = 42;
}

// This stage does not wait: a status without the completion text fails at once. It therefore
// relies on the command having ended before it is entered.
void SelfTest::stageCommitPushed(const SessionViewPtr&, const SessionViewPtr&) {
  if (app_.status().find("Commit & Push complete") == std::string::npos)
    return fail(base::Error(fmt::format("native commit/push failed: {}", app_.status())));
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("native commit/push failed: no file workspace"));
  const std::string root = app_.sessions().store() ? app_.sessions().store()->Root() : std::string();
  // The text <nil> stands for no error, both in the message and in the test below. Each failing
  // branch overwrites it.
  std::string head, branch, err = "<nil>";
  // HEAD as git reports it now, through the panel's repository handle when it has one (the
  // repository is not opened a second time).
  const ScmState& scm = app_.scm().sourceControl(ws->root);
  auto repo = scm.repo ? base::Result<oskel::git::Repo>(*scm.repo) : oskel::git::Repo::Open(ws->root);
  // The bare remote's main, read beside it.
  base::Result<std::string> remoteMain = std::string();
  // The thread writes remoteMain by reference, so nothing may read it before the join below. It is
  // declared after the values it uses, and a jthread joins when destroyed, so they outlive it on
  // every way out.
  std::jthread remoteRead([&] {
    remoteMain =
        workspace::gitInput(commitRemoteOf(root), std::nullopt, "", {"rev-parse", "refs/heads/main"});
  });
  if (!repo) {
    err = repo.error().Message();
  } else if (auto hb = repo->HeadAndBranch(); !hb) {
    err = hb.error().Message();
  } else {
    head = hb->first;
    branch = hb->second;
  }
  remoteRead.join();
  // Success needs more than a commit: HEAD must name one, the branch must still be main, the draft
  // must be empty and the combined action must no longer be pending.
  if (err != "<nil>" || head.empty() || branch != "main" || !scm.message.empty() || scm.commitPush)
    return fail(
        base::Error(fmt::format("native commit/push lost branch/draft: {} {} {}", head, branch, err)));
  // The output of rev-parse ends in a newline, so it is trimmed before it is compared with the
  // local HEAD. Equal hashes show that the remote's main holds this very commit.
  if (!remoteMain || base::TrimSpace(*remoteMain) != head)
    return fail(base::Error(fmt::format("native push sent wrong commit: {} {}", remoteMain ? *remoteMain : "",
                                        remoteMain ? "<nil>" : remoteMain.error().Message())));
  state_.commitAndPush = true;
  // Taken before the child starts, so that its request is counted from here. With a baseline of 5,
  // the folder launch brings the count to 6 and the file launch to 7.
  state_.launchBaseline = app_.launchReceived();
  state_.commitWorktree = ws->root;
  state_.stage = 43;
  startChild({"--state", root, "--repo", state_.commitWorktree});
}

// Runs this same executable again with the given arguments, away from the stage that asked for it.
// The outcome comes back through launchFinished and launchError, which the next stage polls.
void SelfTest::startChild(std::vector<std::string> args) {
  std::weak_ptr<SelfTest*> alive = alive_;
  Application* app = &app_;
  checks_.start([args = std::move(args), alive, app](std::stop_token stop) {
    std::optional<base::Error> error;
    if (auto exe = base::ExecutablePath(); !exe) {
      error = exe.error();
    } else {
      base::Command cmd;
      cmd.argv = {*exe};
      cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
      // The second start is expected to hand its request over and exit. The limit keeps one that
      // stays open from holding up the test.
      cmd.timeout = std::chrono::seconds(5);
      cmd.stop = stop;
      auto r = base::Run(cmd);
      // Two kinds of failure are kept apart: the process could not be run to its end, or it ended
      // with a code other than 0, in which case its trimmed error output is added.
      if (!r) {
        error = r.error();
      } else if (r->exit_code != 0) {
        error = base::Error(fmt::format("exit status {}: {}", r->exit_code, base::TrimSpace(r->err)));
      }
    }
    // The application is held by a plain pointer here, so nothing is posted to it once a stop has
    // been asked for.
    if (stop.stop_requested()) return;
    // The posted function runs later, so it checks for itself that the test still exists before it
    // writes to the state.
    app->post([alive, error] {
      auto self = alive.lock();
      if (!self) return;
      (*self)->state_.launchFinished = true;
      (*self)->state_.launchError = error;
    });
  });
}

void SelfTest::stageRepoLaunched(const SessionViewPtr&, const SessionViewPtr&) {
  SmokeState& s = state_;
  if (!s.launchFinished) return;
  if (s.launchError)
    return fail(base::Error(fmt::format("second launch did not forward: {}", s.launchError->Message())));
  // The child's exit and the arrival of its request are separate events, so both are awaited: the
  // count must have risen, the queue of folders must be empty and the project must be the launched
  // one.
  if (app_.launchReceived() <= s.launchBaseline || !app_.launchFolders().empty() ||
      app_.project() != s.commitWorktree)
    return;
  // Cleared before the next child starts; otherwise stageFileLaunched would take the first child's
  // result for its own.
  s.launchFinished = false;
  s.stage = 44;
  const std::string root = app_.sessions().store() ? app_.sessions().store()->Root() : std::string();
  startChild({"--state", root, "--goto", base::filepath::Join(s.commitWorktree, "code.txt") + ":1:3"});
}

void SelfTest::stageFileLaunched(const SessionViewPtr&, const SessionViewPtr&) {
  SmokeState& s = state_;
  if (!s.launchFinished) return;
  if (s.launchError)
    return fail(base::Error(fmt::format("file launch did not forward: {}", s.launchError->Message())));
  FileWorkspace* ws = app_.files().fileSpace();
  // Both launches must have arrived since the baseline, hence plus 2. An open batch means that the
  // file is still being loaded.
  if (app_.launchReceived() < s.launchBaseline + 2 || !app_.launchFolders().empty() || ws == nullptr ||
      ws->fileBatch)
    return;
  if (!ws->active || ws->active->Path() != base::filepath::Join(s.commitWorktree, "code.txt")) return;
  const DocumentPtr doc = ws->active;
  const auto sel = doc->ViewState().Sel;
  if (doc->Dirty() || doc->Text() != kCommitText || sel[0] != 2 || sel[1] != 2)
    return fail(base::Error("CLI file position or buffer differs"));
  s.cliFilePosition = true;
  // Leaving the project comes before making the shell, as the shell has to belong to no folder.
  app_.openLooseFiles();
  s.noFolderShell = app_.remote().createShell();
  if (!s.noFolderShell) return fail(base::Error("no-folder shell unavailable"));
  s.stage = 45;
}

void SelfTest::stageLooseShellStarted(const SessionViewPtr&, const SessionViewPtr&) {
  const SessionViewPtr& shell = state_.noFolderShell;
  if (!shell || !shell->term || !shell->running || shell->term->Done())
    return fail(base::Error("no-folder shell did not start"));
  // Typed ahead: the terminal keeps it until its shell reads it.
  if (!state_.noFolderPwdSent) {
    shell->term->Send("pwd\r");
    state_.noFolderPwdSent = true;
  }
  // The terminal starts its program on a task of its own, after the job that made it: until the
  // shell has shown its first output, a shell that cannot start (a home folder that is not there)
  // has not failed yet. A start that fails shows why and ends, and so fails here.
  if (base::TrimSpace(shell->term->Text()).empty()) return;
  state_.stage = 46;
}

void SelfTest::stageLooseShellHome(const SessionViewPtr&, const SessionViewPtr&) {
  const SessionViewPtr& shell = state_.noFolderShell;
  auto home = base::HomeDir();
  // First the folder that the view records is compared with the home folder, and a difference
  // fails at once. Then the shell's own answer to pwd is awaited, which proves where the process
  // really runs.
  const std::string dir = shell->standalone && !shell->shellDirectory.empty()
                              ? shell->shellDirectory
                              : (shell->data ? shell->data->Dir : "");
  if (!home || dir != *home)
    return fail(
        base::Error(fmt::format("no-folder shell cwd differs: {}", home ? "<nil>" : home.error().Message())));
  // The output line of pwd, not the prompt that may show the folder too.
  if (!shell->term || !terminalHasLine(shell->term->Text(), *home)) return;
  FileWorkspace* ws = app_.files().fileSpace();
  // A shell without a folder must leave the loose workspace bare: no project, a tree without root
  // or loaded entries, no git data and no indexing. Any of these would mean that the home folder
  // is being treated as a project.
  if (ws == nullptr || !ws->loose || !app_.project().empty() || !ws->tree || !ws->tree->Root.empty() ||
      ws->tree->Loaded("") || app_.scm().gitMetadata(ws->root) != nullptr || ws->indexing)
    return fail(base::Error("no-folder shell created a project or scanner"));
  // Puts a real project in front, so that the next stage's navigation has to leave it to reach the
  // loose shell.
  app_.showProject(state_.commitWorktree);
  state_.stage = 47;
}

void SelfTest::stageLooseAttention(const SessionViewPtr&, const SessionViewPtr&) {
  SmokeState& s = state_;
  const SessionViewPtr shell = s.noFolderShell;
  // Zeroing the counts of session views and folder shells leaves the alert below as the one
  // pending reminder, so a single navigation step must lead to it.
  for (const SessionViewPtr& v : app_.sessionViews()) v->attention = 0;
  for (auto& [root, shells] : app_.folderShells()) {
    for (const SessionViewPtr& v : shells) v->attention = 0;
  }
  app_.alert(shell, "Smoke no-folder attention");
  (void)app_.navigateAttention();
  // Navigation must reach the loose space and its shell with the count still exactly 1: 0 would
  // mean acknowledged by looking, 2 counted twice.
  if (!app_.project().empty() || app_.files().fileRoot() != app_.files().looseID() ||
      app_.remote().currentTerminal() != shell || shell->attention != 1)
    return fail(base::Error("no-folder attention changed ownership"));
  app_.remote().markTerminalHandled();
  if (shell->attention != 0) return fail(base::Error("explicit handling did not clear the loose reminder"));
  app_.remote().closeShell(shell);
  const auto& projects = app_.projects();
  // The closed shell must be forgotten, while the project that was in front before it stays on the
  // list.
  if (app_.knownTerminal(shell) ||
      std::find(projects.begin(), projects.end(), s.commitWorktree) == projects.end())
    return fail(base::Error("closing no-folder shell changed project"));
  s.looseAttention = true;
  // The workspace gets a root on the offline host, and the file opened into it below has a local
  // path. That mix is what the remaining stages test.
  app_.addProject(oskel::remote::Path(kOfflineHost, "/workspace"));
  app_.sessions().selectSession(nullptr);
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("mixed local open used remote IO or upload: no remote folder"));
  app_.files().beginFileBatch(ws, {base::filepath::Join(s.commitWorktree, "code.txt")}, nullptr, 0, 0, false,
                              false, std::nullopt, 0, 0);
  s.stage = 48;
}

void SelfTest::stageMixedOpened(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr)
    return fail(base::Error("mixed local open used remote IO or upload: the remote folder closed"));
  // Both the batch and the list of files being opened must be empty before a missing document can
  // be read as a refusal.
  if (ws->fileBatch || !ws->opening.empty()) return;
  // The batch has ended without a document: the open was refused, and its reason is the status.
  if (ws->docs.empty())
    return fail(base::Error(fmt::format("mixed local open used remote IO or upload: {}", app_.status())));
  const DocumentPtr doc = ws->docs.front();
  const std::string path = base::filepath::Join(state_.commitWorktree, "code.txt");
  // The workspace stays remote while the document keeps the local worktree as its own root and its
  // plain path. Copy progress would be the sign that the file was being uploaded.
  if (!oskel::remote::Split(ws->root).remote || doc->state().Root != state_.commitWorktree ||
      doc->Path() != path || ws->copyProgress)
    return fail(base::Error("mixed local open used remote IO or upload"));
  doc->SetText(kMixedText);
  app_.files().saveFile(*ws, doc);
  state_.stage = 49;
}

void SelfTest::stageMixedSaved(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || ws->docs.empty())
    return fail(base::Error("offline remote container failed local save: the document closed"));
  const DocumentPtr doc = ws->docs.front();
  // Saving runs on after saveFile returns, so the file on disk is read once this flag has cleared.
  if (doc->state().Saving) return;
  auto bytes = base::ReadFile(base::filepath::Join(state_.commitWorktree, "code.txt"));
  if (!bytes || *bytes != kMixedText || doc->Dirty())
    return fail(base::Error(fmt::format("offline remote container failed local save: {}",
                                        bytes ? "<nil>" : bytes.error().Message())));
  state_.mixedFiles = true;
  state_.stage = 50;
  // The stage is set to 50 first, so that later passes go on calling the completion check through
  // stageComplete.
  complete();
}

void SelfTest::stageComplete(const SessionViewPtr&, const SessionViewPtr&) { complete(); }

}  // namespace pelko
