// Stages 0 to 5 of the self test: the two demo agents run at once with saved profiles, survive a
// settings change and a move of a live terminal into a locked column and back, their live diffs
// are watched and acknowledged, session A is rolled back and the rollback undone, and an agent
// program installed on the machine is probed.
#include <filesystem>

#include <fmt/format.h>

#include "agent/profiles.h"
#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "navo/plugins/terminal/terminal.h"
#include "workbench/app/application.h"
#include "workbench/selftest/demo.h"
#include "workbench/selftest/selftest.h"
#include "workbench/selftest/shell_dialect.h"
#include "workspace/store.h"

namespace pelko {

namespace {

// Compared with a view's whole diff text in stageRolledBack, so it must match the text for an
// unchanged session to the letter.
constexpr std::string_view kNoChanges = "No changes in this session.";

// Both parts are needed: a view can keep its terminal after the process has ended, which is how
// stageInstalledProbe reads the exit code and the output.
bool runs(const SessionViewPtr& v) { return v->term != nullptr && v->running; }

// The column of the current file workspace holding the view's terminal, or none.
ColumnPtr columnHolding(Application& app, const SessionViewPtr& view) {
  FolderWorkspace* ws = app.columns().fileSpace();
  if (ws == nullptr) return nullptr;
  // A terminal refers to its view weakly, so one whose view has gone locks to null and matches no
  // live view.
  auto holds = [&](const TerminalPtr& t) { return t != nullptr && t->view.lock() == view; };
  for (const ColumnPtr& col : ws->cols.columns) {
    if (holds(col->terminal)) return col;
    for (const TerminalPtr& t : col->terminals) {
      if (holds(t)) return col;
    }
  }
  return nullptr;
}

// The milliseconds from the file's last change to now; 0 when negative or unreadable.
int64_t msSinceModified(const std::string& path) {
  std::error_code ec;
  auto at = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  // Uses the file clock on both sides because its epoch may differ from the system clock's. A file
  // written 350 ms ago gives 350; a time stamp in the future would give a negative number and is
  // reported as 0.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::filesystem::file_time_type::clock::now() - at);
  return std::max<int64_t>(0, ms.count());
}

// Makes two spellings of a path comparable as text: "/s/./x//" becomes "/s/x", and "/" stays as it
// is. Symbolic links are not resolved.
std::string cleanPath(const std::string& p) {
  std::string clean = std::filesystem::path(p).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// Writes "observed" to the acknowledgement file of a worktree, which the demo agent waits for
// (folder 0700, file 0600).
base::Status writeSmokeAck(const std::string& worktree) {
  const std::string path = demoSmokeAckPath(worktree);
  // The folder may not exist yet, and writing the file would then fail; an error from either call
  // goes back to the job that asked.
  TRY(base::MakeDirAll(base::filepath::Dir(path), 0700));
  return base::WriteFile(path, "observed\n", 0600);
}

}  // namespace

base::Result<std::string> SelfTest::agentCommandLine(const SessionViewPtr& view) {
  // The demo agent's line for the view, waiting for the test's acknowledgement before it ends.
  std::vector<std::string> line = TRY(demoCommand(app_, view));
  // Added before quoting so it becomes a word of its own. Without it an agent could end before
  // stageAgentsRun has made its checks, which need both agents running.
  line.push_back("-WaitForSmokeAck");
  return ShellDialect::host().quoteCommand(line);
}

// Gives each session its own profile in a copy of the agent settings, then saves that copy and
// launches A. A session with ID "s1" gets the profile "smoke-agent-s1". Any error while the copy
// is built ends the stage before something is saved or published.
void SelfTest::stageProfiles(const SessionViewPtr& a, const SessionViewPtr& b) {
  agent::Config config = app_.sessions().agents().Clone();
  const SessionViewPtr views[] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const SessionViewPtr& v = views[i];
    auto command = agentCommandLine(v);
    if (!command) return fail(command.error());
    agent::Profile p{
        .ID = "smoke-agent-" + v->data->ID, .Name = fmt::format("Smoke agent {}", i), .Command = *command};
    config.Profiles.push_back(p);
    // The binding is what stageAgentsRun later reads back from disk; agentID below is the view's
    // own record of the same choice, and the two must agree.
    if (auto st = config.Bind(v->data->ID, v->data->Project, p.ID); !st) return fail(st.error());
    v->agentID = p.ID;
  }
  state_.stage = 1;
  const std::string root = app_.sessions().store() ? app_.sessions().store()->Root() : std::string();
  // The job may outlive the test, so its UI step locks this first and does nothing once the test
  // has gone.
  std::weak_ptr<SelfTest*> alive = alive_;
  app_.job("Smoke: saving profiles…",
           [config, root, alive, a](std::stop_token) -> base::Result<std::function<void()>> {
             // Saving runs off the UI thread. The returned function runs on the UI thread after
             // it, so a failed save neither publishes the profiles nor launches A.
             TRY(config.Save(root));
             return std::function<void()>([config, alive, a] {
               auto self = alive.lock();
               if (!self) return;
               Application& app = (*self)->app_;
               app.sessions().publishAgents(config);
               app.sessions().selectSession(a);
               app.addProject(a->data->Project);
               app.sessions().launchAgent(a);
             });
           });
}

// A was launched by the end of the job in stageProfiles; B follows without waiting for A to
// finish, so that the two agents run side by side.
void SelfTest::stageLaunchB(const SessionViewPtr&, const SessionViewPtr& b) {
  app_.sessions().launchAgent(b);
  state_.stage = 2;
}

// Runs again on each step until both agents have ended. The flags in the shared state record which
// checks are done, so each is made once, and the acknowledgement is held back until all of them
// have passed. An agent that ends early is caught by the checks at the end.
void SelfTest::stageAgentsRun(const SessionViewPtr& a, const SessionViewPtr& b) {
  SmokeState& s = state_;
  // 1. A settings change keeps both running terminals.
  if (!s.themeCheck && runs(a) && runs(b)) {
    oskel::settings::Settings* settings = app_.prefs().settings();
    if (settings == nullptr) return fail(base::Error("settings are not loaded"));
    oskel::settings::Prefs p = settings->prefs();
    p.Theme = "claude";
    p.FontSize = 14;
    p.TerminalCopyOnSelect = true;
    // Holding the old terminals keeps their addresses from being reused, so an equal pointer below
    // really means the same terminal.
    auto termA = a->term, termB = b->term;
    if (auto st = settings->PersistPrefs(p); !st) return fail(st.error());
    app_.eachWindow([](Application& w) { w.prefs().applyPreferences(); });
    if (a->term != termA || b->term != termB || !a->running || !b->running)
      return fail(base::Error("settings restarted live terminals"));
    s.themeCheck = true;
  }
  // 2. The column round trip, one step per tick.
  if (runs(a) && runs(b)) {
    if (!s.lockedColumnMove) {
      // The terminal, its generation and the running flag are compared across the move: a restart
      // that left the view in place would still show in one of them.
      auto term = a->term;
      int64_t generation = a->generation;
      (void)app_.moveTerminalToLockedRight();
      if (columnHolding(app_, a) == nullptr || a->term != term || a->generation != generation || !a->running)
        return fail(base::Error("moving live terminal to locked column changed process"));
      s.lockedColumnMove = true;
    } else if (!s.returnToPanel) {
      // Looked up before the move, because afterwards no column holds the view and the one to
      // unlock could not be found.
      ColumnPtr col = columnHolding(app_, a);
      FolderWorkspace* ws = app_.columns().fileSpace();
      auto term = a->term;
      int64_t generation = a->generation;
      if (ws != nullptr) app_.remote().terminalToPanel(*ws, a);
      if (columnHolding(app_, a) != nullptr || a->term != term || a->generation != generation || !a->running)
        return fail(base::Error("returning live terminal to panel changed process"));
      // Undoes the lock left by the first half of the round trip; the test for locked matters
      // because the call is a toggle.
      if (col && col->locked && ws != nullptr) app_.columns().toggleColumnLock(*ws, col);
      s.returnToPanel = true;
    }
  }
  // 3, 4. The agents' greetings in the live diffs.
  if (!s.aGreetingSeen && a->running && a->diff.find("Hello from agent A") != std::string::npos) {
    s.aGreetingSeen = true;
    s.aObservationMs = msSinceModified(base::filepath::Join(a->data->Dir, "hello.go"));
  }
  if (!s.bGreetingSeen && b->running && b->diff.find("Hello from agent B") != std::string::npos) {
    s.bGreetingSeen = true;
    s.bObservationMs = msSinceModified(base::filepath::Join(b->data->Dir, "hello.go"));
  }
  // 5. The acknowledgement lets both agents end.
  if (!s.acknowledged && s.aGreetingSeen && s.bGreetingSeen && s.themeCheck && s.lockedColumnMove &&
      s.returnToPanel && a->running && b->running) {
    const std::string root = app_.sessions().store() ? app_.sessions().store()->Root() : std::string();
    for (const SessionViewPtr& v : {a, b}) {
      std::filesystem::path dir(cleanPath(v->data->Dir));
      // A worktree must lie exactly two levels below the store's root: "/s/x/y" passes for the
      // root "/s". The path is cleaned first since the parent of "/s/x/y/" would be "/s/x/y". Both
      // sessions are checked before either file is written.
      if (cleanPath(dir.parent_path().parent_path().string()) != cleanPath(root))
        return fail(base::Error("demo acknowledgement leaves isolated state owner"));
    }
    // Set before the job is queued, so that a later step does not queue it again.
    s.acknowledged = true;
    std::vector<std::string> dirs = {a->data->Dir, b->data->Dir};
    app_.job("Smoke: acknowledging observed live diffs…",
             [dirs](std::stop_token) -> base::Result<std::function<void()>> {
               for (const std::string& dir : dirs) TRY(writeSmokeAck(dir));
               // An empty function: this job leaves nothing to do on the UI thread. The agents'
               // end is noticed by a later step.
               return std::function<void()>();
             });
    return;
  }
  // 6. Both agents ended.
  if (a->running || b->running) return;
  // Each agent must have raised at least two attention events, one for the bell and one for the
  // notification.
  if (a->attention < 2 || b->attention < 2) return fail(base::Error("missing real bell/notify events"));
  if (!s.aGreetingSeen || !s.bGreetingSeen)
    return fail(base::Error(fmt::format("diff did not refresh while both agents were running: A={} B={}",
                                        s.aGreetingSeen, s.bGreetingSeen)));
  // Moved on before the job starts, so no later step can begin a second rollback; stageRolledBack
  // then waits for hasBackup, which the job's end sets.
  s.stage = 3;
  auto store = app_.sessions().store();
  const std::string aID = a->data->ID, aProject = a->data->Project, aAgent = a->agentID;
  const std::string bID = b->data->ID, bProject = b->data->Project, bAgent = b->agentID;
  std::weak_ptr<SelfTest*> alive = alive_;
  // The diffs to compare later are read from the worktrees here, not taken from the views: an
  // agent's last writes reach its view a settle time after the process has ended.
  app_.job(
      "Smoke: rollback session A…",
      [store, a, b, aID, aProject, aAgent, bID, bProject, bAgent,
       alive](std::stop_token) -> base::Result<std::function<void()>> {
        if (!store) return base::Fail("no session store");
        // Loads the settings from disk again instead of using the published ones, which proves
        // that the save in stageProfiles kept both bindings.
        agent::Loaded loaded = agent::Load(store->Root());
        if (loaded.err) return base::Fail(*loaded.err);
        if (loaded.config.For(aID, aProject).ID != aAgent || loaded.config.For(bID, bProject).ID != bAgent)
          return base::Fail("session agent selection was not saved");
        std::string aBefore = TRY(store->ReadLayers(*a->data)).diff;
        std::string bBefore = TRY(store->ReadLayers(*b->data)).diff;
        // False asks for the rollback and true, in stageRolledBack, for its undo. Apply gets the
        // preview just made, and only for A.
        auto preview = TRY(store->Preview(*a->data, false));
        TRY(store->Apply(*a->data, preview));
        // B is read again straight after A's rollback and compared before bBefore is moved into
        // the function below.
        const bool bChanged = TRY(store->ReadLayers(*b->data)).diff != bBefore;
        return std::function<void()>(
            [a, alive, aBefore = std::move(aBefore), bBefore = std::move(bBefore), bChanged]() mutable {
              auto self = alive.lock();
              if (!self) return;
              if (bChanged) return (*self)->fail(base::Error("session B changed after A rollback"));
              // Opens the gate in stageRolledBack. The earlier diffs are stored in the same UI
              // step, so that stage cannot compare against empty ones.
              a->hasBackup = true;
              (*self)->state_.aDiffBeforeRollback = std::move(aBefore);
              (*self)->state_.bDiffBeforeRollback = std::move(bBefore);
            });
      });
}

void SelfTest::stageRolledBack(const SessionViewPtr& a, const SessionViewPtr& b) {
  // The rollback has been applied (its readings are kept) and both views show its outcome.
  if (!a->hasBackup || a->diff != kNoChanges || b->diff != state_.bDiffBeforeRollback) return;
  state_.stage = 4;
  auto store = app_.sessions().store();
  std::weak_ptr<SelfTest*> alive = alive_;
  // Copied here because the task runs on another thread and must not read the test's state.
  const std::string bBefore = state_.bDiffBeforeRollback;
  app_.job("Smoke: undo rollback…",
           [store, a, b, bBefore, alive](std::stop_token) -> base::Result<std::function<void()>> {
             if (!store) return base::Fail("no session store");
             auto preview = TRY(store->Preview(*a->data, true));
             TRY(store->Apply(*a->data, preview));
             const bool bChanged = TRY(store->ReadLayers(*b->data)).diff != bBefore;
             return std::function<void()>([alive, bChanged] {
               auto self = alive.lock();
               // B is checked on disk by the task and again in its view by stageUndone; success
               // needs no action here.
               if (self && bChanged) (*self)->fail(base::Error("session B changed after A undo"));
             });
           });
}

void SelfTest::stageUndone(const SessionViewPtr& a, const SessionViewPtr& b) {
  if (a->diff != state_.aDiffBeforeRollback || b->diff != state_.bDiffBeforeRollback) return;
  // Reads the project folder, not the session's worktree: the note must survive rollback and undo
  // byte for byte, and a file that cannot be read fails as well.
  auto notes = base::ReadFile(base::filepath::Join(a->data->Project, "my-notes.txt"));
  if (!notes || *notes != "Keep my original work.\n") return fail(base::Error("source worktree changed"));
  state_.stage = 5;
  // The first program found on the path is probed and ends the stage, so claude is tried only when
  // codex is absent. Finding neither is no failure: the report says so and the test goes on to the
  // editor.
  for (const char* name : {"codex", "claude"}) {
    auto found = base::LookPath(name);
    if (!found) continue;
    state_.installedCLIProbe = std::string(name) + " --version";
    agent::Config config = app_.sessions().agents().Clone();
    config.Profiles.push_back({.ID = "smoke-installed-cli",
                               .Name = "Installed CLI probe",
                               .Command = ShellDialect::host().quoteCommand({*found, "--version"})});
    // This profile is published without a call to Save or Bind; setting agentID on the view
    // selects it for the launch.
    app_.sessions().publishAgents(config);
    a->agentID = "smoke-installed-cli";
    app_.sessions().launchAgent(a);
    return;
  }
  state_.installedCLIProbe = "not available on this host";
  openEditor();
}

void SelfTest::stageInstalledProbe(const SessionViewPtr& a, const SessionViewPtr&) {
  if (a->term && a->running) return;
  // Reached once nothing runs. A missing terminal means that the launch gave none; otherwise the
  // program must have exited with 0 and printed something besides blanks.
  if (!a->term || a->term->ExitCode() != 0 || base::TrimSpace(a->term->Text()).empty())
    return fail(base::Error("installed CLI version probe failed"));
  openEditor();
}

}  // namespace pelko
