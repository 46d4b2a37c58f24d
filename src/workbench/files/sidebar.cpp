// The explorer sidebar beside a folder's editor columns: its layout kept per folder in the state
// file, the two header rows, the loose-files notice, the file tree and the resize handle; and the
// workbench's icon button.
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "fmt/format.h"
#include "navo/modules/modules.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/files/files.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// An operation of another topic that may still be a least form: its failure is reported, never
// passed over as a success.
void reportTranslated(Application& app, std::string_view label, const base::Status& st) {
  // Only the label is translated; the error's own message follows as it came, as in "Search: no
  // folder is open".
  if (!st) app.reportError(app.tr(label) + ": " + st.error().Message());
}

}  // namespace

// Without a known total it shows the plain byte count, or an empty string before the first byte,
// which the caller takes as nothing to draw. With a total, 512 of 2048 gives 25%. The division
// cuts the fraction off, so 999 of 1000 still reads 99%, and the clamp holds the figure at 100% if
// more bytes arrive than announced.
std::string copyProgressText(int64_t done, int64_t total) {
  if (total <= 0) return done > 0 ? fmt::format("{} B", done) : std::string();
  int64_t percent = std::clamp<int64_t>(done * 100 / total, 0, 100);
  return fmt::format("{}%", percent);
}

// ---- layout ----

oskel::settings::Layout normalizeSidebarLayout(const oskel::settings::Layout* stored) {
  // Works in three steps: defaults first, then the stored values over them, then repair and
  // clamping. A null pointer skips the middle step and yields the defaults.
  oskel::settings::Layout out;
  out.SidebarWidth = kSidebarDefaultWidth;
  out.PanelHeight = 260;
  if (stored != nullptr) {
    out.SidebarView = stored->SidebarView;
    out.SidebarClosed = stored->SidebarClosed;
    out.SidebarWidth = stored->SidebarWidth;
    out.PanelHeight = stored->PanelHeight;
  }
  // A width of 0 counts as not set and becomes the default. Left to the clamp below it would end
  // up at the minimum instead.
  if (out.SidebarWidth == 0 || !std::isfinite(out.SidebarWidth)) out.SidebarWidth = kSidebarDefaultWidth;
  // A height that is not a number would pass through the clamp unchanged.
  if (!std::isfinite(out.PanelHeight)) out.PanelHeight = 260;
  // The limits come last, so they also hold for stored values: a stored panel height of 50 comes
  // out as 100, and one of 5000 as 2000.
  out.SidebarWidth = std::clamp(out.SidebarWidth, kSidebarMinWidth, kSidebarMaxWidth);
  out.PanelHeight = std::clamp(out.PanelHeight, 100.0f, 2000.0f);
  return out;
}

// Gives the folder's live layout. It is made from the stored record on the first call and kept in
// ws.sidebar; later calls return that same object, which callers change in place and then save
// with keepFileSidebar.
oskel::settings::Layout& Files::fileSidebarLayout(FileWorkspace& ws) {
  app_.prefs().ensureSettings();
  if (ws.sidebar) return *ws.sidebar;
  // Points into the settings' session map and is read only by the normalizing below, before
  // anything here could change that map. It stays null without settings or without a record for
  // this root, which leads to the defaults.
  const oskel::settings::Layout* stored = nullptr;
  if (auto* st = app_.prefs().settings()) {
    auto it = st->state().Sessions.find(ws.root);
    if (it != st->state().Sessions.end()) stored = &it->second;
  }
  ws.sidebar = normalizeSidebarLayout(stored);
  return *ws.sidebar;
}

// Copies the live layout into the session record of this root and writes the state file. Without
// settings there is nowhere to store it, and the live layout simply goes on unsaved.
void Files::keepFileSidebar(FileWorkspace& ws) {
  auto* st = app_.prefs().settings();
  if (st == nullptr) return;
  const oskel::settings::Layout& live = fileSidebarLayout(ws);
  // One copy is kept for going back and the other is edited, so the live map is replaced in a
  // single step.
  auto previous = st->state().Sessions;
  auto sessions = previous;
  // Creates the record if this root has none. In an existing record only the four layout fields
  // below are changed, and the rest of the session stays as it was.
  oskel::settings::Session& record = sessions[ws.root];
  record.SidebarView = live.SidebarView;
  record.SidebarClosed = live.SidebarClosed;
  record.SidebarWidth = live.SidebarWidth;
  record.PanelHeight = live.PanelHeight;
  st->state().Sessions = std::move(sessions);
  // When writing fails, the session map returns to its earlier content, so a later save of
  // something else does not carry this change along. The layout in ws.sidebar keeps the new
  // values, so the sidebar on screen does not jump back.
  if (base::Status saved = st->PersistState(); !saved) {
    st->state().Sessions = std::move(previous);
    app_.reportError("Sidebar layout: " + saved.error().Message());
  }
}

void Files::toggleFileSidebar() {
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return;
  oskel::settings::Layout& layout = fileSidebarLayout(*ws);
  layout.SidebarClosed = !layout.SidebarClosed;
  // Drops a focus request that the tree has not yet fulfilled; it could otherwise take the focus
  // when the sidebar opens again. On closing, the focus goes to the active document, as the tree
  // is no longer drawn.
  ws->focusTree = false;
  if (layout.SidebarClosed && ws->active) ws->active->Focus();
  keepFileSidebar(*ws);
}

void Files::showFileSidebar(FileWorkspace& ws) {
  oskel::settings::Layout& layout = fileSidebarLayout(ws);
  // An open sidebar returns early, which spares a write of the state file.
  if (!layout.SidebarClosed) return;
  layout.SidebarClosed = false;
  keepFileSidebar(ws);
}

base::Status Files::showExplorer() {
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return base::Fail("no folder is open");
  app_.showFileView();
  showFileSidebar(*ws);
  // The focus is only requested here, since the tree may not have been drawn yet; fileTreeView
  // carries it out once its list exists.
  ws->focusTree = true;
  return base::Ok();
}

// Loose files have no folder tree to refresh, so for them only the open documents are checked
// against the disk.
void Files::refreshFiles(FileWorkspace& ws) {
  if (!ws.loose) {
    // The folder's session capability is probed again by the frames topic.
    if (ws.tree) ws.tree->Refresh();
    ws.stale = true;
  }
  // Loops over a copy, so the loop stays valid and the documents stay alive even if checkDisk
  // changes ws.docs.
  for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws.docs)) checkDisk(ws, doc, false);
}

// Dragging calls this every frame without saving, the arrow keys with saving. A save with dx 0
// still stores the current width.
void Files::resizeSidebar(FileWorkspace& ws, float dx, bool save) {
  oskel::settings::Layout& layout = fileSidebarLayout(ws);
  if (dx != 0) layout.SidebarWidth = std::clamp(layout.SidebarWidth + dx, kSidebarMinWidth, kSidebarMaxWidth);
  if (save) keepFileSidebar(ws);
}

// Selects the row of the path, then either opens or closes a folder or opens a file. A double
// click or Enter comes in with keep set, a single click without, and openFileRoot takes the
// opposite of that flag.
void Files::chooseTreePath(FileWorkspace& ws, const std::string& path, bool keep) {
  for (int i = 0; i < ws.outline.Rows(); ++i) {
    if (ws.outline.Item(i) == path) ws.treeRow = i;
  }
  if (ws.tree && ws.tree->IsDir(path)) {
    if (ws.outline.Open.Has(path)) {
      ws.outline.Open.Remove(path);
    } else {
      // A folder's children are loaded when it is opened; closing it only takes the path out of
      // the open set.
      ws.outline.Open.Add(path);
      ws.tree->Load(path);
    }
    return;
  }
  openFileRoot(&ws, path, "", !keep);
}

// ---- views ----

ui::Element Files::iconButton(ui::Context& c, IconName name, std::string_view label) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // The view is used again for the tooltip at the end, so the text behind it must outlast this
  // statement.
  std::string_view text = app_.trKept(label);
  ui::Element b = ui::ButtonBase(c)
                      .Width(26)
                      .Height(24)
                      .Radius(5)
                      .AlignItems(ui::AlignCenter)
                      .Justify(ui::AlignCenter)
                      .Shrink(0)
                      .Label(text);
  // Read once before the children are built, so the background and the icon colour agree within a
  // frame.
  bool hot = b.Hovered() || b.Pressed();
  if (hot) b.Background(pal.Hover);
  b.Children(
      [&] { ui::Icon(c, icon(name)).FontSize(15).Size(15, 15).TextColor(hot ? pal.Text : pal.Muted); });
  ui::Tooltip(c, b, text);
  return b;
}

// Draws the sidebar and the editor columns, then deals with what the drawing brought up. The
// tree's rows only note a choice in chosen_, and it is acted on at the very end, so that folders
// are not opened or closed while the tree is still being walked.
void Files::fileView(ui::Context& c) {
  FileWorkspace* ws = fileSpace();
  if (ws == nullptr) return;
  // A copy, as the views below may change the workspace; kept with the keys made of it, so that
  // an unchanged frame does not allocate them.
  const std::string& root = viewRoot_.assign(ws->root);
  // Each call overwrites the same stored string, so a key must be used before the next one is
  // made. With the root /p, the prefix "files:" gives files:/p.
  auto key = [this, &root](std::string_view prefix) -> const std::string& {
    return viewKey_.assign(prefix).append(root);
  };
  const bool right = app_.prefs().current().SidebarRight;
  c.Key(key("files:"));
  ui::Column(c).Grow(1).MinHeight(0).Gap(6).Children([&] {
    ui::Row(c).Grow(1).MinHeight(0).AlignItems(ui::AlignStretch).Children([&] {
      // The side follows from the drawing order alone: the sidebar is drawn before the editors for
      // the left and after them for the right.
      if (!right) {
        c.Key(key("file-sidebar:"));
        fileSidebarView(c, *ws);
      }
      c.Key(key("file-editors:"));
      ui::Column(c).Grow(1).MinWidth(0).MinHeight(0).Children(
          [&] { app_.columns().fileColumnsView(c, *ws); });
      if (right) {
        c.Key(key("file-sidebar:"));
        fileSidebarView(c, *ws);
      }
    });
  });
  // The layout keeps how many folders are open.
  if (ws->layout && ws->outline.Open.Len() != ws->layout->openDirs) {
    // Storing the new count makes the comparison equal in the next frame, so a change schedules
    // one save instead of one per frame.
    ws->layout->openDirs = ws->outline.Open.Len();
    app_.columns().scheduleFileLayout(*ws);
  }
  // The explorer's choice of this frame, once.
  if (auto chosen = std::exchange(chosen_, std::nullopt); chosen && !ws->closed)
    chooseTreePath(*ws, chosen->first, chosen->second);
}

// Draws the header, the contents and, last, a narrow handle placed over the edge that faces the
// editors. A closed sidebar draws nothing at all.
void Files::fileSidebarView(ui::Context& c, FileWorkspace& ws) {
  oskel::settings::Layout& layout = fileSidebarLayout(ws);
  if (layout.SidebarClosed) return;
  const SharedColors& col = app_.chrome().colors();
  const bool right = app_.prefs().current().SidebarRight;
  ui::Column(c)
      .Width(layout.SidebarWidth)
      .MinWidth(kSidebarMinWidth)
      .MaxWidthPercent(55)
      .MinHeight(0)
      .Shrink(0)
      .Clip()
      .Label(app_.trKept("Files sidebar"))
      .Children([&] {
        fileSidebarHeader(c, ws);
        fileSidebarContents(c, ws);
        ui::Element handle = ui::Box(c)
                                 .Key(std::string_view("sidebar-resize"))
                                 .Absolute()
                                 .Top(0)
                                 .Bottom(0)
                                 .Width(5)
                                 .Cursor(ui::CursorResizeEW)
                                 .Focusable()
                                 .Label(app_.trKept("Resize files sidebar"));
        if (right) {
          handle.Left(0);
        } else {
          handle.Right(0);
        }
        ui::DragDelta drag = handle.Dragged();
        if (drag.Held || handle.Hovered()) handle.Background(col.accent.Alpha(0.35f));
        // On the right side the sidebar grows when the pointer moves left, so the sign is turned
        // round: a DX of -8 widens it by 8.
        if (drag.Held) resizeSidebar(ws, right ? -drag.DX : drag.DX, false);
        // The border follows the arrow on both sides. With the sidebar on the right, step is -10,
        // so the left key passes 10 and widens it; on the left the same key passes -10 and narrows
        // it.
        const float step = right ? -10.0f : 10.0f;
        if (handle.Shortcut(ui::Modifiers::kNone, ui::Key::kLeft)) resizeSidebar(ws, -step, true);
        if (handle.Shortcut(ui::Modifiers::kNone, ui::Key::kRight)) resizeSidebar(ws, step, true);
        // One save when a drag ends, none during it.
        if (ws.sidebarDragging && !drag.Held) keepFileSidebar(ws);
        // Updated after the check above, so that check still sees the state of the previous frame
        // and notices the one in which the drag ended.
        ws.sidebarDragging = drag.Held;
      });
}

void Files::fileSidebarHeader(ui::Context& c, FileWorkspace& ws) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool busy = app_.busy();
  ui::Row(c).Height(34).PaddingX(6).Gap(2).AlignItems(ui::AlignCenter).Shrink(0).Children([&] {
    // Leads back to the tree from the search panel.
    if (iconButton(c, IconName::Files, "Files").Clicked()) {
      app_.fileSearch().hidePanel();
      showFileSidebar(ws);
    }
    ui::Element search = iconButton(c, IconName::Search, "Search").Disabled(ws.loose);
    // The click is tested against ws.loose as well as the button being disabled, so search does
    // not open for loose files even if a click is reported. The menu entries and the buttons for
    // new files and folders follow the same pattern.
    if (search.Clicked() && !ws.loose) reportTranslated(app_, "Search", app_.openSearch());
    // Asked after the Files and Search buttons were handled, so a switch made by a click can
    // already show in the title.
    const char* title = app_.fileSearch().panelShown() ? "SEARCH" : "EXPLORER";
    ui::Text(c, app_.tr(title)).FontSize(11).TextColor(col.muted).SingleLine().Grow(1).MinWidth(0);
    textButton(
        c, pal, "⋯", {.height = 24, .paddingX = 4}, [] {}, app_.trKept("Files actions"))
        .Menu([this, busy, loose = ws.loose](ui::Menu& m) {
          // The menu holds busy and loose as they were when this frame was drawn, and needs no
          // reference to ws.
          if (m.Item(app_.tr("Open files…")).Disabled(busy).Chosen() && !busy)
            reportTranslated(app_, "Open files…", app_.chooseLocalFiles());
          if (m.Item(app_.tr("Source Control")).Disabled(loose).Chosen() && !loose)
            reportTranslated(app_, "Source Control", app_.openSCM());
        });
  });
  ui::Row(c).Height(24).PaddingX(6).Gap(2).AlignItems(ui::AlignCenter).Shrink(0).Children([&] {
    std::string name = ws.loose ? app_.tr("Loose files") : base::filepath::Base(ws.root);
    // Works byte by byte. std::toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be, hence the unsigned char parameter.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    ui::Text(c, name).FontSize(11).TextColor(col.muted).SingleLine().Grow(1).MinWidth(0);
    if (iconButton(c, IconName::FilePlus, "New file").Disabled(busy).Clicked() && !busy) {
      // Loose files have no folder to create in, so an untitled document is opened instead of
      // asking for a name. A new folder has no such substitute, which is why that button is off
      // for them.
      if (ws.loose) {
        reportTranslated(app_, "New file", app_.newUntitledFile());
      } else {
        askFileAction(&ws, kNewFile, "", "");
      }
    }
    bool folderOff = busy || ws.loose;
    if (iconButton(c, IconName::FolderPlus, "New folder").Disabled(folderOff).Clicked() && !folderOff) {
      askFileAction(&ws, kNewFolder, "", "");
    }
    if (iconButton(c, IconName::Refresh, "Refresh files").Clicked()) refreshFiles(ws);
  });
}

// Loose files get a notice with a button to open a folder and nothing more. For a folder, the
// transfer and download rows come first and stay visible above whichever of the search panel and
// the tree is shown.
void Files::fileSidebarContents(ui::Context& c, FileWorkspace& ws) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  if (ws.loose) {
    ui::Column(c).Padding(12).Gap(8).Children([&] {
      ui::Text(c, app_.tr("No folder opened")).Bold();
      ui::Text(c, app_.tr("Files keep their own paths. Open a folder to browse or search a project."))
          .TextColor(col.muted);
      textButton(c, pal, app_.tr("Open folder…"), {}, [this] { app_.openProject(); });
    });
    return;
  }
  // A running transfer with a remote host can be cancelled; its bytes so far show beside it.
  if (ws.copyProgress && ws.copyRemote) {
    // The cancel handler shares ownership of the progress, so it still has a valid object if the
    // workspace lets go of its own pointer before the click.
    std::shared_ptr<oskel::remote::Progress> progress = ws.copyProgress;
    ui::Row(c).Padding({0, 6}).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      textButton(c, pal, app_.tr("Cancel file transfer"), {}, [progress] { progress->Cancel(); });
      if (std::string done = copyProgressText(progress->Done(), progress->Total()); !done.empty())
        ui::Text(c, done).FontSize(11).TextColor(col.muted).SingleLine();
    });
  }
  if (!ws.downloaded.empty()) {
    // Copied into the handler, so the button reveals the file it was drawn for even if
    // ws.downloaded changes afterwards.
    std::string path = ws.downloaded;
    ui::Element reveal = textButton(c, pal, app_.tr("Reveal downloaded file"), {},
                                    [path] { navo::Shell.ShowItemInFolder(path); });
    ui::Tooltip(c, reveal, path);
  }
  // The search panel takes the tree's place while it is shown.
  if (app_.fileSearch().panelShown()) {
    app_.fileSearch().searchView(c, ws);
    return;
  }
  ui::Column(c).FillWidth().Grow(1).MinHeight(0).Background(col.chrome).Padding(6).Children([&] {
    fileTreeView(c, ws);
  });
}

namespace {
#ifdef _WIN32
// Switches off the shortcut in fileTreeView that cuts the root off a path by looking for "/"; on
// Windows the labels come from tree.Rel.
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif
}  // namespace

void Files::fileTreeView(ui::Context& c, FileWorkspace& ws) {
  if (!ws.tree) return;
  oskel::workspace::Tree& tree = *ws.tree;
  // The top rows are listed again only after the tree changed.
  const bool sameTree = !ws.treeRootsOf.owner_before(ws.tree) && !ws.tree.owner_before(ws.treeRootsOf);
  // In the test above, neither pointer ordering before the other means both have the same owner.
  // The list is made again for another tree, or when the generation number of the same tree has
  // moved on.
  if (!sameTree || ws.treeRootsGen != tree.Gen()) {
    ws.treeRoots.clear();
    // A root that is not a folder or cannot be listed leaves the list empty. The tree and
    // generation are recorded all the same, so listing is not tried again until one of them
    // changes.
    if (tree.IsDir(ws.root)) ws.treeRoots = tree.Children(ws.root).value_or(std::vector<std::string>{});
    ws.treeRootsOf = ws.tree;
    ws.treeRootsGen = tree.Gen();
    // The row numbers go with the old list, but the counter explorerRows_ is not reset here, so a
    // number still held by an older menu or drag is not given to a different path.
    ws.explorerRowIDs.clear();
    ws.explorerRowPaths.clear();
  }
  const std::vector<std::string>& roots = ws.treeRoots;
  // Tells the outline what lies below a path: no value marks a file, while an empty list marks a
  // folder with nothing to show, including one whose children cannot be listed.
  ui::OutlineChildren<std::string> children =
      [&](const std::string& path) -> std::optional<std::vector<std::string>> {
    if (!tree.IsDir(path)) return std::nullopt;
    // Also loads folders that are in the open set without having been opened through
    // chooseTreePath.
    if (ws.outline.Open.Has(path)) tree.Load(path);
    return tree.Children(path).value_or(std::vector<std::string>{});
  };
  // The list shares ws.treeRow with chooseTreePath and the reveal step below, so a row selected by
  // any of them is the same selection.
  ws.outline.List.Selected = &ws.treeRow;
  const std::string_view copyInto = app_.trKept("Copy files into "), dragFile = app_.trKept("Drag file ");
  ui::Element list = ui::Outline<std::string>(c, &ws.outline, roots, children, [&](const std::string& path) {
    const bool dir = tree.IsDir(path);
    // The label: the path inside the root as it is (a local path below the root, with the
    // platform's separators "/"), else as the tree makes it; built in kept storage.
    std::string& label = ws.explorerLabel;
    label.assign(dir ? copyInto : dragFile);
    const std::string& root = tree.Root;
    // With the root /home/p, the path /home/p/src/a.c gives "src/a.c". The test for "/" right
    // after the root keeps /home/pq/x out, which merely begins with the same letters, and the
    // length test ensures that something is left after the separator.
    if (!kWindowsPaths && path.size() > root.size() + 1 && path.starts_with(root) &&
        path[root.size()] == '/' && !oskel::vfs::IsRemote(path)) {
      label.append(std::string_view(path).substr(root.size() + 1));
    } else {
      label.append(tree.Rel(path));
    }
    ui::Element row = ui::Row(c).Height(24).Grow(1).AlignItems(ui::AlignCenter).Label(label);
    row.Children([&] { ui::Text(c, base::filepath::Base(path)).SingleLine().FontSize(12); });
    // System files dropped on a folder row go into it, on a file row beside the file.
    takeExplorerFiles(row, ws, path, !dir);
    // Explorer entries dragged here move into the same folder (Ctrl: are copied).
    takeExplorerFileDrag(c, row, ws, path, !dir);
    // The row's number, made once per path, names it to its drag and context menu.
    auto it = ws.explorerRowIDs.find(path);
    if (it == ws.explorerRowIDs.end()) {
      // Both maps are filled together, one leading from path to number and the other back, so a
      // number can later be turned into its path again.
      it = ws.explorerRowIDs.emplace(path, ++explorerRows_).first;
      ws.explorerRowPaths.emplace(it->second, path);
    }
    const uint64_t id = it->second;
    if (!dir) dragExplorerFile(row, id);
    // The menu keeps the number rather than the path and looks it up when it is built. If the row
    // is no longer known, the space comes back null and the menu stays empty.
    row.ContextMenu([this, id](ui::Menu& m) {
      if (auto [space, at] = explorerRow(id); space != nullptr) fileMenu(m, *space, *at);
    });
    // Tested before the single click, so a double click on a file is noted as a kept tab. On a
    // folder it falls through to the click branch, which opens or closes it.
    if (row.DoubleClicked() && !dir) {
      chosen_ = {path, true};
    } else if (row.Clicked()) {
      chosen_ = {path, false};
    }
  });
  list.Grow(1).Label(app_.trKept("Files tree"));
  // The explorer tree's key place: the user's bindings there, and its copy and paste edit commands.
  app_.keys().takeKeys(list, KeyPlace::kExplorer);
  // Files dropped on the list itself rather than on a row go into the root folder.
  takeExplorerFiles(list, ws, ws.root);
  takeExplorerFileDrag(c, list, ws, ws.root);
  // Enter on a selected file opens it as a kept tab; on a folder it does nothing.
  if (list.Submitted() && ws.treeRow >= 0 && ws.treeRow < ws.outline.Rows()) {
    const std::string& path = ws.outline.Item(ws.treeRow);
    if (!tree.IsDir(path)) chosen_ = {path, true};
  }
  // A path to reveal is selected and scrolled to once its row exists.
  if (!ws.revealPath.empty()) {
    // If no row matches yet, for instance because a parent folder is still closed, revealPath
    // stays set and the search is repeated in the next frame.
    for (int i = 0; i < ws.outline.Rows(); ++i) {
      if (ws.outline.Item(i) != ws.revealPath) continue;
      ws.treeRow = i;
      // Cleared once found, so later frames do not pull the selection and the scroll position back
      // to this row.
      ws.revealPath.clear();
      ws.outline.List.ScrollIntoView(i);
      break;
    }
  }
  if (ws.focusTree) {
    list.Focus();
    // The request is dropped only once the list really has the focus; until then it is made again
    // each time the tree is drawn.
    if (list.FocusWithin()) ws.focusTree = false;
  }
}

}  // namespace pelko
