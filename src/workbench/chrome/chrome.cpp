/*
 * Supplies the window chrome's small shared decisions: which colours views share, when the header
 * turns compact, what the title reads, and which commands the application menu lists.
 */
#include "workbench/chrome/chrome.h"

#include "base/error.h"

namespace pelko {

// Filled by position, so the order here must follow the fields of SharedColors.
SharedColors sharedColorsOf(const oskel::theme::Palette& pal) {
  return {pal.Editor, pal.Chrome, pal.Text, pal.Muted, pal.Accent, pal.Modified};
}

// Falls back to a theme looked up by an empty name while pal_ is unset, so callers always get a
// reference.
const oskel::theme::Palette& Chrome::palette() const {
  return pal_ != nullptr ? *pal_ : oskel::theme::For("", true);
}

// Only the width between the insets counts, and the limit is exclusive: 800 with insets of 100
// each leaves 600, not compact.
bool headerCompact(float width, float insetLeft, float insetRight) {
  return width - insetLeft - insetRight < 600;
}

// The first match wins: active tab, project, loose files, then the product name. The modified dot
// appears only with a tab name.
std::string commandCenterTitle(std::string_view activeTabName, bool modified, std::string_view project,
                               bool hasLooseFiles) {
  if (!activeTabName.empty()) return (modified ? "● " : "") + std::string(activeTabName);
  if (!project.empty()) return std::string(project);
  if (hasLooseFiles) return "Loose files";
  return "PELKO Code";
}

const MenuCommand kApplicationMenu[16] = {
    {"file.new", "New File"},
    {"file.open", "Open Files…"},
    {"file.openFolder", "Open Folder…"},
    {"file.openFolderWindow", "Open Folder in New Window…"},
    {"file.openRecent", "Open Recent…"},
    {"session.source", "Source Files"},
    {"session.loose", "Loose Files"},
    {"view.sessions", "Toggle Sessions"},
    {"file.reveal", "Reveal Active File in Explorer"},
    {"remote.connect", "Connect to Host…"},
    {"remote.openFolder", "Open Remote Folder…"},
    {"remote.connectURL", "Connect via SSH URL…"},
    {"file.settings", "Open Settings"},
    {"file.keybindings", "Open Keyboard Shortcuts"},
    {"go.commands", "Command Palette…"},
    {"session.demo", "Create Demo Sessions"},
};

}  // namespace pelko
