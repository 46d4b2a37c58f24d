// Saving a folder's arrangement into its record of state.json: the layout state, the 250 ms
// debounce on the window's clock, the snapshot and the write that never overwrites a state file
// it could not load.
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
    if (l->dueVersion == l->saveVersion) persistFileLayout(*ws);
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
      for (const ColumnTab& t : col->orderedTabs()) {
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

void Columns::persistFileLayout(FolderWorkspace& ws) {
  if (ws.closed || !ws.layout) return;
  FileLayout& l = *ws.layout;
  if (l.restoring || l.failed || !l.dirty) return;
  settings::Settings* s = app_.prefs().settings();
  if (!s) return;
  ++l.saveVersion;
  l.due.reset();
  settings::Session snap = snapshotFileLayout(ws);
  // Only this folder's record changes, so only it is kept for a failed write to put back (a copy
  // of every folder's records, twice, was most of the save's own work with 200 folders).
  std::optional<settings::Session> previous;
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
  if (auto st = s->PersistState(); !st) {
    if (previous) {
      s->Sessions[ws.root] = std::move(*previous);
    } else {
      s->Sessions.erase(ws.root);
    }
    app_.reportError("File layout: " + st.error().Message());
    return;
  }
  l.dirty = false;
}

}  // namespace pelko
