// The explorer's file-action prompt over the window and the explorer's context menu of an entry.
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "navo/modules/modules.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/chrome/chrome.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/overlay_list.h"
#include "workbench/files/files.h"
#include "workbench/files/search.h"

namespace pelko {

namespace ui = navo::ui;
namespace vfs = oskel::vfs;

// Builds the entries and acts on the chosen one in the same pass. The file actions only open a
// prompt here; the disk work waits for its confirmation.
void Files::fileMenu(ui::Menu& m, FileWorkspace& ws, const std::string& path) {
  if (app_.busy() || ws.closed) return;
  const bool remote = vfs::IsRemote(path);
  // The folder that new and pasted entries go into: a directory stands for itself, anything else
  // for its parent, so /w/src/a.cpp gives /w/src.
  const std::string folder = ws.tree && ws.tree->IsDir(path) ? path
                             : remote                        ? base::posixpath::Dir(path)
                                                             : base::filepath::Dir(path);
  FileWorkspace* target = &ws;
  for (std::string_view action : {kNewFile, kNewFolder}) {
    // The path is empty because a new entry has no source. The value is always passed, even when
    // empty for the root, so askFileAction does not derive one.
    if (m.Item(app_.tr(action)).Chosen()) askFileAction(target, action, "", folderPrefill(ws.root, folder));
  }
  // No value is given, so the prompt starts with the entry's current relative path, ready to edit.
  if (m.Item(app_.tr("Rename…")).Chosen()) askFileAction(target, kRename, path);
  // The label tells the user which of the two happens: performFileAction removes remote entries
  // outright and hands local ones to the trash.
  if (m.Item(app_.tr(remote ? "Delete permanently…" : "Move to Trash…")).Chosen())
    askFileAction(target, kDelete, path);
  m.Separator();
  if (m.Item(app_.tr("Copy")).Chosen()) copyFiles({path});
  // Reading the clipboard on every menu build would be slow on X11; the paste entry asks when
  // chosen and does nothing when no file sources are there.
  if (m.Item(app_.tr("Paste")).Chosen()) {
    std::vector<std::string> sources = clipboardSources();
    if (!sources.empty()) copyPathsInto(target, sources, folder);
  }
  if (remote) {
    // Upload and download dialogs belong to the remote topic's transfer dialog.
    m.Separator();
  }
  if (m.Item(app_.tr("Copy path")).Chosen()) {
    // A remote entry is copied as its path on the host, without the part that names the remote
    // location.
    std::string text = remote ? oskel::remote::Split(path).path : path;
    if (auto st = clipboard().writeText(text); !st) app_.reportError("Copy path: " + st.error().Message());
  }
  if (m.Item(app_.tr("Copy relative path")).Chosen()) {
    // When no relative path can be made, the clipboard keeps its contents.
    if (auto rel = base::filepath::Rel(ws.root, path)) {
      if (auto st = clipboard().writeText(base::filepath::ToSlash(*rel)); !st)
        app_.reportError("Copy relative path: " + st.error().Message());
    }
  }
  // The remote test comes first, so the entry is not even built for a remote path.
  if (!remote && m.Item(app_.tr("Reveal in file manager")).Chosen()) navo::Shell.ShowItemInFolder(path);
}

// Draws the pending prompt and collects what the user did in run and cancel, which are acted on
// only after the dialog is built.
void Files::filePromptView(ui::Context& c) {
  if (!prompt_) return;
  // The workspace may have gone while the prompt was open; the prompt has nothing to act on then
  // and is dropped.
  FileWorkspace* ws = find(prompt_->root);
  if (ws == nullptr) {
    prompt_.reset();
    return;
  }
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool busy = app_.busy();
  auto display = [](const std::string& p) { return oskel::remote::Display(p); };
  // Buttons act from their click handlers, which run after this pass; Enter in the path field and
  // Escape are read during the pass.
  bool run = false, cancel = false;
  // Refers into prompt_, which therefore must not be reset until the dialog below has been built.
  FilePrompt& p = *prompt_;
  const std::string action = app_.tr(p.action);
  cancel = overlayDialog(
      c, "file-prompt", action, pal, col.chrome,
      [&] {
        ui::Text(c, action).FontSize(20).Bold();
        ui::Text(c, ws->loose ? app_.tr("No folder · choose a file destination") : display(ws->root))
            .FontSize(11)
            .TextColor(col.muted);
        if (p.action == kSaveAs && p.doc) {
          std::string name = p.doc->Untitled() ? p.doc->Name() : base::filepath::Base(p.doc->Path());
          ui::Text(c, app_.tr("Document: ") + name).TextColor(col.muted);
        }
        // The body takes one of three forms: the delete warning, the replace question or the path
        // field. While a plan stands the field is hidden, so the target cannot be edited away from
        // the file the user was asked about.
        if (p.action == kDelete) {
          std::string text =
              vfs::IsRemote(p.path)
                  ? fillPattern(app_.tr("Permanently delete on the remote host: %s"), {display(p.path)})
                  : fillPattern(app_.tr("Move to the system Trash: %s"), {p.path});
          ui::Text(c, text).TextColor(pal.Modified);
          ui::Text(c, app_.tr("Affected buffers must be saved or discarded; stop all external writers before "
                              "confirming."))
              .FontSize(11);
        } else if (p.overwrite) {
          ui::Text(c, app_.tr("Replace existing file: ") + display(p.overwrite->path))
              .TextColor(pal.Modified);
          ui::Text(c, app_.tr("The target will be checked again before saving."))
              .FontSize(11)
              .TextColor(col.muted);
        } else {
          if (!ws->loose) {
            c.Key(std::string_view("file-prompt-path"));
            // Edits the prompt's value in place; runFileAction trims it and turns backslashes into
            // slashes.
            ui::Element input = ui::TextInput(c, &p.value)
                                    .Label(app_.tr("Workspace-relative path"))
                                    .Disabled(busy)
                                    .AutoFocus();
            if (input.Submitted()) run = true;
          }
          if (p.action == kSaveAs && p.doc && !vfs::IsRemote(p.doc->state().Root))
            textButton(c, pal, app_.tr("Browse save path…"), {.disabled = busy}, [this] {
              app_.reportError("Browse save path…: " + std::string(base::kNotSupported.text));
            });
          if (p.action == kRename)
            ui::Text(c, app_.tr("Open buffers and undo history follow the renamed path."))
                .FontSize(11)
                .TextColor(col.muted);
        }
        if (!p.err.empty()) ui::Text(c, p.err).TextColor(pal.Modified);
        ui::Row(c).Gap(8).Children([&] {
          std::string confirm =
              p.overwrite ? app_.tr("Replace file") : fillPattern(app_.tr("Confirm %s"), {action});
          // The handlers capture only this, since they run after the pass, when the locals here
          // are gone and the prompt may have changed.
          textButton(c, pal, confirm, {.primary = true, .disabled = busy}, [this] { runFileAction(); });
          if (p.overwrite)
            textButton(c, pal, app_.tr("Back to path"), {.disabled = busy}, [this] { backToPath(); });
          textButton(c, pal, app_.tr("Cancel file operation"), {.disabled = busy},
                     [this] { cancelFileOperation(); });
        });
      },
      {.width = 560, .maxHeightPercent = 0, .padding = 18, .gap = 12, .radius = 8},
      [&](ui::Element& layer) {
        // Escape is ignored during a job, so the prompt stays to show its error or its replace
        // question.
        return !busy && layer.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape);
      });
  if (busy) return;
  // Cancel wins when Enter and Escape arrive in the same pass. Both calls may change or drop the
  // prompt, so p is not used after this point.
  if (cancel) {
    cancelFileOperation();
  } else if (run) {
    runFileAction();
  }
}

}  // namespace pelko
