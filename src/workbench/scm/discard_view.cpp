// The discard preview box above the panel's diff pane: the group discard (title, what happens to
// tracked and untracked files, the list of paths, Confirm and Cancel) in preference to the one-file
// revert (the path, what stays staged, Confirm and Cancel).
#include <algorithm>

#include "base/path.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// An ssh location as "host:path"; a local path unchanged.
std::string shownPath(const std::string& path) {
  auto loc = oskel::remote::Split(path);
  return loc.remote ? loc.host + ":" + loc.path : path;
}

// The last path element of a local or remote path.
std::string baseName(const std::string& path) {
  // A remote path is split by POSIX rules whatever the local system is; only local paths use the
  // native separator.
  auto loc = oskel::remote::Split(path);
  return loc.remote ? base::posixpath::Base(loc.path) : base::filepath::Base(path);
}

// The text with its first "%s" or "%d" replaced by value.
std::string fill(std::string text, std::string_view marker, const std::string& value) {
  // Replaces a single marker, so a file name that itself contains "%s" is inserted as it is. Text
  // without the marker is returned unchanged.
  if (size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

// Draws nothing while no preview is stored. The buttons capture root and plan by value and look
// the state up again when pressed, as it can be gone by then.
void Scm::scmDiscardPreviewView(ui::Context& c, const std::string& root) {
  ScmState* sp = find(root);
  if (sp == nullptr || sp->closed || (!sp->discardBatchPreview && !sp->discardPreview)) return;
  ScmState& s = *sp;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Checked on every draw. It disables only Confirm, so a preview can be cancelled even while the
  // folder is locked or busy.
  const bool allowed = sourceIndexAllowed(root);
  const bool ssh = oskel::remote::Is(root);
  ui::Column(c).Gap(5).Padding(8).Background(pal.Removed.Alpha(0.1f)).Children([&] {
    if (s.discardBatchPreview) {
      // Confirm must hand back this same pointer, because applySCMDiscardBatch compares it with
      // the stored one.
      std::shared_ptr<const sourcecontrol::DiscardBatchPlan> plan = s.discardBatchPreview;
      std::vector<std::string> paths = plan->Paths();
      std::string title;
      // One untracked file is named as going to the Trash, or as being deleted on an ssh host, and
      // one tracked file as losing its changes. With two or more files the title gives only the
      // count.
      if (plan->Count() == 1 && !paths.empty()) {
        std::string name = baseName(paths[0]);
        if (plan->UntrackedCount() == 1) {
          title = fill(app_.tr(ssh ? "Delete %s on the SSH host?" : "Move %s to Trash?"), "%s", name);
        } else {
          title = fill(app_.tr("Discard the changes of %s?"), "%s", name);
        }
      } else {
        title = fill(app_.tr("Discard the changes of %d files?"), "%d", std::to_string(plan->Count()));
      }
      ui::Text(c, title).Bold();
      ui::Text(c,
               app_.tr(ssh ? "Tracked files return to the index. Untracked files are deleted. Original bytes "
                             "are saved for recovery."
                           : "Tracked files return to the index. Untracked files go to Trash. Original bytes "
                             "are saved for recovery."))
          .FontSize(11);
      // Five rows of 24 are shown at most: 3 paths give a height of 72, while 12 paths give 120
      // and scroll. The factor must match the row height below.
      const float height = static_cast<float>(std::min<size_t>(paths.size(), 5) * 24);
      ui::Scroll(c).Key(std::string_view("discard-files")).Height(height).FillWidth().Children([&] {
        for (const std::string& p : paths) {
          ui::Tooltip(c, ui::Text(c, scmRelative(root, p)).FontSize(11).SingleLine().Height(24),
                      shownPath(p));
        }
      });
      ui::Row(c).Wrap().Gap(6).Children([&] {
        textButton(c, pal, app_.tr("Confirm SCM group discard"), {.disabled = !allowed},
                   [this, root, plan] { applySCMDiscardBatch(root, plan); });
        textButton(c, pal, app_.tr("Cancel SCM group discard"), {}, [this, root] {
          // A running command macro is stopped as well, so its later steps do not go on as if the
          // discard had been confirmed.
          if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
          if (ScmState* st = find(root)) {
            // Makes a preview job still in flight outdated, so its result cannot bring the box
            // back after Cancel.
            ++st->discardGeneration;
            st->discardBatchPreview.reset();
          }
        });
      });
      // Leaves the layout callback, which is what gives the group box preference when both
      // previews are stored.
      return;
    }
    // Copied out of the optional, because the Confirm callback outlives this draw and the stored
    // preview may be reset before it is pressed.
    const sourcecontrol::DiscardPlan plan = *s.discardPreview;
    std::string path = shownPath(plan.Path());
    ui::Tooltip(
        c, ui::Text(c, app_.tr("Revert saved file to its index version: ") + path).FontSize(11).SingleLine(),
        path);
    ui::Text(c, app_.tr("Staged changes stay staged. Original file bytes get a recovery record."))
        .FontSize(11)
        .TextColor(col.muted);
    ui::Row(c).Wrap().Gap(6).Children([&] {
      textButton(c, pal, app_.tr("Confirm SCM file revert"), {.disabled = !allowed},
                 [this, root, plan] { applySourceDiscard(root, plan, false); });
      textButton(c, pal, app_.tr("Cancel SCM file revert"), {}, [this, root] {
        if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
        if (ScmState* st = find(root)) st->discardPreview.reset();
      });
    });
  });
}

}  // namespace pelko
