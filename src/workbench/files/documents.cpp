// Opening, saving and re-checking documents. Every read and write runs on a background task of
// its own and posts its completion; the per-path `opening` set, the per-document Saving flag and
// the per-document `checking` set keep at most one open per path, one save and one disk read per
// document in flight. A save is prepared with the digest of the bytes last read, so a file changed
// outside is never overwritten.
#include <algorithm>

#include "base/path.h"
#include "oskel/editor/editor.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/files/local_path.h"

namespace pelko {

namespace {

// The primary view of a document's buffer (itself when it has none).
DocumentPtr primaryOf(const DocumentPtr& doc) {
  if (!doc) return nullptr;
  DocumentPtr p = doc->Primary();
  return p ? p : doc;
}

bool holds(const FileWorkspace& ws, const DocumentPtr& doc) {
  return std::any_of(ws.docs.begin(), ws.docs.end(), [&](const DocumentPtr& d) { return d == doc; });
}

}  // namespace

void Files::background(std::function<void()> work) {
  std::lock_guard lock(tasksMu_);
  // Finished tasks are joined here, on the UI thread, so the list stays as long as the work in
  // flight.
  std::erase_if(tasks_, [](Task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({done, std::jthread([done, work = std::move(work)] {
                      work();
                      done->store(true);
                    })});
}

bool Files::ioBusy() const { return inFlight_ > 0; }

bool Files::sourcePathLocked(const std::string& path) { return app_.sourcePathLocked(path); }

// ---- opening ----

void Files::openFileRoot(FileWorkspace* ws, const std::string& path, const std::string& root, bool preview) {
  if (ws == nullptr || ws->closed) {
    app_.reportError("Open: workspace closed");
    return;
  }
  if (sourcePathLocked(path)) {
    app_.reportError("Wait for the SCM index operation to finish.");
    return;
  }
  // Images open as image tabs.
  if (oskel::imageview::IsImage(path)) {
    openImageRoot(*ws, path, root, preview);
    // A preview leaves the keys with the list it was opened from.
    if (preview) keepExplorerFocus(*ws);
    return;
  }
  Columns& cols = app_.columns();
  cols.cancelLayoutRestore(*ws);
  ColumnPtr col = cols.imageOpenColumn(*ws);
  std::shared_ptr<PreviewOpen> pending = cols.beginPreviewOpen(col, path, preview);
  app_.prefs().closeSettings();
  app_.keys().closeKeybindings();

  // A buffer already open: a view of it shows in the target column.
  for (const DocumentPtr& doc : ws->docs) {
    if (doc->Path() != path) continue;
    bool inColumn = col && std::any_of(col->tabs.begin(), col->tabs.end(),
                                       [&](const DocumentPtr& t) { return t->SameBuffer(doc.get()); });
    DocumentPtr view = cols.showDocumentIn(*ws, col, doc, true);
    if (!col) col = ws->cols.currentColumn();
    if (preview && !inColumn) {
      cols.finishPreviewOpen(*ws, col, ColumnTab::of(view), pending);
    } else if (!preview && col && col->transient == ColumnTab::of(view)) {
      col->transient = {};
      cols.scheduleFileLayout(*ws);
    }
    finishOpen(*ws, path, view);
    if (view) view->Focus();
    if (preview) keepExplorerFocus(*ws);
    app_.showFileView();
    return;
  }

  // One read per path: a second open meanwhile does nothing.
  if (ws->opening.contains(path)) return;
  ws->opening.insert(path);
  ColumnPtr noted = ws->cols.currentColumn();
  app_.showFileView();
  ++inFlight_;
  const std::string wsRoot = ws->root;
  const std::string docRoot = root.empty() ? wsRoot : root;
  const bool checkLocal = !root.empty();
  auto notifier = notifier_;
  background([this, notifier, wsRoot, docRoot, checkLocal, path, col, pending, noted, preview] {
    base::Result<DocumentPtr> opened = std::unexpected(base::Error("not opened"));
    base::Status valid = checkLocal ? validateLocalFile(path) : base::Ok();
    if (!valid) {
      opened = std::unexpected(valid.error());
    } else {
      // The document asks for a frame when its highlighting or marks change.
      opened = oskel::editor::Open(docRoot, path, [notifier] {
        std::lock_guard lock(notifier->mu);
        if (notifier->app != nullptr) notifier->app->post([] {});
      });
    }
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, wsRoot, path, col, pending, noted, preview, opened = std::move(opened)] {
      --inFlight_;
      Columns& cols = app_.columns();
      FileWorkspace* ws = find(wsRoot);
      if (ws != nullptr) ws->opening.erase(path);
      DocumentPtr doc = opened ? *opened : nullptr;
      // A closed workspace takes nothing: the document read is closed again.
      if (ws == nullptr || ws->closed) {
        if (doc) doc->Close();
        return;
      }
      // A later preview open of the column replaced this one.
      if (pending && col && col->previewPending != pending) {
        ws->afterOpen.erase(path);
        if (doc) doc->Close();
        return;
      }
      if (!opened) {
        if (col && pending && col->previewPending == pending) col->previewPending = nullptr;
        app_.reportError("Open: " + opened.error().Message());
        return;
      }
      ColumnPtr target = col;
      if (target && !ws->cols.contains(target.get())) {
        doc->Close();
        ws->afterOpen.erase(path);
        app_.reportError("Open canceled: target editor column closed");
        return;
      }
      if (!target && !ws->cols.columns.empty()) target = ws->cols.columns.front();
      // A preview that was not made a kept open meanwhile leaves the keys with the explorer or
      // the search results when they have them, so the arrow keys go on through the list.
      const bool keepList =
          preview && (!pending || !pending->keep) && ws == current() && previewListFocused();
      ws->docs.push_back(doc);
      bool sameColumn = ws->cols.currentColumn() == noted;
      DocumentPtr view = cols.showDocumentIn(*ws, target, doc, sameColumn);
      if (!target) target = ws->cols.currentColumn();
      ws->active = view ? view : doc;
      cols.finishPreviewOpen(*ws, target, ColumnTab::of(view ? view : doc), pending);
      finishOpen(*ws, path, view ? view : doc);
      if (!sameColumn && view) view->ClearFocus();
      if (keepList) keepExplorerFocus(*ws);
      if (ws->tree) ws->tree->Watch(path);
      std::string rel = ws->tree && !ws->loose ? ws->tree->Rel(path) : path;
      app_.setStatus("Opened " + rel);
    });
  });
}

void Files::finishOpen(FileWorkspace& ws, const std::string& path, const DocumentPtr& doc) {
  auto it = ws.afterOpen.find(path);
  if (it == ws.afterOpen.end()) return;
  auto fn = std::move(it->second);
  ws.afterOpen.erase(it);
  if (fn) fn(doc);
}

// ---- saving ----

void Files::saveFile(FileWorkspace& ws, const DocumentPtr& given) {
  DocumentPtr doc = primaryOf(given);
  if (!doc || doc->state().Saving) return;
  if (ws.root == hunkBusyRoot_ || ws.root == fileBusyRoot_) return;
  if (!doc->Untitled() && sourcePathLocked(doc->Path())) return;
  if (doc->Untitled()) {
    app_.columns().queueUntitledSave(ws, doc);
    return;
  }
  auto req = doc->PrepareSave();
  if (!req) {
    app_.reportError(req.error().Message());
    return;
  }
  doc->state().Saving = true;
  ++inFlight_;
  const std::string wsRoot = ws.root;
  auto notifier = notifier_;
  std::weak_ptr<oskel::editor::Document> weak = doc;
  background([this, notifier, wsRoot, weak, req = std::move(*req)] {
    base::Status st = oskel::editor::WriteSave(req);
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, wsRoot, weak, req, st] {
      --inFlight_;
      DocumentPtr doc = weak.lock();
      if (!doc) return;
      // A save that was already writing finishes its bookkeeping even when the workspace closed.
      doc->state().Saving = false;
      FileWorkspace* ws = find(wsRoot);
      if (!st) {
        app_.reportError("Save: " + st.error().Message());
      } else {
        doc->Saved(req);
        std::string rel = ws != nullptr && ws->tree && !ws->loose ? ws->tree->Rel(doc->Path()) : doc->Path();
        app_.setStatus("Saved " + rel);
      }
      if (ws != nullptr) checkDisk(*ws, doc, false);
    });
  });
}

// ---- re-checking ----

void Files::checkDisk(FileWorkspace& ws, const DocumentPtr& given, bool force) {
  DocumentPtr doc = primaryOf(given);
  if (!doc || doc->Untitled() || ws.closed || !holds(ws, doc)) return;
  const oskel::editor::Document* key = doc.get();
  if (ws.root == fileBusyRoot_ || sourcePathLocked(doc->Path())) {
    ws.checkAgain.insert(key);
    return;
  }
  if (ws.checking.contains(key)) {
    ws.checkAgain.insert(key);
    return;
  }
  ws.checking.insert(key);
  ++inFlight_;
  const uint64_t version = doc->Version();
  const std::string digest = doc->DiskFingerprint();
  const std::string root = doc->state().Root;
  const std::string path = doc->Path();
  const std::string physical = doc->DiskPath();
  const std::string wsRoot = ws.root;
  auto notifier = notifier_;
  std::weak_ptr<oskel::editor::Document> weak = doc;
  background([this, notifier, wsRoot, weak, key, version, digest, root, path, physical, force] {
    base::Result<std::string> data = oskel::editor::ReadDisk(root, path, physical);
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, wsRoot, weak, key, version, digest, path, force, data = std::move(data)] {
      --inFlight_;
      FileWorkspace* ws = find(wsRoot);
      if (ws != nullptr) ws->checking.erase(key);
      DocumentPtr doc = weak.lock();
      if (ws == nullptr || ws->closed || !doc || !holds(*ws, doc)) return;
      if (sourcePathLocked(path)) {
        ws->checkAgain.insert(key);
        return;
      }
      bool stale = doc->Path() != path || doc->Version() != version || doc->DiskFingerprint() != digest;
      if (stale) {
        if (force) app_.setStatus("Reload cancelled: buffer changed while reading.");
        ws->checkAgain.insert(key);
      } else {
        std::optional<base::Error> readErr;
        std::string_view bytes;
        if (data) {
          bytes = *data;
        } else {
          readErr = data.error();
        }
        if (base::Status st = doc->ObserveDisk(bytes, readErr, force); !st)
          app_.reportError("Disk: " + st.error().Message());
      }
      if (ws->checkAgain.erase(key) > 0) checkDisk(*ws, doc, false);
    });
  });
}

}  // namespace pelko
