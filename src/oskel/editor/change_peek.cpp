// The change widgets of the editor view: invisible gutter buttons over the visible hunks and the
// change peek under the open hunk (its place in the list, stage, revert, previous, next, close,
// and the HEAD lines the hunk replaced). A button acts only while the text and the marks are
// those the frame that built it saw, so a click that arrives after an edit does nothing.
#include <algorithm>
#include <string>

#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/editor/view_parts.h"

namespace oskel::editor::view {

namespace ui = navo::ui;

namespace {

// Replaces the "%d" placeholders of a template in order.
std::string fillNumbers(std::string templ, std::initializer_list<int64_t> values) {
  // Each search starts at the front again, which works because inserted digits never form a new
  // "%d". Values left over when the template has too few placeholders are dropped.
  for (int64_t v : values) {
    const size_t at = templ.find("%d");
    if (at == std::string::npos) break;
    templ.replace(at, 2, std::to_string(v));
  }
  return templ;
}

// Whether the stamp taken when the widgets were built still holds.
bool still(Document& d, const ChangesStamp& stamp) {
  const gitmarks::Marks* marks = d.state().changes.get();
  // The null test must come first, since the stamp check dereferences the marks.
  return marks != nullptr && !d.ViewClosed() && stamp.current(*marks, d.Version());
}

// Builds the button row, then the HEAD lines. The click handlers copy the hunk and the stamp
// because `changes` belongs to the frame and is gone by the time of a click; they keep a plain
// pointer to the document, which must outlive them.
void peekContent(ui::Context& c, Document& d, const ChangeSet& changes, const Hunk& h,
                 const ChangesStamp& stamp, const ChangeFrame& f) {
  const theme::Palette& pal = *f.pal;
  const EditorView& v = d.view();
  const auto it = std::find(changes.hunks.begin(), changes.hunks.end(), h);
  // Counts on `h` being one of `changes.hunks`, as it is when it comes from `peeked`; otherwise
  // the index would be the list's size.
  const int64_t index = it - changes.hunks.begin();
  Document* dp = &d;
  ui::Row(c).Wrap().Gap(5).Padding(5).AlignItems(ui::AlignCenter).Children([&] {
    ui::Text(c, fillNumbers(d.tr("Change %d of %d since HEAD"), {index + 1, int64_t(changes.hunks.size())}))
        .FontSize(11)
        .TextColor(pal.Muted);
    if (d.hooks().onStageChange) {
      // Without a stageChangeAllowed hook, staging is allowed.
      const bool allowed = !d.hooks().stageChangeAllowed || d.hooks().stageChangeAllowed(d);
      ui::Button(c, d.tr(kStageChange)).Disabled(!allowed).OnClick([dp, h, stamp] {
        // The hooks are asked again at click time, because the answer that enabled the button may
        // have changed since the frame was built.
        if (!still(*dp, stamp) || !dp->hooks().onStageChange) return;
        if (dp->hooks().stageChangeAllowed && !dp->hooks().stageChangeAllowed(*dp)) return;
        dp->hooks().onStageChange(*dp, h);
      });
    }
    ui::Button(c, d.tr(kRevertChange)).Disabled(d.ReadOnly()).OnClick([dp, h, stamp] {
      // The hunk's line numbers hold for the stamped text alone, so a stale click must not reach
      // the revert.
      if (still(*dp, stamp)) dp->RevertChange(h);
    });
    // Stepping and closing take no hunk from the frame, so they need no stamp check.
    ui::Button(c, d.tr(kPreviousChange)).OnClick([dp] { dp->StepChange(-1); });
    ui::Button(c, d.tr(kNextChange)).OnClick([dp] { dp->StepChange(1); });
    ui::Button(c, d.tr(kCloseChange)).OnClick([dp] {
      dp->CloseChange();
      dp->Focus();
    });
  });
  // A hunk that only added lines has no HEAD text to show, so the peek ends after its buttons.
  if (h.ALen <= 0 || changes.head.empty()) return;
  const PeekText text = PeekContent(changes, h);
  const std::string features = v.font.features;
  ui::Scroll(c).MaxHeight(std::max(0.5f * f.viewH, 24.0f)).Children([&] {
    ui::Color bg = pal.Removed;
    // Integer division leaves a tenth of the opacity: 255 becomes 25.
    bg.A = static_cast<uint8_t>(bg.A / 10);
    ui::Column(c).Padding(4, 10, 4, 10).Background(bg).Children([&] {
      for (const std::string& line : text.lines) {
        ui::Element t = ui::Text(c, line)
                            .SingleLine()
                            .Font(v.font.family)
                            .FontSize(v.font.size)
                            .FontWeight(static_cast<int>(v.font.weight))
                            .TextColor(pal.Text);
        if (!features.empty()) {
          std::vector<std::string_view> parts;
          // Splits the comma-separated features and skips empty pieces: "calt,,ss01" gives two
          // parts. The last piece sets `a` to size + 1, which ends the loop.
          for (size_t a = 0; a <= features.size();) {
            size_t b = features.find(',', a);
            if (b == std::string::npos) b = features.size();
            if (b > a) parts.push_back(std::string_view(features).substr(a, b - a));
            a = b + 1;
          }
          // The parts are views into `features`, so that string has to stay alive and unchanged up
          // to this call.
          t.FontFeatures(std::span<const std::string_view>(parts.data(), parts.size()));
        }
      }
      if (h.ALen > kPeekLines) {
        // Filled from the translated template, since `text.more` already holds the English
        // wording. With 15 HEAD lines it says 3.
        ui::Text(c, fillNumbers(d.tr("… %d more lines"), {h.ALen - kPeekLines}))
            .FontSize(11)
            .TextColor(pal.Faint);
      }
    });
  });
}

}  // namespace

void changeWidgets(ui::Context& c, Document& d, const ChangeFrame& f) {
  gitmarks::Marks* marks = d.state().changes.get();
  if (marks == nullptr || f.g == nullptr) return;
  const ChangeSet changes = d.Changes();
  // Taken in the same pass as the hunks, so the stamp describes the marks these widgets are built
  // from.
  const ChangesStamp stamp = ChangesStamp::Take(*marks, d.Version());
  Document* dp = &d;
  for (const ChangeMarker& m : ChangeMarkers(changes.hunks, *f.g, f.span.first, f.span.last, f.stickyRows,
                                             f.scroll, f.viewH, f.gutter)) {
    c.Key(m.key);
    // The height is kept to at least 1 pixel, so a marker cut to a sliver can still be clicked.
    ui::Element b = ui::ButtonBase(c)
                        .Absolute()
                        .Left(m.x)
                        .Top(m.top)
                        .Width(m.width)
                        .Height(std::max(m.bottom - m.top, 1.0f))
                        .Label(fillNumbers(d.tr("Git change line %d"), {m.line + 1}));
    // Copied out because `m` refers into a temporary list that ends with the loop, long before the
    // click.
    const int64_t line = m.line;
    b.OnClick([dp, stamp, line] {
      if (still(*dp, stamp)) dp->peekLine(line);
    });
    ui::Tooltip(c, b, d.tr(kMarkerTooltip));
  }
  // May itself close the peek when its hunk is gone, so this call changes the view's state while
  // building.
  const std::optional<Hunk> h = d.view().gutter.peeked(changes);
  if (!h) return;
  const std::optional<PeekPlace> place =
      PlacePeek(*h, *f.g, f.span.first, f.span.last, f.scroll, f.viewW, f.viewH, f.gutter);
  // The peek stays open in the state here, so scrolling its hunk back into view shows it again.
  if (!place) return;
  const theme::Palette& pal = *f.pal;
  c.Key("hunk-peek");
  ui::Column(c)
      .Absolute()
      .Left(place->x)
      .Top(place->y)
      .Width(place->width)
      .MaxHeight(place->maxHeight)
      .Radius(6)
      .Clip()
      .Background(pal.Chrome)
      .Border(1, pal.Border)
      .Label(d.tr(kPeekLabel))
      .Children([&] { peekContent(c, d, changes, *h, stamp, f); });
}

}  // namespace oskel::editor::view
