// The row above a document: its breadcrumbs (the path label and the code scopes around the caret)
// and its toolbar (the actions menu, Find, Comment and Replace when the column is wide enough, the
// preview toggle of Markdown and SVG documents, and Save). Menu and crumb actions are deferred tab
// actions: they run after the frame, only while the tab still exists, with the tab in front.
#include <algorithm>

#include "base/strings.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/markdown/markdown.h"
#include "workbench/app/application.h"
#include "workbench/chrome/chrome.h"
#include "workbench/chrome/controls.h"
#include "workbench/files/files.h"
#include "workbench/files/preview.h"
#include "workbench/files/search.h"

namespace pelko {

namespace ui = navo::ui;

DocumentToolbarShown documentToolbarShown(float bodyWidth, std::string_view path) {
  const bool wide = bodyWidth >= 300;
  return {.find = wide,
          .comment = wide,
          .replace = wide,
          .markdown = oskel::markdown::IsMarkdown(path),
          .svg = isSVG(path)};
}

std::vector<std::string> documentToolbarItems(float bodyWidth, std::string_view path) {
  const DocumentToolbarShown shown = documentToolbarShown(bodyWidth, path);
  std::vector<std::string> items{"⋯"};
  if (shown.find) items.emplace_back("Find");
  if (shown.comment) items.emplace_back("Comment");
  if (shown.replace) items.emplace_back("Replace");
  if (shown.markdown) items.emplace_back("Markdown preview");
  if (shown.svg) items.emplace_back("SVG preview");
  items.emplace_back("Save");
  return items;
}

namespace {

// The document at d shown in the folder, a primary view or a column's: callbacks keep only the
// address and find the document again when they run; none when it is no longer shown.
DocumentPtr toolbarDocument(FileWorkspace& ws, const oskel::editor::Document* d) {
  for (const DocumentPtr& doc : ws.docs)
    if (doc.get() == d) return doc;
  for (const ColumnPtr& column : ws.cols.columns)
    for (const DocumentPtr& doc : column->tabs)
      if (doc.get() == d) return doc;
  return nullptr;
}

}  // namespace

void Files::documentBreadcrumbs(ui::Context& c, FileWorkspace& ws, const ColumnPtr& column,
                                const DocumentPtr& doc, const std::string& label) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  ui::Row(c)
      .Key(std::string_view("document-breadcrumbs"))
      .Label(app_.trKept("Document breadcrumbs"))
      .Grow(1)
      .MinWidth(0)
      .Clip()
      .Gap(4)
      .AlignItems(ui::AlignCenter)
      .Children([&] {
        ui::Element path = ui::Text(c, label).SingleLine().Shrink(1).MinWidth(24).FontSize(11);
        ui::Tooltip(c, path, label);
        if (app_.previews().shown(ws, doc.get())) return;
        std::vector<oskel::editor::ScopeCrumb> crumbs = doc->ScopeBreadcrumbs();
        for (size_t i = 0; i < crumbs.size(); ++i) {
          ui::Icon(c, icon(IconName::ChevronRight)).FontSize(11).Size(11, 11).TextColor(pal.Faint).Shrink(0);
          std::string go = app_.tr("Go to ") + crumbs[i].Label;
          c.Key("scope:" + std::to_string(i));
          ui::Element b = ui::ButtonBase(c)
                              .Height(20)
                              .PaddingX(5)
                              .Radius(4)
                              .AlignItems(ui::AlignCenter)
                              .Justify(ui::AlignCenter)
                              .Shrink(1)
                              .MinWidth(0)
                              .Label(go);
          if (b.Hovered()) b.Background(pal.Hover);
          b.Children([&] {
            ui::Text(c, crumbs[i].Label)
                .Font(app_.prefs().current().FontFamily)
                .FontSize(12)
                .SingleLine()
                .TextColor(pal.Muted);
          });
          ui::Tooltip(c, b, go);
          if (b.Clicked()) {
            oskel::editor::ScopeCrumb crumb = crumbs[i];
            app_.columns().postTabAction(ws, ColumnTab::of(doc), true,
                                         [doc, crumb](const ColumnPtr&) { doc->JumpToScope(crumb); });
          }
        }
        (void)column;
      });
}

void Files::documentToolbarActions(ui::Context& c, FileWorkspace& ws, const ColumnPtr& column,
                                   const DocumentPtr& doc) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const float width = column ? column->body.Bounds(c).W : 0;
  // Flags rather than the list of names: the toolbar is built every frame (no allocation).
  const DocumentToolbarShown items = documentToolbarShown(width, doc->PathRef());
  const bool markdown = items.markdown, svg = items.svg;
  ui::Element actions = textButton(
      c, pal, "⋯", {.height = 24, .paddingX = 6}, [] {}, app_.trKept("Editor actions"));
  ui::Tooltip(c, actions, app_.trKept("Editor actions · undo, Vim, wrap and Save As"));
  // The callback keeps only this and the document's address, which std::function holds without
  // allocating; it finds the document again in the folder shown when the menu is built.
  actions.Menu([this, d = doc.get()](ui::Menu& m) {
    FileWorkspace* space = current();
    const DocumentPtr doc = space != nullptr ? toolbarDocument(*space, d) : nullptr;
    if (!doc) return;
    FileWorkspace& ws = *space;
    const std::string root = ws.root;
    const bool busy = app_.busy();
    const bool markdown = oskel::markdown::IsMarkdown(doc->PathRef());
    const bool previewOn = app_.previews().shown(ws, doc.get());
    // A deferred action on the document's tab.
    auto later = [&](std::function<void()> fn) {
      app_.columns().postTabAction(ws, ColumnTab::of(doc), true,
                                   [fn = std::move(fn)](const ColumnPtr&) { fn(); });
    };
    if (m.Item(app_.tr("Undo")).Chosen()) later([doc] { doc->Undo(), doc->Focus(); });
    if (m.Item(app_.tr("Redo")).Chosen()) later([doc] { doc->Redo(), doc->Focus(); });
    if (m.Item(app_.tr("Find")).Chosen()) later([this] { (void)app_.fileSearch().openFind(false); });
    if (m.Item(app_.tr("Replace")).Chosen()) later([this] { (void)app_.fileSearch().openFind(true); });
    if (m.Item(app_.tr("Comment")).Chosen()) later([this] { (void)app_.addReviewComment(); });
    m.Separator();
    if (m.Item(app_.tr("Vim mode")).Checked(app_.prefs().vimEnabled()).Disabled(busy).Chosen() && !busy) {
      later([this, doc] {
        app_.prefs().setVimEnabled(!app_.prefs().vimEnabled());
        app_.prefs().saveEditorPreferences();
        doc->Focus();
      });
    }
    if (m.Item(app_.tr("Toggle Word Wrap")).Chosen())
      later([this] { (void)app_.commands().runCommand("view.wordWrapTab"); });
    const bool saveOff = busy || doc->state().Saving;
    if (m.Item(app_.tr("Save As…")).Disabled(saveOff).Chosen() && !saveOff) {
      later([this, doc, root] {
        if (FileWorkspace* space = find(root)) {
          if (askFileAction(space, kSaveAs, doc->Path()) && prompt_) prompt_->doc = doc;
        }
      });
    }
    if (markdown && previewOn && m.Item(app_.tr("Refresh preview")).Chosen()) {
      later([this, doc, root] {
        FileWorkspace* space = find(root);
        if (space == nullptr) return;
        if (MarkdownState* st = app_.previews().findMarkdown(*space, doc.get())) st->cancel();
      });
    }
  });
  // Find, Comment and Replace run at once while the folder is shown and the document open.
  auto now = [&](std::function<void()> fn) {
    FileWorkspace* shown = current();
    if (shown == nullptr || shown->root != ws.root || doc->ViewClosed() || doc->state().closed) return;
    if (column) app_.columns().activateMixedTab(ws, column, ColumnTab::of(doc));
    fn();
  };
  if (items.find && iconButton(c, IconName::Search, "Find").Clicked())
    now([this] { (void)app_.fileSearch().openFind(false); });
  if (items.comment && iconButton(c, IconName::Comment, "Comment").Clicked())
    now([this] { (void)app_.addReviewComment(); });
  if (items.replace && iconButton(c, IconName::Replace, "Replace").Clicked())
    now([this] { (void)app_.fileSearch().openFind(true); });
  if (markdown || svg) {
    bool* enabled =
        svg ? &app_.previews().svgState(ws, doc).enabled : &app_.previews().markdownState(ws, doc).enabled;
    ui::Element toggle = iconButton(c, IconName::Image, svg ? "SVG preview" : "Markdown preview");
    if (*enabled) {
      ui::Color on = pal.Accent;
      on.A = static_cast<uint8_t>(on.A * 15 / 100);
      toggle.Background(on);
    }
    if (toggle.Clicked()) {
      *enabled = !*enabled;
      if (svg)
        app_.previews().svgState(ws, doc).cancel();
      else
        app_.previews().markdownState(ws, doc).cancel();
      doc->Focus();
      app_.columns().scheduleFileLayout(ws);
    }
  }
  const bool saveOff = doc->state().Saving || doc->state().Conflict;
  // As the menu's: a callback of this and the document's address, held without allocating.
  textButton(c, pal, app_.trKept("Save"), {.height = 24, .fontSize = 11, .paddingX = 6, .disabled = saveOff},
             [this, d = doc.get()] {
               FileWorkspace* space = current();
               const DocumentPtr doc = space != nullptr ? toolbarDocument(*space, d) : nullptr;
               if (doc && !doc->state().Saving && !doc->state().Conflict) saveFile(*space, doc);
             });
}

}  // namespace pelko
