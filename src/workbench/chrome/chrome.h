// The chrome of a logical window: the workspace header with its command center at the top and
// the status bar at the bottom, with the shared colours both draw with. The header doubles as
// the title bar; it narrows to a compact form when little width is left. The status bar hides
// optional items in a fixed order so that it never wraps.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "navo/ui/element/element.h"
#include "oskel/theme/theme.h"
#include "workbench/app/language.h"
#include "workbench/chrome/status_fit.h"

namespace pelko {

class Application;

// The shared UI colours, refreshed from the palette at every frame.
struct SharedColors {
  navo::ui::Color editor, chrome, text, muted, accent, modified;
};
SharedColors sharedColorsOf(const oskel::theme::Palette& pal);

// Whether the header takes its compact form: the width left between the title-bar insets is
// below 600.
bool headerCompact(float width, float insetLeft, float insetRight);

// The command center's title: the file in front (with "● " when it has unsaved changes), else
// the project folder's name, else "Loose files" with loose files, else "PELKO Code". Untranslated.
std::string commandCenterTitle(std::string_view activeTabName, bool modified, std::string_view project,
                               bool hasLooseFiles);

// The ids of the application menu, in menu order, with their English titles.
struct MenuCommand {
  std::string_view id, title;
};
extern const MenuCommand kApplicationMenu[16];

// What the status bar showed in its last frame, for tests and the program's probe.
struct StatusFrame {
  float width = 0;
  StatusVisibility fit;
  bool compactHeader = false;
  std::string statusText;
  // The activity row's texts shown above the bar ("Waiting for next shortcut key…"), empty when
  // the row is hidden.
  std::string activityText;
};

class Chrome {
 public:
  explicit Chrome(Application& app) : app_(app) {}

  // Refreshes the shared colours from the palette (every frame, before anything is drawn).
  void applyColors(const oskel::theme::Palette& pal) {
    pal_ = &pal;
    colors_ = sharedColorsOf(pal);
  }
  const SharedColors& colors() const { return colors_; }
  const oskel::theme::Palette& palette() const;

  // The header row (key "workspace-header").
  void workspaceHeader(navo::ui::Context& c);
  // The command-center button (key "command-center"); called by the header.
  void commandCenter(navo::ui::Context& c);
  // The status bar (key "workspace-status").
  void workspaceStatusBar(navo::ui::Context& c);

  // The text document in front and its status details, or none.
  const DocumentStatus* statusDocument();
  // The image or terminal in front.
  StatusSupplement statusSupplement();
  // The current folder's branch name and branch label ("main ↓2 ↑1"); empty without a branch.
  std::pair<std::string, std::string> statusBranch();

  // The last frame's fit and header form.
  const StatusFrame& lastFrame() const { return last_; }

 private:
  Application& app_;
  const oskel::theme::Palette* pal_ = nullptr;
  SharedColors colors_{};
  DocumentStatus docStatus_{};  // the details statusDocument answers with, refreshed per call
  navo::ui::Handle statusRow_;
  LocalizedViewText indentTranslation_;
  StatusFrame last_;
  float lastContextWidth_ = 0;
  // The status bar's last fit and the key of what it read (statusFit is taken again when it changes).
  bool fitKnown_ = false;
  uint64_t fitKey_ = 0;
  StatusVisibility fitShown_{};
};

}  // namespace pelko
