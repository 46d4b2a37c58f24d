// The bottom terminal panel's view: header with the terminal tabs and actions, the body with the
// terminal and its resize handle, the "Show terminal panel" button while hidden.
#include <fmt/format.h>

#include "navo/ui/input/drops.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;

// Draws the panel only for a terminal that no column already shows, so one terminal never appears
// in both places. The drop tray comes last and is tried whether the panel is open, hidden or has
// nothing to show.
void Remote::terminalPanelView(ui::Context& c, const SessionViewPtr& s) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr) return;
  RootShells& shells = rootShells(ws->root);
  SessionViewPtr p = panelSession(*ws, s);
  // The selected session's panel shows before its agent started while the folder has no shells.
  if (!p && shells.terminals.empty() && s && !terminalColumn(*ws, s)) p = s;
  // While a terminal tab is dragged, the hidden panel's button gives way to the drop tray below.
  const bool dragging = app_.columns().tabDraggingTerminal();
  if (p && !terminalColumn(*ws, p)) {
    if (!terminalPanel(ws->root).Hidden) {
      panelHeader(c, *ws, s, p);
      panelBody(c, *ws, p);
    } else if (!dragging) {
      ui::Button(c, app_.tr("Show terminal panel")).OnClick([this] { toggleTerminalPanel(); });
    }
  }
  terminalDropTray(c, *ws);
}

// Makes an element a drop target for terminal tabs; the panel body and the tray both use it.
// Hovering highlights the element only if the whole drop test passes, while a drop is first
// checked for folder and kind and gets the full test in the posted task.
void Remote::takeTerminalDrop(ui::Element el, FolderWorkspace& ws) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  auto accepts = [this, &ws](const TabDrag& drag) {
    // The folder must match first: a terminal belongs to one root and cannot be dropped into
    // another folder's panel.
    return drag.root == ws.root && drag.tab.term && app_.columns().validTabDrop(ws, drag.tab);
  };
  if (auto [drag, over] = ui::DragOver<TabDrag>(el); over && accepts(drag))
    el.Border(1, pal.Accent).Background(pal.Accent.Alpha(0.12f));
  if (auto [drag, dropped] = ui::Drop<TabDrag>(el); dropped && drag.root == ws.root && drag.tab.term) {
    // Carried out one trip through the queue later, when the drop is tested again.
    const std::string root = ws.root;
    // The task captures the root's name and not the workspace reference, because the folder may be
    // closed before the task runs. It looks the folder up again and gives up if it is gone.
    app_.post([this, root, drag] {
      FolderWorkspace* w = app_.columns().findFolder(root);
      if (w == nullptr || w->closed || !app_.columns().validTabDrop(*w, drag.tab)) return;
      // The terminal may have lost its view by now, in which case the drop does nothing.
      if (SessionViewPtr v = viewOf(drag.tab.term)) terminalToPanel(*w, v);
    });
  }
}

// Gives a dragged terminal tab a place to land even when the panel is hidden and has no body to
// drop on. Without such a drag it adds no element.
void Remote::terminalDropTray(ui::Context& c, FolderWorkspace& ws) {
  if (!app_.columns().tabDraggingTerminal()) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  ui::Element tray = ui::Column(c)
                         .Key(std::string_view("terminal-drop-tray"))
                         .Height(64)
                         .MinWidth(0)
                         .Shrink(0)
                         .AlignItems(ui::AlignCenter)
                         .Justify(ui::AlignCenter)
                         .Background(pal.Panel)
                         .Radius(8)
                         .Label(app_.tr("Drop terminal in panel"));
  takeTerminalDrop(tray, ws);
  tray.Children([&] { ui::Text(c, app_.tr("Drop terminal here")).TextColor(pal.Muted); });
}

// Draws the tab row and the action buttons. The caller must pass a p that is not null, since it is
// read without a test; s may be null, and then the row lists just the folder's shells.
void Remote::panelHeader(ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& s,
                         const SessionViewPtr& p) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const std::string root = ws.root;
  RootShells& shells = rootShells(ws.root);
  std::vector<SessionViewPtr> tabs;
  // The selected session's terminal comes first, then the shells in the order they were created.
  if (s) tabs.push_back(s);
  tabs.insert(tabs.end(), shells.terminals.begin(), shells.terminals.end());
  ui::Row(c)
      .Key(std::string_view("terminal-panel-header"))
      .Label(app_.tr("Terminal panel header"))
      .MinHeight(32)
      .MinWidth(0)
      .Wrap()
      .Padding(2, 6)
      .Gap(4)
      .AlignItems(ui::AlignCenter)
      .Background(pal.Chrome)
      .Children([&] {
        ui::Text(c, app_.tr("TERMINAL")).FontSize(10).Bold().TextColor(pal.Muted).MaxLines(1);
        ui::Row(c)
            .Key(std::string_view("panel-terminals"))
            .Label(app_.tr("Terminal panel tabs"))
            .Grow(1)
            .MinWidth(64)
            .Height(28)
            .Gap(2)
            .AlignItems(ui::AlignCenter)
            .Children([&] {
              for (const SessionViewPtr& v : tabs) {
                if (!v->data) continue;
                const std::string name = v->data->Name;
                // The dot reflects this view's own attention count, not the sum over a session and
                // its shells that sessionAttention gives.
                const std::string label = v->attention > 0 ? name + " •" : name;
                // Click handlers outlive this drawing pass, so they hold the view weakly and the
                // folder by name. A click on a terminal or folder that has since gone does
                // nothing.
                std::weak_ptr<SessionView> weak = v;
                ui::Element tab = ui::Box(c)
                                      .Key(v->data->ID + "-panel-select")
                                      .Label(label)
                                      .Padding(3, 8)
                                      .Radius(5)
                                      .Height(26)
                                      .AlignItems(ui::AlignCenter)
                                      .Focusable()
                                      .OnClick([this, weak, root] {
                                        FolderWorkspace* w = app_.columns().findFolder(root);
                                        if (auto t = weak.lock(); t && w) terminalToPanel(*w, t);
                                      });
                // The shown terminal keeps its active colour under the pointer, as hover is tested
                // only for the others.
                if (v == p) {
                  tab.Background(pal.Active);
                } else if (tab.Hovered()) {
                  tab.Background(pal.Hover);
                }
                // The payload carries the root that takeTerminalDrop compares with the target
                // folder.
                tab.Drag(std::any(TabDrag{root, ColumnTab::of(tabOf(v))}));
                if (tab.Dragging()) app_.columns().noteTerminalTabDrag();
                tab.Children(
                    [&] { ui::Text(c, label).FontSize(11).TextColor(pal.Text).MaxLines(1).MaxWidth(180); });
              }
            });
        // Busy disables the actions that create or move a terminal; closing, maximizing and hiding
        // stay available.
        const bool busy = app_.busy();
        ui::Button(c, app_.tr("New terminal")).Disabled(busy).OnClick([this] { newShell(); });
        ui::Button(c, app_.tr("Move to editor area")).Disabled(busy).OnClick([this] {
          moveTerminalEditor();
        });
        ui::Button(c, app_.tr("Move to locked right")).Disabled(busy).OnClick([this] {
          moveTerminalToLockedRight();
        });
        // Only a standalone shell can be closed here. A session's terminal gets no such button,
        // and closeShell would ignore it.
        if (p->standalone) {
          std::weak_ptr<SessionView> weak = p;
          ui::Button(c, app_.tr("Close shell")).OnClick([this, weak] {
            if (auto v = weak.lock()) closeShell(v);
          });
        }
        ui::Button(c, app_.tr(tabTerminal_ ? "Restore terminal panel" : "Maximize terminal")).OnClick([this] {
          moveTerminalPanel();
        });
        ui::Button(c, app_.tr("Hide terminal panel")).OnClick([this] { toggleTerminalPanel(); });
      });
}

// Draws the terminal p and, unless the panel is maximized, the handle that resizes it. Both p and
// its data must be set, as the element key is built from the ID.
void Remote::panelBody(ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& p) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  RootShells& shells = rootShells(ws.root);
  const float window = c.Size().second;
  // The stored height is fitted to the current window for display; the stored value itself is not
  // changed here.
  const float shown = shownPanelHeight(terminalPanel(ws.root).Height, window);
  ui::Element body = ui::Column(c)
                         .Key(p->data->ID + "-terminal")
                         .Label(app_.tr("Terminal panel drop area"))
                         .Background(pal.Panel)
                         .Radius(8)
                         .MinHeight(kPanelMinHeight)
                         .MinWidth(0)
                         .Shrink(0);
  takeTerminalDrop(body, ws);
  // Maximized, the body takes the free space and the stored height is left alone, ready for when
  // the panel is restored.
  if (tabTerminal_) {
    body.Grow(1);
  } else {
    body.Height(shown);
  }
  const std::string root = ws.root;
  body.Children([&] {
    sessionTerminalView(c, ws, p, nullptr);
    if (tabTerminal_) return;
    // The handle is positioned absolutely over the top 6 units of the body, so it takes no room
    // from the terminal, and it is added after the terminal.
    ui::Element handle = ui::Box(c)
                             .Key(std::string_view("terminal-panel-resize"))
                             .Absolute()
                             .Top(0)
                             .Left(0)
                             .Right(0)
                             .Height(6)
                             .Cursor(ui::CursorResizeNS)
                             .Focusable()
                             .Label(app_.tr("Resize terminal panel"));
    const ui::DragDelta drag = handle.Dragged();
    if (handle.Hovered() || drag.Held) handle.Background(pal.Accent.Alpha(0.35f));
    // A held pointer that has not moved vertically changes nothing, so the height is touched only
    // by real movement.
    if (drag.Held && drag.DY != 0) (void)dragPanel(root, window, drag.DY);
    // The keyboard counterpart of the drag: Up passes a step of 1 and Down a step of -1.
    handle.OnShortcut(ui::Modifiers::kNone, ui::Key::kUp,
                      [this, root, window] { (void)stepPanel(root, window, 1); });
    handle.OnShortcut(ui::Modifiers::kNone, ui::Key::kDown,
                      [this, root, window] { (void)stepPanel(root, window, -1); });
    // A drag is saved once, when it ends.
    if (shells.panelDragging && !drag.Held) keepTerminalPanel(root);
    // Must follow the test above, which needs the previous pass's value. With Held going true,
    // true, false, the third pass still sees panelDragging true and saves; were the flag updated
    // first, the two would always agree and no drag would be saved.
    shells.panelDragging = drag.Held;
  });
}

}  // namespace pelko
