// The selected session's main area: its header, its tools row, the monitor's error line, the
// rollback bar, and the session diff pane with its toolbar, header, hunk confirmation row and the
// plain list of the diff's lines.
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "base/clock.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;

// Keeps the hue and scales only the alpha to 14 percent, rounded to the nearest step: 255 gives
// 35.7, so 36. The colour comes in by value, so the caller's palette entry is untouched.
ui::Color tint(ui::Color c) {
  c.A = static_cast<uint8_t>(std::lround(c.A * 0.14));
  c.wide = {};
  return c;
}

// Only the start of the line decides, so the file header lines "+++ b/x" and "--- a/x" count as
// added and removed. An empty line or a "diff --git" line is plain.
DiffLineLook::Kind diffLineKind(std::string_view line) {
  if (line.starts_with("+")) return DiffLineLook::kAdded;
  if (line.starts_with("-")) return DiffLineLook::kRemoved;
  if (line.starts_with("@@")) return DiffLineLook::kHunk;
  return DiffLineLook::kPlain;
}

// Right-aligned to four characters: 7 becomes "   7". A number above 9999 is not cut, it just
// takes more room.
std::string lineNumber(int64_t n) { return fmt::format("{:4d}", n); }

std::string clockText(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  base::LocalTime(secs, local);
  return fmt::format("{:02d}:{:02d}:{:02d}", local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

// The translated text with its first "%d" or "%s" replaced by the value.
std::string fill(std::string text, std::string_view value) {
  // "%d" is looked for in the whole text before "%s" is tried. One placeholder at most is
  // replaced, and a translation without one comes back unchanged. "Mark handled (%d)" with "3"
  // gives "Mark handled (3)".
  size_t at = text.find("%d");
  if (at == std::string::npos) at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// Draws from top to bottom, and nothing at all without a selected session. The diff pane comes
// last and takes the height the rows above leave.
void Sessions::mainView(ui::Context& c) {
  SessionViewPtr view = selected();
  if (!view) return;
  const SharedColors& col = app_.chrome().colors();
  sessionHeader(c, view);
  sessionTools(c, view);
  // Set when the monitor fails to start or a delivery carries an error. The next good delivery
  // clears it in receiveDiff, even one whose diff has not changed.
  if (!view->diffError.empty()) {
    ui::Text(c, std::string(app_.trKept("Auto refresh: ")) + view->diffError)
        .FontSize(11)
        .TextColor(col.modified)
        .PaddingX(12);
  }
  // receiveDiff drops preview_ when a later reading of the selected session has another key, and
  // the bar goes with it.
  if (preview_) rollbackBar(c, view);
  ui::Column(c).PaddingX(12).Gap(6).Children([&] {
    agentBar(c, view);
    // The terminal element comes with the terminal topic; until a terminal exists a placeholder.
    if (!view->term) {
      ui::Text(c, app_.trKept("No terminal yet. Launch the agent or open a shell."))
          .FontSize(11)
          .TextColor(col.muted);
    }
  });
  diffView(c, view);
}

void Sessions::sessionHeader(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Kept whole while the review scrolls: the session's name and message, its attention and the
  // buttons' states, translated in the palette's colours.
  const std::string lang = app_.menuLocale();
  const std::string_view message = view->messageTranslation.resolve(lang, view->message);
  const int64_t total = sessionAttention(view);
  // Everything the row's children show has to go into this key. A value they read that is missing
  // here could change without the row being built again.
  ViewInputs in;
  in.text(lang).palette(pal).color(col.muted).text(view->data->Name).text(message);
  in.num(static_cast<uint64_t>(total)).flag(app_.busy());
  ui::Row(c).PaddingX(12).PaddingY(6).Gap(10).AlignItems(ui::AlignCenter).KeepWhole(in.key(), [&] {
    ui::Column(c).Grow(1).MinWidth(0).Gap(2).Children([&] {
      ui::Text(c, view->data->Name).FontSize(15).Bold().SingleLine();
      ui::Text(c, message).FontSize(11).TextColor(col.muted);
    });
    if (total > 0) {
      // The handler holds this view, so a click clears the session the button was drawn for,
      // whichever is selected by then. The refresh button below asks for the selected session at
      // the click instead.
      textButton(c, pal, fill(app_.tr("Mark handled (%d)"), std::to_string(total)), {},
                 [this, view] { clearSessionAttention(view); });
    }
    textButton(c, pal, app_.trKept("Refresh diff"), {.disabled = app_.busy()}, [this] {
      if (auto v = selected()) refreshSession(v);
    });
  });
}

void Sessions::sessionTools(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  bool guarded = terminalGuard(view->data->Dir);
  // Applies to the two rollback buttons only; the buttons for files and search stay usable.
  bool off = app_.busy() || guarded;
  ViewInputs in;
  in.text(app_.menuLocale()).palette(pal).color(col.muted).flag(off).flag(view->hasBackup);
  ui::Row(c).Wrap().PaddingX(12).Gap(8).AlignItems(ui::AlignCenter).KeepWhole(in.key(), [&] {
    textButton(c, pal, app_.trKept("Changes"), {}, [] {});
    textButton(c, pal, app_.trKept("Files"), {}, [this] {
      if (auto st = app_.showExplorer(); !st)
        app_.reportError(app_.tr("Files") + ": " + st.error().Message());
    });
    textButton(c, pal, app_.trKept("Search"), {}, [this] {
      if (auto st = app_.openSearch(); !st) app_.reportError(app_.tr("Search") + ": " + st.error().Message());
    });
    textButton(c, pal, app_.trKept("Preview group revert"), {.disabled = off}, [this] { prepare(false); });
    // Undo needs a backup as well, which is why hasBackup is a separate flag in the row's key. The
    // argument of prepare tells undo (true) from a group revert (false).
    textButton(c, pal, app_.trKept("Undo last operation"), {.disabled = off || !view->hasBackup},
               [this] { prepare(true); });
    ui::Text(c, app_.trKept("Exit the terminal before rollback.")).FontSize(11).TextColor(col.muted);
  });
}

void Sessions::diffView(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // Built from the session's ID, so the panes of two sessions never share a key.
  std::string key = view->data->ID + "-diff";
  c.Key(key);
  ui::Column(c).Grow(1).MinHeight(90).Background(pal.Editor).Radius(8).Padding(8).Children([&] {
    bool busy = app_.busy();
    const std::string lang = app_.menuLocale();
    // False for the "Session" layer and for an empty mode, which have nothing to stage or unstage.
    const bool staging = view->reviewMode == "Unstaged" || view->reviewMode == "Staged";
    // 1. Toolbar, kept whole while the review scrolls: the review's mode and layout, the buttons'
    // states, translated in the palette's colours.
    ViewInputs tools;
    // usesReviewModel is part of the key because it decides whether the "Show all lines" box
    // exists; reviewFull is that box's state.
    tools.text(lang).palette(pal).flag(busy).text(view->reviewMode).flag(usesReviewModel(*view));
    tools.flag(view->reviewFull).flag(view->reviewAuto).flag(view->reviewSplit);
    // Must stay the same condition as `off` below, or the stage button could keep an outdated
    // state. Adding it only while staging is unambiguous, as the mode is already in the key.
    if (staging) tools.flag(!app_.hunkAllowed(view) || view->reviewInputs.empty());
    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).KeepWhole(tools.key(), [&] {
      app_.reviewLayoutMenu(c, view);
      textButton(c, pal, app_.trKept("Review comments"), {}, [this] {
        if (auto st = app_.openReviewComments(); !st)
          app_.reportError(app_.tr("Review comments") + ": " + st.error().Message());
      });
      // The layer names stay English in every language; only " changes" is translated.
      constexpr std::string_view kLayers[] = {"Session", "Unstaged", "Staged"};
      for (size_t i = 0; i < std::size(kLayers); ++i) {
        std::string_view layer = kLayers[i];
        // Each layer has its own slot in layerLabels_, picked by its place in kLayers, so the
        // joined label ("Session changes") is kept per layer.
        std::string_view label = layerLabels_[i].of(layer, app_.trKept(" changes"));
        textButton(c, pal, label, {.disabled = busy},
                   [this, view, mode = std::string(layer)] { app_.setReviewMode(view, mode); });
      }
      if (staging) {
        bool unstaged = view->reviewMode == "Unstaged";
        bool off = !app_.hunkAllowed(view) || view->reviewInputs.empty();
        textButton(c, pal, app_.trKept(unstaged ? "Stage all" : "Unstage all"), {.disabled = off},
                   [this, view, unstaged] {
                     workspace::HunkRequest r;
                     r.SessionID = view->data->ID;
                     r.View = view->reviewMode;
                     r.Action = unstaged ? "Stage" : "Unstage";
                     r.Whole = true;
                     if (auto st = app_.startHunk(view, r); !st)
                       app_.reportError("Hunk: " + st.error().Message());
                   });
      }
      // The box works on the view's own field, so the handler only has to rebuild the review from
      // it.
      if (usesReviewModel(*view)) {
        ui::Checkbox(c, &view->reviewFull, app_.trKept("Show all lines")).OnChange([this, view] {
          app_.buildReview(view);
        });
      }
    });
    // 2. Header, kept whole while its mode, clock and watch hold.
    ViewInputs head;
    head.text(lang).palette(pal).text(view->reviewMode).flag(view->monitor != nullptr);
    // receiveDiff sets this time only when it applies a changed diff or key. The clock therefore
    // tells when the changes shown came in, not when the monitor last looked.
    head.num(static_cast<uint64_t>(view->updated.time_since_epoch().count()));
    ui::Row(c).Padding(6).AlignItems(ui::AlignCenter).KeepWhole(head.key(), [&] {
      // These defaults serve both the "Session" layer and an empty mode.
      std::string_view title = "SESSION CHANGES", direction = "  ·  compared with session start";
      if (view->reviewMode == "Unstaged") {
        title = "UNSTAGED CHANGES";
        direction = "  ·  index → working tree";
      } else if (view->reviewMode == "Staged") {
        title = "STAGED CHANGES";
        direction = "  ·  HEAD → index";
      }
      ui::Text(c, app_.trKept(title)).FontSize(10).Bold().TextColor(pal.Muted);
      ui::Text(c, app_.trKept(direction)).FontSize(10).TextColor(pal.Muted);
      // The clock text is kept for the time it shows (a local-time conversion and a format a
      // frame otherwise), and joined with the translated mode only when either changes.
      std::string_view clock;
      // A default time means no delivery has been applied yet: the clock stays empty and only the
      // mode is shown.
      if (view->updated != std::chrono::system_clock::time_point{}) {
        // There is one kept time and text for all sessions, not one per view. The two are set
        // together, so selecting a session with another time formats the text again.
        if (view->updated != updateShown_) {
          updateShown_ = view->updated;
          updateClock_ = " · " + clockText(view->updated);
        }
        clock = updateClock_;
      }
      ui::Text(c, diffUpdate_.of(app_.trKept(view->monitor ? "  ·  LIVE" : "  ·  manual"), clock))
          .FontSize(10)
          .TextColor(pal.Accent);
    });
    // 3. The pending hunk revert of this session.
    if (hunkPreview_ && hunkPreview_->Request.SessionID == view->data->ID) {
      // Refers into hunkPreview_, which the cancel handler resets. The handlers therefore capture
      // only `this` and never this reference.
      const workspace::HunkRequest& r = hunkPreview_->Request;
      std::string kind = app_.tr(r.Whole ? "file" : "hunk");
      ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
        ui::Text(c, app_.tr("Revert selected ") + kind + ": " + r.Path).Grow(1).MinWidth(0);
        // Only confirming is held back by a busy application or the terminal guard; cancelling
        // stays possible.
        bool off = busy || terminalGuard(view->data->Dir);
        textButton(c, pal, fill(app_.tr("Confirm %s revert"), kind), {.disabled = off}, [this] {
          if (auto st = app_.applyHunk(); !st) app_.reportError("Hunk: " + st.error().Message());
        });
        textButton(c, pal, fill(app_.tr("Cancel %s revert"), kind), {}, [this] {
          hunkPreview_.reset();
          app_.keys().cancelCommandMacro();
        });
      });
    }
    // 4. The body.
    if (usesReviewModel(*view) && app_.splitDiffView(c, view)) {
      // The review has drawn the body, so the plain text is not needed this frame. Doing this
      // every frame costs little: pack returns at once for a text already packed or under 64 KiB.
      packPlainDiff(*view);
      return;
    }
    // Reached without a review model, or when splitDiffView returns false.
    plainList(c, view);
  });
}

void Sessions::plainList(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // Has to come before size() and any row lookup. Passing the diff as a string inflates a packed
  // text, and the index is rebuilt if that put it at another address. Otherwise it costs two
  // comparisons.
  view->lines.sync(view->diff);
  // An empty diff gives no rows. A final line feed adds an empty last row: "a\nb\n" has two line
  // feeds and three lines.
  int n = static_cast<int>(view->lines.size());
  // The list keeps its row function after the frame, and the list lives in the view: the function
  // holds the view weakly, or the view would keep itself alive for good.
  ui::List(c, &view->list, n,
           [&c, &pal, weak = std::weak_ptr<SessionView>(view)](int i) {
             // Keeps the view, and with it the text that `line` points into, alive while this row
             // is built.
             SessionViewPtr view = weak.lock();
             if (!view) return;
             std::string_view line = view->lines[i];
             ui::Color fg = pal.Text;
             // Stays unset for hunk and plain lines, which get no background of their own.
             std::optional<ui::Color> bg;
             switch (diffLineKind(line)) {
               case DiffLineLook::kAdded:
                 // Added text takes the accent colour; the palette's Added colour is used only for
                 // the tint behind it.
                 fg = pal.Accent;
                 bg = tint(pal.Added);
                 break;
               case DiffLineLook::kRemoved:
                 fg = pal.Removed;
                 bg = tint(pal.Removed);
                 break;
               case DiffLineLook::kHunk:
                 fg = pal.Changed;
                 break;
               case DiffLineLook::kPlain:
                 break;
             }
             ui::Element row = ui::Row(c).MinHeight(20).PaddingY(1).PaddingX(8).AlignItems(ui::AlignCenter);
             if (bg) row.Background(*bg);
             row.Children([&] {
               // Counts the lines of the diff text from 1, headers included; these are not line
               // numbers in the changed file. The fixed, unshrinkable width keeps the text column
               // aligned.
               ui::Text(c, lineNumber(i + 1))
                   .Font("monospace")
                   .FontSize(11)
                   .TextColor(pal.Muted)
                   .Width(45)
                   .Shrink(0);
               ui::Text(c, line).Font("monospace").FontSize(12).TextColor(fg).SingleLine();
             });
           })
      .Grow(1)
      .MinHeight(0);
}

}  // namespace pelko
