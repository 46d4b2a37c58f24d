// Stages 20 to 37 of the self test: the Markdown preview with Vim, the SVG preview of an unsaved
// buffer, a split column sharing one buffer and its undo, two shells of one folder kept apart and
// guarding the index, shell tabs of an editor column closed and reopened, and a second project
// whose shell runs in the background.
#include <filesystem>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/editor/document.h"
#include "oskel/markdown/markdown.h"
#include "workbench/app/application.h"
#include "workbench/files/preview.h"
#include "workbench/selftest/demo.h"
#include "workbench/selftest/selftest.h"
#include "workbench/sessions/session_terminal.h"
#include "workspace/store.h"

namespace pelko {

namespace {

// Must match the heading that stageMarkdownShown appends, since the preview, the diff and the
// files on disk are all searched for it.
constexpr std::string_view kLiveHeading = "Native live preview";
// Neither marker contains the other, so finding the second one in the first shell's text can only
// mean crossed output.
constexpr std::string_view kShellOne = "PELKO_NATIVE_SHELL_ONE";
constexpr std::string_view kShellTwo = "PELKO_NATIVE_SHELL_TWO";

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The SVG fixture with the root element's width: 64 on disk; 96 and 112 for the unsaved edits.
std::string svgFixture(std::string_view width) {
  // The root's width is the one part that changes, so the width the preview reports tells which
  // version of the text it was made from.
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"32\"><rect width=\"64\" height=\"32\" "
      "fill=\"#27a67b\"/></svg>",
      width);
}

// Gives an empty name without a document, which equals none of the names looked for, so the
// callers keep waiting.
std::string fileName(const DocumentPtr& doc) {
  return doc ? base::filepath::Base(doc->Path()) : std::string();
}

// A preview counts as running while its debounce timer waits, too.
bool busyPreview(const MarkdownState& st) { return st.running || st.timer.has_value(); }
bool busyPreview(const SvgState& st) { return st.running || st.timer.has_value(); }

// Whether the file is absent at the path: any other answer (present, unreadable) is false.
bool absent(const std::string& path) {
  // Links are not followed, so a link with a missing target still counts as present. The error
  // code overload keeps a failed query from throwing.
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return status.type() == std::filesystem::file_type::not_found;
}

// The terminal views of a column's tabs: its other tabs, then the one in front when not among them.
std::vector<SessionViewPtr> columnTerminals(const ColumnPtr& col) {
  // The tab in front is added if the list does not hold it already, so it is counted once: the
  // list {A} with B in front gives 2, and so does {A, B} with B in front. A view that has expired
  // stays in the result as null.
  std::vector<SessionViewPtr> out;
  if (!col) return out;
  for (const TerminalPtr& t : col->terminals) {
    if (t) out.push_back(t->view.lock());
  }
  if (col->terminal &&
      std::find(col->terminals.begin(), col->terminals.end(), col->terminal) == col->terminals.end())
    out.push_back(col->terminal->view.lock());
  return out;
}

// The first column's view of a split workspace, or none.
DocumentPtr firstColumnView(FileWorkspace* ws) {
  // Gives null for a missing workspace, an empty set of columns or an empty first column, so
  // callers need a single test.
  if (ws == nullptr || ws->cols.columns.empty() || !ws->cols.columns[0]) return nullptr;
  return ws->cols.columns[0]->active;
}

SessionViewPtr frontTerminal(const ColumnPtr& col) {
  return col && col->terminal ? col->terminal->view.lock() : nullptr;
}

}  // namespace

// The Markdown preview of the active document, followed once more (its timer runs on a follow).
MarkdownState* SelfTest::followedMarkdown(FileWorkspace*& ws, DocumentPtr& doc) {
  // Both references are filled for the caller. On null the document is left as it was, so callers
  // must test the result before they use it.
  ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return nullptr;
  doc = ws->active;
  MarkdownState& st = app_.previews().markdownState(*ws, doc);
  app_.previews().followMarkdown(*ws, doc, st);
  // The timer runs only on a follow: the next step comes when it is due.
  if (st.timer) wakeAt(st.timer->due);
  return &st;
}

SvgState* SelfTest::followedSVG(FileWorkspace& ws, const DocumentPtr& doc) {
  // Takes the document from the caller, not the active one, so that the split stages can follow
  // the first column while the other has the focus.
  SvgState& st = app_.previews().svgState(ws, doc);
  app_.previews().followSVG(ws, doc, st);
  if (st.timer) wakeAt(st.timer->due);
  return &st;
}

void SelfTest::stageMarkdownOpened(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || fileName(ws->active) != "README.md") return;
  const DocumentPtr doc = ws->active;
  // Vim is turned on both as a preference and on the document that is already open, and the next
  // stage reads its mode from that document.
  app_.prefs().setVimEnabled(true);
  doc->SetVim(true);
  MarkdownState& st = app_.previews().markdownState(*ws, doc);
  st.enabled = true;
  // This first follow starts the rendering whose result stageMarkdownShown waits for.
  app_.previews().followMarkdown(*ws, doc, st);
  state_.stage = 21;
}

void SelfTest::stageMarkdownShown(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = nullptr;
  DocumentPtr doc;
  MarkdownState* st = followedMarkdown(ws, doc);
  if (st == nullptr || !st->preview || busyPreview(*st)) return;
  if (!has(st->preview->Text(), "PELKO demo") || !has(doc->VimLabel(), "NORMAL"))
    return fail(base::Error("native Markdown/Vim view missing"));
  // The edit replaces the whole text in one call, so that a single undo can take the heading back.
  // It is also saved, because the next stage expects it in the diff as well as in the preview.
  doc->SetText(doc->Text() + "\n## Native live preview\n");
  app_.previews().followMarkdown(*ws, doc, *st);
  app_.files().saveFile(*ws, doc);
  state_.stage = 22;
}

void SelfTest::stageMarkdownEdited(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = nullptr;
  DocumentPtr doc;
  MarkdownState* st = followedMarkdown(ws, doc);
  // The save, the preview and the diff finish independently, so all three are awaited before the
  // edit is judged.
  if (st == nullptr || doc->state().Saving || busyPreview(*st) || !has(a->diff, kLiveHeading)) return;
  // A preview that does not show the heading yet is no failure; the stage is tried again.
  if (!st->preview || !has(st->preview->Text(), kLiveHeading)) return;
  if (!doc->Undo()) return fail(base::Error("native Vim document undo failed"));
  app_.previews().followMarkdown(*ws, doc, *st);
  app_.files().saveFile(*ws, doc);
  state_.stage = 23;
}

void SelfTest::stageMarkdownUndone(const SessionViewPtr& a, const SessionViewPtr& b) {
  FileWorkspace* ws = nullptr;
  DocumentPtr doc;
  MarkdownState* st = followedMarkdown(ws, doc);
  if (st == nullptr || doc->state().Saving || busyPreview(*st) || has(a->diff, kLiveHeading)) return;
  if (!st->preview || has(st->preview->Text(), kLiveHeading)) return;
  // The heading was saved in session A's worktree. Neither the project's own README.md nor the one
  // in session B may hold it, and a file that cannot be read fails as well.
  for (const std::string& dir : {a->data->Project, b->data->Dir}) {
    auto text = base::ReadFile(base::filepath::Join(dir, "README.md"));
    if (!text || has(*text, kLiveHeading))
      return fail(base::Error("Markdown source/session isolation failed"));
  }
  const std::string path = base::filepath::Join(ws->root, "pelko-smoke-preview.svg");
  // Written straight to disk with width 64. That is the saved state to which the later undos must
  // return.
  if (auto written = base::WriteFile(path, svgFixture("64"), 0600); !written) return fail(written.error());
  app_.files().openFileRoot(ws, path, ws->root);
  state_.stage = 24;
}

void SelfTest::stageSvgOpened(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || fileName(ws->active) != "pelko-smoke-preview.svg") return;
  SvgState& st = app_.previews().svgState(*ws, ws->active);
  st.enabled = true;
  app_.previews().followSVG(*ws, ws->active, st);
  state_.stage = 25;
}

void SelfTest::stageSvgShown(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  SvgState* st = followedSVG(*ws, doc);
  // Goes on when there is either an image or an error; without both, the preview has not produced
  // anything yet.
  if (busyPreview(*st) || (!st->svg && st->err.empty())) return;
  if (!st->err.empty() || st->w != 64 || st->h != 32)
    return fail(base::Error(fmt::format("native SVG preview failed: {}", st->err)));
  // Not saved, unlike the Markdown edit: the disk keeps width 64, so a preview of 96 can only come
  // from the buffer.
  doc->SetText(svgFixture("96"));
  app_.previews().followSVG(*ws, doc, *st);
  state_.stage = 26;
}

void SelfTest::stageSvgEdited(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  SvgState* st = followedSVG(*ws, doc);
  if (busyPreview(*st) || st->w != 96) return;
  // The buffer must be dirty here, which confirms that the 96 shown was unsaved text.
  if (!doc->Dirty() || !doc->Undo()) return fail(base::Error("SVG live buffer/undo failed"));
  app_.previews().followSVG(*ws, doc, *st);
  state_.stage = 27;
}

void SelfTest::stageSvgUndone(const SessionViewPtr& a, const SessionViewPtr& b) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  SvgState* st = followedSVG(*ws, doc);
  if (busyPreview(*st) || st->w != 64) return;
  // No save happens after the undo, so the document has to notice by itself that its text equals
  // the saved one again.
  if (doc->Dirty()) return fail(base::Error("SVG undo did not restore saved buffer"));
  for (const std::string& dir : {a->data->Project, b->data->Dir}) {
    // The SVG was made in session A's worktree alone. Its appearance in the project or in session
    // B would mean that the folders are not kept apart.
    if (!absent(base::filepath::Join(dir, "pelko-smoke-preview.svg")))
      return fail(base::Error("SVG source/session isolation failed"));
  }
  if (auto split = app_.splitFileRight(); !split) return fail(split.error());
  state_.stage = 28;
}

void SelfTest::stageSplitOpened(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  DocumentPtr first = ws != nullptr && ws->cols.columns.size() == 2 && ws->cols.columns[0]
                          ? ws->cols.columns[0]->active
                          : nullptr;
  // The columns must hold two distinct views over one buffer. The same view twice would share text
  // trivially, and separate buffers would not share edits.
  if (!first || !ws->active || first == ws->active || !first->SameBuffer(ws->active.get()))
    return fail(base::Error("native split did not share the file buffer"));
  // The edit goes into the active column while the preview of the first one is followed, so width
  // 112 there shows that the edit crossed over.
  ws->active->SetText(svgFixture("112"));
  (void)followedSVG(*ws, first);
  state_.stage = 29;
}

void SelfTest::stageSplitEdited(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  DocumentPtr first = firstColumnView(ws);
  if (!first || !ws->active) return fail(base::Error("split edit/undo lost shared state: a view was closed"));
  SvgState* st = followedSVG(*ws, first);
  if (busyPreview(*st) || st->w != 112) return;
  // Both views must show the same text and the folder must count as dirty. The undo is then made
  // from the active view and has to reach the first one.
  if (first->Text() != ws->active->Text() || !app_.dirtyRoot(ws->root) || !ws->active->Undo())
    return fail(base::Error("split edit/undo lost shared state"));
  app_.previews().followSVG(*ws, first, *st);
  state_.stage = 30;
}

void SelfTest::stageSplitUndone(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  DocumentPtr first = firstColumnView(ws);
  if (!first || !ws->active)
    return fail(base::Error("split undo failed to restore saved contents: a view was closed"));
  SvgState* st = followedSVG(*ws, first);
  if (busyPreview(*st) || st->w != 64) return;
  // Both views are checked, as each reports for itself whether it is dirty. The text must equal
  // the file written at the start, width 64.
  if (first->Dirty() || ws->active->Dirty() || first->Text() != svgFixture("64"))
    return fail(base::Error("split undo failed to restore saved contents"));
  state_.stage = 31;
  (void)app_.remote().createShell();
}

void SelfTest::stageFirstShell(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("standalone shell failed"));
  const std::vector<SessionViewPtr>& shells = app_.remote().rootShells(ws->root).terminals;
  if (shells.size() != 1 || !shells[0]->term) return fail(base::Error("standalone shell failed"));
  // The list is held by reference and the next call makes another shell, so the first shell is
  // used before that.
  shells[0]->term->Send(fmt::format("echo {}\r", kShellOne));
  (void)app_.remote().createShell();
  state_.stage = 32;
}

void SelfTest::stageSecondShell(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("second standalone shell failed"));
  const std::vector<SessionViewPtr>& shells = app_.remote().rootShells(ws->root).terminals;
  // The new shell must come second in the list, as the next stage expects the first marker at
  // index 0 and the second at index 1.
  if (shells.size() != 2 || !shells[1]->term) return fail(base::Error("second standalone shell failed"));
  shells[1]->term->Send(fmt::format("echo {}\r", kShellTwo));
  state_.stage = 33;
}

void SelfTest::stageShellsIsolated(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("shell isolation or running guard failed: no file workspace"));
  // Copies: closing a shell changes the list.
  const std::vector<SessionViewPtr> shells = app_.remote().rootShells(ws->root).terminals;
  if (shells.size() < 2 || !shells[0]->term || !shells[1]->term)
    return fail(base::Error("shell isolation or running guard failed: a shell was closed"));
  // Whole output lines: the echo of the typed line holds the marker after "echo ".
  const std::string one = shells[0]->term->Text(), two = shells[1]->term->Text();
  if (!terminalHasLine(one, kShellOne) || !terminalHasLine(two, kShellTwo)) return;
  // With both markers printed, the first shell's text must not contain the second's. The index
  // must also be refused for this folder while its shells are running.
  if (has(one, kShellTwo) || app_.scm().sourceIndexAllowed(ws->root))
    return fail(base::Error("shell isolation or running guard failed"));
  // The second shell is closed first and the first checked right after, so a close that stopped
  // the whole folder would show here.
  app_.remote().closeShell(shells[1]);
  if (!shells[0]->running) return fail(base::Error("closing shell stopped sibling"));
  app_.remote().closeShell(shells[0]);
  app_.remote().newShellTab();
  state_.stage = 34;
}

void SelfTest::stageEditorShell(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  SessionViewPtr shell = ws != nullptr ? frontTerminal(ws->cols.currentColumn()) : nullptr;
  if (!shell || !shell->term) return fail(base::Error("editor shell failed"));
  // Kept in the state because the next two stages compare the tabs against this exact view.
  state_.firstEditorShell = shell;
  app_.remote().newShellTab();
  state_.stage = 35;
}

void SelfTest::stageEditorShellTabs(const SessionViewPtr&, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  ColumnPtr col = ws != nullptr ? ws->cols.currentColumn() : nullptr;
  const SessionViewPtr first = state_.firstEditorShell;
  const SessionViewPtr second = frontTerminal(col);
  state_.secondEditorShell = second;
  // The new tab must stand beside the first: two terminals in the column, a different one in front
  // and the first still running.
  if (columnTerminals(col).size() != 2 || !second || second == first || !second->term || !first ||
      !first->running)
    return fail(base::Error("editor terminal tabs replaced sibling"));
  app_.remote().closeShellTab(*ws, second);
  // Closing the front tab must bring its sibling forward, still running. The reopening that
  // follows is judged in the next stage.
  if (!first->running || frontTerminal(col) != first)
    return fail(base::Error("editor terminal close stopped sibling"));
  if (auto reopened = app_.reopenClosed(); !reopened) return fail(reopened.error());
  state_.stage = 36;
}

void SelfTest::stageEditorShellReopened(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  ColumnPtr col = ws != nullptr ? ws->cols.currentColumn() : nullptr;
  const SessionViewPtr first = state_.firstEditorShell;
  const SessionViewPtr front = frontTerminal(col);
  // The reopened tab must hold a new view: neither the second shell, which was closed, nor the
  // first, which must still be running beside it.
  if (columnTerminals(col).size() != 2 || !front || front == state_.secondEditorShell || front == first ||
      !front->term || !first || !first->running)
    return fail(base::Error("editor terminal reopen failed"));
  state_.editorTerminalTabs = true;
  app_.remote().closeShell(front);
  app_.remote().closeShell(first);
  state_.stage = 37;
  auto store = app_.sessions().store();
  const std::string project = a->data->Project;
  std::weak_ptr<SelfTest*> alive = alive_;
  app_.job("Preparing background project…",
           [store, project, alive](std::stop_token) -> base::Result<std::function<void()>> {
             if (!store) return base::Fail("no session store");
             // A session is created to get a worktree, and that folder is then opened as a project
             // of its own. A failure here ends the job with its error.
             auto session = TRY(store->Create(project, "Background attention"));
             std::vector<std::string> command =
                 TRY(demoVariantCommand(store->Root(), session->Dir, "notify-only"));
             return std::function<void()>([alive, session, command] {
               auto self = alive.lock();
               if (!self) return;
               (*self)->startBackgroundProject(session->Dir, command);
             });
           });
}

void SelfTest::startBackgroundProject(const std::string& worktree, const std::vector<std::string>& command) {
  // No session may be selected when the project is added, so that the file workspace asked for
  // next is the new project's.
  app_.sessions().selectSession(nullptr);
  app_.addProject(worktree);
  FileWorkspace* ws = app_.files().fileSpace();
  SessionViewPtr view = ws != nullptr ? app_.remote().shellPlaceholder(*ws) : nullptr;
  if (!view) return fail(base::Error("background terminal limit reached"));
  // The view is made the panel's terminal and the panel is shown before the command starts, so its
  // output has a place from the beginning.
  app_.remote().rootShells(ws->root).panelTerminal = view;
  app_.remote().terminalPanel(ws->root).Hidden = false;
  launchWithResult(app_, view, command);
}

void SelfTest::stageBackgroundShell(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("background project shell failed"));
  const std::vector<SessionViewPtr>& shells = app_.remote().rootShells(ws->root).terminals;
  if (shells.size() != 1 || !shells[0]->term) return fail(base::Error("background project shell failed"));
  // Remembered while its project is still in front. The two calls below then move to session A's
  // project, which leaves the shell in the background as stageBackgroundAttention requires.
  state_.backgroundTerminal = shells[0];
  app_.sessions().selectSession(a);
  app_.addProject(a->data->Project);
  state_.stage = 38;
}

}  // namespace pelko
