// The operations of the mixed tab strip: activating, closing and moving tabs of any kind, the
// strip labels, and the least forms of the other kinds' open and close paths.
#include <algorithm>

#include "oskel/editor/editor.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"

#include "base/path.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

std::string Columns::stripLabel(FileColumn& col, const ColumnTab& tab) {
  std::string label = tabTexts(tab).label;
  if ((tab.doc && tab.doc->Dirty()) || (tab.term && tab.term->attention > 0)) label = "● " + label;
  if (!tab.empty() && tab == col.activeTab()) label = "▸ " + label;
  return label;
}

namespace {

// What a tab's texts are made from, compared each frame without copying.
const std::string& textSource(const ColumnTab& tab) {
  static const std::string none;
  if (tab.doc) return tab.doc->PathRef();
  if (tab.image) return tab.image->path;
  if (tab.term) return tab.term->name;
  if (tab.diff) return tab.diff->key();
  return none;
}

// The base name of a path of either separator, in place.
std::string_view baseNameOf(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether an entry's label is made of a name, with the markers its flags give it.
bool labelNames(const StripEntry& e, std::string_view name) {
  std::string_view label = e.label();
  if (e.front) {
    if (!label.starts_with("▸ ")) return false;
    label.remove_prefix(std::string_view("▸ ").size());
  }
  if (e.dirty || e.attention) {
    if (!label.starts_with("● ")) return false;
    label.remove_prefix(std::string_view("● ").size());
  }
  return label == name;
}

// A tab's width before its first layout: the 11 px label's characters, the button's padding, and
// the close button after a gap.
float estimatedTabWidth(const StripEntry& e) {
  size_t chars = 0;
  for (unsigned char ch : e.label()) chars += (ch & 0xc0) != 0x80;
  return 20 + 6.5f * static_cast<float>(chars) + (e.closable ? 24.0f : 0.0f);
}

}  // namespace

std::string_view StripEntry::label() const {
  if (named && !extra) return baseNameOf(documentPath());
  return extra ? std::string_view(extra->label) : std::string_view();
}

void Columns::refreshStrip(FileColumn& col) {
  // Taken first: a mark raised while the entries are read is seen by the next refresh.
  const uint64_t latest = base::ChangeMark::Latest();
  StripCache& sc = col.strip;
  std::vector<StripEntry>& entries = sc.entries;
  const ColumnTab front = col.activeTab();
  sc.tabsRead = 0;
  // Nothing marked since the last refresh, the same front and preview, the order and groups the
  // entries were made from: every entry is as it was, and no tab is read.
  if (latest == sc.seen && front == sc.front && col.transient == sc.preview && !sc.shape.empty() &&
      col.shapeIs(sc.shape))
    return;
  const std::vector<HeldTab>& order = col.orderedTabs();
  if (entries.size() != order.size()) entries.resize(order.size());
  sc.widths.resize(order.size());
  ++sc.widthsVersion;  // a refresh may resize and estimate widths
  sc.frontIndex = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    const HeldTab& held = order[i];
    StripEntry& e = entries[i];
    const bool isFront = !held.empty() && held == front;
    const bool preview = held == col.transient;
    if (isFront) sc.frontIndex = i;
    // The tab's own state is read only when its mark moved since the entry was made; the held
    // form is compared and read without copying its reference.
    if (e.tab == held && e.front == isFront && e.preview == preview &&
        (latest == sc.seen || e.revision == shownRevision(held)))
      continue;
    ++sc.tabsRead;
    const ColumnTab tab = held.get();
    e.revision = shownRevision(tab);
    const std::string& source = textSource(tab);
    const bool dirty = tab.doc && tab.doc->Dirty();
    const bool attention = tab.term && tab.term->attention > 0;
    // A document with a path keeps no copy of it: its key and tooltip read the path, and its label
    // is the path's base name, read in place while it carries no marker and compared in place
    // while it does.
    const bool pathDocument = tab.doc && !source.empty();
    const bool marked = dirty || attention || isFront;
    if (e.tab == tab && e.dirty == dirty && e.attention == attention && e.front == isFront &&
        e.preview == preview && e.named == pathDocument &&
        (pathDocument ? (marked ? e.extra && labelNames(e, baseNameOf(source)) : !e.extra)
                      : e.extra && e.extra->source == source))
      continue;
    if (!(e.tab == tab)) e.measured = false;
    TabTexts texts = tabTexts(tab);
    std::string label = std::move(texts.label);
    if (dirty || attention) label = "● " + label;
    if (isFront) label = "▸ " + label;
    if (label != e.label()) e.measured = false;
    e.tab = held;
    e.named = pathDocument;
    if (pathDocument && !marked) {
      e.extra.reset();
    } else {
      // A named document's record holds its marked label alone; the other texts are read from
      // the document.
      if (!e.extra) e.extra = std::make_unique<StripEntry::Extra>();
      e.extra->label = std::move(label);
      if (pathDocument) {
        e.extra->key = {};
        e.extra->closeLabel = {};
        e.extra->tooltip = {};
        e.extra->source = {};
      } else {
        e.extra->key = std::move(texts.key);
        e.extra->closeLabel = std::move(texts.closeLabel);
        e.extra->tooltip = tab.tooltip();
        e.extra->source = source;
      }
    }
    e.dirty = dirty;
    e.attention = attention;
    e.front = isFront;
    e.preview = preview;
    e.closable = !(tab.term && !tab.term->standalone);
    if (!e.measured) sc.widths[i] = estimatedTabWidth(e);
  }
  sc.seen = latest;
  sc.front = front;
  sc.preview = col.transient;
  // Taken after the order was reconciled with the groups, once the entries hold its tabs.
  col.shapeInto(sc.shape);
}

const Columns::ViewTexts& Columns::viewTexts() {
  std::string locale = app_.menuLocale();
  if (viewTexts_.locale == locale && !viewTexts_.tabBar.empty()) return viewTexts_;
  viewTexts_ = {.locale = std::move(locale),
                .tabBar = app_.tr("Column tab bar"),
                .editorTabs = app_.tr("Editor tabs"),
                .lock = app_.tr("Lock column"),
                .unlock = app_.tr("Unlock column"),
                .split = app_.tr("Split right"),
                .resize = app_.tr("Resize editor columns"),
                .columnFormat = app_.tr("Editor column %d"),
                .documentToolbar = app_.tr("Document toolbar")};
  return viewTexts_;
}

void Columns::activateMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab) {
  if (!col || col->indexOf(tab) < 0) return;
  col->previewPending = nullptr;
  if (tab.image) {
    col->selectTab(tab);
    activateColumn(ws, col, true);
  } else if (tab.doc) {
    activateColumn(ws, col, false);
    DocumentPtr view = showDocument(ws, tab.doc);
    if (view) view->Focus();
  } else if (tab.term) {
    col->image = nullptr;
    col->terminal = tab.term;
    col->terminalActive = true;
    col->diffActive = false;
    activateColumn(ws, col, true);
  } else if (tab.diff) {
    col->selectTab(tab);
    activateColumn(ws, col, true);
  }
}

void Columns::closeMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab) {
  FolderColumns& fc = ws.cols;
  if (ws.closed || !col || !fc.contains(col.get())) return;
  int64_t p = col->indexOf(tab);
  if (p < 0) return;
  ColumnPtr current = fc.currentColumn();
  bool wasActive = tab == col->activeTab();
  if (tab.image) {
    // The files topic closes it everywhere: the folder's images (so the image cache no longer
    // counts it), a running decode, the watch, the next front tab and the layout save.
    rememberClosedFile(ws, tab);
    app_.files().closeImage(ws, tab.image);
    return;
  } else if (tab.doc) {
    closeFile(ws, tab.doc);
  } else if (tab.term && tab.term->view.lock()) {
    app_.remote().closeShellTab(ws, tab.term->view.lock());
    return;
  } else if (tab.term) {
    if (tab.term->standalone)
      rememberClosedFile(ws, tab);
    else
      panel_.push_back(tab.term);  // an agent's terminal goes back to the bottom panel
    std::erase(col->terminals, tab.term);
    if (col->terminal == tab.term) {
      col->terminal = nullptr;
      col->terminalActive = false;
    }
    if (col->empty() && !col->locked && fc.columns.size() > 1) std::erase(fc.columns, col);
  } else if (tab.diff) {
    // The closed stack keeps its saved form; closing ends its loader and late review results.
    rememberClosedFile(ws, tab);
    tab.diff->close();
    std::erase(col->diffs, tab.diff);
    if (col->diff == tab.diff) {
      col->diff = nullptr;
      col->diffActive = false;
    }
    if (col->empty() && !col->locked && fc.columns.size() > 1) std::erase(fc.columns, col);
  }
  if (col->indexOf(tab) >= 0) return;  // refused, or waiting for the user's answer
  bool present = fc.contains(col.get());
  if (wasActive && present) {
    const auto& order = col->orderedTabs();
    if (!order.empty()) col->selectTab(order[std::min<size_t>(p, order.size() - 1)]);
  }
  if (current && current != col && fc.contains(current.get())) {
    activateColumn(ws, current, true);
  } else if (present) {
    activateColumn(ws, col, true);
  }
  scheduleFileLayout(ws);
}

void Columns::keepPreviewTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab) {
  if (!col || tab.empty() || !(col->transient == tab)) return;
  col->transient = {};
  scheduleFileLayout(ws);
}

bool Columns::dropMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab,
                           int64_t position) {
  FolderColumns& fc = ws.cols;
  if (!col || tab.empty() || !fc.contains(col.get()) || !validTabDrop(ws, tab)) return false;
  auto [from, at] = fc.locateMixedTab(tab);
  if (!from) {
    // A terminal of the folder from the bottom panel.
    std::erase(panel_, tab.term);
    col->terminals.push_back(tab.term);
    col->placeTab(tab, position);
    col->selectTab(tab);
    activateColumn(ws, col, true);
    scheduleFileLayout(ws);
    return true;
  }
  if (from == col) {
    // Within one column the tab lands before the tab it was dropped on; a preview stays one.
    if (position > at) --position;
    col->placeTab(tab, position);
    activateMixedTab(ws, col, tab);
    scheduleFileLayout(ws);
    return true;
  }
  if (from->transient == tab) keepPreviewTab(ws, from, tab);  // dragged to another column: kept
  bool wasActive = tab == from->activeTab();
  auto selectNeighbour = [&] {
    if (!wasActive || !fc.contains(from.get())) return;
    const auto& rest = from->orderedTabs();
    if (!rest.empty()) from->selectTab(rest[std::min<size_t>(at, rest.size() - 1)]);
  };
  auto prune = [&] {
    if (from->empty() && !from->locked && fc.columns.size() >= 2) std::erase(fc.columns, from);
  };
  // Merge with a tab of the target that shows the same thing; terminals never merge.
  ColumnTab match;
  for (const ColumnTab& t : col->tabList()) {
    if ((tab.doc && t.doc && t.doc->SameBuffer(tab.doc.get())) ||
        (tab.diff && t.diff && t.diff->key() == tab.diff->key()) ||
        (tab.image && t.image && t.image->path == tab.image->path)) {
      match = t;
      break;
    }
  }
  if (!match.empty()) {
    if (tab.doc) {
      std::erase(from->tabs, tab.doc);
      std::erase(from->order, tab);
      tab.doc->CloseView();
      if (from->active == tab.doc) from->active = from->tabs.empty() ? nullptr : from->tabs.back();
    } else if (tab.image) {
      std::erase(from->images, tab.image);
      std::erase(ws.images, tab.image);
      if (from->image == tab.image) from->image = nullptr;
    } else if (tab.diff) {
      std::erase(from->diffs, tab.diff);
      if (from->diff == tab.diff) {
        from->diff = nullptr;
        from->diffActive = false;
      }
    }
    selectNeighbour();
    prune();
    activateMixedTab(ws, col, match);
    scheduleFileLayout(ws);
    return true;
  }
  // Move: the same object changes columns; a moved document view stays open.
  std::erase(from->order, tab);
  if (tab.image) {
    std::erase(from->images, tab.image);
    if (from->image == tab.image) from->image = nullptr;
    col->images.push_back(tab.image);
  } else if (tab.doc) {
    std::erase(from->tabs, tab.doc);
    if (from->active == tab.doc) from->active = from->tabs.empty() ? nullptr : from->tabs.back();
    col->tabs.push_back(tab.doc);
  } else if (tab.term) {
    std::erase(from->terminals, tab.term);
    if (from->terminal == tab.term) {
      from->terminal = nullptr;
      from->terminalActive = false;
    }
    col->terminals.push_back(tab.term);
  } else if (tab.diff) {
    std::erase(from->diffs, tab.diff);
    if (from->diff == tab.diff) {
      from->diff = nullptr;
      from->diffActive = false;
    }
    col->diffs.push_back(tab.diff);
  }
  col->placeTab(tab, position);
  selectNeighbour();
  prune();
  col->selectTab(tab);
  activateMixedTab(ws, col, tab);
  scheduleFileLayout(ws);
  return true;
}

void Columns::addTerminalTab(FolderWorkspace& ws, const TerminalPtr& term, ColumnPtr col) {
  if (!col) col = fileOpenColumn(ws);
  if (!col) {
    col = newColumn(ws, 1);
    ws.cols.columns = {col};
    ws.cols.column = 0;
  }
  col->terminals.push_back(term);
  col->insertAfterActive(ColumnTab::of(term));
  col->selectTab(ColumnTab::of(term));
  activateColumn(ws, col, true);
}

void Columns::addImageTab(FolderWorkspace& ws, const ImagePtr& image, ColumnPtr col) {
  if (!col) col = fileOpenColumn(ws);
  if (!col) col = firstColumnOfDocs(ws);
  col->images.push_back(image);
  col->insertAfterActive(ColumnTab::of(image));
  col->selectTab(ColumnTab::of(image));
  activateColumn(ws, col, true);
}

void Columns::addDiffTab(FolderWorkspace& ws, const DiffPtr& diff, ColumnPtr col) {
  if (!col) col = fileOpenColumn(ws);
  if (!col) col = firstColumnOfDocs(ws);
  col->diffs.push_back(diff);
  col->insertAfterActive(ColumnTab::of(diff));
  col->selectTab(ColumnTab::of(diff));
  activateColumn(ws, col, true);
}

// ---- documents (least forms of the files topic) ----

base::Result<DocumentPtr> Columns::openFile(FolderWorkspace& ws, const std::string& path) {
  cancelLayoutRestore(ws);
  for (const auto& d : ws.docs) {
    if (d->Path() == path) return showDocumentIn(ws, nullptr, d, true);
  }
  // A loose file (no folder) is checked against its own folder.
  const std::string root = ws.loose ? base::filepath::Dir(path) : ws.root;
  auto doc = TRY(oskel::editor::Open(root, path, [] {}));
  ws.docs.push_back(doc);
  ws.active = doc;
  return showDocumentIn(ws, nullptr, doc, true);
}

DocumentPtr Columns::newUntitled(FolderWorkspace& ws) {
  if (ws.closed || app_.busy()) return nullptr;
  cancelLayoutRestore(ws);
  auto doc = oskel::editor::NewUntitled(ws.root, "Untitled-" + std::to_string(++nextUntitled_), [] {});
  ws.docs.push_back(doc);
  ws.active = doc;
  DocumentPtr view = showDocumentIn(ws, nullptr, doc, true);
  app_.setStatus("New " + doc->Name());
  return view;
}

base::Status Columns::saveFile(FolderWorkspace& ws, const DocumentPtr& doc) {
  if (doc->Untitled()) {
    // An untitled document asks for its path through the "Save as" prompt, in turn.
    queueUntitledSave(ws, doc);
    return base::Fail("choose a path for " + doc->Name());
  }
  auto req = TRY(doc->PrepareSave());
  TRY(oskel::editor::WriteSave(req));
  doc->Saved(req);
  return base::Ok();
}

void Columns::forgetDocument(FolderWorkspace& ws, DocumentPtr doc) {
  // Every view of the buffer leaves its column; the primary leaves the folder.
  for (const auto& col : std::vector<ColumnPtr>(ws.cols.columns)) {
    std::vector<DocumentPtr> views;
    for (const auto& d : col->tabs) {
      if (d->SameBuffer(doc.get())) views.push_back(d);
    }
    for (const auto& v : views) releaseColumnView(ws, col, v);
  }
  ws.docs.eraseIf([&](const DocumentPtr& d) { return d->SameBuffer(doc.get()); });
  if (ws.active && ws.active->SameBuffer(doc.get())) ws.active = ws.docs.empty() ? nullptr : ws.docs.back();
  if (ws.pendingClose && ws.pendingClose->SameBuffer(doc.get())) ws.pendingClose = nullptr;
  doc->Close();
  app_.forgetClosedDocuments();
}

void Columns::closeFile(FolderWorkspace& ws, DocumentPtr doc) {
  if (!doc) return;
  if (ws.cols.viewCount(*doc) > 1) {
    for (const auto& col : ws.cols.columns) {
      if (std::find(col->tabs.begin(), col->tabs.end(), doc) != col->tabs.end()) {
        rememberClosedFile(ws, ColumnTab::of(doc));
        releaseColumnView(ws, col, doc);
        return;
      }
    }
    return;
  }
  if (doc->Dirty()) {
    if (!app_.prefs().current().AutoSave || doc->Untitled()) {
      ws.pendingClose = doc;
      return;
    }
    if (auto st = saveFile(ws, doc); !st) {
      app_.reportError("Error: " + st.error().Message());
      return;
    }
  }
  rememberClosedFile(ws, ColumnTab::of(doc));
  forgetDocument(ws, doc);
}

void Columns::discardFile(FolderWorkspace& ws, DocumentPtr doc) {
  if (!doc) return;
  forgetDocument(ws, doc);
}

}  // namespace pelko
