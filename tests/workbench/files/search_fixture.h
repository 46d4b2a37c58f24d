// A logical window with a state folder, an injected clock and one project folder of real files,
// for the find bar and the search and replace tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/file.h"
#include "oskel/editor/document.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace pelko::testing {

// The UI-language lookup of an English window.
inline std::string english(std::string_view s) { return std::string(s); }

struct SearchWindow {
  support::TempDir state{"pelko-search-state-*"};
  support::TempDir project{"pelko-search-proj-*"};
  base::FakeClock clock;
  // The framework's main-thread queue, which ends jobs and drains posts: the test runs it.
  support::PostQueue main;
  Application app;
  FolderWorkspace* ws = nullptr;

  SearchWindow() {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.columns().setClock(clock);
    app.fileSearch().setClock(clock);
    ws = &app.columns().openFolder(project.Path());
  }
  FileSearch& fs() { return app.fileSearch(); }
  SearchState& st() { return fs().search(*ws); }
  // Runs what the main-thread queue and the window's post queue hold, until pred holds.
  template <typename F>
  bool settle(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      return pred();
    });
  }
  // Opens a real file of the project (written first) in the file column; it becomes active.
  DocumentPtr open(const std::string& rel, const std::string& text) {
    std::string path = project.Write(rel, text);
    auto doc = app.columns().openFile(*ws, path);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().Message());
    return doc ? *doc : nullptr;
  }
  // Searches for query now: the panel's per-frame follow-up, the 150 ms wait, the result.
  void search(const std::string& query) {
    st().options.Query = query;
    fs().followSearch(*ws);
    finishSearch();
  }
  // Lets a scheduled search run to its result.
  void finishSearch() {
    clock.Advance(kSearchDelay);
    fs().tick();
    ASSERT_TRUE(settle([&] { return !st().running; }));
  }
  std::string read(const std::string& rel) {
    auto data = base::ReadFile(project.Join(rel));
    return data ? *data : std::string("<unreadable>");
  }
};

}  // namespace pelko::testing
