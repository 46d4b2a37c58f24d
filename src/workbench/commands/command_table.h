// The command table's fixed data and the small pure functions around it: the 142 rows (id,
// English label, default accelerator) in table order, the VS Code alias table and its reverse
// index, the key caps of an accelerator text and the palette's category words and titles.
//
// Everything here is immutable after first use and safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One row of the static table: a stable id ("category.name"), the English label and the default
// accelerator ("Shift+CmdOrCtrl+S"; empty for none).
struct CommandRow {
  std::string_view id;
  std::string_view label;
  std::string_view accel;
};

// The 142 rows in table order: 108 window rows, 21 editor rows, 4 themes, 3 appearances, 6
// languages.
const std::vector<CommandRow>& commandRows();
// The position of the id among commandRows(), or -1.
int commandRowIndex(std::string_view id);
// Whether the id names one of the 21 editor rows (run on the active text document).
bool isEditorCommand(std::string_view id);

// One command of a window's table. `available` empty means always available.
struct Command {
  std::string id;
  std::string label;
  std::string accel;
  std::function<void()> run;
  std::function<bool()> available;

  bool enabled() const { return !available || available(); }
};

// ---- aliases ----

// The VS Code id → command id pairs (90 of them, over 79 commands).
struct CommandAlias {
  std::string_view alias;
  std::string_view command;
};
const std::vector<CommandAlias>& commandAliases();
// The command an alias names; the text unchanged when it is no alias.
std::string_view resolveAlias(std::string_view name);
// The command's names: the id itself followed by its aliases sorted byte by byte, or just the id
// when it has none (an alias equal to its command appears twice).
std::vector<std::string> commandNames(std::string_view id);

// ---- key caps ----

// The key caps of an accelerator text: "Ctrl", "Alt", "Shift", "Win" as switched on, in that
// order, then always the key (empty when there is none). "Return" shows as "Enter", "Escape" as
// "Esc"; an empty text gives no caps.
std::vector<std::string> accelCaps(std::string_view accel);
// The caps of a shortcut text whose strokes are separated by blanks (a chord): one list per
// stroke, each split by accelCaps.
std::vector<std::vector<std::string>> chordCaps(std::string_view keys);

// ---- titles ----

// The English category word of an id: "File", "Edit", "Selection", "Go", "View", "Git",
// "Remote", "Session", "Review", "Theme" for "view.theme." and "view.appearance." ids; empty for
// another prefix.
std::string_view commandCategory(std::string_view id);
// The English title: category, ": ", label.
std::string commandTitle(std::string_view id, std::string_view label);

}  // namespace pelko
