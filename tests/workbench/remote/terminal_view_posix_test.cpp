// The terminal panel drawn in a head-less window with a real shell: its header and body, the
// focus request, and the keys a focused terminal keeps or gives up, read back from `cat -v`.
#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "remote_fixture.h"
#include "support/workbench/window.h"

namespace pelko::testing {
namespace {

namespace ui = navo::ui;

struct ViewWindow : RemoteWindow {
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  ViewWindow() { h.host.sz = {1000, 800, 1}; }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    support::workbench::collectTexts(h.e.build.root, out);
    return out;
  }
  bool showsText(std::string_view t) {
    auto all = texts();
    return std::find(all.begin(), all.end(), t) != all.end();
  }
  // Builds frames (running queued work between them) until pred holds.
  template <typename F>
  bool frames(F pred) {
    return settle([&] {
      h.frame();
      return pred();
    });
  }
  bool keyDown(ui::Modifiers m, ui::Key k) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = navo::platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<navo::platform::Key>(k);
    ev.PhysicalKey = static_cast<navo::platform::Key>(k);
    ev.Mods = static_cast<navo::platform::Modifiers>(m);
    bool taken = h.e.event(ev);
    ev.Kind = navo::platform::SurfaceEventKind::KeyUp;
    h.e.event(ev);
    h.frame();
    return taken;
  }
};

TEST(TerminalPanelView, AShellInThePanelTakesKeysButTheNavigationOnes) {
  ViewWindow w;
  w.h.frame();
  ASSERT_TRUE(w.app.commands().runCommand("view.newTerminal"));
  RootShells& shells = w.remote().rootShells(w.project.Path());
  ASSERT_EQ(shells.terminals.size(), 1u);
  SessionViewPtr s = shells.terminals[0];
  ASSERT_TRUE(w.frames([&] { return s->term != nullptr; }));
  ASSERT_TRUE(w.frames([&] { return w.remote().terminalFocusedLastFrame(); }))
      << "the new shell takes the focus";
  EXPECT_FALSE(shells.focusTerminal) << "the request was carried out";
  for (const char* t : {"TERMINAL", "Shell 1", "New terminal", "Move to editor area", "Move to locked right",
                        "Close shell", "Maximize terminal", "Hide terminal panel", "Resize terminal panel",
                        "Terminal panel drop area", "Terminal panel header"})
    EXPECT_TRUE(w.showsText(t)) << t;
  s->term->Send("stty raw -echo; printf 'RE''ADY\\n'; cat -v\r");
  ASSERT_TRUE(w.frames([&] { return s->term->Text().find("READY") != std::string::npos; }));
  using M = ui::Modifiers;
  using K = ui::Key;
  // Chords the terminal keeps: they reach cat.
  w.keyDown(M::kCtrl, K::kW);
  w.keyDown(M::kCtrl, K::kS);
  w.keyDown(M::kCtrl, K::kC);
  EXPECT_TRUE(w.frames([&] { return s->term->Text().find("^W^S^C") != std::string::npos; }))
      << s->term->Text();
  // A chord it gives up: New Terminal runs in the window.
  w.keyDown(M::kCtrl | M::kShift, K::kGrave);
  EXPECT_TRUE(w.frames([&] { return shells.terminals.size() == 2; }));
  EXPECT_EQ(shells.panelTerminal, shells.terminals[1]);
  EXPECT_TRUE(w.frames([&] { return w.showsText("Shell 2"); }));
  for (const auto& v : std::vector<SessionViewPtr>(shells.terminals)) w.remote().closeShell(v);
}

TEST(TerminalPanelView, HiddenPanelOffersToShowIt) {
  ViewWindow w;
  w.h.frame();
  auto s = w.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(w.frames([&] { return s->term != nullptr; }));
  w.remote().toggleTerminalPanel();
  w.h.frame();
  EXPECT_TRUE(w.showsText("Show terminal panel"));
  EXPECT_FALSE(w.showsText("TERMINAL"));
  w.remote().toggleTerminalPanel();
  w.h.frame();
  EXPECT_TRUE(w.showsText("TERMINAL"));
  // In a column, the terminal tab draws its own header; the panel has nothing left to show.
  w.remote().moveTerminalEditor();
  ASSERT_TRUE(w.frames([&] { return w.showsText("Move terminal to panel"); }));
  EXPECT_FALSE(w.showsText("TERMINAL"));
  w.remote().closeShell(s);
}

TEST(TerminalPanelView, AShellThatWantsAttentionIsMarkedInItsTab) {
  ViewWindow w;
  w.h.frame();
  auto s = w.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(w.frames([&] { return s->term != nullptr; }));
  EXPECT_TRUE(w.frames([&] { return w.showsText("Shell 1"); }));
  EXPECT_FALSE(w.showsText("Shell 1 •"));
  // The shell ends on its own: the window is told, and the tab carries the mark.
  s->term->Send("exit 3\r");
  ASSERT_TRUE(w.frames([&] { return !s->running; }));
  EXPECT_EQ(s->attention, 1);
  EXPECT_TRUE(w.frames([&] { return w.showsText("Shell 1 •"); }));
  w.remote().closeShell(s);
}

}  // namespace
}  // namespace pelko::testing
