// Run, the ready hand-over, the quit sequence and the finish.
#include "base/log.h"
#include "navo/app/application.h"
#include "navo/app/filewatch.h"
#include "navo/app/launch.h"
#include "navo/app/locale.h"
#include "navo/core/backend.h"
#include "navo/core/queue.h"
#include "navo/core/tasks.h"
#include "navo/lifecycle/lifecycle.h"
#include "navo/menu/menu.h"
#include "navo/modules/modules.h"
#include "navo/window/window.h"
#include "navo/window/window_state.h"

namespace navo {

base::Status Application::Run() {
  if (!isMainThread()) {
    return base::Fail("navo: App.Run must be called from the main thread");
  }
  {
    std::lock_guard lock(mu_);
    if (running_) return base::Fail("navo: App.Run called twice");
    running_ = true;
  }
  platform::Backend& b = CurrentBackend();
  platform::AppOptions options;
  options.Name = Name();
  options.ActivationPolicy = activationPolicy();
  if (auto st = b.Init(&applicationHandler(), options); !st) return st;
  markBackendInitialized();
  navo::Theme.apply();
  startLocale();
  relabelMenus();
  if (auto dock = dock_->Menu()) b.App().SetDockMenu(snapshot(dock));
  // Work queued before Run is dispatched first, ahead of the ready hand-over.
  b.Signal();
  base::Status result = b.Run();
  finish();
  return result;
}

void Application::handleReady() {
  bool chosen;
  {
    std::lock_guard lock(mu_);
    chosen = menuSet_;
  }
  std::shared_ptr<navo::Menu> fallback = chosen ? nullptr : defaultMenu();
  std::vector<std::function<void()>> fns;
  std::shared_ptr<navo::Menu> menu;
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    fns.swap(whenReady_);
    if (!menuSet_) menu_ = fallback;
    menu = menu_;
  }
  readyCh_.set_value();
  CurrentBackend().SetApplicationMenu(snapshot(menu));
  onReady_.Fire();
  for (auto& fn : fns) fn();
  // The launch arguments go out after everything queued before this point.
  postMain(launchArgs);
}

bool Application::prepareQuit() {
  if (quitting_) return false;
  QuitEvent before;
  onBeforeQuit_.Fire(before);
  if (before.DefaultPrevented()) return false;
  quitting_ = true;
  if (!closeWindowsForQuit()) {
    quitting_ = false;
    return false;
  }
  QuitEvent will;
  onWillQuit_.Fire(will);
  if (will.DefaultPrevented()) {
    quitting_ = false;
    return false;
  }
  (void)navo::Clipboard.Flush();
  return true;
}

void Application::Quit() {
  postMain([this] {
    if (prepareQuit()) CurrentBackend().Quit();
  });
}

void Application::Relaunch() {
  postMain([this] {
    relaunch_ = true;
    if (prepareQuit()) {
      CurrentBackend().Quit();
    } else {
      relaunch_ = false;
    }
  });
}

void Application::lastWindowClosed() {
  if (quitting_) return;
  if (onWindowAllClosed_.Len() > 0) {
    onWindowAllClosed_.Fire();
    return;
  }
  Quit();
}

void Application::finish() {
  std::call_once(finished_, [this] {
    stopFileWatches();
    navo::Clipboard.close();
    if (initialized()) CurrentBackend().Clipboard().Close();
    detail::saveWindowStates();
    onQuit_.Fire();
    if (relaunch_) {
      // The platform starts the program again; the new process outlives this one.
      if (auto st = CurrentBackend().Relaunch(Args()); !st) base::Log("navo: relaunch: {}", st.error().Message());
    }
    mainLoop().shutdown();
    // After the queue closed: a task waiting on the main thread has its answer or the closed
    // queue's.
    joinTasks();
  });
}

}  // namespace navo
