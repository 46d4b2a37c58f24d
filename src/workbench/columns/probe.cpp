// The editor columns as the program's test probe describes them.
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"

namespace pelko {

base::Json Columns::probe() {
  base::Json folders = base::Json::array();
  for (auto& [root, ws] : app_.files().workspaces()) {
    if (ws->closed) continue;
    base::Json columns = base::Json::array();
    for (const auto& col : ws->cols.columns) {
      base::Json tabs = base::Json::array();
      for (const ColumnTab& tab : col->orderedTabs()) tabs.push_back(tabTexts(tab).label);
      columns.push_back({{"id", col->id},
                         {"weight", col->weight},
                         {"locked", col->locked},
                         {"active", tabTexts(col->activeTab()).label},
                         {"tabs", std::move(tabs)}});
    }
    base::Json layout = base::Json::object();
    if (ws->layout) {
      layout = {{"loaded", ws->layout->loaded},
                {"restoring", ws->layout->restoring},
                {"failed", ws->layout->failed},
                {"dirty", ws->layout->dirty}};
    }
    folders.push_back({{"root", root},
                       {"current", ws.get() == fileSpace()},
                       {"column", ws->cols.column},
                       {"columns", std::move(columns)},
                       {"layout", std::move(layout)},
                       {"closed", ws->closedTabs.size()}});
  }
  return folders;
}

}  // namespace pelko
