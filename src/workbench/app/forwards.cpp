// What the window answers for its topics: the questions key dispatch, the command macro, the status
// bar and the commands ask of the editor columns, the documents, the pickers, the prompts and
// source control, each answered by the topic that holds the state.
//
// Sections: active tabs | documents | pickers and prompts | source control | commands on tabs |
// projects.
#include <algorithm>

#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workbench/files/preview.h"
#include "workbench/files/symbols.h"

namespace pelko {

// ---- active tabs ----

namespace {

// The tab the current column shows in front, or the empty tab without columns.
ColumnTab frontTab(FolderWorkspace& ws) {
  ColumnPtr col = ws.cols.currentColumn();
  return col ? col->activeTab() : ColumnTab{};
}

}  // namespace

// The workspace's active document, unless an image, a diff or a running terminal is in front of
// the current column, or the workspace shows an image of its own.
oskel::editor::Document* Application::activeDocument() { return activeDocumentOf(columns_.fileSpace()); }

oskel::editor::Document* Application::activeDocumentOf(FileWorkspace* ws) {
  if (ws == nullptr || ws->closed || ws->activeImage) return nullptr;
  if (ColumnPtr col = ws->cols.currentColumn()) {
    if (col->image || (col->diffActive && col->diff) || (col->terminalActive && col->terminal))
      return nullptr;
  }
  return ws->active ? ws->active.get() : nullptr;
}

// The image in front, else the SVG preview of the active document, by identity.
uint64_t Application::activeViewerKey() {
  if (scmVisible() || settingsOpen() || keybindingsOpen() || remote_.tabTerminal()) return 0;
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || ws->closed) return 0;
  if (ImagePtr image = frontTab(*ws).image) return reinterpret_cast<uintptr_t>(image.get());
  if (ws->activeImage) return reinterpret_cast<uintptr_t>(ws->activeImage.get());
  if (SvgState* svg = previews_->activeSVG()) return reinterpret_cast<uintptr_t>(svg);
  return 0;
}

bool Application::activateColumnTab(int index) {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || ws->closed) return false;
  ColumnPtr col = ws->cols.currentColumn();
  if (!col) return false;
  const std::vector<ColumnTab> tabs = col->tabList();
  if (tabs.empty()) return false;
  const int n = static_cast<int>(tabs.size());
  const int at = index < 0 ? n - 1 : index;
  if (at >= n) return false;
  columns_.activateMixedTab(*ws, col, tabs[at]);
  return true;
}

// ---- documents ----

bool Application::activeDocumentHasSelection() {
  oskel::editor::Document* doc = activeDocument();
  if (doc == nullptr) return false;
  auto [start, end] = doc->Selection();
  return end > start;
}

bool Application::vimOwnsControlKeys() {
  oskel::editor::Document* doc = activeDocument();
  return doc != nullptr && doc->Focused() && doc->VimOwnsControlKeys();
}

void Application::focusActiveDocument() {
  if (oskel::editor::Document* doc = activeDocument()) doc->Focus();
}

bool Application::insertIntoActiveDocument(std::string_view text) {
  if (!documentTextTargetShown()) return false;
  oskel::editor::Document* doc = activeDocument();
  return doc != nullptr && doc->InsertText(text);
}

bool Application::anySaving() {
  bool saving = false;
  columns_.eachFolder([&](FolderWorkspace& ws) {
    for (const DocumentPtr& doc : ws.docs) saving = saving || doc->state().Saving;
  });
  return saving;
}

// Opens, saves and checks of the files topic, a layout restore of the current folder, and a
// document being saved.
bool Application::workspaceIOBusy() {
  if (files_.ioBusy() || anySaving()) return true;
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr) return false;
  return !ws->opening.empty() || (ws->layout && ws->layout->restoring);
}

// ---- pickers and prompts ----

bool Application::pickerShowing() {
  return commands_.quickOpen() || symbols_->isOpen() || commands_.recents().open;
}

bool Application::dialogOpen() {
  if (quitPrompt_ || settingsOpen() || frames_.scopeClose() != nullptr) return true;
  if (columns_.filePrompt().has_value()) return true;
  if (sessionsTopic_.preview().has_value() || sessionsTopic_.hunkPreview().has_value()) return true;
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr) return false;
  if (ws->pendingClose) return true;
  if (fileSearch_.search(*ws).replacePrompt) return true;
  if (ScmState* s = scm_.find(ws->root)) {
    if (s->commitPreview || s->undoCommitPreview || s->needsStage) return true;
  }
  return false;
}

// ---- source control ----

const oskel::git::Status* Application::folderGitStatus() {
  ScmState* s = scm_.find(scm_.currentFolder());
  return s != nullptr ? s->status.get() : nullptr;
}

// The folder's state settles once it has been read and no read runs, and the panel's diff pane,
// while it shows, has loaded; a stale state is read first.
bool Application::gitSettling() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || ws->loose) return false;
  ScmState& s = scm_.sourceControl(ws->root);
  if (s.stale && !s.running) scm_.followSCM(ws->root);
  return s.running || s.stale || (s.live != nullptr && s.reviewRunning && scm_.scmReviewVisible());
}

std::string Application::gitStateError() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr) return {};
  ScmState* s = scm_.find(ws->root);
  return s != nullptr ? s->err : std::string();
}

// ---- commands on tabs ----

base::Status Application::reopenClosed() {
  columns_.reopenClosedTab();
  return base::Ok();
}

// Every unsaved document of every folder of the window, not only the one shown, through the
// files topic's guarded save; untitled ones ask for their paths in turn.
base::Status Application::saveAllDocuments() {
  for (FolderWorkspace* ws : columns_.folders()) {
    if (ws->closed) continue;
    for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) {
      if (documentUnsaved(*doc)) files_.saveFile(*ws, doc);
    }
  }
  return base::Ok();
}

// The files topic's save: nothing while the document saves or a file or hunk operation holds
// its folder.
base::Status Application::saveActiveFile() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || activeDocument() == nullptr) return base::Fail("no document is open");
  files_.saveFile(*ws, ws->active);
  return base::Ok();
}

base::Status Application::askDocumentSaveAs() {
  FolderWorkspace* ws = columns_.fileSpace();
  oskel::editor::Document* doc = activeDocument();
  if (ws == nullptr || doc == nullptr) return base::Fail("no document is open");
  columns_.askDocumentSaveAs(*ws, ws->active);
  return base::Ok();
}

base::Status Application::splitFileRight() {
  columns_.splitFileRight();
  return base::Ok();
}
base::Status Application::toggleActiveColumnLock() {
  columns_.toggleActiveColumnLock();
  return base::Ok();
}
base::Status Application::focusFileColumn(int step) {
  columns_.focusFileColumn(step);
  return base::Ok();
}
base::Status Application::moveFileTab(int step) {
  columns_.moveFileTab(step);
  return base::Ok();
}

// The tabs of the current column in display order; without columns the open documents followed
// by the images. The folder's layout is saved afterwards either way.
base::Status Application::cycleFileTabs(int step) {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || ws->closed) return base::Ok();
  if (ColumnPtr col = ws->cols.currentColumn(); col && !col->orderedTabs().empty()) {
    const std::vector<ColumnTab> tabs = col->tabList();
    const ColumnTab current = col->activeTab();
    auto it = std::find(tabs.begin(), tabs.end(), current);
    const int at = it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
    const int next = cycleTabPosition(at, step, static_cast<int>(tabs.size()));
    columns_.activateMixedTab(*ws, col, tabs[next]);
    columns_.scheduleFileLayout(*ws);
    return base::Ok();
  }
  const int docs = static_cast<int>(ws->docs.size());
  const int n = docs + static_cast<int>(ws->images.size());
  if (n > 0) {
    int at = 0;
    if (ws->activeImage) {
      auto it = std::find(ws->images.begin(), ws->images.end(), ws->activeImage);
      if (it != ws->images.end()) at = docs + static_cast<int>(it - ws->images.begin());
    } else if (auto it = std::find(ws->docs.begin(), ws->docs.end(), ws->active); it != ws->docs.end()) {
      at = static_cast<int>(it - ws->docs.begin());
    }
    const int next = cycleIndex(at, step, n);
    if (next < docs) {
      ws->activeImage = nullptr;
      ws->active = ws->docs[next];
      ws->active->Focus();
    } else {
      ws->activeImage = ws->images[next - docs];
    }
  }
  columns_.scheduleFileLayout(*ws);
  return base::Ok();
}

// Wrapping of the active document only: a document that remembers an older wrap generation drops
// its override first; the new override is the opposite of what the editor shows now.
base::Status Application::toggleTabWrap() {
  FolderWorkspace* ws = columns_.fileSpace();
  oskel::editor::Document* doc = activeDocument();
  if (ws == nullptr || doc == nullptr) return base::Fail("no document is open");
  const oskel::settings::Settings* st = prefs_.settings();
  doc->SetWrapGeneration(st != nullptr ? st->WrapGen : 0);
  doc->Configure(prefs_.current(), chrome_.palette());
  doc->ToggleWrap();
  columns_.scheduleFileLayout(*ws);
  return base::Ok();
}

// An editor row on the active document; nothing without one or while a job runs.
base::Status Application::runDocumentCommand(std::string_view id) {
  if (busy_) return base::Ok();
  oskel::editor::Document* doc = activeDocument();
  if (doc == nullptr) return base::Ok();
  doc->RunCommand(id);
  return base::Ok();
}

// ---- projects ----

std::vector<std::string> Application::groupOpenFolders() {
  std::vector<std::string> out;
  eachWindow([&](Application& w) {
    if (w.windowUnavailable()) return;
    for (const std::string& p : w.projects()) {
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
  });
  return out;
}

// Back to the project's source files: the first project when none is current, no session
// selected, no pending rollback, the files shown and source control hidden.
base::Status Application::showSourceFiles() {
  if (project_.empty()) {
    if (projects_.empty()) return base::Ok();
    project_ = projects_.front();
  }
  sessionsTopic_.selectSession(nullptr);
  sessionsTopic_.dropPreview();
  scm_.hide();
  files_.openFileRoot(project_);
  showFiles_ = true;
  if (auto* st = prefs_.settings()) {
    if (auto it = st->state().Sessions.find(project_); it != st->state().Sessions.end())
      it->second.Closed = false;
  }
  return frames_.keepActiveProject();
}

// Over the window's projects (a native frame's tabs are the frames topic's): the next one becomes
// current with its files, source control hidden, no session or preview kept.
base::Status Application::cycleProjects(int step) {
  // With a native frame the projects are its tabs: the step moves to the next tab, wrapping.
  if (NativeFrame* f = frames_.nativeFrame()) {
    const int n = static_cast<int>(f->tabs.size());
    if (n < 2) return base::Ok();
    auto at = std::find(f->tabs.begin(), f->tabs.end(), f->active);
    const int from = at == f->tabs.end() ? -1 : static_cast<int>(at - f->tabs.begin());
    f->activate(*f->tabs[static_cast<size_t>(cycleIndex(from, step, n))]);
    return base::Ok();
  }
  if (projects_.empty()) return base::Ok();
  auto it = std::find(projects_.begin(), projects_.end(), project_);
  if (it == projects_.end()) return base::Ok();
  const int n = static_cast<int>(projects_.size());
  const std::string target = projects_[cycleIndex(static_cast<int>(it - projects_.begin()), step, n)];
  scm_.hide();
  sessionsTopic_.selectSession(nullptr);
  sessionsTopic_.dropPreview();
  sessionsTopic_.dropHunkPreview();
  files_.openFileRoot(target);
  project_ = target;
  if (auto* st = prefs_.settings()) {
    if (auto s = st->state().Sessions.find(target); s != st->state().Sessions.end()) s->second.Closed = false;
  }
  return frames_.keepActiveProject();
}

}  // namespace pelko
