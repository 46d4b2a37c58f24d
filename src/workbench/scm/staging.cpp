// The git-write guard and lock of a folder, and the panel's index actions: stage, unstage, stage
// or unstage everything and undo the last index change, each a preview applied against its digest
// through the one Manager, with a recovery record, as a window job.
#include <algorithm>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/scm/group_walk.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;
using sourcecontrol::SameScope;
using sourcecontrol::WithinScope;

namespace {

constexpr std::string_view kGuardRefusal =
    "Save buffers, stop the agent and wait for file IO before an SCM index operation.";

// Whether a document holds edits that git could overwrite or that a write would miss.
bool documentBusy(const oskel::editor::Document& doc) { return doc.Dirty() || doc.state().Saving; }

}  // namespace

std::shared_ptr<sourcecontrol::Manager> Scm::sourceIndexManager() {
  const std::string& store = app_.prefs().storeRoot();
  if (store.empty()) return nullptr;
  if (WindowGroup* g = app_.group()) {
    if (!g->sourceIndex) {
      g->sourceIndex = std::make_shared<sourcecontrol::Manager>();
      g->sourceIndex->Dir = store;
    }
    return g->sourceIndex;
  }
  if (!ownManager_) {
    ownManager_ = std::make_shared<sourcecontrol::Manager>();
    ownManager_->Dir = store;
  }
  return ownManager_;
}

bool Scm::sourceIndexAllowed(const std::string& root) {
  if (root.empty() || app_.busy() || app_.prefs().storeRoot().empty()) return false;
  if (ScmState* s = find(root); s != nullptr && s->closed) return false;
  // Walked in place: command availability asks this many times a frame.
  return scmwalk::everyWindow(app_, [&](Application& w) {
    // Another window with a job or a write under way holds the group still.
    if (&w != &app_ && (w.busy() || !w.scm().sourceBusyScope().empty())) return false;
    // A terminal running inside the folder, or in a folder that holds it (this walk visits every
    // window of the group, so each window's own terminals are asked).
    if (w.remote().runningTerminalInWindow(root)) return false;
    bool ok = true;
    scmwalk::eachFolder(w, [&](FolderWorkspace& ws) {
      for (const DocumentPtr& doc : ws.docs) {
        if (!doc || !documentBusy(*doc)) continue;
        // Untitled documents of the folder, and documents below it in any folder.
        if ((doc->Untitled() && ws.root == root) || SameScope(root, doc->Path())) ok = false;
      }
    });
    for (const OpenDocument& d : w.openDocuments()) {
      if (d.unsaved && SameScope(root, d.path)) ok = false;
    }
    return ok;
  });
}

void Scm::lockSourceIndex(const std::string& root, bool on) {
  sourceBusyScope_ = on ? root : std::string();
  // Documents below the folder are read-only in every window while git may rewrite them; the
  // column view keeps that through sourcePathLocked every frame.
  app_.eachWindow([&](Application& w) {
    w.columns().eachFolder([&](FolderWorkspace& ws) {
      for (const DocumentPtr& doc : ws.docs) {
        if (doc && SameScope(root, doc->Path())) doc->SetReadOnly(on);
      }
    });
  });
}

bool Scm::sourcePathLocked(const std::string& path) {
  bool locked = false;
  app_.eachWindow([&](Application& w) {
    const std::string& scope = w.scm().sourceBusyScope();
    if (!scope.empty() && SameScope(scope, path)) locked = true;
  });
  return locked;
}

void Scm::runSourceIndex(const std::string& root, bool unstage, bool all, bool undo) {
  if (!sourceIndexAllowed(root)) {
    app_.setStatus(std::string(kGuardRefusal));
    return;
  }
  ScmState& s = sourceControl(root);
  if (!s.repo) return;
  sourcecontrol::Request req{root, {}, all, unstage};
  if (!all && !undo) {
    if (!s.choice.entry || s.choice.commit) return;
    ScmRow row = scmFileRow(s.choice.group, *s.choice.entry, "");
    auto add = [&](const std::string& p) {
      if (!p.empty() && std::find(req.Paths.begin(), req.Paths.end(), p) == req.Paths.end())
        req.Paths.push_back(p);
    };
    for (const git::Entry& e : s.scmActionEntries(row)) {
      add(e.Path);
      if (unstage) add(e.Orig);
    }
  }
  applySourceIndex(root, undo, std::move(req));
}

void Scm::applySourceIndex(const std::string& root, bool undo, sourcecontrol::Request request) {
  auto manager = sourceIndexManager();
  if (!manager || !sourceIndexAllowed(root)) return;
  ScmState& s = sourceControl(root);
  lockSourceIndex(root, true);
  std::shared_ptr<const git::Repo> repo = s.repo;
  std::stop_token ctx = s.ctx.get_token();
  app_.job("Preparing reversible SCM index operation…",
           [this, root, undo, request, manager, repo,
            ctx](std::stop_token) -> base::Result<std::function<void()>> {
             std::shared_ptr<const git::Repo> opened = repo;
             std::optional<base::Error> err;
             std::string record;
             bool hasUndo = false;
             if (!opened) {
               auto r = git::Repo::OpenContext(ctx, root);
               if (r) {
                 opened = std::make_shared<const git::Repo>(*r);
               } else {
                 err = r.error();
               }
             }
             if (opened) {
               sourcecontrol::Recorded rec;
               if (undo) {
                 rec = manager->Undo(opened.get());
               } else if (auto plan = manager->Preview(opened.get(), request); !plan) {
                 rec.Err = plan.error();
               } else {
                 rec = manager->Apply(opened.get(), *plan);
               }
               err = rec.Err;
               record = rec.Value;
               hasUndo = manager->HasUndo(opened.get());
             }
             return [this, root, undo, request, opened, err, record, hasUndo] {
               lockSourceIndex(root, false);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               if (opened) st->repo = opened;
               st->stale = true;
               st->forceHistory = true;
               st->hasIndexUndo = hasUndo;
               if (err) {
                 app_.reportError("SCM index: " + err->Message());
                 return;
               }
               std::string kind = undo ? "Undo SCM index" : request.Unstage ? "Unstage" : "Stage";
               app_.setStatus(kind + " complete. Recovery: " + base::filepath::Base(record));
             };
           });
}

void Scm::runSCMRowIndex(const std::string& root, const ScmRow& row) {
  ScmState* s = find(root);
  if (s == nullptr || s->closed || !row.file()) return;
  s->choice = ScmChoice{false, row.entry(), nullptr, row.group, row.key};
  runSourceIndex(root, row.group == kScmStaged, false, false);
}

bool Scm::indexFileCommandAllowed() {
  const std::string& root = currentFolder();
  if (!sourceIndexAllowed(root)) return false;
  if (visible_) {
    ScmState* s = find(root);
    return s != nullptr && s->choice.entry && !s->choice.commit;
  }
  if (app_.activeDocument() == nullptr || app_.settingsOpen()) return false;
  return !app_.sessionSelected() || app_.showFiles();
}

base::Status Scm::indexFileCommand(bool unstage) {
  if (!indexFileCommandAllowed()) return base::Ok();
  std::string root = currentFolder();
  if (visible_) {
    runSourceIndex(root, unstage, false, false);
    return base::Ok();
  }
  oskel::editor::Document* doc = app_.activeDocument();
  applySourceIndex(root, false, sourcecontrol::Request{root, {doc->Path()}, false, unstage});
  return base::Ok();
}

base::Status Scm::indexAllCommand(bool unstage) {
  std::string root = currentFolder();
  if (!sourceIndexAllowed(root)) return base::Ok();
  applySourceIndex(root, false, sourcecontrol::Request{root, {}, true, unstage});
  return base::Ok();
}

}  // namespace pelko
