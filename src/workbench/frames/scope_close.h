// The pending close of a folder or a whole project of a logical window: which folders, documents
// and terminals it covers, and the texts of the prompt band that asks about unsaved work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pelko {

struct ScopeClose {
  bool owner = false;          // the whole logical window (a project tab being closed)
  std::function<void()> done;  // called after a project tab was dropped
  std::string project;         // the window's project when the close was asked for
  std::string dir;             // the window's file root then
  bool whole = false;          // the whole project, not only dir
  bool saving = false;         // "Save and close" waits for its saves
  uint64_t failures = 0;       // the window's failure counter when "Save and close" was chosen
  std::string message;         // the error line of the prompt; empty for none

  // Whether a session (its project and worktree folder) belongs to the scope.
  bool ownsSession(const std::string& sessionProject, const std::string& sessionDir) const {
    if (owner) return true;
    return sessionProject == project && (whole || sessionDir == dir);
  }
  // The band's title: "Close folder: <dir>", "Close project: <project>" or "Close project group: …".
  std::string title() const;
};

// The band's body line for the counts: "%d unsaved files · %d running terminals will stop.
// Worktrees and checkpoints stay on disk."
std::string scopeCloseSummary(size_t unsaved, size_t running);

// The prompt's texts.
inline constexpr const char* kScopeSaveFailed =
    "Files remain open: a save failed or the buffer changed. Review conflicts and try again.";
inline constexpr const char* kScopeLayoutFailed = "Could not save layout; folders remain open.";
inline constexpr const char* kScopeStateFailed = "Could not save close state; folders remain open.";
inline constexpr const char* kScopeProjectFailed =
    "Could not save project close state; project remains open.";

}  // namespace pelko
