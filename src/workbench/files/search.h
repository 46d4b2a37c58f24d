// Find bar, search in files and replace in files of a logical window.
//
// FileSearch holds the find-bar state of every document view and the search panel state of every
// folder, and carries their operations. Everything here belongs to the UI thread; background scans,
// searches and rewrites read private copies (buffer snapshots, the overlay of unsaved texts, deep
// copies of the results) and hand their outcomes back through the window's post queue, or, for the
// disk rewrite that makes the window group busy, through the window's job, whose end runs whether
// or not the window is in a frame. Staleness is decided on the UI thread by generations.
//
// Safety: a search result is never used for a replacement unless the user confirmed exactly that
// result (the panel's generation) and every file still holds the bytes that were searched; open
// buffers change as one undo step each and stay unsaved; disk files are rewritten only through the
// fingerprint-checked save of oskel/search.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/widgets/list.h"
#include "oskel/search/search.h"
#include "workbench/columns/folder.h"
#include "workbench/files/find_bar.h"

namespace pelko {

class Application;

inline constexpr auto kSearchDelay = std::chrono::milliseconds(150);
inline constexpr size_t kMaxWatchedFolders = 256;
inline constexpr int64_t kMaxReplacePlanBytes = 67108864;  // 64 MiB of open-buffer text

// One row of the result list: a file (match -1) or one of its matches.
struct SearchRow {
  int64_t file = 0;
  int64_t match = -1;
  bool operator==(const SearchRow&) const = default;
};

// The row to select again once the next result arrives.
struct SearchSelection {
  std::string path;
  std::string text;
  int64_t start = 0;
  int64_t end = 0;
  bool match = false;
};

// A pending replace-in-files confirmation.
struct SearchReplacePrompt {
  std::vector<oskel::search::File> files;  // deep copies, with matches and fingerprints
  oskel::search::Options options;
  std::string with;
  int64_t only = -1;  // -1: every match of files; else the one match of the only file
  uint64_t generation = 0;
  int64_t count = 0;   // occurrences to replace
  int64_t closed = 0;  // files not open in the folder's editor
};

// One open buffer's part of a replace plan.
struct OpenReplacement {
  DocumentPtr doc;
  std::vector<oskel::find::Edit> edits;
  uint64_t version = 0;
  int64_t n = 0;
};

// The search panel of one folder.
struct SearchState {
  bool replacing = false;
  std::string with;
  std::string replaceResult;
  std::shared_ptr<SearchReplacePrompt> replacePrompt;
  std::string previewKey;
  oskel::find::Regexp previewRE;
  oskel::search::Options options;
  std::string key;       // printed options when the last search was scheduled
  std::string versions;  // "%q:%d;" of every open document of the folder
  uint64_t generation = 0;
  // The pending 150 ms wait, by the window's clock; the generation it was set for.
  std::optional<std::chrono::steady_clock::time_point> due;
  uint64_t dueGeneration = 0;
  std::stop_source cancel{std::nostopstate};  // the running search's
  bool running = false;
  std::string err;
  oskel::search::Result result;
  std::vector<SearchRow> rows;
  navo::ui::ListState list;
  int selected = 0;
  std::optional<SearchSelection> selection;
  navo::ui::Handle input;
  std::set<std::string> watched;  // folders asked to be watched, at most kMaxWatchedFolders
  bool focusQuery = false;        // focus the query field at the next build
};

// The printed form of search options: every field with its name, texts quoted.
std::string printOptions(const oskel::search::Options& o);
// The rows of a result: each file's row followed by one row per match.
std::vector<SearchRow> searchRows(const oskel::search::Result& result);
// The styled pieces of a match row: context before (trimmed, at most 28 characters after "…"), the
// hit, the replacement preview (replace mode only; empty when there is none) and the context after,
// with tabs shown as spaces and line feeds as "⏎".
struct MatchSpans {
  std::string pre, hit, preview, post;
};
MatchSpans searchMatchSpans(const SearchState& st, const oskel::search::Match& m);

// The panel's and the prompt's texts, English patterns passed through tr.
using Translate = std::function<std::string(std::string_view)>;
// "%d" and "%s" of a pattern filled in order.
std::string fillPattern(std::string pattern, const std::vector<std::string>& args);
// The status line: the error, else "Searching…" or "%d results in %d files", then " · limit
// reached" for a limited result.
std::string searchStatusLine(const SearchState& st, const Translate& tr);
// "%d inaccessible or unsafe files skipped"; empty when none was.
std::string searchSkippedLine(int64_t skipped, const Translate& tr);
// "Replace %s in %s?" of a prompt.
std::string searchReplaceTitle(const SearchReplacePrompt& prompt, const Translate& tr);

// Replace in files.
// The key an open buffer is matched to a result file by: a remote location split and joined
// again, a local path cleaned (POSIX compares paths exactly).
std::string replacementPathKey(const std::string& path);
// "1 occurrence", "2 occurrences".
std::string replacementPlural(int64_t n, std::string_view noun);
// The prompt's "Replace with" text: "(delete matches)" for an empty template, a template longer
// than 200 bytes cut to its first 200 characters and "…".
std::string replacementShown(std::string_view with);

class FileSearch {
 public:
  explicit FileSearch(Application& app);
  // Cancels running searches and waits for every background task.
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  void setClock(base::Clock& clock) { clock_ = &clock; }
  // Per-frame work: fires due search waits and asks for a frame when the next one is due.
  void frame(navo::ui::Context& c);
  // Fires the search waits whose time has come (what frame does, without a context).
  void tick();

  // ---- find bar (find_bar.cpp) ----
  FindState& finder(FolderWorkspace& ws, const DocumentPtr& doc);
  base::Status openFind(bool replacing);
  void followFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st);
  base::Status stepFind(int step);
  void stepFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st, int step);
  void replaceFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st, bool all);
  void closeFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st);
  void findView(navo::ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc);
  // Escape while the bar of the active document holds the focus closes it; true when it did.
  bool escapeFind();

  // ---- search in files (search.cpp) ----
  // The panel of a folder, made on first use.
  SearchState& search(FolderWorkspace& ws);
  // Whether the search panel is shown in place of the explorer.
  bool panelShown() const { return panelShown_; }
  void hidePanel() { panelShown_ = false; }
  base::Status openSearch();
  void scheduleSearch(FolderWorkspace& ws);
  void startSearch(FolderWorkspace& ws, uint64_t generation);
  void takeSearch(FolderWorkspace& ws, uint64_t generation, oskel::search::Result result,
                  std::optional<base::Error> err);
  void openSearchRow(FolderWorkspace& ws, int64_t row, bool preview);
  // Brings the panel's bookkeeping up to date for this frame (preview pattern, versions); a
  // change of options or of any open buffer schedules a search.
  void followSearch(FolderWorkspace& ws);
  void searchView(navo::ui::Context& c, FolderWorkspace& ws);
  // How many searches were started (for the probe and the tests).
  uint64_t searchesStarted() const { return started_; }
  // Waits for the running search tasks (tests).
  void waitTasks();

  // ---- replace in files (replace.cpp) ----
  base::Status openReplaceInFiles();
  std::optional<base::Error> searchReplaceAllowed(FolderWorkspace* ws);
  void askSearchReplace(FolderWorkspace& ws, const std::vector<oskel::search::File>& files, int64_t only);
  void performSearchReplace(FolderWorkspace& ws, const std::shared_ptr<SearchReplacePrompt>& prompt);
  void cancelSearchReplace(FolderWorkspace& ws);
  void searchReplacePromptView(navo::ui::Context& c, FolderWorkspace& ws);
  // The open documents of the folder by replacementPathKey.
  static std::map<std::string, DocumentPtr> searchOpenDocuments(const FolderWorkspace& ws);
  // Runs on the rewrite's background task before the first file is rewritten (tests hold it
  // there to close the window's frame meanwhile).
  void setBeforeRewrite(std::function<void()> fn) { beforeRewrite_ = std::move(fn); }
  // The folder locked by a running rewrite (empty: none).
  const std::string& lockedRoot() const { return lockedRoot_; }

 private:
  std::chrono::steady_clock::time_point now();
  // Runs fn on a background task; finished tasks are joined as new ones start.
  void spawn(std::function<void(std::stop_token)> fn);
  void takeScan(FolderWorkspace* ws, const oskel::editor::Document* key, uint64_t generation,
                uint64_t version, std::vector<oskel::find::Match> matches);
  // Marks the folder's documents read-only (or writable again) while its files are rewritten.
  void lockFolder(FolderWorkspace& ws, bool on);
  void finishReplace(FolderWorkspace& ws, int64_t occurrences, int64_t files,
                     const std::vector<std::string>& failures);

  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Application& app_;
  base::Clock* clock_ = nullptr;
  std::map<const oskel::editor::Document*, FindState> finds_;
  std::map<const FolderWorkspace*, std::unique_ptr<SearchState>> searches_;
  bool panelShown_ = false;
  uint64_t started_ = 0;
  std::string lockedRoot_;
  std::vector<DocumentPtr> lockedDocs_;
  std::function<void()> beforeRewrite_;
  std::mutex tasksMu_;       // guards tasks_
  std::vector<Task> tasks_;  // last: joined first
};

}  // namespace pelko
