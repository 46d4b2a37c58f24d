// The remote folder picker drawn every frame while it is open: a floating panel over a modal
// backdrop with the input in its header, an error banner, the rows of the stage and a footer of
// key hints. Input turns into calls on the picker's operations.
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/motion/channel.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;
namespace remote = oskel::remote;

// ---- pure pieces ----

std::vector<PickSpan> remotePickMatchSpans(std::string_view text, int64_t offset,
                                           const std::vector<int64_t>& positions) {
  // Splits text into runs that are matched or not, for colouring. Positions are byte offsets in
  // ascending order, and offset is where text begins in the string they refer to. "box" with
  // positions 0 and 1 gives "bo" matched and "x" not.
  std::vector<PickSpan> out;
  size_t next = 0;
  size_t i = 0;
  while (i < text.size()) {
    // One UTF-8 character.
    size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte of a UTF-8 character tells its length. Whole characters are taken so that a
    // run never splits one between two text elements.
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    // A character cut short at the end of the text must not read past it.
    len = std::min(len, text.size() - i);
    const int64_t at = static_cast<int64_t>(i) + offset;
    while (next < positions.size() && positions[next] < at) ++next;
    // Only a position at the first byte of a character marks it; one that falls inside a character
    // is skipped over by the loop above.
    const bool matched = next < positions.size() && positions[next] == at;
    if (matched) ++next;
    // A new run starts only when the state changes, so neighbouring characters with the same state
    // share one text element.
    if (out.empty() || out.back().matched != matched) out.push_back({"", matched});
    out.back().text.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::vector<std::string> remotePickKeycaps(std::string_view key) {
  // Decides between one cap for a named key and one cap per character. "esc" stays whole, while
  // "↑↓" becomes two caps because it is not ASCII. Capital letters and a backquote also force the
  // split, and an empty key gives no caps.
  bool name = key.size() > 1 && key.find('`') == std::string_view::npos;
  for (char ch : key) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x80 || (ch >= 'A' && ch <= 'Z')) name = false;
  }
  if (name) return {std::string(key)};
  std::vector<std::string> caps;
  for (size_t i = 0; i < key.size();) {
    size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(key[i]);
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    len = std::min(len, key.size() - i);
    caps.emplace_back(key.substr(i, len));
    i += len;
  }
  return caps;
}

namespace {

std::shared_ptr<ui::SVG> pickIcon(std::string_view body) {
  // The body holds only the shapes. The stroke uses currentColor, so one parsed icon can be drawn
  // in whatever text colour its row needs.
  return ui::MustParseSVG(
      std::string(
          R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )svg"
          R"svg(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )svg"
          R"svg(stroke-linejoin="round">)svg") +
      std::string(body) + "</svg>");
}

// The picker's icons, parsed once.
struct PickIcons {
  std::shared_ptr<ui::SVG> cross = pickIcon(R"(<path d="M18 6 6 18"/><path d="m6 6 12 12"/>)");
  std::shared_ptr<ui::SVG> plus = pickIcon(R"(<path d="M5 12h14"/><path d="M12 5v14"/>)");
  std::shared_ptr<ui::SVG> folder = pickIcon(
      R"(<path d="M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z"/>)");
  std::shared_ptr<ui::SVG> openFolder = pickIcon(
      R"(<path d="m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2"/>)");
  std::shared_ptr<ui::SVG> server = pickIcon(
      R"(<rect width="20" height="8" x="2" y="2" rx="2" ry="2"/><rect width="20" height="8" x="2" y="14" rx="2" ry="2"/>)"
      R"(<line x1="6" x2="6.01" y1="6" y2="6"/><line x1="6" x2="6.01" y1="18" y2="18"/>)");
  std::shared_ptr<ui::SVG> parent =
      pickIcon(R"(<path d="M14 9 9 4 4 9"/><path d="M20 20h-7a4 4 0 0 1-4-4V4"/>)");
  std::shared_ptr<ui::SVG> clock = pickIcon(R"(<circle cx="12" cy="12" r="10"/><path d="M12 6v6l4 2"/>)");
};

const PickIcons& icons() {
  // Built on first use and deliberately never deleted, so no destructor runs on it while the
  // program exits.
  static const PickIcons* all = new PickIcons();
  return *all;
}

ui::Color scaled(ui::Color c, double f) {
  // Scales only the alpha and keeps it within a byte: 255 at 0.12 gives 30.6, which rounds to 31.
  c.A = static_cast<uint8_t>(std::clamp(std::lround(c.A * f), 0L, 255L));
  return c;
}

// The last element of a host folder: "/" for the root, "." for an empty path.
std::string lastElement(const std::string& path) {
  if (path.empty()) return ".";
  return base::posixpath::Base(path);
}

}  // namespace

// Builds one frame. Rows are refreshed first, then drawn, and what the user did is noted in local
// variables and acted on after the overlay is complete. Choosing a row is posted, so the stage
// does not change under elements still being built.
void Remote::remotePickerView(ui::Context& c) {
  if (!pick_ || !pick_->open) return;
  // This share keeps the picker alive to the end of the frame, so the reference p stays valid even
  // if pick_ is reset meanwhile.
  RemotePickerPtr mine = pick_;
  RemotePicker& p = *mine;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const PickIcons& ic = icons();
  // Taken before the input is drawn, so the body below shows the text as it was when the rows were
  // computed, even if the user types in this frame.
  const std::string trimmed(base::TrimSpace(p.query));
  // Must come before typedRow and pickRowCount, which the selection below is checked against;
  // results from an older query would give the wrong count.
  if (p.stage == PickStage::kHost) pickHostRows();
  if (p.stage == PickStage::kFolder) listPick();
  const bool typed = typedRow();
  const int rows = pickRowCount();
  // The list may have become shorter since the last frame. With no rows the selection rests at 0.
  if (p.sel > std::max(rows - 1, 0)) p.sel = std::max(rows - 1, 0);
  // Also true while connecting, so the title names the host as soon as a connection is held.
  const bool folderStage = p.stage != PickStage::kHost && p.conn != nullptr;
  const std::string host = p.conn != nullptr ? p.conn->Host() : std::string();
  const std::string title =
      folderStage ? fillArgs(app_.tr("Open Folder on %s"), {host}) : app_.tr("Connect to Host");
  const std::string subtitle = folderStage ? app_.tr("Type the path of a folder, or ~ for home")
                                           : app_.tr("Choose a host, or type user@host[:port]");
  // Filled in while the elements are drawn and read after the overlay ends; -1 means no row was
  // clicked.
  int chosen = -1;
  bool close = false, cancel = false;
  // Draws one row of either list. The spans are the coloured parts of the name and heavy says
  // which are bold; text follows the name, and detail is pushed to the right edge. The index must
  // be the one chooseRow expects.
  auto row = [&](int index, std::string_view key, const std::shared_ptr<ui::SVG>& icon,
                 const std::vector<std::pair<std::string, ui::Color>>& spans, const std::vector<bool>& heavy,
                 const std::string& text, const std::string& detail) {
    std::string label;
    // The name is split into spans only for colour, so they are joined again to give the button
    // one readable label.
    for (const auto& s : spans) label += s.first;
    c.Key(key);
    ui::Element r = ui::Row(c)
                        .Role(ui::RoleButton)
                        .Label(label)
                        .Height(30)
                        .PaddingX(10)
                        .Gap(10)
                        .Radius(6)
                        .AlignItems(ui::AlignCenter)
                        .FillWidth();
    const bool selected = index == p.sel;
    if (selected) {
      r.Background(pal.Active);
      // Scrolls only on a frame after the selection was moved by the picker. Doing it on each
      // frame would pull the list back while the user scrolls by hand.
      if (p.moved) r.ScrollIntoView();
    } else if (r.Hovered()) {
      r.Background(pal.Hover);
    }
    if (r.Clicked()) chosen = index;
    r.Children([&] {
      ui::Icon(c, icon).Size(15, 15).TextColor(selected ? pal.Accent : pal.Muted);
      ui::Row(c).Shrink(0).Children([&] {
        for (size_t i = 0; i < spans.size(); ++i) {
          ui::Element t = ui::Text(c, spans[i].first).FontSize(13).SingleLine().TextColor(spans[i].second);
          // The heavy list may be shorter than the spans; parts without an entry keep the normal
          // weight.
          if (i < heavy.size() && heavy[i]) t.FontWeight(650);
        }
      });
      if (!text.empty())
        ui::Text(c, text).FontSize(12).TextColor(pal.Faint).SingleLine().Shrink(1).MinWidth(0);
      if (!detail.empty()) {
        ui::Spacer(c);
        ui::Text(c, detail).FontSize(11.5).TextColor(pal.Faint).SingleLine().Shrink(1).MinWidth(0);
      }
    });
  };
  auto hint = [&](std::string_view keys, const std::string& label) {
    ui::Row(c).Gap(6).AlignItems(ui::AlignCenter).Children([&] {
      ui::Row(c).Gap(3).Shrink(0).Children([&] {
        for (const std::string& cap : remotePickKeycaps(keys)) {
          ui::Text(c, cap)
              .FontSize(11)
              .TextColor(pal.Muted)
              .TextAlign(ui::AlignCenter)
              .MinWidth(18)
              .MinHeight(18)
              .Padding(1, 4, 0, 4)
              .Radius(4)
              .Background(pal.Hover)
              .Border(1, pal.Border);
        }
      });
      ui::Text(c, label).FontSize(11.5).TextColor(pal.Muted).SingleLine();
    });
  };

  ui::Overlay(c, [&] {
    // The appear animation: once per opening, a slide of 6 down and a fade in over 130 ms.
    const auto now = c.Now();
    if (!p.appeared) {
      p.appeared = true;
      p.appearAt = now;
    }
    // Progress runs from 0 to 1, so 65 ms gives 0.5 before easing. The clamp holds it at 1 from
    // then on.
    const double t = std::chrono::duration<double, std::milli>(now - p.appearAt).count() / 130.0;
    const float value = ui::EaseOut(static_cast<float>(std::clamp(t, 0.0, 1.0)));
    // Asks for another frame only while the animation runs, so a settled panel does not keep
    // redrawing.
    if (value < 1) c.AnimationFrame();
    ui::Element layer = ui::Column(c)
                            .Key(std::string_view("remote-picker"))
                            .Absolute()
                            .Top(-6 * (1 - value))
                            .Right(0)
                            .Bottom(0)
                            .Left(0)
                            .Opacity(value)
                            .AlignItems(ui::AlignCenter)
                            .Label(app_.tr("remote"));
    layer.Children([&] {
      ui::Element panel = ui::Column(c)
                              .Key(std::string_view("remote-panel"))
                              .Width(600)
                              .MaxWidthPercent(92)
                              .Margin(46, 0, 0, 0)
                              .Radius(10)
                              .Background(app_.chrome().palette().Surface)
                              .Border(1, pal.Border)
                              .Clip()
                              .Role(ui::RoleDialog)
                              .Label(title);
      if (pal.Dark) {
        panel.Shadow(0, 16, 40, 0, ui::Color{0, 0, 0, 102});
      } else {
        panel.Shadow(0, 12, 32, 0, ui::Color{20, 20, 40, 41});
      }
      // Only noted here. A press outside closes the picker in any stage, whereas Escape while
      // connecting goes back to the host list.
      if (panel.PressedOutside()) close = true;
      panel.Children([&] {
        // Header.
        ui::Row(c)
            .Height(46)
            .Padding(0, 14)
            .Gap(10)
            .AlignItems(ui::AlignCenter)
            .BorderWidth(0, 0, 1, 0)
            .BorderColor(pal.Border)
            .Children([&] {
              ui::Icon(c, p.stage == PickStage::kFolder ? ic.openFolder : ic.server)
                  .Size(16, 16)
                  .TextColor(pal.Muted);
              // The connecting header has no input, and the early return also leaves out the
              // shortcuts and the submit handling below.
              if (p.stage == PickStage::kConnecting) {
                ui::Text(c, app_.tr("Connecting to ") + host + "…")
                    .FontSize(14)
                    .TextColor(pal.Text)
                    .Grow(1)
                    .SingleLine();
                ui::Spinner(c).Size(13, 13);
                return;
              }
              // The input writes straight into p.query, so a copy from before is the only way to
              // tell that the user edited it.
              const std::string before = p.query;
              // The stage is part of the key, so the host input and the folder input are separate
              // elements and one does not inherit the caret or the focus of the other.
              c.Key("remote-input-" + std::to_string(static_cast<int>(p.stage)));
              ui::Element input = app_.keys()
                                      .textInput(c, &p.query)
                                      .Grow(1)
                                      .MinWidth(0)
                                      .FontSize(14)
                                      .AutoFocus()
                                      .Placeholder(subtitle)
                                      .Label(title);
              if (p.toEnd) {
                // The caret position is counted in characters, not bytes: "/tmp/é" ends at 6
                // although it is 7 bytes long.
                const auto end = static_cast<int64_t>(base::RuneCount(p.query));
                input.SetTextSelection(end, end);
                // Used once, or the caret would be forced to the end on every frame and could not
                // be moved.
                p.toEnd = false;
              }
              // Runs after the caret block, so when a home shortcut is expanded the request to go
              // to the end is met on the next frame.
              if (p.query != before) editPick(p.query);
              if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown)) pickMove(1);
              if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp)) pickMove(-1);
              if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kTab)) pickTab();
              if (input.Submitted()) {
                // Copied now because the selection may change before the posted call runs. The
                // call is put off so that the query is not rewritten while its input is being
                // built.
                const int sel = p.sel;
                Remote* self = this;
                app_.post([self, mine, sel] {
                  if (self->ownsRemotePick(mine)) self->chooseRow(sel);
                });
              }
              if (p.checking || p.listing) ui::Spinner(c).Size(12, 12);
              if (p.stage == PickStage::kFolder && p.conn != nullptr) {
                ui::Row(c)
                    .Height(22)
                    .Padding(0, 8)
                    .Gap(5)
                    .Radius(11)
                    .Shrink(0)
                    .AlignItems(ui::AlignCenter)
                    .Background(scaled(pal.Accent, 0.12))
                    .Children([&] {
                      ui::Icon(c, ic.server).Size(11, 11).TextColor(pal.Accent);
                      ui::Text(c, host).FontSize(11.5).FontWeight(500).TextColor(pal.Accent).SingleLine();
                    });
              }
            });
        // Error banner.
        if (!p.err.empty()) {
          ui::Row(c)
              .Margin(8, 8, 0, 8)
              .Padding(8, 10)
              .Gap(8)
              .Radius(6)
              .AlignItems(ui::AlignStart)
              .Background(scaled(pal.DangerText, 0.1))
              .Children([&] {
                ui::Icon(c, ic.cross).Size(13, 13).TextColor(pal.DangerText).Translate(0, 1);
                ui::Text(c, p.err).FontSize(12.5).TextColor(pal.Text).Shrink(1).Grow(1).MinWidth(0);
              });
        }
        // Body.
        if (p.stage == PickStage::kHost) {
          if (typed || !p.results.empty()) {
            ui::Scroll(c)
                .Key(std::string_view("remote-hosts"))
                .MaxHeight(400)
                .Padding(4, 6, 6, 6)
                .Children([&] {
                  int index = 0;
                  // Drawn first with index 0, matching chooseRow, which subtracts one for the rows
                  // after it.
                  if (typed) {
                    row(index++, "remote-typed", ic.plus,
                        {{app_.tr("Connect to "), pal.Muted}, {trimmed, pal.Text}}, {false, true}, "", "");
                  }
                  // Neither 0 nor 1, so the first host always gets a caption.
                  int lastRun = -1;
                  for (const oskel::workspace::Match& m : p.results) {
                    const std::string& h = p.hosts[m.Index];
                    const bool recent = p.recent.contains(h);
                    // Captions appear only in the unfiltered list, where recent hosts stand
                    // together ahead of the configured ones. Search results may mix the two, and a
                    // caption would then repeat between rows.
                    if (trimmed.empty() && lastRun != static_cast<int>(recent)) {
                      lastRun = static_cast<int>(recent);
                      std::string caption = app_.tr(recent ? "Recent" : "SSH Config");
                      // The bytes pass through unsigned char because toupper is undefined for
                      // negative values, which a plain char can hold in non-ASCII text.
                      std::transform(caption.begin(), caption.end(), caption.begin(),
                                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
                      ui::Text(c, caption)
                          .FontSize(10.5)
                          .FontWeight(600)
                          .LetterSpacing(0.7f)
                          .TextColor(pal.Faint)
                          .Padding(10, 10, 4, 10);
                    }
                    std::vector<std::pair<std::string, ui::Color>> spans;
                    std::vector<bool> heavy;
                    // The offset is 0 because the whole host name is both searched and drawn.
                    for (const PickSpan& s : remotePickMatchSpans(h, 0, m.Positions)) {
                      spans.emplace_back(s.text, s.matched ? pal.Accent : pal.Text);
                      heavy.push_back(s.matched);
                    }
                    // The resolved text may arrive after the row is first shown; until then the
                    // row is drawn without it.
                    auto res = p.resolved.find(h);
                    row(index++, "remote-host:" + h, recent ? ic.clock : ic.server, spans, heavy,
                        res == p.resolved.end() ? std::string() : res->second,
                        recent ? homeShort(h, p.recent[h]) : std::string());
                  }
                });
          } else {
            ui::Column(c).Padding(22, 16).Gap(6).AlignItems(ui::AlignCenter).Children([&] {
              ui::Icon(c, ic.server).Size(22, 22).TextColor(pal.Faint);
              ui::Text(c, app_.tr("No hosts yet")).FontSize(13).FontWeight(500).TextColor(pal.Text);
              ui::Text(c, app_.tr("Type one to connect, as user@host, or add it to ~/.ssh/config."))
                  .FontSize(12)
                  .TextColor(pal.Muted)
                  .TextAlign(ui::AlignCenter);
            });
          }
        } else if (p.stage == PickStage::kConnecting && p.conn != nullptr) {
          ui::Column(c).Padding(26, 20, 24, 20).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
            ui::Text(c, app_.tr("Signing in to ") + host).FontSize(13.5).FontWeight(500).TextColor(pal.Text);
            auto res = p.resolved.find(host);
            // The resolved text is shown only when it adds something to the host name already in
            // the line above.
            std::string how = res != p.resolved.end() && !res->second.empty() && res->second != host
                                  ? fillArgs(app_.tr("as %s"), {res->second})
                                  : app_.tr("with your keys and the SSH agent");
            ui::Text(c, how).FontSize(12).TextColor(pal.Muted).SingleLine();
            // Whole seconds, rounded down, so the waiting line first appears at 3.
            const auto waited =
                std::chrono::duration_cast<std::chrono::seconds>(clock_->Monotonic() - p.since);
            if (waited.count() >= 3) {
              ui::Text(c, fillArgs(app_.tr("Waiting for the host · %ds"), {std::to_string(waited.count())}))
                  .FontSize(12)
                  .TextColor(pal.Faint);
            }
            // Asked for on every connecting frame. It does nothing while a tick is pending, and
            // the next one is set up after that tick has fired.
            scheduleRemotePickTick();
          });
        } else if (p.stage == PickStage::kFolder) {
          PickPath typedPath = pickDir(p.query);
          // Cleaned like the path pickFolderRow checks, so "/srv/app/" is offered as "app". Blank
          // input is left empty and the row then shows ".".
          const std::string openPath = trimmed.empty() ? std::string() : base::posixpath::Clean(trimmed);
          std::vector<std::string> names = pickRows();
          ui::Scroll(c).Key(std::string_view("remote-folders")).MaxHeight(400).Padding(6).Children([&] {
            // Records whether a real folder was drawn. It puts the caption above the first one
            // only, and calls for a message below when there was none.
            bool folderRow = false;
            for (int i = 0; i < static_cast<int>(names.size()); ++i) {
              const std::string& name = names[i];
              if (i == 0) {
                row(i, "remote-open", ic.openFolder,
                    {{app_.tr("Open "), pal.Muted}, {lastElement(openPath), pal.Text}}, {false, true},
                    homeShort(host, openPath), "");
              } else if (name == "..") {
                // Shows where ".." leads: for the typed folder "/srv/app" that is "/srv".
                row(i, "remote-parent", ic.parent, {{"..", pal.Text}}, {false},
                    homeShort(host, base::posixpath::Dir(typedPath.folder)), "");
              } else {
                if (!folderRow) {
                  folderRow = true;
                  std::string caption = fillArgs(app_.tr("Folders in %s"), {lastElement(typedPath.folder)});
                  std::transform(caption.begin(), caption.end(), caption.begin(),
                                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
                  ui::Text(c, caption)
                      .FontSize(10.5)
                      .FontWeight(600)
                      .LetterSpacing(0.7f)
                      .TextColor(pal.Faint)
                      .Padding(10, 10, 4, 10);
                }
                // Colours the typed part using the name's own letters: "do" over "Docs" gives "Do"
                // and "cs". The size test keeps the second substr within the name.
                if (!typedPath.partial.empty() && name.size() >= typedPath.partial.size()) {
                  row(i, "remote-dir:" + name, ic.folder,
                      {{name.substr(0, typedPath.partial.size()), pal.Accent},
                       {name.substr(typedPath.partial.size()), pal.Text}},
                      {true, false}, "", "");
                } else {
                  row(i, "remote-dir:" + name, ic.folder, {{name, pal.Text}}, {false}, "", "");
                }
              }
            }
            if (!folderRow) {
              std::string message;
              const std::string last = lastElement(typedPath.folder);
              // The order matters: an error is reported before the list is called empty. Each of
              // these cases needs dir to equal the typed folder, as the loaded result would
              // otherwise describe a different one.
              if (p.dir == typedPath.folder && p.listErr) {
                message =
                    fillArgs(app_.tr("Could not read %s: %s"), {typedPath.folder, p.listErr->Message()});
              } else if (p.dir == typedPath.folder && !typedPath.partial.empty()) {
                message = fillArgs(app_.tr("No folders in %s start with %s"), {last, typedPath.partial});
              } else if (p.dir == typedPath.folder) {
                message = fillArgs(app_.tr("No folders in %s"), {last});
              } else {
                // The answer for the typed folder has not been stored yet, so neither an error nor
                // an empty list can be claimed.
                message = fillArgs(app_.tr("Reading %s…"), {typedPath.folder});
              }
              ui::Text(c, message).FontSize(12.5).TextColor(pal.Muted).Padding(10, 10, 6, 10);
            }
          });
        }
        // Cleared once the rows have seen it, so one move scrolls once.
        p.moved = false;
        // Footer.
        ui::Row(c)
            .Height(30)
            .Padding(0, 14)
            .Gap(p.stage == PickStage::kConnecting ? 6 : 14)
            .AlignItems(ui::AlignCenter)
            .Background(pal.Hover)
            .BorderWidth(1, 0, 0, 0)
            .BorderColor(pal.Border)
            .Children([&] {
              if (p.stage == PickStage::kConnecting) {
                // Escape is the only key offered here, and it is labelled cancel because it
                // returns to the host list instead of closing.
                hint("esc", app_.tr("cancel"));
                return;
              }
              hint("↑↓", app_.tr("navigate"));
              hint("⏎", app_.tr(p.stage == PickStage::kHost ? "connect" : "open or go in"));
              hint("esc", app_.tr("close"));
              ui::Spacer(c);
              ui::Text(c, app_.tr(p.stage == PickStage::kHost ? "Signs in with your keys and the SSH agent"
                                                              : "tab goes into a folder"))
                  .FontSize(11.5)
                  .TextColor(pal.Faint)
                  .SingleLine();
            });
      });
    });
    if (layer.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape)) {
      // Escape while connecting gives up the attempt but keeps the picker open with the host name
      // in the input.
      if (p.stage == PickStage::kConnecting) {
        cancel = true;
      } else {
        close = true;
      }
    }
  });
  // Something done while drawing may have closed or replaced the picker, so the noted actions
  // apply only if it is still the open one.
  if (!ownsRemotePick(mine)) return;
  // Cancel is tested before close, so if both were noted in one frame the picker stays open on the
  // host list.
  if (cancel) return cancelConnect();
  if (close) return closeRemotePicker();
  if (chosen >= 0) {
    Remote* self = this;
    // Posted like a submit from the input, and the ownership test is repeated because the picker
    // may be gone by the time it runs.
    app_.post([self, mine, chosen] {
      if (self->ownsRemotePick(mine)) self->chooseRow(chosen);
    });
  }
}

}  // namespace pelko
