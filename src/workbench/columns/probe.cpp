// The editor columns as the program's test probe describes them.
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"

namespace pelko {

namespace {

// A box as [x, y, width, height] in window pixels, rounded.
base::Json box(const navo::ui::Rect& r) {
  // The cast cuts toward zero, so half a pixel is added away from zero first: 2.5 becomes 3, and
  // -2.6 becomes -3.1 and then -3.
  auto px = [](float v) { return static_cast<int64_t>(v + (v < 0 ? -0.5f : 0.5f)); };
  return base::Json::array({px(r.X), px(r.Y), px(r.W), px(r.H)});
}

}  // namespace

// Tabs are read through tabList, which reconciles the stored order with the groups first, so a
// call can re-sync a column that was out of step. Closed folders are left out.
base::Json Columns::probe() {
  base::Json folders = base::Json::array();
  for (auto& [root, ws] : app_.files().workspaces()) {
    if (ws->closed) continue;
    base::Json columns = base::Json::array();
    for (const auto& col : ws->cols.columns) {
      base::Json tabs = base::Json::array();
      for (const ColumnTab& tab : col->tabList()) tabs.push_back(tabTexts(tab).label);
      base::Json entry = {{"id", col->id},
                          {"weight", col->weight},
                          {"locked", col->locked},
                          {"active", tabTexts(col->activeTab()).label},
                          {"tabs", std::move(tabs)},
                          {"preview", col->transient.empty() ? "" : tabTexts(col->transient).label}};
      // The front document's selection (anchor, caret), as its view state keeps it.
      if (col->active) {
        // The active document is stored apart from the front terminal, diff or image, so a caret
        // can be present while "active" names a tab of another kind. A column without an active
        // document has no "caret" key.
        auto sel = col->active->ViewState().Sel;
        entry["caret"] = {sel[0], sel[1]};
      }
      // Without box recording the three keys are absent, so a reader can tell boxes that were not
      // noted from empty ones.
      if (recordBoxes_) {
        entry["box"] = box(col->box);
        entry["handle"] = box(col->handleBox);
        base::Json tabBoxes = base::Json::array();
        for (const auto& r : col->tabBoxes) tabBoxes.push_back(box(r));
        entry["tabBoxes"] = std::move(tabBoxes);
      }
      columns.push_back(std::move(entry));
    }
    // Stays an empty object for a folder that has no layout record yet.
    base::Json layout = base::Json::object();
    if (ws->layout) {
      layout = {{"loaded", ws->layout->loaded},
                {"restoring", ws->layout->restoring},
                {"failed", ws->layout->failed},
                {"dirty", ws->layout->dirty}};
    }
    // "closed" counts the folder's closed tabs, while "dragging" belongs to the window and is the
    // same in every folder's entry.
    folders.push_back({{"root", root},
                       {"current", ws.get() == fileSpace()},
                       {"column", ws->cols.column},
                       {"columns", std::move(columns)},
                       {"layout", std::move(layout)},
                       {"closed", ws->closedTabs.size()},
                       {"dragging", tabDragging_}});
  }
  return folders;
}

}  // namespace pelko
