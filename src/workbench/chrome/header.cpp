// The workspace header: the application menu and the sessions toggle on the left, the command
// center in the middle, the attention jump and the settings button on the right. It is the
// window's title bar too: its free area drags the window.
#include "localization/localization.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/widgets/menu.h"
#include "workbench/app/application.h"
#include "workbench/chrome/chrome.h"
#include "workbench/chrome/controls.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// Lucide's "search" icon (ISC License, Copyright (c) Lucide Icons and Contributors).
const std::shared_ptr<ui::SVG>& searchIcon() {
  static const std::shared_ptr<ui::SVG> icon = ui::MustParseSVG(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )svg"
      R"svg(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)svg"
      R"svg(<path d="m21 21-4.34-4.34" /><circle cx="11" cy="11" r="8" /></svg>)svg");
  return icon;
}

}  // namespace

void Chrome::workspaceHeader(ui::Context& c) {
  const oskel::theme::Palette& pal = palette();
  ui::TitleBar bar = c.TitleBar();
  float width = c.Size().first;
  bool compact = headerCompact(width, bar.Left, bar.Right);
  last_.compactHeader = compact;
  // The header's groups are kept whole while the window's content scrolls: they show the
  // compact form, the attention mark and translated fixed texts in the palette's colours.
  ViewInputs in;
  in.text(app_.menuLocale()).palette(pal).color(colors_.chrome).color(colors_.modified);
  in.flag(compact).flag(app_.pendingAttention() > 0);
  c.Key(std::string_view("workspace-header"));
  ui::Row(c)
      .Label(app_.trKept("Workspace header"))
      .Height(std::max(38.0f, bar.Height))
      .Shrink(0)
      .PaddingStart(bar.Left + 8)
      .PaddingEnd(bar.Right + 8)
      .Gap(6)
      .AlignItems(ui::AlignCenter)
      .Background(colors_.chrome)
      .DragWindow()
      .KeepWhole(in.key(), [&] {
        // Left group: the application menu and the sessions toggle.
        ui::Row(c)
            .Basis(0)
            .Grow(1)
            .MinWidth(compact ? 70 : 168)
            .Gap(6)
            .AlignItems(ui::AlignCenter)
            .Children([&] {
              ui::Element menu =
                  textButton(c, pal, compact ? "☰" : "PELKO",
                             {.height = 26, .fontSize = 11, .paddingX = compact ? 4.0f : 10.0f}, nullptr,
                             app_.trKept("Application menu"));
              if (compact) menu.Width(36);
              menu.Menu([this](ui::Menu& m) {
                std::string locale = app_.menuLocale();
                // An unavailable command is shown disabled. The window's state is read once for
                // all the items: building the menu runs none of them.
                const WindowState& state = app_.commands().keptWindowState();
                for (const MenuCommand& cmd : kApplicationMenu) {
                  m.Item(localization::Command(locale, cmd.id, cmd.title))
                      .Disabled(!app_.commands().commandAvailable(cmd.id, state));
                }
              });
              if (!compact) {
                textButton(
                    c, pal, app_.trKept("Sessions"), {.height = 26, .fontSize = 11},
                    [this] { app_.toggleSessions(); },
                    app_.trKept("Show or hide sessions · agent selection and launch"));
              }
            });
        // Middle: the command center.
        ui::Row(c).Width(420).MaxWidthPercent(60).MinWidth(90).Shrink(1).Children([&] { commandCenter(c); });
        // Right group: the attention jump and the settings button.
        ui::Row(c)
            .Basis(0)
            .Grow(1)
            .MinWidth(compact ? 100 : 170)
            .Gap(6)
            .Justify(ui::AlignEnd)
            .AlignItems(ui::AlignCenter)
            .Children([&] {
              // With attention pending the button's text takes the modified colour.
              std::optional<ui::Color> attention;
              if (app_.pendingAttention() > 0) attention = colors_.modified;
              textButton(c, pal, app_.trKept("Next attention"),
                         {.height = 26, .fontSize = 11, .paddingX = 6, .color = attention}, [this] {
                           if (auto st = app_.navigateAttention(); !st)
                             app_.reportError(app_.tr("Next attention") + ": " + st.error().Message());
                         });
              if (!compact) {
                textButton(c, pal, app_.trKept("Settings"), {.height = 26, .fontSize = 11}, [this] {
                  if (auto st = app_.openSettings(); !st)
                    app_.reportError(app_.tr("Settings") + ": " + st.error().Message());
                });
              }
            });
      });
}

void Chrome::commandCenter(ui::Context& c) {
  const oskel::theme::Palette& pal = palette();
  // No file, project or loose files exist in a window yet: the title is one fixed text, made
  // once and translated through the kept translations.
  static const std::string kTitle = commandCenterTitle("", false, "", false);
  std::string_view title = app_.trKept(kTitle);
  c.Key(std::string_view("command-center"));
  ui::Element b = ui::Row(c);
  bool hot = b.Hovered() || b.Pressed();
  b.Label(app_.trKept("Quick open"))
      .Height(26)
      .Grow(1)
      .MinWidth(90)
      .MaxWidth(420)
      .PaddingX(10)
      .Gap(8)
      .Radius(6)
      .AlignItems(ui::AlignCenter)
      .Justify(ui::AlignCenter)
      .Border(1, pal.Border)
      .Background(hot ? pal.Hover : pal.Panel)
      .Focusable()
      .OnClick([this] {
        if (auto st = app_.openQuick(); !st)
          app_.reportError(app_.tr("Quick open") + ": " + st.error().Message());
      })
      .Children([&] {
        ui::Icon(c, searchIcon()).Size(12, 12).Shrink(0).TextColor(pal.Muted);
        ui::Text(c, title).FontSize(12).TextColor(pal.Text).SingleLine().MinWidth(0).Shrink(1);
      });
}

}  // namespace pelko
