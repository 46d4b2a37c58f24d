// The review overlay of a pending combined editor stage: the current index against the proposed
// index of the file, with "Cancel combined stage" and "Confirm combined stage".
#include "navo/ui/widgets/overlay.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

// Draws the overlay from the preview stored for the current folder, and returns without drawing
// when the check fails or no preview is found.
void Scm::editorStagePreviewView(ui::Context& c) {
  if (!checkEditorStagePreview()) return;
  const std::string& root = currentFolder();
  const EditorStagePreview* p = editorStagePreview(root);
  if (p == nullptr) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  SessionViewPtr view = p->view;
  // Shared by Escape and the cancel button. It captures root by value, although root is a
  // reference here, so a later call still clears the preview of the folder that was shown, even if
  // another folder is current by then.
  auto cancel = [this, root] {
    if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
    clearEditorStagePreview(root);
  };
  // The document is tested before it is dereferenced. A review model alone is not enough: while
  // reviewLoading is set, confirming stays disabled.
  bool confirmable = p->doc && editorStageAllowed(root, *p->doc) && !view->reviewLoading && view->reviewModel;
  // A layer above the whole window.
  ui::Overlay(c, [&] {
    ui::Column(c)
        .Key(std::string_view("editor-stage-preview"))
        .Absolute()
        .Top(0)
        .Right(0)
        .Bottom(0)
        .Left(0)
        .AlignItems(ui::AlignCenter)
        .JustifyItems(ui::AlignCenter)
        .Background(pal.Editor)
        .OnShortcut(ui::Modifiers{}, ui::Key::kEscape, cancel)
        .Children([&] {
          // Sized relative to the backdrop: in a 1000 by 800 window the panel is 960 by 736.
          ui::Column(c)
              .WidthPercent(96)
              .HeightPercent(92)
              .Padding(12)
              .Gap(8)
              .Background(col.chrome)
              .Border(1, pal.Modified)
              .Radius(8)
              .Label(app_.tr("Review combined editor stage"))
              .Children([&] {
                ui::Text(c, app_.tr("Review combined staged changes")).Bold();
                ui::Text(
                    c, app_.tr("The current index groups this change with other lines. Compare the existing "
                               "index with the proposed index before applying."))
                    .FontSize(12);
                // The path is held to one line, so the tooltip repeats it in full.
                ui::Tooltip(c, ui::Text(c, p->path).SingleLine().FontSize(11).TextColor(col.muted), p->path);
                ui::Text(c,
                         app_.tr("Working file and unsaved buffer stay as they are; the index gets an undo "
                                 "checkpoint."))
                    .FontSize(11)
                    .TextColor(col.muted);
                ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
                  textButton(c, pal, app_.tr("Cancel combined stage"), {}, cancel);
                  // Only the folder is passed on, so the callback keeps no pointer to the preview
                  // drawn here.
                  textButton(c, pal, app_.tr("Confirm combined stage"), {.disabled = !confirmable},
                             [this, root] { confirmEditorStage(root); });
                });
                // The zero minimum height lets this column shrink below its content, so a long
                // diff doesn't push the panel past its height.
                ui::Column(c).Grow(1).MinHeight(0).Children([&] {
                  // When the split diff reports that it drew nothing, the paths of the review
                  // inputs are listed instead.
                  if (!app_.splitDiffView(c, view)) {
                    for (const auto& in : view->reviewInputs) {
                      ui::Text(c, in.Path).FontSize(12);
                    }
                  }
                });
              });
        });
  });
}

}  // namespace pelko
