// Shells of a folder with real processes: numbering, the sixteen-shell limit, loose shells in the
// home folder, the running-terminal guard in both directions and after a close, the current
// terminal's precedence, agent command lines and stale launch results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "base/file.h"
#include "base/path.h"
#include "remote_fixture.h"
#include "support/wait.h"
#include "workbench/frames/scope_close.h"
#include "workbench/sessions/session_terminal.h"

namespace pelko::testing {
namespace {

std::vector<std::string> names(const RootShells& shells) {
  std::vector<std::string> out;
  for (const auto& v : shells.terminals) out.push_back(v->data->ID + "/" + v->data->Name);
  return out;
}

TEST(ShellRecords, NumbersKeepRising) {
  RemoteWindow w;
  auto s1 = w.remote().shellPlaceholder(*w.ws);
  auto s2 = w.remote().shellPlaceholder(*w.ws);
  auto s3 = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s1 && s2 && s3);
  w.remote().closeShell(s2);
  auto s4 = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s4);
  RootShells& shells = w.remote().rootShells(w.project.Path());
  EXPECT_EQ(names(shells),
            (std::vector<std::string>{"shell-1/Shell 1", "shell-3/Shell 3", "shell-4/Shell 4"}));
  EXPECT_TRUE(s4->standalone);
  EXPECT_EQ(s4->data->Dir, w.project.Path());
  EXPECT_EQ(s4->data->Project, w.project.Path());
  EXPECT_EQ(s4->shellDirectory, w.project.Path());
  EXPECT_TRUE(w.remote().knownTerminal(s4));
  EXPECT_FALSE(w.remote().knownTerminal(s2));
}

TEST(ShellRecords, TheSeventeenthIsRefused) {
  RemoteWindow w;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(w.remote().shellPlaceholder(*w.ws)) << i;
  const uint64_t failures = w.app.failures();
  EXPECT_EQ(w.remote().createShell(), nullptr);
  EXPECT_EQ(w.app.status(), "At most sixteen shell terminals per workspace");
  EXPECT_EQ(w.app.failures(), failures + 1);
  // A placeholder alone says nothing.
  EXPECT_EQ(w.remote().shellPlaceholder(*w.ws), nullptr);
  EXPECT_EQ(w.app.failures(), failures + 1);
  // New Terminal in Editor Area on a folder without columns still leaves the first column.
  auto doc = w.app.columns().openFile(*w.ws, w.project.Write("a.txt", "a\n"));
  ASSERT_TRUE(doc.has_value());
  w.ws->cols.columns.clear();
  w.remote().newShellTab();
  ASSERT_EQ(w.ws->cols.columns.size(), 1u);
  EXPECT_EQ(w.ws->cols.columns[0]->tabs, w.ws->docs);
  EXPECT_EQ(w.app.failures(), failures + 2);
}

TEST(ShellRecords, LooseShellsStartInHome) {
  RemoteWindow w;
  FolderWorkspace& loose = w.app.columns().openFolder("");
  auto s = w.remote().shellPlaceholder(loose);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->data->Dir, w.app.files().looseID());
  EXPECT_EQ(s->shellDirectory, w.home.Path());
  {
    ScopedEnv relative("HOME", "not/absolute");
    const uint64_t failures = w.app.failures();
    EXPECT_EQ(w.remote().shellPlaceholder(loose), nullptr);
    EXPECT_EQ(w.app.status(), "Cannot find a home directory for the terminal");
    EXPECT_EQ(w.app.failures(), failures + 1);
  }
}

TEST(ShellRecords, ShellOfASessionWorktreeBelongsToIt) {
  RemoteWindow w;
  support::TempDir tree{"pelko-term-tree-*"};
  workspace::Session rec;
  rec.ID = "s1";
  rec.Name = "Agent fix";
  rec.Project = w.project.Path();
  rec.Dir = tree.Path();
  SessionViewPtr session = w.app.addSession(rec);
  w.app.selectSession(0);
  FolderWorkspace& ws = w.app.columns().openFolder(tree.Path());
  auto shell = w.remote().shellPlaceholder(ws);
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->owner.lock(), session);
  EXPECT_EQ(shell->data->Project, w.project.Path());
  session->attention = 2;
  shell->attention = 3;
  EXPECT_EQ(w.remote().sessionAttention(session), 5);
  w.remote().clearSessionAttention(session);
  EXPECT_EQ(session->attention, 0);
  EXPECT_EQ(shell->attention, 0);
  // The shell is the current terminal only while its session is selected.
  w.remote().setKeyTerm(shell);
  EXPECT_EQ(w.remote().currentTerminal(), shell);
  w.app.selectSession(-1);
  EXPECT_NE(w.remote().currentTerminal(), shell);
}

TEST(ShellStart, AShellRunsInItsFolder) {
  RemoteWindow w;
  auto s = w.remote().createShell();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->running);
  EXPECT_EQ(s->message, "Running");
  ASSERT_TRUE(w.started(s));
  EXPECT_EQ(w.app.status(), "Terminal started · Shell 1");
  EXPECT_EQ(w.remote().rootShells(w.project.Path()).panelTerminal, s);
  EXPECT_EQ(w.remote().keyTerm(), s);
  s->term->Send("pwd\r");
  EXPECT_TRUE(w.shows(s, w.project.Path()));
  s->term->Send("exit 7\r");
  ASSERT_TRUE(w.settle([&] { return !s->running; }));
  EXPECT_EQ(s->message, "Process exited (7)");
  EXPECT_EQ(s->attention, 1);
  EXPECT_TRUE(s->term) << "the exited terminal stays readable";
}

TEST(ShellStart, AgentCommandRunsThroughTheShell) {
  RemoteWindow w;
  ScopedEnv bash("SHELL", "/bin/bash");
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  // The agent's command is one argument of `$SHELL -c`: quotes and blanks reach the program.
  w.remote().launchCommand(s, "printf '[%s]' a 'b c' \"d'e\"; printf x > marker; sleep 30");
  ASSERT_TRUE(w.started(s));
  EXPECT_TRUE(w.shows(s, "[a][b c][d'e]"));
  ASSERT_TRUE(w.settle([&] { return base::Stat(w.project.Join("marker")).has_value(); }));
  // Bells raise attention through the window's queue.
  s->term->Feed("\a");
  s->term->Feed("\a");
  ASSERT_TRUE(w.settle([&] { return s->attention == 2; }));
  EXPECT_EQ(s->message, "Bell · needs attention");
  w.remote().closeShell(s);
}

TEST(RunningTerminals, BothDirectionsAndAfterClose) {
  RemoteWindow w;
  std::string inner = w.project.Join("sub/inner");
  ASSERT_TRUE(base::MakeDirAll(inner).has_value());
  // A shell that ignores the hang-up: it outlives its close by the close's grace period. It
  // marks a file once its trap is set, and the close waits for that: a close that came while the
  // shell was still starting would end it before the trap existed.
  std::string trapped = w.home.Join("trapped");
  std::string script =
      w.home.Write("stubborn.sh", "#!/bin/sh\ntrap '' HUP TERM\n: > \"$HOME/trapped\"\nexec sleep 30\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ScopedEnv shell("SHELL", script);
  auto s = w.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(w.started(s));
  ASSERT_TRUE(support::WaitFor([&] { return base::Exists(trapped); })) << "the shell never set its trap";
  support::TempDir sibling{"pelko-term-sibling-*"};
  struct Case {
    std::string scope;
    bool want;
  };
  const Case cases[] = {
      {w.project.Path(), true},
      {inner, true},                                  // a folder inside the terminal's
      {base::filepath::Dir(w.project.Path()), true},  // a folder containing it
      {sibling.Path(), false},
      {w.project.Path() + "-other", false},
      // Paths that are not clean take the full scope test and mean the same.
      {w.project.Path() + "/", true},
      {w.project.Path() + "/./x/..", true},
      {w.project.Path() + "-other/", false},
      {"/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(w.remote().runningTerminalIn(c.scope), c.want) << c.scope;
  auto t = s->term;
  w.remote().closeShell(s);
  EXPECT_FALSE(s->term);
  EXPECT_FALSE(w.remote().knownTerminal(s));
  EXPECT_FALSE(t->Done());
  EXPECT_TRUE(w.remote().runningTerminalIn(w.project.Path())) << "closed, but its process still runs";
  ASSERT_TRUE(w.settle([&] { return t->Done(); }));
  EXPECT_FALSE(w.remote().runningTerminalIn(w.project.Path()));
  EXPECT_EQ(w.remote().terminalLifetimes(), 0u);
}

TEST(RunningTerminals, AStaleStartIsClosedButCounted) {
  RemoteWindow w;
  std::string script = w.home.Write("stubborn.sh", "#!/bin/sh\ntrap '' HUP TERM\nexec sleep 30\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ScopedEnv shell("SHELL", script);
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  bool called = false;
  w.remote().startShellWithResult(s, [&](bool) { called = true; });
  EXPECT_TRUE(s->running);
  // A second start while the first is under way does nothing.
  bool second = false;
  w.remote().startShellWithResult(s, [&](bool ok) { second = !ok; });
  EXPECT_TRUE(second);
  // The shell is closed before its terminal arrives.
  w.remote().closeShell(s);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_FALSE(called) << "a stale result calls nothing";
  EXPECT_FALSE(s->term);
  EXPECT_EQ(w.remote().terminalLifetimes(), 1u) << "the stale terminal is recorded with its folder";
}

TEST(RunningTerminals, AFailedStartReportsOnce) {
  RemoteWindow w;
  ScopedEnv missing("SHELL", w.home.Join("no-such-shell"));
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  std::optional<bool> result;
  const uint64_t failures = w.app.failures();
  w.remote().startShellWithResult(s, [&](bool ok) { result = ok; });
  ASSERT_TRUE(w.settle([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_FALSE(s->running);
  EXPECT_EQ(s->message, "Start failed");
  EXPECT_EQ(w.app.status().rfind("Terminal error: ", 0), 0u) << w.app.status();
  EXPECT_EQ(w.app.failures(), failures + 1);
}

// A shell whose start fails (its folder is gone, or its program is missing) is reported as a
// failed start, never as running or as an ordinary exit.
TEST(ShellStart, AFailedStartIsAnErrorNotARunningShell) {
  for (bool missingFolder : {true, false}) {
    SCOPED_TRACE(missingFolder ? "a missing folder" : "a missing program");
    RemoteWindow w;
    std::optional<ScopedEnv> program;
    SessionViewPtr s;
    if (missingFolder) {
      // The loose files' shells start in the home folder, which does not exist.
      ScopedEnv home("HOME", w.home.Join("gone"));
      FolderWorkspace& loose = w.app.columns().openFolder("");
      s = w.remote().shellPlaceholder(loose);
    } else {
      program.emplace("SHELL", w.home.Join("no-such-shell"));
      s = w.remote().shellPlaceholder(*w.ws);
    }
    ASSERT_TRUE(s);
    const uint64_t failures = w.app.failures();
    w.remote().startShell(s);
    // A missing folder is found once the process starts, after the view's first layout; a
    // missing program already when the terminal is made.
    EXPECT_EQ(w.started(s), missingFolder);
    ASSERT_TRUE(w.settle([&] { return !s->running; }));
    EXPECT_EQ(s->message, "Start failed");
    EXPECT_TRUE(w.app.status().starts_with("Terminal error: ")) << w.app.status();
    EXPECT_NE(w.app.status().find(missingFolder ? "gone" : "no-such-shell"), std::string::npos)
        << w.app.status();
    EXPECT_EQ(w.app.failures(), failures + 1);
    EXPECT_EQ(s->attention, 0) << "a failed start is not an exit that asks for attention";
  }
}

TEST(ShellRecords, FolderCloseEndsItsShells) {
  RemoteWindow w;
  auto idle = w.remote().shellPlaceholder(*w.ws);
  auto live = w.remote().createShell();
  ASSERT_TRUE(idle && live);
  ASSERT_TRUE(w.started(live));
  auto t = live->term;
  const int64_t g = live->generation;
  w.app.columns().closeFolder(*w.ws);
  EXPECT_FALSE(w.remote().knownTerminal(idle));
  EXPECT_FALSE(w.remote().knownTerminal(live));
  EXPECT_FALSE(live->term);
  EXPECT_FALSE(live->running);
  EXPECT_GT(live->generation, g);
  EXPECT_EQ(w.remote().keyTerm(), nullptr);
  ASSERT_TRUE(w.settle([&] { return t->Done(); }));
  EXPECT_FALSE(w.remote().runningTerminalIn(w.project.Path()));
}

TEST(ShellRecords, AProjectCloseAsksOverARunningShell) {
  // A running shell of the project's folder stops with it: the close waits for the user and
  // counts it, and only the confirmed close ends it. An idle record does not count.
  RemoteWindow w;
  auto idle = w.remote().shellPlaceholder(*w.ws);
  auto live = w.remote().createShell();
  ASSERT_TRUE(idle && live);
  ASSERT_TRUE(w.started(live));
  w.app.frames().requestScopeClose(true);
  const ScopeClose* pending = w.app.frames().scopeClose();
  ASSERT_NE(pending, nullptr) << w.app.status();
  EXPECT_EQ(w.app.frames().scopeRunning(*pending), 1u);
  EXPECT_TRUE(live->running);
  w.app.frames().cancelScopeClose();
  EXPECT_TRUE(live->running);
  EXPECT_EQ(w.app.project(), w.project.Path());
  w.app.frames().requestScopeClose(true);
  ASSERT_NE(w.app.frames().scopeClose(), nullptr);
  w.app.frames().finishScopeClose(true);
  EXPECT_FALSE(live->running);
  EXPECT_FALSE(w.remote().knownTerminal(live));
  // With the shell gone, a close of the folder opened again happens at once.
  w.app.frames().activateFolder(w.project.Path(), false);
  w.app.frames().requestScopeClose(true);
  EXPECT_EQ(w.app.frames().scopeClose(), nullptr);
}

// A terminal ending while its window closes posts its exit through the gate from its own thread:
// the gate must already be shut when the window's queues are destroyed, or that post runs a
// destroyed queue.
TEST(ShellRecords, TheGateShutsBeforeTheWindowsQueuesGoAway) {
  struct Probe {
    std::shared_ptr<PostGate> gate;
    std::optional<bool>* shutAtQueueEnd = nullptr;
    ~Probe() {
      if (gate) *shutAtQueueEnd = gate->closed();
    }
  };
  std::optional<bool> shut;
  {
    auto app = std::make_unique<Application>();
    auto probe = std::make_shared<Probe>();
    probe->gate = app->remote().gate();
    probe->shutAtQueueEnd = &shut;
    // The queue alone owns the probe: it reports when the queue is destroyed.
    app->setMainQueue([probe](std::function<void()>) { return false; });
    probe.reset();
    EXPECT_FALSE(app->remote().gate()->closed());
  }
  ASSERT_TRUE(shut.has_value());
  EXPECT_TRUE(*shut);
}

TEST(CurrentTerminal, MarkHandled) {
  RemoteWindow w;
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  w.remote().rootShells(w.project.Path()).panelTerminal = s;
  EXPECT_FALSE(w.app.commandAvailable("session.markTerminalHandled")) << "nothing to handle";
  s->attention = 3;
  s->message = "Bell · needs attention";
  ASSERT_TRUE(w.app.commandAvailable("session.markTerminalHandled"));
  ASSERT_TRUE(w.app.commands().runCommand("session.markTerminalHandled"));
  EXPECT_EQ(s->attention, 0);
  EXPECT_EQ(s->message, "Handled");
}

TEST(CurrentTerminal, Precedence) {
  RemoteWindow w;
  auto a = w.remote().shellPlaceholder(*w.ws);
  auto b = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(a && b);
  RootShells& shells = w.remote().rootShells(w.project.Path());
  EXPECT_EQ(w.remote().currentTerminal(), nullptr);
  shells.panelTerminal = a;
  EXPECT_EQ(w.remote().currentTerminal(), a);
  auto col = w.remote().terminalTargetColumn(*w.ws);
  w.remote().terminalToColumn(*w.ws, b, col);
  w.remote().setKeyTerm(nullptr);
  EXPECT_EQ(w.remote().currentTerminal(), b) << "the column's terminal tab before the panel's";
  // A key terminal of another folder is ignored.
  support::TempDir other{"pelko-term-other-*"};
  FolderWorkspace& ows = w.app.columns().openFolder(other.Path());
  auto c = w.remote().shellPlaceholder(ows);
  w.ws = &w.app.columns().openFolder(w.project.Path());
  w.remote().setKeyTerm(c);
  EXPECT_EQ(w.remote().currentTerminal(), b);
  w.remote().setKeyTerm(a);
  EXPECT_EQ(w.remote().currentTerminal(), a);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(ShellSplit, AFailedSplitGivesItsWidthBack) {
  RemoteWindow w;
  auto a = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(a);
  ColumnPtr q = w.remote().terminalTargetColumn(*w.ws);
  w.remote().terminalToColumn(*w.ws, a, q);
  ASSERT_EQ(w.ws->cols.currentColumn(), q);
  ScopedEnv missing("SHELL", w.home.Join("no-such-shell"));
  w.remote().splitTerminalRight(*w.ws, a);
  ASSERT_EQ(w.ws->cols.columns.size(), 2u) << "the new column holds the new shell while it starts";
  EXPECT_FLOAT_EQ(q->weight, 0.5f);
  EXPECT_EQ(w.ws->cols.currentColumn(), w.ws->cols.columns[1]);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy() && w.ws->cols.columns.size() == 1; }));
  EXPECT_EQ(w.ws->cols.columns[0], q);
  EXPECT_FLOAT_EQ(q->weight, 1.0f);
  EXPECT_EQ(w.ws->cols.currentColumn(), q);
  EXPECT_EQ(w.remote().rootShells(w.project.Path()).terminals.size(), 1u) << "the new shell is closed";
  EXPECT_EQ(w.app.status().rfind("Terminal error: ", 0), 0u) << w.app.status();
}

TEST(ShellSplit, EightColumnsRefuseASplit) {
  RemoteWindow w;
  auto a = w.remote().shellPlaceholder(*w.ws);
  ColumnPtr q = w.remote().terminalTargetColumn(*w.ws);
  w.remote().terminalToColumn(*w.ws, a, q);
  while (w.ws->cols.columns.size() < kMaxColumns) {
    auto col = std::make_shared<FileColumn>();
    col->id = ++w.ws->cols.nextColumn;
    w.ws->cols.columns.push_back(col);
  }
  const uint64_t failures = w.app.failures();
  w.remote().splitTerminalRight(*w.ws, a);
  EXPECT_EQ(w.app.status(), "At most eight columns can be open");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_EQ(w.ws->cols.columns.size(), kMaxColumns);
  EXPECT_EQ(w.remote().rootShells(w.project.Path()).terminals.size(), 1u);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(RunningTerminals, EveryWindowOfTheGroupCounts) {
  RemoteWindow a, b;
  auto group = std::make_shared<WindowGroup>();
  a.app.attach(group);
  b.app.attach(group);
  auto s = a.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(a.started(s));
  EXPECT_TRUE(b.remote().runningTerminalIn(a.project.Path())) << "a terminal of another window";
  EXPECT_FALSE(b.remote().runningTerminalInWindow(a.project.Path()));
  EXPECT_FALSE(a.remote().runningTerminalIn(b.project.Path()));
  a.remote().closeShell(s);
  group->windows.clear();
}

}  // namespace
}  // namespace pelko::testing
