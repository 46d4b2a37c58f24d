// Project tabs of a native frame: adding, parking and activating tabs, the frame's view, its close
// guard, the order of tabs by the saved project order and the regrouping when "projectTabs" or the
// set of windows changes.
#include <algorithm>

#include "navo/ui/element/element.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

bool projectTabsOn(Application& w) {
  const oskel::settings::Settings* st = w.prefs().settings();
  return st != nullptr ? st->prefs().ProjectTabs : w.prefs().current().ProjectTabs;
}

}  // namespace

bool NativeFrame::hasTab(const Application* w) const {
  return std::find(tabs.begin(), tabs.end(), w) != tabs.end();
}

void NativeFrame::add(Application& w) {
  if (!hasTab(&w)) tabs.push_back(&w);
  w.frames().setNativeFrame(this);
  w.frames().setNativeHostID(id);
  if (win) {
    w.setPostWindow(win->postWindow());
    w.menuBar().setWindow(win->framework());
  }
  if (active == nullptr) active = &w;
}

bool NativeFrame::realize() {
  if (!win || win->realized()) return false;
  win->realize();
  for (Application* t : tabs) t->menuBar().setWindow(win->framework());
  return true;
}

bool WindowGroup::realizeNextFrame() {
  std::vector<NativeFramePtr> copy = frames;
  for (const NativeFramePtr& f : copy) {
    if (!f->closing && !f->merged && f->realize()) return true;
  }
  return false;
}

void Frames::parkNativeProject() {
  blurred_ = true;
  if (app_.commandMacroRunning()) {
    app_.keys().cancelCommandMacro();
    app_.setStatus("Command macro canceled");
  }
  app_.keys().resetKeys();
  for (FolderWorkspace* ws : app_.columns().folders()) {
    if (ws->closed) continue;
    app_.columns().persistFileLayout(*ws);
  }
}

void NativeFrame::activate(Application& w) {
  if (closing || !hasTab(&w)) return;
  if (active != &w) {
    if (active != nullptr) {
      Application& old = *active;
      for (FolderWorkspace* ws : old.columns().folders()) {
        if (ws->closed) continue;
        for (const DocumentPtr& d : ws->docs) old.columns().autoSaveDoc(*ws, d);
      }
      old.frames().parkNativeProject();
    }
    active = &w;
  }
  w.frames().setBlurred(false);
  g.focus(&w);
  // While the tab's redraws are held (a young job, a first reading) the hold's release or end
  // asks for the frame that shows this.
  if (win && !w.redrawHeld()) win->redraw();
}

void NativeFrame::railView(ui::Context& c) {
  if (active != nullptr && projectTabsOn(*active) && tabs.size() > 1) projectRailView(c);
}

void NativeFrame::view(ui::Context& c) {
  std::vector<Application*> copy = tabs;
  for (Application* t : copy) {
    t->drainPosts();
    if (t != active && !t->windowUnavailable()) t->advanceLaunchRequests();
  }
  if (active == nullptr || closing) return;
  Application* a = active;
  // The bar as the state stands before this pass, so the first pass draws it too; the tab's view
  // syncs it again with what the pass showed.
  a->menuBar().sync(*a);
  // The tab's view is the window's top element (its shortcuts register there); it draws the bar
  // above the rail (railView) and its content.
  a->view(c);
  shown = a;
  if (a->frames().watchesPending() && !a->windowUnavailable()) {
    a->frames().setWatchesPending(false);
    if (g.startWatches) g.startWatches(*a);
  }
}

bool NativeFrame::prepareClose() {
  if (merged) return true;
  for (Application* t : tabs) {
    bool ops = t->busy() || !t->fileBusyRoot().empty() || !t->hunkBusyRoot().empty() ||
               !t->scm().sourceBusyScope().empty() || t->anySaving();
    if (ops) {
      t->frames().setAllowQuit(false);
      t->setStatus("Wait for file operations before closing.");
      activate(*t);
      return false;
    }
    if (!t->frames().allowQuit() && t->files().anyDirty()) {
      t->setQuitPrompt(true);
      activate(*t);
      return false;
    }
  }
  for (Application* t : tabs) {
    for (FolderWorkspace* ws : t->columns().folders()) {
      if (!ws->closed) t->columns().persistFileLayout(*ws);
    }
  }
  g.keepNativeFrames();
  return true;
}

void WindowGroup::orderProjectTabs() {
  Application* s = seedWindow();
  if (s == nullptr || s->prefs().settings() == nullptr) return;
  const std::vector<std::string>& order = s->prefs().settings()->state().ProjectOrder;
  auto place = [&](Application* t) {
    size_t best = order.size();
    for (const std::string& p : t->projects()) {
      auto it = std::find(order.begin(), order.end(), p);
      if (it != order.end()) best = std::min(best, static_cast<size_t>(it - order.begin()));
    }
    return best;
  };
  for (const NativeFramePtr& f : frames) {
    std::stable_sort(f->tabs.begin(), f->tabs.end(),
                     [&](Application* a, Application* b) { return place(a) < place(b); });
  }
}

void WindowGroup::syncProjectTabs() {
  if (!layoutReady || layoutChanging || quitting) return;
  Application* anchor = front();
  if (anchor == nullptr || anchor->frames().nativeFrame() == nullptr) return;
  if (anyOperation()) {
    pendingLayout = true;
    return;
  }
  layoutChanging = true;
  pendingLayout = false;
  if (projectTabsOn(*anchor)) {
    NativeFrame* target = anchor->frames().nativeFrame();
    std::vector<NativeFramePtr> copy = frames;
    for (const NativeFramePtr& f : copy) {
      if (f.get() == target || f->closing) continue;
      std::vector<Application*> moving = f->tabs;
      for (Application* t : moving) {
        t->frames().parkNativeProject();
        target->add(*t);
      }
      f->tabs.clear();
      f->active = nullptr;
      f->merged = true;
      if (f->win) {
        f->win->close();
      } else {
        std::erase(frames, f);
      }
    }
    target->activate(*anchor);
  } else {
    std::vector<NativeFramePtr> copy = frames;
    for (const NativeFramePtr& f : copy) {
      std::vector<Application*> others;
      for (Application* t : f->tabs) {
        if (t != f->active) others.push_back(t);
      }
      for (Application* t : others) {
        std::erase(f->tabs, t);
        t->frames().parkNativeProject();
        t->frames().setNativeFrame(nullptr);
        t->frames().setNativeHostID(0);
        createNativeWindow(*t);
        if (NativeFrame* nf = t->frames().nativeFrame(); nf && nf->win) nf->win->show();
      }
    }
    anchor->showLaunchWindow();
  }
  layoutChanging = false;
  keepNativeFrames();
}

}  // namespace pelko
