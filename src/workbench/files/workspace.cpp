// The window's file workspaces and roots: making a workspace on first use, the root key, closing
// in order, the unsaved-work tests, the path identity rules and the workspace's document index.
#include <algorithm>
#include <cctype>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"

namespace pelko {

// ---- path identity ----

std::string fileIdentity(const std::string& path, const PathRules& rules) {
  oskel::remote::SplitLocation loc = oskel::remote::Split(path);
  if (loc.remote) return loc.host + std::string(1, '\0') + loc.path;
  std::string out = rules.clean(path);
  if (!rules.windows) return out;
  // Windows compares names without letter case.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

bool hasFileIdentity(std::string_view path, std::string_view id, const PathRules& rules) {
  if (!rules.windows && !oskel::remote::Is(path) && base::posixpath::IsClean(path)) return path == id;
  return fileIdentity(std::string(path), rules) == id;
}

bool pathWithin(std::string_view path, std::string_view root, const PathRules& rules) {
  if (path == root) return true;
  const char sep = rules.separator();
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == sep;
}

bool FileWorkspace::containsDocument(const oskel::editor::Document* doc) const {
  if (doc == nullptr) return false;
  DocumentPtr primary = doc->Primary();
  const oskel::editor::Document* want = primary ? primary.get() : doc;
  return std::any_of(docs.begin(), docs.end(), [&](const DocumentPtr& d) { return d.get() == want; });
}

bool documentUnsaved(const oskel::editor::Document& doc) { return doc.Dirty(); }

// ---- the documents of a workspace, indexed by path identity ----

std::string DocumentList::identityOf(const oskel::editor::Document* doc) {
  if (doc == nullptr || doc->PathRef().empty()) return {};
  return fileIdentity(doc->PathRef());
}

void DocumentList::index(size_t i) {
  if (ids_[i].empty()) return;
  byID_[ids_[i]].push_back(docs_[i].get());
}

void DocumentList::unindex(size_t i) {
  if (ids_[i].empty()) return;
  auto it = byID_.find(std::string_view(ids_[i]));
  if (it == byID_.end()) return;
  auto& held = it->second;
  if (auto at = std::find(held.begin(), held.end(), docs_[i].get()); at != held.end()) held.erase(at);
  if (held.empty()) byID_.erase(it);
}

void DocumentList::push_back(DocumentPtr doc) {
  ids_.push_back(identityOf(doc.get()));
  docs_.push_back(std::move(doc));
  index(docs_.size() - 1);
}

void DocumentList::retarget(const oskel::editor::Document* doc) {
  if (doc == nullptr) return;
  for (size_t i = 0; i < docs_.size(); ++i) {
    if (!docs_[i] || (docs_[i].get() != doc && !docs_[i]->SameBuffer(doc))) continue;
    std::string id = identityOf(docs_[i].get());
    if (id == ids_[i]) continue;
    unindex(i);
    ids_[i] = std::move(id);
    index(i);
  }
}

std::span<const oskel::editor::Document* const> DocumentList::withIdentity(const Key& key) const {
  auto it = byID_.find(key);
  if (it == byID_.end()) return {};
  return it->second;
}

std::vector<std::pair<std::string, const oskel::editor::Document*>> DocumentList::indexed() const {
  std::vector<std::pair<std::string, const oskel::editor::Document*>> out;
  for (const auto& [id, held] : byID_) {
    for (const oskel::editor::Document* d : held) out.emplace_back(id, d);
  }
  return out;
}

// ---- roots ----

Files::~Files() { shutdown(); }

void Files::shutdown() {
  {
    std::lock_guard lock(notifier_->mu);
    notifier_->app = nullptr;
  }
  for (auto& [root, ws] : files_) {
    if (ws->tree) ws->tree->Close();
  }
  for (auto& [root, ws] : files_) {
    if (ws->tree) ws->tree->Wait();
  }
  std::vector<Task> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
}

void Files::setNativeFrameID(int64_t id) {
  frameID_ = id;
  looseID_ = std::string(kLooseFilesKey);
  if (frameID_ > 1) looseID_ += ":" + std::to_string(frameID_);
}

const std::string* Files::shownRoot() const {
  int sel = app_.selected();
  const auto& sessions = app_.sessionViews();
  if (sel >= 0 && sel < static_cast<int>(sessions.size()) && sessions[sel] && sessions[sel]->data &&
      !sessions[sel]->data->Dir.empty())
    return &sessions[sel]->data->Dir;
  if (!app_.project().empty()) return &app_.project();
  return nullptr;
}

std::string Files::fileRoot() {
  const std::string* root = shownRoot();
  return root != nullptr ? *root : looseID();
}

FileWorkspace* Files::find(const std::string& root) {
  auto it = files_.find(root);
  return it == files_.end() ? nullptr : it->second.get();
}

const FileWorkspace* Files::find(const std::string& root) const {
  auto it = files_.find(root);
  return it == files_.end() ? nullptr : it->second.get();
}

FileWorkspace* Files::current() {
  // The root is looked up in place: this runs several times a frame, and fileRoot copies it.
  const std::string* root = shownRoot();
  return root != nullptr ? find(*root) : find(looseID());
}

FileWorkspace* Files::fileSpace() {
  // An existing workspace is looked up in place: this runs several times a frame, and fileRoot
  // copies the root.
  if (const std::string* shown = shownRoot(); shown != nullptr && !shown->empty()) {
    if (FileWorkspace* ws = find(*shown)) return ws;
  }
  std::string root = fileRoot();
  if (root.empty()) return nullptr;
  return &workspace(root);
}

FileWorkspace& Files::workspace(const std::string& key) {
  std::string root = key.empty() ? looseID() : key;
  auto& slot = files_[root];
  if (slot) return *slot;
  slot = std::make_unique<FileWorkspace>();
  FileWorkspace& ws = *slot;
  ws.root = root;
  ws.loose = root == looseID() || root.starts_with(kLooseFilesKey);
  // The tree reaches the UI thread only through the window's post queue.
  auto post = [n = notifier_](std::function<void()> fn) {
    std::lock_guard lock(n->mu);
    if (n->app != nullptr) n->app->post(std::move(fn));
  };
  ws.tree = oskel::workspace::Tree::NewTree(ws.loose ? std::string() : root, post, clock());
  ws.tree->OnChange = [this, root](const std::vector<std::string>& changed,
                                   const std::vector<std::string>& gone) {
    treeChanged(root, changed, gone);
  };
  ws.tree->IsOpen = [&ws](const std::string& dir) { return dir == ws.root || ws.outline.Open.Has(dir); };
  if (!ws.loose) ws.tree->Load(root);
  return ws;
}

void Files::treeChanged(const std::string& root, const std::vector<std::string>&,
                        const std::vector<std::string>&) {
  FileWorkspace* ws = find(root);
  if (ws == nullptr || ws->closed) return;
  // The index is listed again at its next refresh; every open document is checked against disk.
  // Blame, search and image reloads come with their topics.
  ws->stale = true;
  for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) checkDisk(*ws, doc, false);
}

FileWorkspace& Files::openFileRoot(const std::string& key) {
  std::string root = key.empty() ? looseID() : key;
  if (root.starts_with(kLooseFilesKey)) {
    app_.clearProject();
  } else {
    app_.addProject(root);
  }
  return workspace(root);
}

void Files::close(FileWorkspace& ws) {
  // 1. Marked first: completions that arrive later leave the workspace alone.
  ws.closed = true;
  // 2. The copy into the explorer is cancelled; its completion finds the workspace closed.
  if (ws.copyProgress) ws.copyProgress->Cancel();
  // 3-7: git metadata, the live diff loader, diff tabs, the gutter
  // stage and blame belong to topics that end their own state (not built here).
  // 8. The folder's shell terminals stop.
  app_.remote().closeFolderTerminals(ws.root);
  // 9. A running reopen of a closed tab is abandoned by the columns topic, whose reopen tests
  // `closed`.
  // 10. The layout: its generation and save version move on, a restore in flight is cancelled and
  // the save timer stops.
  if (ws.layout) {
    ++ws.layout->generation;
    ++ws.layout->saveVersion;
    if (ws.layout->cancel.stop_possible()) ws.layout->cancel.request_stop();
    ws.layout->due.reset();
  }
  // 12. Auto-save timers stop.
  for (auto& [doc, tracker] : ws.autoSave) tracker.due.reset();
  ws.autoSaveGate = {};
  // 13-14: previews and search end with their topics.
  // 15. The tree stops following the folder.
  if (ws.tree) ws.tree->Close();
  // 16. Every document closes, and the window's launch records of them go.
  for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws.docs)) doc->Close();
  app_.forgetClosedDocuments();
}

void Files::removeWorkspace(const std::string& root) {
  auto it = files_.find(root);
  if (it == files_.end()) return;
  if (it->second->tree) {
    it->second->tree->Close();
    it->second->tree->Wait();
  }
  quickRanking_.ranker.settle();  // a ranking's late worker may still read the folder's index
  files_.erase(it);
  app_.forgetClosedDocuments();
}

bool Files::dirtyRoot(const std::string& root) {
  bool dirty = false;
  const std::string id = fileIdentity(root);
  app_.eachWindow([&](Application& w) {
    if (dirty) return;
    for (const auto& [key, ws] : w.files().workspaces()) {
      if (ws->closed) continue;
      bool sameRoot = ws->root == root || fileIdentity(ws->root) == id;
      for (const DocumentPtr& doc : ws->docs) {
        if (!documentUnsaved(*doc) && !doc->state().Saving) continue;
        if (sameRoot || pathWithin(doc->Path(), root)) {
          dirty = true;
          return;
        }
      }
    }
  });
  return dirty;
}

bool Files::anyDirty() {
  for (const auto& [key, ws] : files_) {
    if (ws->closed) continue;
    for (const DocumentPtr& doc : ws->docs) {
      if (documentUnsaved(*doc) || doc->state().Saving) return true;
    }
  }
  return false;
}

void Files::openLooseFiles() {
  app_.clearProject();
  app_.selectSession(-1);
  FileWorkspace& ws = workspace(looseID());
  (void)ws;
}

bool Files::hasLooseFiles() const {
  const FileWorkspace* ws = find(looseID());
  if (ws == nullptr || ws->closed) return false;
  if (!ws->docs.empty() || !ws->images.empty()) return true;
  return ws->layout && (ws->layout->restoring || ws->layout->failed);
}

}  // namespace pelko
