// The window group's frame records in the state file: ids of logical windows and the list of
// records that brings the windows back after a restart.
#include <set>

#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/saved_frames.h"

namespace pelko {

int64_t WindowGroup::ensureFrameID(Application& w) {
  if (w.frames().nativeFrameID() > 0) return w.frames().nativeFrameID();
  std::set<int64_t> taken;
  for (Application* o : windows) taken.insert(o->frames().nativeFrameID());
  w.prefs().ensureSettings();
  if (oskel::settings::Settings* st = w.prefs().settings()) {
    for (const oskel::settings::NativeFrame& f : st->state().NativeFrames) {
      taken.insert(f.Id);
      taken.insert(f.HostId);
    }
  }
  int64_t id = smallestFreeFrameID(taken);
  w.frames().setNativeFrameID(id);
  return id;
}

bool WindowGroup::rememberNativeFrames() {
  Application* s = seedWindow();
  if (restoring || quitting || s == nullptr || front() == nullptr) return false;
  oskel::settings::Settings* settings = s->prefs().settings();
  if (settings == nullptr) return false;
  std::vector<oskel::settings::NativeFrame> list;
  for (Application* w : windows) {
    if (w->windowUnavailable()) continue;
    oskel::settings::NativeFrame f;
    f.Id = ensureFrameID(*w);
    f.HostId = w->frames().nativeHostID() > 0 ? w->frames().nativeHostID() : f.Id;
    f.Projects = w->projects();
    f.ActiveProject = w->project();
    int sel = w->selected();
    const auto& views = w->sessionViews();
    if (sel >= 0 && sel < static_cast<int>(views.size()) && views[sel]->data)
      f.ActiveSession = views[sel]->data->ID;
    list.push_back(std::move(f));
  }
  if (list == settings->state().NativeFrames) return false;
  settings->state().NativeFrames = std::move(list);
  return true;
}

void WindowGroup::keepNativeFrames() {
  if (!rememberNativeFrames()) return;
  Application* s = seedWindow();
  if (auto st = s->prefs().settings()->PersistState(); !st)
    s->reportError("Window state: " + st.error().Message());
}

}  // namespace pelko
