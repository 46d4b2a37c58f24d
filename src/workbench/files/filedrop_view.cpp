// Drops and drags of files in the window: files dropped from the system on a column (opened by a
// batch), on a terminal (pasted as quoted paths) or on the explorer (copied into the folder under
// the pointer); workspace files dragged from the explorer onto a column, a terminal or an explorer
// folder (moved there, or copied with Ctrl). Every drop is carried out after the frame, through
// the window's post queue (postLater: never inside the call, even before the window has a frame of
// its own), and checked again then, because the folder, its columns or the terminal may have
// changed in between.
#include <algorithm>

#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/input/drops.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"
#include "workbench/files/files.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;
namespace vfs = oskel::vfs;

namespace {

// The folder that holds path, for a local path or a remote location.
std::string explorerParent(const std::string& path) {
  return vfs::IsRemote(path) ? base::posixpath::Dir(path) : base::filepath::Dir(path);
}

}  // namespace

void Files::openFileBatch(FileWorkspace* ws, const std::vector<std::string>& paths, const ColumnPtr& column,
                          int64_t at, int beside) {
  beginFileBatch(ws, paths, column, at, beside, true, false, std::nullopt, 0, 0);
}

SessionViewPtr Files::frontTerminal(const ColumnPtr& column) {
  if (!column || column->image || column->diffActive || !column->terminalActive || !column->terminal)
    return nullptr;
  return column->terminal->view.lock();
}

// ---- system file drops ----

bool Files::takeColumnFiles(ui::Element el, FileWorkspace& ws, const ColumnPtr& column) {
  std::vector<std::string> dropped = el.DroppedFiles();
  const bool over = el.FileDragOver();
  // The column shows its drop zones while system files hover over it or them.
  if (over && column) column->filesOver = true;
  if (!dropped.empty()) {
    int64_t at = 0;
    if (column) {
      int64_t front = column->indexOf(column->activeTab());
      at = front < 0 ? 0 : front + 1;
    }
    queueColumnFileDrop(ws, column, std::move(dropped), at, 0);
  }
  return over;
}

void Files::queueColumnFileDrop(FileWorkspace& ws, const ColumnPtr& column, std::vector<std::string> paths,
                                int64_t at, int beside) {
  if (paths.empty()) return;
  if (beside == 0) {
    if (SessionViewPtr view = frontTerminal(column)) {
      queueTerminalFileDrop(ws, view, std::move(paths));
      return;
    }
  }
  app_.postLater([this, root = ws.root, column, paths = std::move(paths), at, beside] {
    openFileBatch(find(root), paths, column, at, beside);
  });
}

void Files::queueTerminalFileDrop(FileWorkspace& ws, const SessionViewPtr& view,
                                  std::vector<std::string> paths) {
  if (!view) return;
  std::weak_ptr<SessionView> weak = view;
  const int64_t generation = view->generation;
  std::weak_ptr<navo::plugins::terminal::Terminal> term = view->term;
  const bool hadTerm = view->term != nullptr;
  app_.postLater([this, root = ws.root, weak, generation, term, hadTerm, paths = std::move(paths)] {
    FileWorkspace* ws = find(root);
    if (ws == nullptr || ws->closed || ws != current()) return;
    SessionViewPtr view = weak.lock();
    if (!view || view->generation != generation || !hadTerm || view->term != term.lock()) return;
    pasteDroppedPaths(view, paths);
  });
}

void Files::pasteDroppedPaths(const SessionViewPtr& view, const std::vector<std::string>& paths) {
  if (!view || !view->term || !view->running || !app_.knownTerminal(view)) return;
  auto data = navo::transfer::FileData(paths);
  if (!data) {
    app_.reportError("File drop: " + data.error().Message());
    return;
  }
  // An ssh terminal uploads the files and pastes their remote paths itself.
  if (app_.remote().terminalPaste(view, view->generation, *data, true)) return;
  view->term->Paste(quoteDroppedTerminalPaths(paths));
}

bool Files::takeExplorerFiles(ui::Element el, FileWorkspace& ws, const std::string& dir, bool parentOf) {
  std::vector<std::string> dropped = el.DroppedFiles();
  const bool over = el.FileDragOver();
  if (over) el.Background(app_.chrome().colors().accent.Alpha(0.16f));
  if (!dropped.empty()) {
    app_.postLater(
        [this, root = ws.root, dir = parentOf ? explorerParent(dir) : dir, dropped = std::move(dropped)] {
          FileWorkspace* ws = find(root);
          if (ws == nullptr || ws->closed) return;
          copyPathsInto(ws, dropped, dir);
        });
  }
  return over;
}

// ---- workspace file drags ----

bool Files::validWorkspaceFileDrag(const FileWorkspace& ws, const FileDrag& drag) {
  if (ws.closed || drag.workspace != &ws || drag.root != ws.root) return false;
  if (vfs::IsRemote(drag.path)) return oskel::remote::Within(ws.root, drag.path) && drag.path != ws.root;
  return !layoutPath(localPathRules(), ws.root, drag.path).empty();
}

std::pair<FileWorkspace*, const std::string*> Files::explorerRow(uint64_t row) {
  for (auto& [root, ws] : files_) {
    if (auto it = ws->explorerRowPaths.find(row); it != ws->explorerRowPaths.end())
      return {ws.get(), &it->second};
  }
  return {nullptr, nullptr};
}

void Files::dragExplorerFile(ui::Element el, uint64_t row) {
  if (ui::Node* node = el.resolve()) {
    node->dragFrom([this, row]() -> std::any {
      auto [ws, path] = explorerRow(row);
      if (ws == nullptr) return {};
      auto file = std::make_shared<FileDrag>();
      file->workspace = ws;
      file->root = ws->root;
      file->path = *path;
      return TabDrag{ws->root, {}, std::move(file)};
    });
  }
  if (el.Dragging()) app_.columns().noteFileDrag();
}

void Files::dragWorkspaceFile(ui::Element el, FileWorkspace& ws, const std::string& path,
                              std::optional<SearchDropSelection> selection) {
  auto file = std::make_shared<FileDrag>();
  file->workspace = &ws;
  file->root = ws.root;
  file->path = path;
  file->selection = std::move(selection);
  el.Drag(std::any(TabDrag{ws.root, {}, std::move(file)}));
  if (el.Dragging()) app_.columns().noteFileDrag();
}

void Files::takeWorkspaceFileDrop(ui::Element el, FileWorkspace& ws, const ColumnPtr& column, int64_t at,
                                  int beside, bool toTerminal) {
  if (auto [drag, over] = ui::DragOver<TabDrag>(el);
      over && drag.file && validWorkspaceFileDrag(ws, *drag.file)) {
    const SharedColors& colors = app_.chrome().colors();
    el.Background(colors.accent.Alpha(0.12f)).Border(1, colors.accent);
  }
  auto [drag, dropped] = ui::Drop<TabDrag>(el);
  if (!dropped || !drag.file) return;
  if (toTerminal && beside == 0) {
    if (SessionViewPtr view = frontTerminal(column)) {
      queueWorkspaceTerminalDrop(ws, view, *drag.file);
      return;
    }
  }
  app_.postLater([this, root = ws.root, file = drag.file, column, at, beside, toTerminal] {
    if (FileWorkspace* target = find(root)) dropWorkspaceFile(*target, *file, column, at, beside, toTerminal);
  });
}

void Files::dropWorkspaceFile(FileWorkspace& target, const FileDrag& drag, const ColumnPtr& column,
                              int64_t at, int beside, bool toTerminal) {
  if (!validWorkspaceFileDrag(target, drag) || &target != current()) return;
  if (column && !target.cols.contains(column.get())) return;
  if (toTerminal && beside == 0 && column && column->terminalActive && column->terminal && !column->image &&
      !column->diffActive) {
    SessionViewPtr view = frontTerminal(column);
    if (view && view->term && view->running && app_.knownTerminal(view))
      view->term->Paste(quoteWorkspaceTerminalPath(drag.path));
    return;
  }
  beginFileBatch(&target, {drag.path}, column, at, beside, false, true, drag.selection, 0, 0);
}

void Files::queueWorkspaceTerminalDrop(FileWorkspace& target, const SessionViewPtr& view,
                                       const FileDrag& drag) {
  if (!view) return;
  std::weak_ptr<SessionView> weak = view;
  const int64_t generation = view->generation;
  std::weak_ptr<navo::plugins::terminal::Terminal> term = view->term;
  const bool hadTerm = view->term != nullptr;
  app_.postLater([this, root = target.root, weak, generation, term, hadTerm, drag] {
    FileWorkspace* ws = find(root);
    if (ws == nullptr || !validWorkspaceFileDrag(*ws, drag) || ws != current()) return;
    SessionViewPtr view = weak.lock();
    if (!view || view->generation != generation || !hadTerm || view->term != term.lock()) return;
    if (!view->term || !view->running || !app_.knownTerminal(view)) return;
    // A dragged search match only opens documents; on a terminal it is the path alone.
    view->term->Paste(quoteWorkspaceTerminalPath(drag.path));
  });
}

// ---- explorer entries dragged onto explorer folders ----
// A plain drop moves the entry into the folder under the pointer, a drop with Ctrl held copies it
// there; both run as the window's job under the guards of their file action (a move is a rename
// into another folder, a copy is an explorer copy).

namespace {

// Whether dir is the root or lies below it, for local paths and for locations on one host.
bool explorerDirInside(const std::string& root, const std::string& dir) {
  if (vfs::IsRemote(root)) return dir == root || oskel::remote::Within(root, dir);
  return pathWithin(dir, root);
}

// The path of dir relative to root with forward slashes; empty for the root itself.
std::string explorerRelativeDir(const std::string& root, const std::string& dir) {
  if (dir == root) return {};
  if (vfs::IsRemote(root)) {
    std::string hostRoot = oskel::remote::Split(root).path, hostDir = oskel::remote::Split(dir).path;
    auto rel = base::posixpath::Rel(hostRoot, hostDir);
    return rel ? *rel : std::string();
  }
  auto rel = base::filepath::Rel(root, dir);
  return rel ? base::filepath::ToSlash(*rel) : std::string();
}

}  // namespace

bool explorerDropCopies(ui::Modifiers mods) { return ui::Has(mods, ui::Modifiers::kCtrl); }

void Files::takeExplorerFileDrag(ui::Context& c, ui::Element el, FileWorkspace& ws, const std::string& dir,
                                 bool parentOf) {
  if (auto [drag, over] = ui::DragOver<TabDrag>(el);
      over && drag.file && validWorkspaceFileDrag(ws, *drag.file)) {
    const SharedColors& colors = app_.chrome().colors();
    el.Background(colors.accent.Alpha(0.12f)).Border(1, colors.accent);
  }
  auto [drag, dropped] = ui::Drop<TabDrag>(el);
  if (!dropped || !drag.file) return;
  const bool copy = explorerDropCopies(c.Modifiers());
  app_.postLater([this, root = ws.root, file = drag.file, dir = parentOf ? explorerParent(dir) : dir, copy] {
    if (FileWorkspace* ws = find(root)) dropOnExplorer(*ws, *file, dir, copy);
  });
}

void Files::dropOnExplorer(FileWorkspace& ws, const FileDrag& drag, const std::string& dir, bool copy) {
  if (ws.loose || !validWorkspaceFileDrag(ws, drag) || &ws != current() || !explorerDirInside(ws.root, dir))
    return;
  if (copy) {
    copyPathsInto(&ws, {drag.path}, dir);
    return;
  }
  moveExplorerEntry(ws, drag.path, dir);
}

void Files::moveExplorerEntry(FileWorkspace& ws, const std::string& path, const std::string& dir) {
  if (app_.busy() || ws.closed || ws.loose || !explorerDirInside(ws.root, dir)) return;
  // Dropped on the folder it is in: nothing moves.
  if (explorerParent(path) == dir) return;
  if (dir == path || (vfs::IsRemote(path) ? oskel::remote::Within(path, dir) : pathWithin(dir, path))) {
    app_.reportError(std::string(kMove) + ": a folder cannot be moved into itself");
    return;
  }
  std::string name = vfs::IsRemote(path) ? base::posixpath::Base(path) : base::filepath::Base(path);
  std::string rel = explorerRelativeDir(ws.root, dir);
  FilePrompt asked;
  asked.root = ws.root;
  asked.action = std::string(kMove);
  asked.path = path;
  asked.value = rel.empty() ? name : rel + "/" + name;
  if (auto refused = fileActionAllowed(asked)) {
    app_.reportError(asked.action + ": " + refused->Message());
    return;
  }
  FileActionRequest req;
  req.action = asked.action;
  req.root = ws.root;
  req.path = asked.path;
  req.value = asked.value;
  startFileAction(asked, std::move(req));
}

}  // namespace pelko
