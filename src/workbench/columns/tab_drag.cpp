// Tab drag and drop: whether a drop is valid, drops on strips, on the three zones over a column
// body (new left column, into the column, new right column) and on the empty editor area.
#include <algorithm>

#include "navo/ui/input/drops.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/columns/columns.h"

namespace pelko {

namespace ui = navo::ui;

// Checked when the drop runs, not when the drag starts, because the tab may have closed or changed
// folder meanwhile. The tests of the folder and of the tab's own state come first, then whether a
// column holds the tab.
bool Columns::validTabDrop(FolderWorkspace& ws, const ColumnTab& tab) {
  if (ws.closed || fileSpace() != &ws || tab.empty()) return false;
  if (tab.doc && tab.doc->ViewClosed()) return false;
  if (tab.image && std::find(ws.images.begin(), ws.images.end(), tab.image) == ws.images.end()) {
    // An image tab is valid while a column of the folder still holds it.
    if (!ws.cols.locateMixedTab(tab).first) return false;
  }
  if (tab.term && tab.term->workspace != ws.root) return false;
  if (ws.cols.locateMixedTab(tab).first) return true;
  // A tab no column holds: only a terminal of the folder in the bottom panel.
  if (tab.term && tab.term->view.lock()) return app_.remote().knownTerminal(tab.term->view.lock());
  // A terminal without a live view can still be dropped when the panel lists it. A document, diff
  // or image tab that no column holds fails here.
  return tab.term && !tab.doc && !tab.diff && !tab.image &&
         std::find(panel_.begin(), panel_.end(), tab.term) != panel_.end();
}

// Each side zone takes a quarter of the width, at most 140, and the middle takes the rest: a width
// of 400 gives 100 and 200, a width of 800 gives 140 and 520. The cap starts to count at 560.
std::pair<float, float> Columns::dropZoneWidths(float width) {
  float side = std::min(width * 0.25f, 140.0f);
  return {side, width - 2 * side};
}

// The side is -1 for a new column to the left, 0 for this column and 1 for a new column to the
// right. The folder, column and tab are all tested again because the drop was posted and runs
// after the frame that saw it.
void Columns::dropOnZone(FolderWorkspace& ws, const ColumnPtr& col, const TabDrag& drag, int side) {
  if (drag.root != ws.root || ws.closed || fileSpace() != &ws || !col || !ws.cols.contains(col.get()) ||
      !validTabDrop(ws, drag.tab))
    return;
  if (side == 0) {
    dropMixedTab(ws, col, drag.tab, static_cast<int64_t>(col->orderedTabs().size()));
    return;
  }
  FolderColumns& fc = ws.cols;
  // Tested before any weight changes, so a refused drop leaves the columns as they were.
  if (fc.columns.size() > 7) {
    app_.reportError("At most eight columns can be open");
    return;
  }
  // Splitting off a column's only tab would leave the old column with nothing to show, so the drop
  // does nothing.
  if (col->indexOf(drag.tab) >= 0 && col->orderedTabs().size() == 1) return;
  // The new column takes the half this one gives up, so the sum of the weights stays the same and
  // the other columns keep their share: 1 becomes 0.5 and 0.5.
  col->weight /= 2;
  auto fresh = newColumn(ws, col->weight);
  // The index is valid because the column was found in the list above. With -1 the new column
  // takes this one's place and pushes it right; with 1 it goes directly after.
  auto at = fc.columns.begin() + fc.indexOf(col.get()) + (side > 0 ? 1 : 0);
  fc.columns.insert(at, fresh);
  if (fc.indexOf(fresh.get()) <= fc.column && side < 0) ++fc.column;
  dropMixedTab(ws, fresh, drag.tab, 0);
}

void Columns::dropOnStrip(FolderWorkspace& ws, const ColumnPtr& col, const TabDrag& drag,
                          const ColumnTab& before) {
  if (drag.root != ws.root || !col || !ws.cols.contains(col.get())) return;
  // With tabs A, B and C, a drop before C gives index 2. An empty reference, or a tab that has
  // left the column since, gives 3, the end of the strip.
  int64_t index = before.empty() ? -1 : col->indexOf(before);
  if (index < 0) index = static_cast<int64_t>(col->orderedTabs().size());
  dropMixedTab(ws, col, drag.tab, index);
}

// Only a terminal can make the first column this way, and only once the folder's layout is loaded
// without failure and no restore is running.
void Columns::dropOnEmptyArea(FolderWorkspace& ws, const TabDrag& drag) {
  if (drag.root != ws.root || ws.closed || fileSpace() != &ws || !ws.cols.columns.empty() || ws.activeImage)
    return;
  if (!drag.tab.term || !ws.layout || !ws.layout->loaded || ws.layout->restoring || ws.layout->failed) return;
  if (!validTabDrop(ws, drag.tab)) return;
  auto col = newColumn(ws, 1);
  ws.cols.columns.push_back(col);
  ws.cols.column = 0;
  dropMixedTab(ws, col, drag.tab, 0);
}

// Files dragged over the window are tracked over two passes: a zone raises filesOver while it is
// drawn, and the next pass moves that into fileZones and clears it. The zones are drawn for a tab
// drag, or while either flag was still set on entry.
void Columns::mixedDropZones(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col) {
  bool zones = col->fileZones, over = col->filesOver;
  col->fileZones = over;
  col->filesOver = false;
  if (!tabDragging_ && !zones && !over) return;
  // The files have left, yet this pass still draws the zones, so another pass is asked for to take
  // them away.
  if (zones && !over) c.After(std::chrono::milliseconds(1));
  const SharedColors& colors = app_.chrome().colors();
  float width = col->body.Bounds(c).W;
  auto [side, middle] = dropZoneWidths(width);
  struct Zone {
    std::string_view label;
    float left, w;
    int side;
  };
  const Zone zonesAt[] = {{"Drop tab in new left column", 0, side, -1},
                          {"Drop tab into column", side, middle, 0},
                          {"Drop tab in new right column", width - side, side, 1}};
  // Copied because the posted step below outlives this call and finds the folder again by its
  // root.
  std::string root = ws.root;
  for (const Zone& z : zonesAt) {
    ui::Element e =
        ui::Box(c).Key(z.label).Absolute().Left(z.left).Top(35).Bottom(0).Width(z.w).Label(z.label);
    if (ui::DragOver<TabDrag>(e).second) e.Background(colors.accent.Alpha(0.14f)).Border(1, colors.accent);
    // System files and workspace files dragged from the explorer land here too.
    if (e.FileDragOver()) {
      e.Background(colors.accent.Alpha(0.14f)).Border(1, colors.accent);
      col->filesOver = true;
    }
    // Dropped files go directly after the front tab: a front tab at index 2 gives 3, and a column
    // without one gives 0.
    int64_t front = col->indexOf(col->activeTab());
    int64_t at = front < 0 ? 0 : front + 1;
    if (std::vector<std::string> files = e.DroppedFiles(); !files.empty())
      app_.files().queueColumnFileDrop(ws, col, std::move(files), at, z.side);
    app_.files().takeWorkspaceFileDrop(e, ws, col, at, z.side, true);
    if (auto [drag, dropped] = ui::Drop<TabDrag>(e); dropped && drag.root == root && !drag.file) {
      int zoneSide = z.side;
      // Posted so that the column list does not change while the columns are being drawn. The
      // folder may no longer be the current one by then, hence the second look at its root.
      app_.post([this, root, col, drag, zoneSide] {
        FolderWorkspace* w = fileSpace();
        if (w && w->root == root) dropOnZone(*w, col, drag, zoneSide);
      });
    }
  }
}

}  // namespace pelko
