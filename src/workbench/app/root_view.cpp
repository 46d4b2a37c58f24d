// The root view of a logical window: per-frame housekeeping, then the header, the body (the main
// area) and the status bar. The main area shows the welcome page while the window has no
// project, session or loose files, which is every window until those topics land.
#include "workbench/app/application.h"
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
  chrome_.applyColors(prefs_.applyPalette(c));
  const SharedColors& col = chrome_.colors();

  ui::Column(c).Fill().Background(col.editor).TextColor(col.text).FontSize(13).Children([&] {
    chrome_.workspaceHeader(c);
    ui::Row(c)
        .Key(std::string_view("workspace-body"))
        .Grow(1)
        .MinHeight(0)
        .AlignItems(ui::AlignStretch)
        .Children([&] {
          if (sessionsVisible()) sidebar(c);
          ui::Column(c).Key(std::string_view("workspace-main")).Grow(1).MinWidth(0).Gap(8).Children([&] {
            columns_.frame(c);
            if (columns_.showsEditor()) {
              columns_.view(c);
            } else {
              welcomePage(c);
            }
          });
        });
    chrome_.workspaceStatusBar(c);
  });
}

// least form: the sessions sidebar says that sessions are not there yet.
void Application::sidebar(ui::Context& c) {
  const SharedColors& col = chrome_.colors();
  ui::Column(c)
      .Key(std::string_view("sessions-sidebar"))
      .Width(260)
      .Shrink(0)
      .Padding(12)
      .Background(col.chrome)
      .Children(
          [&] { ui::Text(c, tr("Sessions are not available yet.")).FontSize(12).TextColor(col.muted); });
}

void Application::welcomePage(ui::Context& c) {
  const oskel::theme::Palette& pal = chrome_.palette();
  const SharedColors& col = chrome_.colors();
  ui::Column(c)
      .Grow(1)
      .FillWidth()
      .AlignItems(ui::AlignCenter)
      .Justify(ui::AlignCenter)
      .Gap(16)
      .Children([&] {
        ui::Text(c, tr("Your attention, in the right place.")).FontSize(29).Bold().SingleLine();
        textButton(c, pal, tr("New File"), {.height = 30, .fontSize = 13},
                   [this] { attempt(tr("New File"), newUntitledFile()); });
        textButton(c, pal, tr("Open Files…"), {.height = 30, .fontSize = 13},
                   [this] { attempt(tr("Open Files…"), chooseLocalFiles()); });
        ui::Text(c, tr("Open a folder or create the two-agent demo.")).TextColor(col.muted);
        ui::Text(c, tr("Isolated changes · real Ghostty terminals · reversible checkpoints"))
            .TextColor(col.accent);
        // Without a session store there is nothing to create the demo in.
        textButton(c, pal, tr("Create demo"),
                   {.height = 30, .fontSize = 13, .primary = true, .disabled = true},
                   [this] { attempt(tr("Create demo"), demo()); });
      });
}

}  // namespace pelko
