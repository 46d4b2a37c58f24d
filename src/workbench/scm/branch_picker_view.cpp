// The branch picker's overlay: the query input, the repository line, the rows and the close button.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/overlay_list.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// What the picker's close button records in BranchPicker::clicked.
constexpr int kClosePicker = -2;

// What a row needs besides its picker: the window's colours (which outlive the frame) and whether
// the rows may switch.
struct RowLook {
  const oskel::theme::Palette* pal = nullptr;
  const SharedColors* col = nullptr;
  bool write = false;
};

// Row i of the picker's cached rows: the button that picks it and the branch's commit subject.
void pickerRow(ui::Context& c, BranchPicker& p, int i, const RowLook& look) {
  const std::vector<BranchRow>& rows = p.rows();
  if (i < 0 || i >= static_cast<int>(rows.size())) return;
  const BranchRow& row = rows[static_cast<size_t>(i)];
  const bool selected = i == p.sel;
  ui::Row(c).Gap(10).FillWidth().AlignItems(ui::AlignCenter).Children([&] {
    BranchPicker* pk = &p;
    textButton(
        c, *look.pal, (selected ? "▸ " : "") + row.label,
        {.height = 34, .fontSize = 12, .paddingX = 8, .disabled = !look.write}, [pk, i] { pk->clicked = i; },
        row.label);
    if (!row.subject.empty())
      ui::Text(c, row.subject).SingleLine().Grow(1).MinWidth(0).FontSize(11).TextColor(look.col->muted);
  });
}

}  // namespace

void Scm::branchPickerView(ui::Context& c) {
  std::shared_ptr<BranchPicker> p = picker_;
  if (!p || !p->open) return;
  // A click of the last build pass: its action ran after that pass, so the choice is taken here.
  if (int clicked = std::exchange(p->clicked, -1); clicked != -1) {
    if (clicked == kClosePicker) {
      closeBranchPicker();
    } else {
      chooseBranchRow(clicked);
    }
    if (!p->open) return;
  }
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
  bool submit = false, close = false;
  close = overlayDialog(
      c, "branch-picker", app_.tr("Branch Picker"), pal, col.chrome,
      [&] {
        std::string before = p->query;
        const int selBefore = p->sel;
        c.Key(std::string_view("branch-picker-input"));
        ui::Element input = ui::TextInput(c, &p->query)
                                .Label(app_.tr("Switch Branch"))
                                .Placeholder(app_.tr("Find a branch, or type a name to create"))
                                .AutoFocus();
        if (p->query != before || input.Changed()) p->sel = 0;
        // The cached rows of the query as typed: computed again only after the query or the
        // list changed, so an unchanged frame costs a few comparisons.
        const int count = static_cast<int>(p->rows().size());
        const int last = std::max(0, count - 1);
        p->sel = std::clamp(p->sel, 0, last);
        Keys& keys = app_.keys();
        if (!keys.defaultKeyDisabled("picker.next", ui::Modifiers::kNone, ui::Key::kDown) &&
            input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown))
          p->sel = std::min(p->sel + 1, last);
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
        // Only the rows in and near the view are built; a row's click records its index in
        // the picker (the picker outlives the action, which runs after this build).
        BranchPicker* pk = p.get();
        if (p->sel != selBefore) p->list.ScrollIntoView(p->sel);
        c.Key(std::string_view("branch-picker-rows"));
        ui::List(c, &p->list, count,
                 [&c, pk, look = RowLook{&pal, &col, write}](int i) { pickerRow(c, *pk, i, look); })
            .Label(app_.tr("Branches"))
            .MaxHeight(380)
            .FillWidth();
        textButton(c, pal, app_.tr("Close branches"), {}, [pk] { pk->clicked = kClosePicker; });
      },
      {});
  if (close) {
    closeBranchPicker();
    return;
  }
  if (submit) chooseBranchRow(p->sel);
}

}  // namespace pelko
