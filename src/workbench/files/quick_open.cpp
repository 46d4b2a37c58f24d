// Quick Open: the overlay that ranks the current root's file index against the typed query and
// opens the chosen file, or jumps to ":line:column" in the active document. The index is listed
// on a background task (git's files inside a work tree, else a walk) and, for the loose files,
// made from the open documents and image tabs. The picker's query, selection and shown flag are
// the command palette's, which shares the overlay.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/overlay_list.h"
#include "workbench/files/files.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

inline constexpr int kQuickMatches = 40;

// A number no index replacement of any workspace of the process had before, so a ranking cached
// for a workspace that ended never passes for one of a new workspace at the same address.
uint64_t nextIndexVersion() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

}  // namespace

std::string joinIndexPath(const std::string& root, const std::string& entry, const PathRules& rules) {
  std::string rel = entry;
  if (rules.windows) std::replace(rel.begin(), rel.end(), '/', '\\');
  return rules.join(root, rel);
}

void Files::openQuick() {
  Commands& cmds = app_.commands();
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return;
  cmds.openQuickPicker();
  // Every opening lists the folder afresh, unless a listing runs already.
  ws->stale = true;
  refreshIndex(*ws);
}

void Files::refreshIndex(FileWorkspace& ws) {
  if (ws.loose) {
    // A ranking's late worker may still read the index ranked last: it ends first.
    quickRanking_.ranker.settle();
    ws.index.clear();
    for (const DocumentPtr& doc : ws.docs) {
      if (!doc->Untitled() && !doc->Path().empty()) ws.index.push_back(doc->Path());
    }
    for (const ImagePtr& image : ws.images) {
      if (!ws.index.contains(image->path)) ws.index.push_back(image->path);
    }
    ws.indexVersion = nextIndexVersion();
    ws.indexing = false;
    ws.stale = false;
    return;
  }
  if (ws.indexing || (!ws.index.empty() && !ws.stale)) return;
  ws.indexing = true;
  ws.stale = false;
  const std::string root = ws.root;
  auto notifier = notifier_;
  background([this, notifier, root] {
    oskel::workspace::PathIndex listed = oskel::workspace::ListIndex(root);
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, root, listed = std::move(listed)]() mutable {
      FileWorkspace* ws = find(root);
      if (ws == nullptr || ws->closed) return;
      // An empty listing leaves the index absent: the next refresh lists again. A ranking's late
      // worker may still read the old index: it ends first.
      quickRanking_.ranker.settle();
      ws->index = std::move(listed);
      ws->indexVersion = nextIndexVersion();
      ws->indexing = false;
      if (ws->stale && app_.commands().quickOpen()) refreshIndex(*ws);
    });
  });
}

const std::vector<oskel::workspace::Match>& Files::quickMatches(FileWorkspace& ws) {
  const std::string& query = *app_.commands().quickQueryText();
  // Frames that change neither the index nor the query reuse the last ranking: ranking a large
  // index costs milliseconds, an idle frame must not.
  QuickRanking& last = quickRanking_;
  if (last.workspace == &ws && last.root == ws.root && last.version == ws.indexVersion &&
      last.size == ws.index.size() && last.query == query)
    return last.ranker.matches();
  // The query is ranked untrimmed: the ranking drops its spaces and ignores case. A workspace
  // other than the last one starts afresh: its index could stand at the same address.
  if (last.workspace != &ws || last.root != ws.root) last.ranker.reset();
  last.ranker.rank(ws.index, ws.indexVersion, query, kQuickMatches);
  last.workspace = &ws;
  last.root = ws.root;
  last.version = ws.indexVersion;
  last.size = ws.index.size();
  last.query = query;
  return last.ranker.matches();
}

void Files::quickNext(size_t n) {
  Commands& cmds = app_.commands();
  cmds.setQuickSelection(std::min(static_cast<int>(n) - 1, cmds.quickSelection() + 1));
}

void Files::quickPrevious() {
  Commands& cmds = app_.commands();
  cmds.setQuickSelection(std::max(0, cmds.quickSelection() - 1));
}

void Files::quickSubmit() {
  Commands& cmds = app_.commands();
  GotoTarget target = gotoLine(cmds.quickQuery());
  if (!target.ok) {
    openQuickMatch(cmds.quickSelection());
    return;
  }
  // ":" alone, or no active document: nothing happens.
  FileWorkspace* ws = fileSpace();
  if (target.line <= 0 || ws == nullptr || !ws->active) return;
  ws->active->GoTo(target.line, target.column);
  app_.showFileView();
  cmds.closeQuick();
}

void Files::openQuickMatch(int64_t position) {
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return;
  const std::vector<oskel::workspace::Match>& matches = quickMatches(*ws);
  if (position < 0 || position >= static_cast<int64_t>(matches.size())) return;
  const std::string entry(ws->index[static_cast<size_t>(matches[static_cast<size_t>(position)].Index)]);
  if (ws->loose) {
    // A loose file opens under its own folder.
    openFileRoot(ws, entry, base::filepath::Dir(entry));
  } else {
    openFileRoot(ws, joinIndexPath(ws->root, entry), "");
  }
  app_.prefs().closeSettings();
  app_.commands().hideQuickPicker();
}

void Files::quickRow(ui::Context& c, FileWorkspace& ws, int i) {
  const std::vector<oskel::workspace::Match>& matches = quickRanking_.ranker.matches();
  if (i < 0 || i >= static_cast<int>(matches.size())) return;
  std::string_view entry = ws.index[static_cast<size_t>(matches[static_cast<size_t>(i)].Index)];
  bool selected = i == app_.commands().quickSelection();
  std::string label = selected ? "▸ " : "";
  label += entry;
  ui::Row(c).FillWidth().PaddingY(1.5).Children([&] {
    textButton(c, app_.chrome().palette(), label, {.height = 26, .fontSize = 12},
               [this, i] { openQuickMatch(static_cast<int64_t>(i)); });
  });
}

void Files::quickView(ui::Context& c) {
  Commands& cmds = app_.commands();
  if (!cmds.quickOpen()) return;
  std::string trimmed(base::TrimSpace(cmds.quickQuery()));
  // The command palette draws itself in the same overlay.
  if (cmds.commandMode() || trimmed.starts_with('>')) return;
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return;
  if (trimmed.starts_with('@')) {
    app_.symbolView(c);
    return;
  }
  const std::vector<oskel::workspace::Match>& matches = quickMatches(*ws);
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  std::string name = ws->loose ? app_.tr("Loose files") : base::filepath::Base(ws->root);
  bool submit = false;
  bool close = overlayList(c, "quick-open", app_.tr("Quick Open"), pal, col.chrome, [&] {
    ui::Text(c, app_.tr("QUICK OPEN · ") + name).Bold();
    std::string before = cmds.quickQuery();
    c.Key(std::string_view("quick-open-input"));
    ui::Element input = ui::TextInput(c, cmds.quickQueryText())
                            .Label(app_.tr("Quick Open"))
                            .Placeholder(app_.tr("File name · :line:column"))
                            .AutoFocus();
    if (cmds.quickQuery() != before || input.Changed()) cmds.setQuickSelection(0);
    Keys& keys = app_.keys();
    if (!keys.defaultKeyDisabled("picker.next", ui::Modifiers::kNone, ui::Key::kDown) &&
        input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown))
      quickNext(matches.size());
    if (!keys.defaultKeyDisabled("picker.previous", ui::Modifiers::kNone, ui::Key::kUp) &&
        input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp))
      quickPrevious();
    if (input.Submitted()) submit = true;
    // Actions run after this function has returned: they act through the window, never through
    // this frame's locals.
    textButton(c, pal, app_.tr("Close · Esc"), {}, [this] { app_.commands().closeQuick(); });
    if (ws->indexing) ui::Text(c, app_.tr("Indexing files…")).TextColor(col.muted);
    // Only the rows in and near the view are built. A row may be built while the list is laid
    // out, after this function has returned: it reads the window's ranking, not this frame's.
    int selection = cmds.quickSelection();
    if (selection != quickListSelection_) {
      quickList_.ScrollIntoView(std::max(0, selection));
      quickListSelection_ = selection;
    }
    c.Key(std::string_view("quick-open-rows"));
    ui::List(c, &quickList_, static_cast<int>(matches.size()), [this, &c, ws](int i) { quickRow(c, *ws, i); })
        .Label(app_.tr("Files"))
        .MaxHeight(420)
        .FillWidth();
    if (trimmed.starts_with(':'))
      ui::Text(c, app_.tr("Enter jumps to a line in the active file.")).TextColor(col.muted);
  });
  if (close) {
    cmds.closeQuick();
    return;
  }
  if (submit) quickSubmit();
}

}  // namespace pelko
