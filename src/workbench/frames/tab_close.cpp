// Closing and dropping project tabs: "Close Project" asks through the window's scope close, the
// drop writes the state first (rolled back when that fails) and hands the window to the group.
#include <algorithm>

#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/window_group.h"

namespace pelko {

namespace {

bool closeRefused(Application& t) {
  return t.busy() || !t.fileBusyRoot().empty() || !t.hunkBusyRoot().empty() ||
         !t.scm().sourceBusyScope().empty() || t.frames().scopeClose() != nullptr || t.anySaving();
}

}  // namespace

void Frames::beginOwnerClose(std::function<void()> done) {
  app_.prefs().ensureSettings();
  ScopeClose s;
  s.owner = true;
  s.whole = true;
  s.project = app_.project();
  s.dir = app_.fileRoot();
  s.done = std::move(done);
  scope_ = std::move(s);
  if (scopeDirty(*scope_).empty() && scopeRunning(*scope_) == 0 && !scopeSaving(*scope_))
    finishScopeClose(false);
}

void Frames::closeProjectCommand() {
  if (nativeFrame_ != nullptr) {
    nativeFrame_->closeProject(app_, nullptr);
    return;
  }
  requestScopeClose(true);
}

void NativeFrame::closeProject(Application& t, std::function<void()> done) {
  if (closing || merged || t.windowUnavailable() || !hasTab(&t)) return;
  if (closeRefused(t)) {
    t.setStatus("Wait for current file operations before closing this project.");
    return;
  }
  if (tabs.size() < 2) {
    if (win) win->close();
    return;
  }
  activate(t);
  t.frames().beginOwnerClose(std::move(done));
}

bool NativeFrame::dropProject(Application& t) {
  if (!hasTab(&t) || t.nativeClosed() || t.frames().nativeClosing() || closing) return false;
  if (NativeFrame* own = t.frames().nativeFrame(); own != nullptr && own->closing) return false;
  if (tabs.size() < 2) {
    if (!win) return false;
    t.frames().setAllowQuit(true);
    win->close();
    return true;
  }
  size_t i = std::find(tabs.begin(), tabs.end(), &t) - tabs.begin();
  std::vector<Application*> remaining = tabs;
  remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
  Application* next = active;
  if (next == &t) next = i < remaining.size() ? remaining[i] : remaining.back();

  oskel::settings::Settings* settings = t.prefs().settings();
  if (settings == nullptr) return false;
  oskel::settings::State old = settings->state();
  oskel::settings::State st = old;
  for (const std::string& p : t.projects()) {
    if (std::find(st.ClosedProjects.begin(), st.ClosedProjects.end(), p) == st.ClosedProjects.end())
      st.ClosedProjects.push_back(p);
    std::erase(st.ProjectOrder, p);
  }
  int64_t id = t.frames().nativeFrameID();
  std::erase_if(st.NativeFrames, [id](const oskel::settings::NativeFrame& f) { return f.Id == id; });
  st.Sessions.erase(t.files().looseID());
  st.ActiveProject = next->project();
  int sel = next->selected();
  const auto& views = next->sessionViews();
  st.ActiveSession = sel >= 0 && sel < static_cast<int>(views.size()) && views[sel]->data
                         ? views[sel]->data->ID
                         : std::string();
  settings->state() = std::move(st);
  if (auto w = settings->PersistState(); !w) {
    settings->state() = std::move(old);
    t.reportError("Close project: " + w.error().Message());
    return false;
  }
  t.frames().setNativeClosing();
  tabs = std::move(remaining);
  if (active == &t) active = nullptr;
  activate(*next);
  t.setPostWindow(nullptr);
  g.closedNative(t);
  return true;
}

namespace {

// A running "Close Other Projects": the frame, the tab kept and the tabs still to close.
struct CloseOthers {
  std::weak_ptr<NativeFrame> frame;
  Application* keep;
  std::vector<Application*> pending;
};

// Closes the next tab; it is also the completion of that close, so the tabs close one after
// another and a refused or kept tab (whose completion never runs) ends the sequence.
void closeOthersStep(const std::shared_ptr<CloseOthers>& s) {
  std::shared_ptr<NativeFrame> f = s->frame.lock();
  if (!f || f->closing || !f->hasTab(s->keep)) return;
  std::erase_if(s->pending, [&](Application* t) { return !f->hasTab(t); });
  if (s->pending.empty()) {
    f->activate(*s->keep);
    return;
  }
  Application* next = s->pending.front();
  s->pending.erase(s->pending.begin());
  f->closeProject(*next, [s] { closeOthersStep(s); });
}

}  // namespace

void NativeFrame::closeOthers(Application& keep) {
  if (closing || !hasTab(&keep)) return;
  auto s = std::make_shared<CloseOthers>();
  s->frame = weak_from_this();
  s->keep = &keep;
  for (Application* t : tabs) {
    if (t != &keep) s->pending.push_back(t);
  }
  closeOthersStep(s);
}

}  // namespace pelko
