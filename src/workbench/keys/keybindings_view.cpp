// The keybindings panel: the file's text in a plain text area with Apply, Reload, Close and a
// button that opens the file itself in an editor tab.
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/textinput.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;

void Keys::keybindingsView(ui::Context& c) {
  KeyboardState& st = ensureKeys();
  // The panel counts as a text input, so no window-level user binding is registered meanwhile.
  st.focus = KeyPlace::kTextInput;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool busy = app_.busy();
  ui::Column(c).Key(std::string_view("keybindings-panel")).Grow(1).FillWidth().Gap(12).Children([&] {
    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      ui::Text(c, app_.tr("Keyboard Shortcuts")).FontSize(23).Bold().Grow(1);
      ButtonLook look{.height = 26, .fontSize = 12, .disabled = busy};
      textButton(c, pal, app_.tr("Open Keyboard Shortcuts (JSON)"), look, [this] { openKeybindingsJSON(); });
      textButton(c, pal, app_.tr("Apply keybindings"), look, [this] { saveKeybindings(); });
      textButton(c, pal, app_.tr("Reload keybindings"), look, [this] { reloadKeybindingsDraft(); });
      textButton(c, pal, app_.tr("Close keybindings"), look, [this] { closeKeybindings(); });
    });
    ui::Text(c, keybindingsPath()).FontSize(11).TextColor(col.muted).Selectable();
    ui::Text(c, app_.tr("JSONC · key/chord, command, args, when · Ctrl on Windows/Linux, Cmd on macOS"))
        .TextColor(col.muted);
    ui::TextArea(c, &st.draft)
        .Label(app_.tr("Keybindings JSONC"))
        .Font(navo::ui::MonospaceFamily("Consolas"))
        .FontSize(13)
        .Grow(1)
        .MinHeight(180)
        .ReadOnly(busy);
    if (!st.error.empty()) ui::Text(c, st.error).TextColor(col.modified).Selectable();
    // The JSON part of the example is code and stays as it is; only its lead-in is translated.
    ui::Text(c, app_.tr("Example:") +
                    R"( { "key": "ctrl+k s", "command": "file.save", "when": "editorTextFocus" })")
        .FontSize(11)
        .TextColor(col.muted);
    ui::Text(c,
             app_.tr("Use -command to remove a default binding. External saves reload automatically; invalid "
                     "files keep the last valid map."))
        .FontSize(11)
        .TextColor(col.muted);
  });
}

}  // namespace pelko
