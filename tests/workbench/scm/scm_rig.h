// The shared rig of the source-control window tests: a real git repository whose first files
// ("a.txt" unless told) are committed as "first", a state folder, an injected clock, the test's own
// main-thread queue and the head-less window; attach() opens the repository's folder in the window, and
// settle() runs what background work posted until a condition holds.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"

namespace pelko::scmtest {

struct ScmRig {
  support::GitRepo g;
  support::TempDir state;
  base::FakeClock clock;
  support::PostQueue main;
  support::workbench::Window w;
  Application& app = w.app;
  std::string root;

  // The repository with its first commit of the files (path and text); the window has no folder
  // yet.
  explicit ScmRig(const char* statePattern = "pelko-scm-*",
                  std::initializer_list<std::pair<std::string_view, std::string_view>> first = {{"a.txt",
                                                                                                 "a\n"}})
      : state(statePattern) {
    g.Init();
    for (const auto& [path, text] : first) g.Write(path, text);
    g.CommitAll("first");
    root = g.Dir();
  }
  // Hands the window the test's queue, state folder and clock, and opens the repository's folder
  // (or its subfolder).
  void attach(std::string_view folder = "") {
    root = folder.empty() ? g.Dir() : g.Join(folder);
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.scm().setClock(clock);
    app.switchFolder(root);
  }
  Scm& scm() { return app.scm(); }
  ScmState& st() { return scm().sourceControl(root); }
  // Runs the posted work until pred holds; false when it does not within the wait's limit.
  template <typename F>
  bool settle(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      return pred();
    });
  }
};

}  // namespace pelko::scmtest
