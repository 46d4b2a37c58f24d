// The branch picker's overlay: the query input, the repository line, the rows and the close button.
#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

void Scm::branchPickerView(ui::Context& c) {
  std::shared_ptr<BranchPicker> p = picker_;
  if (!p || !p->open) return;
  // The cached rows: computed again only after the query or the list changed. Nothing asks for
  // them again before the choice at the end of the frame, so the reference stays valid while the
  // input below edits the query.
  const std::vector<BranchRow>& rows = p->rows();
  p->sel = rows.empty() ? 0 : std::clamp(p->sel, 0, static_cast<int>(rows.size()) - 1);
  bool write = false;
  if (p->repo) {
    ScmState* s = find(p->root);
    if (s != nullptr && !s->closed) {
      if (!s->repo) s->repo = p->repo;
      write = repositoryWriteAllowed(p->root);
    }
  }
  bool managed = false;
  if (p->repo) {
    for (const SessionViewPtr& v : app_.sessionViews()) {
      if (v && !v->standalone && v->data && !v->data->Dir.empty() &&
          sourcecontrol::WithinScope(p->repo->Root, v->data->Dir))
        managed = true;
    }
  }
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  ui::Color backdrop = pal.Editor;
  backdrop.A = static_cast<uint8_t>(std::clamp<long>(std::lround(backdrop.A * 0.9), 0, 255));
  int chosen = -1;
  bool submit = false, close = false;
  ui::Overlay(c, [&] {
    ui::Element layer = ui::Column(c)
                            .Key(std::string_view("branch-picker"))
                            .Absolute()
                            .Top(0)
                            .Right(0)
                            .Bottom(0)
                            .Left(0)
                            .Background(backdrop)
                            .AlignItems(ui::AlignCenter)
                            .Justify(ui::AlignCenter);
    layer.Children([&] {
      ui::Column(c)
          .Width(640)
          .MaxWidthPercent(94)
          .MaxHeightPercent(85)
          .Padding(12)
          .Gap(8)
          .Background(col.chrome)
          .Border(1, pal.Border)
          .Radius(10)
          .Role(ui::RoleDialog)
          .Label(app_.tr("Branch Picker"))
          .Children([&] {
            std::string before = p->query;
            c.Key(std::string_view("branch-picker-input"));
            ui::Element input = ui::TextInput(c, &p->query)
                                    .Label(app_.tr("Switch Branch"))
                                    .Placeholder(app_.tr("Find a branch, or type a name to create"))
                                    .AutoFocus();
            if (p->query != before || input.Changed()) p->sel = 0;
            Keys& keys = app_.keys();
            if (!keys.defaultKeyDisabled("picker.next", ui::Modifiers::kNone, ui::Key::kDown) &&
                input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown))
              p->sel = std::min(p->sel + 1, std::max(0, static_cast<int>(rows.size()) - 1));
            if (!keys.defaultKeyDisabled("picker.previous", ui::Modifiers::kNone, ui::Key::kUp) &&
                input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp))
              p->sel = std::max(0, p->sel - 1);
            if (input.Submitted()) submit = true;
            if (p->repo) {
              std::string shown = oskel::remote::Display(p->repo->Root);
              std::string line = app_.tr("Entire repository: ") + shown;
              ui::Text(c, line).SingleLine().FontSize(11).Label(shown);
              if (managed) {
                ui::Text(c, app_.tr("Agent sessions stay detached. Switch branches in the source folder."))
                    .FontSize(11)
                    .TextColor(col.modified);
              }
            }
            if (!p->err.empty()) ui::Text(c, p->err).FontSize(11).TextColor(col.modified);
            if (p->loading) ui::Text(c, app_.tr("Reading branches…")).TextColor(col.muted);
            ui::Scroll(c).MaxHeight(380).FillWidth().Children([&] {
              ui::Column(c).Gap(2).FillWidth().Children([&] {
                for (size_t i = 0; i < rows.size(); ++i) {
                  bool selected = static_cast<int>(i) == p->sel;
                  c.Key(rows[i].label);
                  ui::Row(c).Gap(10).FillWidth().AlignItems(ui::AlignCenter).Children([&] {
                    textButton(
                        c, pal, (selected ? "▸ " : "") + rows[i].label,
                        {.height = 34, .fontSize = 12, .paddingX = 8, .disabled = !write},
                        [&chosen, i] { chosen = static_cast<int>(i); }, rows[i].label);
                    if (!rows[i].subject.empty())
                      ui::Text(c, rows[i].subject)
                          .SingleLine()
                          .Grow(1)
                          .MinWidth(0)
                          .FontSize(11)
                          .TextColor(col.muted);
                  });
                }
              });
            });
            textButton(c, pal, app_.tr("Close branches"), {}, [&close] { close = true; });
          });
    });
    if (layer.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape)) close = true;
  });
  if (close) {
    closeBranchPicker();
    return;
  }
  if (submit) chosen = p->sel;
  if (chosen >= 0) chooseBranchRow(chosen);
}

}  // namespace pelko
