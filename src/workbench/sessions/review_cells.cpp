// One side of one line row of the review list: the selection marker, the line number (a button
// that opens the working file in the working layers), and the text with its changed words in
// bold, tinted when the row is changed; its context menu comments on or copies the rows.
#include <fmt/format.h>

#include "base/path.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace review = oskel::review;

ReviewCell Sessions::makeReviewCell(const ReviewCellCache& cells, const SessionViewPtr& view, bool oldSide,
                                    const review::File& file, const review::Row& r, int64_t p, int64_t q,
                                    ui::Color fg, const oskel::theme::Palette& pal) {
  ReviewCell made;
  const std::string side = oldSide ? "old" : "new";
  made.number = std::to_string(p + 1);
  struct Labels {
    std::string cell, mark, open;
  };
  auto labels = std::make_shared<Labels>();
  // The template's first %s or %d takes the side, the next the path, the next the number. Each
  // value is viewed, not copied, and the next search starts one before the last value (nothing
  // before it can start a placeholder), which finds what searching from the start would.
  labels->cell = cells.cellTemplate;
  const std::string_view values[] = {side, file.Path, made.number};
  size_t from = 0;
  for (std::string_view v : values) {
    size_t use = std::min(labels->cell.find("%s", from), labels->cell.find("%d", from));
    if (use == std::string::npos) break;
    labels->cell.replace(use, 2, v);
    from = use > 0 ? use - 1 : 0;
  }
  labels->mark = fmt::format("Select review {} line {}:{}", side, file.Path, p + 1);
  if (!file.Layer.empty()) labels->mark += " [" + file.Layer + "]";
  labels->open = cells.openTemplate;
  if (size_t at = labels->open.find("%d"); at != std::string::npos) labels->open.replace(at, 2, made.number);
  // One block holds the three: each pointer shares it.
  made.label = std::shared_ptr<const std::string>(labels, &labels->cell);
  made.markLabel = std::shared_ptr<const std::string>(labels, &labels->mark);
  made.openLabel = std::shared_ptr<const std::string>(labels, &labels->open);
  // The text with the changed words in bold.
  const review::Lines& lines = oldSide ? file.OldLines : file.NewLines;
  const review::Lines& others = oldSide ? file.NewLines : file.OldLines;
  std::vector<ui::Span> spans;
  auto plain = [&](std::string text) {
    ui::Span s;
    s.Text = std::move(text);
    s.Color = fg;
    spans.push_back(std::move(s));
  };
  if (r.Changed && q >= 0 && static_cast<size_t>(q) < others.size()) {
    int64_t oldIndex = oldSide ? p : q, newIndex = oldSide ? q : p;
    const DiffWordPair& pair = wordCache(*view).pair(oldIndex, newIndex, file);
    const std::string& text = oldSide ? pair.oldText : pair.newText;
    const auto& changed = oldSide ? pair.oldSpans : pair.newSpans;
    for (const CellRun& run : cellRuns(text, changed)) {
      if (!run.changed) {
        plain(text.substr(run.start, run.end - run.start));
        continue;
      }
      ui::Span s;
      s.Text = text.substr(run.start, run.end - run.start);
      s.Color = pal.Text;
      s.Weight = 700;
      spans.push_back(std::move(s));
    }
  } else {
    plain(review::DisplayLine(lines[static_cast<size_t>(p)]));
  }
  made.text = ui::KeepRichPieces(std::move(spans));
  return made;
}

void Sessions::diffCell(ui::Context& c, const SessionViewPtr& view, int row, bool oldSide, bool wrap,
                        float width, const review::File& file, const review::Row& r, const ReviewStyle& style,
                        const oskel::theme::Palette& pal, const ReviewPass& pass) {
  int64_t p = oldSide ? r.Old : r.New;
  int64_t q = oldSide ? r.New : r.Old;
  if (q < 0) q = r.Peer;
  const review::Lines& lines = oldSide ? file.OldLines : file.NewLines;
  std::optional<ui::Color> bg;
  ui::Color fg = pal.Text;
  if (r.Changed) {
    bg = reviewTint(oldSide ? pal.Removed : pal.Added);
    fg = oldSide ? pal.Removed : pal.Accent;
  }
  ui::Element cell = ui::Row(c).Width(width).MinHeight(style.height).Gap(6).AlignItems(ui::AlignStart).Clip();
  if (bg) cell.Background(*bg);
  if (!wrap) cell.Height(style.height);
  if (p < 0 || static_cast<size_t>(p) >= lines.size()) {
    cell.Children([&] { ui::Text(c, " ").Width(40); });
    return;
  }
  // Labels and text are made once while the cell stays in view.
  ReviewCellCache& cells = reviewCells(*view);
  const ReviewCell& shown = cells.get({&file, p, q, oldSide, r.Changed}, [&] {
    return makeReviewCell(cells, view, oldSide, file, r, p, q, fg, pal);
  });
  cell.Label(shown.label);
  cell.Children([&] {
    // Selection marker.
    const ReviewRange& sel = pass.selection;
    bool selected = sel.valid && row >= sel.first && row <= sel.last;
    static const std::string kOldMark = "review-select:old", kNewMark = "review-select:new";
    // Keyed as it is made: keying it after would make and drop a state for its place every frame.
    c.Key(oldSide ? kOldMark : kNewMark);
    // The marker and the line number are each one element (CompactButton): every line in view
    // builds, lays out, commits and paints them in every frame.
    auto button = [&](std::string_view shows, float w, ui::Color colour,
                      const std::shared_ptr<const std::string>& label) {
      return ui::CompactButton(c, shows)
          .Width(w)
          .Height(style.height)
          .FixedLineHeight(style.height)
          .FontSize(10)
          .TextColor(colour)
          .Label(label);
    };
    ui::Element mark = button(selected ? "✓" : "·", 14, pal.Accent, shown.markLabel);
    // Click callbacks only in the pass that delivers the click: an action runs after its pass
    // when its element was clicked, which Clicked answers alike during the pass. The other
    // passes make no closure for the marker or the number (on the heap, as their captures
    // outgrow a std::function's own room), nor copy the folder and path they would hold.
    if (mark.Clicked()) {
      mark.OnClick([this, view, row, &c] {
        bool shift = (c.Modifiers() & ui::Modifiers::kShift) != ui::Modifiers::kNone;
        selectReviewLine(view, row, shift);
        static_cast<ui::Handle&>(view->reviewList).Focus();
      });
    }
    if (selected) mark.Background(pal.Active);
    ui::Tooltip(c, mark, cells.markTip);
    // Line number.
    if (oldSide || !pass.canOpen) {
      ui::Text(c, shown.number).Width(42).FontSize(10).TextColor(pal.Muted);
    } else {
      ui::Element number = button(shown.number, 42, pal.Muted, shown.openLabel);
      if (number.Clicked()) {
        number.OnClick([this, root = app_.fileRootPath(), path = file.Path] {
          // Ignored once the window shows another folder than when the cell was drawn.
          if (app_.fileRootPath() != root || root.empty()) return;
          FolderWorkspace* ws = app_.columns().fileSpace();
          if (ws == nullptr) return;
          app_.files().openFileRoot(ws, base::filepath::Join(root, path), root);
        });
      }
    }
    // The text fills the rest of the cell; a wider single line is cut at the cell's edge by the
    // cell's own clip, which ends where the text's area does.
    float area = std::max(width - 68, 1.0f);
    ui::Element text = ui::RichText(c, shown.text)
                           .Font(style.family)
                           .FontSize(style.size)
                           .FontWeight(style.weight)
                           .FixedLineHeight(style.height)
                           .Selectable();
    if (wrap) {
      text.Width(area);
    } else {
      text.SingleLine().Width(std::max(view->reviewTextWidth, area)).Shrink(0);
    }
    // The menu is filled while the element is made, in the pass that asks for it or delivers its
    // pick, and is not kept: it reads this cell's row by reference, and the other passes only
    // mark the element (no function is made for every cell).
    auto fill = [&](ui::Menu& m) {
      if (m.Item(app_.tr("Add Review Comment")).Chosen()) {
        ReviewRange range = selectedReviewRange(*view);
        bool inside = range.valid && row >= range.first && row <= range.last;
        if (!(inside && commentSelectedReview(view))) {
          // The comment may rebuild the review: it holds the file it was drawn for meanwhile.
          std::shared_ptr<const review::File> kept;
          const auto& files = view->reviewModel->Files;
          if (r.File >= 0 && static_cast<size_t>(r.File) < files.size() &&
              files[static_cast<size_t>(r.File)].get() == &file)
            kept = files[static_cast<size_t>(r.File)];
          if (kept) commentReviewLine(view, oldSide, *kept, r);
        }
      }
      if (m.Item(app_.tr("Copy Code Excerpt")).Disabled(!sel.valid).Chosen()) copyReviewExcerpt();
      m.Separator();
      m.EditItems();
    };
    text.ContextMenu(fill);
  });
}

}  // namespace pelko
