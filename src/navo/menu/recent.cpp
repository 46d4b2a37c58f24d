/*
 * Keeps the recent-documents list in memory and mirrors it in a JSON file, which is loaded by the
 * first read or add unless a clear came before. Adding and clearing change the list under its
 * mutex, write the file and post updateRecentMenus, which rebuilds the "openRecent" sub-menus from
 * the list. A click on an entry goes through openRecentDocument to the program's open handler or,
 * without one, to the open-file listeners. Document kinds and handlers sit in a second registry
 * with a mutex of its own.
 */
#include "navo/menu/recent.h"

#include <mutex>

#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"
#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/internal/l10n/messages/framework.h"
#include "navo/app/locale.h"
#include "navo/app/paths.h"
#include "navo/core/queue.h"
#include "navo/core/tasks.h"

namespace navo {
namespace {

// The most entries the list keeps when documents are added.
constexpr size_t kMaxRecent = 20;

struct RecentState {
  std::mutex mu;  // the recent-documents lock; taken after the menu lock, never before it
  std::vector<std::string> list;
  bool loaded = false;
};

RecentState& recent() {
  static RecentState s;
  return s;
}

// The handlers can be set before any kind is registered; linkedDocuments withholds them until
// then.
struct DocRegistry {
  std::mutex mu;
  std::vector<DocumentKind> kinds;
  DocumentRoleHandler role;
  DocumentOpenHandler open;
};

DocRegistry& docs() {
  static DocRegistry d;
  return d;
}

// The caller holds s.mu. A missing, unreadable or malformed file leaves the list empty, and later
// calls return at once because loaded is set before the first attempt.
void loadRecentLocked(RecentState& s) {
  if (s.loaded) return;
  s.loaded = true;  // a failed load is never retried
  auto path = recentFile();
  if (!path) return;
  auto data = readAppFile(*path);
  if (!data) return;
  auto json = base::ParseJson(*data);
  if (!json || !json->is_array()) return;
  std::vector<std::string> list;
  for (const auto& v : *json) {
    if (!v.is_string()) return;  // not an array of strings: nothing of it is kept
    list.push_back(v.get<std::string>());
  }
  s.list = std::move(list);
}

// The caller holds s.mu. The menu update is posted rather than called because it takes the same
// non-recursive mutex again through RecentDocuments.
base::Status saveRecentLocked(RecentState& s) {
  // The menus follow the list even when the write fails.
  postMain(updateRecentMenus);
  std::string path = TRY(recentFile());
  base::Json arr = base::Json::array();
  for (const std::string& p : s.list) arr.push_back(p);
  std::string text = base::DumpJsonCompact(arr);
  return writeAppFile(path, [&](const base::ChunkWriter& w) { return w(text); });
}

// The last non-empty element of a path.
std::string lastElement(const std::string& path) {
  // Trailing separators are dropped first, so "/docs/reports/" gives "reports" and not an empty
  // label. A path of separators alone gives an empty string.
  std::string_view p = path;
  while (!p.empty() && base::filepath::IsSeparator(p.back())) p.remove_suffix(1);
  size_t cut = p.size();
  while (cut > 0 && !base::filepath::IsSeparator(p[cut - 1])) --cut;
  return std::string(p.substr(cut));
}

}  // namespace

void RegisterDocumentKind(DocumentKind kind) {
  std::lock_guard lock(docs().mu);
  docs().kinds.push_back(std::move(kind));
}

void SetDocumentHandlers(DocumentRoleHandler role, DocumentOpenHandler open) {
  std::lock_guard lock(docs().mu);
  docs().role = std::move(role);
  docs().open = std::move(open);
}

std::optional<DocumentKind> defaultDocKind() {
  std::lock_guard lock(docs().mu);
  if (docs().kinds.empty()) return std::nullopt;
  return docs().kinds.front();
}

bool hasDocuments() { return defaultDocKind().has_value(); }

// Returns copies, so callers run the handlers after the registry mutex is released and a handler
// may itself use the registry.
std::pair<DocumentRoleHandler, DocumentOpenHandler> linkedDocuments() {
  std::lock_guard lock(docs().mu);
  if (docs().kinds.empty()) return {};
  return {docs().role, docs().open};
}

base::Result<std::string> recentFile() {
  std::string dir = TRY(App.Path("userData"));
  return base::filepath::Join(dir, "recent-documents.json");
}

void resetRecentForTest() {
  std::lock_guard lock(recent().mu);
  recent().list.clear();
  recent().loaded = false;
}

std::vector<std::string> Application::RecentDocuments() {
  std::vector<std::string> list;
  {
    RecentState& s = recent();
    std::lock_guard lock(s.mu);
    loadRecentLocked(s);
    list = s.list;
  }
  // The filter works on the copy after the mutex is released, so disk checks don't hold up other
  // users of the list. Only paths known not to exist are dropped; one that fails for another
  // reason stays. The stored list keeps them all, so a file that comes back is shown again.
  std::erase_if(list, [](const std::string& p) {
    auto st = base::Stat(p);
    return !st && base::Is(st.error(), base::kNotExist);
  });
  return list;
}

base::Status Application::AddRecentDocument(const std::string& path) {
  base::Status saved;
  {
    RecentState& s = recent();
    std::lock_guard lock(s.mu);
    loadRecentLocked(s);
    // Removing the path first makes a repeated add move it to the front: adding c to a, b, c gives
    // c, a, b. The comparison is by exact string, so two spellings of one file are two entries.
    std::erase(s.list, path);
    s.list.insert(s.list.begin(), path);
    if (s.list.size() > kMaxRecent) s.list.resize(kMaxRecent);
    saved = saveRecentLocked(s);
  }
  return saved;
}

base::Status Application::ClearRecentDocuments() {
  needsApp("App.ClearRecentDocuments");
  base::Status fileErr;
  {
    RecentState& s = recent();
    std::lock_guard lock(s.mu);
    // Marking the list as loaded keeps a later call from reading old entries back if the write
    // below fails.
    s.loaded = true;
    s.list.clear();
    fileErr = saveRecentLocked(s);
  }
  // Runs after the mutex is released: the main thread may be waiting for that mutex in
  // RecentDocuments, and holding it here would deadlock. The system list is cleared even when the
  // file write failed.
  base::Status sysErr = onMainValue<base::Status>([] { return CurrentBackend().App().ClearRecentDocuments(); });
  if (fileErr && sysErr) return {};
  if (!fileErr && !sysErr) {
    return base::Failw(fileErr.error(), "{}\n{}", fileErr.error().Message(), sysErr.error().Message());
  }
  // Exactly one of the two failed at this point, and that one is returned.
  return fileErr ? sysErr : fileErr;
}

MenuItems recentMenuItems() {
  MenuItems items;
  std::vector<std::string> paths = App.RecentDocuments();
  for (const std::string& p : paths) {
    auto it = std::make_shared<MenuItem>();
    it->Label = lastElement(p);
    it->ToolTip = p;
    // The path is captured by value because the item outlives the local list.
    it->Click = [p](MenuItem&, Window*) { openRecentDocument(p); };
    items.push_back(it);
  }
  // With no entries there is no separator, and the sub-menu holds just the disabled clear item.
  if (!paths.empty()) items.push_back(Separator());
  auto clear = std::make_shared<MenuItem>();
  clear->Label = l10n::FrameworkCatalog()->Format(shownLocaleTag(), "menuClearRecent");
  clear->Disabled = paths.empty();
  clear->Click = [](MenuItem&, Window*) {
    // Clearing writes a file and waits for the main thread, so it runs as a task instead of inside
    // the click.
    runTask([] {
      if (auto st = App.ClearRecentDocuments(); !st) base::Log("navo: recent documents: {}", st.error().Message());
    });
  };
  items.push_back(clear);
  return items;
}

void updateRecentMenus() {
  if (!App.IsReady()) return;
  std::vector<std::shared_ptr<Menu>> menus;
  if (auto m = App.Menu()) menus.push_back(m);
  bool changed = false;
  for (const auto& m : menus) {
    walkMenu(m, [&](const std::shared_ptr<MenuItem>& item) {
      if (item->Role != "openRecent") return;
      // The new children have no role, so none of them can match this test and be replaced in
      // turn.
      replaceSubmenu(item, recentMenuItems());
      changed = true;
    });
  }
  // One refresh after the walk covers all replaced sub-menus; with no "openRecent" item nothing is
  // sent.
  if (changed) refreshMenus();
}

void openRecentDocument(const std::string& path) {
  auto [role, open] = linkedDocuments();
  if (open) {
    runTask([open, path] { open(path); });
    return;
  }
  App.openFileListeners().Fire(path);
}

}  // namespace navo
