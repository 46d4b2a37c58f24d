// The column model: which column receives opened files, column locks and the eight-column limit,
// activation, showing documents, splits, tab moves, releasing views and resizing.
#include <algorithm>

#include "workbench/app/application.h"
#include "workbench/columns/columns.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

// ---- FolderColumns ----

ColumnPtr FolderColumns::currentColumn() {
  // A null result means the folder has no columns yet; callers then fall back to the folder's
  // documents or make a first column.
  if (columns.empty()) return nullptr;
  // Erasing columns can leave the stored index past the end, so the clamped value is written back:
  // index 3 with two columns left becomes 1. Code that uses the index after this call relies on it
  // being in range.
  column = std::clamp<int64_t>(column, 0, static_cast<int64_t>(columns.size()) - 1);
  return columns[column];
}

int64_t FolderColumns::indexOf(const FileColumn* col) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].get() == col) return static_cast<int64_t>(i);
  }
  return -1;
}

// Searches left to right and pairs the column with the tab's position there. The null pair is what
// dropMixedTab takes to mean a terminal coming from the bottom panel.
std::pair<ColumnPtr, int64_t> FolderColumns::locateMixedTab(const ColumnTab& tab) {
  for (const auto& col : columns) {
    int64_t at = col->indexOf(tab);
    if (at >= 0) return {col, at};
  }
  return {nullptr, -1};
}

// Views are matched by buffer, not by pointer, so forks count too. With a result above one,
// closeFile releases a single view and leaves the document open.
int64_t FolderColumns::viewCount(const oskel::editor::Document& doc) const {
  int64_t n = 0;
  for (const auto& col : columns) {
    for (const auto& d : col->tabs) n += d->SameBuffer(&doc) ? 1 : 0;
  }
  return n;
}

// ---- making columns ----

ColumnPtr Columns::newColumn(FolderWorkspace& ws, float weight) {
  auto col = std::make_shared<FileColumn>();
  // The counter only goes up here, so erasing a column does not free its id. The caller still has
  // to insert the new column into the list.
  col->id = ++ws.cols.nextColumn;
  col->weight = weight;
  return col;
}

ColumnPtr Columns::firstColumnOfDocs(FolderWorkspace& ws) {
  auto col = newColumn(ws, 1);
  // The column takes the folder's own document objects, not forks, and the list below is replaced
  // outright, so callers come here only when no columns exist.
  col->tabs = ws.docs;
  col->active = ws.active;
  ws.cols.columns = {col};
  ws.cols.column = 0;
  ws.cols.fileColumn = col;
  return col;
}

// ---- the file column and locks ----

ColumnPtr Columns::imageOpenColumn(FolderWorkspace& ws) {
  if (ColumnPtr col = fileOpenColumn(ws)) return col;
  return firstColumnOfDocs(ws);
}

// Picks the column that receives opened files and remembers it. The current column wins if
// unlocked, then the remembered one, then the nearest unlocked to the left, then any unlocked.
// With columns locked except index 1, current index 3 and nothing remembered, index 1 is chosen.
// Null is returned only when there are no columns.
ColumnPtr Columns::fileOpenColumn(FolderWorkspace& ws) {
  FolderColumns& fc = ws.cols;
  ColumnPtr cur = fc.currentColumn();
  if (!cur) return nullptr;
  if (!cur->locked) return fc.fileColumn = cur;
  // The remembered pointer can outlive its column's place in the list, hence the membership check.
  if (fc.fileColumn && !fc.fileColumn->locked && fc.contains(fc.fileColumn.get())) return fc.fileColumn;
  for (int64_t i = fc.column - 1; i >= 0; --i) {
    if (!fc.columns[i]->locked) return fc.fileColumn = fc.columns[i];
  }
  for (const auto& col : fc.columns) {
    if (!col->locked) return fc.fileColumn = col;
  }
  // Every column is locked at this point. The new one goes in front and takes half of the first
  // column's weight, so 1 becomes 0.5 and 0.5 and the total stays the same.
  if (fc.columns.size() < kMaxColumns) {
    ColumnPtr first = fc.columns.front();
    first->weight /= 2;
    auto col = newColumn(ws, first->weight);
    fc.fileColumn = col;
    fc.columns.insert(fc.columns.begin(), col);
    // Inserting at the front shifts every column right by one; the index follows so that the same
    // column stays current.
    ++fc.column;
  } else {
    // At the limit no column can be added, so the leftmost gives up its lock.
    fc.columns.front()->locked = false;
    fc.fileColumn = fc.columns.front();
  }
  scheduleFileLayout(ws);
  return fc.fileColumn;
}

void Columns::toggleColumnLock(FolderWorkspace& ws, const ColumnPtr& col) {
  FolderColumns& fc = ws.cols;
  if (!col || !fc.contains(col.get())) return;
  // At the limit the last unlocked column may not be locked, because fileOpenColumn could then
  // only undo a lock.
  if (!col->locked && fc.columns.size() >= kMaxColumns) {
    bool otherUnlocked = std::any_of(fc.columns.begin(), fc.columns.end(),
                                     [&](const ColumnPtr& o) { return o != col && !o->locked; });
    if (!otherUnlocked) {
      app_.reportError("Keep one working column available (eight-column limit)");
      return;
    }
  }
  col->locked = !col->locked;
  if (col->locked) {
    if (fc.fileColumn == col) fc.fileColumn = nullptr;
    // Called for its effect: it settles on another file column and adds one if all are now locked.
    fileOpenColumn(ws);
  } else if (col->empty() && fc.columns.size() > 1) {
    // Only its lock kept this empty column, so it is removed unless it is the last. The current
    // column is held by pointer because erasing an earlier one shifts the indexes.
    ColumnPtr noted = fc.currentColumn();
    std::erase(fc.columns, col);
    if (fc.fileColumn == col) fc.fileColumn = nullptr;
    if (noted && fc.contains(noted.get())) {
      activateColumn(ws, noted, false);
    } else {
      activateColumn(ws, fc.currentColumn(), true);
    }
  }
  scheduleFileLayout(ws);
}

void Columns::toggleActiveColumnLock() {
  FolderWorkspace* ws = fileSpace();
  if (!ws) return;
  if (ws->cols.columns.empty() && !ws->docs.empty()) firstColumnOfDocs(*ws);
  toggleColumnLock(*ws, ws->cols.currentColumn());
}

// ---- activation ----

void Columns::activateColumn(FolderWorkspace& ws, const ColumnPtr& col, bool focus) {
  FolderColumns& fc = ws.cols;
  if (!col) return;
  int64_t index = fc.indexOf(col.get());
  if (index < 0) return;
  // Compared before the state below is overwritten. The folder's active document and image mirror
  // those of the active column.
  bool changed = index != fc.column || col->active != ws.active;
  ws.activeImage = col->image;
  fc.column = index;
  ws.active = col->active;
  if (!col->locked) fc.fileColumn = col;
  if (changed || focus) scheduleFileLayout(ws);
  if (!focus) return;
  fc.columnFocus = true;
  // Focus is cleared in all columns, this one included, before a single target receives it:
  // terminal first, then image, then the body for a diff or a column without a document, then the
  // document.
  for (const auto& other : fc.columns) {
    other->terminalView.CancelFocus();
    other->body.CancelFocus();
    for (const auto& d : other->tabs) d->ClearFocus();
  }
  if (col->terminalActive && col->terminal && col->terminal->hasInstance) {
    col->terminalView.Focus();
  } else if (col->image) {
    col->image->focus = true;
  } else if (!col->active || col->diffActive) {
    col->body.Focus();
  } else {
    col->active->Focus();
  }
}

// ---- showing documents ----

DocumentPtr Columns::showDocument(FolderWorkspace& ws, const DocumentPtr& doc) {
  return showDocumentIn(ws, ws.cols.currentColumn(), doc, true);
}

DocumentPtr Columns::showDocumentIn(FolderWorkspace& ws, ColumnPtr col, const DocumentPtr& doc, bool focus) {
  if (!doc) return nullptr;
  layoutState(ws).failed = false;
  if (focus) ws.activeImage = nullptr;
  if (!col) col = fileOpenColumn(ws);
  if (!col) col = firstColumnOfDocs(ws);
  // Taken before the front tab changes, so that a new tab lands right after it: front position 2
  // gives 3, and -1 gives 0.
  int64_t noted = col->indexOf(col->activeTab());
  col->terminalActive = false;
  col->diffActive = false;
  col->image = nullptr;
  // A column that already has a view of this buffer shows that view again instead of gaining a
  // second one.
  for (const auto& tab : col->tabs) {
    if (!tab->SameBuffer(doc.get())) continue;
    DocumentPtr view = tab;
    bindLayoutView(ws, view);
    col->active = view;
    scheduleFileLayout(ws);
    if (focus) activateColumn(ws, col, true);
    return view;
  }
  DocumentPtr view = doc;
  bool shownElsewhere = false;
  for (const auto& other : ws.cols.columns) {
    if (std::find(other->tabs.begin(), other->tabs.end(), doc) != other->tabs.end()) shownElsewhere = true;
  }
  // One view object belongs to one column, so a document already shown, or whose view was closed,
  // is forked over the same buffer.
  if (doc->ViewClosed() || shownElsewhere) {
    view = doc->Fork();
    if (!view) return nullptr;
  }
  col->tabs.push_back(view);
  col->placeTab(ColumnTab::of(view), noted + 1);
  bindLayoutView(ws, view);
  col->active = view;
  scheduleFileLayout(ws);
  if (focus) activateColumn(ws, col, true);
  return view;
}

// ---- splits and moves ----

void Columns::splitFileRight() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed || app_.busy()) return;
  FolderColumns& fc = ws->cols;
  ColumnPtr cur = fc.currentColumn();
  if (cur && cur->terminalActive && cur->terminal && cur->terminal->view.lock()) {
    app_.remote().splitTerminalRight(*ws, cur->terminal->view.lock());
    return;
  }
  if (cur && cur->terminalActive && cur->terminal) {
    // Terminal splits belong to the terminal topic: a new shell beside the current column.
    if (fc.columns.size() >= kMaxColumns) {
      app_.reportError("At most eight columns can be open");
      return;
    }
    cur->weight /= 2;
    auto col = newColumn(*ws, cur->weight);
    fc.columns.insert(fc.columns.begin() + fc.column + 1, col);
    // Members are initialized in order, so the id increments the counter and the name reuses the
    // number: a count of 3 gives "shell-4" and "Shell 4".
    auto shell = std::make_shared<TerminalTab>(TerminalTab{.id = "shell-" + std::to_string(++shellCount_),
                                                           .name = "Shell " + std::to_string(shellCount_),
                                                           .folder = ws->root,
                                                           .workspace = ws->root,
                                                           .standalone = true});
    addTerminalTab(*ws, shell, col);
    return;
  }
  if (cur && cur->diffActive && cur->diff) {
    if (fc.columns.size() >= kMaxColumns) {
      app_.reportError("At most eight columns can be open");
      return;
    }
    cur->weight /= 2;
    auto col = newColumn(*ws, cur->weight);
    fc.columns.insert(fc.columns.begin() + fc.column + 1, col);
    // The new column gets its own diff object, since closing a diff tab calls close on the object
    // itself.
    auto copy = app_.scm().copyDiffTab(*cur->diff);
    addDiffTab(*ws, copy, col);
    return;
  }
  DocumentPtr doc = cur ? cur->active : ws->active;
  if (!doc) return;
  if (fc.columns.size() >= kMaxColumns) {
    app_.reportError("At most eight text columns can be open");
    return;
  }
  // Without columns, the folder's documents are first gathered into one, which becomes the left
  // side of the split.
  if (fc.columns.empty()) {
    firstColumnOfDocs(*ws);
    fc.columns.front()->active = doc;
    for (const auto& d : ws->docs) bindLayoutView(*ws, d);
    cur = fc.columns.front();
  }
  // Forked before any weight or column changes, so a failed fork leaves the columns' widths alone.
  DocumentPtr view = doc->Fork();
  if (!view) return;
  bindLayoutView(*ws, view);
  cur->weight /= 2;
  auto col = newColumn(*ws, cur->weight);
  col->tabs = {view};
  col->active = view;
  fc.columns.insert(fc.columns.begin() + fc.column + 1, col);
  activateColumn(*ws, col, true);
}

void Columns::focusFileColumn(int delta) {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->cols.columns.empty()) return;
  int64_t n = static_cast<int64_t>(ws->cols.columns.size());
  // Wraps at both ends. A remainder can be negative in C++, hence the added n: column 0 with delta
  // -1 of 3 gives -1, then 2.
  int64_t target = ((ws->cols.column + delta) % n + n) % n;
  activateColumn(*ws, ws->cols.columns[target], true);
}

void Columns::moveFileTab(int delta) {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed) return;
  FolderColumns& fc = ws->cols;
  ColumnPtr cur = fc.currentColumn();
  if (!cur) return;
  ColumnTab tab = cur->activeTab();
  if (tab.empty()) return;
  int64_t target = fc.column + delta;
  int64_t n = static_cast<int64_t>(fc.columns.size());
  if (target < 0 || target > n) return;
  // One step past the last column opens a new one, but not for a document, which moves only
  // between existing columns.
  if (target == n) {
    if (tab.doc || fc.columns.size() >= kMaxColumns) return;
    cur->weight /= 2;
    fc.columns.push_back(newColumn(*ws, cur->weight));
  }
  ColumnPtr dest = fc.columns[target];
  dropMixedTab(*ws, dest, tab, static_cast<int64_t>(dest->orderedTabs().size()));
}

// ---- releasing a view ----

void Columns::releaseColumnView(FolderWorkspace& ws, const ColumnPtr& col, const DocumentPtr& doc) {
  FolderColumns& fc = ws.cols;
  if (!col || !doc) return;
  // The preview and revealed marks must not keep referring to a view that is leaving.
  if (col->transient.doc == doc) col->transient = {};
  if (col->strip.revealed.doc == doc) col->strip.revealed = {};
  ColumnPtr noted = fc.currentColumn();
  std::erase(col->tabs, doc);
  std::erase(col->order, ColumnTab::of(doc));
  doc->CloseView();
  if (col->active == doc) {
    // The last remaining document comes forward; without one, the column falls back to its
    // terminal, then to a diff.
    col->active = col->tabs.empty() ? nullptr : col->tabs.back();
    if (!col->active) {
      if (col->terminal) {
        col->terminalActive = true;
      } else if (!col->diffs.empty()) {
        col->diffActive = true;
        if (!col->diff) col->diff = col->diffs.back();
      }
    }
  }
  // An empty column is removed only while no column of the folder is locked.
  if (col->empty() && !col->locked &&
      std::none_of(fc.columns.begin(), fc.columns.end(), [](const ColumnPtr& c) { return c->locked; })) {
    std::erase(fc.columns, col);
    if (fc.fileColumn == col) fc.fileColumn = nullptr;
  }
  if (!fc.columns.empty()) {
    if (noted && fc.contains(noted.get())) {
      activateColumn(ws, noted, true);
    } else {
      activateColumn(ws, fc.currentColumn(), true);
    }
  } else {
    // No column is left to activate, so the folder's active document is cleared directly.
    ws.active = nullptr;
  }
  scheduleFileLayout(ws);
}

// Moves the border between two neighbours whose current widths are a and b. Each keeps at least
// 80, so a pair of 160 or less cannot be resized.
void Columns::resizeColumns(FolderWorkspace& ws, size_t index, float a, float b, float dx) {
  FolderColumns& fc = ws.cols;
  if (dx == 0 || index + 1 >= fc.columns.size() || a + b <= 160) return;
  float width = std::clamp(a + dx, 80.0f, a + b - 80);
  FileColumn& left = *fc.columns[index];
  FileColumn& right = *fc.columns[index + 1];
  float sum = left.weight + right.weight;
  // Weights follow the new widths within the pair's sum, so other columns are unaffected. Widths
  // 300 and 100, weights 3 and 1, dx 50: the width is capped at 320, giving 3.2 and 0.8.
  left.weight = width * sum / (a + b);
  right.weight = sum - left.weight;
  scheduleFileLayout(ws);
}

}  // namespace pelko
