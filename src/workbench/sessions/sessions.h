// The sessions topic of a logical window: the isolated agent sessions it shows, the sidebar that
// lists and creates them, the change monitor of each session view and the plain diff pane it
// feeds, the rollback preview and its confirmation bar, the agent profiles with the agent bar, and
// the attention navigation over every window of the group.
//
// Threads: everything here is the UI thread's. Store calls run in the window's jobs; each change
// monitor computes on its own task and hands its deliveries back through the window's post queue,
// where two counters of the view (`watchGeneration`, `watchRevision`) drop the late ones.
//
// Sections: wiring | session views | sidebar | change monitor | diff pane | rollback | agent
// profiles | attention.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/profiles.h"
#include "base/clock.h"
#include "base/error.h"
#include "changes/monitor.h"
#include "navo/ui/element/element.h"
#include "navo/ui/paint/color.h"
#include "workbench/sessions/session_view.h"
#include "workspace/store.h"

namespace pelko {

class Application;

// ---- pure helpers, exposed for tests ----
// The stable row keys of a plain diff's lines: the header the line is under ("diff --git " or
// "+++ New file: " lines, "summary" before the first), a NUL, the line, a NUL and how often that
// header and line have occurred so far (1, 2, ...).
std::vector<std::string> diffKeys(const std::vector<std::string>& lines);
// A text split at every line feed (an empty text gives no lines).
std::vector<std::string> splitLines(std::string_view text);
// The colour with its own alpha times 0.14, rounded to the nearest of 0 to 255.
navo::ui::Color tint(navo::ui::Color c);
// The colours of a plain diff line: text and background (background alpha 0: none).
struct DiffLineLook {
  enum Kind { kAdded, kRemoved, kHunk, kPlain } kind = kPlain;
};
DiffLineLook::Kind diffLineKind(std::string_view line);
// "%4d" of a line number.
std::string lineNumber(int64_t n);
// The update time of the diff header: two-digit hours, minutes and seconds in local time.
std::string clockText(std::chrono::system_clock::time_point t);

// One entry of the attention list: a view and the window it belongs to.
struct AttentionTarget {
  Application* owner = nullptr;
  SessionViewPtr session;
};

class Sessions {
 public:
  explicit Sessions(Application& app) : app_(app) {}
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // ---- wiring ----
  // The session store of the window (shared by the group); null without one.
  void setStore(std::shared_ptr<workspace::Store> store) { store_ = std::move(store); }
  const std::shared_ptr<workspace::Store>& store() const { return store_; }
  // The window's agent configuration.
  const agent::Config& agents() const { return agents_; }
  void setAgents(agent::Config config) { agents_ = std::move(config); }
  // The clock that stamps deliveries; the real one unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }
  // The window is ready: makes its watch context and starts the monitors of the views added
  // before. Idempotent.
  void startWatching();
  bool watching() const { return watch_.has_value(); }
  // Closes every monitor and ends the watch context; the views stay. Called when the window ends.
  void stopAll();
  // Whether isolated sessions are possible in a folder (false while unknown to be possible).
  void setFolderSessions(const std::string& folder, bool possible) { folderSessions_[folder] = possible; }
  void setFolderProbe(const std::string& folder, bool running);

  // ---- session views ----
  // Adds a view of the session (the store's own record when the store holds it), selects it and
  // starts its monitor when the window is watching.
  SessionViewPtr addSession(std::shared_ptr<workspace::Session> session);
  // Makes the view the selected session (null: none).
  void selectSession(const SessionViewPtr& view);
  SessionViewPtr selected() const;
  // "New isolated session".
  void create();
  // Whether the active project may hold new sessions.
  bool sessionFolderAvailable() const;
  // Raises a view's attention with a message (bell, notification, exit). The only way up.
  void alert(const SessionViewPtr& view, const std::string& text);
  // A view's attention with that of the shells it owns; clearing both ("Handled").
  int64_t sessionAttention(const SessionViewPtr& view) const;
  void clearSessionAttention(const SessionViewPtr& view);
  // The attention of every view of the group.
  uint64_t pendingAttention() const;

  // ---- sidebar ----
  void sidebar(navo::ui::Context& c);

  // ---- change monitor ----
  void startMonitor(const SessionViewPtr& view);
  void refreshSession(const SessionViewPtr& view);
  void receiveDiff(const SessionViewPtr& view, int64_t generation, changes::Result delivery);
  // Closes a view's monitor and raises its counters so late deliveries and builds are dropped.
  void stopMonitor(const SessionViewPtr& view);
  // Whether the view uses the review model rather than the plain line list.
  static bool usesReviewModel(const SessionView& view);
  // Counts of deliveries taken in beyond the comparison (split, keys, build); for tests.
  uint64_t diffsApplied() const { return diffsApplied_; }

  // ---- main area and diff pane ----
  // The selected session's main area: header, tools, "Auto refresh: " line, rollback bar, pane.
  void mainView(navo::ui::Context& c);
  void diffView(navo::ui::Context& c, const SessionViewPtr& view);

  // ---- rollback ----
  void prepare(bool restoring);
  void apply();
  const std::optional<workspace::Preview>& preview() const { return preview_; }
  void dropPreview() { preview_.reset(); }
  // Whether a terminal of any window of the group lives in, above or below the folder.
  bool terminalGuard(const std::string& dir) const;
  // The pending hunk action of the review (its own topic fills it); dropped with the preview.
  const std::optional<workspace::HunkPreview>& hunkPreview() const { return hunkPreview_; }
  void dropHunkPreview() { hunkPreview_.reset(); }
  void setHunkPreview(workspace::HunkPreview preview) { hunkPreview_ = std::move(preview); }

  // ---- agent profiles ----
  void publishAgents(const agent::Config& config);
  void editAgent(const agent::Profile& profile);
  void bindAgent(const SessionViewPtr& view, const std::string& id);
  void saveAgent();
  void launchAgent(const SessionViewPtr& view);
  void reloadAgents();
  void closeAgentEditor() { editingAgent_ = false; }
  bool editingAgent() const { return editingAgent_; }
  const std::string& editProfile() const { return editProfile_; }
  std::string& editCommand() { return editCommand_; }
  // The profile a view uses; none when its id names no profile.
  std::optional<agent::Profile> profileOf(const SessionView& view) const;
  void agentBar(navo::ui::Context& c, const SessionViewPtr& view);

  // ---- attention ----
  std::vector<AttentionTarget> attentionTargets(std::vector<Application*>* windows = nullptr) const;
  base::Status navigateAttention();
  void terminalAttentionAction(navo::ui::Context& c, const SessionViewPtr& view);
  SessionViewPtr attentionCursor() const { return attentionCursor_.lock(); }
  void setAttentionCursor(const SessionViewPtr& view) { attentionCursor_ = view; }

 private:
  // Records the active project and session in the state file.
  void keepActiveProject();
  // Whether the view's project, or its folder's saved state, is closed.
  bool viewClosed(const SessionView& view);
  // A session view's layer inputs for its mode.
  void pickInputs(SessionView& view);
  void sessionHeader(navo::ui::Context& c, const SessionViewPtr& view);
  void sessionTools(navo::ui::Context& c, const SessionViewPtr& view);
  void rollbackBar(navo::ui::Context& c, const SessionViewPtr& view);
  void plainList(navo::ui::Context& c, const SessionViewPtr& view);
  // Starts an agent or a shell in the view's terminal (an empty command: a shell).
  void startCommand(const SessionViewPtr& view, const std::string& command);

  Application& app_;
  std::shared_ptr<workspace::Store> store_;
  agent::Config agents_;
  base::Clock* clock_ = &base::RealClock();
  std::optional<std::stop_source> watch_;
  std::map<std::string, bool> folderSessions_;
  std::set<std::string> folderProbes_;
  std::optional<workspace::Preview> preview_;
  std::weak_ptr<SessionView> previewView_;  // the view the preview was made for
  std::optional<workspace::HunkPreview> hunkPreview_;
  bool editingAgent_ = false;
  std::string editProfile_;
  std::string editCommand_;
  std::map<std::string, std::string> agentChoice_;  // the drop-down's text by session ID
  std::weak_ptr<SessionView> attentionCursor_;
  uint64_t diffsApplied_ = 0;
};

}  // namespace pelko
