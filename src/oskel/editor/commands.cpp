/*
 * Maps a command id to the work it asks for. findCommand looks the id up in a fixed table that
 * gives its kind; runCommand then picks the branch for that id and passes the view's state to a
 * line operation or selection helper, or names an indentation style. No state is kept between
 * calls, and the caller applies the outcome. Apart from undo and redo, a command needs both a
 * table row and a branch: the row makes it known, the branch fills in its work.
 */
#include "oskel/editor/commands.h"

#include <array>

#include "oskel/editor/transforms.h"

namespace oskel::editor {
namespace {

// The size must follow the rows: too many fail to compile, while too few leave entries with an
// empty id that findCommand("") would match.
constexpr std::array<CommandInfo, 21> kCommands = {{
    {"sel.line", CommandKind::Select},
    {"edit.undo", CommandKind::Undo},
    {"edit.redo", CommandKind::Redo},
    {"go.bracket", CommandKind::Select},
    {"sel.moveUp", CommandKind::Edit},
    {"sel.moveDown", CommandKind::Edit},
    {"sel.copyUp", CommandKind::Edit},
    {"sel.copyDown", CommandKind::Edit},
    {"sel.indent", CommandKind::Edit},
    {"sel.outdent", CommandKind::Edit},
    {"sel.comment", CommandKind::Edit},
    {"sel.sortAsc", CommandKind::Edit},
    {"sel.sortDesc", CommandKind::Edit},
    {"sel.indent2", CommandKind::Indentation},
    {"sel.indent4", CommandKind::Indentation},
    {"sel.indent8", CommandKind::Indentation},
    {"sel.indentTabs", CommandKind::Indentation},
    {"sel.camelCase", CommandKind::Edit},
    {"sel.lineAbove", CommandKind::Edit},
    {"sel.lineBelow", CommandKind::Edit},
    {"sel.deleteLine", CommandKind::Edit},
}};

}  // namespace

std::span<const CommandInfo> commandTable() { return kCommands; }

const CommandInfo* findCommand(std::string_view id) {
  for (const CommandInfo& c : kCommands) {
    // Points into the static table, so the pointer stays valid for the whole run.
    if (c.id == id) return &c;
  }
  return nullptr;
}

CommandOutcome runCommand(std::string_view id, const CommandContext& ctx) {
  CommandOutcome out;
  const CommandInfo* info = findCommand(id);
  // Comes before `known` is set, so a locked document refuses undo and redo too.
  if (ctx.readOnly || info == nullptr) return out;
  out.known = true;
  out.kind = info->kind;
  const auto& snap = ctx.snap;
  if (id == "sel.line") {
    out.select = selectLines(snap, ctx.sel);
  } else if (id == "go.bracket") {
    out.select = goToBracket(snap, ctx.sel);
  } else if (id == "sel.moveUp" || id == "sel.moveDown") {
    out.batch = moveLines(ctx, id == "sel.moveDown");
  } else if (id == "sel.copyUp" || id == "sel.copyDown") {
    out.batch = copyLines(ctx, id == "sel.copyDown");
  } else if (id == "sel.indent" || id == "sel.outdent") {
    out.batch = indentLines(ctx, id == "sel.outdent");
  } else if (id == "sel.comment") {
    out.batch = toggleComment(ctx);
  } else if (id == "sel.sortAsc" || id == "sel.sortDesc") {
    out.batch = sortLines(snap, ctx.sel, id == "sel.sortDesc");
  } else if (id == "sel.indent2") {
    out.indent = IndentStyle{false, 2};
  } else if (id == "sel.indent4") {
    out.indent = IndentStyle{false, 4};
  } else if (id == "sel.indent8") {
    out.indent = IndentStyle{false, 8};
  } else if (id == "sel.indentTabs") {
    // Keeps the current size: a style of 2 spaces becomes tabs of size 2.
    out.indent = IndentStyle{true, ctx.indent.size};
  } else if (id == "sel.camelCase") {
    out.batch = camelCase(snap, ctx.sel);
  } else if (id == "sel.lineAbove" || id == "sel.lineBelow") {
    // The flag is true for the first id of the pair here, unlike the pairs above, where it marks
    // the second.
    out.batch = insertLine(ctx, id == "sel.lineAbove");
  } else if (id == "sel.deleteLine") {
    out.batch = deleteLines(ctx);
  }
  // Undo and redo match no branch and leave with just their kind set.
  return out;
}

}  // namespace oskel::editor
