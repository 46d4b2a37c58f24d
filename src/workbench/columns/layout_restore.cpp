// Restoring a folder's saved layout: a private copy of the record (8 columns, 256 tabs a column,
// 256 files, 256 expanded folders), the files read off the UI thread (a few at once) with a
// 128 MiB budget of decoded images, and the result applied in one step on the UI thread. A restore that
// brings back none of its files keeps the saved layout: nothing overwrites it until the user retries or shows
// a document.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "fmt/printf.h"
#include "oskel/editor/document.h"
#include "oskel/imageview/imageview.h"
#include "oskel/settings/settings.h"
#include "physicalpath/physicalpath.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/columns/columns.h"
#include "workbench/files/local_path.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace settings = oskel::settings;
namespace ui = navo::ui;

namespace {

constexpr size_t kRestoreTabs = 256;
constexpr size_t kRestoreFiles = 256;
constexpr size_t kRestoreExpanded = 256;
constexpr size_t kShellsPerFolder = 16;
// The threads that read a restore's files at most.
constexpr size_t kRestoreReaders = 4;

bool restoreImagePath(const std::string& path) {
  std::string ext = base::filepath::Ext(path);
  for (const char* known : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
    if (base::EqualFoldASCII(ext, known)) return true;
  }
  return false;
}

// The weight rule of the saved layout: 0 or less, above 1,000,000, NaN or infinite count as 1.
float savedWeight(float w) { return std::isfinite(w) && w > 0 && w <= 1000000 ? w : 1; }

}  // namespace

std::pair<int64_t, int64_t> imageSize(std::string_view b) {
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  if (b.size() < 24 || !b.starts_with(kPng) || b.substr(12, 4) != "IHDR") return {0, 0};
  auto be = [&](size_t at) {
    return (int64_t(uint8_t(b[at])) << 24) | (int64_t(uint8_t(b[at + 1])) << 16) |
           (int64_t(uint8_t(b[at + 2])) << 8) | int64_t(uint8_t(b[at + 3]));
  };
  return {be(16), be(20)};
}

bool Columns::showsEditor() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed) return false;
  beginFileLayout(*ws);
  if (hasTabs()) return true;
  return ws->layout && (ws->layout->restoring || ws->layout->failed);
}

void Columns::beginFileLayout(FolderWorkspace& ws) {
  FileLayout& l = layoutState(ws);
  if (l.loaded || l.restoring || ws.closed) return;
  app_.prefs().ensureSettings();
  settings::Settings* s = app_.prefs().settings();
  const settings::Session* rec = nullptr;
  if (s) {
    if (auto it = s->Sessions.find(ws.root); it != s->Sessions.end()) rec = &it->second;
  }
  if (!rec || (rec->Columns.empty() && rec->Expanded.empty()) || !ws.docs.empty() || !ws.images.empty()) {
    l.loaded = true;
    return;
  }
  auto result = std::make_shared<RestoreResult>();
  settings::Session& copy = result->record;
  copy = *rec;
  if (copy.Columns.size() > kMaxColumns) copy.Columns.resize(kMaxColumns);
  if (copy.Expanded.size() > kRestoreExpanded) copy.Expanded.resize(kRestoreExpanded);
  std::vector<std::string> paths;
  std::set<std::string> seen, external;
  const PathRules& rules = localPathRules();
  for (auto& col : copy.Columns) {
    if (col.Tabs.size() > kRestoreTabs) col.Tabs.resize(kRestoreTabs);
    for (const auto& tab : col.Tabs) {
      std::string path = layoutTabPath(rules, ws.root, tab);
      if (tab.External && !path.empty()) external.insert(path);
      if (path.empty() || tab.Terminal || !tab.Diff.empty() || seen.contains(path) ||
          paths.size() >= kRestoreFiles)
        continue;
      seen.insert(path);
      paths.push_back(path);
    }
  }
  result->requested = paths.size();
  l.restoring = true;
  l.cancel = result->stop;
  result->generation = ++l.generation;
  std::string root = ws.root;
  ui::Services services = app_.services();
  // Assigning joins a previous reader of this folder, whose result was dropped or applied.
  restores_[root] = std::jthread([this, result, paths, external, root, services](std::stop_token) {
    std::stop_token stop = result->stop.get_token();
    // Each file on its own: its checks, its read and decoding, and (for an image) its size.
    auto readOne = [&](const std::string& path) {
      RestoredFile f{.path = path};
      std::string openRoot = root;
      if (external.contains(path)) {
        if (auto st = validateLocalFile(path); !st) {
          f.err = st.error();
          return f;
        }
        openRoot = base::filepath::Dir(path);
      }
      if (restoreImagePath(path)) {
        auto bytes = oskel::imageview::ReadLimit(path, 256 << 20);
        if (!bytes) {
          f.err = bytes.error();
        } else {
          auto [w, h] = imageSize(*bytes);
          f.image = std::make_shared<ImageTab>(ImageTab{.path = path, .readRoot = external.contains(path)});
          f.image->width = w;
          f.image->height = h;
        }
      } else if (auto doc = oskel::editor::Open(openRoot, path, [] {})) {
        f.doc = *doc;
      } else {
        f.err = doc.error();
      }
      return f;
    };
    // The files are read by a few threads at once, each taking the next path not yet taken: their
    // reads, fingerprints and decoding are independent, and one thread would leave the restore
    // waiting on each in turn.
    std::vector<std::optional<RestoredFile>> read(paths.size());
    {
      std::atomic<size_t> next{0};
      auto work = [&] {
        for (size_t i = next++; i < paths.size() && !stop.stop_requested(); i = next++)
          read[i] = readOne(paths[i]);
      };
      const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kRestoreReaders);
      std::vector<std::jthread> others;
      for (size_t t = 1; t < std::min(threads, paths.size()); ++t) others.emplace_back(work);
      work();
    }
    // The decoded images' budget, in the order of the paths: past it, the oldest images lose
    // their bitmap (the newest always keeps its own).
    std::vector<ImagePtr> held;  // images holding their bitmap, oldest first
    int64_t heldBytes = 0;
    for (auto& f : read) {
      if (!f) continue;
      if (f->image) {
        held.push_back(f->image);
        heldBytes += f->image->width * f->image->height * 4;
        while (heldBytes > kRestoreImageBudget && held.size() > 1) {
          held.front()->bitmap = false;
          heldBytes -= held.front()->width * held.front()->height * 4;
          held.erase(held.begin());
        }
      }
      std::string path = f->path;
      result->files.emplace(std::move(path), std::move(*f));
    }
    // The expanded folders that are still folders inside the root.
    const PathRules& rules = localPathRules();
    auto physicalRoot = physicalpath::Resolve(root);
    for (const std::string& entry : result->record.Expanded) {
      if (stop.stop_requested()) break;
      std::string dir = layoutPath(rules, root, entry);
      if (dir.empty() || !physicalRoot) continue;
      auto physical = physicalpath::Resolve(dir);
      if (!physical) continue;
      auto rel = rules.rel(*physicalRoot, *physical);
      if (!rel || *rel == "." || rel->starts_with("..")) continue;
      auto st = base::Stat(*physical);
      if (!st || !st->IsDir()) continue;
      result->expanded.push_back(dir);
    }
    {
      std::lock_guard lock(restoreMu_);
      restoreInbox_.emplace_back(root, result);
    }
    services.Invalidate();
  });
}

Columns::~Columns() {
  for (auto& [root, ws] : app_.files().workspaces()) {
    if (ws->layout && ws->layout->cancel.stop_possible()) ws->layout->cancel.request_stop();
  }
  waitRestores();
}

void Columns::waitRestores() {
  for (auto& [root, t] : restores_) {
    if (t.joinable()) t.join();
  }
}

void Columns::cancelLayoutRestore(FolderWorkspace& ws) {
  FileLayout& l = layoutState(ws);
  bool kept = l.restoring || l.failed;
  if (!kept && !l.loaded) {
    settings::Settings* s = app_.prefs().settings();
    if (s) {
      auto it = s->Sessions.find(ws.root);
      kept = it != s->Sessions.end() && !it->second.Columns.empty();
    }
  }
  l.loaded = true;
  l.restoring = false;
  l.failed = kept;
  ++l.generation;
  if (l.cancel.stop_possible()) l.cancel.request_stop();
  l.cancel = std::stop_source(std::nostopstate);
}

void Columns::applyFileLayout(FolderWorkspace& ws, RestoreResult& r) {
  FolderColumns& fc = ws.cols;
  const settings::Session& rec = r.record;
  const PathRules& rules = localPathRules();
  settings::Settings* s = app_.prefs().settings();
  int64_t wrapGen = s ? s->WrapGen : 0;
  std::set<std::string> usedPaths;
  // What an earlier attempt left shown: a retry neither passes eight columns nor repeats them.
  std::set<std::string> shownDiffs;
  size_t shownShells = 0;
  for (const auto& col : fc.columns) {
    for (const auto& d : col->diffs) shownDiffs.insert(d->key());
    for (const auto& t : col->terminals) shownShells += t->standalone ? 1 : 0;
  }
  size_t shellTabs = 0;
  ColumnPtr toActivate;
  for (size_t i = 0; i < rec.Columns.size() && fc.columns.size() < kMaxColumns; ++i) {
    const settings::Column& saved = rec.Columns[i];
    auto col = newColumn(ws, savedWeight(saved.Weight));
    col->locked = saved.Locked;
    for (size_t j = 0; j < saved.Tabs.size(); ++j) {
      const settings::Tab& tab = saved.Tabs[j];
      bool front = static_cast<int64_t>(j) == saved.Active;
      if (tab.Terminal) {
        // Agent session terminals need the window's session views, which do not exist yet.
        if (tab.TerminalKind != "shell") continue;
        if (shellTabs++ < shownShells) continue;  // shown by an earlier attempt
        size_t shells = 0;
        for (const auto& c : fc.columns) {
          for (const auto& t : c->terminals) shells += t->standalone ? 1 : 0;
        }
        for (const auto& t : col->terminals) shells += t->standalone ? 1 : 0;
        if (shells >= kShellsPerFolder) continue;
        // A registered shell that is not started: its tab offers "Start shell".
        SessionViewPtr view = app_.remote().shellPlaceholder(ws);
        if (!view) continue;
        TerminalPtr shell = app_.remote().tabOf(view);
        col->terminals.push_back(shell);
        col->placeTab(ColumnTab::of(shell), static_cast<int64_t>(j));
        if (!col->terminal || front) col->terminal = shell;
        if (front) col->terminalActive = true;
        continue;
      }
      if (!tab.Diff.empty()) {
        // Saved values that do not stand for a valid choice are not restored.
        auto diff = app_.scm().restoreDiffTab(ws.root, tab);
        if (!diff || shownDiffs.contains(diff->key())) continue;
        shownDiffs.insert(diff->key());
        col->diffs.push_back(diff);
        if (tab.Transient && col->transient.empty()) col->transient = ColumnTab::of(diff);
        col->placeTab(ColumnTab::of(diff), static_cast<int64_t>(j));
        if (!col->diff || front) col->diff = diff;
        if (front) {
          col->diffActive = true;
          col->terminalActive = false;
        }
        continue;
      }
      std::string path = layoutTabPath(rules, ws.root, tab);
      auto it = r.files.find(path);
      if (path.empty() || it == r.files.end() || it->second.err) continue;
      RestoredFile& f = it->second;
      if (f.doc) {
        if (std::any_of(col->tabs.begin(), col->tabs.end(),
                        [&](const DocumentPtr& d) { return d->Path() == path; }))
          continue;
        DocumentPtr view = f.doc;
        if (usedPaths.contains(path)) {
          view = f.doc->Fork();
          if (!view) continue;
        } else {
          ws.docs.push_back(f.doc);
        }
        usedPaths.insert(path);
        if (auto wrap = view->WrapOverride(wrapGen); !wrap) view->SetWrapGeneration(wrapGen);
        view->RestoreViewState(tab);
        bindLayoutView(ws, view);
        col->tabs.push_back(view);
        if (tab.Transient && col->transient.empty()) col->transient = ColumnTab::of(view);
        col->placeTab(ColumnTab::of(view), static_cast<int64_t>(j));
        if (front) col->active = view;
      } else if (f.image) {
        if (std::any_of(col->images.begin(), col->images.end(),
                        [&](const ImagePtr& im) { return im->path == path; }))
          continue;
        auto image = std::make_shared<ImageTab>(*f.image);
        ws.images.push_back(image);
        col->images.push_back(image);
        if (tab.Transient && col->transient.empty()) col->transient = ColumnTab::of(image);
        col->placeTab(ColumnTab::of(image), static_cast<int64_t>(j));
        if (front) {
          col->image = image;
          col->diffActive = false;
          col->terminalActive = false;
        }
      }
    }
    if (col->empty() && !col->locked) continue;
    if (!col->active && !col->tabs.empty()) col->active = col->tabs.back();
    if (col->activeTab().empty() && !col->orderedTabs().empty()) col->selectTab(col->orderedTabs().front());
    fc.columns.push_back(col);
    if (static_cast<int64_t>(i) == rec.FileColumn && !col->locked) fc.fileColumn = col;
    if (static_cast<int64_t>(i) == rec.Column) toActivate = col;
  }
  // Documents of the result that no tab took are closed.
  for (auto& [path, f] : r.files) {
    if (f.doc && !usedPaths.contains(path)) f.doc->Close();
  }
  if (!fc.columns.empty()) {
    activateColumn(ws, toActivate ? toActivate : fc.columns.front(), fileSpace() == &ws);
    fileOpenColumn(ws);
  }
  // The documents behind each column's front tab keep only what brings their views back: a
  // restored tab's view is built when it is first shown.
  for (const ColumnPtr& col : fc.columns) {
    for (const DocumentPtr& d : col->tabs) {
      if (d != col->active) d->DropView();
    }
  }
  ws.expanded = r.expanded;
  FileLayout& l = layoutState(ws);
  l.openDirs = static_cast<int64_t>(ws.expanded.size());
  l.loaded = true;
  l.restoring = false;
  l.cancel = std::stop_source(std::nostopstate);
  l.failed = r.requested > 0 && ws.docs.empty() && ws.images.empty();
  if (!l.failed) scheduleFileLayout(ws);
  if (fileSpace() == &ws)
    app_.setStatus(fmt::sprintf("Restored %d file buffers and %d images", ws.docs.size(), ws.images.size()));
}

void Columns::fileLayoutBanner(ui::Context& c, FolderWorkspace& ws) {
  if (!ws.layout) return;
  FileLayout& l = *ws.layout;
  if (!l.restoring && !l.failed) return;
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  std::string root = ws.root;
  ui::Row(c)
      .Key(std::string_view("layout-banner"))
      .Gap(8)
      .Padding(6)
      .AlignItems(ui::AlignCenter)
      .Children([&] {
        if (l.restoring) {
          ui::Text(c, app_.tr("Restoring saved tabs…")).Grow(1).TextColor(col.muted);
          textButton(c, pal, app_.tr("Cancel restoring tabs"), {}, [this, &ws] { cancelLayoutRestore(ws); });
        } else {
          ui::Text(c, app_.tr("Saved tabs are not loaded; their layout is kept."))
              .Grow(1)
              .TextColor(col.muted);
          textButton(c, pal, app_.tr("Retry restoring tabs"), {}, [this, &ws] {
            ws.layout->failed = false;
            ws.layout->loaded = false;
            beginFileLayout(ws);
          });
        }
      });
}

}  // namespace pelko
