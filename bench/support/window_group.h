// A window group of head-less workbench windows over one state folder, for the benches that
// time whole windows: the windows share the first one's settings and one session store, and
// their posts queue here until drain() runs them. Posts come from the windows' own threads too
// (file trees, readers), so the queue is locked.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workspace/store.h"

namespace support {

// A native frame that shows nothing: the benches draw on a head-less engine.
struct QuietWindow : pelko::FrameWindow {
  void close() override {}
  void show() override {}
  void focus() override {}
  void restore() override {}
  bool minimized() const override { return false; }
  void redraw() override {}
  std::shared_ptr<pelko::PostWindow> postWindow() override { return nullptr; }
};

struct BenchGroup {
  std::string state;
  std::shared_ptr<workspace::Store> store;
  std::shared_ptr<pelko::WindowGroup> group = std::make_shared<pelko::WindowGroup>();
  std::vector<std::unique_ptr<pelko::Application>> wins;
  std::mutex postedMu;  // guards posted: windows post from their background threads
  std::vector<std::function<void()>> posted;

  explicit BenchGroup(std::string stateDir) : state(std::move(stateDir)) {
    std::filesystem::create_directories(state);
    auto s = workspace::Store::New(state);
    if (!s) die(s.error().Message());
    store = std::move(*s);
    group->openPhysical = [](pelko::NativeFrame&,
                             pelko::Application&) -> std::unique_ptr<pelko::FrameWindow> {
      return std::make_unique<QuietWindow>();
    };
    group->requestQuit = [] {};
    group->openWindow = [this](pelko::Application&) -> base::Result<pelko::Application*> { return &make(); };
  }
  ~BenchGroup() {
    for (auto& w : wins) w->frames().setNativeFrame(nullptr);
    wins.clear();
  }
  // A new window of the group, attached and kept last in wins.
  pelko::Application& make() {
    auto w = std::make_unique<pelko::Application>();
    w->setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(postedMu);
      posted.push_back(std::move(fn));
      return true;
    });
    w->prefs().setStoreRoot(state);
    if (wins.empty()) {
      w->prefs().ensureSettings();
    } else {
      w->prefs().shareSettings(wins.front()->prefs().sharedSettings());
    }
    w->sessions().setStore(store);
    if (auto st = group->attach(*w); !st) die(st.error().Message());
    wins.push_back(std::move(w));
    return *wins.back();
  }
  // Runs what the windows posted, and what that posts in turn.
  void drain() {
    for (;;) {
      std::vector<std::function<void()>> fns;
      {
        std::lock_guard lock(postedMu);
        fns.swap(posted);
      }
      if (fns.empty()) return;
      for (auto& fn : fns) fn();
    }
  }

 private:
  [[noreturn]] static void die(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::abort();
  }
};

}  // namespace support
