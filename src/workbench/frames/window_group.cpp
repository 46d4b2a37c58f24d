// The window group's lookups of the frames topic.
#include "workbench/app/application.h"
#include "workbench/frames/folder_identity.h"

namespace pelko {

Application* WindowGroup::exactFolder(const std::string& folder) const {
  if (folder.empty()) return nullptr;
  std::string id = fileIdentity(folder);
  for (Application* w : windows) {
    if (w->windowUnavailable()) continue;
    for (const std::string& p : w->projects()) {
      if (fileIdentity(p) == id) return w;
    }
    for (const SessionViewPtr& s : w->sessionViews()) {
      if (!s || !s->data) continue;
      if (fileIdentity(s->data->Project) == id || fileIdentity(s->data->Dir) == id ||
          !layoutPath(localPathRules(), s->data->Dir, folder).empty())
        return w;
    }
  }
  return nullptr;
}

}  // namespace pelko
