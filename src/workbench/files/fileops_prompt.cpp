// The UI-thread half of the explorer's file actions: opening the prompt, the guards that refuse an
// action that could lose work, starting the job, applying its outcome, and documents and image
// tabs following a rename.
#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "navo/modules/modules.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/files/preview.h"

namespace pelko {
namespace {

namespace vfs = oskel::vfs;

// Leaves the value with forward slashes only and no outer blanks: "  src\a.txt " becomes
// "src/a.txt", and a value of blanks alone becomes empty, which runFileAction then refuses for
// every action but Delete.
std::string trimmedSlash(std::string_view value) {
  std::string v(base::TrimSpace(value));
  std::replace(v.begin(), v.end(), '\\', '/');
  return v;
}

// The path moved from below oldPath to below newPath: newPath and the rest behind the old prefix.
std::string movedPath(const std::string& path, const std::string& oldPath, const std::string& newPath) {
  // The path must be oldPath itself or lie below it, as callers check with pathWithin, because
  // only the length of the prefix is used. With oldPath /w/a and newPath /w/b, /w/a/x.txt becomes
  // /w/b/x.txt, and /w/a itself becomes /w/b.
  return newPath + path.substr(oldPath.size());
}

// Callers run this after the document has its new path. A document without a Markdown or SVG
// preview is left as it is.
void cancelBufferPreviews(Application& app, FileWorkspace& ws, const DocumentPtr& doc) {
  if (MarkdownState* md = app.previews().findMarkdown(ws, doc.get())) md->cancel();
  if (SvgState* svg = app.previews().findSVG(ws, doc.get())) svg->cancel();
}

// Removes an image tab from the folder and from every column that shows it; a column left empty
// goes when others remain.
void dropImageTab(FileWorkspace& ws, const ImagePtr& image) {
  // Walks a copy of the column list, since the body may erase the current column from the real
  // one.
  for (const ColumnPtr& col : std::vector<ColumnPtr>(ws.cols.columns)) {
    auto it = std::find(col->images.begin(), col->images.end(), image);
    if (it == col->images.end()) continue;
    if (col->transient == ColumnTab::of(image)) col->transient = {};
    // Read before the erase below. A column that was showing the image falls back to its last
    // remaining image, or to none.
    const bool front = col->image == image;
    col->images.erase(it);
    std::erase(col->order, ColumnTab::of(image));
    if (front) col->image = col->images.empty() ? nullptr : col->images.back();
    // The size check keeps the last column even when it is empty; a locked column stays too.
    if (col->empty() && !col->locked && ws.cols.columns.size() > 1) std::erase(ws.cols.columns, col);
  }
  std::erase(ws.images, image);
  if (ws.activeImage == image) ws.activeImage = nullptr;
}

}  // namespace

// A root marks it busy and makes its open documents read-only while the job runs. An empty root
// only clears the mark: it names no workspace, so finishFileAction makes the documents writable
// again itself.
void Files::lockFileRoot(const std::string& root) {
  fileBusyRoot_ = root;
  app_.setBusyRootsForSearch(root, app_.hunkBusyRoot());
  if (root.empty()) return;
  if (FileWorkspace* ws = find(root)) {
    for (const DocumentPtr& doc : ws->docs) doc->SetReadOnly(true);
  }
}

// Replaces whatever prompt was pending. Without a value the prompt starts from the entry's path
// relative to the root: /w/src/a.cpp below /w gives "src/a.cpp". The value stays empty when there
// is no path, the workspace is loose, or no relative path can be made.
bool Files::askFileAction(FileWorkspace* ws, std::string_view action, std::string_view path,
                          std::optional<std::string> value) {
  if (app_.busy() || ws == nullptr || ws->closed) return false;
  FilePrompt p;
  p.root = ws->root;
  p.action = std::string(action);
  p.path = std::string(path);
  if (value) {
    p.value = *value;
  } else if (!p.path.empty() && !ws->loose) {
    if (auto rel = base::filepath::Rel(ws->root, p.path)) p.value = base::filepath::ToSlash(*rel);
  }
  if (action == kSaveAs) p.doc = ws->active;
  prompt_ = std::move(p);
  return true;
}

// Returns the reason for a refusal, or nothing when the action may start. It is asked at each
// confirmation rather than when the prompt opens, because buffers, terminals and connections can
// change in between.
std::optional<base::Error> Files::fileActionAllowed(const FilePrompt& p) {
  FileWorkspace* ws = find(p.root);
  if (ws == nullptr || ws->closed) return base::Error("workspace closed");
  const bool saveAs = p.action == kSaveAs, del = p.action == kDelete,
             rename = p.action == kRename || p.action == kMove;
  // A loose workspace has no folder to resolve a typed path against, so only a Save as with a path
  // from the system dialog passes.
  if (ws->loose && !(saveAs && !p.nativePath.empty()))
    return base::Error("choose a save path with the system file picker");
  const std::string scope = saveAs && !p.nativeRoot.empty() ? p.nativeRoot : ws->root;
  if (!app_.sshOnline(scope)) return base::Error("reconnect SSH before changing files");
  if (sourcePathLocked(scope) || (!p.path.empty() && sourcePathLocked(p.path)))
    return base::Error("wait for the repository index operation to finish");
  // One save in progress anywhere in the workspace blocks the action, even for a file it does not
  // touch.
  for (const DocumentPtr& doc : ws->docs) {
    if (doc->state().Saving) return base::Error("wait for file saves to finish");
  }
  if (!ws->opening.empty()) return base::Error("wait for files to finish opening");
  if ((rename || del) && app_.runningTerminalIn(ws->root))
    return base::Error("stop workspace terminals before renaming or deleting files");
  // Only Delete refuses unsaved text in this window. A rename may go ahead, since filesRenamed
  // moves the open buffers along with their text.
  if (del) {
    for (const DocumentPtr& doc : ws->docs) {
      if (!doc->Untitled() && pathWithin(doc->Path(), p.path) && documentUnsaved(*doc))
        return base::Error("save or discard affected buffers before deleting");
    }
  }
  // Other windows: no save into the scope, and no unsaved text below a renamed or deleted path.
  std::optional<base::Error> other;
  app_.eachWindow([&](Application& w) {
    if (&w == &app_) return;
    for (const auto& [key, space] : w.files().workspaces()) {
      if (space->closed) continue;
      for (const DocumentPtr& doc : space->docs) {
        if (doc->Untitled()) continue;
        if (doc->state().Saving && sourcecontrol::SameScope(scope, doc->Path()))
          other = base::Error("wait for file saves in other windows");
        // Rename is refused here as well as Delete, because filesRenamed relocates only the
        // documents of this window's workspace; a buffer elsewhere would keep the old path.
        if ((del || rename) && !p.path.empty() && pathWithin(doc->Path(), p.path) && documentUnsaved(*doc))
          other = base::Error("save affected buffers in other windows first");
      }
    }
  });
  return other;
}

// Each refusal is put in the prompt's err and leaves the prompt open. Replacing a file takes two
// runs: the first carries no plan and comes back with one, the second carries that plan and
// writes.
void Files::runFileAction() {
  if (app_.busy() || !prompt_) return;
  FilePrompt& p = *prompt_;
  if (auto refused = fileActionAllowed(p)) {
    p.err = refused->Message();
    return;
  }
  // The guard above has just found this workspace, so the lookup cannot be null here.
  FileWorkspace& ws = *find(p.root);
  p.value = trimmedSlash(p.value);
  if (p.action != kDelete && p.value.empty()) {
    p.err = "Enter a workspace-relative path.";
    return;
  }
  FileActionRequest req;
  req.action = p.action;
  req.root = ws.root;
  req.path = p.path;
  req.value = p.value;
  req.nativePath = p.nativePath;
  req.nativeRoot = p.nativeRoot;
  req.nativeValue = p.nativeValue;
  req.overwrite = p.overwrite;
  req.trash = trash_ ? trash_ : [](const std::string& path) { return navo::Shell.TrashItem(path); };
  if (p.action == kSaveAs) {
    DocumentPtr primary = p.doc ? p.doc->Primary() : nullptr;
    // The document may have been closed since the prompt opened, so its membership is checked
    // again.
    if (!primary || !ws.containsDocument(primary.get())) {
      p.err = "No document to save";
      return;
    }
    // Exported on the UI thread, so the job works on the request and never reads the live
    // document.
    req.save = primary->ExportSave();
    // Gathers the open paths of all windows, for performFileAction to refuse replacing one of
    // them. Views sharing the buffer being saved are left out, or they would block a save onto
    // their own file.
    app_.eachWindow([&](Application& w) {
      for (const auto& [key, space] : w.files().workspaces()) {
        for (const DocumentPtr& doc : space->docs) {
          if (!doc->Untitled() && !doc->SameBuffer(primary.get()))
            req.openElsewhere.insert(fileIdentity(doc->Path()));
        }
      }
    });
  }
  startFileAction(p, std::move(req));
}

// The job keeps its own copy of the prompt, because the window's prompt may be cancelled or
// replaced before the outcome arrives.
void Files::startFileAction(const FilePrompt& asked, FileActionRequest req) {
  lockFileRoot(req.root);
  // Tells the completion whether this object still exists; it has to be tested before any member
  // is used.
  std::weak_ptr<Notifier> alive = notifier_;
  app_.job(asked.action + "…",
           [this, alive, asked,
            req = std::move(req)](std::stop_token) mutable -> base::Result<std::function<void()>> {
             // A failed action travels inside the outcome, not as a failed job result, so
             // finishFileAction also runs then and releases the lock.
             FileActionOutcome out = performFileAction(req);
             return std::function<void()>([this, alive, asked, out = std::move(out)]() mutable {
               if (alive.expired()) return;
               finishFileAction(asked, std::move(out));
             });
           });
}

// Unlocks first, so that each early return below leaves the documents editable.
void Files::finishFileAction(const FilePrompt& asked, FileActionOutcome out) {
  lockFileRoot("");
  FileWorkspace* ws = find(asked.root);
  if (ws != nullptr) {
    for (const DocumentPtr& doc : ws->docs) doc->SetReadOnly(false);
  }
  // The window's prompt, when it is still the one that asked.
  FilePrompt* still =
      prompt_ && prompt_->root == asked.root && prompt_->action == asked.action && prompt_->path == asked.path
          ? &*prompt_
          : nullptr;
  // Nothing has been written yet. The plan turns the prompt into a replace question, and the next
  // confirmation sends it back to the job.
  if (!out.err && out.plan) {
    if (still != nullptr) {
      still->overwrite = out.plan;
      still->err.clear();
    }
    return;
  }
  if (out.err) {
    std::string message = out.err->Message();
    if (still != nullptr) {
      // The plan's digest may no longer match the target, so the next attempt has to make a new
      // one.
      still->overwrite.reset();
      still->err = message;
    }
    app_.reportError(asked.action + ": " + message);
    // A failed action can still have changed the disk, for example when Save as created the new
    // file and the write then failed.
    if (ws != nullptr && !ws->closed) {
      for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) checkDisk(*ws, doc, false);
    }
    return;
  }
  if (ws == nullptr || ws->closed) {
    if (still != nullptr) prompt_.reset();
    app_.setStatus(asked.action + " complete");
    return;
  }
  if (asked.action == kRename || asked.action == kMove) {
    filesRenamed(*ws, out.source, out.target);
    // A moved entry is selected in the explorer at its new place.
    if (asked.action == kMove) ws->revealPath = out.target;
  } else if (asked.action == kSaveAs && asked.doc && out.saved) {
    DocumentPtr doc = asked.doc->Primary();
    if (doc && ws->containsDocument(doc.get())) {
      // The order matters: the watch on the old path is dropped while the document still reports
      // it, and retarget follows Relocate so that it sees the new path.
      if (ws->tree) ws->tree->Unwatch(doc->Path());
      doc->Relocate(out.writeRoot, out.target);
      ws->docs.retarget(doc.get());
      doc->Saved(*out.saved);
      if (ws->tree) ws->tree->Watch(out.target);
      cancelBufferPreviews(app_, *ws, doc);
    }
  } else if (asked.action == kDelete) {
    // Both loops walk copies, because closing a tab removes it from the workspace's own list.
    for (const ImagePtr& image : std::vector<ImagePtr>(ws->images)) {
      if (pathWithin(image->path, out.source)) dropImageTab(*ws, image);
    }
    for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) {
      if (!doc->Untitled() && pathWithin(doc->Path(), out.source)) app_.columns().discardFile(*ws, doc);
    }
  }
  if (ws->tree) ws->tree->Refresh();
  ws->stale = true;
  app_.scheduleSearch(ws->root);
  auto expand = [&](const std::string& folder) {
    ws->outline.Open.Add(folder);
    if (ws->tree) ws->tree->Load(folder);
  };
  if (asked.action == kNewFile) {
    openFile(ws, out.target);
  } else if (asked.action == kNewFolder) {
    expand(out.target);
  }
  // Opens every folder from the target's parent up to the root: for /w/a/b/c.txt below /w these
  // are /w/a/b, /w/a and /w. A target outside the root stops at the first check, and Delete has no
  // target.
  if (!out.target.empty() && !ws->loose) {
    for (std::string dir = base::filepath::Dir(out.target);; dir = base::filepath::Dir(dir)) {
      if (!pathWithin(dir, ws->root)) break;
      expand(dir);
      if (dir == ws->root) break;
    }
  }
  for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) checkDisk(*ws, doc, false);
  if (still != nullptr) prompt_.reset();
  app_.setStatus(asked.action + " complete");
  app_.columns().scheduleFileLayout(*ws);
}

// Handles a renamed file and everything below a renamed folder alike. Each watch is removed under
// the old path and set again under the new one, so the path must not change before Unwatch.
void Files::filesRenamed(FileWorkspace& ws, const std::string& oldPath, const std::string& newPath) {
  for (const ImagePtr& image : ws.images) {
    if (!pathWithin(image->path, oldPath)) continue;
    if (ws.tree) ws.tree->Unwatch(image->path);
    image->path = movedPath(image->path, oldPath, newPath);
    image->shown.Mark();
    // Its decoded bitmap is dropped; the tab decodes the file under its new name when drawn.
    image->bitmap = false;
    if (ws.tree) ws.tree->Watch(image->path);
  }
  for (const DocumentPtr& doc : ws.docs) {
    if (doc->Untitled() || !pathWithin(doc->Path(), oldPath)) continue;
    if (ws.tree) ws.tree->Unwatch(doc->Path());
    doc->Relocate(ws.root, movedPath(doc->Path(), oldPath, newPath));
    ws.docs.retarget(doc.get());
    if (ws.tree) ws.tree->Watch(doc->Path());
    cancelBufferPreviews(app_, ws, doc);
  }
  if (ws.tree) ws.tree->Refresh();
  ws.stale = true;
  app_.columns().scheduleFileLayout(ws);
}

// Keeps the typed value, so the path field returns with it. Without the plan, the next
// confirmation examines the target afresh.
void Files::backToPath() {
  if (!prompt_) return;
  prompt_->overwrite.reset();
  prompt_->err.clear();
}

// Drops the prompt but does not stop a job already started; finishFileAction still applies that
// outcome to the workspace.
void Files::cancelFileOperation() {
  if (app_.keys().commandMacroRunning()) {
    app_.keys().cancelCommandMacro();
    app_.setStatus("Command macro canceled");
  }
  prompt_.reset();
}

}  // namespace pelko
