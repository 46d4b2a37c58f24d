// The pure rules of the terminal topic: command lines, panel sizes, the keys a terminal gives up,
// terminal options and paste status texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workbench/remote/remote.h"
#include "workbench/sessions/session_terminal.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
namespace term = navo::plugins::terminal;
using Lines = std::vector<std::string>;

// With no command the shell starts interactively, and an empty command counts as none. A given
// command follows the shell's flag as one unsplit argument, so the quotes in `'a b'` are still
// there for the shell to parse. An empty POSIX shell path falls back to /bin/sh, with or without a
// command.
TEST(TerminalCommandLines, WindowsAndPosixTable) {
  struct Case {
    Lines got, want;
  };
  const Case cases[] = {
      {powerShellCommand(), {"powershell.exe", "-NoLogo", "-NoProfile"}},
      {powerShellCommand(""), {"powershell.exe", "-NoLogo", "-NoProfile"}},
      {powerShellCommand("claude --resume 'a b'"),
       {"powershell.exe", "-NoLogo", "-NoProfile", "-Command", "claude --resume 'a b'"}},
      {term::posixShellLine("/bin/bash"), {"/bin/bash"}},
      {term::posixShellLine(""), {"/bin/sh"}},
      {term::posixShellLine("/usr/bin/zsh", "make test"), {"/usr/bin/zsh", "-c", "make test"}},
      {term::posixShellLine("", "echo 'x y'"), {"/bin/sh", "-c", "echo 'x y'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TerminalPanelSizes, SavedHeightsAreRepaired) {
  struct Case {
    float saved, want;
  };
  // Too small and too large are repaired differently: 50 goes back to the default 230 instead of
  // rising to 100, while 5000 is cut to 2000. Infinity is not treated as a large height; like NaN
  // it gives 230. Both bounds, 100 and 2000, are themselves valid.
  const Case cases[] = {
      {50, 230},
      {std::numeric_limits<float>::quiet_NaN(), 230},
      {std::numeric_limits<float>::infinity(), 230},
      {5000, 2000},
      {100, 100},
      {2000, 2000},
      {800, 800},
      {0, 230},
      {-5, 230},
  };
  for (const Case& c : cases) {
    // Hidden starts true so that a repair which rebuilt the panel from defaults would be noticed.
    oskel::settings::TerminalPanel p{c.saved, true};
    auto got = normalizePanel(p);
    EXPECT_EQ(got.Height, c.want) << c.saved;
    EXPECT_TRUE(got.Hidden);
  }
}

// The saved height is capped by the window's height less 420, and that cap never drops below 100.
// A window of 1000 leaves 580, so a saved 800 shows as 580 and 230 is untouched; a window of 400
// would leave -20, so 100 is used.
TEST(TerminalPanelSizes, ShownHeightFollowsTheWindow) {
  struct Case {
    float saved, window, want;
  };
  const Case cases[] = {
      {230, 500, 100},  // the limit is the greater of 80 and 100
      {800, 1000, 580}, {230, 1000, 230}, {2000, 3000, 2000}, {100, 400, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shownPanelHeight(c.saved, c.window), c.want) << c.saved << " " << c.window;
}

TEST(TerminalKeys, WhatAFocusedTerminalGivesUp) {
  using M = ui::Modifiers;
  using K = ui::Key;
  const M ctrl = M::kCtrl, ctrlShift = M::kCtrl | M::kShift, alt = M::kAlt;
  struct Case {
    std::string_view command;
    M mods;
    K key;
    bool want;
  };
  // The chord decides here, not the command bound to it: Ctrl+C stays with the terminal even when
  // it is bound to undo, and the made-up command "x" gets both answers. Plain Ctrl+W and Ctrl+S
  // stay because shells and terminals use them themselves.
  const Case cases[] = {
      {"edit.copy", ctrlShift, K::kC, false},           // copy stays with the terminal
      {"view.togglePreview", ctrlShift, K::kV, false},  // paste too, not "Toggle Preview"
      {"edit.findInFiles", ctrlShift, K::kF, true},
      {"view.explorer", ctrlShift, K::kE, true},
      {"git.nextChange", alt, K::kF5, true},
      {"git.prevChange", M::kShift | alt, K::kF5, true},
      {"go.quickOpen", ctrl, K::kP, true},
      {"view.terminal", ctrl, K::kGrave, true},
      {"view.zoomReset", ctrl, K::k0, true},
      {"edit.undo", ctrl, K::kC, false},
      {"file.paste", ctrl, K::kV, false},
      {"file.close", ctrl, K::kW, false},
      {"file.save", ctrl, K::kS, false},
      {"edit.findNext", M::kNone, K::kF3, true},
      {"x", ctrlShift | alt, K::kC, false},
      {"x", ctrlShift | alt, K::kT, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalCommandKeyForOS("windows", c.command, c.mods, c.key), c.want) << c.command;
    // The form without an OS name has to give the same answers on whichever system runs the test.
    EXPECT_EQ(terminalCommandKey(c.command, c.mods, c.key), c.want) << c.command;
  }
}

TEST(TerminalOptions, FontThemeFolderAndClipboard) {
  struct Case {
    float terminalSize, fontSize, want;
  };
  // A terminal size of 0 means unset: the size is then the editor's less 0.5, but at least 9. So
  // 14 gives 13.5, while 9.2 would give 8.7 and becomes 9. A set size wins, as 12 does over 20.
  const Case cases[] = {{0, 9.2f, 9}, {0, 14, 13.5f}, {12, 20, 12}, {0, 8, 9}};
  for (const Case& c : cases) {
    oskel::settings::Prefs p;
    p.TerminalFontSize = c.terminalSize;
    p.FontSize = c.fontSize;
    auto o = terminalOptions(p, "/work", {"/bin/sh"});
    EXPECT_FLOAT_EQ(o.Font.Size, c.want);
  }
  oskel::settings::Prefs p;
  p.FontFamily = "Mono A";
  // A family of blanks counts as unset, so the general font family is used.
  p.TerminalFontFamily = "  ";
  p.FontFeatures = {"liga"};
  p.TerminalCopyOnSelect = true;
  auto local = terminalOptions(p, "/work/tree", {"/bin/bash", "-c", "true"});
  EXPECT_EQ(local.Font.Family, "Mono A");
  EXPECT_EQ(local.Font.Features, Lines{"liga"});
  EXPECT_EQ(local.Dir, "/work/tree");
  EXPECT_EQ(local.Command, (Lines{"/bin/bash", "-c", "true"}));
  EXPECT_EQ(local.CopyOnSelect, term::CopyOnSelect::CopyOnSelectClipboard);
  EXPECT_EQ(local.ClipboardRead, term::ClipboardAccess::ClipboardAsk);
  EXPECT_TRUE(local.Theme.has_value());
  EXPECT_TRUE(local.DarkTheme.has_value());
  EXPECT_FALSE(local.OnClipboardRequest);
  p.TerminalCopyOnSelect = false;
  auto remote = terminalOptions(p, "/ssh:host/srv/app", {"ssh", "host"});
  // A remote folder's path does not exist on this machine, so it must not become the local
  // process's working directory.
  EXPECT_EQ(remote.Dir, "");
  EXPECT_EQ(remote.CopyOnSelect, term::CopyOnSelect::CopyOnSelectOff);
}

TEST(TerminalPaste, StatusTexts) {
  using S = term::PasteStatus;
  struct Case {
    term::PasteProgress p;
    std::string want;
  };
  // Only the sending text uses the byte counts, and the unsupported text leaves out the terminal's
  // name.
  const Case cases[] = {
      {{S::PasteOffered, 0, 0}, "Paste offered to Shell 1"},
      {{S::PasteSending, 10, 40}, "Pasting to Shell 1 · 10 / 40 bytes"},
      {{S::PasteReceived, 0, 0}, "Paste received by Shell 1"},
      {{S::PasteNotRead, 0, 0}, "Paste not read yet by Shell 1"},
      {{S::PasteUnsupported, 0, 0},
       "This program does not accept image/file paste; use a program with clipboard or bracketed-paste "
       "support"},
  };
  for (const Case& c : cases) EXPECT_EQ(pasteStatusText(c.p, "Shell 1"), c.want);
}

}  // namespace
}  // namespace pelko
