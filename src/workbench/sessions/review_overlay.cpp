// The review comments overlay: every comment of the open review root as a card, the draft with
// its place, snippet and text area, and the actions that copy, send, clear, delete and restore.
// It keeps no state of its own: everything is the root's ReviewState.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/overlay_list.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace reviewnote = oskel::reviewnote;

// Removes the first note with the ID and saves the rest. An unknown ID changes nothing, so it does
// not cost the user the current undo list.
void Sessions::deleteReviewComment(const std::string& root, const std::string& id) {
  if (app_.busy()) return;
  ReviewState& state = reviewSpace(root);
  std::vector<ReviewNotePtr> rest;
  std::optional<reviewnote::Note> gone;
  for (const ReviewNotePtr& n : state.notes) {
    if (n->ID == id && !gone) {
      gone = n->Clone();
      continue;
    }
    rest.push_back(n);
  }
  if (!gone) return;
  if (auto st = keepReview(root, std::move(rest)); !st) {
    app_.reportError("Delete review: " + st.error().Message());
    return;
  }
  // Replaces what an earlier clear left here. After clearing three comments, adding one and
  // deleting it, undo brings back that one alone.
  state.cleared = {*gone};
}

// Restored notes go to the end of the list, not to their old places: with A, B and C, deleting A
// and undoing gives B, C, A.
void Sessions::undoClearReview(const std::string& root) {
  if (app_.busy()) return;
  ReviewState& state = reviewSpace(root);
  if (state.cleared.empty()) return;
  std::vector<ReviewNotePtr> list = state.notes;
  for (const reviewnote::Note& n : state.cleared) {
    // A note whose ID is in the list again is skipped, which keeps IDs unique within the root.
    bool present =
        std::any_of(list.begin(), list.end(), [&](const ReviewNotePtr& p) { return p->ID == n.ID; });
    if (!present) list.push_back(std::make_shared<reviewnote::Note>(n.Clone()));
  }
  if (auto st = keepReview(root, std::move(list)); !st) {
    app_.reportError("Restore review: " + st.error().Message());
    return;
  }
  // Emptied after the save succeeded, so a failed restore can be tried again. The overlay hides
  // its undo button once this is empty.
  state.cleared.clear();
}

// Drops the draft in memory; the saved list and the undo list are not touched, so cancelling an
// edit leaves the saved comment as it was.
void Sessions::cancelReviewDraft(const std::string& root) {
  ReviewState& state = reviewSpace(root);
  state.draft.reset();
  state.text.clear();
}

// An empty reviewRoot_ means the overlay is closed. openReviewComments and startReviewDraft set
// it, closeReviewComments clears it.
void Sessions::reviewCommentsView(ui::Context& c) {
  if (reviewRoot_.empty()) return;
  // A copy, because closeReviewComments clears reviewRoot_ while the code and the handlers below
  // still need the root.
  const std::string root = reviewRoot_;
  ReviewState& state = reviewSpace(root);
  const oskel::theme::Palette& pal = app_.chrome().palette();
  bool busy = app_.busy();
  bool none = state.notes.empty();
  bool close = false;
  // Puts the number in place of the first "%d": with 3 comments the title ends in "· 3". A
  // translation without "%d" is shown unchanged.
  auto fillCount = [](std::string t, size_t n) {
    if (size_t at = t.find("%d"); at != std::string::npos) t.replace(at, 2, std::to_string(n));
    return t;
  };
  close = overlayList(
      c, "review-comments:" + root, app_.tr("Review Comments"), pal, pal.Chrome,
      [&] {
        ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
          ui::Text(c, fillCount(app_.tr("Review comments · %d"), state.notes.size()))
              .Bold()
              .Grow(1)
              .MinWidth(0);
          textButton(c, pal, app_.tr("Close review comments"), {}, [this] { closeReviewComments(); });
        });
        std::string shown = oskel::remote::Is(root) ? oskel::remote::Display(root) : root;
        ui::Text(c, shown).SingleLine().FontSize(11).TextColor(pal.Muted).Label(shown);
        ui::Row(c).Wrap().Gap(8).Children([&] {
          textButton(c, pal, app_.tr("Copy review comments"), {.disabled = busy || none},
                     [this, root] { reviewMessage(root, false); });
          textButton(c, pal, app_.tr("Paste review to terminal"), {.disabled = busy || none},
                     [this, root] { reviewMessage(root, true); });
          textButton(c, pal, app_.tr("Clear review comments"), {.disabled = busy || none},
                     [this, root] { clearReviewComments(root); });
          if (!state.cleared.empty()) {
            textButton(c, pal, app_.tr("Undo clear comments"), {.disabled = busy},
                       [this, root] { undoClearReview(root); });
          }
        });
        if (state.draft) {
          // This reference points into state.draft, which saveReviewDraft resets, so d must not be
          // used after the shortcut check below.
          const reviewnote::Note& d = *state.draft;
          ui::Text(c, d.Path + " · " + d.Where()).Bold().SingleLine();
          std::string snippet;
          for (const std::string& l : d.Snippet) snippet += (snippet.empty() ? "" : "\n") + l;
          ui::Scroll(c).MaxHeight(70).FillWidth().Children(
              [&] { ui::Text(c, snippet).Font("monospace").FontSize(11).Selectable(); });
          // Keyed by the draft's ID, so a draft for another note gets a text area of its own
          // instead of taking over the previous one's state.
          c.Key(d.ID + ":draft");
          // The text area edits state.text directly. draft->Text keeps the text the draft started
          // with until saveReviewDraft builds the saved note from state.text.
          ui::Element area = ui::TextArea(c, &state.text)
                                 .Label(app_.tr("Review comment text"))
                                 .Placeholder(app_.tr("Describe what the agent should change…"))
                                 .MinHeight(76)
                                 .MaxHeight(180)
                                 .FillWidth()
                                 .AutoFocus();
          if (busy) area.Disabled(true);
          // The shortcut bypasses the Save button and its disabled state, so busy is tested here;
          // blank text is turned away inside saveReviewDraft.
          if (!busy && area.Shortcut(ui::kPrimaryModifier, ui::Key::kEnter)) saveReviewDraft(root);
          // Computed after the shortcut: a save just made has emptied state.text, so the Save
          // button is already disabled in this pass.
          bool blank = base::TrimSpace(state.text).empty();
          ui::Row(c).Wrap().Gap(8).Children([&] {
            textButton(c, pal, app_.tr("Save review comment"), {.disabled = busy || blank},
                       [this, root] { saveReviewDraft(root); });
            textButton(c, pal, app_.tr("Cancel review draft"), {.disabled = busy},
                       [this, root] { cancelReviewDraft(root); });
          });
        }
        ui::Scroll(c).MinHeight(50).MaxHeight(380).FillWidth().Children([&] {
          ui::Column(c).Gap(8).FillWidth().Children([&] {
            // The hint is left out while a draft is open, even if no comment is saved yet.
            if (state.notes.empty() && !state.draft) {
              ui::Text(c, app_.tr("Add a comment from an editor selection or a diff line's context menu."))
                  .TextColor(pal.Muted);
              return;
            }
            for (const ReviewNotePtr& n : state.notes) {
              // The key ties a card to its note when others are added or removed, and relies on
              // the unique IDs that reviewSpace sets up.
              ui::Column(c)
                  .Key(n->ID)
                  .Padding(8)
                  .Gap(5)
                  .Background(pal.Editor)
                  .Border(1, pal.Border)
                  .Radius(6)
                  .Children([&] {
                    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).Children([&] {
                      ui::Text(c, n->Ref([](const std::string& p) { return p; }))
                          .SingleLine()
                          .FontSize(11)
                          .Grow(1)
                          .MinWidth(80);
                      // The handler owns a clone, so it stays valid if the list is replaced
                      // meanwhile. startReviewDraft looks for the matching saved note again and
                      // prefers that one.
                      textButton(c, pal, app_.tr("Edit comment"), {.disabled = busy},
                                 [this, root, note = n->Clone()] { startReviewDraft(root, note); });
                      textButton(c, pal, app_.tr("Delete comment"), {.disabled = busy},
                                 [this, root, id = n->ID] { deleteReviewComment(root, id); });
                    });
                    ui::Text(c, n->Text).FontSize(13).Selectable();
                  });
            }
          });
        });
      },
      760, 90);
  // Acted on after overlayList has returned, so the root stays set while the contents are built.
  if (close) closeReviewComments();
}

}  // namespace pelko
