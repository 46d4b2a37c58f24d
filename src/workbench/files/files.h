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
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/menu.h"
#include "oskel/imageview/imageview.h"
#include "oskel/theme/theme.h"
#include "oskel/workspace/path_index.h"
#include "oskel/workspace/workspace.h"
#include "workbench/files/explorer_copy.h"
#include "workbench/files/filedrop.h"
#include "workbench/files/fileops.h"
#include "workbench/files/workspace.h"
#include "workbench/sessions/session_view.h"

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

// The progress of a running copy beside its cancel button: the share done in whole percent
// ("42%", at most 100%) while the total is known, else the bytes carried ("512 B"), else empty.
std::string copyProgressText(int64_t done, int64_t total);

// The toolbar's elements for a column body of the width (0 without a column) and a document path,
// in order: "⋯", then "Find", "Comment" and "Replace" at 300 or more, the preview toggle, "Save".
std::vector<std::string> documentToolbarItems(float bodyWidth, std::string_view path);
// The same choice as flags, which the toolbar reads every frame without allocating.
struct DocumentToolbarShown {
  bool find = false, comment = false, replace = false, markdown = false, svg = false;
};
DocumentToolbarShown documentToolbarShown(float bodyWidth, std::string_view path);

// Whether an explorer drop copies rather than moves: Ctrl held when the pointer was released.
bool explorerDropCopies(navo::ui::Modifiers mods);

// The decoded-image budget of a folder (width x height x 4 bytes per held image).
inline constexpr int64_t kImageCacheBudget = 134217728;
int64_t decodedImageBytes(const FileWorkspace& ws);
// Releases held images, least recently selected first, sparing every column's front image and the
// active image, until the folder fits the budget or only spared images remain.
void trimImageCache(FileWorkspace& ws);
// Records a selection of an image tab: the folder's image clock moves on and the tab is active.
void noteImageSelected(FileWorkspace& ws, const ImagePtr& image);

// One running file-open batch of a folder: the paths still to open, in order, and where and how
// their tabs go.
struct FileOpenBatch {
  std::vector<std::string> paths;  // not yet taken
  ColumnPtr column;                // the target column; none: a new last column for the first file
  ColumnPtr origin;                // the column whose front tab decides whether tabs still come to the front
  ColumnTab expected;              // the tab that should be in front of origin
  int64_t at = 0;                  // the strip position of the next tab
  int beside = 0;                  // -1, +1: a new column left or right of column
  bool focus = true;               // tabs are still activated
  std::vector<std::string> folders;  // dropped folders, opened as projects at the end
  bool allowFolders = false;
  bool internal = false;  // the paths come from this folder's explorer or search results
  std::optional<SearchDropSelection> selection;
  int64_t line = 0, col = 0;  // caret position in the opened document; line 0: none
};

class Files {
 public:
  explicit Files(Application& app) : app_(app) { notifier_->app = &app; }
  // Joins the background tasks still running; their posts then find no window state to touch.
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // ---- workspaces and roots ----
  // The window's loose-files key: kLooseFilesKey, then ":" and the frame id above frame 1. Kept
  // made (it is longer than a string holds in place): the loose files are looked up every frame.
  const std::string& looseID() const { return looseID_; }
  void setNativeFrameID(int64_t id);
  // The root key shown now: the selected session's worktree, else the project, else looseID().
  std::string fileRoot();
  // The selected session's worktree, else the project; null for the loose files.
  const std::string* shownRoot() const;
  // The workspace of the current root key, made on first use; null for an empty key.
  FileWorkspace* fileSpace();
  // The workspace of a root key, made on first use (without showing it).
  FileWorkspace& workspace(const std::string& root);
  // The workspace of a root key if the window has one (closed or not); null otherwise.
  FileWorkspace* find(const std::string& root);
  const FileWorkspace* find(const std::string& root) const;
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
  bool hasLooseFiles() const;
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
  // The ranked matches of the current query in the current workspace (at most 40), valid until
  // the next call.
  const std::vector<oskel::workspace::Match>& quickMatches(FileWorkspace& ws);
  // How many paths the last ranking scanned: the index's size for a key that scans it whole.
  size_t quickScanned() const { return quickRanking_.ranker.scanned(); }
  // Down and Up in the list of n matches.
  void quickNext(size_t n);
  void quickPrevious();
  // Enter: a line target jumps in the active document, otherwise the selected match opens.
  void quickSubmit();
  // Opens the match at a position of the current list; out of range does nothing.
  void openQuickMatch(int64_t position);
  void quickView(navo::ui::Context& c);
  // One row of the list: the match at position i of the last ranking.
  void quickRow(navo::ui::Context& c, FileWorkspace& ws, int i);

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

  // ---- explorer file actions ----
  // The pending prompt, or none.
  const std::optional<FilePrompt>& filePrompt() const { return prompt_; }
  FilePrompt* prompt() { return prompt_ ? &*prompt_ : nullptr; }
  // Opens the prompt of an action about path (empty for New file and New folder) with the value
  // prefilled; false (nothing opened) while the window is busy or the workspace is missing or
  // closed. The value defaults to the path relative to the root.
  bool askFileAction(FileWorkspace* ws, std::string_view action, std::string_view path,
                     std::optional<std::string> value = std::nullopt);
  // The first guard that refuses the prompt's action, or none.
  std::optional<base::Error> fileActionAllowed(const FilePrompt& prompt);
  // Confirms the prompt: checks, then runs the action as the window's job.
  void runFileAction();
  // Documents and image tabs at or below oldPath follow it to newPath with their unsaved text.
  void filesRenamed(FileWorkspace& ws, const std::string& oldPath, const std::string& newPath);
  // Closes the prompt without acting.
  void cancelFileOperation();
  // "Back to path": the pending overwrite plan is dropped.
  void backToPath();
  // The explorer's context menu of an entry.
  void fileMenu(navo::ui::Menu& menu, FileWorkspace& ws, const std::string& path);
  // Draws the prompt over the window while one is pending.
  void filePromptView(navo::ui::Context& c);
  // How a local entry goes to the system trash: the framework's trash unless a test injects one.
  using Trash = std::function<base::Status(const std::string&)>;
  void setTrash(Trash trash) { trash_ = std::move(trash); }
  // Sets or clears the lock of a root for an explorer action or copy: saves, closes and checks of
  // its documents wait, and they are read-only meanwhile.
  void lockFileRoot(const std::string& root);

  // ---- explorer clipboard and copies ----
  // Puts paths on the clipboard: a file list for local paths; with a remote location among them,
  // the host paths as text, remembered process-wide with the full list.
  void copyFiles(const std::vector<std::string>& paths);
  // The file paths the clipboard offers: its file list, else the remembered remote copy while the
  // clipboard still holds exactly its text; else none.
  std::vector<std::string> clipboardSources();
  // The explorer's selected entry, or empty.
  std::string explorerSelection();
  // The explorer's "copy" and "paste" edit commands; false for every other event.
  bool explorerInput(navo::ui::InputEvent& ev);
  // Copies (uploads, downloads) the sources into a folder of the current workspace as the
  // window's job, after checking the destination and every source name.
  void copyPathsInto(FileWorkspace* ws, const std::vector<std::string>& sources,
                     const std::string& destination, bool download = false);
  // The clipboard the explorer uses; the window's services unless a test injects one.
  void setClipboard(ClipboardAccess access) { clipboard_ = std::move(access); }

  // ---- drops and drags ----
  // Opens paths one at a time into a column: at is the strip position of the first tab, beside
  // -1 or +1 opens a new column left or right of the column. One batch per folder at a time.
  void beginFileBatch(FileWorkspace* ws, const std::vector<std::string>& paths, const ColumnPtr& column,
                      int64_t at, int beside, bool allowFolders, bool internal,
                      std::optional<SearchDropSelection> selection, int64_t line, int64_t col);
  // Selects a dragged search match in the document opened for it, or says the result changed and
  // runs the folder's search again.
  void selectSearchDrop(FileWorkspace& ws, const DocumentPtr& doc, const SearchDropSelection& sel);
  // beginFileBatch for system files and dialogs: folders allowed, not internal, no position.
  void openFileBatch(FileWorkspace* ws, const std::vector<std::string>& paths, const ColumnPtr& column,
                     int64_t at, int beside);
  // Makes the element a target for files dropped from the system on a column (or the editor area
  // of a folder without one): they open one past the column's front tab. Returns whether system
  // files hover over the element now.
  bool takeColumnFiles(navo::ui::Element el, FileWorkspace& ws, const ColumnPtr& column);
  // Dropped system files for a column: pasted into the terminal in front when beside is 0, else
  // opened by a batch after the frame.
  void queueColumnFileDrop(FileWorkspace& ws, const ColumnPtr& column, std::vector<std::string> paths,
                           int64_t at, int beside);
  // Dropped system files for a terminal view: pasted after the frame while the folder is still
  // shown and the view still runs the same terminal of the same launch.
  void queueTerminalFileDrop(FileWorkspace& ws, const SessionViewPtr& view, std::vector<std::string> paths);
  // Pastes dropped paths into a running terminal of this window: an ssh terminal uploads them
  // first; a local one receives them quoted.
  void pasteDroppedPaths(const SessionViewPtr& view, const std::vector<std::string>& paths);
  // Makes an explorer row (or the list, for the root) a target for system files: they are copied
  // into dir. Returns whether files hover over it. With parentOf, dir is a file's path and the
  // files go into its folder, found only once something is dropped (the same in the next one).
  bool takeExplorerFiles(navo::ui::Element el, FileWorkspace& ws, const std::string& dir,
                         bool parentOf = false);
  // Makes an explorer row (or the list, for the root) a target for workspace files dragged inside
  // the explorer: the entry moves into dir, or is copied there while the copy modifier is held.
  void takeExplorerFileDrag(navo::ui::Context& c, navo::ui::Element el, FileWorkspace& ws,
                            const std::string& dir, bool parentOf = false);
  // Carries out such a drop after the frame: nothing unless the drag is still valid for the
  // folder shown now and dir lies inside its root; a copy goes through copyPathsInto (a taken
  // name gets " copy"), a move through moveExplorerEntry. Dropped on its own folder a move does
  // nothing.
  void dropOnExplorer(FileWorkspace& ws, const FileDrag& drag, const std::string& dir, bool copy);
  // Moves an entry of the folder into dir as the window's job, after the guards of a rename: never
  // over an existing name, never a link, never a folder into itself; open documents and image
  // tabs follow it with their unsaved text.
  void moveExplorerEntry(FileWorkspace& ws, const std::string& path, const std::string& dir);
  // The terminal view in front of a column, or none.
  static SessionViewPtr frontTerminal(const ColumnPtr& column);

  // Whether a workspace file drag may land in the folder: the very workspace it came from, open,
  // and the path inside its root (not the root, not under ".git").
  static bool validWorkspaceFileDrag(const FileWorkspace& ws, const FileDrag& drag);
  // An explorer file row (its number in explorerRowPaths) as a drag source of its file: the payload
  // is made when a drag starts, for the row's workspace then.
  void dragExplorerFile(navo::ui::Element el, uint64_t row);
  // The workspace and path of an explorer row's number; a null workspace once the row is gone.
  std::pair<FileWorkspace*, const std::string*> explorerRow(uint64_t row);
  // Makes the element a drag source of a workspace file (with a search match to select, or none).
  void dragWorkspaceFile(navo::ui::Element el, FileWorkspace& ws, const std::string& path,
                         std::optional<SearchDropSelection> selection);
  // Makes the element a drop target for workspace file drags: at and beside as for a batch;
  // toTerminal lets a terminal in front of the column take the drop.
  void takeWorkspaceFileDrop(navo::ui::Element el, FileWorkspace& ws, const ColumnPtr& column, int64_t at,
                             int beside, bool toTerminal);
  // Carries out a workspace file drop after the frame.
  void dropWorkspaceFile(FileWorkspace& target, const FileDrag& drag, const ColumnPtr& column, int64_t at,
                         int beside, bool toTerminal);
  // A workspace file dropped on a terminal view: its quoted path is pasted after the frame when
  // nothing changed meanwhile.
  void queueWorkspaceTerminalDrop(FileWorkspace& target, const SessionViewPtr& view, const FileDrag& drag);

  // ---- image tabs ----
  // Opens an image tab in the image column, or selects and reloads the one showing the path; a
  // non-empty read root reads a file outside the folder against it. A preview open (a single
  // click) becomes the column's preview tab once its first decode succeeds; a newer click or a
  // failed decode closes it instead.
  void openImageRoot(FileWorkspace& ws, const std::string& path, const std::string& readRoot,
                     bool preview = false);
  // Shows and activates an image tab.
  void selectImage(FileWorkspace& ws, const ImagePtr& image);
  // Starts a decode, or marks one more (again) or a wait for a free slot (pending).
  void loadImage(FileWorkspace& ws, const ImagePtr& image);
  // Removes an image tab from the folder and every column; a running decode is then ignored.
  void closeImage(FileWorkspace& ws, const ImagePtr& image);
  // A copy of the tab, sharing its picture, in a new column right of the current one.
  void splitImageRight(FileWorkspace& ws, const ImagePtr& image);
  // The body of an image tab: its toolbar, then the viewer or what keeps it from showing.
  void imageView(navo::ui::Context& c, FileWorkspace& ws, const ImagePtr& image);

  // ---- document toolbar and breadcrumbs ----
  // The path label and the scope crumbs around the caret; each crumb jumps to its scope.
  void documentBreadcrumbs(navo::ui::Context& c, FileWorkspace& ws, const ColumnPtr& column,
                           const DocumentPtr& doc, const std::string& label);
  // "⋯" with its menu, Find, Comment and Replace in a column at least 300 wide, the preview toggle
  // of a Markdown or SVG document, and Save.
  void documentToolbarActions(navo::ui::Context& c, FileWorkspace& ws, const ColumnPtr& column,
                              const DocumentPtr& doc);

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
  std::string looseID_{kLooseFilesKey};
  std::map<std::string, std::unique_ptr<FileWorkspace>> files_;
  uint64_t explorerRows_ = 0;  // the last explorer row number given (FileWorkspace::explorerRowIDs)
  std::string fileBusyRoot_, hunkBusyRoot_;
  int64_t inFlight_ = 0;  // background opens, saves and checks not yet completed
  std::optional<FilePrompt> prompt_;
  std::optional<ClipboardAccess> clipboard_;
  // The last Quick Open ranking and what it was made from.
  struct QuickRanking {
    const FileWorkspace* workspace = nullptr;
    std::string root;
    uint64_t version = 0;
    size_t size = 0;
    std::string query;
    oskel::workspace::PathRanker ranker;  // holds the matches and what the next key narrows
  };
  QuickRanking quickRanking_;
  // The Quick Open list's view position, and the selection it last brought into view.
  navo::ui::ListState quickList_;
  int quickListSelection_ = -1;
  void finishImageLoad(const std::string& root, const ImagePtr& image, int64_t generation,
                       base::Result<oskel::imageview::Image> result);
  // Whether the keyboard is in the explorer tree or the search result list, where previews keep it.
  bool previewListFocused();
  // Takes the focus requests of a finished preview away from the columns and gives it to the tree.
  void keepExplorerFocus(FileWorkspace& ws);
  void nextBatchFile(const std::string& root, const std::shared_ptr<FileOpenBatch>& batch);
  void attachBatchFile(FileWorkspace& ws, FileOpenBatch& batch, DocumentPtr doc, ImagePtr image);
  void keepBatchFocus(FileWorkspace& ws, FileOpenBatch& batch);
  ClipboardAccess clipboard();
  void finishCopy(const std::string& root, const std::string& destination, bool download,
                  const std::shared_ptr<oskel::remote::Progress>& progress,
                  const oskel::remote::Created& copied, const base::Status& st);
  Trash trash_;
  // Runs a checked file action as the window's job with the root locked; the outcome comes back
  // to finishFileAction.
  void startFileAction(const FilePrompt& asked, FileActionRequest req);
  void finishFileAction(const FilePrompt& asked, FileActionOutcome out);
  // The explorer's chosen path of this frame and whether it opens as a kept tab.
  std::optional<std::pair<std::string, bool>> chosen_;
  // fileView's copy of the shown root and the keys it makes of it, written over each frame.
  std::string viewRoot_, viewKey_;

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
