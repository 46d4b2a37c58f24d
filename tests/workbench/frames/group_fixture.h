// A window group on real files: a state folder with the shared settings and session store, logical
// windows that join through the group's checks, frames whose operating-system windows record what
// the group asks of them (a close runs the frame's guard and closed listener as the framework
// does), and a main-thread queue the test drains.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "oskel/settings/settings.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workspace/store.h"

namespace pelko::testing {

// An operating-system window that records the calls.
struct RecordedFrameWindow : FrameWindow {
  NativeFrame* frame = nullptr;
  int closes = 0, shows = 0, focuses = 0, restores = 0, redraws = 0;
  bool min = false;
  bool closedDone = false;  // the close passed the guard and the closed listener ran

  void close() override {
    ++closes;
    if (closedDone || !frame->prepareClose()) return;
    closedDone = true;
    frame->closed();
  }
  void show() override { ++shows; }
  void focus() override { ++focuses; }
  void restore() override {
    ++restores;
    min = false;
  }
  bool minimized() const override { return min; }
  void redraw() override { ++redraws; }
  std::shared_ptr<PostWindow> postWindow() override { return nullptr; }
};

struct FrameRig {
  support::TempDir dir{"group-*"};
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state";
  support::PostQueue queue;
  std::shared_ptr<workspace::Store> store;
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  // Every frame ever made: a closed frame stays alive while its window's close returns.
  std::vector<NativeFramePtr> made;
  std::vector<std::unique_ptr<Application>> wins;
  int quits = 0;

  FrameRig() {
    std::filesystem::create_directories(state);
    auto s = workspace::Store::New(state);
    EXPECT_TRUE(s) << s.error().Message();
    if (s) store = std::move(*s);
    group->openPhysical = [this](NativeFrame& f, Application&) -> std::unique_ptr<FrameWindow> {
      made.push_back(f.shared_from_this());
      auto w = std::make_unique<RecordedFrameWindow>();
      w->frame = &f;
      return w;
    };
    group->requestQuit = [this] { ++quits; };
    group->openWindow = [this](Application&) -> base::Result<Application*> { return &make(); };
  }
  ~FrameRig() { closeWindows(); }
  // Destroys every window, which joins their background tasks; the windows go before the group's
  // frames that point at them. A rig whose members are used by those tasks calls it first.
  void closeWindows() {
    for (auto& w : wins) w->frames().setNativeFrame(nullptr);
    wins.clear();
  }

  // A new logical window sharing the first one's settings and the store, attached.
  Application& make() {
    auto w = std::make_unique<Application>();
    auto post = queue.post();
    w->setMainQueue([post](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    w->prefs().setStoreRoot(state);
    if (wins.empty()) {
      w->prefs().ensureSettings();
    } else {
      w->prefs().shareSettings(wins.front()->prefs().sharedSettings());
    }
    w->sessions().setStore(store);
    auto st = group->attach(*w);
    EXPECT_TRUE(st) << st.error().Message();
    wins.push_back(std::move(w));
    return *wins.back();
  }
  // A new window with the projects (the last active), given its frame.
  Application& hosted(std::vector<std::string> projects = {}) {
    Application& w = make();
    for (const std::string& p : projects) w.addProject(p);
    group->createNativeWindow(w);
    return w;
  }
  static RecordedFrameWindow& rec(NativeFrame& f) { return *static_cast<RecordedFrameWindow*>(f.win.get()); }
  static RecordedFrameWindow& rec(Application& w) { return rec(*w.frames().nativeFrame()); }

  oskel::settings::Settings& settings() { return *wins.front()->prefs().settings(); }
  oskel::settings::State& st() { return settings().state(); }
  void setProjectTabs(bool on) { settings().prefs().ProjectTabs = on; }
  // The state file as written.
  oskel::settings::State disk() {
    oskel::settings::State d;
    EXPECT_TRUE(oskel::settings::DecodeState(base::ReadFile(state + "/state.json").value_or(""), d));
    return d;
  }
  // A state file that refuses every write (a file that exists but does not parse is never
  // overwritten).
  void breakStateFile() { ASSERT_TRUE(base::WriteFileAtomic(state + "/state.json", "{broken")); }
  // A folder made on the disk.
  std::string folder(const std::string& rel) {
    std::string p = root + "/" + rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // Opens a file of the folder in the window's editor, typed into when dirty.
  DocumentPtr openFile(Application& w, const std::string& project, const std::string& rel, bool dirty) {
    FolderWorkspace& ws = w.columns().openFolder(project);
    std::string p = project + "/" + rel;
    EXPECT_TRUE(base::WriteFileAtomic(p, "text\n"));
    auto doc = w.columns().openFile(ws, p);
    EXPECT_TRUE(doc.has_value());
    if (!doc) return nullptr;
    if (dirty) (*doc)->InsertText("edit ");
    return *doc;
  }
};

}  // namespace pelko::testing
