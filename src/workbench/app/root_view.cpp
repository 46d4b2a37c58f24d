// The root view of a logical window: per-frame housekeeping, then the header, the body (the main
// area) and the status bar. The main area shows the welcome page while the window has no
// project, session or loose files, which is every window until those topics land.
#include <chrono>

#include "workbench/app/application.h"
#include "workbench/files/symbols.h"
#include "workbench/chrome/controls.h"

namespace pelko {

namespace ui = navo::ui;

void Application::view(ui::Context& c) {
  // The frame counter counts a frame once, however many passes build it.
  if (auto now = c.Now(); now != frameAt_) {
    frameAt_ = now;
    ++frame_;
  }
  services_ = c.Services();
  // Launch targets open one at a time, each once the window is idle.
  advanceLaunchRequests();
  chrome_.applyColors(prefs_.applyPalette(c));
  const SharedColors& col = chrome_.colors();
  keys_.beginFrame(c);
  // Whether a terminal holds the keys decides which window shortcuts this frame registers.
  (void)remote_.terminalFocused(c);

  overlayShortcuts(c);
  ui::Element root =
      ui::Column(c).Fill().Background(col.editor).TextColor(col.text).FontSize(13).Children([&] {
        // The menu bar, drawn by the toolkit above everything else, then the native frame's rail
        // (when it shows one) beside the window's content.
        menuBar_.view(c);
        ui::Row(c)
            .Key(std::string_view("workspace-frame"))
            .Grow(1)
            .MinHeight(0)
            .AlignItems(ui::AlignStretch)
            .Children([&] {
              if (NativeFrame* f = frames_.nativeFrame(); f != nullptr && f->active == this) f->railView(c);
              ui::Column(c)
                  .Key(std::string_view("workspace-content"))
                  .Grow(1)
                  .MinWidth(0)
                  .AlignItems(ui::AlignStretch)
                  .Children([&] {
                    chrome_.workspaceHeader(c);
                    if (quitPrompt_) quitPromptRow(c);
                    frames_.closeScopeView(c);
                    ui::Row(c)
                        .Key(std::string_view("workspace-body"))
                        .Grow(1)
                        .MinHeight(0)
                        .AlignItems(ui::AlignStretch)
                        .Children([&] {
                          if (sessionsVisible()) sidebar(c);
                          ui::Column(c)
                              .Key(std::string_view("workspace-main"))
                              .Grow(1)
                              .MinWidth(0)
                              .Gap(8)
                              .Children([&] {
                                // Timers and restores of the editor columns advance every frame, shown or
                                // not.
                                columns_.frame(c);
                                scm_.followGitMetadata();
                                // An idle window draws no frame by itself: it asks for one a poll
                                // interval after each frame, by which the next git metadata poll
                                // of the folder is due (it is due an interval after the last
                                // result, and a result draws a frame).
                                if (const std::string& f = scm_.currentFolder(); !f.empty())
                                  c.After(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      Scm::metadataInterval(f)));
                                fileSearch_.frame(c);
                                frames_.closeScopeTick();
                                // The ssh connect dialog and the remote project's chip head the main column.
                                if (!settingsOpen() && !keybindingsOpen()) {
                                  remote_.sshDialogView(c);
                                  remote_.sshStatus(c);
                                }
                                switch (mainArea()) {
                                  case MainArea::Welcome:
                                    welcomePage(c);
                                    break;
                                  case MainArea::Settings:
                                    prefs_.settingsView(c);
                                    break;
                                  case MainArea::Keybindings:
                                    keys_.keybindingsView(c);
                                    break;
                                  case MainArea::Files: {
                                    // The bottom terminal panel sits under the folder's file view; maximized,
                                    // it takes the file view's place.
                                    SessionViewPtr session =
                                        sessionSelected() ? sessions_[selected_] : nullptr;
                                    const bool panel = remote_.panelWanted(session);
                                    if (!panel || !remote_.tabTerminal()) filesArea(c);
                                    if (panel) remote_.terminalPanelView(c, session);
                                    break;
                                  }
                                  case MainArea::Session:
                                    sessionsTopic_.mainView(c);
                                    break;
                                  case MainArea::SourceControl:
                                    scm_.scmView(c);
                                    break;
                                  default:
                                    // least form: the panels and views of the other topics.
                                    ui::Text(c, tr("This view is not available yet."))
                                        .TextColor(col.muted)
                                        .Padding(12);
                                    break;
                                }
                              });
                        });
                    chrome_.workspaceStatusBar(c);
                  });
            });
      });
  // Quick Open, the command palette and the Open Recent picker float above the window.
  files_.quickView(c);
  scm_.branchPickerView(c);
  // The explorer's file-action prompt.
  files_.filePromptView(c);
  commands_.overlayViews(c);
  // The review comments overlay (sessions topic) while a review root is open.
  sessionsTopic_.reviewCommentsView(c);
  // The review of a pending combined editor stage.
  scm_.editorStagePreviewView(c);
  // ---- least forms for previews: Go to Symbol, until Quick Open draws it ----
  symbols_->symbolView(c);
  // The port prompt, then the remote folder picker above every other overlay.
  remote_.portPromptView(c);
  remote_.remotePickerView(c);
  // The menu bar follows what this pass showed; its accelerators come before the built-in ones.
  menuBar_.sync(*this);
  menuBar_.routeAccelerators(c, root);
  // After the whole view: window-level user bindings and the built-in shortcuts.
  keys_.endFrame(c, root);
}

// The files area: the replace-in-files confirmation above the folder's file view (its explorer
// sidebar, which shows the search panel in search mode, beside its editor columns).
void Application::filesArea(ui::Context& c) {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws != nullptr && !ws->closed) fileSearch_.searchReplacePromptView(c, *ws);
  files_.fileView(c);
}

void Application::overlayShortcuts(ui::Context& c) {
  using ui::Key;
  using M = ui::Modifiers;
  constexpr M primary = ui::kPrimaryModifier;
  struct Stroke {
    M mods;
    Key key;
    std::string_view command, label;
    base::Status (Application::*run)();
  };
  // Primary is Ctrl here, so "Primary+P, and also Ctrl+P" is one stroke. A static table: each
  // frame's callbacks hold a pointer to their row, which fits in the callback without allocating.
  static constexpr Stroke strokes[] = {
      {primary, Key::kP, "go.quickOpen", "Quick open", &Application::openQuick},
      {primary | M::kShift, Key::kF, "edit.findInFiles", "Search", &Application::openSearch},
      {primary | M::kShift, Key::kP, "go.commands", "Commands", &Application::openCommands},
      {primary, Key::kComma, "file.settings", "Settings", &Application::openSettings},
  };
  for (const Stroke& s : strokes) {
    // A user binding on the stroke, or a removal of the command's default, takes it away.
    if (keys_.defaultKeyDisabled(s.command, s.mods, s.key)) continue;
    c.OnShortcut(s.mods, s.key, [this, row = &s] { attempt(tr(row->label), (this->*row->run)()); });
  }
}

Application::MainArea Application::mainArea() {
  if (settingsOpen()) return MainArea::Settings;
  if (keybindingsOpen()) return MainArea::Keybindings;
  if (scmVisible() && !project_.empty()) return MainArea::SourceControl;
  if (sessionSelected()) return MainArea::Session;
  if (!project_.empty() || hasLooseFiles() || columns_.showsEditor()) return MainArea::Files;
  return MainArea::Welcome;
}

std::string_view Application::quitPromptText() const {
  if (group_ == nullptr || group_->quitting)
    return "Unsaved files: save them before quitting, or explicitly discard.";
  return "Unsaved files: save them before closing this window, or explicitly discard.";
}

std::string_view Application::quitPromptConfirm() const {
  return group_ == nullptr || group_->quitting ? "Discard and quit" : "Discard and close";
}

void Application::quitPromptRow(ui::Context& c) {
  const oskel::theme::Palette& pal = chrome_.palette();
  const SharedColors& col = chrome_.colors();
  ui::Row(c).Padding(12).Gap(12).Background(col.chrome).AlignItems(ui::AlignCenter).Children([&] {
    ui::Text(c, tr(quitPromptText())).TextColor(col.modified).Grow(1).MinWidth(0);
    textButton(c, pal, tr("Cancel close"), {}, [this] { attempt(tr("Cancel close"), cancelNativeClose()); });
    std::string confirm = tr(quitPromptConfirm());
    textButton(c, pal, confirm, {.disabled = busy_ || anySaving()},
               [this, confirm] { attempt(confirm, confirmNativeClose()); });
  });
}

void Application::sidebar(ui::Context& c) { sessionsTopic_.sidebar(c); }

void Application::welcomePage(ui::Context& c) {
  const oskel::theme::Palette& pal = chrome_.palette();
  const SharedColors& col = chrome_.colors();
  ui::Element page =
      ui::Column(c).Grow(1).FillWidth().AlignItems(ui::AlignCenter).Justify(ui::AlignCenter).Gap(16);
  // The matrix theme's glyph rain behind the page; it stands still while the window is not
  // focused and when the preference or the system asks for reduced motion.
  if (prefs_.current().Theme == "matrix") {
    bool paused = prefs_.current().ReduceMotion || !c.WindowFocused() || c.ReduceMotion();
    page.Draw([this, paused](ui::Painter& p, ui::Rect r) { drawRain(p, paused, r); });
  }
  page.Children([&] {
    ui::Text(c, tr("Your attention, in the right place.")).FontSize(29).Bold().SingleLine();
    textButton(c, pal, tr("New File"), {.height = 30, .fontSize = 13},
               [this] { attempt(tr("New File"), newUntitledFile()); });
    textButton(c, pal, tr("Open Files…"), {.height = 30, .fontSize = 13},
               [this] { attempt(tr("Open Files…"), chooseLocalFiles()); });
    ui::Text(c, tr("Open a folder or create the two-agent demo.")).TextColor(col.muted);
    ui::Text(c, tr("Isolated changes · real Ghostty terminals · reversible checkpoints"))
        .TextColor(col.accent);
    // Without a session store there is nothing to create the demo in.
    const bool noDemo = busy() || !sessionsTopic_.store();
    textButton(c, pal, tr("Create demo"), {.height = 30, .fontSize = 13, .primary = true, .disabled = noDemo},
               [this] { attempt(tr("Create demo"), demo()); });
  });
}

}  // namespace pelko
