// The code editor's documents: the text of one file (or of one untitled buffer) held in a shared TextBuffer,
// any number of views over it, an undo history kept by observing the buffer, and the disk state that decides
// when the file may be saved or reloaded.
//
// Four records make up one open document:
//   DocumentCore   the text and everything that belongs to it, shared by all views of one file;
//   DocumentState  the disk and workspace state shared by all handles of one document;
//   EditorView     one view: its selection, scrolling, wrap and focus;
//   Document       the caller's handle of one view.
// Everything here runs on the UI thread except Open, which touches only the disk and the new document and may
// run on a background job; the TextBuffer has its own lock.
//
// Safety promises: a file is only ever opened through the path check (inside the root, not in Git metadata, a
// regular file that is not a link); a save is prepared with the SHA-256 of the bytes last read or written, so
// another program's change is never overwritten (WriteSave compares it right before writing); a changed file
// is reloaded into a clean buffer only, as one undoable step, and a buffer with unsaved edits is never
// replaced without an explicit forced reload.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/change_mark.h"
#include "base/clock.h"
#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/element/types.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/autoclose.h"
#include "oskel/editor/change_gutter.h"
#include "oskel/editor/editor.h"
#include "oskel/editor/lineops.h"
#include "oskel/editor/scopes.h"
#include "oskel/editor/text_edit.h"
#include "oskel/editor/view_keys.h"
#include "oskel/editor/view_metrics.h"
#include "oskel/editor/vim.h"
#include "oskel/editor/vim_host.h"
#include "oskel/find/find.h"
#include "oskel/gitmarks/gitmarks.h"
#include "oskel/highlight/highlight.h"
#include "oskel/linediff/linediff.h"
#include "oskel/settings/records.h"
#include "oskel/theme/theme.h"

namespace oskel::editor {

class Document;
class DocumentCore;
class EditorView;
using DocumentPtr = std::shared_ptr<Document>;

// ---- history ----

// One undo or redo step: the text before the change (a snapshot of the persistent rope, never a copy of the
// text) and the view's selection at that moment.
//
// A step also keeps the widest line of its text when that was known as it was recorded (-1 when
// not), so that undo and redo set the widest line without streaming the whole text through the
// width counter: over a large file that walk cost milliseconds a step.
struct HistStep {
  navo::ui::TextSnapshot snap;
  Sel sel;
  int64_t widest = -1;
};

// Grouping of the history: 0 no group (observed typing merges by time, explicit edits each make a step); 1 a
// group is open without a step yet (the next change makes one, and the group becomes 2); 2 the group has its
// step (further changes merge while the undo list is not empty).
inline constexpr uint8_t kGroupNone = 0;
inline constexpr uint8_t kGroupOpen = 1;
inline constexpr uint8_t kGroupStepped = 2;

inline constexpr size_t kMaxUndoSteps = 1000;
// Observed changes this close to the previous one merge into its step (a pause of exactly this long still
// merges).
inline constexpr std::chrono::nanoseconds kTypingMerge{1'200'000'000};
// How far on each side of the hint a changed range is looked for when other views follow a change.
inline constexpr int64_t kLocateWindow = 2048;

struct History {
  std::deque<HistStep> undo;    // oldest first, at most kMaxUndoSteps
  std::vector<HistStep> redo;   // most recent last
  navo::ui::TextSnapshot snap;  // the buffer as last observed
  bool seen = false;            // snap was taken at least once
  bool typing = false;          // the last recorded change was observed typing
  base::Clock::Instant at{};    // when the last change was observed
  uint8_t group = kGroupNone;
};

// The one Replace that turns `old` into `now`: the rune range [start, end) of `old` and the text that
// replaces it. The longest common prefix and suffix (whole characters) are kept, so a reload that changed one
// line changes one line of the buffer.
struct DifferingRun {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  bool operator==(const DifferingRun&) const = default;
};
DifferingRun MinimalReplacement(std::string_view old, std::string_view now);

// The range of `prev` that changed into `next`, looked for within kLocateWindow runes of `hint`: [start,
// oldEnd) of prev. Not found when the texts already differ at the start of a window that does not begin at
// offset 0, or when no common suffix is found before the window's end.
struct ChangedRange {
  int64_t start = 0;
  int64_t oldEnd = 0;
};
std::optional<ChangedRange> LocateChange(const navo::ui::TextSnapshot& prev,
                                         const navo::ui::TextSnapshot& next, int64_t hint);

// ---- records ----

// A review-comment marker in the gutter: zero-based first and last line.
struct ReviewHint {
  std::string ID;
  std::string Text;
  int64_t From = 0;
  int64_t To = 0;
  bool operator==(const ReviewHint&) const = default;
};

// What the status bar shows of the active editor.
struct DocumentStatus {
  std::string Position;     // "Ln 3, Col 7" and " (5 selected)" when something is selected
  std::string Indentation;  // "Tabs" or "Spaces: 4"
  std::string LineEndings;  // "CRLF" or "LF"
  std::string Language;     // the highlighter's display name, "Plain Text" without a lexer
  int64_t Lines = 0;
  int64_t Selected = 0;
  bool operator==(const DocumentStatus&) const = default;
};

// A save prepared on the UI thread: the request WriteSave takes (Expected is the hexadecimal digest of the
// bytes the file must still hold) and the buffer state its Data was made from, which Saved records as the
// saved state.
struct PreparedSave : SaveRequest {
  navo::ui::TextSnapshot snap;
};

// The disk and workspace state shared by all handles of one document.
struct DocumentState {
  std::string Root;                 // a local folder or a remote location "/ssh:" host and path
  bool Conflict = false;            // the disk changed under unsaved edits or a save, was unreadable, or is
                                    // binary
  bool Missing = false;             // the file no longer exists
  bool Saving = false;              // set and cleared by the caller around WriteSave
  std::weak_ptr<Document> primary;  // the handle made by Open or NewUntitled
  bool closed = false;
  std::unique_ptr<gitmarks::Marks> changes;
  std::string scopePath;                // local root: the physically resolved path of the file
  std::string scopeRoot;                // local root: the physically resolved root
  std::optional<base::Error> scopeErr;  // the failed check of the last move
  std::shared_ptr<DocumentCore> core;
};

// What a put-away view keeps apart from its record, made only when needed: the line it was parked
// at and its frame count with a vertical offset pinned for the next frame, and a pending selection
// that differs from its selection.
struct KeptFrames {
  int64_t parked = -1;
  ViewFrame frame;
  Sel pendingSel;
};

// What a view keeps while it is not built (Document::DropView): enough to build it again as it
// was. Other views' edits move its offsets as they move a built view's.
struct KeptView {
  // A writer of the selection sets the pending selection after it (setPending), which tells
  // whether the two are the same.
  Sel sel;
  float scrollX = 0, scrollY = 0;
  // Made only when they differ from a new view's: a view never built in a frame (a fork behind the
  // front tab) keeps a pointer where the record takes 56 bytes.
  std::unique_ptr<KeptFrames> frames;
  // The pending selection, while hasPending: the selection itself unless pendingApart, when the
  // frames record holds it. A fork's pending selection is its selection, and edits move both
  // alike, so that most views keep two flags beside the others where the selection took 16 bytes.
  bool hasPending = false;
  bool pendingApart = false;
  bool focusNext = false;
  bool caretSeen = false;

  std::optional<Sel> pending() const {
    if (!hasPending) return std::nullopt;
    return pendingApart ? frames->pendingSel : sel;
  }
  void setPending(std::optional<Sel> s);
  int64_t parked() const { return frames ? frames->parked : -1; }
  ViewFrame frame() const { return frames ? frames->frame : ViewFrame{}; }
  void setFrames(int64_t parked, const ViewFrame& frame);

 private:
  // Drops the frames record when it holds nothing a new view's would not.
  void trimFrames();
};

// How a document is made: the clock of the history's typing merge and of the change marks.
struct DocumentOptions {
  base::Clock* clock = nullptr;  // RealClock() when null
};

// The text and everything that belongs to it, shared by all views of one file.
class DocumentCore {
 public:
  DocumentCore(std::string_view text, DocumentOptions options);
  ~DocumentCore();
  DocumentCore(const DocumentCore&) = delete;
  DocumentCore& operator=(const DocumentCore&) = delete;

  // Adopts whatever changed in the buffer since the last observation into the history: the first time only
  // the snapshot is taken; without a typing view no step is recorded; otherwise typing merges by time or by
  // the open group, and the other views follow the change.
  void observe();
  // Whether the buffer differs from the file: a newer version than the saved one, or another line-end style
  // than the file's.
  bool dirty() const;
  // The typing view: its selection is recorded with observed changes. Adopts pending changes first; a change
  // of typing view ends typing coalescing and closes the history group.
  void takeTypingView(EditorView* view);
  // Ends typing coalescing: the next observed change makes a new step.
  void endTyping() { hist.typing = false; }

  std::string path;                           // as the caller gave it; empty for an untitled document
  std::string title;                          // of an untitled document
  std::shared_ptr<navo::ui::TextBuffer> buf;  // every "\r\n" of the file held as "\n"
  uint64_t saved = 0;                         // the buffer version that equals the file
  navo::ui::TextSnapshot savedSnap;           // the snapshot at that version
  bool crlf = false;                          // written with "\r\n" line ends
  bool diskCRLF = false;                      // the file as last read or written used "\r\n"
  std::unique_ptr<highlight::Highlighter> hl;
  IndentStyle indent;
  History hist;
  int64_t widest = 0;  // in columns, 0 when unknown
  uint64_t widestVersion = 0;
  std::vector<EditorView*> views;  // open built views in the order they were built; not owned
  // The handles of open views that are not built, in the order they were put away (each keeps its
  // view in Document::keptView).
  std::vector<const Document*> kept;
  EditorView* typist = nullptr;
  // The typing view while it is put away (Document::DropView): it takes the role back when built,
  // and another view that takes it ends typing coalescing as for a built typist.
  const Document* keptTypist = nullptr;
  std::string diskHash;   // SHA-256 of the file's bytes as last read or written, 32 raw bytes
  bool readOnly = false;  // locked for a Git operation: edits refused, disk observations ignored
  std::function<void()> notify;
  base::Clock* clock = nullptr;
  // Raised by every change of what a tab shows of the document: each write of the buffer (the
  // buffer raises it), a save, a reload, a new path and a line-ending change.
  std::shared_ptr<base::ChangeMark> shown = std::make_shared<base::ChangeMark>();

 private:
  void push(HistStep step);
  friend class EditorView;
};

// One view of a document. Its fields are read and written by the editor's operations (history, line
// operations, commands, Vim) on the UI thread.
class EditorView {
 public:
  explicit EditorView(std::shared_ptr<DocumentCore> core);
  ~EditorView();  // leaves the document's views when it is still among them
  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  // Applies the edits as one undo step and makes (anchor, caret) this view's selection. Edits' offsets refer
  // to the text before the batch; they are applied from the highest start down. One edit covering the whole
  // text replaces only the differing run. Ignored on a read-only document.
  void edit(std::vector<TextEdit> edits, int64_t anchor, int64_t caret);
  void Edit(const EditBatch& batch) { edit(batch.edits, batch.sel.anchor, batch.sel.caret); }
  // One history step; false when there is none or the document is read-only.
  bool undo();
  bool redo();

  DocumentCore& doc() { return *core; }
  const DocumentCore& doc() const { return *core; }
  navo::ui::TextSnapshot snapshot() const { return core->buf->Snapshot(); }
  // The selection the view shows next: the pending one when a selection was requested, else sel.
  Sel current() const { return pending.value_or(sel); }
  // The state the line operations and commands read: the snapshot, current(), the document's indentation
  // style and its language name.
  EditInput input() const;
  // The name the highlighter gives the document's language ("Plain Text" without a lexer), and whether it
  // has a lexer at all.
  std::string language() const;
  bool hasLexer() const;
  // The row height of the view's font: line height times size rounded to whole pixels (the defaults
  // before any configuration).
  float rowHeight() const;
  // Runs one of the view's own key commands on its current state (an edit as one undo step, Home as the
  // pending selection).
  void runKeyCommand(ViewCommand c);
  // Puts the caret (anchor on it) at the first non-blank of a line and scrolls so that the line shows just
  // below the sticky rows it will have.
  void jumpToScope(int64_t line);

  std::shared_ptr<DocumentCore> core;
  std::string fontKey;  // family, size, weight, features and line height the metrics were made for
  settings::Prefs style;
  std::optional<settings::Prefs> configuredFrom;  // what Configure was last given, before defaults
  std::optional<theme::Palette> pal;
  std::vector<std::pair<int64_t, int64_t>> findMatches;
  int64_t findCurrent = 0;
  uint64_t findVersion = 0;
  bool vimEnabled = false;  // follows vimEngine.enabled()
  VimEngine vimEngine;      // the Vim state, register and switch of this view
  EditorVimHost vimHost{*this};
  Sel sel;
  std::optional<Sel> pending;  // handed to the text area the next time the view is built
  Closers closers;             // auto-close positions
  bool resync = false;
  std::vector<std::function<void(EditorView&)>> cmds;  // run in order when the view is next built
  float scrollX = 0;
  float scrollY = 0;
  bool focused = false;  // the view's focus handle holds keyboard focus
  bool focusNext = false;
  bool caretSeen = false;
  int64_t parked = -1;
  uint64_t shownFrame = 0;
  uint64_t revealFrame = 0;
  ViewFrame frame;              // frame counting and the pinned vertical offset
  MeasuredWidth measuredWidth;  // the widest visible line in pixels
  std::vector<int64_t> sticky;  // the sticky lines shown in the last frame
  ScopeCaches scopes;           // scope chains and the line window, per buffer version
  StickyCache stuck;            // the sticky rows of the last frame
  ChangeGutter gutter;          // the open change peek and the hunk operations
  float viewH = 0;              // the viewport's height in pixels, stored on every pass
  // What the toolkit view keeps between frames (editor_view.h).
  FontMetrics font;               // the measured metrics of style's font
  navo::ui::ScrollState vscroll;  // bound to the text area: its vertical scrolling
  navo::ui::ScrollState hscroll;  // bound to the horizontal box around the text area
  float shownX = 0, shownY = 0;   // the offsets handed to the toolkit in the last frame
  uint64_t areaID = 0;            // the text area element of the last frame
  float viewW = 0;                // the viewport's width in pixels, from the last frame
  std::string lineText;           // the visible line being highlighted, its storage kept
  uint64_t syntaxBuilt = 0;       // frames that made the visible lines' syntax colours (for tests)
  navo::ui::Services services;    // the window of the last frame, for the input callback
  std::shared_ptr<void> paint;    // what the paint callbacks read, kept and refilled every frame

 private:
  friend class DocumentCore;
  // Undo and redo: takes the latest step of `from`, records the current text on `to` and restores
  // the step. False on a read-only document or an empty `from`. Defined (and only used) in history.cpp.
  template <typename From, typename To>
  bool stepHistory(From& from, To& to);
  void restore(const HistStep& step);
};

// The caller's handle of one view.
class Document {
 public:
  Document(std::unique_ptr<EditorView> view, std::shared_ptr<DocumentState> state);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // -- views and life cycle --
  DocumentPtr Fork();
  DocumentPtr Primary() const;
  bool SameBuffer(const Document* other) const;
  bool ViewClosed() const;
  void CloseView();
  void Close();
  void Focus();
  bool Focused() const;
  void ClearFocus();
  void Park();
  void ShowFrame(uint64_t frame);
  // The listener ReportViewChange calls. Many views may share one (a folder's views do): the handle
  // holds a reference to it, 16 bytes where a function of its own takes 32.
  using ViewChangeListener = std::shared_ptr<const std::function<void()>>;
  void SetViewChangeListener(ViewChangeListener fn);
  void SetViewChangeListener(std::function<void()> fn);
  // Whether the view's state (selection, scrolling, Vim, paint and layout caches) is built. A view
  // made by Fork is not built until it is first used; DropView puts a built view away again.
  bool ViewBuilt() const { return view_ != nullptr; }
  // Puts the view away, keeping only what builds it again exactly (selection, pending selection,
  // scrolling, the focus request; the typing role, after pending typing is adopted): not done,
  // answering false, while it has queued commands, auto-close positions, find matches or an open
  // change peek, or has Vim on (whose mode and register are the view's own). The next use builds it again;
  // the document's configuration is given to it the next time it is shown. True when it is not built.
  bool DropView();

  // -- configuration and hooks --
  void Configure(const settings::Prefs& prefs, const std::optional<theme::Palette>& pal = std::nullopt);
  void SetReadOnly(bool on);
  bool ReadOnly() const;
  using KeyRoute = std::function<bool(Document&, const navo::ui::InputEvent&)>;
  void SetKeyRouting(KeyRoute route, std::function<bool()> blocked);
  // The blame text after the caret line: a reference to a text the provider keeps until its next
  // call (the view copies it into a kept buffer, so a frame allocates nothing for it).
  using BlameProvider =
      std::function<const std::string&(Document&, int64_t line, uint64_t version, bool flag)>;
  void SetBlameProvider(BlameProvider fn);
  void SetReviewHints(std::vector<ReviewHint> hints, std::function<void(const std::string&)> onHint,
                      std::function<void()> onAdd);

  // -- text and navigation --
  bool Untitled() const;
  std::string Name() const;
  std::string Key() const;
  std::string Path() const;
  // The path without a copy; valid until the document is retargeted or closed (UI thread).
  const std::string& PathRef() const;
  std::string Text() const;
  uint64_t Version() const;
  bool UsesCRLF() const;
  bool Dirty() const;
  // What a tab shows of the document (its path, name and dirty state) changed since a revision
  // when this one differs (base/change_mark.h).
  uint64_t ShownRevision() const;
  const std::string& DiskPath() const;
  const std::string& DiskRoot() const;
  const std::string& DiskFingerprint() const;
  bool InsertText(std::string_view text);
  void SetText(std::string_view text);
  bool Undo();
  bool Redo();
  void GoTo(int64_t line, int64_t col);
  void Select(int64_t anchor, int64_t caret);
  void SelectKeepFocus(int64_t anchor, int64_t caret);
  navo::ui::TextSnapshot Snapshot() const;
  // The selection ordered: start, end.
  std::pair<int64_t, int64_t> Selection() const;
  void SetFindMatches(std::vector<std::pair<int64_t, int64_t>> matches, int64_t current, uint64_t version);
  base::Status ReplaceMatches(const find::Regexp& pattern, const std::vector<find::Match>& matches,
                              std::string_view tmpl, uint64_t version);
  base::Status ApplyEdits(const std::vector<find::Edit>& edits, uint64_t version);
  // Applies a batch of edits as one undo step (the entry the line operations, commands and Vim use).
  void Edit(const EditBatch& batch);
  // Runs an editor command of the command table by id on this view: edits as one undo step, selections as
  // the pending selection, indentation commands adopt the style, undo and redo step the history. False for
  // an id outside the table, for a read-only document and for a closed view; otherwise the view is focused
  // and the answer is true, whether or not anything changed.
  bool RunCommand(std::string_view id);

  // -- keys and the view's queued work --
  // The editor's own key commands: a key-down that names one (Tab, Shift+Tab, Enter, Home, Shift+Home,
  // Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y, Ctrl+/, Alt+Up/Down, Alt+Shift+Up/Down) queues it on the view's cmds and
  // answers true; anything else answers false. The last step of HandleInput.
  bool key(const navo::ui::InputEvent& ev);
  // The text area's input hook without the toolkit: a scroll or pointer-down cancels a pending reveal; key,
  // text, composition, edit-command and pointer-down events make this view the typing view; a primary press
  // on the sticky rows queues a jump to that row's line; a read-only document swallows typing and edit
  // commands other than "copy" and "selectAll"; then the caller's key route, Escape closing an open change
  // peek, Vim when it is on, and finally key. True when the event was consumed.
  bool HandleInput(const navo::ui::InputEvent& ev);
  // The part of building the view that needs no toolkit: typing is adopted into the history, a pending
  // selection is handed over (head-less there is no text area, so it becomes the selection), focus is taken
  // when asked for, and the queued cmds run in order; a selection they request is handed over too.
  void RunQueued();

  // -- scopes and breadcrumbs --
  // The innermost two scopes around the caret, outermost first; none for a closed view or a document
  // without scopes (no lexer, or prose such as Markdown).
  std::vector<ScopeCrumb> ScopeBreadcrumbs();
  // Queues a jump to a crumb's line (run the next time the view is built, checked again then) and focuses
  // the view; false, changing nothing, for a crumb of another document, of an older buffer version or past
  // the text, and for a closed view.
  bool JumpToScope(const ScopeCrumb& crumb);

  // -- the change gutter --
  // Asks the git line marks to catch up with the current text (no-op for a closed view or an untitled
  // document); results come back through `post` on the UI thread.
  void RefreshChanges(const gitmarks::Post& post);
  // The marks forget HEAD, so that the next refresh loads it again.
  void InvalidateChanges();
  std::string ChangeRepository() const;
  std::string ChangeGitDir() const;
  // The HEAD lines, hunks and version of the marks when they belong to the current text; otherwise none
  // and the current version.
  ChangeSet Changes() const;
  // Whether Changes() has a hunk, without its copies (the HEAD lines above all): for the checks
  // that run at every frame or key.
  bool HasChanges() const;
  void SetStageChangeAction(std::function<void(Document&, const linediff::Hunk&)> stage,
                            std::function<bool(Document&)> allowed);
  // The current hunk covering the caret's line.
  std::optional<linediff::Hunk> CaretChange() const;
  // Moves the caret to the start of the next (dir > 0) or previous hunk, wrapping around, and focuses the
  // view; an open peek follows. False without hunks.
  bool StepChange(int dir);
  // Toggles the peek of the hunk under the caret; false when there is none.
  bool PeekChange();
  void CloseChange();
  // The open peek's hunk line, if any.
  std::optional<int64_t> PeekedChange() const;
  // Puts a current hunk's HEAD lines back into the buffer as one undo step with the caret at its start,
  // closes the peek and focuses the view; false for a read-only document, a hunk that is not current, or
  // HEAD lines that do not reach it.
  bool RevertChange(const linediff::Hunk& h);
  // Toggles the peek of the hunk covering a line (a marker's click); false when none covers it.
  bool peekLine(int64_t line);

  // -- Vim --
  // Turns the view's Vim emulation on or off (nothing when it already is): pending typing is observed, a
  // running INSERT mode ends as Escape would, pending keys and recording are dropped, the history group
  // closes; turning it on settles the caret on a character.
  void SetVim(bool on);
  bool VimEnabled() const;
  // The mode label ("-- NORMAL --", ...) while Vim is on; "" while it is off.
  std::string VimLabel() const;
  // Vim is on and not in INSERT mode: control-key shortcuts belong to Vim.
  bool VimOwnsControlKeys() const;
  // The window's clipboard for Vim's register (yanks write it, pastes read it).
  void SetVimClipboard(VimClipboard clip);
  // The viewport's height in pixels, as the view stores it on every pass (Vim's scrolling commands).
  void SetViewportHeight(float h);

  // -- view state and word wrap --
  settings::Tab ViewState() const;
  void RestoreViewState(const settings::Tab& tab);
  void SetWrapGeneration(int64_t gen);
  void ToggleWrap();
  std::optional<bool> WrapOverride(int64_t gen) const;
  bool WordWrap() const;
  // Reports the view state through the listener when it differs from the last one reported (done at the end
  // of every frame in which the view is built).
  void ReportViewChange();

  // -- saving and the disk --
  base::Result<PreparedSave> PrepareSave();
  PreparedSave ExportSave();
  void Saved(const PreparedSave& req);
  base::Status ObserveDisk(std::string_view data, const std::optional<base::Error>& readErr, bool force);
  void Relocate(const std::string& root, const std::string& path);

  // -- status --
  DocumentStatus StatusDetails() const;
  std::string Status() const;
  bool FormatEditable() const;
  bool SetLineEndings(bool crlf);
  bool SetIndentation(bool tabs, int64_t size, bool reindent);

  // The shared pieces, for the workbench and the editor's other operations.
  // The view, built first when it is not (ViewBuilt).
  EditorView& view() { return *live(); }
  const EditorView& view() const { return *live(); }
  DocumentState& state() { return *state_; }
  const DocumentState& state() const { return *state_; }
  DocumentCore& core() { return *state_->core; }
  // What the view keeps while it is not built (DropView); the core's kept list names the handles
  // that keep one.
  KeptView& keptView() const { return kept_; }
  const DocumentCore& core() const { return *state_->core; }
  std::shared_ptr<navo::ui::TextBuffer> Buffer() const { return state_->core->buf; }

  // A check that a handle still exists, small enough for a callback the toolkit copies every frame
  // to hold without allocating: the handle's address, its slot among the live handles and that
  // slot's generation. The toolkit keeps a view's input handlers between frames, and they must not
  // reach a handle the caller has already dropped. Live answers the handle while it exists (UI
  // thread), else null.
  struct Ref {
    Document* doc = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0;
  };
  Ref Self() { return {this, slot_, generation_}; }
  static Document* Live(Ref ref);

  // The UI language the view's labels are shown in ("" or "en": English), and a label in it.
  void SetLanguage(std::string tag);
  std::string tr(std::string_view english) const;

  // Hooks the view's frame reads, set by the Set calls above. They are made on the first call
  // that sets one, so a handle that is never shown holds none.
  struct Hooks {
    std::string uiLanguage;
    KeyRoute keyRoute;
    std::function<bool()> keysBlocked;
    std::vector<ReviewHint> reviewHints;
    std::function<void(const std::string&)> onReviewHint;
    std::function<void()> onAddReview;
    BlameProvider blameProvider;
    std::function<void(Document&, const linediff::Hunk&)> onStageChange;
    std::function<bool(Document&)> stageChangeAllowed;
    // What ReportViewChange last reported, once it did: a view that reports is shown, and a shown
    // view has its hooks set.
    std::unique_ptr<settings::Tab> lastLayout;
  };
  // The hooks, all empty while none was set.
  const Hooks& hooks() const;

 private:
  friend base::Result<DocumentPtr> Open(const std::string&, const std::string&, std::function<void()>,
                                        DocumentOptions);
  friend DocumentPtr NewUntitled(const std::string&, const std::string&, std::function<void()>,
                                 DocumentOptions);
  friend class DocumentCore;  // builds a put-away typing view (observe)
  bool closedAny() const { return viewClosed_ || state_->closed; }
  // The built view, built from kept_ first when it is not.
  EditorView* live() const;
  // Leaves the document's kept views.
  void unkeep() const;
  // Gives an input event to the Vim emulation when it is on; true when Vim consumed it.
  bool vimInput(const navo::ui::InputEvent& ev);

  // The built view, or none while kept_ holds it (mutable: reading a view builds it).
  mutable std::unique_ptr<EditorView> view_;
  std::unique_ptr<Hooks> hooks_;
  // The hooks, made first.
  Hooks& editHooks();
  // The fields after it are laid in the record's tail padding (no_unique_address): with them the
  // handle and its shared count take 120 bytes, a 128-byte block of the allocator where 136 took
  // 144. The handles of the document's put-away views are listed in its core.
  [[no_unique_address]] mutable KeptView kept_;
  uint32_t slot_ = 0;        // among the live handles, for Ref
  uint32_t generation_ = 0;  // the slot's generation while this handle holds it
  // Beside each other, so that they share one word of the handle.
  bool viewClosed_ = false;
  std::optional<bool> wrapOverride_;
  std::shared_ptr<DocumentState> state_;
  ViewChangeListener onViewChange_;
  int64_t wrapGeneration_ = 0;
};

// Opens the file at `path` under `root` into a new document and returns the handle of its first view: the
// path check, the 64 MiB cap, the binary check, the SHA-256 fingerprint and "\r\n" held as "\n". A failure
// makes no document.
base::Result<DocumentPtr> Open(const std::string& root, const std::string& path, std::function<void()> notify,
                               DocumentOptions options = {});
// An empty document without a path; its highlighter has no lexer.
DocumentPtr NewUntitled(const std::string& root, const std::string& title, std::function<void()> notify,
                        DocumentOptions options = {});

// "_", letters and decimal digits of any script.
bool isWordRune(char32_t r);

}  // namespace oskel::editor
