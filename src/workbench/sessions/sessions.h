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

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/profiles.h"
#include "base/clock.h"
#include "base/error.h"
#include "changes/monitor.h"
#include "navo/ui/element/element.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/theme/theme.h"
#include "workbench/app/language.h"
#include "workbench/sessions/review_build.h"
#include "workbench/sessions/review_notes.h"
#include "workbench/sessions/session_view.h"
#include "workspace/store.h"

namespace pelko {

struct FileWorkspace;  // the files topic's folder workspace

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
  // starts its monitor when the window is watching. With `seen`, the reading the caller knows the
  // session has (a session just made): shown at once as revision 1, confirmed by the monitor.
  SessionViewPtr addSession(std::shared_ptr<workspace::Session> session,
                            std::optional<changes::Result> seen = std::nullopt);
  // Start-up: adds a view of each session in order, as addSession does, then selects the one whose
  // ID is `active` when it is among them. The active project and session are recorded in the
  // state file once, when all are added, rather than once a view.
  void restoreSessions(const std::vector<std::shared_ptr<workspace::Session>>& sessions,
                       const std::string& active);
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
  void startMonitor(const SessionViewPtr& view, std::optional<changes::Result> seen = std::nullopt);
  // The reading of a session whose worktree is still its base (see Store::UnchangedLayers).
  static changes::Result unchangedReading();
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

  // ---- review: the review list, row selection, hunk actions and review comments ----
  // Builds the view's review model from `reviewInputs` on a background task; a result is taken
  // only while `reviewBuild` still has the value it started with. Any topic that keeps a
  // SessionView (the source-control panel keeps a review-only one: `reviewOnly`, `data->Dir` the
  // repository root, `reviewInputs` its chosen file, all files or a commit) calls this after
  // changing the inputs, then draws it with splitDiffView.
  void buildReview(const SessionViewPtr& view);
  // Takes a finished build in (UI thread); called through the window's post queue.
  struct BuiltReview {
    std::shared_ptr<const oskel::review::Model> model;
    std::shared_ptr<oskel::review::Cache> cache;
  };
  void acceptReview(const SessionViewPtr& view, int64_t build, BuiltReview built);
  // Draws the review list of the view into the current parent; starts a build when none exists.
  void splitDiffView(navo::ui::Context& c, const SessionViewPtr& view);
  // Moves the cursor to the next (+1) or previous (-1) change block, wrapping.
  void stepReview(const SessionViewPtr& view, int direction);
  // Whether the view draws side by side at a scroller width and font size.
  bool reviewSplits(const SessionView& view, float width, float size) const;
  // The rows of the drawn layout (Split unless the last frame drew unified).
  static const oskel::review::Rows* reviewRows(const SessionView& view);
  // The key digest of row i of the rows the view shows, kept for the row's file; none outside
  // them.
  static std::optional<uint64_t> reviewRowDigest(SessionView& view, int64_t i);
  // The word-diff cache of the view (made on first use).
  static DiffWordCache& wordCache(SessionView& view);
  // The view's drawn review cells (made on first use).
  static ReviewCellCache& reviewCells(SessionView& view);
  // Joins finished build tasks; all of them with `wait`.
  void reapBuilds(bool wait);

  // Selection (rows of the drawn layout) and what is made of it.
  struct ReviewRange {
    int64_t first = 0, last = 0;
    bool valid = false;
  };
  static ReviewRange selectedReviewRange(const SessionView& view);
  void selectReviewLine(const SessionViewPtr& view, int64_t row, bool extend);
  void moveReviewSelection(const SessionViewPtr& view, int direction, bool extend);
  base::Result<std::optional<oskel::reviewnote::Note>> selectedReviewNote(const SessionView& view);
  bool commentSelectedReview(const SessionViewPtr& view);
  void copyReviewExcerpt();
  // "": automatic, "split": side by side, anything else unified.
  void setReviewLayout(const SessionViewPtr& view, const std::string& layout);
  bool reviewWraps(const SessionView& view);
  void toggleReviewWrap(const SessionViewPtr& view);
  void keepReviewGeometry(SessionView& view, const ReviewGeometry& geometry);
  void sessionReviewLayout(navo::ui::Context& c, const SessionViewPtr& view);

  // Layers and hunk actions of a session view.
  void setReviewMode(const SessionViewPtr& view, const std::string& layer);
  bool hunkAllowed(const SessionViewPtr& view);
  base::Status startHunk(const SessionViewPtr& view, const workspace::HunkRequest& request);
  base::Status applyHunk();
  void lockHunk(const SessionViewPtr& view, bool on);
  void fileActions(navo::ui::Context& c, const SessionViewPtr& view, const oskel::review::File& file);
  void hunkActions(navo::ui::Context& c, const SessionViewPtr& view, int64_t hunk,
                   const oskel::review::File& file);
  // Whether hunkActions draws a bar for the hunk of the file in the view.
  bool showsHunkActions(const SessionView& view, int64_t hunk, const oskel::review::File& file) const;

  // Review comments by root.
  ReviewState& reviewSpace(const std::string& root);
  // Makes `notes` the root's list and saves state.json; on failure nothing changes in memory.
  base::Status keepReview(const std::string& root, std::vector<ReviewNotePtr> notes);
  SessionViewPtr commentReviewView();
  // The root comment commands act on: the selected session's folder while the file view is not
  // shown, else the window's folder root.
  std::string commentRoot();
  // The same given the window's file root (fileRootPath), without copying: the selected session's
  // folder, which lives while the session is selected, or fileRoot itself.
  const std::string& commentRootIn(const std::string& fileRoot);
  base::Status openReviewComments();
  void closeReviewComments();
  const std::string& reviewRoot() const { return reviewRoot_; }
  void clearReviewComments(const std::string& root);
  void startReviewDraft(const std::string& root, const oskel::reviewnote::Note& note);
  void saveReviewDraft(const std::string& root);
  void addReviewComment();
  void commentReviewLine(const SessionViewPtr& view, bool oldSide, const oskel::review::File& file,
                         const oskel::review::Row& row);
  // Relocates the root's working notes, formats them and copies them (send false) or types them
  // into the root's session terminal as one unsubmitted bracketed draft (send true).
  void reviewMessage(const std::string& root, bool send);
  // A send whose draft the terminal has been given, until its writer reports it written.
  struct PendingSend {
    std::string root;
    std::vector<std::string> ids;
    std::string text;
  };
  // The writer wrote a sent draft: the sent notes leave the list (UI thread).
  void sentReview(const PendingSend& sent);
  // The comments overlay of `reviewRoot` (drawn above the window while it is set), and its
  // operations: deleting one note and undoing the last clear or delete (restored notes come back
  // at the end), dropping the draft.
  void reviewCommentsView(navo::ui::Context& c);
  void deleteReviewComment(const std::string& root, const std::string& id);
  void undoClearReview(const std::string& root);
  void cancelReviewDraft(const std::string& root);

  // ---- review notes on their lines: anchoring, cards, stepping, editor hints ----
  // The layer and commit a file of the view is shown with.
  std::pair<std::string, std::string> reviewLayer(const SessionView& view, const oskel::review::File& file);
  // Whether the notes were anchored against the view's model at the root's current generation.
  bool reviewAnchorsReady(const SessionView& view);
  // Starts an anchoring pass when the anchors are stale (UI thread when small, else a task).
  void ensureReviewAnchors(const SessionViewPtr& view);
  void applyReviewAnchors(const SessionViewPtr& view,
                          const std::shared_ptr<const oskel::review::Model>& model, int64_t gen,
                          std::vector<oskel::reviewnote::Note> relocated, bool changed);
  // Cards of outdated notes under a file header; of notes hidden in a folded gap under the gap.
  void reviewOrphanNotes(navo::ui::Context& c, const SessionViewPtr& view, const oskel::review::File& file);
  void foldedReviewNotes(navo::ui::Context& c, const SessionViewPtr& view, const oskel::review::File& file,
                         const oskel::review::Row& gap);
  // Cards of the notes that end on a diff line row.
  void inlineReviewNotes(navo::ui::Context& c, const SessionViewPtr& view, const oskel::review::File& file,
                         const oskel::review::Row& row);
  void reviewNoteCard(navo::ui::Context& c, const std::string& root, ReviewState& state,
                      const oskel::reviewnote::Note& note);
  // Next (+1) or previous (-1) note by place, wrapping; takes the user there.
  base::Status stepReviewComment(int direction);
  void goToReviewNote(const std::string& root, const oskel::reviewnote::Note& note);
  // Brings the view's reveal note into sight once its model is ready (opening its fold).
  void revealReviewComment(const SessionViewPtr& view, const oskel::review::Rows& rows);
  // Hands an editor view the review hints of its file (called every frame per active document).
  void editorReviewHints(FileWorkspace& ws, const std::shared_ptr<oskel::editor::Document>& doc);
  void applyReviewHints(const std::string& root, const std::weak_ptr<ReviewDocumentFollow>& follow,
                        const std::weak_ptr<oskel::editor::Document>& doc, uint64_t version, int64_t gen,
                        std::vector<oskel::reviewnote::Note> copies);
  // Counters for tests and benchmarks: anchoring passes by place, hint searches, cards drawn.
  struct AnchorPasses {
    uint64_t inlined = 0, background = 0;
  };
  const AnchorPasses& anchorPasses() const { return anchorPasses_; }
  uint64_t hintSearches() const { return hintSearches_; }
  uint64_t cardsDrawn() const { return cardsDrawn_; }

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
  // The profiles' names for the agent drop-down, kept while they stay the same.
  const std::vector<std::string>& agentNames();
  void agentBar(navo::ui::Context& c, const SessionViewPtr& view);

  // ---- attention ----
  std::vector<AttentionTarget> attentionTargets(std::vector<Application*>* windows = nullptr) const;
  base::Status navigateAttention();
  void terminalAttentionAction(navo::ui::Context& c, const SessionViewPtr& view);
  SessionViewPtr attentionCursor() const { return attentionCursor_.lock(); }
  void setAttentionCursor(const SessionViewPtr& view) { attentionCursor_ = view; }

 private:
  // Records the active project and session in the state; the settings' state writer saves it.
  void keepActiveProject();
  // Whether the view's project, or its folder's saved state, is closed.
  bool viewClosed(const SessionView& view);
  // Refreshes a new session's index once the second its checkout was written in has passed.
  void settleIndex(const SessionViewPtr& view);
  // After a rollback or undo: records the worktree's stamps in its index, then ends the hold of
  // the monitor's readings.
  void settleAfterApply(const SessionViewPtr& view, std::shared_ptr<changes::Monitor::Hold> hold);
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
  // While restoreSessions adds its views: the active project is recorded once they are all in.
  bool restoring_ = false;
  std::map<std::string, bool> folderSessions_;
  std::set<std::string> folderProbes_;
  std::optional<workspace::Preview> preview_;
  std::weak_ptr<SessionView> previewView_;  // the view the preview was made for
  // Readings of worktrees are numbered as they begin, by the monitors' computations and the
  // rollback preview alike (any thread), and the preview keeps the layers' key it read. A delivery
  // drops the preview only when its reading began after the preview's and shows other layers: an
  // older reading that arrives late, or a newer one of the same state (both happen when the undo is
  // previewed before the reading asked for after a rollback is in), says nothing new.
  std::shared_ptr<std::atomic<uint64_t>> readings_ = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t previewReading_ = 0;
  std::string previewKey_;
  std::optional<workspace::HunkPreview> hunkPreview_;
  bool editingAgent_ = false;
  std::string editProfile_;
  std::string editCommand_;
  std::map<std::string, std::string> agentChoice_;  // the drop-down's text by session ID
  std::vector<std::string> agentNames_;             // agentNames(): the profiles' names
  KeptJoin runningCard_, stoppedCard_;              // a sidebar card's state line, by state
  KeptJoin diffUpdate_;                             // the diff header's "LIVE" or "manual" line
  KeptJoin layerLabels_[3];                         // the diff toolbar's three layer buttons
  // The clock text of the diff header's last update, kept for the time it shows.
  std::chrono::system_clock::time_point updateShown_{};
  std::string updateClock_;
  std::weak_ptr<SessionView> attentionCursor_;
  uint64_t diffsApplied_ = 0;
  // ---- review ----
  // What every row of one pass of a review list reads alike, found once for the pass rather than
  // once for every row or cell in view.
  struct ReviewPass {
    ReviewRange selection;      // the selected rows
    bool canOpen = false;       // new-side line numbers open the working file
    bool notes = false;         // the folder has review notes, which rows may show as cards
    std::string showUnchanged;  // "Show %d unchanged lines" in the window's language
  };
  ReviewPass reviewPass(const SessionView& view);
  void reviewRow(navo::ui::Context& c, const SessionViewPtr& view, const oskel::review::Rows& rows,
                 const oskel::review::Model& model, int i, const ReviewStyle& style, bool split, bool wrap,
                 float L, float M, float headerW, const oskel::theme::Palette& pal, const ReviewPass& pass);
  // The list's row versions for this frame's rows (ListState::Version).
  std::function<uint64_t(int)> reviewRowVersions(SessionView& view, const oskel::review::Rows& rows,
                                                 const ReviewStyle& style, bool split, bool wrap, float L,
                                                 float M, const oskel::theme::Palette& pal,
                                                 const ReviewPass& pass);
  // Starts a build pass of the view's review cells with this pass's labels and colours.
  void beginReviewCells(SessionView& view, const oskel::theme::Palette& pal);
  // What a cell with line p (word-diffed with peer line q when changed) shows: labels and text.
  static ReviewCell makeReviewCell(const ReviewCellCache& cells, const SessionViewPtr& view, bool oldSide,
                                   const oskel::review::File& file, const oskel::review::Row& r, int64_t p,
                                   int64_t q, navo::ui::Color fg, const oskel::theme::Palette& pal);
  void diffCell(navo::ui::Context& c, const SessionViewPtr& view, int row, bool oldSide, bool wrap,
                float width, const oskel::review::File& file, const oskel::review::Row& r,
                const ReviewStyle& style, const oskel::theme::Palette& pal, const ReviewPass& pass);
  bool reviewKey(const SessionViewPtr& view, navo::ui::InputEvent& e);
  // The hunk action's result step.
  void finishHunk(const SessionViewPtr& view, const workspace::HunkRequest& request, const std::string& what,
                  base::Result<std::optional<workspace::HunkPreview>> result);
  void deliverReview(const std::string& root, std::vector<oskel::reviewnote::Note> notes,
                     const std::string& text, int64_t revision, bool send, const SessionViewPtr& target,
                     const std::shared_ptr<navo::plugins::terminal::Terminal>& term, int64_t generation);
  std::weak_ptr<SessionView> sendTarget_;  // the terminal of the last draft handed to a writer
  struct BuildTask {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<BuildTask> builds_;
  std::map<std::string, ReviewState> reviews_;
  std::string reviewRoot_;
  // ---- review notes ----
  void reviewTask(std::function<void()> work);  // a background task joined by reapBuilds
  std::map<std::string, navo::ui::TextSnapshot> unsavedSnapshots(const std::string& root);
  void openReviewReference(const std::string& root, const oskel::reviewnote::Note& note);
  AnchorPasses anchorPasses_;
  uint64_t hintSearches_ = 0;
  uint64_t cardsDrawn_ = 0;
};

}  // namespace pelko
