// The window's terminal registry: which views are live terminals, where each works, whether any
// terminal still runs inside a folder, attention counted over a session's shells, and which
// terminal keyboard commands go to.
#include <algorithm>
#include <string_view>

#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/columns/layout_path.h"
#include "workbench/files/workspace.h"
#include "workbench/remote/remote.h"

namespace pelko {

void PostGate::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (app_ != nullptr) app_->post(std::move(fn));
}

void PostGate::close() {
  std::lock_guard lock(mu_);
  app_ = nullptr;
}

bool PostGate::closed() {
  std::lock_guard lock(mu_);
  return app_ == nullptr;
}

Remote::Remote(Application& app) : app_(app), gate_(std::make_shared<PostGate>(&app)) {}

Remote::~Remote() {
  gate_->close();
  // Terminals still open end with the window; their processes are hung up.
  for (auto& [root, shells] : roots_) {
    for (const SessionViewPtr& v : shells.terminals) {
      if (v->term) (void)v->term->Close();
    }
  }
  for (auto& [t, dir] : lifetimes_) (void)t->Close();
  // Uploads stop, and the picker's and the watches' user counts go on tasks joined last.
  for (TerminalTransfer& t : transfers_) t.progress->Cancel();
  if (pick_) {
    pick_->open = false;
    releasePick();
  }
  closeSSHWatches();
}

const std::string& terminalDirectory(const SessionView& view) {
  static const std::string none;
  if (view.standalone && !view.shellDirectory.empty()) return view.shellDirectory;
  return view.data ? view.data->Dir : none;
}

bool sshOnline(const std::string& path) {
  return !oskel::remote::Is(path) || oskel::remote::IsConnected(path);
}

SessionViewPtr selectedView(Application& app) {
  int i = app.selected();
  const auto& all = app.sessionViews();
  return i >= 0 && i < static_cast<int>(all.size()) ? all[i] : nullptr;
}

RootShells& Remote::rootShells(const std::string& root) { return roots_[root]; }

RootShells* Remote::findRootShells(const std::string& root) {
  auto it = roots_.find(root);
  return it == roots_.end() ? nullptr : &it->second;
}

bool Remote::knownTerminal(const SessionViewPtr& view) {
  if (!view) return false;
  for (const SessionViewPtr& s : app_.sessionViews()) {
    if (s == view) return true;
  }
  if (!view->standalone || !view->data) return false;
  FolderWorkspace* ws = app_.columns().findFolder(view->data->Dir);
  if (ws == nullptr || ws->closed) return false;
  RootShells* shells = findRootShells(ws->root);
  return shells != nullptr &&
         std::find(shells->terminals.begin(), shells->terminals.end(), view) != shells->terminals.end();
}

void Remote::eachTerminal(const std::function<void(const SessionViewPtr&)>& fn) {
  for (const SessionViewPtr& s : app_.sessionViews()) fn(s);
  for (auto& [root, shells] : roots_) {
    FolderWorkspace* ws = app_.columns().findFolder(root);
    if (ws == nullptr || ws->closed) continue;
    // A copy: the function may close a shell.
    std::vector<SessionViewPtr> list = shells.terminals;
    for (const SessionViewPtr& v : list) fn(v);
  }
}

void Remote::trackTerminal(const SessionView& view,
                           const std::shared_ptr<navo::plugins::terminal::Terminal>& term) {
  trackTerminal(terminalDirectory(view), term);
}

void Remote::trackTerminal(const std::string& dir,
                           const std::shared_ptr<navo::plugins::terminal::Terminal>& term) {
  if (!term) return;
  for (auto& entry : lifetimes_) {
    if (entry.first == term) {
      entry.second = dir;
      return;
    }
  }
  lifetimes_.emplace_back(term, dir);
}

void Remote::pruneTerminals() {
  std::erase_if(lifetimes_, [](const auto& entry) { return entry.first->Done(); });
}

namespace {

// Both directions count: a terminal in a folder covers what is inside it, and one in a subfolder
// covers the folders that contain it.
// Whether path is root or lies below it, for two clean absolute local paths.
bool plainWithin(std::string_view root, std::string_view path) {
  return root == "/" || pathWithin(path, root, kPosixPathRules);
}

// A clean absolute local path under POSIX rules: for two of these the scope test reduces to a
// prefix test, which needs no relative path built.
bool plainPath(const std::string& p) {
  return base::filepath::kSeparator == '/' && !oskel::remote::Is(p) && base::posixpath::IsAbs(p) &&
         base::posixpath::IsClean(p);
}

bool overlaps(const std::string& dir, const std::string& scope) {
  if (dir.empty() || scope.empty()) return false;
  // The guard runs over every shell of every window before each rename, delete and replace.
  if (plainPath(dir) && plainPath(scope)) return plainWithin(scope, dir) || plainWithin(dir, scope);
  return sourcecontrol::WithinScope(scope, dir) || sourcecontrol::WithinScope(dir, scope);
}

}  // namespace

bool Remote::runningTerminalInWindow(const std::string& scope) {
  pruneTerminals();
  for (const auto& [t, dir] : lifetimes_) {
    if (overlaps(dir, scope)) return true;
  }
  // The same walk as eachTerminal, without its copies: nothing here closes a shell.
  auto live = [&](const SessionViewPtr& v) {
    return v && v->running && v->data && overlaps(terminalDirectory(*v), scope);
  };
  for (const SessionViewPtr& s : app_.sessionViews())
    if (live(s)) return true;
  for (const auto& [root, shells] : roots_) {
    FolderWorkspace* ws = app_.columns().findFolder(root);
    if (ws == nullptr || ws->closed) continue;
    for (const SessionViewPtr& v : shells.terminals)
      if (live(v)) return true;
  }
  return false;
}

bool Remote::runningTerminalIn(const std::string& scope) {
  bool found = false;
  app_.eachWindow([&](Application& w) {
    if (!found && w.remote().runningTerminalInWindow(scope)) found = true;
  });
  return found;
}

int64_t Remote::sessionAttention(const SessionViewPtr& view) {
  if (!view) return 0;
  int64_t total = view->attention;
  eachTerminal([&](const SessionViewPtr& v) {
    if (v->standalone && v->owner.lock() == view) total += v->attention;
  });
  return total;
}

void Remote::clearSessionAttention(const SessionViewPtr& view) {
  if (!view) return;
  view->attention = 0;
  eachTerminal([&](const SessionViewPtr& v) {
    if (v->standalone && v->owner.lock() == view) v->attention = 0;
  });
}

SessionViewPtr Remote::currentTerminal() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  const std::string& root = ws != nullptr ? ws->root : app_.fileRoot();
  SessionViewPtr selected = selectedView(app_);
  if (SessionViewPtr k = keyTerm(); k && k->data && k->data->Dir == root && knownTerminal(k)) {
    if (k->standalone) {
      SessionViewPtr owner = k->owner.lock();
      if (!owner || owner == selected) return k;
    } else if (k == selected) {
      return k;
    }
  }
  if (ws == nullptr || ws->closed) return selected;
  if (ColumnPtr col = ws->cols.currentColumn(); col && col->terminalActive && col->terminal) {
    SessionViewPtr v = viewOf(col->terminal);
    if (knownTerminal(v)) return v;
  }
  if (RootShells* shells = findRootShells(ws->root); shells && knownTerminal(shells->panelTerminal))
    return shells->panelTerminal;
  return selected;
}

SessionViewPtr Remote::activeTerminalTab() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->activeImage || app_.scmVisible() || app_.settingsOpen() ||
      app_.keybindingsOpen() || tabTerminal_)
    return nullptr;
  if (app_.sessionSelected() && !app_.showFiles()) return nullptr;
  ColumnPtr col = ws->cols.currentColumn();
  if (!col || !col->terminalActive || !col->terminal || col->image || col->diffActive) return nullptr;
  return viewOf(col->terminal);
}

SessionViewPtr Remote::terminalById(uint64_t id) {
  if (id == 0) return nullptr;
  SessionViewPtr found;
  eachTerminal([&](const SessionViewPtr& v) {
    if (!found && terminalId(v.get()) == id) found = v;
  });
  return found;
}

}  // namespace pelko
