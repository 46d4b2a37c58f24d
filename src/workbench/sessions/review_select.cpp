// The review list's row selection (valid only in the model, layout and row count it was made
// in), the note and code excerpt made from it, the per-view wrap and layout choice, and keeping
// the scroll position when the geometry of the list changes.
#include <cmath>

#include "navo/ui/widgets/select_parts.h"
#include "oskel/reviewnote/reviewnote.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

namespace {

// Passed to Format by copyReviewExcerpt so that a copied path reads the same on every platform:
// src\a.cpp becomes src/a.cpp.
std::string slashes(const std::string& p) {
  std::string out = p;
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

}  // namespace

// The selection is kept as row numbers, which mean nothing in another row list. Model key, layout
// and row count must therefore equal those stored by selectReviewLine; otherwise the result is
// invalid.
Sessions::ReviewRange Sessions::selectedReviewRange(const SessionView& view) {
  const review::Rows* rows = reviewRows(view);
  if (!rows || !view.reviewSelecting || view.reviewSelectedKey != view.reviewModel->Key) return {};
  // A layout not known yet counts as split. selectReviewLine stores the same expression, and the
  // two must stay alike or fresh selections would be refused.
  bool split = !(view.reviewLayoutKnown && !view.reviewRenderedSplit);
  auto n = static_cast<int64_t>(rows->size());
  if (view.reviewSelectedSplit != split || view.reviewSelectedN != n) return {};
  // The anchor may lie below the cursor: cursor 3 and anchor 8 give rows 3 to 8, both included.
  int64_t a = std::min(view.reviewCursor, view.reviewAnchorRow);
  int64_t b = std::max(view.reviewCursor, view.reviewAnchorRow);
  if (a < 0 || b >= n) return {};
  return {a, b, true};
}

void Sessions::selectReviewLine(const SessionViewPtr& view, int64_t row, bool extend) {
  const review::Rows* rows = reviewRows(*view);
  if (!rows || row < 0 || row >= static_cast<int64_t>(rows->size())) return;
  if ((*rows)[static_cast<size_t>(row)].Kind != "line") return;
  // Must run before the fields below are stored, since they would make an outdated anchor look
  // valid. With anchor 5, extending to row 9 selects 5 to 9, and extending to row 2 then selects 2
  // to 5.
  if (!selectedReviewRange(*view).valid || !extend) view->reviewAnchorRow = row;
  view->reviewSelecting = true;
  view->reviewCursor = row;
  view->reviewSelectedKey = view->reviewModel->Key;
  view->reviewSelectedSplit = !(view->reviewLayoutKnown && !view->reviewRenderedSplit);
  view->reviewSelectedN = static_cast<int64_t>(rows->size());
}

// Steps from the cursor to the next row of kind "line", passing over headers and other rows. If
// there is none in that direction, cursor and selection stay. direction must not be 0, or the loop
// would stay on one row.
void Sessions::moveReviewSelection(const SessionViewPtr& view, int direction, bool extend) {
  const review::Rows* rows = reviewRows(*view);
  if (!rows || rows->empty()) return;
  auto n = static_cast<int64_t>(rows->size());
  int64_t at = view->reviewCursor;
  if (at < 0 || at >= n) at = 0;
  for (at += direction; at >= 0 && at < n; at += direction) {
    if ((*rows)[static_cast<size_t>(at)].Kind != "line") continue;
    selectReviewLine(view, at, extend);
    view->reviewList.ScrollIntoView(static_cast<int>(at));
    return;
  }
}

// Has three outcomes: an error when the excerpt cannot be made, an empty optional when nothing
// valid is selected, or the note.
base::Result<std::optional<reviewnote::Note>> Sessions::selectedReviewNote(const SessionView& view) {
  ReviewRange range = selectedReviewRange(view);
  if (!range.valid) return std::optional<reviewnote::Note>{};
  const review::Rows& rows = *reviewRows(view);
  // A note belongs to one file, so rows of other files in the range are dropped. With rows 10 to
  // 20 selected, a second file starting at row 15 and the cursor on row 20, rows 15 to 20 are
  // used.
  int64_t fileIndex = rows[static_cast<size_t>(view.reviewCursor)].File;
  std::vector<review::Row> chosen;
  for (int64_t i = range.first; i <= range.last; ++i)
    if (rows[static_cast<size_t>(i)].File == fileIndex) chosen.push_back(rows[static_cast<size_t>(i)]);
  const review::File& file = *view.reviewModel->Files[static_cast<size_t>(fileIndex)];
  auto note = reviewnote::Excerpt(chosen, file);
  if (!note) return base::Fail(note.error());
  std::string layer =
      !file.Layer.empty() ? file.Layer : (!view.reviewMode.empty() ? view.reviewMode : "Session");
  note->Layer = layer;
  // A note that names a commit is not marked staged, even in the "Staged" layer.
  note->Staged = layer == "Staged" && note->Commit.empty();
  return std::optional<reviewnote::Note>(std::move(*note));
}

// True means the request is dealt with, also after an error, so addReviewComment stops there.
// False means no valid selection, and it goes on to the cursor row.
bool Sessions::commentSelectedReview(const SessionViewPtr& view) {
  auto note = selectedReviewNote(*view);
  if (!note) {
    app_.reportError(note.error().Message());
    return true;
  }
  if (!*note) return false;
  startReviewDraft(view->data->Dir, **note);
  return true;
}

void Sessions::copyReviewExcerpt() {
  SessionViewPtr view = commentReviewView();
  if (!view) return;
  auto note = selectedReviewNote(*view);
  if (!note) {
    app_.reportError(note.error().Message());
    return;
  }
  if (!*note) {
    app_.setStatus("Choose diff rows with the gutter controls first");
    return;
  }
  reviewnote::Note excerpt = **note;
  // Leaves the code excerpt without any comment text.
  excerpt.Text.clear();
  std::string text = reviewnote::Format({excerpt}, slashes);
  if (auto st = app_.services().WriteClipboard(text); !st) {
    app_.reportError(st.error().Message());
    return;
  }
  app_.setStatus("Copied code excerpt");
}

// ---- layout and wrap ----

void Sessions::setReviewLayout(const SessionViewPtr& view, const std::string& layout) {
  // An empty layout means automatic, "split" is side by side, and any other value, such as
  // "inline", is the unified diff.
  view->reviewAuto = layout.empty();
  view->reviewSplit = layout == "split";
  // Choosing a layout while no mode is set also settles the mode on "Session" and brings back the
  // inputs stored for that layer, if there are any.
  if (!view->reviewOnly && view->reviewMode.empty()) {
    view->reviewMode = "Session";
    auto it = view->reviewLayers.find("Session");
    if (it != view->reviewLayers.end()) view->reviewInputs = it->second;
  }
}

bool Sessions::reviewWraps(const SessionView& view) {
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (settings == nullptr) return false;
  // The view's own choice counts while WrapGen is the one it was made under; once that moves, the
  // word wrap preference applies again.
  if (view.reviewWrap && view.reviewWrapGen == settings->WrapGen) return *view.reviewWrap;
  return settings->prefs().WordWrap;
}

void Sessions::toggleReviewWrap(const SessionViewPtr& view) {
  if (!view) return;
  app_.prefs().ensureSettings();
  oskel::settings::Settings* settings = app_.prefs().settings();
  // Read before wrapping changes the row heights, and restored at the end so the same row stays in
  // view.
  ui::ListState::Position pos = view->reviewList.ViewPosition();
  // Has to come before reviewWrapGen is updated. With an outdated choice of false and the
  // preference on, reviewWraps gives true and the toggle turns wrapping off; with the order
  // reversed it would read the old false and turn it on again.
  view->reviewWrap = !reviewWraps(*view);
  view->reviewWrapGen = settings ? settings->WrapGen : 0;
  if (!view->reviewAuto && !view->reviewSplit && view->reviewMode.empty()) setReviewLayout(view, "inline");
  if (pos.laidOut && std::isfinite(pos.offset)) view->reviewList.RestorePosition(pos.row, pos.offset);
}

void Sessions::keepReviewGeometry(SessionView& view, const ReviewGeometry& g) {
  auto same = [](const ReviewGeometry& a, const ReviewGeometry& b) {
    return a.width == b.width && a.size == b.size && a.height == b.height && a.font == b.font &&
           a.features == b.features && a.weight == b.weight && a.split == b.split && a.wrap == b.wrap;
  };
  // The first call has no earlier geometry to compare with, so it just stores the new one.
  if (view.reviewGeometryKnown && !same(view.reviewGeometry, g) && view.reviewModel) {
    ui::ListState::Position pos = view.reviewList.ViewPosition();
    if (pos.laidOut) {
      int64_t anchor = pos.row;
      const review::Model& m = *view.reviewModel;
      const review::Rows& before = view.reviewGeometry.split ? m.Split : m.Unified;
      // Row numbers stay usable when width, font or wrap changes. A change between split and
      // unified uses another row list, so the top row has to be found again there.
      if (g.split != view.reviewGeometry.split && anchor >= 0 &&
          anchor < static_cast<int64_t>(before.size())) {
        const review::Row& at = before[static_cast<size_t>(anchor)];
        const review::Rows& after = g.split ? m.Split : m.Unified;
        int64_t found = -1;
        // Rows of one file share their file index in both layouts.
        for (size_t i = 0; i < after.size() && found < 0; ++i) {
          const review::Row& r = after[i];
          if (r.File == at.File && r.Kind == at.Kind && r.Old == at.Old && r.New == at.New)
            found = static_cast<int64_t>(i);
        }
        // Second try for a line whose exact pair of numbers is missing in the other layout: match
        // by the new line, or by the old one if there is no new. A split row with Old 4 and New 6
        // then finds the unified row with New 6.
        if (found < 0 && at.Kind == "line") {
          for (size_t i = 0; i < after.size() && found < 0; ++i) {
            const review::Row& r = after[i];
            if (r.File != at.File || r.Kind != "line") continue;
            if (at.New >= 0 ? r.New == at.New : r.Old == at.Old) found = static_cast<int64_t>(i);
          }
        }
        // Last try is the file's header row. If that is missing too, the old row number is kept.
        if (found < 0) {
          for (size_t i = 0; i < after.size() && found < 0; ++i)
            if (after[i].File == at.File && after[i].Kind == "file") found = static_cast<int64_t>(i);
        }
        if (found >= 0) anchor = found;
      }
      if (std::isfinite(pos.offset)) view.reviewList.RestorePosition(static_cast<int>(anchor), pos.offset);
    }
  }
  // Stored after the comparison, even when no position could be restored, so the next call
  // compares with the geometry now in use.
  view.reviewGeometry = g;
  view.reviewGeometryKnown = true;
}

void Sessions::sessionReviewLayout(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  ui::MenuButton(c, app_.trKept("Review layout"),
                 [this, view](ui::Menu& m) {
                   struct Item {
                     const char* label;
                     const char* value;
                     bool current;
                   };
                   // One entry is checked at a time: reviewAuto hides the value of reviewSplit.
                   // The values are the strings that setReviewLayout takes.
                   const Item items[] = {
                       {"Auto diff layout", "", view->reviewAuto},
                       {"Side by side", "split", !view->reviewAuto && view->reviewSplit},
                       {"Unified diff", "inline", !view->reviewAuto && !view->reviewSplit},
                   };
                   for (const Item& it : items) {
                     if (m.Item(app_.tr(it.label)).Checked(it.current).Chosen())
                       setReviewLayout(view, it.value);
                   }
                 })
      .FontSize(11)
      .TextColor(pal.Text);
}

}  // namespace pelko
