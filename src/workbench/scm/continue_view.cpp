// The operation box that takes the commit box's place while git is paused in a merge, rebase,
// cherry-pick or revert: the title, the message field (not during a rebase), Continue and Abort,
// and the confirmation of a previewed repository-wide action.
#include "base/strings.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;
namespace git = oskel::git;

// Called by scmCommitView in place of the commit box. Continue and Abort go to
// prepareSourceOperation, which either runs the action at once or stores operationPreview; when a
// preview is stored, the lower half of this box shows it and hands it to applySourceOperation on
// confirmation.
void Scm::scmOperationView(ui::Context& c, const std::string& root) {
  ScmState& s = sourceControl(root);
  if (!s.status || s.status->Op.empty()) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool writes = repositoryWriteAllowed(root);
  const git::Op op = s.status->Op;
  const bool rebase = op == "rebase";
  // A plan is current while it is for this operation and the box still holds its message.
  if (s.operationPreview) {
    // This has to yield the same text as operationMessage in continue_op.cpp, from which the plan
    // was made: empty for a rebase, otherwise trimmed, so " done " gives "done". If the two rules
    // differed, a fresh preview could be dropped on the next frame.
    std::string message = rebase ? std::string() : std::string(base::TrimSpace(s.message));
    if (s.operationPreview->Operation() != op || s.operationPreview->Message() != message)
      s.operationPreview.reset();
  }
  ui::Column(c).Padding(8).Gap(6).Children([&] {
    ui::Text(c, app_.tr(git::Title(op)) + app_.tr(" in progress"))
        .Bold()
        .FontSize(12)
        .TextColor(pal.Modified);
    ui::Text(c, app_.tr("Resolve conflicts, save and stage the files, then continue."))
        .FontSize(11)
        .TextColor(col.muted);
    if (!rebase) {
      // The key has the same text as the commit box's key, and the field edits the same s.message,
      // so a draft typed before git paused is still there.
      c.Key(root + ":scm-commit-message");
      app_.keys()
          .textArea(c, &s.message)
          .Label(app_.tr("Commit Message"))
          .Placeholder(app_.tr("Use Git's message when empty…"))
          .MinHeight(52)
          .MaxHeight(100)
          .FontSize(12)
          .Disabled(app_.busy());
    }
    ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
      // An empty message does not disable Continue, unlike Commit, because git's own message is
      // used then.
      textButton(c, pal, app_.tr("Continue Git operation"), {.disabled = !writes},
                 [this, root] { prepareSourceOperation(root, false); });
      // Abort never runs from this button alone: it leads to a preview, and the confirmation below
      // starts the command.
      textButton(c, pal, app_.tr("Abort Git operation…"), {.disabled = !writes},
                 [this, root] { prepareSourceOperation(root, true); });
    });
    // Leaves only the column's lambda; what is already drawn stays, and the confirmation part is
    // skipped.
    if (!s.operationPreview) return;
    // Taken by value, so the text and the callbacks below do not depend on the optional in the
    // state, which Cancel and applySourceOperation reset.
    const sourcecontrol::OperationPlan plan = *s.operationPreview;
    if (plan.Aborting()) {
      ui::Text(c, app_.tr("Abort lets Git restore HEAD, index and files to before this operation; conflict "
                          "resolutions may be lost."))
          .FontSize(11)
          .TextColor(pal.Modified);
    }
    auto loc = oskel::remote::Split(plan.Repository());
    std::string affects = app_.tr("Affects the entire repository: ") +
                          (loc.remote ? loc.host + ":" + loc.path : plan.Repository());
    ui::Tooltip(c, ui::Text(c, affects).FontSize(11).SingleLine(), affects);
    std::string evidence =
        app_.tr("Save recovery evidence for %d local paths before running. Recovery is manual.");
    // The check covers a translation without the placeholder: replace at npos would throw, so such
    // a text is shown unchanged.
    if (size_t at = evidence.find("%d"); at != std::string::npos)
      evidence.replace(at, 2, std::to_string(plan.Count()));
    ui::Text(c, evidence).FontSize(10).TextColor(col.muted);
    std::string confirm = app_.tr("Confirm %s operation");
    if (size_t at = confirm.find("%s"); at != std::string::npos)
      confirm.replace(at, 2, app_.tr(plan.Aborting() ? "abort" : "continue"));
    ui::Row(c).Wrap().Gap(6).Children([&] {
      // applySourceOperation compares the plan's repository and message with the current state
      // once more, so a click that arrives after the message was edited starts nothing.
      textButton(c, pal, confirm, {.disabled = !writes},
                 [this, root, plan] { applySourceOperation(root, plan); });
      // Available even when writing is not allowed, since it only discards the preview and leaves
      // the paused operation as it is.
      textButton(c, pal, app_.tr("Cancel Git operation action"), {}, [this, root] {
        if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
        if (ScmState* st = find(root)) st->operationPreview.reset();
      });
    });
  });
}

}  // namespace pelko
