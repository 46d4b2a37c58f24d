// The files topic of a logical window: the file workspaces by root key, the roots, the opening,
// saving and re-checking of documents, Quick Open over the file index, and the explorer sidebar
// with the workbench's icon button.
//
// Sections: workspaces and roots | documents | Quick Open | sidebar | views.
//
// Threads: every member is the UI thread's. Reads, writes and listings run on the topic's own
// background tasks (std::jthread, joined at the latest when the window ends) and come back
// through the window's post queue; their completions find the workspace by root and drop their
// result when it is gone or closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/paint/svg.h"
#include "oskel/theme/theme.h"
#include "oskel/workspace/workspace.h"
#include "workbench/files/workspace.h"

namespace pelko {

class Application;

// The icons of the workbench's icon buttons, in the order they are declared.
enum class IconName {
  Check,
  Sliders,
  Plus,
  ArrowUpRight,
  Trash,
  Maximise,
  Minimise,
  Close,
  ChevronRight,
  Lock,
  Split,
  PanelLeft,
  PanelRight,
  Files,
  Image,
  Search,
  Refresh,
  FilePlus,
  FolderPlus,
  Replace,
  Comment,
};
inline constexpr int kIconCount = 21;
// The SVG document of an icon (24 by 24, stroked in the current colour), parsed once.
const std::shared_ptr<navo::ui::SVG>& icon(IconName name);
// The SVG text of an icon before parsing.
std::string iconSource(IconName name);

// The sidebar layout rules: the defaults, then a width of 0 or not finite becomes 248, the width
// is clamped to 160..600 and the panel height to 100..2000.
oskel::settings::Layout normalizeSidebarLayout(const oskel::settings::Layout* stored);
inline constexpr float kSidebarMinWidth = 160, kSidebarMaxWidth = 600, kSidebarDefaultWidth = 248;

// The index entry joined to a folder root: forward slashes become the rules' separator.
std::string joinIndexPath(const std::string& root, const std::string& entry,
                          const PathRules& rules = localPathRules());

class Files {
 public:
  explicit Files(Application& app) : app_(app) { notifier_->app = &app; }
  // Joins the background tasks still running; their posts then find no window state to touch.
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // ---- workspaces and roots ----
  // The window's loose-files key: kLooseFilesKey, then ":" and the frame id above frame 1.
  std::string looseID() const;
  void setNativeFrameID(int64_t id) { frameID_ = id; }
  // The root key shown now: the selected session's worktree, else the project, else looseID().
  std::string fileRoot();
  // The workspace of the current root key, made on first use; null for an empty key.
  FileWorkspace* fileSpace();
  // The workspace of a root key, made on first use (without showing it).
  FileWorkspace& workspace(const std::string& root);
  // The workspace of a root key if the window has one (closed or not); null otherwise.
  FileWorkspace* find(const std::string& root);
  // The workspace of the current root key when it exists; never makes one.
  FileWorkspace* current();
  // Stops every tree and joins every background task; the window calls it first when it ends.
  void shutdown();
  // Shows a root in this window: a folder becomes the active project, the loose-files key (or an
  // empty root) clears it; returns its workspace. The frames topic's switchFolder calls this.
  FileWorkspace& openFileRoot(const std::string& root);
  // Every workspace, by root key.
  const std::map<std::string, std::unique_ptr<FileWorkspace>>& workspaces() const { return files_; }
  // Closes a workspace in its fixed order; the caller may remove it with removeWorkspace.
  void close(FileWorkspace& ws);
  void removeWorkspace(const std::string& root);
  // Whether any window of the group holds an unsaved or saving document of the root.
  bool dirtyRoot(const std::string& root);
  // Whether any open workspace of this window holds an unsaved or saving document.
  bool anyDirty();
  // The window's loose files: the root becomes the loose-files key.
  void openLooseFiles();
  bool hasLooseFiles();
  // The clock of the trees and layout timers; the real clock unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }

  // ---- locks ----
  // The root of a running explorer file action or copy (empty: none).
  const std::string& fileBusyRoot() const { return fileBusyRoot_; }
  void setFileBusyRoot(std::string root) { fileBusyRoot_ = std::move(root); }
  // The session worktree of a running hunk operation. least form: the sessions topic sets it.
  const std::string& hunkBusyRoot() const { return hunkBusyRoot_; }
  void setHunkBusyRoot(std::string root) { hunkBusyRoot_ = std::move(root); }

  // ---- documents ----
  // Opens a path into the workspace's file-open column; a non-empty root opens a local file
  // under that root (it must pass validateLocalFile). Reads off the UI thread; one read per path.
  void openFileRoot(FileWorkspace* ws, const std::string& path, const std::string& root,
                    bool preview = false);
  void openFile(FileWorkspace* ws, const std::string& path) { openFileRoot(ws, path, ""); }
  // Saves on a background task, only over the bytes the buffer was read from; ends with a check.
  void saveFile(FileWorkspace& ws, const DocumentPtr& doc);
  // Reconciles a document with its file; force reloads even an edited buffer.
  void checkDisk(FileWorkspace& ws, const DocumentPtr& doc, bool force);
  // Whether open, save or check work of this topic is in flight.
  bool ioBusy() const;

  // ---- Quick Open ----
  void openQuick();
  void refreshIndex(FileWorkspace& ws);
  // The ranked matches of the current query in the current workspace (at most 40).
  std::vector<oskel::workspace::Match> quickMatches(FileWorkspace& ws);
  // Down and Up in the list of n matches.
  void quickNext(size_t n);
  void quickPrevious();
  // Enter: a line target jumps in the active document, otherwise the selected match opens.
  void quickSubmit();
  // Opens the match at a position of the current list; out of range does nothing.
  void openQuickMatch(int64_t position);
  void quickView(navo::ui::Context& c);

  // ---- sidebar ----
  oskel::settings::Layout& fileSidebarLayout(FileWorkspace& ws);
  void keepFileSidebar(FileWorkspace& ws);
  void toggleFileSidebar();
  void showFileSidebar(FileWorkspace& ws);
  // The explorer command: shows the file view with the sidebar open and the tree focused.
  base::Status showExplorer();
  // "Refresh files": the tree and the index again, every document re-checked.
  void refreshFiles(FileWorkspace& ws);
  // A step of the resize handle: a drag of dx pixels (negated on the right) or a key step of
  // +-10; the width is clamped. Saves when save is set.
  void resizeSidebar(FileWorkspace& ws, float dx, bool save);
  // The explorer's chosen path: a folder toggles, a file opens (preview unless kept).
  void chooseTreePath(FileWorkspace& ws, const std::string& path, bool keep);

  // ---- views ----
  // The icon button: 26 by 24, radius 5, the translated label as accessible label and tooltip.
  navo::ui::Element iconButton(navo::ui::Context& c, IconName name, std::string_view label);
  void fileView(navo::ui::Context& c);
  void fileSidebarView(navo::ui::Context& c, FileWorkspace& ws);
  void fileSidebarHeader(navo::ui::Context& c, FileWorkspace& ws);
  void fileSidebarContents(navo::ui::Context& c, FileWorkspace& ws);
  void fileTreeView(navo::ui::Context& c, FileWorkspace& ws);

  // What the program's test probe shows: the root, the index size, Quick Open.
  struct Probe {
    std::string root;
    size_t index = 0;
    bool indexing = false;
    bool quickOpen = false;
  };
  Probe probe();

 private:
  // Runs work on a background task; its result comes back through the window's post queue.
  void background(std::function<void()> work);
  void finishOpen(FileWorkspace& ws, const std::string& path, const DocumentPtr& doc);
  base::Clock& clock() { return clock_ != nullptr ? *clock_ : base::RealClock(); }
  bool sourcePathLocked(const std::string& path);
  void treeChanged(const std::string& root, const std::vector<std::string>& changed,
                   const std::vector<std::string>& gone);

  // The way background tasks and trees reach the window: cleared by shutdown, so a late task
  // posts nothing into a window that is ending.
  struct Notifier {
    std::mutex mu;
    Application* app = nullptr;
  };
  std::shared_ptr<Notifier> notifier_ = std::make_shared<Notifier>();

  Application& app_;
  base::Clock* clock_ = nullptr;
  int64_t frameID_ = 1;
  std::map<std::string, std::unique_ptr<FileWorkspace>> files_;
  std::string fileBusyRoot_, hunkBusyRoot_;
  int64_t inFlight_ = 0;  // background opens, saves and checks not yet completed
  // The explorer's chosen path of this frame and whether it opens as a kept tab.
  std::optional<std::pair<std::string, bool>> chosen_;

  // Last, so they are joined first: the background tasks, guarded by tasksMu_ (a task never
  // takes it; the UI thread prunes finished ones).
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex tasksMu_;
  std::vector<Task> tasks_;
};

}  // namespace pelko
