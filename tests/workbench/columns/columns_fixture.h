// A logical window with a state folder, an injected clock and one project folder of real files,
// for the column tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/settle.h"
#include "workbench/app/application.h"

namespace pelko::testing {

struct ColumnsWindow {
  support::TempDir state{"pelko-cols-state-*"};
  support::TempDir project{"pelko-cols-proj-*"};
  base::FakeClock clock;
  // The framework's main-thread queue, which ends jobs: the test drains it (see settle).
  support::PostQueue main;
  Application app;
  FolderWorkspace* ws = nullptr;

  ColumnsWindow() {
    support::workbench::UseQueue(app, main);
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.columns().setClock(clock);
    ws = &app.columns().openFolder(project.Path());
  }
  Columns& cols() { return app.columns(); }
  // Runs what the main-thread queue and the window's post queue hold, until pred holds.
  template <typename F>
  bool settle(F pred) {
    return support::workbench::Settle(main, app, pred);
  }
  FolderColumns& fc() { return ws->cols; }
  std::string statePath() const { return state.Join("state.json"); }

  // Opens a real file of the project (written first) in the file column.
  DocumentPtr open(const std::string& rel, const std::string& text = "text\n") {
    std::string path = project.Write(rel, text);
    auto doc = cols().openFile(*ws, path);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().Message());
    return doc ? *doc : nullptr;
  }
  // Replaces the folder's columns with n empty ones of weight 1 and the given locks.
  void makeColumns(const std::vector<bool>& locks, int64_t current) {
    fc().columns.clear();
    for (bool locked : locks) {
      auto col = std::make_shared<FileColumn>();
      col->id = ++fc().nextColumn;
      col->locked = locked;
      fc().columns.push_back(col);
    }
    fc().column = current;
    fc().fileColumn = nullptr;
  }
  TerminalPtr shell(const std::string& name, bool standalone = true) {
    return std::make_shared<TerminalTab>(TerminalTab{.id = name,
                                                     .name = name,
                                                     .folder = project.Path(),
                                                     .workspace = project.Path(),
                                                     .standalone = standalone});
  }
  int64_t indexOf(const ColumnPtr& col) { return fc().indexOf(col.get()); }
};

// The names of a column's tabs in strip order.
inline std::vector<std::string> stripNames(FileColumn& col) {
  std::vector<std::string> out;
  for (const ColumnTab& t : col.tabList()) out.push_back(tabTexts(t).label);
  return out;
}

}  // namespace pelko::testing
