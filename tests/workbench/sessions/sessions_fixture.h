// A window with a session store on real git: a repository made with the real git, the store in a
// temporary state folder, the settings kept there, and a main-thread queue the test drains when it
// waits for a job's end or a monitor's delivery.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/file.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"
#include "workspace/store.h"

namespace pelko::testing {

// The main-thread queue of the test: jobs end and monitors deliver through it.
inline Application::MainQueue queueOf(support::PostQueue& q) {
  auto post = q.post();
  return [post](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  };
}

// One window of a group, with its own settings in memory and the shared store.
struct ExtraWindow {
  support::workbench::Window win;
  ExtraWindow(support::PostQueue& q, const std::shared_ptr<WindowGroup>& group,
              const std::shared_ptr<workspace::Store>& store, Application& first) {
    win.app.setMainQueue(queueOf(q));
    win.app.attach(group);
    win.app.prefs().shareSettings(first.prefs().sharedSettings());
    win.app.sessions().setStore(store);
  }
  Application& app() { return win.app; }
};

struct SessionRig {
  support::GitRepo repo;
  support::TempDir state{"sessions-state-*"};
  support::PostQueue queue;  // before the windows: it outlives their monitors
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  std::shared_ptr<workspace::Store> store;
  support::workbench::Window win;
  std::vector<std::unique_ptr<ExtraWindow>> others;
  int raised = 0;

  // A repository with three committed files, and a window watching with the store.
  SessionRig() {
    repo.Init().Write("a.txt", "one\n").Write("b.txt", "two\n").Write("gone.txt", "bye\n").CommitAll("base");
    auto s = workspace::Store::New(support::RealPath(state.Path()));
    EXPECT_TRUE(s) << s.error().Message();
    if (s) store = std::move(*s);
    Application& a = win.app;
    a.setMainQueue(queueOf(queue));
    a.attach(group);
    a.setRaise([this] { ++raised; });
    // The first frames loaded settings in memory; the window keeps them in the state folder.
    a.prefs().shareSettings(nullptr);
    a.prefs().setStoreRoot(support::RealPath(state.Path()));
    a.prefs().ensureSettings();
    a.sessions().setStore(store);
    a.sessions().startWatching();
  }
  ~SessionRig() {
    for (auto& o : others) o->app().sessions().stopAll();
    win.app.sessions().stopAll();
  }

  Application& app() { return win.app; }
  ExtraWindow& addWindow() {
    others.push_back(std::make_unique<ExtraWindow>(queue, group, store, win.app));
    return *others.back();
  }
  // Runs what was posted until the condition holds (10 s at most).
  template <typename F>
  bool until(F pred) {
    return queue.Until(pred);
  }
  // Waits for the running job's end.
  bool idle() {
    return until([&] {
      bool busy = false;
      app().eachWindow([&](Application& w) { busy = busy || w.busy(); });
      return !busy;
    });
  }
  // Makes a session through the store and adds its view (selected, monitored).
  SessionViewPtr session(const std::string& name) {
    auto s = store->Create(repo.Dir(), name);
    EXPECT_TRUE(s) << s.error().Message();
    if (!s) return nullptr;
    return app().sessions().addSession(*s);
  }
  // Waits until the view's diff has taken a delivery in that satisfies pred.
  template <typename F>
  bool delivered(const SessionViewPtr& v, F pred) {
    return until([&] { return v->watchRevision > 0 && pred(v->diff); });
  }
  void frames() { win.frames(1000, 800); }
  std::string read(const std::string& path) {
    auto text = base::ReadFile(path);
    return text ? *text : std::string("<missing>");
  }
};

}  // namespace pelko::testing
