// Stages 6 to 19 of the self test: tabs in text layout, an edit of hello.go saved, undone and
// saved again with the live diff following, the side-by-side review of the session's base, search
// in files, one hunk staged, unstaged, reverted and the revert rolled back.
#include <fmt/format.h>

#include "base/path.h"
#include "navo/ui/text/text_layout.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/selftest/selftest.h"

namespace pelko {

namespace {

// Must stay equal to the comment text that stageFirstEdit appends, because the later stages look
// for it in the diff.
constexpr std::string_view kEditMarker = "native editor smoke";
constexpr std::string_view kGreetingA = "Hello from agent A";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The review model's file of the path, or none.
std::shared_ptr<const oskel::review::File> reviewFile(const SessionViewPtr& view, std::string_view path) {
  // Null means either that no model is built or that it does not list the path; callers that need
  // to tell these apart check the model first. The shared pointer keeps the file usable even if
  // the model is replaced.
  if (!view->reviewModel) return nullptr;
  for (const auto& f : view->reviewModel->Files) {
    if (f && f->Path == path) return f;
  }
  return nullptr;
}

// Whether the named layer of the view's review holds a file.
bool layerHasFiles(const SessionViewPtr& view, const std::string& layer) {
  // A layer that is missing and one that is empty both count as holding no files, so the stages
  // can wait for either change with one test.
  auto it = view->reviewLayers.find(layer);
  return it != view->reviewLayers.end() && !it->second.empty();
}

}  // namespace

void SelfTest::stageFirstEdit(const SessionViewPtr&, const SessionViewPtr&) {
  navo::ui::Font font;
  font.Family = "Consolas";
  font.Size = 13;
  auto plain = navo::ui::ShapeText("x", font, 0);
  auto tabbed = navo::ui::ShapeText("\tx", font, 0);
  // The same letter is shaped with and without a leading tab. The tabbed line must be wider; equal
  // widths would mean that the tab took no space.
  if (!plain || !tabbed || tabbed->Size().first <= plain->Size().first)
    return fail(base::Error("native text layout did not expand indentation tabs"));
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  doc->SetText(doc->Text() + "// native editor smoke\n");
  app_.files().saveFile(*ws, doc);
  state_.stage = 7;
}

void SelfTest::stageEditSaved(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  // Two separate events are awaited: the end of the save and the diff that follows it. Checking
  // the buffer before both would judge a half-finished step.
  if (doc->state().Saving || !contains(a->diff, kEditMarker)) return;
  // After the save the buffer must be clean, and one undo must be able to take the appended line
  // back. The undone text is then saved like any other edit.
  if (doc->Dirty() || !doc->Undo()) return fail(base::Error("native editor save or undo failed"));
  app_.files().saveFile(*ws, doc);
  state_.stage = 8;
}

void SelfTest::stageUndoSaved(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr || !ws->active) return;
  const DocumentPtr doc = ws->active;
  // The mirror of the stage before: here the marker has to disappear from the diff.
  if (doc->state().Saving || contains(a->diff, kEditMarker)) return;
  if (doc->Dirty()) return fail(base::Error("native editor undo/save remained dirty"));
  a->reviewSplit = true;
  app_.hideFileView();
  app_.buildReview(a);
  state_.stage = 9;
}

void SelfTest::stageSplitReview(const SessionViewPtr& a, const SessionViewPtr&) {
  if (a->reviewLoading || !a->reviewModel) return;
  auto file = reviewFile(a, "hello.go");
  // The old side must come from the session's base and the new side from agent A's work. An old
  // side without its greeting would mean a wrong base.
  if (!file || !contains(file->Old, "Hello") || !contains(file->New, kGreetingA))
    return fail(base::Error("native split diff lost session baseline"));
  if (auto st = app_.openSearch(); !st) return fail(st.error());
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("native workspace search failed: no file workspace"));
  app_.fileSearch().search(*ws).options.Query = std::string(kGreetingA);
  app_.fileSearch().scheduleSearch(*ws);
  state_.stage = 10;
}

void SelfTest::stageSearched(const SessionViewPtr& a, const SessionViewPtr&) {
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws == nullptr) return fail(base::Error("native workspace search failed: no file workspace"));
  const SearchState& st = app_.fileSearch().search(*ws);
  // A scheduled search waits for its delay before it runs; both count as running.
  if (st.running || st.due) return;
  const auto& r = st.result;
  // Exactly one hit in hello.go is expected. More hits or another file would mean that the search
  // had looked outside this worktree.
  if (!st.err.empty() || r.Count != 1 || r.Files.size() != 1 || r.Files[0].Rel != "hello.go")
    return fail(base::Error(fmt::format("native workspace search failed: {}", st.err)));
  app_.fileSearch().hidePanel();
  app_.hideFileView();
  // The hunk stages that follow take their file from this mode's model, so it is chosen before
  // they start.
  app_.setReviewMode(a, "Unstaged");
  state_.stage = 11;
}

// Serves three stages: 11 stages the hunk, 13 unstages it and 15 reverts it. The increment at the
// end leads to 12, 14 and 16, where the next stage waits for the effect.
void SelfTest::stageHunkAction(const SessionViewPtr& a, const SessionViewPtr&) {
  if (a->reviewLoading) return;
  auto file = reviewFile(a, "hello.go");
  if (!file || file->Hunks.empty())
    return fail(base::Error(fmt::format("native hunk missing at stage {}", state_.stage)));
  const char* action = state_.stage == 11 ? "Stage" : state_.stage == 13 ? "Unstage" : "Revert";
  // The request carries the old and new text that the model showed along with the first hunk, so
  // the action refers to the content under review.
  workspace::HunkRequest request{.SessionID = a->data->ID,
                                 .View = a->reviewMode,
                                 .Path = file->Path,
                                 .Action = action,
                                 .Old = file->Old,
                                 .New = file->New,
                                 .Hunk = file->Hunks.front(),
                                 .Whole = false};
  if (auto st = app_.startHunk(a, request); !st) return fail(st.error());
  ++state_.stage;
}

void SelfTest::stageStaged(const SessionViewPtr& a, const SessionViewPtr&) {
  // Waits until the staged layer has a file, then shows that layer, since the unstaging at stage
  // 13 takes its hunk from there.
  if (!layerHasFiles(a, "Staged")) return;
  app_.setReviewMode(a, "Staged");
  state_.stage = 13;
}

void SelfTest::stageUnstaged(const SessionViewPtr& a, const SessionViewPtr&) {
  if (layerHasFiles(a, "Staged")) return;
  app_.setReviewMode(a, "Unstaged");
  state_.stage = 15;
}

void SelfTest::stageRevertPreview(const SessionViewPtr&, const SessionViewPtr&) {
  // A revert first produces a preview, unlike staging and unstaging here, and changes the files
  // when applyHunk confirms it.
  if (!app_.sessions().hunkPreview()) return;
  if (auto st = app_.applyHunk(); !st) return fail(st.error());
  state_.stage = 17;
}

void SelfTest::stageReverted(const SessionViewPtr& a, const SessionViewPtr&) {
  // Once the greeting has left the diff the revert has reached the worktree. Rolling it back has
  // the same two steps: prepare makes a preview, and stageRestorePreview applies it.
  if (contains(a->diff, kGreetingA)) return;
  app_.sessions().prepare(true);
  state_.stage = 18;
}

void SelfTest::stageRestorePreview(const SessionViewPtr&, const SessionViewPtr&) {
  if (!app_.sessions().preview()) return;
  app_.sessions().apply();
  state_.stage = 19;
}

void SelfTest::stageRestored(const SessionViewPtr& a, const SessionViewPtr&) {
  // The greeting's return to the diff proves the rollback. Opening README.md then sets up the
  // Markdown stages, which wait for it by name.
  if (!contains(a->diff, kGreetingA)) return;
  app_.showFileView();
  app_.fileSearch().hidePanel();
  FileWorkspace* ws = app_.files().fileSpace();
  if (ws != nullptr && !ws->loose)
    app_.files().openFileRoot(ws, base::filepath::Join(ws->root, "README.md"), ws->root);
  state_.stage = 20;
}

}  // namespace pelko
