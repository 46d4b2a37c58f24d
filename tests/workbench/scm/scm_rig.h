// The shared rig of the source-control window tests: a real git repository whose first files
// ("a.txt" unless told) are committed as "first", a state folder, an injected clock, the test's own
// main-thread queue and the head-less window; attach() opens the repository's folder in the window
// (a hook runs just before the folder opens), and settle() runs what background work posted until
// a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/settle.h"
#include "support/workbench/window.h"

namespace pelko::scmtest {

using FirstFiles = std::vector<std::pair<std::string, std::string>>;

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
  explicit ScmRig(const char* statePattern = "pelko-scm-*", const FirstFiles& first = {{"a.txt", "a\n"}})
      : state(statePattern) {
    g.Init();
    for (const auto& [path, text] : first) g.Write(path, text);
    g.CommitAll("first");
    root = g.Dir();
  }
  // Hands the window the test's queue, state folder and clock, and opens the repository's folder
  // (or its subfolder); beforeOpen runs once the window has its settings, just before the folder
  // opens.
  void attach(std::string_view folder = "", const std::function<void()>& beforeOpen = {}) {
    root = folder.empty() ? g.Dir() : g.Join(folder);
    join(app, beforeOpen);
  }
  // The same for a folder given whole (a remote path too), opened as a repository's or not.
  void attachPath(std::string path, bool repository, const std::function<void()>& beforeOpen = {}) {
    root = std::move(path);
    prepare(app);
    if (beforeOpen) beforeOpen();
    app.switchFolder(root, repository);
  }
  // Gives a window (this one or another of the test) the test's queue, state folder and clock,
  // and opens the rig's folder in it.
  void join(Application& a, const std::function<void()>& beforeOpen = {}) {
    prepare(a);
    if (beforeOpen) beforeOpen();
    a.switchFolder(root);
  }
  Scm& scm() { return app.scm(); }
  ScmState& st() { return scm().sourceControl(root); }
  // Runs the posted work until pred holds; false when it does not within the limit.
  template <typename F>
  bool settle(F pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return support::workbench::Settle(main, app, pred, limit);
  }
  // Frames of the window (the panel, when shown, runs its status worker and live loader in them)
  // until pred holds; the clock moves 50 ms a frame, so that paced rereads of a file come due.
  template <typename F>
  bool drawn(F pred) {
    return settle([&] {
      clock.Advance(std::chrono::milliseconds(50));
      w.frames(1200, 800);
      return pred();
    });
  }
  // The folder's status read as it follows (a read starts when one is due) to its end.
  void follow() {
    scm().followSCM(root);
    ASSERT_TRUE(settle([&] { return !st().running; }));
  }
  // A fresh status read to its result, which carries no error.
  void read() {
    st().stale = true;
    follow();
    ASSERT_TRUE(st().err.empty()) << st().err;
  }
  // Waits for the window's job (and any job it chains) to end.
  void finishJobs() {
    ASSERT_TRUE(settle([&] { return !app.busy(); }));
  }
  // Shows the panel in a 1400 x 1000 window.
  void show() {
    ASSERT_TRUE(app.openSCM());
    w.frames(1400, 1000);
  }

 private:
  void prepare(Application& a) {
    support::workbench::UseQueue(a, main);
    a.prefs().setStoreRoot(state.Path());
    a.prefs().ensureSettings();
    a.scm().setClock(clock);
  }
};

}  // namespace pelko::scmtest
