// The commit box at the top of the panel's list column: the message, Commit / Commit & Push,
// Amend, Undo last commit, the stage-all offer, the outside-folder confirmation and the undo
// confirmation. Plans that no longer match the box are dropped every frame.
#include <fmt/format.h>

#include "base/strings.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// The catalog's text with each "%d" replaced by the next number, in order.
std::string fillCounts(std::string text, std::initializer_list<int64_t> counts) {
  // Each search resumes after the digits just written, so inserted text is not scanned again. With
  // counts {3, 5}, "Commit includes %d staged paths outside this folder (%d total)." becomes
  // "Commit includes 3 staged paths outside this folder (5 total).".
  size_t at = 0;
  for (int64_t n : counts) {
    at = text.find("%d", at);
    // A text with fewer placeholders than counts leaves the remaining numbers unused; one with
    // more keeps the extra "%d" as it stands.
    if (at == std::string::npos) break;
    std::string digits = std::to_string(n);
    text.replace(at, 2, digits);
    at += digits.size();
  }
  return text;
}

// Follows the folder root in the commit box's element key.
constexpr std::string_view kCommitKeySuffix = ":scm-commit-message";

}  // namespace

// Drawn from ScmState every frame: stale previews are dropped first, then the message field and
// buttons are drawn, then whichever of the stage-all offer, commit preview and undo preview the
// state holds. The buttons change nothing in git from here; they call the prepare and apply
// methods, and a later frame shows the state those leave behind.
void Scm::scmCommitView(ui::Context& c, const std::string& root) {
  ScmState& s = sourceControl(root);
  // While git is paused the operation box takes the commit box's place; without an operation any
  // operation preview is dropped.
  if (s.status && !s.status->Op.empty()) {
    scmOperationView(c, root);
    return;
  }
  s.operationPreview.reset();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Gates each control that starts a git write. The Cancel buttons below ignore it, so a pending
  // offer can still be dismissed when writing is not allowed.
  const bool writes = sourceIndexAllowed(root) && s.repo != nullptr;
  const std::string_view trimmed = base::TrimSpace(s.message);
  // The plan is compared with the trimmed text, so outer blanks do not matter: a plan for "fix"
  // survives "fix " in the box but not "fix 2". Toggling Amend drops it too, which keeps the
  // confirm button from running a plan the box no longer describes.
  if (s.commitPreview && (s.commitPreview->Message() != trimmed || s.commitPreview->Amend() != s.amend)) {
    s.commitPreview.reset();
  }
  // Unlike the commit plan, this compares the whole untrimmed text, so even an added space drops
  // the undo preview.
  if (s.undoCommitPreview && s.message != s.undoCommitDraft) s.undoCommitPreview.reset();
  // Without a Head in the status there is no commit to amend or undo, so both controls stay
  // disabled.
  const bool hasHead = s.status && !s.status->Head.empty();
  const bool busy = app_.busy();

  // The box's key is made again only when the folder changes. The callbacks built every frame find
  // the folder through the root the panel was last built for (listRoot_): they capture no string.
  if (!commitKey_.starts_with(root) || commitKey_.size() != root.size() + kCommitKeySuffix.size()) {
    commitKey_.assign(root);
    commitKey_ += kCommitKeySuffix;
  }
  ui::Column(c).Padding(8).Gap(6).Children([&] {
    c.Key(std::string_view(commitKey_));
    ui::Element area = app_.keys().textArea(c, &s.message);
    area.Label(app_.trKept("Commit Message"))
        .Placeholder(app_.trKept("Commit staged changes…"))
        .MinHeight(52)
        .MaxHeight(120)
        .FontSize(12)
        .Disabled(busy);
    if (recordBoxes_) probeMessage_ = area.Bounds();
    // The shortcut has the same conditions as the Commit button, so the keyboard cannot start a
    // commit that the button would refuse.
    if (writes && !trimmed.empty()) {
      area.OnShortcut(ui::kPrimaryModifier, ui::Key::kEnter,
                      [this] { prepareSourceCommitMode(listRoot_, false, false); });
    }
    ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
      // Only the message and write access are checked here. Having nothing staged does not disable
      // the buttons; the needsStage offer below deals with that case.
      bool can = writes && !trimmed.empty();
      textButton(c, pal, app_.trKept(s.amend ? "Amend commit" : "Commit"), {.disabled = !can},
                 [this] { prepareSourceCommitMode(listRoot_, false, false); });
      // The last argument asks for a push after the commit, and the one before it asks to stage
      // everything first; only the stage-all button below passes true for that one.
      textButton(c, pal, app_.trKept(s.amend ? "Amend & Push" : "Commit & Push"), {.disabled = !can},
                 [this] { prepareSourceCommitMode(listRoot_, false, true); });
      // The handler runs for both directions of the switch, but only turning Amend on loads a
      // message. Turning it off leaves the text in the box alone.
      ui::Checkbox(c, &s.amend, app_.trKept("Amend")).Disabled(busy || !hasHead).OnChange([this] {
        // The state is looked up again because the callback runs after this frame's build, when
        // the folder's state may be gone.
        ScmState* st = find(listRoot_);
        if (st != nullptr && st->amend) loadAmendMessage(listRoot_);
      });
      textButton(c, pal, app_.trKept("Undo last commit"), {.disabled = !writes || !hasHead},
                 [this] { prepareSourceUndoCommit(listRoot_); });
    });
    if (s.needsStage) {
      ui::Text(c,
               app_.tr(s.commitPush ? "Nothing staged. Stage changes in this opened folder, commit and push?"
                                    : "Nothing staged. Stage changes in this opened folder and commit?"))
          .FontSize(11)
          .TextColor(col.modified);
      ui::Row(c).Wrap().Gap(6).Children([&] {
        // The push choice is copied into the callback, so the click does what the label said when
        // it was drawn, even if commitPush changes in between.
        textButton(c, pal, app_.tr(s.commitPush ? "Stage all, commit & push" : "Stage all & commit"),
                   {.disabled = !writes},
                   [this, root, push = s.commitPush] { prepareSourceCommitMode(root, true, push); });
        textButton(c, pal, app_.tr("Cancel commit"), {}, [this, root] {
          app_.keys().cancelCommandMacro();
          // commitPush is cleared together with the offer because the wording above and the push
          // notice of a commit preview both read it.
          if (ScmState* st = find(root)) st->needsStage = false, st->commitPush = false;
        });
      });
    }
    if (s.commitPreview) {
      const sourcecontrol::CommitPlan& plan = *s.commitPreview;
      if (s.commitPush) {
        ui::Text(c, app_.tr("Push follows only after this commit succeeds."))
            .FontSize(11)
            .TextColor(col.muted);
      }
      // The numbers fill the text by position, the outside count first and the total second, so a
      // translation has to keep that order.
      ui::Text(c, fillCounts(app_.tr("Commit includes %d staged paths outside this folder (%d total)."),
                             {plan.Outside(), plan.Count()}))
          .FontSize(11)
          .TextColor(col.modified);
      // A remote repository is shown as host:path, a local one by its plain path. The label
      // carries the same full text as the single line.
      auto loc = oskel::remote::Split(plan.Repository());
      std::string repoText = loc.remote ? loc.host + ":" + loc.path : plan.Repository();
      ui::Text(c, app_.tr("Repository: ") + repoText).FontSize(10).SingleLine().Label(repoText);
      std::vector<std::string> paths = plan.OutsidePreview(8);
      ui::Scroll(c).MaxHeight(80).Children([&] {
        for (const std::string& p : paths)
          ui::Text(c, scmRelative(plan.Repository(), p)).FontSize(10).SingleLine();
      });
      // The remainder is counted from the paths actually returned: with 11 outside paths and 8
      // listed, the line says 3 more.
      if (plan.Outside() > static_cast<int64_t>(paths.size())) {
        ui::Text(c, fillCounts(app_.tr("… and %d more paths"),
                               {plan.Outside() - static_cast<int64_t>(paths.size())}))
            .FontSize(10)
            .TextColor(col.muted);
      }
      ui::Row(c).Wrap().Gap(6).Children([&] {
        textButton(c, pal, app_.tr("Review repository"), {.disabled = !writes},
                   [this, repo = plan.Repository()] {
                     app_.switchFolder(repo);
                     openSCM();
                   });
        // The capture copies the plan, although the local name is a reference into the state.
        // Dropping commitPreview, as the checks at the top may do on a later frame, therefore
        // leaves the callback's plan intact.
        textButton(c, pal, app_.tr("Confirm repository commit"), {.disabled = !writes},
                   [this, root, plan] { applySourceCommit(root, plan); });
        textButton(c, pal, app_.tr("Cancel commit"), {}, [this, root] {
          app_.keys().cancelCommandMacro();
          if (ScmState* st = find(root)) st->commitPreview.reset(), st->commitPush = false;
        });
      });
    }
    if (s.undoCommitPreview) {
      const sourcecontrol::UndoCommitPlan& plan = *s.undoCommitPreview;
      // Only the first line is displayed, while the label keeps the full message. For a message
      // without a line break, find returns npos and substr yields the whole text.
      std::string first = plan.Message().substr(0, plan.Message().find('\n'));
      ui::Text(c, app_.tr("Undo latest commit: ") + first)
          .FontSize(11)
          .TextColor(col.modified)
          .SingleLine()
          .Label(plan.Message());
      ui::Text(c, app_.tr("Keep the index and working files.")).FontSize(10).TextColor(col.muted);
      ui::Row(c).Wrap().Gap(6).Children([&] {
        // Holds its own copy of the plan for the same reason as the commit confirmation: the
        // preview in the state can be reset before the click is handled.
        textButton(c, pal, app_.tr("Confirm undo commit"), {.disabled = !writes},
                   [this, root, plan] { applySourceUndoCommit(root, plan); });
        textButton(c, pal, app_.tr("Cancel undo commit"), {}, [this, root] {
          app_.keys().cancelCommandMacro();
          if (ScmState* st = find(root)) st->undoCommitPreview.reset();
        });
      });
    }
  });
}

}  // namespace pelko
