// Launch routing: the paths of the command line and of later starts go to the window that owns
// them, wait in that window's queue until it is idle, and open one at a time.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "oskel/launch/launch.h"
#include "workbench/app/application.h"
#include "workbench/columns/folder.h"
#include "workbench/files/files.h"
#include "workbench/files/workspace.h"
#include "workbench/files/local_path.h"

namespace pelko {

namespace fp = base::filepath;

namespace {

// Whether p lies strictly inside root.
bool strictlyInside(const std::string& root, const std::string& p) {
  return !root.empty() && fp::Within(root, p) && !fp::Equal(root, p);
}

}  // namespace

void Application::acceptLaunchRequest(const std::vector<std::string>& paths,
                                      const std::optional<instance::Position>& position) {
  ++launchReceived_;
  auto fallback = [&]() -> Application& {
    Application* f = group_ ? group_->front() : nullptr;
    return f ? *f : *this;
  };
  if (paths.empty()) {
    Application& owner = fallback();
    if (&owner != this) ++owner.launchReceived_;
    owner.showLaunchWindow();
    return;
  }
  std::vector<Application*> notified{this};
  for (const std::string& path : paths) {
    LaunchTarget t{path};
    if (position && position->Path == path) {
      t.line = position->Line;
      t.column = position->Column;
    }
    Application* owner = group_ ? group_->ownerForPath(path) : this;
    if (owner == nullptr) owner = &fallback();
    if (std::find(notified.begin(), notified.end(), owner) == notified.end()) {
      ++owner->launchReceived_;
      notified.push_back(owner);
    }
    owner->showLaunchWindow();
    owner->launchFolders_.push_back(std::move(t));
    // Wakes the owner's frame, whose next build advances its queue.
    if (owner != this) owner->post([] {});
  }
}

void Application::requeueResolvedLaunch(const std::string& path, int line, int column) {
  Application* owner = group_ ? group_->ownerForPath(path) : nullptr;
  if (owner == nullptr) owner = this;
  if (owner != this) ++owner->launchReceived_;
  owner->launchFolders_.push_front(LaunchTarget{path, line, column});
  owner->showLaunchWindow();
  // Wakes the owner's frame, whose next build takes up its queue.
  if (owner != this) owner->post([] {});
}

bool Application::launchMustWait() {
  if (busy_ || frames_.scopeClose() != nullptr) return true;
  if (!fileBusyRoot().empty() || !hunkBusyRoot().empty()) return true;
  for (const auto& [key, ws] : files_.workspaces()) {
    if (ws->fileBatch || !ws->opening.empty() || (ws->layout && ws->layout->restoring)) return true;
  }
  return false;
}

void Application::advanceLaunchRequests() {
  if (launchFolders_.empty() || launchMustWait()) return;
  if (sourcePathLocked(launchFolders_.front().path)) return;
  LaunchTarget t = std::move(launchFolders_.front());
  launchFolders_.pop_front();
  if (group_) {
    Application* owner = group_->ownerForPath(t.path);
    if (owner != nullptr && owner != this) {
      ++owner->launchReceived_;
      owner->launchFolders_.push_back(std::move(t));
      owner->showLaunchWindow();
      owner->post([] {});
      return;
    }
  }
  openLaunchTarget(t.path, t.line, t.column);
}

void Application::openLaunchTarget(const std::string& path, int line, int column) {
  // 1. A document open here already: the workspace that shows it best. The documents of the
  // window's file workspaces count beside those its launches opened: a file opened any other way
  // is open here just the same.
  std::vector<OpenDocument> open = documents_;
  for (const auto& [key, ws] : files_.workspaces()) {
    if (!ws || ws->closed) continue;
    for (const DocumentPtr& doc : ws->docs) {
      if (doc) open.push_back({ws->loose ? std::string() : ws->root, doc->Path(), 0, 0, doc->Dirty()});
    }
  }
  const OpenDocument* found = nullptr;
  int foundScore = 0;
  for (const OpenDocument& d : open) {
    if (d.path.empty() || !fp::Equal(d.path, path)) continue;
    if (!d.root.empty() && workspaceClosed(d.root, d.root)) continue;
    int score = 1;
    if (strictlyInside(d.root, path)) score = 2;
    if (d.unsaved) score = 3;
    if (showFiles_ && d.root == fileRoot_) score = 4;
    if (found == nullptr || score > foundScore || (score == foundScore && d.root < found->root)) {
      found = &d;
      foundScore = score;
    }
  }
  if (found != nullptr) {
    std::string root = found->root;
    if (root.empty()) {
      openLooseFiles();
    } else {
      auto s = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const SessionViewPtr& v) { return v->data->Dir == root; });
      if (s != sessions_.end()) {
        selectSession(static_cast<int>(s - sessions_.begin()));
        showFiles_ = true;
      } else {
        addProject(root);
        selected_ = -1;
        showFiles_ = true;
      }
    }
    beginFileBatch(root, path, line, column);
    return;
  }

  // 3. The best folder: the longest open project root holding the path, or a session folder
  // strictly longer than it.
  std::string best;
  for (const std::string& root : projects_) {
    if (strictlyInside(root, path) && !workspaceClosed(root, root) && root.size() > best.size()) best = root;
  }
  SessionViewPtr session;
  for (const SessionViewPtr& s : sessions_) {
    if (strictlyInside(s->data->Dir, path) && !workspaceClosed(s->data->Project, s->data->Dir) &&
        s->data->Dir.size() > best.size()) {
      best = s->data->Dir;
      session = s;
    }
  }

  // 4. The checks touch the disk: off the UI thread. The lookup is built here and used there.
  auto lookup = std::make_shared<FolderLookup>(frames_.folderLookup());
  job("Opening launch target…",
      [this, path, line, column, best, session,
       lookup](std::stop_token) -> base::Result<std::function<void()>> {
        // A path the workbench knows under another name (through a link) goes to that name first.
        if (auto [rebased, changed] = lookup->rebase(path); changed) {
          return [this, rebased, line, column] { requeueResolvedLaunch(rebased, line, column); };
        }
        auto split = oskel::launch::SplitPaths({path});
        if (!split.folders.empty()) {
          FolderResolution folder = TRY(lookup->resolve(split.folders.front()));
          return [this, folder] { frames_.switchFolder(folder.folder, folder.repository); };
        }
        if (split.files.empty()) return base::Fail("file or folder is unavailable: " + path);
        TRY(validateLocalFile(path));
        std::optional<ResolvedFolder> resolved;
        if (!best.empty() && !session) resolved = TRY(resolveFolder(best));
        return [this, path, line, column, best, session, resolved] {
          // The workspace now shown may still be restoring its tabs: the target waits at the front
          // of the queue and opens in the restored columns.
          auto restoring = [&] {
            FolderWorkspace* ws = columns_.fileSpace();
            if (ws == nullptr || !ws->layout || !ws->layout->restoring) return false;
            launchFolders_.push_front(LaunchTarget{path, line, column});
            return true;
          };
          auto s = session ? std::find_if(sessions_.begin(), sessions_.end(),
                                          [&](const SessionViewPtr& v) { return v == session; })
                           : sessions_.end();
          if (s != sessions_.end()) {
            selectSession(static_cast<int>(s - sessions_.begin()));
            showFiles_ = true;
            if (restoring()) return;
            beginFileBatch((*s)->data->Dir, path, line, column);
            return;
          }
          if (resolved && std::find(projects_.begin(), projects_.end(), best) != projects_.end()) {
            switchFolder(resolved->root, resolved->git);
            if (restoring()) return;
            beginFileBatch(resolved->root, path, line, column);
            return;
          }
          openLooseFiles();
          if (restoring()) return;
          beginFileBatch("", path, line, column);
        };
      });
}

}  // namespace pelko
