// The closed-tab stack of a folder and reopening its newest entry in place: the column comes
// back at its index and weight when it is gone, and an entry that cannot be opened gives way to
// the next one.
#include <algorithm>
#include <cmath>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace {

bool isImagePath(const std::string& path) {
  std::string ext = base::filepath::Ext(path);
  for (const char* known : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
    if (base::EqualFoldASCII(ext, known)) return true;
  }
  return false;
}

}  // namespace

void Columns::rememberClosedFile(FolderWorkspace& ws, const ColumnTab& tab) {
  ClosedFile entry;
  const PathRules& rules = localPathRules();
  if (tab.doc) {
    if (tab.doc->Untitled()) return;
    entry.tab = tab.doc->ViewState();
    entry.path = tab.doc->Path();
    fileTabPath(rules, ws.root, entry.path, true, entry.tab);
    if (entry.tab.File.empty()) return;
  } else if (tab.image) {
    entry.path = tab.image->path;
    fileTabPath(rules, ws.root, entry.path, true, entry.tab);
    if (entry.tab.File.empty()) return;
  } else if (tab.term) {
    if (!tab.term->standalone) return;
    entry.tab.Terminal = true;
    entry.tab.TerminalKind = "shell";
    entry.tab.File = ws.root;
  } else if (tab.diff) {
    entry.tab = tab.diff->viewState();
  } else {
    return;
  }
  auto [col, at] = ws.cols.locateMixedTab(tab);
  if (col) {
    entry.columnId = col->id;
    entry.columnIndex = ws.cols.indexOf(col.get());
    entry.weight = col->weight;
    entry.position = at;
  }
  ws.closedTabs.push_front(std::move(entry));
  while (ws.closedTabs.size() > kClosedTabs) ws.closedTabs.pop_back();
}

bool Columns::reopenOne(FolderWorkspace& ws, const ClosedFile& entry, std::string& err) {
  const oskel::settings::Tab& tab = entry.tab;
  std::string path;
  if (!tab.Terminal && tab.Diff.empty()) {
    path = layoutTabPath(localPathRules(), ws.root, tab);
    if (path.empty()) {
      err = tab.External ? "invalid external tab" : "invalid tab path";
      return false;
    }
    if (!base::Lstat(path)) {
      err = "file not found: " + path;
      return false;
    }
  } else if (tab.Terminal && (tab.TerminalKind != "shell" || tab.File != ws.root)) {
    // Only a shell of this folder comes back; an agent's or another folder's terminal cannot.
    err = "invalid terminal tab";
    return false;
  } else if (!tab.Terminal && tab.Diff.empty()) {
    err = "invalid diff tab";
    return false;
  }
  // The column: still there by id, else brought back at its index and weight.
  FolderColumns& fc = ws.cols;
  ColumnPtr col;
  for (const auto& c : fc.columns) {
    if (c->id == entry.columnId) col = c;
  }
  if (!col && entry.columnId != 0 && fc.columns.size() < kMaxColumns) {
    float weight = entry.weight > 0 && std::isfinite(entry.weight) ? entry.weight : 1;
    col = newColumn(ws, weight);
    int64_t at = std::clamp<int64_t>(entry.columnIndex, 0, static_cast<int64_t>(fc.columns.size()));
    fc.columns.insert(fc.columns.begin() + at, col);
    if (at <= fc.column && fc.columns.size() > 1) ++fc.column;
    // Later entries of the same lost column follow it into the new one.
    for (auto& other : ws.closedTabs) {
      if (other.columnId == entry.columnId) other.columnId = col->id;
    }
  }
  if (!col) col = fileOpenColumn(ws);
  layoutState(ws).failed = false;
  if (tab.Terminal && fileSpace() == &ws) {
    // A new shell of the folder, started and shown in the column the closed one was in.
    SessionViewPtr view = app_.remote().createShell();
    if (!view) {
      err = app_.status();
      return false;
    }
    if (!col) col = app_.remote().terminalTargetColumn(ws);
    app_.remote().terminalToColumn(ws, view, col);
    col->placeTab(ColumnTab::of(app_.remote().tabOf(view)), entry.position);
    return true;
  }
  if (tab.Terminal) {
    auto shell = std::make_shared<TerminalTab>(TerminalTab{.id = "shell-" + std::to_string(++shellCount_),
                                                           .name = "Shell " + std::to_string(shellCount_),
                                                           .folder = ws.root,
                                                           .workspace = ws.root,
                                                           .standalone = true});
    addTerminalTab(ws, shell, col);
    if (col) col->placeTab(ColumnTab::of(shell), entry.position);
    return true;
  }
  if (!tab.Diff.empty()) {
    auto diff = app_.scm().restoreDiffTab(ws.root, tab);
    if (!diff) {
      err = "invalid diff tab";
      return false;
    }
    addDiffTab(ws, diff, col);
    if (col) col->placeTab(ColumnTab::of(diff), entry.position);
    return true;
  }
  if (isImagePath(path)) {
    auto image = std::make_shared<ImageTab>(ImageTab{.path = path, .readRoot = tab.External});
    ws.images.push_back(image);
    addImageTab(ws, image, col);
    if (col) col->placeTab(ColumnTab::of(image), entry.position);
    return true;
  }
  DocumentPtr doc;
  for (const auto& d : ws.docs) {
    if (d->Path() == path) doc = d;
  }
  if (!doc) {
    auto opened = oskel::editor::Open(tab.External ? base::filepath::Dir(path) : ws.root, path, [] {});
    if (!opened) {
      err = opened.error().Message();
      return false;
    }
    doc = *opened;
    ws.docs.push_back(doc);
  }
  DocumentPtr view = showDocumentIn(ws, col, doc, true);
  if (!view) {
    err = "cannot show " + path;
    return false;
  }
  view->RestoreViewState(tab);
  if (col) col->placeTab(ColumnTab::of(view), entry.position);
  return true;
}

void Columns::reopenClosedTab() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed) return;
  // A file entry waits while a file operation holds the folder or a source-control write covers
  // the file; the entry stays on the stack.
  const ClosedFile* top = ws->closedTabs.empty() ? nullptr : &ws->closedTabs.front();
  if (top && !top->tab.Terminal && top->tab.Diff.empty() &&
      (ws->root == app_.fileBusyRoot() || (!top->path.empty() && app_.sourcePathLocked(top->path)))) {
    app_.reportError("Reopen: wait for the file operation to finish");
    return;
  }
  if (ws->layout && ws->layout->restoring) cancelLayoutRestore(*ws);
  std::string err;
  while (!ws->closedTabs.empty()) {
    ClosedFile entry = std::move(ws->closedTabs.front());
    ws->closedTabs.pop_front();
    if (reopenOne(*ws, entry, err)) {
      scheduleFileLayout(*ws);
      return;
    }
  }
  app_.reportError("Reopen: " + err);
}

}  // namespace pelko
