// The views of the editor area: the row of columns with their resize handles, one column with its
// mixed tab strip, the unsaved-close banner and the body of its front tab, and the column-less
// strip of a folder without columns.
#include <algorithm>

#include "fmt/printf.h"
#include "navo/ui/input/drops.h"
#include "oskel/editor/editor_view.h"
#include "workbench/app/application.h"
#include "workbench/files/preview.h"
#include "workbench/chrome/controls.h"
#include "workbench/columns/columns.h"

namespace pelko {

namespace ui = navo::ui;

void Columns::frame(ui::Context& c) {
  // The drag flags of the previous frame.
  tabDragging_ = std::exchange(tabDragNow_, false);
  tabDraggingTerminal_ = std::exchange(tabDragTerminalNow_, false);
  tabDraggingFile_ = std::exchange(tabDragFileNow_, false);
  advanceUntitledSaves();
  autoSaveTick();
  tickLayouts();
  // A frame when the next timed step is due: a layout save, an auto save.
  std::optional<std::chrono::steady_clock::time_point> next;
  auto consider = [&](const std::optional<std::chrono::steady_clock::time_point>& due) {
    if (due && (!next || *due < *next)) next = due;
  };
  for (const auto& [root, ws] : app_.files().workspaces()) {
    if (ws->layout) consider(ws->layout->due);
    if (ws->autoSaveGate.valid) {
      consider(ws->autoSaveGate.next);
    } else {
      for (const auto& [doc, tracker] : ws->autoSave) consider(tracker.due);
    }
  }
  if (next) c.After(std::max(*next - now(), std::chrono::steady_clock::duration::zero()));
}

void Columns::view(ui::Context& c) {
  if (FolderWorkspace* ws = fileSpace()) fileColumnsView(c, *ws);
}

bool Columns::hasTabs() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed) return false;
  if (!ws->docs.empty() || !ws->images.empty()) return true;
  return std::any_of(ws->cols.columns.begin(), ws->cols.columns.end(),
                     [](const ColumnPtr& col) { return !col->empty(); });
}

void Columns::fileColumnsView(ui::Context& c, FolderWorkspace& ws) {
  const SharedColors& col = app_.chrome().colors();
  c.Key(std::string_view("editor-columns"));
  ui::Column(c).Grow(1).MinWidth(0).MinHeight(0).Children([&] {
    finishPendingTabClose(ws);
    advanceTabClose(ws);
    beginFileLayout(ws);
    fileLayoutBanner(c, ws);
    // least form of the explorer's prompt: what it asks for and its cancel button.
    if (prompt_ && prompt_->root == ws.root) {
      const oskel::theme::Palette& pal = app_.chrome().palette();
      ui::Row(c)
          .Key(std::string_view("file-prompt"))
          .Gap(8)
          .Padding(6)
          .AlignItems(ui::AlignCenter)
          .Children([&] {
            ui::Text(c, app_.tr("Save as") + " " + prompt_->doc->Name()).Grow(1);
            if (!prompt_->err.empty()) ui::Text(c, prompt_->err).TextColor(col.modified);
            textButton(c, pal, app_.tr("Cancel file operation"), {}, [this] { cancelFileOperation(); });
          });
    }
    FolderColumns& fc = ws.cols;
    if (fc.columns.empty()) {
      editorColumnView(c, ws, nullptr);
      return;
    }
    if (!fc.columnFocus) {
      for (const auto& column : fc.columns) {
        if (column->body.FocusWithin(c)) {
          activateColumn(ws, column, false);
          break;
        }
      }
    }
    ColumnPtr current = fc.currentColumn();
    const ViewTexts& texts = viewTexts();
    // A copy, in storage kept between frames: a click's work may change the list, which runs
    // after the pass anyway.
    std::vector<ColumnPtr>& columns = drawColumns_;
    columns.assign(fc.columns.begin(), fc.columns.end());
    // A resize handle's drag of this frame (column index, pixels), applied once every column's
    // width of the last layout is known.
    size_t resizeAt = 0;
    float resizeBy = 0;
    ui::Row(c).Grow(1).MinWidth(0).MinHeight(0).AlignItems(ui::AlignStretch).Children([&] {
      for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnPtr& column = columns[i];
        // Keys are given before the elements are made: an element keyed at its making finds its
        // state of the last frame in its slot, where a key given after must look it up again.
        c.Key(column->id);
        ui::Element e = ui::Column(c)
                            .Bind(&column->body)
                            .Basis(0)
                            .Grow(column->weight)
                            .MinWidth(0)
                            .MinHeight(0)
                            .Clip()
                            .Label(columnLabel(*column, texts));
        bool focusable = column->diffActive || !column->active ||
                         (column->terminalActive && column->terminal && !column->terminal->hasInstance);
        if (focusable) e.Focusable();
        if (column == current) e.BorderWidth(1.0f, 0.0f, 0.0f, 0.0f).BorderColor(col.accent.Alpha(0.5f));
        if (recordBoxes_) {
          column->box = e.Bounds();
          column->handleBox = {};
        }
        app_.files().takeColumnFiles(e, ws, column);
        e.Children([&] {
          editorColumnView(c, ws, column);
          mixedDropZones(c, ws, column);
          if (column == current && fc.columnFocus &&
              (column->body.FocusWithin(c) || (column->active && column->active->Focused())))
            fc.columnFocus = false;
          if (i + 1 < columns.size()) {
            c.Key(std::string_view("resize"));
            ui::Element handle = ui::Box(c)
                                     .Absolute()
                                     .Width(5)
                                     .FillHeight()
                                     .Cursor(ui::CursorResizeEW)
                                     .Right(0)
                                     .Label(texts.resize);
            ui::DragDelta drag = handle.Dragged();
            if (drag.Held || handle.Hovered()) handle.Background(col.accent.Alpha(0.35f));
            if (drag.Held && drag.DX != 0) {
              resizeAt = i;
              resizeBy = drag.DX;
            }
            if (recordBoxes_) column->handleBox = handle.Bounds();
          }
        });
      }
    });
    if (resizeBy != 0 && resizeAt + 1 < columns.size()) {
      float a = columns[resizeAt]->body.Bounds(c).W;
      float b = columns[resizeAt + 1]->body.Bounds(c).W;
      resizeColumns(ws, resizeAt, a, b, resizeBy);
    }
    columns.clear();
  });
}

const std::string& Columns::columnLabel(FileColumn& column, const ViewTexts& texts) {
  StripCache& sc = column.strip;
  if (sc.columnLabelFor != texts.locale || sc.columnLabel.empty()) {
    sc.columnLabel = fmt::sprintf(texts.columnFormat, column.id);
    sc.columnLabelFor = texts.locale;
  }
  return sc.columnLabel;
}

void Columns::editorColumnView(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column) {
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  ui::Element area = ui::Column(c).Grow(1).MinWidth(0).MinHeight(0);
  // A terminal tab dropped on the editor area of a folder without columns makes the first column.
  if (!column) app_.files().takeColumnFiles(area, ws, nullptr);
  // A workspace file dragged from the explorer onto the editor area of a folder without columns.
  if (!column && ws.cols.columns.empty() && tabDraggingFile_) {
    area.Label(app_.tr("Drop tab into column"));
    app_.files().takeWorkspaceFileDrop(area, ws, nullptr, 0, 0, false);
  } else if (!column && ws.cols.columns.empty() && !ws.activeImage && tabDraggingTerminal_ && ws.layout &&
             ws.layout->loaded && !ws.layout->restoring && !ws.layout->failed) {
    area.Label(app_.tr("Drop tab into column"));
    if (ui::DragOver<TabDrag>(area).second) area.Background(col.accent.Alpha(0.14f)).Border(1, col.accent);
    if (auto [drag, dropped] = ui::Drop<TabDrag>(area); dropped && !drag.file) {
      std::string root = ws.root;
      app_.post([this, root, drag] {
        FolderWorkspace* w = fileSpace();
        if (w && w->root == root) dropOnEmptyArea(*w, drag);
      });
    }
  }
  area.Children([&] {
    // The strip.
    if (column) {
      mixedTabStrip(c, ws, column);
    } else {
      ui::ScrollHorizontal(c).Height(34).Shrink(0).Children([&] {
        ui::Row(c).Gap(5).AlignItems(ui::AlignCenter).Children([&] {
          std::vector<DocumentPtr> docs = ws.docs;
          for (const DocumentPtr& doc : docs) {
            std::string key = doc->Path().empty() ? doc->Name() : doc->Path();
            std::string label = doc->Name();
            if (doc->Dirty()) label = "● " + label;
            if (doc == ws.active && !ws.activeImage) label = "▸ " + label;
            c.Key(key);
            textButton(c, pal, label, {}, [this, &ws, doc] {
              if (DocumentPtr view = showDocument(ws, doc)) view->Focus();
            });
            c.Key(key + ":close");
            textButton(c, pal, "×", {.paddingX = 6}, [this, &ws, doc] { closeFile(ws, doc); });
          }
        });
      });
    }
    // The unsaved-close banner, only in the column holding that very view.
    DocumentPtr pending = ws.pendingClose;
    bool holds = pending && (!column || std::find(column->tabs.begin(), column->tabs.end(), pending) !=
                                            column->tabs.end());
    if (holds) {
      ui::Row(c).Gap(8).Background(col.chrome).Padding(8).AlignItems(ui::AlignCenter).Children([&] {
        ui::Text(c, app_.tr("Unsaved: ") + pending->Name()).Grow(1).TextColor(col.modified);
        textButton(c, pal, app_.tr("Save"), {}, [this, &ws, pending] {
          if (pending->Untitled()) {
            queueUntitledSave(ws, pending);  // asks for a path; the close waits
            return;
          }
          if (auto st = saveFile(ws, pending); !st) {
            app_.reportError("Error: " + st.error().Message());
            return;
          }
          ws.pendingClose = nullptr;
          closeFile(ws, pending);
        });
        textButton(c, pal, app_.tr("Discard buffer"), {}, [this, &ws, pending] {
          rememberClosedFile(ws, ColumnTab::of(pending));
          discardFile(ws, pending);
        });
        textButton(c, pal, app_.tr("Cancel"), {}, [this, &ws, column] {
          app_.keys().cancelCommandMacro();
          ws.pendingClose = nullptr;
          ws.tabClose.reset();
          if (ws.activeImage) {
            ws.activeImage->focus = true;
          } else if (column) {
            activateColumn(ws, column, true);
          } else if (ws.active) {
            ws.active->Focus();
          }
        });
      });
    }
    // The body of the front tab.
    if (column) {
      tabBody(c, ws, column);
    } else if (ws.activeImage) {
      // least form: the image view of the files topic.
      ui::Text(c, ws.activeImage->path).TextColor(col.muted);
    } else if (ws.active) {
      documentBody(c, ws, nullptr, ws.active);
    } else {
      ui::Text(c, app_.tr("Choose a file, or press Ctrl/⌘ P.")).TextColor(col.muted);
    }
  });
}

void Columns::tabBody(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column) {
  const SharedColors& col = app_.chrome().colors();
  // A document view that left the front is put away, unless it is the front of another column now
  // (a tab moved there).
  auto frontDoc = [](const FileColumn& k) -> oskel::editor::Document* {
    const bool other = (k.diffActive && k.diff) || (k.terminalActive && k.terminal) || k.image;
    return other ? nullptr : k.active.get();
  };
  oskel::editor::Document* front = frontDoc(*column);
  if (column->shownDoc.doc != front) {
    oskel::editor::Document* before = oskel::editor::Document::Live(column->shownDoc);
    if (before != nullptr && before->ViewBuilt() &&
        std::none_of(ws.cols.columns.begin(), ws.cols.columns.end(),
                     [&](const ColumnPtr& k) { return frontDoc(*k) == before; }))
      before->DropView();
    column->shownDoc = front ? front->Self() : oskel::editor::Document::Ref{};
  }
  if (column->diffActive && column->diff) {
    ui::Column(c).Grow(1).MinHeight(0).Gap(6).Children(
        [&] { app_.scm().diffColumnView(c, ws, column->diff); });
  } else if (column->terminalActive && column->terminal && column->terminal->view.lock()) {
    // A terminal view of the remote topic: its header row and the terminal.
    app_.remote().terminalColumnView(c, ws, column);
  } else if (column->terminalActive && column->terminal) {
    // least form: a terminal tab without a terminal view.
    ui::Box(c).Bind(&column->terminalView).Focusable().Grow(1).Children([&] {
      ui::Text(c, "Terminal · " + column->terminal->name).TextColor(col.muted);
    });
  } else if (column->image) {
    app_.files().imageView(c, ws, column->image);
  } else if (column->active) {
    documentBody(c, ws, column, column->active);
  } else {
    ui::Text(c, app_.tr("Choose a file, or press Ctrl/⌘ P.")).TextColor(col.muted);
  }
}

const std::string& Columns::documentLabel(FolderWorkspace& ws, FileColumn* column,
                                          const oskel::editor::Document& doc) {
  static thread_local std::string loose;
  // A column keeps the label while the document's path and the folder's root stay the same.
  StripCache* sc = column ? &column->strip : nullptr;
  if (sc && sc->bodyDoc == &doc && sc->bodyPath == doc.PathRef() && sc->bodyRoot == ws.root)
    return sc->bodyLabel;
  std::string label = doc.Name();
  if (!doc.PathRef().empty()) {
    std::string rel = layoutRelative(localPathRules(), ws.root, doc.PathRef());
    label = rel.empty() ? doc.PathRef() : rel;
  }
  if (!sc) {
    loose = std::move(label);
    return loose;
  }
  sc->bodyDoc = &doc;
  sc->bodyPath = doc.PathRef();
  sc->bodyRoot = ws.root;
  sc->bodyLabel = std::move(label);
  return sc->bodyLabel;
}

// A document tab's body: its toolbar, then the code editor's view of the document, set up with the
// window's preferences, palette and UI language, its keys routed through the window's key dispatch.
void Columns::documentBody(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column,
                           const DocumentPtr& doc) {
  // Read-only exactly while a file or hunk operation runs on the folder.
  doc->SetReadOnly((!ws.loose && (ws.root == app_.fileBusyRoot() || ws.root == app_.hunkBusyRoot())) ||
                   app_.sourcePathLocked(doc->PathRef()));
  c.Key(std::string_view("document-tools"));
  ui::Row(c).Height(24).Gap(4).AlignItems(ui::AlignCenter).Label(viewTexts().documentToolbar).Children([&] {
    // The breadcrumbs and the document toolbar of the files topic.
    app_.files().documentBreadcrumbs(c, ws, column, doc, documentLabel(ws, column.get(), *doc));
    app_.files().documentToolbarActions(c, ws, column, doc);
  });
  doc->ShowFrame(app_.frame());
  doc->Configure(app_.prefs().current(), app_.chrome().palette());
  app_.sessions().editorReviewHints(ws, doc);
  doc->SetLanguage(app_.menuLocale());
  app_.keys().routeDocument(*doc);
  // The change marks' stage action and refresh of the source-control topic.
  if (!ws.loose) app_.scm().bindEditorChanges(ws.root, doc);
  app_.scm().bindBlame(ws.root, doc);  // the inline blame of the caret line
  // The document's find bar, while it is open.
  app_.fileSearch().findView(c, ws, doc);
  // ---- previews: an enabled Markdown or SVG preview grows beside the document view ----
  if (app_.previews().shown(ws, doc.get())) {
    ui::Row(c).Key(std::string_view("document-body")).Grow(1).MinHeight(0).Children([&] {
      ui::Column(c).Grow(1).Basis(0).MinWidth(0).MinHeight(0).Children(
          [&] { oskel::editor::editorViewBody(c, *doc); });
      app_.previews().previewColumn(c, ws, doc);
    });
    return;
  }
  c.Key(std::string_view("document-body"));
  ui::Column(c).Grow(1).MinHeight(0).Children([&] { oskel::editor::editorViewBody(c, *doc); });
}

// The strip draws from the column's StripCache (refreshStrip), not from the tabs themselves: an
// unchanged frame reads each tab's kept texts, builds only the tabs overlapping the visible part
// of the strip, and gives every callback a capture of this and a (column, index) pair, which
// std::function holds without allocating. The callbacks find their tab again through the cache,
// which only the next build changes.
void Columns::mixedTabStrip(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  refreshStrip(*column);
  stripFolder_ = &ws;
  const ViewTexts& texts = viewTexts();
  StripCache& sc = column->strip;
  const StripRef colRef{static_cast<uint32_t>(column->id), StripRef::kNoTab};
  c.Key(std::string_view("column-tab-bar"));
  ui::Row(c).Label(texts.tabBar).Height(35).Shrink(0).AlignItems(ui::AlignCenter).Children([&] {
    c.Key(std::string_view("tabs"));
    ui::Element strip = ui::ScrollHorizontal(c)
                            .Grow(1)
                            .MinWidth(0)
                            .Height(35)
                            .Label(texts.editorTabs)
                            .TrackScroll(&sc.scroll)
                            .ContextMenu([this, colRef](ui::Menu& m) {
                              StripHit hit = stripHit(colRef);
                              if (hit.ws) tabColumnMenu(m, *hit.ws, hit.column);
                            });
    // The visible part of the strip at its last layout (the window's width before the first).
    float viewW = strip.Bounds().W;
    if (viewW <= 0) viewW = c.Size().first;
    revealFrontTab(sc, viewW);
    const float from = sc.scroll.X, to = sc.scroll.X + viewW;
    strip.Children([&] {
      ui::Row(c).Gap(kStripGap).AlignItems(ui::AlignCenter).Children([&] {
        const size_t n = sc.entries.size();
        if (recordBoxes_) column->tabBoxes.assign(n, ui::Rect{});
        // The tabs before the visible part, the visible ones, the ones after it: found again only
        // when a width or the visible part changed since the last frame.
        StripSpan& span = sc.span;
        if (span.widths != sc.widthsVersion || span.from != from || span.to != to || span.count != n) {
          size_t first = 0;
          float x = 0;
          const std::vector<float>& widths = sc.widths;
          while (first < n && x + widths[first] < from) x += widths[first++] + kStripGap;
          size_t last = first;
          float end = x;
          while (last < n && end <= to) end += widths[last++] + kStripGap;
          float rest = 0;
          for (size_t i = last; i < n; ++i) rest += widths[i] + kStripGap;
          span = {.widths = sc.widthsVersion,
                  .from = from,
                  .to = to,
                  .count = n,
                  .first = first,
                  .last = last,
                  .before = x,
                  .after = rest};
        }
        if (span.first > 0) {
          c.Key(std::string_view("before"));
          ui::Box(c).Width(span.before - kStripGap).Shrink(0);
        }
        for (size_t i = span.first; i < span.last; ++i) stripTab(c, ws, column, i, pal, col);
        if (span.last < n) {
          c.Key(std::string_view("after"));
          ui::Box(c).Width(span.after - kStripGap).Shrink(0);
        }
      });
    });
    // The lock and split buttons post their step with the folder's root, checked when it runs.
    auto postForColumn = [this](StripRef at, void (Columns::*step)(FolderWorkspace&, const ColumnPtr&)) {
      StripHit hit = stripHit(at);
      if (!hit.ws) return;
      app_.post([this, root = hit.ws->root, column = hit.column, step] {
        FolderWorkspace* w = fileSpace();
        if (!w || w->closed || w->root != root || !w->cols.contains(column.get())) return;
        (this->*step)(*w, column);
      });
    };
    textButton(
        c, pal, column->locked ? "◆" : "◇", {.paddingX = 6},
        [postForColumn, colRef] { postForColumn(colRef, &Columns::toggleColumnLock); },
        column->locked ? texts.unlock : texts.lock);
    textButton(
        c, pal, "◫", {.paddingX = 6, .disabled = app_.busy() || ws.cols.columns.size() > 7},
        [postForColumn, colRef] { postForColumn(colRef, &Columns::splitColumnRight); }, texts.split);
  });
}

void Columns::stripTab(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column, size_t i,
                       const oskel::theme::Palette& pal, const SharedColors& col) {
  StripEntry& e = column->strip.entries[i];
  const StripRef ref{static_cast<uint32_t>(column->id), static_cast<uint32_t>(i)};
  c.Key(e.key());
  ui::Element group = ui::Row(c).Gap(kStripGap).Shrink(0).AlignItems(ui::AlignCenter);
  // The tab's width as last laid out replaces the estimate.
  if (float w = group.Bounds().W; w > 0) {
    if (column->strip.widths[i] != w) {
      column->strip.widths[i] = w;
      ++column->strip.widthsVersion;
    }
    e.measured = true;
  }
  group.Children([&] {
    ButtonLook look{};
    if (e.attention) look.color = col.modified;
    c.Key(std::string_view("tab"));
    ui::Element b = textButton(
        c, pal, e.label(), look,
        [this, ref] {
          StripHit hit = stripHit(ref);
          if (hit.ws) activateMixedTab(*hit.ws, hit.column, hit.tab);
        },
        e.tooltip());
    if (e.preview) b.Italic();
    if (recordBoxes_) column->tabBoxes[i] = b.Bounds();
    // The drag's payload is made only when a drag starts.
    if (ui::Node* node = b.resolve()) {
      node->dragFrom([this, ref]() -> std::any {
        StripHit hit = stripHit(ref);
        if (!hit.ws) return {};
        return TabDrag{hit.ws->root, hit.tab};
      });
    }
    if (b.Dragging()) {
      tabDragNow_ = true;
      if (e.tab.terminal()) tabDragTerminalNow_ = true;
    }
    if (ui::DragOver<TabDrag>(b).second) b.BorderWidth(0.0f, 0.0f, 0.0f, 2.0f).BorderColor(col.accent);
    app_.files().takeWorkspaceFileDrop(b, ws, column, static_cast<int64_t>(i), 0, false);
    if (auto [drag, dropped] = ui::Drop<TabDrag>(b); dropped && !drag.file) {
      std::string root = ws.root;
      ColumnTab tab = e.tab.get();
      app_.post([this, root, column, drag, tab] {
        FolderWorkspace* w = fileSpace();
        if (w && w->root == root) dropOnStrip(*w, column, drag, tab);
      });
    }
    b.ContextMenu([this, ref](ui::Menu& m) {
      StripHit hit = stripHit(ref);
      if (hit.ws) mixedTabMenu(m, *hit.ws, hit.column, hit.tab);
    });
    if (!e.closable) return;  // an agent's terminal stays
    c.Key(std::string_view("close"));
    textButton(
        c, pal, "×", {.paddingX = 6},
        [this, ref] {
          StripHit hit = stripHit(ref);
          if (hit.ws) closeMixedTab(*hit.ws, hit.column, hit.tab);
        },
        e.closeLabel());
  });
}

void Columns::revealFrontTab(StripCache& sc, float viewW) {
  const size_t at = sc.frontIndex;
  if (at >= sc.entries.size()) {
    sc.revealed = {};
    return;
  }
  if (sc.entries[at].tab == sc.revealed) return;
  float x = 0;
  for (size_t i = 0; i < at; ++i) x += sc.widths[i] + kStripGap;
  float w = sc.widths[at];
  // Widths not yet laid out are estimates, so a scroll may fall short: the tab counts as revealed
  // only once it lies in view, and until then the scroll's target follows the measured widths.
  // A tab wider than the strip is in view once its start is.
  if (x >= sc.scroll.X - 0.5f && x + std::min(w, viewW) <= sc.scroll.X + viewW + 0.5f) {
    sc.revealed = sc.entries[at].tab.get();
  } else {
    sc.scroll.ScrollTo(x < sc.scroll.X ? x : std::max(0.0f, x + w - viewW), 0);
  }
}

Columns::StripHit Columns::stripHit(StripRef ref) {
  // Column ids are a folder's own: a folder other than the one the strips were drawn for is not
  // searched.
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws != stripFolder_) return {};
  for (const ColumnPtr& column : ws->cols.columns) {
    if (static_cast<uint32_t>(column->id) != ref.column) continue;
    if (ref.index == StripRef::kNoTab) return {ws, column, {}};
    if (ref.index >= column->strip.entries.size()) return {};
    return {ws, column, column->strip.entries[ref.index].tab.get()};
  }
  return {};
}

void Columns::splitColumnRight(FolderWorkspace& ws, const ColumnPtr& column) {
  activateColumn(ws, column, true);
  splitFileRight();
}

// ---- folders ----

FolderWorkspace& Columns::openFolder(const std::string& root) { return app_.files().openFileRoot(root); }

FolderWorkspace* Columns::fileSpace() { return app_.files().current(); }

std::vector<FolderWorkspace*> Columns::folders() {
  std::vector<FolderWorkspace*> out;
  for (auto& [root, ws] : app_.files().workspaces()) out.push_back(ws.get());
  return out;
}

void Columns::closeFolder(FolderWorkspace& ws) { app_.files().close(ws); }

void Columns::dropFolder(const std::string& root) {
  std::string key;
  for (auto& [k, ws] : app_.files().workspaces())
    if (ws->root == root) key = k;
  if (key.empty()) return;
  FolderWorkspace* ws = app_.files().workspaces().at(key).get();
  if (!ws->closed) closeFolder(*ws);
  app_.files().removeWorkspace(key);
}

FolderWorkspace* Columns::findFolder(const std::string& root) {
  for (auto& [key, ws] : app_.files().workspaces())
    if (ws->root == root) return ws.get();
  return nullptr;
}

}  // namespace pelko
