// The window's frames topic: how folders open in the window group (the folder lookup over every
// window, the repository flag of each folder and its probe, activating and switching folders),
// the record of the active project in the state file, and opening folders in new windows.
//
// Threads: every member is the UI thread's. A probe's background task shares nothing with it: it
// gets copies of the folder and location and posts its answer, which counts only while the probe
// registered for the folder is still the same object.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "workbench/columns/columns.h"  // FolderWorkspace
#include "workbench/frames/folder_lookup.h"
#include "workbench/frames/scope_close.h"

namespace navo::ui {
class Context;
struct ImageSource;
}  // namespace navo::ui
namespace navo::plugins::terminal {
class Terminal;
}

namespace pelko {

// The header stands alone (no unity-batch neighbour declares the folder workspace for it).
struct FileWorkspace;
using FolderWorkspace = FileWorkspace;

class Application;
class NativeFrame;
struct FileWorkspace;
using FolderWorkspace = FileWorkspace;

// The probe of a folder's repository flag under way: cancelling its context ends its git process
// and its timer.
struct FolderCapabilityProbe;

// How long the capability probe may take before its answer counts as false.
inline constexpr std::chrono::seconds kFolderProbeLimit{10};

class Frames {
 public:
  explicit Frames(Application& app, base::Clock& clock = base::RealClock());
  // Stops the watch context, which ends every probe, and waits for their tasks.
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // The clock that times probes; the real clock unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }

  // ---- the watch context ----
  // The window's watch context: probes derive theirs from it, so ending it ends them.
  std::stop_token watchContext() const { return watch_.get_token(); }
  // Ends the watch context (the window closes); a later probe gets none of its own.
  void stopWatch();

  // ---- folder lookup ----
  // A lookup over every available window of the group (this window alone without a group) and
  // the stored sessions and state.
  FolderLookup folderLookup();

  // ---- repository flags ----
  // The folder's flag: missing when never resolved in this window.
  std::optional<bool> folderFlag(const std::string& folder) const;
  // Whether a probe of the folder is under way.
  bool probing(const std::string& folder) const { return probes_.contains(folder); }
  // Cancels a probe of the folder under way and stores its flag.
  void setFolderCapability(const std::string& folder, bool flag);
  // Re-reads the folder's flag in a job ("Refreshing folder…"); nothing for an empty path or while
  // busy. The job never fails.
  void refreshFolderCapability(const std::string& folder);
  // A probe function: whether git resolves HEAD in the location, under the context.
  using FolderProbe = std::function<bool(std::stop_token, const std::string& location)>;
  // Probes the folder's flag in the background within kFolderProbeLimit; the flag is false until
  // the probe reports and stays false unless the folder still resolves to the location.
  void beginFolderCapability(const std::string& folder, const std::string& location, FolderProbe probe);

  // ---- opening folders ----
  // Makes the folder this window's active project (or, in a group, raises the window that has it).
  void activateFolder(const std::string& folder, bool repository);
  // Shows the folder: the window that has it, a new window when this one holds a project already
  // in a group whose windows exist, else this window. Returns the window, or null.
  Application* switchFolder(const std::string& folder, bool repository);
  // A folder met in a batch of files: added behind the owner's active project where possible.
  void openFolderBackground(const std::string& folder, bool repository);
  // Adds the folder as a project without changing the active project or the selection.
  void addFolderBehind(const std::string& folder, bool repository);
  // Opens a folder path: a remote one through the ssh connect dialog, a local one in a job
  // ("Opening folder…") that resolves it through a folder lookup. Nothing while busy.
  void openFolderPath(const std::string& path);
  // "Open Folder in New Window…": a folder dialog in a job, the choice resolved and opened in a
  // new window. Without a dialog: "Error: not supported on this platform".
  void chooseFolderWindow();
  // Opens the folder (may be empty) in a new logical window of the group; null on failure.
  Application* openFolderWindow(const std::string& folder, bool repository);

  // ---- the window's ids ----
  // Its own id (0 until allocated) and the id of the frame that hosts or is to host it.
  int64_t nativeFrameID() const { return nativeFrameID_; }
  void setNativeFrameID(int64_t id) { nativeFrameID_ = id; }
  int64_t nativeHostID() const { return nativeHostID_; }
  void setNativeHostID(int64_t id) { nativeHostID_ = id; }

  // ---- the window's native frame ----
  // The frame hosting the window as a tab, or null.
  NativeFrame* nativeFrame() const { return nativeFrame_; }
  void setNativeFrame(NativeFrame* f) { nativeFrame_ = f; }
  // Being dropped from its frame (set once).
  bool nativeClosing() const { return nativeClosing_; }
  void setNativeClosing() { nativeClosing_ = true; }
  // The user chose to discard: the unsaved check of quit and close skips this window.
  bool allowQuit() const { return allowQuit_; }
  void setAllowQuit(bool on) { allowQuit_ = on; }
  // The window's tab is not the one shown, or its frame lost the focus.
  bool blurred() const { return blurred_; }
  void setBlurred(bool on) { blurred_ = on; }
  // Projects reopened from the saved state and not opened yet in this run.
  std::set<std::string>& restoredProjects() { return restoredProjects_; }
  // A project to show once the window has no active project and is not busy.
  const std::string& projectRestorePending() const { return restorePending_; }
  void setProjectRestorePending(std::string p) { restorePending_ = std::move(p); }
  // Activates the window in its frame, focuses it in the group and raises its window.
  void showLaunchWindow();
  // Parks the tab: blurred, chord and macro cancelled, folder layouts saved.
  void parkNativeProject();
  // "file.closeProject": the frame's closeProject, or the project's scope close without a frame.
  void closeProjectCommand();

  // ---- the rail's marks ----
  // The tooltip of a rail button: the folder (host:path for a remote one, "Loose files" for
  // none) and the message of the first terminal of the project asking for attention.
  std::string projectRailTip(const std::string& folder);
  // The summed attention of the project's terminals.
  int64_t projectAttention(const std::string& folder);
  // Whether the project, or the worktree of one of its sessions here, has unsaved changes.
  bool projectDirty(const std::string& folder);
  // Switches the window to the project: a restored one opens through the folder lookup, one with
  // a session selects it, else its files show and the active project is stored.
  void showProject(const std::string& folder);

  // ---- project logos ----
  // The finder of a folder's logo, run on a background task: oskel::projectlogo::Load unless a
  // test hands in another.
  using LogoFinder = std::function<std::optional<navo::ui::ImageSource>(const std::string& folder)>;
  void setLogoFinder(LogoFinder finder) { logoFinder_ = std::move(finder); }
  // With "projectIcons" off, drops every logo state; with it on, follows the project list (a
  // state per project, none for a folder that left it) when the list changed since the last call.
  // Asked on every build of a rail.
  void syncProjectLogos();
  // The folder's logo, or null (logos off, no state, none found yet or none at all). Starts a scan
  // when the state was never scanned, or found nothing and its last scan started a minute ago or
  // more; at most two scans of the window at once, and only while the folder's host is reachable.
  const navo::ui::ImageSource* projectLogo(const std::string& folder);
  // Drops the logo states (logos turned off); scans under way are still counted until they end.
  void dropProjectLogos();
  // The window's logo scans under way.
  int logoScans() const { return logoScans_; }

  // ---- closing and retiring ----
  // The terminals this window closed whose processes may still run.
  std::vector<std::shared_ptr<navo::plugins::terminal::Terminal>>& terminalLifetimes() { return lifetimes_; }
  // Closes the window's terminals (kept in terminalLifetimes until their processes end).
  void closeTerminals();
  // Whether a terminal the window closed still runs (the ended ones are dropped).
  bool terminalsLive();
  // Waits off the UI thread until the closed terminals end, then runs fn through the main queue.
  void waitTerminals(std::function<void()> fn);
  // A retirement refused because an operation ran: retried when the operation ends.
  bool retirePending() const { return retirePending_; }
  void setRetirePending(bool on) { retirePending_ = on; }
  // The window got its operating-system window and its watches wait until it is first shown.
  bool watchesPending() const { return watchesPending_; }
  void setWatchesPending(bool on) { watchesPending_ = on; }

  // ---- project order ----
  // Writes the window's project order (merged with the other windows' in a group) to the state.
  // "Project order: " and the error, the old order back, false when the write fails.
  bool keepProjectOrder();
  // Rebuilds the project list from the saved order once the settings are loaded.
  void restoreProjectOrder();
  // Adds the store's sessions of the project that no window shows; the active project and the
  // selection stay. Whether sessions were added.
  bool recoverWindowSessions(const std::string& project);
  // The same with the ids of the sessions every window shows, which the call extends: a pass over
  // many windows gathers them once.
  bool recoverWindowSessions(const std::string& project, std::set<std::string>& shown);

  // ---- the active project in the state file ----
  // Records the active project and the selected session's id in the state and writes state.json.
  base::Status keepActiveProject();
  // Records them the same way and hands state.json to the settings' state writer, which writes a
  // burst of these once, off the UI thread; a failed write shows "Active project: " and the error
  // with one failure, through the main-thread queue.
  void keepActiveProjectLater();

  // ---- closing a folder or project ----
  // The pending close, or null.
  const ScopeClose* scopeClose() const { return scope_ ? &*scope_ : nullptr; }
  // Starts closing the current folder (false) or project (true); ignored without a project, while
  // busy or with a close pending. Without unsaved documents, running terminals or saves it closes
  // at once; otherwise the prompt band asks.
  void requestScopeClose(bool whole);
  // The scope's open folders (by root), unsaved documents, whether a document of it is being
  // saved, and its running terminals.
  std::vector<FolderWorkspace*> scopeFiles(const ScopeClose& s);
  std::vector<DocumentPtr> scopeDirty(const ScopeClose& s);
  bool scopeSaving(const ScopeClose& s);
  size_t scopeRunning(const ScopeClose& s);
  // "Save and close": saves the scope's unsaved documents, then closes once they are saved.
  void saveScopeAndClose();
  // Finishes "Save and close" once its saves are over; every frame.
  void closeScopeTick();
  // Closes the scope (discarding unsaved documents when discard): layouts saved, the state file
  // written (nothing closed when that fails), sessions stopped, folders closed.
  void finishScopeClose(bool discard);
  // Starts closing the whole window as a project tab (an owner scope); done runs after the drop.
  // Closes at once without unsaved documents, running terminals or saves.
  void beginOwnerClose(std::function<void()> done);
  // "Keep open".
  void cancelScopeClose();
  // The prompt band under the header while a close is pending.
  void closeScopeView(navo::ui::Context& c);

 private:
  // The state of keepActiveProject without the write.
  void recordActiveProject();
  // A scan's answer on the UI thread: kept when the state is still the folder's own.
  struct ProjectLogoState;
  void finishLogoScan(const std::string& folder, const std::shared_ptr<ProjectLogoState>& state,
                      std::optional<navo::ui::ImageSource> logo);
  // The probe's answer on the UI thread.
  void finishProbe(const std::string& folder, const std::string& location,
                   const std::shared_ptr<FolderCapabilityProbe>& probe, bool result);

  Application& app_;
  base::Clock* clock_;
  std::stop_source watch_;
  std::map<std::string, bool> folderSessions_;
  std::map<std::string, std::shared_ptr<FolderCapabilityProbe>> probes_;
  std::optional<ScopeClose> scope_;
  int64_t nativeFrameID_ = 0;
  int64_t nativeHostID_ = 0;
  NativeFrame* nativeFrame_ = nullptr;
  bool nativeClosing_ = false;
  bool allowQuit_ = false;
  bool blurred_ = false;
  bool retirePending_ = false;
  bool watchesPending_ = false;
  std::set<std::string> restoredProjects_;
  std::string restorePending_;
  std::vector<std::shared_ptr<navo::plugins::terminal::Terminal>> lifetimes_;
  // Project logos: the states while logos are on (logosOn_), the project list they follow, the
  // scans under way and their tasks (joined when the window goes; each posts its answer).
  bool logosOn_ = false;
  std::map<std::string, std::shared_ptr<ProjectLogoState>> logos_;
  std::vector<std::string> logoProjects_;
  int logoScans_ = 0;
  LogoFinder logoFinder_;
  struct LogoTask {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  std::list<LogoTask> logoTasks_;
  // Last: joined first, before the fields its retry reads.
  std::jthread terminalWait_;
};

}  // namespace pelko
