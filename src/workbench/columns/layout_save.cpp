// Saving a folder's arrangement into its record of state.json: the layout state, the 250 ms
// debounce on the window's clock, the snapshot and the write that never overwrites a state file
// it could not load. A debounced save hands its write to the settings' state writer thread: the
// write's flush to the disk took the UI thread's frame it ran in well past its budget.
#include <algorithm>
#include <optional>

#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace settings = oskel::settings;

std::chrono::steady_clock::time_point Columns::now() {
  return (clock_ ? *clock_ : base::RealClock()).Monotonic();
}

FileLayout& Columns::layoutState(FolderWorkspace& ws) {
  if (!ws.layout) {
    ws.layout = std::make_unique<FileLayout>();
    ws.layout->openDirs = static_cast<int64_t>(ws.expanded.size());
  }
  return *ws.layout;
}

void Columns::bindLayoutView(FolderWorkspace& ws, const DocumentPtr& doc) {
  // One listener per folder, shared by its views. It names the root, not the workspace: a listener
  // that outlives its folder then finds nothing.
  auto [it, made] = layoutListeners_.try_emplace(ws.root);
  if (made) {
    const std::string* root = &it->first;
    it->second = std::make_shared<const std::function<void()>>([this, root] {
      if (FolderWorkspace* w = app_.files().find(*root)) scheduleFileLayout(*w);
    });
  }
  doc->SetViewChangeListener(it->second);
}

void Columns::scheduleFileLayout(FolderWorkspace& ws) {
  if (ws.closed) return;
  settings::Settings* s = app_.prefs().settings();
  if (!s || s->StatePath().empty()) return;
  FileLayout& l = layoutState(ws);
  if (l.restoring || l.failed) return;
  l.dirty = true;
  l.dueVersion = ++l.saveVersion;
  l.due = now() + kLayoutDelay;
}

void Columns::tickLayouts() {
  // Restore results that arrived: applied unless the folder closed, the restore was abandoned or
  // the folder gained documents meanwhile; their documents are closed then.
  std::vector<std::pair<std::string, std::shared_ptr<RestoreResult>>> arrived;
  {
    std::lock_guard lock(restoreMu_);
    arrived.swap(restoreInbox_);
  }
  for (auto& [root, result] : arrived) {
    FolderWorkspace* ws = app_.files().find(root);
    bool apply = ws && !ws->closed && ws->layout && ws->layout->generation == result->generation &&
                 !result->stop.stop_requested() && ws->docs.empty() && ws->images.empty();
    if (apply) {
      applyFileLayout(*ws, *result);
      continue;
    }
    for (auto& [path, f] : result->files) {
      if (f.doc) f.doc->Close();
    }
  }
  auto t = now();
  for (auto& [root, ws] : app_.files().workspaces()) {
    FileLayout* l = ws->layout.get();
    if (!l || !l->due || t < *l->due) continue;
    l->due.reset();
    if (l->dueVersion == l->saveVersion) persistFileLayoutLater(*ws);
  }
}

namespace {

// A document tab's stored form (without its path).
settings::Tab documentTab(const DocumentPtr& doc, int64_t wrapGen) {
  settings::Tab tab = doc->ViewState();
  tab.Wrap = doc->WrapOverride(wrapGen);
  return tab;
}

}  // namespace

settings::Session Columns::snapshotFileLayout(FolderWorkspace& ws) {
  settings::Session out;
  const PathRules& rules = localPathRules();
  settings::Settings* s = app_.prefs().settings();
  int64_t wrapGen = s ? s->WrapGen : 0;
  auto docTab = [&](const DocumentPtr& doc, settings::Tab& tab) {
    tab = documentTab(doc, wrapGen);
    if (doc->Untitled()) {
      tab.File.clear();
      return;
    }
    bool external = doc->state().Root != ws.root;
    fileTabPath(rules, ws.root, doc->Path(), external, tab);
  };
  auto imageTab = [&](const ImagePtr& image, settings::Tab& tab) {
    fileTabPath(rules, ws.root, image->path, image->readRoot, tab);
  };
  FolderColumns& fc = ws.cols;
  if (!fc.columns.empty()) {
    for (const auto& col : fc.columns) {
      settings::Column rec{.Active = -1, .Weight = col->weight, .Locked = col->locked};
      ColumnTab front = col->activeTab();
      for (const ColumnTab& t : col->tabList()) {
        settings::Tab tab;
        if (t.image) {
          imageTab(t.image, tab);
          if (tab.File.empty()) continue;
        } else if (t.doc) {
          docTab(t.doc, tab);
          if (tab.File.empty()) continue;
        } else if (t.term) {
          tab.Terminal = true;
          if (t.term->standalone) tab.TerminalKind = "shell";
        } else if (t.diff) {
          tab = t.diff->viewState();
        }
        tab.Transient = col->transient == t && !t.term;
        if (t == front) rec.Active = static_cast<int64_t>(rec.Tabs.size());
        rec.Tabs.push_back(std::move(tab));
      }
      out.Columns.push_back(std::move(rec));
    }
    out.Column = std::clamp<int64_t>(fc.column, 0, static_cast<int64_t>(fc.columns.size()) - 1);
  } else {
    if (!ws.docs.empty() || !ws.images.empty()) out.Columns.push_back({.Active = -1, .Weight = 1});
    for (const auto& doc : ws.docs) {
      settings::Tab tab;
      docTab(doc, tab);
      if (tab.File.empty()) continue;
      if (doc == ws.active) out.Columns[0].Active = static_cast<int64_t>(out.Columns[0].Tabs.size());
      out.Columns[0].Tabs.push_back(std::move(tab));
    }
    for (const auto& image : ws.images) {
      settings::Tab tab;
      imageTab(image, tab);
      if (tab.File.empty()) continue;
      if (image == ws.activeImage) out.Columns[0].Active = static_cast<int64_t>(out.Columns[0].Tabs.size());
      out.Columns[0].Tabs.push_back(std::move(tab));
    }
    out.Column = 0;
  }
  for (const auto& dir : ws.expanded) {
    std::string rel = layoutRelative(rules, ws.root, dir);
    if (!rel.empty()) out.Expanded.push_back(std::move(rel));
  }
  std::sort(out.Expanded.begin(), out.Expanded.end());
  return out;
}

bool Columns::installFileLayout(FolderWorkspace& ws, std::optional<settings::Session>& previous,
                                uint64_t& install) {
  if (ws.closed || !ws.layout) return false;
  FileLayout& l = *ws.layout;
  if (l.restoring || l.failed || !l.dirty) return false;
  settings::Settings* s = app_.prefs().settings();
  if (!s) return false;
  ++l.saveVersion;
  l.due.reset();
  settings::Session snap = snapshotFileLayout(ws);
  // Only this folder's record changes, so only it is kept for a failed write to put back (a copy
  // of every folder's records, twice, was most of the save's own work with 200 folders).
  previous.reset();
  if (auto it = s->Sessions.find(ws.root); it != s->Sessions.end()) previous = it->second;
  settings::Session rec = previous.value_or(settings::Session{});
  rec.Columns = std::move(snap.Columns);
  rec.Column = snap.Column;
  rec.FileColumn = snap.Column;
  rec.Expanded = std::move(snap.Expanded);
  if (ws.cols.fileColumn) {
    int64_t at = ws.cols.indexOf(ws.cols.fileColumn.get());
    if (at >= 0) rec.FileColumn = at;
  }
  s->Sessions[ws.root] = std::move(rec);
  install = ++l.installs;
  return true;
}

void Columns::restoreFileLayout(const std::string& root, bool latest,
                                std::optional<settings::Session>& previous, const base::Error& why) {
  // A later save's record stays: it was made from the arrangement of its own moment.
  if (settings::Settings* s = app_.prefs().settings(); s && latest) {
    if (previous) {
      s->Sessions[root] = std::move(*previous);
    } else {
      s->Sessions.erase(root);
    }
  }
  app_.reportError("File layout: " + why.Message());
}

void Columns::persistFileLayout(FolderWorkspace& ws) {
  std::optional<settings::Session> previous;
  uint64_t install = 0;
  if (!installFileLayout(ws, previous, install)) return;
  FileLayout& l = *ws.layout;
  // Written now, or not: what was handed before is no longer what a failure puts back.
  l.handed = false;
  l.beforeHanded.reset();
  if (auto st = app_.prefs().settings()->PersistState(); !st) {
    restoreFileLayout(ws.root, true, previous, st.error());
    return;
  }
  l.dirty = false;
}

void Columns::persistFileLayoutLater(FolderWorkspace& ws) {
  // Without a main queue no outcome could come back: the write is made here.
  if (!app_.mainQueue()) return persistFileLayout(ws);
  std::optional<settings::Session> previous;
  uint64_t install = 0;
  if (!installFileLayout(ws, previous, install)) return;
  FileLayout& l = *ws.layout;
  if (!l.handed) {
    l.handed = true;
    l.beforeHanded = std::move(previous);
  }
  // The state is encoded now, on this thread that owns it; the writer thread writes it (a burst
  // of texts handed to it within its delay is one write of the newest) and hands the outcome
  // back. A text replaced before its write reports nothing: the layout then stays dirty, which
  // only lets the next save write the record again.
  app_.prefs().settings()->PersistStateLater([queue = app_.mainQueue(), alive = app_.weakSelf(),
                                              root = ws.root, install,
                                              version = l.saveVersion](const base::Status& st) {
    (void)queue([alive, root, install, version, st] {
      if (auto a = alive.lock()) (*a)->columns().fileLayoutWritten(root, install, version, st);
    });
  });
}

void Columns::fileLayoutWritten(const std::string& root, uint64_t install, uint64_t version,
                                const base::Status& st) {
  FolderWorkspace* ws = app_.files().find(root);
  FileLayout* l = ws && ws->layout ? ws->layout.get() : nullptr;
  // The newest handed write answers for every one before it: its text held their records too.
  const bool latest = l && l->handed && l->installs == install;
  std::optional<settings::Session> previous;
  if (latest) {
    l->handed = false;
    previous = std::move(l->beforeHanded);
    l->beforeHanded.reset();
  }
  if (!st) {
    restoreFileLayout(root, latest, previous, st.error());
    return;
  }
  // Written: clean unless the folder changed again since (a change counts a save version).
  if (latest && !ws->closed && l->saveVersion == version) l->dirty = false;
}

}  // namespace pelko
