// A logical window with a state folder, an injected clock and one project folder of real files,
// for the files topic's tests: background reads and writes come back through the main-thread
// queue the test drains.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace pelko::testing {

struct FilesWindow {
  support::TempDir state{"pelko-files-state-*"};
  support::TempDir project{"pelko-files-proj-*"};
  base::FakeClock clock;
  support::PostQueue main;
  Application app;

  explicit FilesWindow(bool open = true) {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.columns().setClock(clock);
    app.files().setClock(clock);
    if (open) app.files().openFileRoot(project.Path());
  }
  Files& files() { return app.files(); }
  FileWorkspace& ws() { return *app.files().fileSpace(); }
  // Runs what the main-thread queue and the window's post queue hold until pred holds.
  template <typename F>
  bool settle(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      return pred();
    });
  }
  // Runs queued work until no read or write of the files topic is in flight.
  bool idle() {
    return settle([&] { return !files().ioBusy(); });
  }
  // Writes a file of the project and opens it, waiting for its document.
  DocumentPtr open(const std::string& rel, const std::string& text = "text\n") {
    std::string path = project.Write(rel, text);
    files().openFile(&ws(), path);
    EXPECT_TRUE(idle());
    return docOf(path);
  }
  DocumentPtr docOf(const std::string& path) {
    for (const DocumentPtr& d : ws().docs) {
      if (d->Path() == path) return d;
    }
    return nullptr;
  }
};

}  // namespace pelko::testing
