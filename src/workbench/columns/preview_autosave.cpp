// Preview (transient) tabs that the next single-click open replaces, and auto save one second
// after a document's last change, timed by the window's clock.
#include <algorithm>

#include "workbench/app/application.h"
#include "workbench/columns/columns.h"

namespace pelko {

using namespace std::chrono_literals;

// ---- preview tabs ----

std::shared_ptr<PreviewOpen> Columns::beginPreviewOpen(const ColumnPtr& col, const std::string& path,
                                                       bool preview) {
  if (!col) return nullptr;
  if (!col->previewPending || col->previewPending->path != path) {
    col->previewPending = preview ? std::make_shared<PreviewOpen>(PreviewOpen{.path = path}) : nullptr;
  } else if (!preview) {
    col->previewPending->keep = true;
  }
  return col->previewPending;
}

void Columns::keepEditedPreviews(FolderWorkspace& ws) {
  for (const auto& col : ws.cols.columns) {
    const DocumentPtr& doc = col->transient.doc;
    if (!doc) continue;
    if (doc->Dirty() || doc->state().Saving || ws.pendingClose) keepPreviewTab(ws, col, col->transient);
  }
}

void Columns::finishPreviewOpen(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab,
                                const std::shared_ptr<PreviewOpen>& pending) {
  if (!col || tab.empty()) return;
  if (!pending || pending->keep) {
    if (col->transient == tab) {
      col->transient = {};
      scheduleFileLayout(ws);
    }
    if (pending && col->previewPending == pending) col->previewPending = nullptr;
    return;
  }
  if (col->previewPending != pending) return;  // a newer open of the column superseded it
  col->previewPending = nullptr;
  keepEditedPreviews(ws);
  if (tab.doc && (tab.doc->Dirty() || tab.doc->state().Saving)) return;
  ColumnTab old = col->transient;
  if (old == tab) return;
  col->transient = tab;
  int64_t at = old.empty() ? -1 : col->indexOf(old);
  if (at >= 0) {
    if (old.doc) {
      if (ws.cols.viewCount(*old.doc) < 2) {
        discardFile(ws, old.doc);
      } else {
        releaseColumnView(ws, col, old.doc);
      }
    } else if (old.image) {
      std::erase(col->images, old.image);
      std::erase(ws.images, old.image);
      if (col->image == old.image) col->image = nullptr;
    } else if (old.diff) {
      std::erase(col->diffs, old.diff);
      if (col->diff == old.diff) {
        col->diff = nullptr;
        col->diffActive = false;
      }
    }
    col->placeTab(tab, at);
    col->selectTab(tab);
  }
  scheduleFileLayout(ws);
}

base::Result<DocumentPtr> Columns::openFilePreview(FolderWorkspace& ws, const std::string& path,
                                                   bool preview) {
  ColumnPtr col = fileOpenColumn(ws);
  auto pending = beginPreviewOpen(col, path, preview);
  DocumentPtr view = TRY(openFile(ws, path));
  // The open may have made the first column.
  if (!col) {
    col = ws.cols.currentColumn();
    pending = beginPreviewOpen(col, path, preview);
  }
  finishPreviewOpen(ws, col, ColumnTab::of(view), pending);
  return view;
}

// ---- auto save ----

void Columns::autoSaveDoc(FolderWorkspace& ws, const DocumentPtr& doc) {
  if (!doc) return;
  DocumentPtr primary = doc->Primary() ? doc->Primary() : doc;
  if (primary->Untitled()) return;
  if (!app_.prefs().current().AutoSave || ws.closed || !ws.containsDocument(primary.get())) return;
  const auto& st = primary->state();
  if (st.Saving || st.Conflict || st.Missing) return;
  if (!primary->Dirty()) return;
  if (app_.busy()) {
    // Tried again 300 ms later by the tick, which walks the trackers again to find the timer.
    ws.autoSaveGate.valid = false;
    ws.autoSave[primary.get()].due = now() + 300ms;
    ws.autoSave[primary.get()].version = primary->Version();
    ws.autoSave[primary.get()].crlf = primary->UsesCRLF();
    return;
  }
  if (auto result = saveFile(ws, primary); !result) app_.reportError("Error: " + result.error().Message());
}

namespace {

// Whether the folder's documents are those the gate's tick found, in the same order.
bool sameDocuments(const AutoSaveGate& gate, const std::vector<DocumentPtr>& docs) {
  if (gate.docs.size() != docs.size()) return false;
  for (size_t i = 0; i < docs.size(); ++i)
    if (gate.docs[i] != docs[i].get()) return false;
  return true;
}

}  // namespace

void Columns::autoSaveTick() {
  auto t = now();
  for (auto& [root, ws] : app_.files().workspaces()) {
    if (ws->closed) continue;
    keepEditedPreviews(*ws);
    // Every write of a document's buffer, path or line ending raises its change mark: while no
    // mark moved, the documents are the same and no timer runs, every tracker is as the last full
    // tick left it. Taken before the walk, so that a mark raised during it is seen next time.
    AutoSaveGate& gate = ws->autoSaveGate;
    const uint64_t latest = base::ChangeMark::Latest();
    if (gate.valid && gate.latest == latest && !gate.next && sameDocuments(gate, ws->docs)) continue;
    // The trackers of documents the folder no longer holds go (every tracker is keyed by a
    // document of the folder's list when it is made). Keys are compared, never followed: the
    // document of a gone tracker may have been freed.
    const uint64_t sweep = ++autoSaveSweep_;
    for (const DocumentPtr& doc : ws->docs) {
      if (auto it = ws->autoSave.find(doc.get()); it != ws->autoSave.end()) it->second.sweep = sweep;
    }
    std::erase_if(ws->autoSave, [&](const auto& entry) { return entry.second.sweep != sweep; });
    // By index, without a copy of the list: a save does not open or close documents, and a list
    // that changed anyway is only walked to its present end.
    for (size_t i = 0; i < ws->docs.size(); ++i) {
      const DocumentPtr& listed = ws->docs[i];
      if (listed->Untitled()) continue;
      AutoSave& tracker = ws->autoSave[listed.get()];
      tracker.sweep = sweep;
      // Nothing written since the last comparison and no timer running: nothing to do.
      const uint64_t shown = listed->ShownRevision();
      if (tracker.seen && tracker.shown == shown && !tracker.due) continue;
      const DocumentPtr doc = listed;
      bool changed = !tracker.seen || tracker.version != doc->Version() || tracker.crlf != doc->UsesCRLF();
      tracker.shown = shown;
      if (changed) {
        tracker.version = doc->Version();
        tracker.crlf = doc->UsesCRLF();
        tracker.seen = true;
        tracker.due.reset();
        if (app_.prefs().current().AutoSave && doc->Dirty()) tracker.due = t + 1s;
        continue;
      }
      if (tracker.due && t >= *tracker.due) {
        tracker.due.reset();
        autoSaveDoc(*ws, doc);
      }
    }
    gate.valid = true;
    gate.latest = latest;
    gate.docs.clear();
    for (const DocumentPtr& doc : ws->docs) gate.docs.push_back(doc.get());
    gate.next.reset();
    for (const auto& [doc, tracker] : ws->autoSave)
      if (tracker.due && (!gate.next || *tracker.due < *gate.next)) gate.next = tracker.due;
  }
}

void Columns::autoSaveAll() {
  for (auto& [root, ws] : app_.files().workspaces()) {
    for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) autoSaveDoc(*ws, doc);
  }
}

}  // namespace pelko
