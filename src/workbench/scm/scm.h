// The source-control panel of a logical window: per folder root one ScmState (the repository
// opened for it, the last status and history, the list rows, selection, the diff pane's choice and
// the pending commit plans), the status worker that keeps it following the working tree, the
// guarded index and commit writes through the one sourcecontrol::Manager, and the panel's view.
//
// Rows, tree rows, the visible-row filter, selection and choice carry-over are window-free
// functions of the state (rows.cpp, selection.cpp); `readSCMEntry` reads one side pair of a file
// (entry_read.cpp). Everything else runs on the UI thread; background reads work on copies and
// come back through the window's post queue, where generation counters drop late results.
//
// Sections: groups and rows | choice | state | window-free functions | the topic.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "navo/ui/element/element.h"
#include "navo/ui/widgets/list.h"
#include "oskel/git/git.h"
#include "oskel/linediff/linediff.h"
#include "oskel/review/review.h"
#include "oskel/settings/records.h"
#include "sourcecontrol/sourcecontrol.h"
// ---- source-control actions: headers ----
#include "workbench/scm/blame.h"
#include "workbench/scm/branch_picker.h"
#include "workbench/scm/graph.h"
#include "workbench/scm/metadata.h"
#include "workbench/scm/live_review.h"
#include "workbench/sessions/session_view.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

class Application;
struct FileWorkspace;
struct FileColumn;
struct DiffTab;

// ---- groups and rows ----

// The five list groups, in list order.
enum ScmGroup : int {
  kScmMerge = 0,
  kScmStaged = 1,
  kScmChanges = 2,
  kScmUntracked = 3,
  kScmCommits = 4,
};
// The English label of a group ("Merge Changes", ...); empty out of range.
std::string_view scmGroupLabel(int group);

// What only some rows carry, kept out of the row so that the many file rows stay small: a commit
// row's commit, tooltip, ref names and graph index; a renamed or copied file's source and a
// submodule's state letters.
struct ScmRowDetail {
  std::shared_ptr<const oskel::git::Commit> commit;
  std::string tip;   // tooltip (commit rows)
  std::string refs;  // ref names of a commit joined by " · "
  int graph = 0;     // index of the commit in the history
  std::string orig;  // absolute rename or copy source
  std::string sub;   // "S" and three state letters of a submodule
};

// One row of the list. The layout is compact by design, as a repository may list tens of
// thousands of changed files: a file row's absolute path is stored once, as the tail of its key
// (path()), and a folder row's path likewise (dir()); the status letters are two chars; whatever
// only commit rows, renames and submodules need sits behind one shared pointer (ScmRowDetail),
// shared by a row's copies. entry() gives the full status entry back when an action needs it.
struct ScmRow {
  std::string key;    // stable identity: "group:N", "file:N:<path>", "commits", "commit:<hash>", "more",
                      // "N:dir:<path>"
  std::string label;  // text shown
  std::shared_ptr<const ScmRowDetail> detail;  // commit rows, renames, submodules; else null
  int depth = 0;                               // indentation in tree mode
  int8_t group = 0;
  bool header = false;
  bool more = false;    // the "Load more commits…" row
  bool folder = false;  // a tree folder row
  char x = '.';         // a file row's status letters (Entry's X and Y)
  char y = '.';

  // The absolute path of a file row (empty for other rows).
  std::string_view path() const;
  // The folder path of a tree folder row (empty for other rows).
  std::string_view dir() const;
  // The status entry of a file row (an empty entry for other rows).
  oskel::git::Entry entry() const;
  // The commit of a commit row; null for other rows.
  const std::shared_ptr<const oskel::git::Commit>& commit() const;
  const std::string& tip() const;
  const std::string& refs() const;
  int graph() const { return detail ? detail->graph : 0; }
  bool submodule() const { return detail && !detail->sub.empty(); }
  // The entry's letter (Entry::Letter) without building the entry.
  char letter() const;

  // Only file rows can be selected, staged or discarded.
  bool file() const { return !header && !more && !folder && !commit() && !path().empty(); }
};
// A file row of a status entry in a group.
ScmRow scmFileRow(int group, const oskel::git::Entry& entry, std::string label);
// A rows list shared by identity: an unchanged status keeps the same list object.
using ScmRows = std::shared_ptr<const std::vector<ScmRow>>;

// ---- choice ----

// What the diff pane shows: all changes, one entry, or one commit; an empty key chooses nothing.
struct ScmChoice {
  bool all = false;
  std::optional<oskel::git::Entry> entry;
  std::shared_ptr<const oskel::git::Commit> commit;
  int group = 0;
  std::string key;
};

// ---- state ----

// The plain unified lines of the live loader's last build (each with its model file in
// plainFiles), for a pane that cannot draw the review list.
struct ScmDiffPane {
  std::string key;          // the choice it was read for
  uint64_t statusRead = 0;  // the status read it was made after
  uint64_t generation = 0;  // bumped per request; older answers are dropped
  bool running = false;
  std::vector<std::string> lines;  // "+", "-", " " prefixed lines, file and note headings
};

// The source-control state of one folder.
struct ScmState {
  ScmState();
  ~ScmState();
  ScmState(const ScmState&) = delete;
  ScmState& operator=(const ScmState&) = delete;

  std::set<std::string> selection;  // keys of selected file rows
  std::string anchor;               // key of the range-selection anchor
  std::string root;
  bool tree = false;
  std::set<std::string> closedDirs;
  uint64_t dirsGen = 0;
  std::array<bool, 5> collapsed{};
  bool editor = false;
  bool focusList = false;
  int selected = -1;  // cursor index into the visible rows
  // The row list's view state: only the rows in and near its view are built. listCursor is the
  // cursor the list last brought into view; listAllowed whether its rows' index actions were
  // allowed when it was built.
  navo::ui::ListState list;
  int listCursor = -1;
  bool listAllowed = false;

  std::stop_source ctx;  // parent of the state's background reads; stopped when the folder closes
  bool closed = false;   // the folder was closed: every posted step checks it first

  std::shared_ptr<const oskel::git::Repo> repo;
  uint64_t repoGeneration = 0;
  std::string expectedGitDir;
  std::shared_ptr<const oskel::git::Status> status;
  const oskel::git::Status* batchStatus = nullptr;
  bool batchStage = false, batchUnstage = false;
  uint64_t statusRead = 0;
  std::shared_ptr<const std::vector<oskel::git::Commit>> history;
  int graphWidth = 1;
  ScmRows rows;
  bool running = false;
  bool stale = true;
  std::string err;
  int limit = 50;
  int historyN = 0;
  std::string historyHead;
  bool all = false;
  bool historyAll = false;
  bool forceHistory = false;
  std::optional<std::chrono::steady_clock::time_point> timerDue;  // the 5 s re-poll
  // The git metadata stamp (of a local folder) taken just before the last applied read ran its
  // status, and the one its history was last read under: a metadata poll that finds the same
  // stamp has nothing new for the panel. A poll result that arrives while a read runs waits in
  // pendingPoll and is judged against that read's stamp when it lands.
  std::optional<GitMetadata> readStamp, historyStamp;
  std::optional<GitMetadata> pendingPoll;
  std::string pendingDir;  // the git folder of the repository the pending poll read
  bool pendingRefs = false;
  std::shared_ptr<RefsFolderCache> refsCache = std::make_shared<RefsFolderCache>();
  ScmChoice choice;
  uint64_t reviewGeneration = 0;
  ScmDiffPane diff;
  bool hasIndexUndo = false;
  bool hasDiscardUndo = false;

  // The commit box.
  std::string message;
  bool amend = false;
  bool needsStage = false;
  bool commitPush = false;
  std::optional<sourcecontrol::CommitPlan> commitPreview;
  std::optional<sourcecontrol::UndoCommitPlan> undoCommitPreview;
  std::string undoCommitDraft;

  // ---- source-control actions: per-folder state ----
  std::shared_ptr<const std::vector<GraphRow>> graph;  // the history's lane rows, same order
  uint64_t discardGeneration = 0;                      // bumped per discard preview; late ones dropped
  std::optional<sourcecontrol::DiscardPlan> discardPreview;
  // The previewed group discard, shared so that a confirmation applies exactly the plan shown.
  std::shared_ptr<const sourcecontrol::DiscardBatchPlan> discardBatchPreview;
  std::string discardPrompt;  // the confirmation text of the previewed discard
  std::optional<sourcecontrol::OperationPlan> operationPreview;
  std::string operationMessage;  // the commit message typed for a continued merge

  // ---- visible rows and selection (selection.cpp) ----
  // The rows the list shows: cached by the rows list's identity, the collapsed flags, the tree
  // flag and dirsGen; selection keys no longer visible are pruned whenever it is rebuilt.
  const std::vector<ScmRow>& visibleRows();
  void pruneSCMSelection();
  // A click (or Shift key move) on visible row i with modifier bits (Shift 1, Ctrl 2).
  void selectSCMRow(int i, int mods);
  // The list's cursor moved onto index i (arrow keys): a file row is selected alone.
  void cursorMoved(int i);
  // Shift+Up/Down/Home/End (step -1, +1, and -2 for Home, +2 for End) range selection; false when
  // no file row is found.
  bool shiftMove(int step);
  // Ctrl+A: every visible file row.
  void selectAllRows();
  // The entries an action started from the row acts on.
  std::vector<oskel::git::Entry> scmActionEntries(const ScmRow& row);
  // Whether something can be staged (or unstaged), recomputed only per status object.
  bool batchAvailable(bool unstage);
  std::string selectedKey();
  void selectKey(const std::string& key);
  void setTree(bool on);
  // Collapses or expands a group (0..4); the cursor stays on the same key, not on a header.
  void toggleGroup(int group);
  // Collapses or expands a tree folder row.
  void toggleDir(const ScmRow& row);

  std::jthread worker;  // the status read in flight

  // ---- the history's later pages (history_pages.cpp) ----
  // A history longer than a page is listed with hashes and parents only past its first page; a
  // row of such a commit that the list builds asks for its page, read by one task at a time.
  std::set<int> pagesAsked;                            // pages asked for the rows pagesRows
  std::weak_ptr<const std::vector<ScmRow>> pagesRows;  // weak: rows made later never compare equal
  bool pageRunning = false;
  std::jthread pageWorker;

  // ---- live loader, review view and reveal request (live_review.cpp) ----
  std::shared_ptr<ScmLiveReview> live;  // the loader of the review view's choice
  SessionViewPtr review;                // the review-only view the loader feeds
  std::string revealPath, revealLayer;  // a file to bring into the review once it is ready
  bool reviewRunning = false;           // the review is loading or being rebuilt
  // The plain pane's model of the loader's inputs and the model file of each of diff.lines.
  std::shared_ptr<const oskel::review::Model> plainModel;
  std::vector<int64_t> plainFiles;

 private:
  std::vector<ScmRow> filtered_;
  bool filterValid_ = false;
  const std::vector<ScmRow>* filterSource_ = nullptr;
  size_t filterLen_ = 0;
  std::array<bool, 5> filterGroups_{};
  bool filterTree_ = false;
  uint64_t filterDirs_ = 0;
  bool filterIsRows_ = false;
};

// ---- window-free functions (rows.cpp, entry_read.cpp) ----

// Status entries by group 0..4 (4 always empty), each sorted by path byte-wise.
std::array<std::vector<oskel::git::Entry>, 5> groupStatus(const oskel::git::Status& status);
// The same groups by pointer into the status, without copies of the entries.
std::array<std::vector<const oskel::git::Entry*>, 5> groupEntries(const oskel::git::Status& status);
// "file:%d:%s".
std::string scmEntryKey(int group, const std::string& path);
// The path relative to the root with "/" separators (the path itself when it has no relative form).
std::string scmRelative(const std::string& root, const std::string& path);
// The commit tooltip: hash, author <email>, RFC 3339 time, refs, blank line, body.
std::string scmCommitTip(const oskel::git::Commit& commit);
// The row of commit `index` of the history; a Partial commit's row has no label, tooltip or refs
// until its details are read.
ScmRow scmCommitRow(const oskel::git::Commit& commit, int index);
// A copy of rows whose commit rows of history indices [from, to) are made again from the history
// (where it holds the same commit, no longer Partial).
std::vector<ScmRow> scmRowsWithCommits(const std::vector<ScmRow>& rows,
                                       const std::vector<oskel::git::Commit>& history, int from, int to);
// The rows of a status and a history; files outside the root are left out.
std::vector<ScmRow> buildSCMRows(const std::string& root, const oskel::git::Status& status,
                                 const std::vector<oskel::git::Commit>& commits, int limit);
// The old rows when no history was read, old rows exist and the statuses are equal; else new rows.
struct ProjectedRows {
  ScmRows rows;
  bool equal = false;
};
ProjectedRows projectSCMStatus(const std::string& root, const oskel::git::Status* oldStatus,
                               const oskel::git::Status& status,
                               const std::vector<oskel::git::Commit>& history, int limit, bool historyRead,
                               const ScmRows& oldRows);
// Appends the tree of one group's file rows to out.
void scmTreeRows(std::vector<ScmRow>& out, int group, std::span<const ScmRow> files, const std::string& root,
                 const std::set<std::string>& closedDirs);
// Whether a status has something to stage (or unstage); false without a status.
bool scmBatchAvailable(const oskel::git::Status* status, bool unstage);
// The choice carried over to new rows (an entry choice follows its path; gone: empty).
ScmChoice refreshedSCMChoice(const ScmChoice& choice, const std::vector<ScmRow>& rows);
// The header title: "SOURCE CONTROL · branch", "detached <7>", " · no commits yet".
std::string scmTitle(const oskel::git::Status* status, std::string_view title, std::string_view detached,
                     std::string_view noCommits);
// The same title written over out, for a view that keeps its buffer.
void scmTitle(std::string& out, const oskel::git::Status* status, std::string_view title,
              std::string_view detached, std::string_view noCommits);

inline constexpr int64_t kScmPreviewLimit = 67108864;  // 64 MiB per side
// The commits of a history page: a history read gives the first page's every field, the later
// pages' hashes and parents, their other fields read when their rows are shown.
inline constexpr int kScmHistoryPage = 100;

// Reads one file's two sides for review: old at oldRevision ("@index" the index; empty none),
// new from the working tree (working; a buffer snapshot when given) or at newRevision. With
// lineFeeds, also gives the line feeds of the two stored texts (0 when none are kept), counted by
// the pass that checks them, so a caller need not read them again.
oskel::review::Input readSCMEntry(const std::string& root, const oskel::git::Repo& repo,
                                  const std::string& oldPath, const std::string& newPath,
                                  const std::string& oldRevision, const std::string& newRevision,
                                  bool working, const std::optional<std::string>& buffer, int64_t limit,
                                  const oskel::git::Entry& entry, int64_t* lineFeeds = nullptr);
// The working text of a submodule ("Subproject commit <hash>[-dirty]\n"), whether it exists, or the
// probe's refusal.
base::Result<std::pair<std::string, bool>> readSCMWorkSubproject(const std::string& root,
                                                                 const oskel::git::Repo& repo,
                                                                 const std::string& path, bool dirty);

// ---- open changes and editor staging (open_changes.cpp, editor_stage.cpp) ----

// The working file (relative, "/" separators) and 1-based line of a displayed review row; empty
// and 0 when the row has none.
struct ReviewFileLine {
  std::string path;
  int64_t line = 0;
  bool operator==(const ReviewFileLine&) const = default;
};
ReviewFileLine reviewFileAt(const oskel::review::Model& model, const oskel::review::Rows& rows,
                            int64_t index);
// The header row of a path to reveal: of the layer ("Unstaged" when none is given), else the first
// of any layer; -1 when the path has none.
int64_t revealRow(const oskel::review::Model& model, const oskel::review::Rows& rows, const std::string& path,
                  const std::string& layer);

// A combined editor stage waiting for review: at most one per folder.
struct EditorStagePreview {
  sourcecontrol::Plan plan;  // expanded: applied only once confirmed
  std::shared_ptr<const oskel::git::Repo> repo;
  std::shared_ptr<oskel::editor::Document> doc;
  std::string path;  // the document's path when the stage started
  std::string root;  // the change marks' repository root
  uint64_t version = 0;
  SessionViewPtr view;  // current index against proposed index
};

// ---- the topic ----

class Scm {
 public:
  explicit Scm(Application& app) : app_(app) { postGate_->app = &app; }
  ~Scm();
  Scm(const Scm&) = delete;
  Scm& operator=(const Scm&) = delete;

  // Cancels every background read of the window's states and waits for them to end.
  void stopReaders();
  // The clock of the 5 s re-poll; the real clock unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }

  // The folder's state, made on first use (stale, limit 50); root is rewritten on every call.
  ScmState& sourceControl(const std::string& root);
  ScmState* find(const std::string& root);
  // Closes a folder's state: its reads are cancelled and late results dropped.
  void closeFolder(const std::string& root);
  // The folder the panel works on: the window's shown folder, else its project; empty for none.
  // The window's own string: a caller that switches folders copies it first.
  const std::string& currentFolder() const;

  // ---- panel visibility ----
  bool visible() const { return visible_; }
  base::Status openSCM();
  void hide() { visible_ = false; }
  base::Status openAllSCMChanges();
  base::Status refreshSCM();

  // ---- status worker (status_worker.cpp) ----
  // Starts a status read when the state is stale (or its 5 s re-poll is due); every frame.
  void followSCM(const std::string& root);
  // Points the panel's diff pane at a choice (leaving the editor columns for it).
  void requestSCMReview(const std::string& root, const ScmChoice& choice);
  // Points a state's diff pane (the panel's or a diff tab's) at a choice: a new choice stops the
  // old loader and drops discard previews; an empty one drops the review view; with a repository
  // and a status the review view is made when missing and the loader requested.
  void requestSCMReviewState(const std::string& root, const std::shared_ptr<ScmState>& s,
                             const ScmChoice& choice);
  // Opens a row (Enter, click): headers nothing, folders toggle, "more" reads 50 more commits,
  // commits and files go to the diff pane.
  void chooseSCMRow(const std::string& root, const ScmRow& row);
  // Opens the working path of an entry: a file in the folder's editor, a submodule or folder as
  // the window's folder; the path must pass the session path check first.
  void openSCMEntryPath(const std::string& root, const oskel::git::Entry& entry);
  // Space: stages or unstages the cursor row.
  void toggleSelectedSCMStage(const std::string& root);

  // ---- index staging (staging.cpp) ----
  // The Manager: the window group's one, else the window's own with the store root; null
  // without a store.
  std::shared_ptr<sourcecontrol::Manager> sourceIndexManager();
  // The window's own Manager, made only outside a group; null until asked for.
  const std::shared_ptr<sourcecontrol::Manager>& ownSourceIndex() const { return ownManager_; }
  bool sourceIndexAllowed(const std::string& root);
  void lockSourceIndex(const std::string& root, bool on);
  // Whether a source-control write of any window of the group covers the path.
  bool sourcePathLocked(const std::string& path);
  const std::string& sourceBusyScope() const { return sourceBusyScope_; }
  void runSourceIndex(const std::string& root, bool unstage, bool all, bool undo);
  void applySourceIndex(const std::string& root, bool undo, sourcecontrol::Request request);
  void runSCMRowIndex(const std::string& root, const ScmRow& row);
  bool indexFileCommandAllowed();
  base::Status indexFileCommand(bool unstage);
  base::Status indexAllCommand(bool unstage);

  // ---- commits (commit.cpp) ----
  void prepareSourceCommitMode(const std::string& root, bool stageFirst, bool push);
  void applySourceCommit(const std::string& root, sourcecontrol::CommitPlan plan);
  void sourceCommitFinished(const std::string& root, const std::string& message, bool amend);
  void prepareSourceUndoCommit(const std::string& root);
  void applySourceUndoCommit(const std::string& root, sourcecontrol::UndoCommitPlan plan);
  void loadAmendMessage(const std::string& root);
  // "commit", "commitPush", "amend" or "undo".
  base::Status sourceCommitCommandMode(std::string_view mode);

  // ---- least forms of the second source-control issue (least_forms.cpp) ----
  // Whether the program may change the folder's repository now (pull, branch switch): a known
  // repository that no agent session's folder overlaps and whose whole root the index guard
  // allows (network.cpp).
  bool repositoryWriteAllowed(const std::string& root);
  // Forgets a folder's inline blame: its answer, timer and running query (blame.cpp).
  void invalidateBlame(const std::string& root);
  // Marks every panel of the repository stale after a repository-wide write.
  void refreshRepositoryViews(const std::string& repoRoot);
  // This window's part of it.
  void markRepositoryStale(const std::string& repoRoot);

  // ---- source-control actions ----
  // Cancels and joins the polls and the picker's read (from stopReaders).
  void stopActions();
  // The git metadata poll of the window's current folder; every frame (metadata_watch.cpp).
  void followGitMetadata();
  // The poll state of a folder, or null.
  GitMetadataState* gitMetadata(const std::string& root);
  // Every view of the window that shows the repository catches up with a metadata change. With
  // the poll's stamp of `watched`, the folder `watched` itself is left as it is when its panel's
  // last reading was made under that very stamp.
  void tookGitMetadata(const oskel::git::Repo& repo, bool head, bool refs, const GitMetadata* stamp = nullptr,
                       const std::string& watched = {});
  // Resets the panels whose repository changed from old to now (either may be null).
  void resetGitScopes(const std::string& folder, const oskel::git::Repo* old, const oskel::git::Repo* now);
  // Forgets a folder's source-control state as a whole (repository, status, history, previews).
  void resetSourceControl(ScmState& s);
  // The poll interval: 1.5 s locally, 3 s for a folder on an ssh host.
  static std::chrono::milliseconds metadataInterval(const std::string& folder);

  // "Fetch", "Pull" or "Push" of the current folder's repository as a window job (network.cpp).
  void gitNetwork(std::string_view action);

  // Inline blame (blame.cpp): the text to draw after the caret line of a document of the folder,
  // empty while waiting or for none; a query starts once the caret has rested 350 ms. The text is
  // kept by the window until the next call.
  const std::string& blameLine(const std::string& root, oskel::editor::Document& doc, int64_t line,
                               uint64_t version, bool wanted);
  // The provider a document of the folder gets: blameLine bound to this window and folder.
  oskel::editor::Document::BlameProvider blameProvider(const std::string& root);
  // Installs the folder's provider on a document the column view shows; once per document.
  void bindBlame(const std::string& root, const std::shared_ptr<oskel::editor::Document>& doc);
  // The "git.blame" command: flips the preference and forgets the blame of every window.
  base::Status toggleBlame();
  BlameState* blameState(const std::string& root);
  // Makes the window draw again `after` from now, unless a wake-up is still to come.
  void wakeBlameAfter(const std::string& root, BlameState& b, std::chrono::nanoseconds after);

  // ---- the history's later pages (history_pages.cpp) ----
  // A commit row is built: when its commit was listed without its details, the commit's page is
  // read (once for the state's rows) and its rows made again.
  void askHistoryPage(ScmState& s, const ScmRow& row);

  // ---- history graph (graph_view.cpp) ----
  // Paints one row of the graph into the box at x, y (width unused, height h).
  void paintGraphRow(navo::ui::Painter& p, const GraphRow& row, bool head, float x, float y, float w,
                     float h);
  // The graph cell of a commit row: (min(graph width, 6) - 1) x 10 + 12 wide, 26 high.
  void graphCell(navo::ui::Context& c, const ScmState& s, const ScmRow& row);

  // ---- file revert and group discard (discard.cpp, discard_view.cpp) ----
  // The function that moves an untracked local file to the Trash: the hook a test sets, else the
  // desktop shell's Trash.
  sourcecontrol::TrashFunc scmTrash() const;
  void setSourceTrash(sourcecontrol::TrashFunc trash) { sourceTrash_ = std::move(trash); }
  // Previews reverting the chosen file to its index version (a multi-selection: a group discard).
  void prepareSourceDiscard(const std::string& root);
  // Previews a group discard starting from a row (the selection when the row is in it).
  void prepareSCMDiscardRows(const std::string& root, const ScmRow& row);
  // Applies a previewed file revert, or with undo (and no plan) undoes the latest revert.
  void applySourceDiscard(const std::string& root, std::optional<sourcecontrol::DiscardPlan> plan, bool undo);
  // Applies the previewed group discard; nothing unless plan is still the state's preview.
  void applySCMDiscardBatch(const std::string& root,
                            std::shared_ptr<const sourcecontrol::DiscardBatchPlan> plan);
  // The preview box above the diff pane; nothing without a preview.
  void scmDiscardPreviewView(navo::ui::Context& c, const std::string& root);

  // ---- continue and abort of a paused git operation (continue_op.cpp, continue_view.cpp) ----
  // "git.continue" / "git.abort" availability: the current folder's status shows an operation and
  // the repository may be written.
  bool sourceOperationAllowed();
  void prepareSourceOperation(const std::string& root, bool abort);
  void applySourceOperation(const std::string& root, sourcecontrol::OperationPlan plan);
  void sourceOperationFinished(const std::string& root, const std::string& message,
                               const sourcecontrol::OperationResult& result,
                               const sourcecontrol::OperationPlan& plan);
  // The operation box that replaces the commit box while git is paused.
  void scmOperationView(navo::ui::Context& c, const std::string& root);

  // The branch picker (branch_picker.cpp).
  void openBranchPicker();
  BranchPicker* branchPicker() { return picker_.get(); }
  void closeBranchPicker();
  // Picks row i of the picker's rows (Enter or a click).
  void chooseBranchRow(int i);
  void chooseBranch(const std::string& name, bool create);
  void branchPickerView(navo::ui::Context& c);

  // ---- live diff loader (live_review.cpp) ----
  // The shared handle of a folder's state, made on first use like sourceControl.
  std::shared_ptr<ScmState> stateRef(const std::string& root);
  // Starts the loader of the state's choice, or keeps the one it has for the same choice and
  // repository; a review view is made for the state when it has none.
  void requestLiveSCMState(const std::string& root, const std::shared_ptr<ScmState>& s);
  // Ends the state's loader: its listing, reads and pacing waits are cancelled, late results
  // dropped.
  void stopLive(ScmState& s);
  // The frame step of a state with a loader. viewport: the keys of the files whose rows lie
  // around the review's visible rows (liveViewportKeys); null while the review shows no rows.
  void tickLiveSCMState(const std::string& root, const std::shared_ptr<ScmState>& s,
                        const std::vector<std::string>* viewport);
  // The folder's documents with unsaved edits (version or line ends), absolute paths, sorted.
  std::vector<std::string> liveDirtyFiles(const std::string& root);
  // The folder's open document of a path (same file identity), else null.
  std::shared_ptr<oskel::editor::Document> liveDocument(const std::string& root, const std::string& path);
  // The label of the review of a state's choice.
  static std::string liveReviewLabel(const ScmState& s, const ScmLiveReview& live);

 private:
  void listLiveSCM(const std::string& root, const std::shared_ptr<ScmState>& s);
  void readLiveSCM(const std::string& root, const std::shared_ptr<ScmState>& s, const ScmLiveFilePtr& file);
  ScmLiveToken liveToken(const std::string& root, const ScmLiveReview& live, const ScmLiveFile& file,
                         std::shared_ptr<oskel::editor::Document>* doc);
  void buildLiveReview(ScmState& s, ScmLiveReview& live);
  // Makes the plain pane's lines of the review's accepted model on a task once it is new; true
  // while they are not yet the model's.
  bool followPlainDiff(const std::string& root, const std::shared_ptr<ScmState>& s);
  std::vector<std::shared_ptr<ScmLiveReview>> retiredLive_;  // stopped loaders whose tasks still end

 public:
  // ---- diff tabs (diff_tabs.cpp) ----
  // A new tab of the folder for a choice, with a fresh state; the caller places it.
  std::shared_ptr<DiffTab> makeDiffTab(const std::string& root, const ScmChoice& choice,
                                       const oskel::settings::Tab& saved);
  // The tab a saved record stands for (layout restore, reopening); null when its values are not
  // valid.
  std::shared_ptr<DiffTab> restoreDiffTab(const std::string& root, const oskel::settings::Tab& saved);
  // A second tab showing the same choice (splitting a column).
  std::shared_ptr<DiffTab> copyDiffTab(const DiffTab& tab);
  // Shows the existing tab of the choice (unlocked columns) or opens a new one in the file column.
  std::shared_ptr<DiffTab> openDiffTab(const std::string& root, const ScmChoice& choice);
  void showDiffTab(FileWorkspace& ws, const std::shared_ptr<FileColumn>& col,
                   const std::shared_ptr<DiffTab>& tab);
  // The diff tab in front of the current column, while the editor columns are in front.
  std::shared_ptr<DiffTab> activeDiffTab();
  // The panel is shown with its own diff pane in front.
  bool scmReviewVisible();
  // Whether the folder has an open diff tab.
  bool hasDiffTabs(const std::string& root);
  // The keys of the files whose review rows lie around the visible rows of a state's review
  // view; null while it shows no rows.
  const std::vector<std::string>* reviewViewport(const ScmState& s, std::vector<std::string>& keys);
  // Opens the all-changes tab revealing a row's file (a Merge Changes row opens the working file).
  std::shared_ptr<DiffTab> showSCMChanges(const std::string& root, const ScmRow* row);
  // "Keep diff in editor".
  void keepSCMDiffTab();
  // Applies the saved scroll and caret once; notices position changes and schedules a save.
  void restoreDiffPosition(DiffTab& tab);
  void trackDiffPosition(FileWorkspace& ws, DiffTab& tab);
  // Keeps a tab's state following the folder's panel state and its loader requested.
  void followDiffTab(DiffTab& tab);
  // "inline", "split" or "" (automatic) for the tab's review, and a layout save.
  void setDiffTabLayout(FileWorkspace& ws, DiffTab& tab, const std::string& layout);
  // A diff tab inside its column, every frame while it is in front.
  void diffColumnView(navo::ui::Context& c, FileWorkspace& ws, const std::shared_ptr<DiffTab>& tab);

 private:
  std::map<std::string, int64_t> nextDiff_;  // per folder: the last diff tab id

 public:
  // ---- open changes (open_changes.cpp) ----
  bool openChangesAllowed();
  base::Status openChanges();
  // Carries out the view's pending reveal on the rows it shows (once); the row, or none with
  // "No Git changes for <path>." on the status line.
  std::optional<int64_t> revealReviewPath(SessionView& view, const oskel::review::Model* model,
                                          const oskel::review::Rows& rows);
  // Opens the working file of the review's cursor row at its line.
  void openReviewFile(SessionView& view);
  // The review in front: the panel's own pane, else the active diff tab's.
  SessionViewPtr activeReview();
  // The state whose review view this is: the folder's panel, else an open diff tab's; null.
  ScmState* reviewSCMState(const std::string& root, const SessionView& view);

  // ---- editor change staging (editor_stage.cpp) ----
  // Connects a shown document's change marks to staging and refreshes them.
  void bindEditorChanges(const std::string& root, const std::shared_ptr<oskel::editor::Document>& doc);
  bool editorStageAllowed(const std::string& root, oskel::editor::Document& doc);
  // Stages one hunk of the buffer (as a job); an expanded plan waits as the folder's preview.
  void stageEditorChange(const std::string& root, oskel::editor::Document& doc,
                         const oskel::linediff::Hunk& hunk);
  void confirmEditorStage(const std::string& root);
  void clearEditorStagePreview(const std::string& root);
  const EditorStagePreview* editorStagePreview(const std::string& root) const;
  bool editorStagePending(const std::string& root) const;
  // Every frame: drops the current folder's preview once its buffer, path, view or document
  // changed ("Editor changed; prepare Stage Change again."); whether a preview is still shown.
  bool checkEditorStagePreview();
  // The overlay of the current folder's pending preview.
  void editorStagePreviewView(navo::ui::Context& c);
  void refreshEditorIndexOwner(const std::string& repoRoot);
  oskel::editor::Document* editorChangeTarget();
  bool changeNavigationAllowed();
  base::Status stepChange(int step);
  bool caretChangeAllowed();
  bool caretRevertAllowed();
  bool caretStageAllowed();
  base::Status caretChangeCommand(std::string_view action);

 private:
  struct StageOutcome;
  void editorStageFinished(const std::string& root, const std::shared_ptr<StageOutcome>& out,
                           const std::weak_ptr<oskel::editor::Document>& doc, uint64_t version,
                           const std::string& path, const std::string& marksRoot, bool below);
  std::map<std::string, EditorStagePreview> stagePreviews_;

 public:
  // ---- view (panel_view.cpp, commit_view.cpp) ----
  void scmView(navo::ui::Context& c);
  void scmBody(navo::ui::Context& c, const std::string& root);
  void scmCommitView(navo::ui::Context& c, const std::string& root);

  // ---- test probe (probe.cpp) ----
  // Whether the panel notes the window boxes of its rows and commit message box while drawing
  // (only the program's test probe asks for them; off, drawing records nothing).
  void setRecordBoxes(bool on) { recordBoxes_ = on; }
  // The panel as the program's test probe describes it: shown, folder, status, rows with their
  // boxes, the commit message box.
  base::Json probe();

 private:
  struct ProbeBox {
    std::string key, label;
    int group = 0;
    bool selected = false;
    navo::ui::Rect box;
  };
  bool recordBoxes_ = false;
  std::vector<ProbeBox> probeRows_;
  navo::ui::Rect probeMessage_{};
  std::string probeRoot_;

 private:
  // The result of a status read, handed to the UI thread.
  struct ReadResult;
  void applyRead(const std::string& root, const std::shared_ptr<ReadResult>& r);
  struct PageResult;
  void readHistoryPage(const std::string& root, ScmState& s, int page);
  void applyHistoryPage(const std::string& root, const std::shared_ptr<PageResult>& r);
  // The end of a Commit & Push's push, on the UI thread: the views reread and the status line.
  void finishSourcePush(const std::string& repoRoot, const base::Status& pushed);
  void listRows(navo::ui::Context& c, const std::string& root, ScmState& s);
  // Row i of the folder's visible rows, built into the list (also late, by the layout).
  void listRow(ScmState& s, int i);
  // The list's actions, run after the build pass on the folder the list was last built for:
  // the cursor moved by step, and a click on row i with modifier bits (Shift 1, Ctrl 2).
  void moveListCursor(int step);
  void clickListRow(int i, int mods);
  std::string listRoot_;
  std::string panelKeyRoot_, panelKey_;  // the panel element's key and the folder it is for
  // The panel's texts made every frame (header, folder line, a row's text and accessible label,
  // the commit box's key), in buffers kept so that an idle frame allocates nothing for them.
  std::string panelTitle_, panelFolderLine_, rowText_, rowLabel_, commitKey_;
  // The graph cells of the list's current build, in build order: what each cell's paint function
  // paints (listRows empties it as a build starts; its capacity stays). The scratch strokes and
  // path of a painted row.
  struct GraphCellPaint {
    std::shared_ptr<const std::vector<GraphRow>> graph;
    int index = 0;
    bool head = false;
  };
  std::vector<GraphCellPaint> graphCells_;
  std::vector<GraphStroke> graphStrokes_;
  GraphPaint graphPaint_;
  void diffPane(navo::ui::Context& c, const std::string& root, ScmState& s);
  std::chrono::steady_clock::time_point now();

  Application& app_;
  base::Clock* clock_ = nullptr;
  bool visible_ = false;
  std::string sourceBusyScope_;
  std::shared_ptr<sourcecontrol::Manager> ownManager_;
  // What the documents' change marks post their results through: this window until stopReaders
  // closes it. Marks tasks may end while a document goes, after the window's post queue has gone;
  // a closed gate drops their results instead of reaching it.
  struct PostGate {
    std::mutex mu;
    Application* app = nullptr;
  };
  std::shared_ptr<PostGate> postGate_ = std::make_shared<PostGate>();
  std::function<void(std::function<void()>)> marksPost_;  // posts through postGate_
  // ---- source-control actions: window state ----
  std::map<std::string, std::unique_ptr<GitMetadataState>> metadata_;  // per watched folder's root
  std::shared_ptr<BranchPicker> picker_;
  std::map<std::string, std::unique_ptr<BlameState>> blame_;  // per folder root
  std::jthread pickerRead_;
  sourcecontrol::TrashFunc sourceTrash_;  // a test's Trash; empty: the shell's
  // Per folder root: the documents that have its blame provider.
  std::map<std::string, std::vector<std::weak_ptr<oskel::editor::Document>>> blameBound_;
  // Last, so the states' readers are joined before anything else goes.
  std::map<std::string, std::shared_ptr<ScmState>> states_;
  // The state whose row list the window built last: the window's elements keep pointers to that
  // list until they are built again, so a closed folder's state outlives its close until the list
  // is built for another folder or the window goes.
  std::shared_ptr<ScmState> listOwner_;
};

}  // namespace pelko
