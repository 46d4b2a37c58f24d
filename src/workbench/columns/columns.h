// The editor columns of a logical window: the column model and its locks, the column view with
// its mixed tab strips, the per-folder layout and the closed-tab stack. The window's folders and
// their documents are held here in a least form until the files topic brings its workspaces.
//
// Sections: folders | column model | strip operations | documents (least forms) | layout |
// closed tabs | views.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "navo/ui/element/element.h"
#include "navo/ui/widgets/menu.h"
#include "workbench/columns/folder.h"
#include "workbench/columns/layout_path.h"
#include "workbench/files/workspace.h"

namespace pelko {

class Application;
struct SharedColors;
}  // namespace pelko
namespace oskel::theme {
struct Palette;
}  // namespace oskel::theme
namespace pelko {

// The files topic owns the folder workspaces; the columns keep their name for it.
using FolderWorkspace = FileWorkspace;

struct FileDrag;
// The payload of a tab drag: the folder (by root) and the dragged tab; for a workspace file dragged
// from the explorer or the search results, an empty tab and the file.
struct TabDrag {
  std::string root;
  ColumnTab tab;
  std::shared_ptr<const FileDrag> file;
};

// One file read by a restore.
struct RestoredFile {
  std::string path;
  DocumentPtr doc;
  ImagePtr image;
  std::optional<base::Error> err;
};

// What a restore hands to the UI thread.
struct RestoreResult {
  uint64_t generation = 0;
  std::stop_source stop;
  std::map<std::string, RestoredFile> files;
  std::vector<std::string> expanded;  // kept expanded folders, absolute
  size_t requested = 0;
  oskel::settings::Session record;  // the private copy
};

// The decoded size of an image file's bytes (PNG header), 0 x 0 when unknown. least form: the
// image decoder of the files topic.
std::pair<int64_t, int64_t> imageSize(std::string_view bytes);
inline constexpr int64_t kRestoreImageBudget = 134217728;

inline constexpr size_t kMaxColumns = 8;
inline constexpr size_t kClosedTabs = 30;
inline constexpr auto kLayoutDelay = std::chrono::milliseconds(250);

class Columns {
 public:
  explicit Columns(Application& app) : app_(app) {}
  // Stops the running restores' readers and waits for them.
  ~Columns();
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;

  // ---- folders (the files topic owns the workspaces) ----
  // The folder workspace of a root, made on first use; it becomes the window's shown root.
  FolderWorkspace& openFolder(const std::string& root);
  // The window's current folder when its workspace exists, or null.
  FolderWorkspace* fileSpace();
  // Every folder workspace of the window, closed ones included, in root order.
  std::vector<FolderWorkspace*> folders();
  // The folder workspace of a root when one was made, else null.
  FolderWorkspace* findFolder(const std::string& root);
  // Closes the folder of a root and forgets it: the next openFolder makes a fresh workspace.
  void dropFolder(const std::string& root);
  // Closes a folder in the files topic's order.
  void closeFolder(FolderWorkspace& ws);
  // The clock that times layout saves; the real clock unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }
  // Calls fn for every folder workspace of the window, in root order.
  template <typename F>
  void eachFolder(F&& fn) {
    for (FolderWorkspace* ws : folders()) fn(*ws);
  }
  // Whether the current folder shows any column tab or open document.
  bool hasTabs();
  // Whether the main area shows the editor columns: the folder has tabs, or its saved layout is
  // restoring or kept (whose banner shows there). Starts the folder's restore once.
  bool showsEditor();

  // ---- column model ----
  ColumnPtr fileOpenColumn(FolderWorkspace& ws);
  // The column a file or image open targets: the file-open column, else a new first column that
  // holds the folder's open documents.
  ColumnPtr imageOpenColumn(FolderWorkspace& ws);
  void toggleColumnLock(FolderWorkspace& ws, const ColumnPtr& col);
  void toggleActiveColumnLock();
  void activateColumn(FolderWorkspace& ws, const ColumnPtr& col, bool focus);
  DocumentPtr showDocument(FolderWorkspace& ws, const DocumentPtr& doc);
  DocumentPtr showDocumentIn(FolderWorkspace& ws, ColumnPtr col, const DocumentPtr& doc, bool focus);
  void splitFileRight();
  void focusFileColumn(int delta);
  void moveFileTab(int delta);
  void releaseColumnView(FolderWorkspace& ws, const ColumnPtr& col, const DocumentPtr& doc);
  // A resize handle's drag of dx pixels between column index and the next, whose widths are a and
  // b: nothing at a + b <= 160; the new width stays 80 from either edge; the weights keep their sum.
  void resizeColumns(FolderWorkspace& ws, size_t index, float a, float b, float dx);

  // ---- strip operations ----
  void activateMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  void closeMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  void keepPreviewTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  // Moves a tab from wherever it is in the folder into the column at a strip position and makes
  // it current there; a preview tab moved to another column is kept. False when nothing moved.
  bool dropMixedTab(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab, int64_t position);
  // The strip label of a tab in its column: "▸ " for the active tab, then "● " for a dirty
  // document or a terminal asking for attention, then the name.
  static std::string stripLabel(FileColumn& col, const ColumnTab& tab);
  // Brings the column's strip cache up to its tabs: an entry is made again only for a tab that
  // changed place or whose texts changed (path, terminal name, dirty mark, attention, front,
  // preview); an unchanged strip is checked without allocating.
  static void refreshStrip(FileColumn& col);
  // Adds a terminal to the folder's file column (or the first column) and brings it to the front.
  void addTerminalTab(FolderWorkspace& ws, const TerminalPtr& term, ColumnPtr col = nullptr);
  // Adds an image tab to the file column and brings it to the front.
  void addImageTab(FolderWorkspace& ws, const ImagePtr& image, ColumnPtr col = nullptr);
  // Adds a diff tab to a column and brings it to the front.
  void addDiffTab(FolderWorkspace& ws, const DiffPtr& diff, ColumnPtr col = nullptr);
  // Whether a terminal tab was being dragged in the previous frame; marks one dragged in this
  // frame (the bottom panel's tabs).
  bool tabDraggingTerminal() const { return tabDragging_ && tabDraggingTerminal_; }
  void noteTerminalTabDrag() { tabDragNow_ = tabDragTerminalNow_ = true; }
  // Marks a workspace file dragged in this frame (explorer rows, search results); whether one was
  // dragged in the previous frame.
  void noteFileDrag() { tabDragNow_ = tabDragFileNow_ = true; }
  bool tabDraggingFile() const { return tabDragging_ && tabDraggingFile_; }
  // Agent terminals closed from a column go back to the bottom panel; least form of the panel.
  const std::vector<TerminalPtr>& panelTerminals() const { return panel_; }

  // ---- tab menu and batched close ----
  struct TabMenuItem {
    std::string label;  // English; empty for a separator
    bool enabled = true;
    bool activates = false;  // the tab is activated before the action runs
    std::function<void(const ColumnPtr&)> action;
  };
  // The items of a tab's context menu, in order, with their enabling rules.
  std::vector<TabMenuItem> tabMenuItems(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  void mixedTabMenu(navo::ui::Menu& menu, FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  void tabColumnMenu(navo::ui::Menu& menu, FolderWorkspace& ws, const ColumnPtr& col);
  // Queues a tab action that runs only while the folder is shown and a column holds the tab.
  void postTabAction(FolderWorkspace& ws, const ColumnTab& tab, bool activate,
                     std::function<void(const ColumnPtr&)> action);
  void closeOtherTabs(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab);
  void startTabClose(FolderWorkspace& ws, const ColumnPtr& col);
  void advanceTabClose(FolderWorkspace& ws);
  void finishPendingTabClose(FolderWorkspace& ws);
  // Shows a path of the folder in its explorer: its folders upward are opened.
  void revealTabFile(FolderWorkspace& ws, const std::string& path);
  // The text "Copy Path" writes: for a remote location the host path, else the path.
  static std::string copyPathText(const std::string& path);

  // ---- tab drag and drop ----
  // Whether a dragged tab may be dropped in the folder now.
  bool validTabDrop(FolderWorkspace& ws, const ColumnTab& tab);
  // The side and middle widths of a column's drop zones: side min(W / 4, 140).
  static std::pair<float, float> dropZoneWidths(float width);
  // A tab drag dropped on a column's zone (-1 left, 0 middle, 1 right), as the posted step runs it.
  void dropOnZone(FolderWorkspace& ws, const ColumnPtr& col, const TabDrag& drag, int side);
  // A tab drag dropped on a strip: before the target tab, or at the end without one.
  void dropOnStrip(FolderWorkspace& ws, const ColumnPtr& col, const TabDrag& drag, const ColumnTab& before);
  // A terminal tab dropped on the editor area of a folder without columns makes the first column.
  void dropOnEmptyArea(FolderWorkspace& ws, const TabDrag& drag);
  // The drop zones over a column's body while a tab is dragged.
  void mixedDropZones(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col);

  // ---- documents (least forms of the files topic) ----
  // Opens a file of the folder (or shows its open document) in the file column.
  base::Result<DocumentPtr> openFile(FolderWorkspace& ws, const std::string& path);
  // A new "Untitled-N" document in the file column.
  DocumentPtr newUntitled(FolderWorkspace& ws);
  // Closes one view: an unsaved last view waits for the user's choice (pendingClose). The document
  // is taken by value: callers pass fields the close itself resets (the folder's active document, a
  // tab of the column), and a reference to one of those would dangle halfway through.
  void closeFile(FolderWorkspace& ws, DocumentPtr doc);
  base::Status saveFile(FolderWorkspace& ws, const DocumentPtr& doc);
  // Drops the buffer's edits and closes all its views (the document by value, as for closeFile).
  void discardFile(FolderWorkspace& ws, DocumentPtr doc);

  // ---- preview tabs and auto save ----
  // Records a preview open of a path in a column, or marks a pending one of the same path kept.
  std::shared_ptr<PreviewOpen> beginPreviewOpen(const ColumnPtr& col, const std::string& path, bool preview);
  // Completes an open that placed its tab in the column, as a preview or kept.
  void finishPreviewOpen(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab,
                         const std::shared_ptr<PreviewOpen>& pending);
  // Keeps every preview document that must not be replaced (unsaved, or a close waits).
  void keepEditedPreviews(FolderWorkspace& ws);
  // Opens a file of the folder as the file column's preview (single click) or kept (double
  // click), the explorer's open path in a least form: begin, open, finish.
  base::Result<DocumentPtr> openFilePreview(FolderWorkspace& ws, const std::string& path, bool preview);
  // Saves one document when auto save allows it; a busy window retries 300 ms later.
  void autoSaveDoc(FolderWorkspace& ws, const DocumentPtr& doc);
  // Per-frame auto-save bookkeeping: every change restarts the one-second wait.
  void autoSaveTick();
  // Auto save of every open document of every folder.
  void autoSaveAll();

  // ---- untitled saves and file dialogs ----
  // The explorer's "Save as" prompt for a document. least form: the files topic owns the prompt.
  struct FilePrompt {
    std::string root;  // its folder
    std::string action;
    DocumentPtr doc;
    std::string err;
  };
  const std::optional<FilePrompt>& filePrompt() const { return prompt_; }
  void askDocumentSaveAs(FolderWorkspace& ws, const DocumentPtr& doc);
  void queueUntitledSave(FolderWorkspace& ws, const DocumentPtr& doc);
  // Asks "Save as" for the first queued untitled document still without a path; every frame.
  void advanceUntitledSaves();
  // Closes the prompt; a "Save as" of an untitled document empties the whole queue.
  void cancelFileOperation();
  // The prompt's answer: the document is written to the absolute local path and takes it.
  base::Status answerSaveAs(const std::string& path);
  // Saves every unsaved document of the current folder; untitled ones ask for paths in turn.
  void saveAll();
  // The open-files dialog ("file.open"): chosen paths open in the file column. The dialog is a
  // replaceable function; without one it answers "not supported on this platform".
  using OpenDialog = std::function<base::Result<std::vector<std::string>>(const std::string& defaultPath)>;
  void setOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  void chooseLocalFiles();

  // ---- layout ----
  FileLayout& layoutState(FolderWorkspace& ws);
  void bindLayoutView(FolderWorkspace& ws, const DocumentPtr& doc);
  void scheduleFileLayout(FolderWorkspace& ws);
  // Saves the folder's layout now: the state file is written before it returns.
  void persistFileLayout(FolderWorkspace& ws);
  // The same save with the write handed to the settings' state writer, so that the file's flush
  // to the disk does not hold up the UI thread; its outcome comes back through the window's main
  // queue (fileLayoutWritten). The debounced saves take this way.
  void persistFileLayoutLater(FolderWorkspace& ws);
  // The stored form of the present arrangement.
  oskel::settings::Session snapshotFileLayout(FolderWorkspace& ws);
  // Saves every folder whose debounce deadline has passed; run once a frame.
  void tickLayouts();

  // ---- layout restore ----
  // Starts the restore of the folder's saved layout once: files are read off the UI thread and
  // the result is applied by a later tickLayouts.
  void beginFileLayout(FolderWorkspace& ws);
  // Builds the columns and tabs from a restore's result.
  void applyFileLayout(FolderWorkspace& ws, RestoreResult& result);
  // Abandons a running restore; the layout is kept when a saved layout exists.
  void cancelLayoutRestore(FolderWorkspace& ws);
  // The banner above the columns while restoring or kept.
  void fileLayoutBanner(navo::ui::Context& c, FolderWorkspace& ws);
  // Waits for the running restore readers to finish (their results wait for tickLayouts).
  void waitRestores();

  // ---- closed tabs ----
  void rememberClosedFile(FolderWorkspace& ws, const ColumnTab& tab);
  // Reopens the newest closed tab that can still be opened; "Reopen: " and the last error when none.
  void reopenClosedTab();

  // What the program's test probe shows of the window's folders: per folder its columns with their
  // tabs, the current column, the layout state and the closed-stack size.
  base::Json probe();
  // Whether the views note the window boxes of columns, resize handles and tabs while drawing
  // (for the probe); off by default, so an unchanged frame does no bookkeeping for it.
  void setRecordBoxes(bool on) { recordBoxes_ = on; }

  // ---- views ----
  void fileColumnsView(navo::ui::Context& c, FolderWorkspace& ws);
  void editorColumnView(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col);
  void mixedTabStrip(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col);
  // Per-frame work of the window, whatever the main area shows: drag flags, auto saves, layout
  // saves and restore results, and a frame asked for when the next of them is due.
  void frame(navo::ui::Context& c);
  // The main area's columns of the current folder.
  void view(navo::ui::Context& c);

 private:
  ColumnPtr newColumn(FolderWorkspace& ws, float weight);
  ColumnPtr firstColumnOfDocs(FolderWorkspace& ws);
  // By value: it resets the folder's active and pending documents, which callers may have passed.
  void forgetDocument(FolderWorkspace& ws, DocumentPtr doc);
  void documentBody(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col, const DocumentPtr& doc);
  void tabBody(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col);
  // A strip callback's reference to its tab: the column's id in the drawn folder and the tab's
  // index in the strip cache. With this, a callback's capture is 16 bytes, which std::function
  // holds without allocating.
  struct StripRef {
    static constexpr uint32_t kNoTab = UINT32_MAX;
    uint32_t column = 0;
    uint32_t index = kNoTab;
  };
  struct StripHit {
    FolderWorkspace* ws = nullptr;
    ColumnPtr column;
    ColumnTab tab;
  };
  // The folder, column and tab a strip callback stands for; no folder when they are gone.
  StripHit stripHit(StripRef ref);
  // One strip tab: its button, drag, drop and menu, and its close button.
  void stripTab(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& column, size_t i,
                const oskel::theme::Palette& pal, const SharedColors& col);
  // Scrolls the strip so that a front tab that changed since the last frame is in view.
  static void revealFrontTab(StripCache& sc, float viewW);
  void splitColumnRight(FolderWorkspace& ws, const ColumnPtr& column);
  // The view's translated texts, made again only when the menu language changes.
  struct ViewTexts {
    std::string locale;
    std::string tabBar, editorTabs, lock, unlock, split, resize, columnFormat, documentToolbar;
  };
  const ViewTexts& viewTexts();
  // The toolbar's name of a document: its path relative to the folder, else its path or name;
  // kept in the column while the path and root stay.
  static const std::string& documentLabel(FolderWorkspace& ws, FileColumn* column,
                                          const oskel::editor::Document& doc);
  // "Editor column N" in the menu language, kept in the column.
  static const std::string& columnLabel(FileColumn& column, const ViewTexts& texts);
  std::chrono::steady_clock::time_point now();
  // A save's steps before the write: the folder's record replaced from the snapshot. False when
  // no save is due; else `previous` holds the record before (none when the folder had none) and
  // `install` the number of the record put in (FileLayout::installs).
  bool installFileLayout(FolderWorkspace& ws, std::optional<oskel::settings::Session>& previous,
                         uint64_t& install);
  // A write's failure: the record before goes back unless a later save put another one in.
  void restoreFileLayout(const std::string& root, bool latest,
                         std::optional<oskel::settings::Session>& previous, const base::Error& why);
  // The outcome of a handed write (its record's number and the save version after it), on the UI
  // thread.
  void fileLayoutWritten(const std::string& root, uint64_t install, uint64_t version, const base::Status& st);
  bool reopenOne(FolderWorkspace& ws, const ClosedFile& entry, std::string& err);

  // Results of restores, handed from the reader threads to the UI thread; guarded by restoreMu_.
  std::mutex restoreMu_;
  std::vector<std::pair<std::string, std::shared_ptr<RestoreResult>>> restoreInbox_;

  Application& app_;
  base::Clock* clock_ = nullptr;
  int64_t nextUntitled_ = 0;
  std::vector<TerminalPtr> panel_;
  int64_t shellCount_ = 0;
  std::optional<FilePrompt> prompt_;
  struct UntitledSave {
    std::string root;
    DocumentPtr doc;
  };
  std::vector<UntitledSave> untitledSaves_;
  OpenDialog openDialog_;
  // The window's drag flags: "now" is set while a tab is dragged in this frame and moves into its
  // partner at the start of the next frame.
  bool tabDragging_ = false, tabDragNow_ = false;
  bool tabDraggingTerminal_ = false, tabDragTerminalNow_ = false;
  bool tabDraggingFile_ = false, tabDragFileNow_ = false;
  bool recordBoxes_ = false;
  uint64_t autoSaveSweep_ = 0;  // counts the auto-save ticks' sweeps of gone documents
  // The folder whose strips the last pass drew; strip callbacks find their tabs only in it.
  FolderWorkspace* stripFolder_ = nullptr;
  ViewTexts viewTexts_;
  std::vector<ColumnPtr> drawColumns_;  // the columns of the pass being drawn
  // The view-change listener of each folder ever bound (bindLayoutView), by root.
  std::map<std::string, oskel::editor::Document::ViewChangeListener> layoutListeners_;
  static constexpr float kStripGap = 5;
  // Last, so they are joined first: the restore readers, one per folder root.
  std::map<std::string, std::jthread> restores_;
};

}  // namespace pelko
