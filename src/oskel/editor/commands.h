// The editor commands the workbench runs on the active document's view by dotted id (menus, the
// palette and keybindings). The table is data: each id with the kind of work it needs. `runCommand`
// turns an id and the view's state into that work without touching the document: an edit batch to
// apply as one undo step, a selection to request, an indentation style to adopt, or the undo or
// redo of the document's history. The caller then focuses the view and answers true for every
// known id, whether or not anything changed.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "oskel/editor/lineops.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// The kind of work a command asks of the document.
enum class CommandKind {
  Edit,         // text edits through the history (EditBatch)
  Select,       // a new selection for the view, no text change
  Indentation,  // a new indentation style for the document, no text change
  Undo,         // undo of the document's history
  Redo,         // redo of the document's history
};

struct CommandInfo {
  std::string_view id;
  CommandKind kind;
};

// Every command in the order of the table; `findCommand` answers nullptr for an unknown id.
std::span<const CommandInfo> commandTable();
const CommandInfo* findCommand(std::string_view id);

// The view's state a command reads.
struct CommandContext : EditInput {
  bool readOnly = false;  // the document is locked (a Git operation): every command is refused
};

struct CommandOutcome {
  // False for an unknown id and for every id on a read-only document: the caller answers false
  // and does not focus the view.
  bool known = false;
  CommandKind kind = CommandKind::Edit;
  // Edit: the batch to apply, none when the command has nothing to change.
  std::optional<EditBatch> batch;
  // Select: the selection to request, none when there is nowhere to go (no matching bracket).
  std::optional<Sel> select;
  // Indentation: the style to adopt (the text stays as it is).
  IndentStyle indent;
};

// The work of one command (exact id) on the view's state. Undo and redo are left to the caller
// (kind Undo or Redo); so are focusing the view and applying the outcome.
CommandOutcome runCommand(std::string_view id, const CommandContext& ctx);

}  // namespace oskel::editor
