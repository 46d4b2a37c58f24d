// The window's frames topic: how folders open in the window group (the folder lookup over every
// window, the repository flag of each folder and its probe, activating and switching folders),
// the record of the active project in the state file, and opening folders in new windows.
//
// Threads: every member is the UI thread's. A probe's background task shares nothing with it: it
// gets copies of the folder and location and posts its answer, which counts only while the probe
// registered for the folder is still the same object.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "workbench/columns/folder.h"
#include "workbench/frames/folder_lookup.h"
#include "workbench/frames/scope_close.h"

namespace navo::ui {
class Context;
}

namespace pelko {

// The folder workspace (workbench/columns/columns.h), named here without the columns header.
struct FileWorkspace;
using FolderWorkspace = FileWorkspace;

class Application;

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

  // ---- the active project in the state file ----
  // Records the active project and the selected session's id in the state and writes state.json.
  base::Status keepActiveProject();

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
  // "Keep open".
  void cancelScopeClose();
  // The prompt band under the header while a close is pending.
  void closeScopeView(navo::ui::Context& c);

 private:
  // The state of keepActiveProject without the write.
  void recordActiveProject();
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
};

}  // namespace pelko
