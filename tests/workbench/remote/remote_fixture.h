// A logical window with a state folder, a project folder and the built terminal library, for the
// terminal tests: shells here are real processes on pseudo terminals.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file.h"
#include "navo/plugins/terminal/terminal.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace pelko::testing {

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RemoteWindow {
  support::TempDir state{"pelko-term-state-*"};
  support::TempDir project{"pelko-term-proj-*"};
  support::TempDir home{"pelko-term-home-*"};
  ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  // Shells read no start-up files of the user running the tests.
  ScopedEnv homeEnv{"HOME", home.Path()};
  ScopedEnv shellEnv{"SHELL", "/bin/sh"};
  base::FakeClock clock;
  support::PostQueue main;
  Application app;
  FolderWorkspace* ws = nullptr;

  RemoteWindow() {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.columns().setClock(clock);
    app.addProject(project.Path());
    ws = &app.columns().openFolder(project.Path());
  }
  Remote& remote() { return app.remote(); }
  // Runs what the main-thread queue and the window's post queue hold until pred holds.
  template <typename F>
  bool settle(F pred) {
    return support::WaitFor(
        [&] {
          main.Drain();
          app.drainPosts();
          return pred();
        },
        std::chrono::seconds(20));
  }
  // Waits for the view's terminal and starts its process (as the view's first layout would).
  bool started(const SessionViewPtr& v) {
    if (!settle([&] { return v->term != nullptr || !v->running; }) || !v->term) return false;
    v->term->ResizeGrid(100, 30, 8, 16);
    return true;
  }
  // Waits until the terminal's text shows s.
  bool shows(const SessionViewPtr& v, std::string_view s) {
    return settle([&] { return v->term && v->term->Text().find(s) != std::string::npos; });
  }
  std::string statePath() const { return state.Join("state.json"); }
};

}  // namespace pelko::testing
