// The command palette: the quick-open overlay in command mode. Every command but "go.commands"
// under its translated title, filtered by fuzzy matching, the last 8 used first, key caps of the
// current shortcut; the chosen command is queued and runs after the palette has gone.
#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "localization/localization.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/workspace/workspace.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"
#include "workbench/commands/overlay_list.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// commandUsed_ is cut to this length after each choice, so the oldest id drops out.
constexpr size_t kRecentCommands = 8;

// The query the matcher sees: without surrounding blanks, one leading ">", and blanks again.
std::string_view paletteQuery(std::string_view text) {
  // Only one ">" is removed: " > zoom " becomes "zoom", while ">>x" becomes ">x". A lone ">" gives
  // an empty query, which filterPalette answers with the full list.
  text = base::TrimSpace(text);
  if (text.starts_with('>')) text.remove_prefix(1);
  return base::TrimSpace(text);
}

}  // namespace

std::string capsText(const std::vector<std::vector<std::string>>& strokes) {
  std::string out;
  for (const auto& stroke : strokes) {
    std::string one;
    for (const std::string& cap : stroke) {
      // Empty caps are skipped before the separator is added, so they leave no double blanks:
      // {"Ctrl", "", "K"} gives "Ctrl K". A stroke with nothing left is dropped below in the same
      // way, without a stray comma.
      if (cap.empty()) continue;
      if (!one.empty()) one += ' ';
      one += cap;
    }
    if (one.empty()) continue;
    // The strokes of a chord stand apart: "Ctrl K, Ctrl S".
    if (!out.empty()) out += ", ";
    out += one;
  }
  return out;
}

void Commands::setQuickQuery(std::string q) {
  // Compared before the move below; setting an unchanged query keeps the highlighted row.
  if (q != quickQuery_) quickSelection_ = 0;
  quickQuery_ = std::move(q);
}

void Commands::openCommands() {
  app_.prefs().ensureSettings();
  quickOpen_ = true;
  commandMode_ = true;
  // paletteQuery strips this marker, so the palette opens on the recently used commands followed
  // by the rest.
  quickQuery_ = ">";
  quickSelection_ = 0;
}

void Commands::openQuickPicker() {
  quickOpen_ = true;
  // Clearing the mode does not rule the palette out: commandView also draws once the typed text
  // starts with ">".
  commandMode_ = false;
  quickQuery_.clear();
  quickSelection_ = 0;
}

void Commands::closeQuick() {
  app_.keys().cancelCommandMacro();
  // The query and the mode are left as they are, because openCommands and openQuickPicker both set
  // them anew.
  quickOpen_ = false;
  // The active text document takes the focus back: the files topic does this once it lands.
}

std::string Commands::localizedCommandTitle(const Command& cmd) {
  std::string locale = app_.menuLocale();
  std::string category = app_.tr(commandCategory(cmd.id));
  return category + ": " + localization::Command(locale, cmd.id, cmd.label);
}

// texts holds views into the strings of entries, so the sort must be finished before they are
// taken, and entries must not be changed afterwards. Moving the index keeps the views valid, since
// the vector's storage moves along; a copy would still view the strings of the index it was copied
// from.
PaletteIndex makePaletteIndex(std::vector<PaletteEntry> entries) {
  PaletteIndex index;
  index.entries = std::move(entries);
  std::stable_sort(index.entries.begin(), index.entries.end(),
                   [](const PaletteEntry& a, const PaletteEntry& b) { return a.title < b.title; });
  index.texts.reserve(index.entries.size());
  for (const PaletteEntry& e : index.entries) index.texts.push_back(e.search);
  return index;
}

std::vector<uint32_t> filterPalette(const PaletteIndex& index, std::string_view overlayText,
                                    const std::vector<std::string>& used) {
  const size_t n = index.entries.size();
  std::vector<uint32_t> out;
  std::string_view query = paletteQuery(overlayText);
  if (!query.empty()) {
    // texts and entries share their order, so a match's index is also the entry's position. The
    // limit n lets every entry match.
    auto matches = oskel::workspace::Fuzzy(index.texts, query, static_cast<int>(n));
    out.reserve(matches.size());
    for (const auto& m : matches) out.push_back(static_cast<uint32_t>(m.Index));
    return out;
  }
  out.reserve(n);
  // Marks the entries already placed, so none is listed twice. With entries A, B, C, D and used
  // {C, A}, the result is 2, 0, 1, 3: the used ones by recency, the others in title order. A used
  // id without an entry is passed over.
  std::vector<bool> listed(n, false);
  for (const std::string& id : used) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!listed[i] && index.entries[i].id == id) {
        out.push_back(i);
        listed[i] = true;
        break;
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!listed[i]) out.push_back(i);
  }
  return out;
}

// Returns copies, so the caller's list does not depend on the cached index. Availability is not
// part of the cache; it is tested when a row is drawn and again when it is chosen.
std::vector<PaletteEntry> Commands::paletteEntries() {
  // The titles change with the menu language only: the sorted entries are made again then.
  std::string locale = app_.menuLocale();
  const std::vector<Command>& table = commands();
  if (paletteIndex_.entries.empty() || locale != paletteIndexLocale_) {
    std::vector<PaletteEntry> all;
    all.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      // The command that opens the palette is left out of its own list.
      if (table[i].id == "go.commands") continue;
      PaletteEntry e;
      // The position in the command table, not in the sorted list. It stays valid because the
      // table is built once and kept.
      e.command = i;
      e.id = table[i].id;
      e.title = localizedCommandTitle(table[i]);
      // With all three in the text, a command is also found by its English title or its id when
      // the menus are in another language.
      e.search = e.title + " " + commandTitle(table[i].id, table[i].label) + " " + table[i].id;
      all.push_back(std::move(e));
    }
    paletteIndex_ = makePaletteIndex(std::move(all));
    paletteIndexLocale_ = locale;
  }
  std::vector<PaletteEntry> list;
  for (uint32_t i : filterPalette(paletteIndex_, quickQuery_, commandUsed_))
    list.push_back(paletteIndex_.entries[i]);
  return list;
}

void Commands::paletteNext(size_t n) {
  if (n == 0) return;
  // Stops at the last row: with 3 rows, 2 stays 2. The early return above keeps an empty list from
  // giving -1.
  quickSelection_ = std::min(quickSelection_ + 1, static_cast<int>(n) - 1);
}

void Commands::palettePrevious() { quickSelection_ = std::max(quickSelection_ - 1, 0); }

// i is a position in the given list, which must be the one the row was picked from; the entry's
// command field then leads to the table.
void Commands::choosePaletteRow(const std::vector<PaletteEntry>& list, int i) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) return;
  const Command& cmd = commands()[list[static_cast<size_t>(i)].command];
  if (!cmd.enabled()) return;
  std::string id = cmd.id;
  // Removing the id first keeps commandUsed_ free of duplicates: choosing B from {A, B, C} gives
  // {B, A, C}.
  std::erase(commandUsed_, id);
  commandUsed_.insert(commandUsed_.begin(), id);
  if (commandUsed_.size() > kRecentCommands) commandUsed_.resize(kRecentCommands);
  // Clears the flag directly instead of calling closeQuick, which would cancel a running macro.
  quickOpen_ = false;
  // runCommand tests availability again when the queue is drained.
  app_.post([this, id] { (void)runCommand(id); });
}

std::vector<std::vector<std::string>> Commands::commandCaps(const Command& cmd) {
  // Looked up on each call and not stored with the palette's entries, which are rebuilt only for a
  // new language.
  return chordCaps(app_.shortcutLabel(cmd.id));
}

void Commands::commandView(ui::Context& c) {
  // The overlay is shared with the file picker, so typing ">" there switches to the palette
  // without changing commandMode_.
  if (!quickOpen_ || !(commandMode_ || base::TrimSpace(quickQuery_).starts_with('>'))) return;
  std::vector<PaletteEntry> list = paletteEntries();
  // The list may have become shorter since the selection was made. For an empty list the selection
  // becomes 0, which choosePaletteRow rejects.
  if (quickSelection_ >= static_cast<int>(list.size()))
    quickSelection_ = std::max(0, static_cast<int>(list.size()) - 1);
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Enter and clicks only record a row; it is chosen once the overlay is built, so the overlay's
  // state and commandUsed_ do not change while rows are drawn.
  int chosen = -1;
  bool close = overlayList(c, "command-palette", app_.tr("Command Palette"), pal, col.chrome, [&] {
    std::string before = quickQuery_;
    c.Key(std::string_view("command-palette-input"));
    ui::Element input = ui::TextInput(c, &quickQuery_)
                            .Label(app_.tr("Command Palette"))
                            .Placeholder(app_.tr("> Run a command by name"))
                            .AutoFocus();
    // The input writes to quickQuery_ directly and so bypasses the reset in setQuickQuery.
    if (quickQuery_ != before || input.Changed()) quickSelection_ = 0;
    // The arrow keys are handled before the rows are drawn, so the highlight and the scrolling
    // follow in the same frame.
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown)) paletteNext(list.size());
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp)) palettePrevious();
    if (input.Submitted()) chosen = quickSelection_;
    ui::Scroll(c).MaxHeight(420).FillWidth().Children([&] {
      ui::Column(c).Gap(2).FillWidth().Children([&] {
        if (list.empty()) {
          ui::Text(c, app_.tr("No matching commands")).Padding(10).TextColor(col.muted);
          return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
          const Command& cmd = commands()[list[i].command];
          bool selected = static_cast<int>(i) == quickSelection_;
          ui::Element row = ui::Row(c)
                                .Key(cmd.id)
                                .Role(ui::RoleButton)
                                .Label(list[i].title)
                                .FillWidth()
                                .MinHeight(30)
                                .Padding(5, 8)
                                .Gap(10)
                                .AlignItems(ui::AlignCenter)
                                .Disabled(!cmd.enabled());
          if (selected) row.Background(pal.Active).ScrollIntoView();
          if (row.Clicked()) chosen = static_cast<int>(i);
          row.Children([&] {
            ui::Text(c, list[i].title).SingleLine().Grow(1).Shrink(1).MinWidth(0);
            std::string caps = capsText(commandCaps(cmd));
            if (!caps.empty()) ui::Text(c, caps).FontSize(11).TextColor(col.muted).SingleLine().Shrink(0);
          });
        }
      });
    });
    ui::Text(c, app_.tr("↑ ↓ select · Enter run · Esc close")).FontSize(11).TextColor(col.muted);
  });
  // Escape takes precedence over a row chosen in the same frame.
  if (close) {
    closeQuick();
    return;
  }
  // Passes the same list the rows were drawn from, so the index means the row the user saw, even
  // if the query was edited in this frame.
  if (chosen >= 0) choosePaletteRow(list, chosen);
}

}  // namespace pelko
