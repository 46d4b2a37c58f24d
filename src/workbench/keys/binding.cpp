// The command of a key binding or of a macro step: own commands and their VS Code aliases through
// runCommand, and the few VS Code commands that take arguments or act on the explorer.
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "navo/transfer/transfer.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

// Turns one command name with optional JSON arguments into an action on the application.
// runBinding is the entry: it tries the names that need arguments or an explorer entry first, and
// hands the rest to the application's command table after alias translation. openBindingFile and
// bindingExplorerAction check their preconditions, then use the two free functions, which derive a
// path or a prefill from the workspace root. The bool results tell whether the step went through.
base::Result<std::string> resolveBindingPath(std::string_view value, std::string_view root,
                                             const std::function<base::Result<std::string>()>& home) {
  std::string path(value);
  if (value.starts_with("file://")) {
    navo::transfer::Data data = TRY(navo::transfer::URLData(value));
    std::vector<std::string> files = TRY(data.Files());
    if (files.size() != 1) return base::Fail("vscode.open requires a local file URI");
    // A file URI stands for exactly one path here; it still passes through the normalising at the
    // end.
    path = files[0];
  } else if (value.size() >= 2 && value.starts_with("~/") && !oskel::remote::Is(root)) {
    // home is called only in this branch, so its failure cannot affect other paths. With home
    // /home/u, "~/notes/a.md" becomes /home/u/notes/a.md.
    std::string dir = TRY(home());
    path = base::filepath::Join(dir, value.substr(2));
  } else if (!base::filepath::IsAbs(value) && !oskel::remote::Is(value)) {
    path = base::filepath::Join(root, base::filepath::FromSlash(value));
  }
  // Remote locations return here, so the Clean below only sees local paths.
  if (oskel::remote::Is(path)) {
    auto split = oskel::remote::Split(path);
    return oskel::remote::Path(split.host, split.path);
  }
  return base::filepath::Clean(path);
}

base::Result<std::string> explorerPrefill(std::string_view root, std::string_view selected,
                                          bool selectedIsDir) {
  if (selected.empty()) return std::string();
  std::string folder = selectedIsDir ? std::string(selected) : base::filepath::Dir(selected);
  // Without this check an entry directly under the root would give "./" instead of an empty
  // prefill. With root /p, the file /p/src/a.cpp gives "src/", and /p/a.cpp gives nothing.
  if (base::filepath::Clean(folder) == base::filepath::Clean(root)) return std::string();
  std::string rel = TRY(base::filepath::Rel(root, folder));
  return base::filepath::ToSlash(rel) + "/";
}

bool Keys::runBinding(std::string_view name, const std::optional<std::string>& args, KeyPlace place) {
  if (name == "runCommands") return startCommandMacro(args.value_or(""), place);
  if (name == "vscode.open") return openBindingFile(args);
  if (name == "editor.action.indentUsingSpaces") {
    app_.prefs().ensureSettings();
    // True means only that the palette opened; the choice of indentation is still the user's.
    if (auto st = app_.openCommandPalette(">Indent Using "); !st) {
      app_.reportError("Keybinding: " + st.error().Message());
      return false;
    }
    return true;
  }
  if (name == "deleteFile" || name == "moveFileToTrash" || name == "renameFile" ||
      name == "explorer.newFile" || name == "explorer.newFolder")
    return bindingExplorerAction(name);
  if (name == "type" || name == "workbench.action.terminal.sendSequence") {
    std::string text;
    auto doc = base::ParseJson(args.value_or(""));
    // Absent arguments were parsed as empty text, so they end in the error report below, as does
    // JSON that is not an object.
    base::Status read = doc ? (doc->is_object() ? base::Read(*doc, "text", text)
                                                : base::Status(base::Fail("json: expected an object")))
                            : base::Status(base::Fail(doc.error()));
    if (!read) {
      app_.reportError("Keybinding: " + read.error().Message());
      return false;
    }
    if (text.empty()) return true;
    const bool type = name == "type";
    // "type" follows the place of the key, while sendSequence goes to the current terminal from
    // any place. A refused insertion does not fall through to the terminal.
    if (type && place == KeyPlace::kEditorText && !app_.busy() && app_.documentTextTargetShown()) {
      if (app_.insertIntoActiveDocument(text)) return true;
    } else if ((type && place == KeyPlace::kTerminal) || !type) {
      if (app_.sendToCurrentTerminal(text)) return true;
    }
    app_.reportError("Keybinding text target is unavailable or read-only");
    return false;
  }
  const std::string id = app_.translateCommand(name);
  // Taken before the run so that a failure the command reports itself shows as a changed count: 4
  // before and 5 after gives false without a second message.
  const uint64_t before = app_.failures();
  if (!app_.commands().commandAvailable(id)) {
    app_.reportError("Keybinding command unavailable: " + std::string(name));
    return false;
  }
  base::Status ran = app_.commands().runCommand(id);
  if (!ran) {
    if (app_.failures() == before) app_.reportError("Keybinding command unavailable: " + std::string(name));
    return false;
  }
  // A command can return success and still have reported a failure; that counts as failed too.
  return app_.failures() == before;
}

bool Keys::openBindingFile(const std::optional<std::string>& args) {
  auto doc = base::ParseJson(args.value_or(""));
  if (!doc || !doc->is_string() || doc->get<std::string>().empty()) {
    app_.reportError("vscode.open needs a file path as args");
    return false;
  }
  const std::string root = app_.workspaceRoot();
  if (root.empty()) {
    app_.reportError("vscode.open needs an open workspace");
    return false;
  }
  auto path = resolveBindingPath(doc->get<std::string>(), root, [] { return base::HomeDir(); });
  if (!path) {
    app_.reportError(path.error().Message());
    return false;
  }
  // The result of opening is not checked, so true means the path was resolved and handed over.
  app_.openFileInWorkspace(*path);
  return true;
}

bool Keys::bindingExplorerAction(std::string_view name) {
  if (app_.workspaceRoot().empty() || app_.busy()) {
    app_.reportError("Explorer action needs an available workspace");
    return false;
  }
  const bool create = name == "explorer.newFile" || name == "explorer.newFolder";
  std::string selected = app_.explorerSelection();
  // Creating works without a selection and then starts with an empty prefill; renaming and
  // deleting need a target.
  if (!create && selected.empty()) {
    app_.reportError("Choose an Explorer entry first");
    return false;
  }
  std::string prefill;
  if (create && !selected.empty()) {
    std::string root = app_.workspaceRoot();
    auto value = explorerPrefill(root, selected, app_.workspaceIsDir(selected));
    if (!value) {
      app_.reportError(value.error().Message());
      return false;
    }
    prefill = std::move(*value);
  }
  // Both deleteFile and moveFileToTrash reach the last case. A name added to the list in
  // runBinding needs its own case here, or it would ask for a deletion.
  std::string action = name == "explorer.newFile"     ? "New file"
                       : name == "explorer.newFolder" ? "New folder"
                       : name == "renameFile"         ? "Rename"
                                                      : "Delete";
  return app_.askFileAction(action, create ? std::string() : selected, prefill);
}

}  // namespace pelko
