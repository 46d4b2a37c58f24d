// The status bar: the branch, the folder, the status line, what is in front (image, terminal or
// text document) and the platform. The fit decides before the bar is built which optional items
// are shown, from the bar's width in the previous layout.
#include "base/path.h"
#include "navo/ui/frame/engine.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/chrome/chrome.h"
#include "workbench/chrome/controls.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

constexpr float kStatusFontSize = 11;

// A plain status item without an action: muted text at the bar's size, never shrinking.
void statusText(ui::Context& c, const SharedColors& col, std::string_view key, std::string_view text,
                std::string_view label) {
  c.Key(key);
  ui::Element t =
      ui::Text(c, text).FontSize(kStatusFontSize).TextColor(col.muted).SingleLine().PaddingX(6).Shrink(0);
  if (!label.empty()) t.Label(label);
}

// The text with its first "%s" replaced by the value.
std::string withValue(std::string text, std::string_view value) {
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// The active document while the file view is in front: no panel, no full-size terminal and no
// source-control review over it.
const DocumentStatus* Chrome::statusDocument() {
  if (app_.mainArea() != Application::MainArea::Files || app_.tabTerminal()) return nullptr;
  oskel::editor::Document* doc = app_.activeDocument();
  if (doc == nullptr || doc->ViewClosed()) return nullptr;
  oskel::editor::DocumentStatus d = doc->StatusDetails();
  docStatus_ = {d.Position, d.Indentation, d.LineEndings, d.Language, d.Lines, d.Selected};
  return &docStatus_;
}
// The running terminal in front, with neither panel open and the source-control review not in
// front: the current terminal while it fills the editor area, else the terminal tab in front of
// the current column. Image tabs in front add their size here once they carry a loaded image.
StatusSupplement Chrome::statusSupplement() {
  StatusSupplement sup;
  if (app_.settingsOpen() || app_.keybindingsOpen()) return sup;
  if (app_.scmVisible() && !app_.project().empty()) return sup;
  SessionViewPtr view;
  if (app_.tabTerminal()) {
    view = app_.remote().currentTerminal();
  } else if (app_.mainArea() == Application::MainArea::Files) {
    view = app_.remote().activeTerminalTab();
  }
  if (!view || !view->running || !view->term) return sup;
  sup.terminalDir = view->term->Dir();
  auto [cols, rows] = view->term->Size();
  if (cols >= 1) sup.terminalGrid = std::to_string(cols) + " × " + std::to_string(rows);
  return sup;
}
std::pair<std::string, std::string> Chrome::statusBranch() {
  const oskel::git::Status* st = app_.folderGitStatus();
  return st ? statusBranchOf(*st) : std::pair<std::string, std::string>{};
}

void Chrome::workspaceStatusBar(ui::Context& c) {
  const DocumentStatus* doc = statusDocument();
  StatusSupplement sup = statusSupplement();
  auto [branchName, branchLabel] = statusBranch();
  // The current file workspace's folder name; the loose files have none.
  const std::string& root = app_.fileRoot().empty() ? app_.project() : app_.fileRoot();
  std::string folder = root.empty() ? std::string() : base::filepath::Base(root);
  std::string platform = statusPlatform(app_.trKept("LOCAL"), "");

  // The fit reads the bar's width of the previous layout; when the window's width changed, one
  // more frame is asked for, so the fit follows the new width without waiting for input.
  float width = statusRow_.Bounds(c).W;
  if (!(width > 0)) width = c.Size().first;
  if (c.Size().first != lastContextWidth_) {
    lastContextWidth_ = c.Size().first;
    c.Invalidate();
  }
  const std::string& status = app_.status();
  float reserve = statusReserve(width, status);

  ui::TextMeasurer* measurer = nullptr;
  std::string family;
  if (ui::Engine* rt = c.runtime()) measurer = rt->measurer;
  if (ui::Theme* th = c.Theme()) family = th->Font;
  // Two captures fit the function's own storage, so making it allocates nothing.
  StatusMeasure measure = [measurer, &family](std::string_view text) -> float {
    if (measurer == nullptr) return 0;
    ui::TextParams p;
    p.text = text;
    p.family = family;
    p.size = kStatusFontSize;
    p.noWrap = true;
    return measurer->Measure(p).width;
  };
  // The fit measures every optional item's text: it is taken again only when what it reads
  // changed (the texts, the width, the reserve and the font), which a scrolling list beside the
  // bar leaves alone.
  ViewInputs fitIn;
  fitIn.text(folder).text(branchLabel).text(platform).size(width).size(reserve).text(family);
  fitIn.text(sup.imageSize)
      .text(sup.imageBytes)
      .text(sup.imageZoom)
      .text(sup.terminalDir)
      .text(sup.terminalGrid);
  fitIn.flag(doc != nullptr).num(reinterpret_cast<uintptr_t>(measurer));
  // The fonts the measurer finds change with the text system's generation.
  if (ui::Engine* rt = c.runtime()) fitIn.num(rt->schedule.textGen);
  if (doc != nullptr) {
    fitIn.text(doc->Position).text(doc->Indentation).text(doc->LineEndings).text(doc->Language);
    fitIn.num(static_cast<uint64_t>(doc->Lines)).num(static_cast<uint64_t>(doc->Selected));
  }
  if (!fitKnown_ || fitIn.key() != fitKey_) {
    fitKnown_ = true;
    fitKey_ = fitIn.key();
    fitShown_ = statusFit(doc, "", folder, branchLabel, width, reserve, platform, sup, measure);
  }
  const StatusVisibility fit = fitShown_;
  // Copied into the kept record over its storage, which the bar then shows.
  last_.statusText.assign(app_.localizedStatusView());
  const std::string& shown = last_.statusText;
  last_.width = width;
  last_.fit = fit;
  last_.activityText.clear();

  // The activity row above the bar, only while something is in progress.
  if (app_.commandMacroRunning() || app_.chordPending() || app_.terminalTransfersPending()) {
    c.Key(std::string_view("status-activity"));
    ui::Row(c)
        .Label(app_.trKept("Status activity"))
        .Wrap()
        .MinHeight(24)
        .PaddingX(6)
        .Gap(4)
        .AlignItems(ui::AlignCenter)
        .Children([&] {
          // The macro button comes with its topic; the terminal upload button is the remote topic's.
          app_.remote().terminalTransferView(c);
          if (app_.chordPending()) {
            std::string waiting = app_.tr("Waiting for next shortcut key…");
            last_.activityText = waiting;
            ui::Text(c, waiting)
                .FontSize(kStatusFontSize)
                .SingleLine()
                .MinWidth(0)
                .MaxWidthPercent(100)
                .Label(waiting);
          }
        });
  }
  // The bar's items are kept whole while the list beside it scrolls: everything they show is
  // folded into the key (the language and palette stand for the labels and colours).
  // The fit's key holds the items' texts and the document's details, and so the fit itself.
  ViewInputs in;
  in.num(fitKey_).text(app_.menuLocale()).palette(palette()).color(colors_.chrome).color(colors_.muted);
  in.text(branchName).text(shown);
  c.Key(std::string_view("workspace-status"));
  ui::Row(c)
      .Bind(&statusRow_)
      .Label(app_.trKept("Status bar"))
      .MinHeight(24)
      .Shrink(0)
      .PaddingX(6)
      .Gap(2)
      .Background(colors_.chrome)
      .AlignItems(ui::AlignCenter)
      .KeepWhole(in.key(), [&] {
        if (!branchName.empty()) {
          std::string text = fit.branchLabel ? "⑂ " + branchLabel : "⑂";
          statusText(c, colors_, "status:branch", text, withValue(app_.tr("Branch %s"), branchName));
        }
        if (fit.folder) statusText(c, colors_, "status:folder", folder, app_.trKept("Reveal project folder"));
        ui::Text(c, shown)
            .FontSize(kStatusFontSize)
            .SingleLine()
            .Ellipsis("…")
            .Grow(1)
            .MinWidth(0)
            .PaddingX(6)
            .Label(app_.trKept("Application status"));
        if (!sup.imageSize.empty())
          statusText(c, colors_, "status:dimensions", sup.imageSize, app_.trKept("Image dimensions"));
        if (fit.bytes) statusText(c, colors_, "status:bytes", sup.imageBytes, app_.trKept("Image file size"));
        if (!sup.imageZoom.empty())
          statusText(c, colors_, "status:zoom", sup.imageZoom, app_.trKept("Fit image to view"));
        if (fit.terminal)
          statusText(c, colors_, "status:cwd", sup.terminalDir, app_.trKept("Terminal current directory"));
        if (!sup.terminalGrid.empty())
          statusText(c, colors_, "status:cells", sup.terminalGrid, app_.trKept("Terminal cell dimensions"));
        if (doc != nullptr) {
          statusText(c, colors_, "status:pos", doc->Position, app_.trKept("Go to Line"));
          if (fit.lines) statusText(c, colors_, "status:lines", statusLineCount(doc->Lines), "");
          if (fit.indent)
            statusText(c, colors_, "status:indent",
                       indentTranslation_.resolve(app_.menuLocale(), doc->Indentation),
                       app_.trKept("Indentation"));
          if (fit.encoding) statusText(c, colors_, "status:enc", "UTF-8", "");
          if (fit.eol) statusText(c, colors_, "status:eol", doc->LineEndings, app_.trKept("Line Endings"));
          if (fit.language) statusText(c, colors_, "status:lang", doc->Language, "");
        }
        if (fit.platform) statusText(c, colors_, "status:platform", platform, "");
      });
}

}  // namespace pelko
