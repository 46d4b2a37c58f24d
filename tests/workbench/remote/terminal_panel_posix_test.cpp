// The bottom panel's settings in state.json, its operations, terminals moving between columns and
// the panel with their process kept, the locked right column, and the keys a terminal gives up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/file.h"
#include "base/json.h"
#include "oskel/keymap/keymap.h"
#include "remote_fixture.h"

namespace pelko::testing {
namespace {

namespace settings = oskel::settings;

base::Json readState(const RemoteWindow& w) {
  auto text = base::ReadFile(w.statePath());
  EXPECT_TRUE(text.has_value());
  return base::Json::parse(text ? *text : std::string("{}"));
}

TEST(PanelSettings, ReadRepairedFromTheState) {
  struct Case {
    std::optional<float> saved;
    float want;
  };
  const Case cases[] = {
      {std::nullopt, 230},
      {50, 230},
      {std::numeric_limits<float>::quiet_NaN(), 230},
      {std::numeric_limits<float>::infinity(), 230},
      {5000, 2000},
      {640, 640},
  };
  for (const Case& c : cases) {
    RemoteWindow w;
    if (c.saved)
      w.app.prefs().settings()->Sessions[w.project.Path()].TerminalPanel =
          settings::TerminalPanel{*c.saved, true};
    const settings::TerminalPanel& p = w.remote().terminalPanel(w.project.Path());
    EXPECT_EQ(p.Height, c.want);
    EXPECT_EQ(p.Hidden, c.saved.has_value());
  }
}

TEST(PanelSettings, SavedUnderTheFolderWithHiddenOnlyWhenTrue) {
  RemoteWindow w;
  const std::string root = w.project.Path();
  w.app.prefs().settings()->Sessions[root].SidebarWidth = 321;
  settings::TerminalPanel& p = w.remote().terminalPanel(root);
  p.Height = 640;
  w.remote().keepTerminalPanel(root);
  base::Json j = readState(w);
  const base::Json& rec = j["sessions"][root];
  ASSERT_TRUE(rec.contains("pelkoTerminalPanel")) << j.dump();
  EXPECT_EQ(rec["pelkoTerminalPanel"]["height"], 640);
  EXPECT_FALSE(rec["pelkoTerminalPanel"].contains("hidden"));
  p.Hidden = true;
  w.remote().keepTerminalPanel(root);
  j = readState(w);
  EXPECT_EQ(j["sessions"][root]["pelkoTerminalPanel"]["hidden"], true);
  EXPECT_EQ(w.app.prefs().settings()->Sessions[root].SidebarWidth, 321) << "the rest of the record is kept";
}

TEST(PanelSettings, AFailedSaveKeepsTheOldMap) {
  RemoteWindow w;
  const std::string root = w.project.Path();
  // state.json that does not parse is never overwritten.
  w.state.Write("state.json", "{ not json");
  const uint64_t failures = w.app.failures();
  w.remote().terminalPanel(root).Height = 700;
  w.remote().keepTerminalPanel(root);
  EXPECT_EQ(w.app.status().rfind("Terminal layout: ", 0), 0u) << w.app.status();
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_FALSE(w.app.prefs().settings()->Sessions.contains(root));
  EXPECT_EQ(w.remote().terminalPanel(root).Height, 700) << "memory keeps the new height";
}

TEST(PanelResize, DragsAndSteps) {
  RemoteWindow w;
  const std::string root = w.project.Path();
  w.remote().terminalPanel(root).Height = 800;
  // 1000 px: 800 shows as 580; a drag works from the shown height.
  EXPECT_EQ(w.remote().dragPanel(root, 1000, -20), 580) << "already at the limit";
  EXPECT_EQ(w.remote().dragPanel(root, 1000, 100), 480);
  EXPECT_EQ(w.remote().dragPanel(root, 1000, 1000), 100);
  EXPECT_EQ(w.remote().stepPanel(root, 1000, -1), 100);
  EXPECT_EQ(w.remote().stepPanel(root, 1000, 1), 110);
  w.remote().terminalPanel(root).Height = 800;
  EXPECT_EQ(w.remote().stepPanel(root, 1000, 1), 580) << "Up at the limit stores the limit";
  EXPECT_EQ(readState(w)["sessions"][root]["pelkoTerminalPanel"]["height"], 580);
}

TEST(PanelToggle, NoTerminalMakesAShell) {
  RemoteWindow w;
  EXPECT_TRUE(w.app.commandAvailable("view.terminal"));
  ASSERT_TRUE(w.app.commands().runCommand("view.terminal"));
  RootShells& shells = w.remote().rootShells(w.project.Path());
  ASSERT_EQ(shells.terminals.size(), 1u);
  auto s = shells.terminals[0];
  EXPECT_EQ(shells.panelTerminal, s);
  ASSERT_TRUE(w.started(s));
  // Toggle hides, toggle shows again with a focus request.
  w.remote().toggleTerminalPanel();
  EXPECT_TRUE(w.remote().terminalPanel(w.project.Path()).Hidden);
  shells.focusTerminal = false;
  w.remote().toggleTerminalPanel();
  EXPECT_FALSE(w.remote().terminalPanel(w.project.Path()).Hidden);
  EXPECT_TRUE(shells.focusTerminal);
  EXPECT_EQ(shells.focusTerminalTarget, s);
  w.remote().closeShell(s);
}

TEST(TerminalColumns, MovesKeepTheProcess) {
  RemoteWindow w;
  const std::string root = w.project.Path();
  auto s = w.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(w.started(s));
  s->term->Send("echo moved-$((40+2))\r");
  ASSERT_TRUE(w.shows(s, "moved-42"));
  auto t = s->term;
  // Into a column: the panel's only terminal leaves, so the panel hides and is saved hidden.
  w.remote().moveTerminalEditor();
  ColumnPtr col = w.remote().terminalColumn(*w.ws, s);
  ASSERT_TRUE(col);
  EXPECT_TRUE(col->terminalActive);
  EXPECT_EQ(Remote::viewOf(col->terminal), s);
  EXPECT_TRUE(w.remote().terminalPanel(root).Hidden);
  EXPECT_EQ(readState(w)["sessions"][root]["pelkoTerminalPanel"]["hidden"], true);
  EXPECT_EQ(w.remote().activeTerminalTab(), s);
  // Toggle Terminal brings a column terminal back to the panel instead of hiding anything.
  w.remote().toggleTerminalPanel();
  EXPECT_FALSE(w.remote().terminalColumn(*w.ws, s));
  EXPECT_FALSE(w.remote().terminalPanel(root).Hidden);
  EXPECT_EQ(w.remote().rootShells(root).panelTerminal, s);
  EXPECT_EQ(s->term, t) << "the same terminal, never restarted";
  EXPECT_FALSE(t->Done());
  EXPECT_TRUE(w.shows(s, "moved-42"));
  w.remote().closeShell(s);
}

TEST(TerminalColumns, LockedRightIsReusedAndLimited) {
  RemoteWindow w;
  auto doc = w.app.columns().openFile(*w.ws, w.project.Write("a.txt", "a\n"));
  ASSERT_TRUE(doc.has_value());
  w.ws->cols.columns.clear();
  auto a = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(a);
  w.remote().setKeyTerm(a);
  w.remote().moveTerminalToLockedRight();
  ASSERT_EQ(w.ws->cols.columns.size(), 2u);
  ColumnPtr first = w.ws->cols.columns[0], right = w.ws->cols.columns[1];
  EXPECT_EQ(first->tabs, w.ws->docs);
  EXPECT_FALSE(first->locked);
  EXPECT_TRUE(right->locked);
  EXPECT_FLOAT_EQ(first->weight, 0.5f);
  EXPECT_FLOAT_EQ(right->weight, 0.5f);
  EXPECT_EQ(Remote::viewOf(right->terminal), a);
  EXPECT_EQ(w.ws->cols.currentColumn(), right);
  // Again with the same terminal: the column made the first time is reused.
  w.remote().moveTerminalToLockedRight();
  EXPECT_EQ(w.ws->cols.columns.size(), 2u);
  // Another terminal: a third column; with eight columns the ninth is refused.
  auto b = w.remote().shellPlaceholder(*w.ws);
  w.remote().setKeyTerm(b);
  w.remote().moveTerminalToLockedRight();
  EXPECT_EQ(w.ws->cols.columns.size(), 3u);
  EXPECT_EQ(Remote::viewOf(w.ws->cols.columns.back()->terminal), b);
  while (w.ws->cols.columns.size() < kMaxColumns) {
    auto col = std::make_shared<FileColumn>();
    col->id = ++w.ws->cols.nextColumn;
    w.ws->cols.columns.insert(w.ws->cols.columns.begin(), col);
  }
  w.ws->cols.column = 0;
  auto c = w.remote().shellPlaceholder(*w.ws);
  w.remote().setKeyTerm(c);
  const uint64_t failures = w.app.failures();
  w.remote().moveTerminalToLockedRight();
  EXPECT_EQ(w.app.status(), "At most eight columns can be open");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_EQ(w.ws->cols.columns.size(), kMaxColumns);
  EXPECT_FALSE(w.remote().terminalColumn(*w.ws, c));
}

TEST(TerminalColumns, ClosingAShellTabKeepsAReopenEntry) {
  RemoteWindow w;
  auto s = w.remote().shellPlaceholder(*w.ws);
  auto col = w.remote().terminalTargetColumn(*w.ws);
  w.remote().terminalToColumn(*w.ws, s, col);
  ASSERT_EQ(w.remote().terminalColumn(*w.ws, s), col);
  w.remote().closeShellTab(*w.ws, s);
  EXPECT_FALSE(w.remote().knownTerminal(s));
  ASSERT_FALSE(w.ws->closedTabs.empty());
  EXPECT_TRUE(w.ws->closedTabs.front().tab.Terminal);
  EXPECT_EQ(w.ws->closedTabs.front().tab.TerminalKind, "shell");
  EXPECT_EQ(w.ws->closedTabs.front().tab.File, w.project.Path());
}

TEST(TerminalKeys, ShellSkipFindsAvailableUntakenCommands) {
  RemoteWindow w;
  using M = navo::ui::Modifiers;
  using K = navo::ui::Key;
  const M ctrl = M::kCtrl, ctrlShift = M::kCtrl | M::kShift;
  struct Case {
    M mods;
    K key;
    std::string want;
  };
  const Case cases[] = {
      {ctrlShift, K::kGrave, "view.newTerminal"},
      {ctrl, K::kGrave, "view.terminal"},
      {ctrlShift, K::kC, ""},
      {ctrlShift, K::kV, ""},  // not "Toggle Preview" in a terminal
      {ctrl, K::kC, ""},
      {ctrl, K::kW, ""},
      {ctrl, K::kS, ""},
      {M::kNone, K::kA, ""},
      {M::kNone, K::kEnter, ""},
      {ctrl, K::kEqual, "view.zoomIn"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w.remote().shellSkip(c.mods, c.key), c.want) << static_cast<int>(c.key);
  // A user binding that starts with the chord takes it back.
  auto map = oskel::keymap::Parse(R"([{"key": "ctrl+shift+`", "command": "view.terminal"}])");
  ASSERT_TRUE(map.has_value());
  ASSERT_TRUE(w.app.keys().acceptKeybindings(std::move(map)));
  EXPECT_EQ(w.remote().shellSkip(ctrlShift, K::kGrave), "");
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

// The editor columns' own gestures on terminal tabs of real terminal views.
TEST(TerminalColumns, StripMenuCloseAndReopenGoThroughTheTerminalTopic) {
  RemoteWindow w;
  auto a = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(a);
  w.remote().rootShells(w.project.Path()).panelTerminal = a;
  TerminalPtr tab = w.remote().tabOf(a);
  EXPECT_TRUE(w.app.columns().validTabDrop(*w.ws, ColumnTab::of(tab))) << "a panel terminal may be dragged";
  // Into a column by a drop on its middle zone, back to the panel through the tab menu.
  ColumnPtr col = w.remote().terminalTargetColumn(*w.ws);
  w.app.columns().dropOnZone(*w.ws, col, TabDrag{w.project.Path(), ColumnTab::of(tab)}, 0);
  ASSERT_EQ(w.remote().terminalColumn(*w.ws, a), col);
  bool ran = false;
  for (auto& item : w.app.columns().tabMenuItems(*w.ws, col, ColumnTab::of(tab))) {
    if (item.label != "Move to Panel") continue;
    item.action(col);
    ran = true;
  }
  ASSERT_TRUE(ran);
  EXPECT_FALSE(w.remote().terminalColumn(*w.ws, a));
  EXPECT_EQ(w.remote().rootShells(w.project.Path()).panelTerminal, a);
  EXPECT_FALSE(w.remote().terminalPanel(w.project.Path()).Hidden);
  // Closing its tab in a column closes the shell; reopening makes a new, started shell there.
  col = w.remote().terminalTargetColumn(*w.ws);
  w.remote().terminalToColumn(*w.ws, a, col);
  w.app.columns().closeMixedTab(*w.ws, col, ColumnTab::of(tab));
  EXPECT_FALSE(w.remote().knownTerminal(a));
  w.app.columns().reopenClosedTab();
  RootShells& shells = w.remote().rootShells(w.project.Path());
  ASSERT_EQ(shells.terminals.size(), 1u);
  SessionViewPtr b = shells.terminals[0];
  EXPECT_EQ(b->data->Name, "Shell 2");
  EXPECT_TRUE(b->running);
  ColumnPtr held = w.remote().terminalColumn(*w.ws, b);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->terminalActive);
  ASSERT_TRUE(w.started(b));
  w.remote().closeShell(b);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(PanelToggle, ShowingTheTerminalClosesTheSettingsPanel) {
  RemoteWindow w;
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  w.remote().rootShells(w.project.Path()).panelTerminal = s;
  w.remote().terminalPanel(w.project.Path()).Hidden = true;
  ASSERT_TRUE(w.app.openSettings());
  ASSERT_TRUE(w.app.settingsOpen());
  w.remote().toggleTerminalPanel();
  EXPECT_FALSE(w.remote().terminalPanel(w.project.Path()).Hidden);
  EXPECT_FALSE(w.app.settingsOpen());
}

}  // namespace
}  // namespace pelko::testing
