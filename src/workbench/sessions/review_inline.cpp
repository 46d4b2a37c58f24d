// Review comments where they apply: cards under the diff line a note ends on, stepping to the
// next or previous note by place, taking the user to a note (the editor for working notes, the
// session's layer or the source-control panel for notes that live only in a diff), and bringing a
// note's row into sight once the diff is ready (opening the fold that hides it).
#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/document.h"
#include "oskel/git/git.h"
#include "navo/ui/widgets/widgets.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"
#include "workbench/sessions/review_follow.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

// ---- cards ----

void Sessions::reviewNoteCard(ui::Context& c, const std::string& root, ReviewState& state,
                              const reviewnote::Note& note) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // The check for an empty focus keeps a note without an ID from matching when nothing is focused.
  bool focused = !state.focusID.empty() && state.focusID == note.ID;
  ++cardsDrawn_;
  ui::Element card = ui::Column(c)
                         .Key("inline-note:" + note.ID)
                         .Padding(8)
                         .Gap(5)
                         .Margin(4, 8, 4, 8)
                         .Background(pal.Chrome)
                         .Border(1, focused ? pal.Accent : pal.Border)
                         .Radius(6)
                         .Label("Review comment " + note.ID);
  // The focus is used up by the first card that matches. If it stayed set, every later frame would
  // scroll back to this card and the user could not scroll away.
  if (focused) {
    card.ScrollIntoView();
    state.focusID.clear();
  }
  bool busy = app_.busy();
  card.Children([&] {
    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      std::string where = note.Where();
      if (note.Outdated) where += app_.tr(" · outdated");
      ui::Text(c, where).FontSize(11).TextColor(pal.Muted).Grow(1).MinWidth(0);
      // The button keeps a copy of the note, since the one drawn here may be replaced in the list
      // before the click.
      textButton(c, pal, app_.tr("Edit inline comment"), {.disabled = busy},
                 [this, root, n = note.Clone()] { startReviewDraft(root, n); });
      textButton(c, pal, app_.tr("Open comment list"), {}, [this, root] {
        reviewSpace(root);
        reviewRoot_ = root;
      });
    });
    if (note.Outdated) {
      // "Consolas" of other systems is the monospace face here.
      ui::Text(c, reviewQuotePreview(note.Snippet))
          .Font("monospace")
          .FontSize(11)
          .TextColor(pal.Muted)
          .Selectable();
    }
    ui::Text(c, note.Text).FontSize(13).Selectable();
  });
}

void Sessions::inlineReviewNotes(ui::Context& c, const SessionViewPtr& view, const review::File& file,
                                 const review::Row& row) {
  if (!view->data) return;
  const std::string& root = view->data->Dir;
  ReviewState& state = reviewSpace(root);
  // Until the anchors are ready the stored line numbers may not fit this diff, so no cards are
  // drawn.
  if (state.notes.empty() || !reviewAnchorsReady(*view)) return;
  auto [layer, commit] = reviewLayer(*view, file);
  // A row can have a line on both sides, so both are looked up, the old side first. A negative
  // number means the row has no line on that side.
  for (bool old : {true, false}) {
    int64_t line = old ? row.Old : row.New;
    if (line < 0) continue;
    const review::Lines& lines = old ? file.OldLines : file.NewLines;
    if (static_cast<size_t>(line) >= lines.size()) continue;
    for (const ReviewNotePtr& n : state.lineNotes(file.Path, old, line)) {
      if (n->Outdated || !noteInReview(*n, layer, commit) || n->Lines.empty()) continue;
      // The place alone is not enough: the note's last quoted line must equal the diff's line, so
      // a card never appears under different text that happens to have the same number.
      if (n->Lines.back() != lines[static_cast<size_t>(line)]) continue;
      reviewNoteCard(c, root, state, *n);
    }
  }
}

// ---- stepping ----

base::Status Sessions::stepReviewComment(int direction) {
  // The root whose comment list was opened last takes precedence over the folder shown in the file
  // view.
  std::string root = !reviewRoot_.empty() ? reviewRoot_ : app_.fileRootPath();
  if (root.empty()) return base::Ok();
  ReviewState& state = reviewSpace(root);
  if (state.notes.empty()) {
    app_.setStatus("No review comments");
    return base::Ok();
  }
  std::vector<reviewnote::Note> sorted;
  for (const ReviewNotePtr& n : state.notes) sorted.push_back(n->Clone());
  // The sort is stable, so notes at the same place keep their list order and stepping visits them
  // in the same sequence each time.
  std::stable_sort(sorted.begin(), sorted.end(), [](const reviewnote::Note& a, const reviewnote::Note& b) {
    return reviewnote::ByPlace(a, b) < 0;
  });
  reviewnote::Note ref;
  // The reference starts with an empty path and line -1, a place before any real line, and keeps
  // it when neither a current note nor a usable document is found below.
  ref.From = -1;
  bool known = false;
  // While the comment list is in view, stepping continues from the note it last reached. Otherwise
  // it starts from the caret, so the user gets the note nearest to where they are working.
  if (commentReviewView() && !state.cursorID.empty()) {
    for (const ReviewNotePtr& n : state.notes) {
      if (n->ID == state.cursorID) {
        ref = n->Clone();
        known = true;
        break;
      }
    }
  }
  if (!known) {
    if (oskel::editor::Document* doc = app_.activeDocument()) {
      std::string path = doc->Path();
      // Only a file inside the root can be compared with notes, whose paths are relative to that
      // root.
      if (!path.empty() && path != root && sourcecontrol::SameScope(root, path)) {
        if (auto rel = base::filepath::Rel(root, path)) {
          ref.Path = base::filepath::ToSlash(*rel);
          ref.From = doc->Snapshot().LineAt(doc->Selection().first);  // selection offsets count runes
        }
      }
    }
  }
  int64_t at = reviewnote::StepIn(sorted, ref, direction, reviewnote::ByPlace);
  if (at < 0) return base::Ok();
  const reviewnote::Note& pick = sorted[static_cast<size_t>(at)];
  // The cursor remains as the starting point for the next step, while the focus lasts only until a
  // card has used it.
  state.cursorID = pick.ID;
  state.focusID = pick.ID;
  goToReviewNote(root, pick);
  return base::Ok();
}

// ---- going to a note ----

namespace {

// Only full Git object names are accepted, 40 hex digits for SHA-1 or 64 for SHA-256, so
// abbreviations, branch names and options are refused.
bool hexHash(const std::string& h) {
  if (h.size() != 40 && h.size() != 64) return false;
  return std::all_of(h.begin(), h.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  });
}

}  // namespace

// A note on the new side of the working tree opens in the editor. Staged, old-side and commit
// notes exist only in a diff: the selected session's layers show them when the folder matches and
// there is no commit, and the source-control panel shows the rest.
void Sessions::goToReviewNote(const std::string& root, const reviewnote::Note& note) {
  if (app_.busy()) return;
  SessionViewPtr sel = selected();
  bool sessionRoot = sel && sel->data && sel->data->Dir == root;
  // When the root is neither the folder on display nor the selected session's, only its comment
  // list is opened, and the user's current folder stays as it is.
  if (app_.fileRootPath() != root && !sessionRoot) {
    reviewSpace(root);
    reviewRoot_ = root;
    app_.setStatus("Review belongs to " + root);
    return;
  }
  if (!note.Commit.empty() || note.Staged || note.OldSide) {
    if (sessionRoot && note.Commit.empty()) {
      std::string layer = note.Staged ? "Staged" : note.Layer;
      // Neither an empty layer nor "Working" is a layer the view can switch to, so an unstaged
      // old-side note with either one opens "Unstaged".
      if (layer.empty() || layer == "Working") layer = "Unstaged";
      closeReviewComments();
      app_.scm().hide();
      app_.hideFileView();
      setReviewMode(sel, layer);
      if (!usesReviewModel(*sel)) setReviewLayout(sel, "");
      // The diff may not be built yet, so only the ID is left here; revealReviewComment picks it
      // up once the model and anchors are ready.
      sel->reviewRevealID = note.ID;
      return;
    }
    openReviewReference(root, note);
    return;
  }
  auto path = reviewNotePath(root, note);
  if (!path) {
    app_.reportError("Review location: " + path.error().Message());
    return;
  }
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr) ws = &app_.files().openFileRoot(root);
  closeReviewComments();
  app_.scm().hide();
  // The callback is stored before the file is opened, so it is in place however soon the document
  // arrives. It looks the note up by ID again, because the list may have changed by then, and a
  // deleted note simply does nothing.
  ws->afterOpen[*path] = [this, root, id = note.ID](const DocumentPtr& doc) {
    if (!doc) return;
    ReviewState& state = reviewSpace(root);
    for (const ReviewNotePtr& n : state.notes) {
      if (n->ID != id) continue;
      std::vector<std::string> lines = reviewTextLines(doc->Text());
      n->Follow(lines);
      // The new generation tells editorReviewHints that its hints were made from older places.
      ++state.gen;
      doc->GoTo(n->From + 1, 1);
      doc->Focus();
      break;
    }
  };
  app_.files().openFileRoot(ws, *path, root);
}

void Sessions::openReviewReference(const std::string& root, const reviewnote::Note& note) {
  ScmState& scm = app_.scm().sourceControl(root);
  std::stop_token stop = scm.ctx.get_token();
  std::string notePath;
  // A failed path lookup leaves the path empty, which matches no entry below and ends in the
  // message that the file has no current diff.
  if (note.Commit.empty()) {
    auto p = reviewNotePath(root, note);
    notePath = p ? *p : std::string();
  }
  struct Found {
    std::shared_ptr<const oskel::git::Repo> repo;
    std::shared_ptr<const oskel::git::Status> status;
    ScmChoice choice;
  };
  // Each failure also switches to the root's comment list, so the user can still read the note
  // whose diff could not be shown.
  auto fail = [this, root](const std::string& message) {
    reviewSpace(root);
    reviewRoot_ = root;
    app_.reportError("Review reference: " + message);
  };
  if (!note.Commit.empty() && !hexHash(note.Commit)) {
    fail("invalid stored commit hash");
    return;
  }
  app_.job(app_.tr("Opening review reference…"),
           [this, root, note, notePath, stop, fail](std::stop_token) -> base::Result<std::function<void()>> {
             // Errors are kept inside the result instead of failing the job, so the closing step
             // can pass them to fail, which opens the comment list as well.
             auto run = [&]() -> base::Result<Found> {
               auto repo = oskel::git::Repo::OpenContext(stop, root);
               if (!repo) return std::unexpected(repo.error());
               auto status = repo->StatusWithin(root);
               if (!status) return std::unexpected(status.error());
               Found f;
               if (!note.Commit.empty()) {
                 auto commit = repo->CommitInfo(note.Commit);
                 if (!commit) return std::unexpected(commit.error());
                 f.choice.commit = std::make_shared<const oskel::git::Commit>(*commit);
                 f.choice.key = "commit:" + commit->Hash;
               } else {
                 const oskel::git::Entry* hit = nullptr;
                 for (const oskel::git::Entry& e : status->Entries)
                   if (!notePath.empty() && e.Path == notePath) hit = &e;
                 if (hit == nullptr)
                   return base::Fail("file has no current diff; the original comment remains in the list");
                 // These are Git's unmerged states: a U on either side, or AA or DD. AU and UD
                 // count as conflicts, while a plain A or D does not.
                 bool conflicted = hit->X == 'U' || hit->Y == 'U' || (hit->X == 'A' && hit->Y == 'A') ||
                                   (hit->X == 'D' && hit->Y == 'D');
                 // The order decides: a conflict goes to group 0 and an untracked file to 3,
                 // whatever the note says. Only then does the staged mark choose between 1 and 2,
                 // so a staged note on an ordinary entry gets a key starting with "file:1:".
                 f.choice.group = conflicted ? 0 : hit->Untracked() ? 3 : note.Staged ? 1 : 2;
                 // The entry is copied while the pointer into the status list is still valid,
                 // before the status is moved out below.
                 f.choice.entry = *hit;
                 f.choice.key = "file:" + std::to_string(f.choice.group) + ":" + hit->Path;
               }
               f.repo = std::make_shared<const oskel::git::Repo>(std::move(*repo));
               f.status = std::make_shared<const oskel::git::Status>(std::move(*status));
               return f;
             };
             base::Result<Found> found = run();
             return [this, root, id = note.ID, fail, found = std::move(found)]() {
               // The folder may have been closed while Git was running; the result is then dropped
               // without a message.
               FolderWorkspace* ws = app_.columns().findFolder(root);
               if (ws == nullptr || ws->closed) return;
               if (!found) {
                 fail(found.error().Message());
                 return;
               }
               // If the user has moved to another folder meanwhile, the panel is not opened over
               // it; only the comment list is pointed at this root.
               if (app_.fileRootPath() != root) {
                 reviewSpace(root);
                 reviewRoot_ = root;
                 return;
               }
               ScmState& scm = app_.scm().sourceControl(root);
               // The panel receives the repository and status that the choice was made from, so
               // the chosen entry agrees with the status shown.
               scm.repo = found->repo;
               scm.status = found->status;
               (void)app_.openSCM();
               closeReviewComments();
               app_.scm().requestSCMReview(root, found->choice);
               // The panel makes its review view when it first shows a choice; make it now, so the
               // reveal is not lost on a jump to a panel that has not drawn a review yet.
               if (!scm.review) app_.scm().requestLiveSCMState(root, app_.scm().stateRef(root));
               if (scm.review) scm.review->reviewRevealID = id;
             };
           });
}

// ---- revealing a note in a diff ----

void Sessions::revealReviewComment(const SessionViewPtr& view, const review::Rows& rows) {
  // While the diff is still loading, the reveal ID is kept and a later call tries again. It is
  // cleared only when the note is found, no longer exists or cannot be shown.
  if (!view || !view->data || view->reviewRevealID.empty() || view->reviewLoading || !view->reviewModel)
    return;
  if (view->reviewOnly) {
    if (ScmState* s = app_.scm().reviewSCMState(view->data->Dir, *view); s && s->reviewRunning) return;
  }
  if (!reviewAnchorsReady(*view)) return;
  const std::string root = view->data->Dir;
  ReviewState& state = reviewSpace(root);
  ReviewNotePtr note;
  for (const ReviewNotePtr& n : state.notes)
    if (n->ID == view->reviewRevealID) note = n;
  if (!note) {
    view->reviewRevealID.clear();
    return;
  }
  const review::Model& model = *view->reviewModel;
  int64_t last = note->To - 1;
  auto admits = [&](const review::File& f) {
    if (f.Path != note->Path) return false;
    auto [layer, commit] = reviewLayer(*view, f);
    return noteInReview(*note, layer, commit);
  };
  // Rows already visible are tried first, so no fold is opened when the line is in sight. Path,
  // layer and commit must all fit, as the same path can occur more than once in a model.
  for (size_t i = 0; i < rows.size(); ++i) {
    const review::Row& r = rows[i];
    if (r.Kind != "line" || r.File < 0 || static_cast<size_t>(r.File) >= model.Files.size()) continue;
    if ((note->OldSide ? r.Old : r.New) != last) continue;
    if (!admits(*model.Files[static_cast<size_t>(r.File)])) continue;
    view->reviewCursor = static_cast<int64_t>(i);
    view->reviewList.ScrollTo(static_cast<int>(i), ui::AlignCenter);
    // The focus makes the note's card highlight itself and scroll into sight when it is drawn
    // under this row.
    state.focusID = note->ID;
    view->reviewRevealID.clear();
    return;
  }
  bool opened = false;
  for (const review::Row& r : rows) {
    if (r.Kind != "gap" || r.File < 0 || static_cast<size_t>(r.File) >= model.Files.size()) continue;
    const review::File& f = *model.Files[static_cast<size_t>(r.File)];
    if (f.Path != note->Path) continue;
    int64_t start = note->OldSide ? r.Old : r.New;
    if (start < 0 || last < start || last >= start + r.N) continue;
    std::string key = review::FoldKey(r.Gap, f);
    if (!view->reviewOpen[key]) {
      view->reviewOpen[key] = true;
      opened = true;
    }
  }
  // The rebuild produces new rows, so the reveal ID stays set and the next call finds the line. A
  // fold that was already open does not count, which keeps this from rebuilding again and again.
  if (opened) {
    buildReview(view);
    return;
  }
  // No visible row and no closed fold holds the line, so the attempt ends here and the user is
  // sent to the comment list.
  view->reviewRevealID.clear();
  reviewRoot_ = root;
  app_.setStatus("Review lines are outside the current diff; original comment kept");
}

}  // namespace pelko
