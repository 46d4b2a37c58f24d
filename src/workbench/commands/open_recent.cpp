// The Open Recent picker: the folders opened before (without the current project and without
// local folders that are gone), filtered as the user types, and the clearing of that history.
#include <algorithm>
#include <cmath>
#include <set>

#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "oskel/workspace/workspace.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/commands.h"
#include "workbench/commands/overlay_list.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// This limit applies to typed queries only; a blank query lists every folder.
constexpr int kRecentMatches = 60;

}  // namespace

// For example, with sessions for /a (review notes), /b (no notes, open in a window) and /c (no
// notes, not open), only /c is erased. Folders are compared as exact strings, so openFolders must
// spell them as the session keys do.
void clearRecentState(oskel::settings::State& state, const std::vector<std::string>& openFolders) {
  std::set<std::string, std::less<>> open(openFolders.begin(), openFolders.end());
  std::erase_if(state.Sessions, [&](const auto& entry) {
    const auto& [folder, session] = entry;
    return session.Review.empty() && !open.contains(folder);
  });
  state.Recent.clear();
}

// Takes a snapshot of the recent folders, so later changes to the settings show only when this
// runs again. The query and the selection start afresh each time.
void Commands::openRecentPicker() {
  app_.prefs().ensureSettings();
  // Hides the quick-open overlay directly, without closeQuick, so a running macro is not cancelled
  // here.
  quickOpen_ = false;
  oskel::settings::Settings* s = app_.prefs().settings();
  recents_.dirs = s->RecentExcept(app_.currentProject());
  recents_.names.clear();
  // names must stay parallel to dirs: recentRows matches against names, and the index it returns
  // is then used to read dirs.
  for (const std::string& d : recents_.dirs) recents_.names.push_back(oskel::remote::Display(d));
  recents_.query.clear();
  recents_.sel = 0;
  recents_.open = true;
}

void Commands::clearRecent() {
  app_.prefs().ensureSettings();
  oskel::settings::Settings* s = app_.prefs().settings();
  // A full copy taken before the change, because clearRecentState edits the live state in place.
  oskel::settings::State saved = s->state();
  // Keep the layouts of every folder open in any live window of the group, not only this one,
  // so that clearing the history never drops the saved tabs of another window's folder.
  clearRecentState(s->state(), app_.groupOpenFolders());
  // When saving fails, the copy goes back, so memory does not show a cleared history that was
  // never written. The picker, if open, keeps its list.
  if (auto st = s->PersistState(); !st) {
    s->state() = std::move(saved);
    app_.reportError("Recent folders: " + st.error().Message());
    return;
  }
  // The open picker still holds the old snapshot; opening it again rebuilds the list and resets
  // the query and the selection.
  if (recents_.open) openRecentPicker();
  app_.setStatus("Recent folder history cleared");
}

// Turns shown rows into indices of dirs. If only the third folder matches the query, the result is
// {2}, and row 0 on screen stands for dirs[2].
std::vector<size_t> Commands::recentRows() {
  std::vector<size_t> rows;
  std::string_view q = base::TrimSpace(recents_.query);
  if (q.empty()) {
    for (size_t i = 0; i < recents_.dirs.size(); ++i) rows.push_back(i);
    return rows;
  }
  for (const auto& m : oskel::workspace::Fuzzy(recents_.names, q, kRecentMatches)) {
    rows.push_back(static_cast<size_t>(m.Index));
  }
  return rows;
}

void Commands::setRecentQuery(std::string q) {
  // The comparison must come before the move below. Setting the same text again keeps the selected
  // row.
  if (q != recents_.query) recents_.sel = 0;
  recents_.query = std::move(q);
}

void Commands::recentNext() {
  int n = static_cast<int>(recentRows().size());
  // Stops at the last row instead of wrapping. With no rows n - 1 is -1, a selection that
  // highlights nothing and that openRecentRow ignores.
  recents_.sel = std::min(recents_.sel + 1, n - 1);
}

void Commands::recentPrevious() { recents_.sel = std::max(recents_.sel - 1, 0); }

// Takes a position among the shown rows, not an index of dirs, and so works out the rows again for
// the current query. While the window is busy the picker stays open.
void Commands::openRecentRow(int i) {
  std::vector<size_t> rows = recentRows();
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || app_.busy()) return;
  // A copy, so the path does not depend on the picker's lists while the folder is being opened.
  std::string folder = recents_.dirs[rows[static_cast<size_t>(i)]];
  // The picker closes before the attempt and stays closed when opening fails; the error is then
  // reported through the window.
  recents_.open = false;
  if (auto st = app_.openFolderPath(folder); !st) app_.reportError("Error: " + st.error().Message());
}

void Commands::closeRecentPicker() {
  // Dismissing the picker also ends a running macro, whereas openRecentRow closes it without doing
  // so.
  app_.keys().cancelCommandMacro();
  recents_.open = false;
}

void Commands::recentPickerView(ui::Context& c) {
  if (!recents_.open) return;
  std::vector<size_t> rows = recentRows();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Clicks and Enter only record the row here. It is opened after the overlay has been built,
  // since opening it changes the picker's state.
  int chosen = -1;
  bool close = overlayList(c, "open-recent", app_.tr("Open Recent"), pal, col.chrome, [&] {
    std::string before = recents_.query;
    c.Key(std::string_view("open-recent-input"));
    ui::Element input = ui::TextInput(c, &recents_.query)
                            .Label(app_.tr("Open Recent"))
                            .Placeholder(app_.tr("Find a recent folder"))
                            .AutoFocus();
    // The input edits recents_.query in place and bypasses setRecentQuery, so the selection is
    // reset here. The rows are computed again so that the keys and the list below already follow
    // the new text.
    if (recents_.query != before || input.Changed()) {
      recents_.sel = 0;
      rows = recentRows();
    }
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown)) {
      // Same step as recentNext, but on the rows already at hand, which saves matching the query a
      // second time.
      recents_.sel = std::min(recents_.sel + 1, static_cast<int>(rows.size()) - 1);
    }
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp)) recentPrevious();
    if (input.Submitted()) chosen = recents_.sel;
    ui::Scroll(c).MaxHeight(380).FillWidth().Children([&] {
      ui::Column(c).Gap(2).FillWidth().Children([&] {
        if (rows.empty()) {
          ui::Text(c, app_.tr("No matching recent folders")).Padding(10).TextColor(col.muted);
          return;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
          const std::string& dir = recents_.dirs[rows[i]];
          // Keyed by folder rather than by position, so a row keeps its identity when filtering
          // moves it.
          ui::Element row = ui::Row(c)
                                .Key(dir)
                                .Role(ui::RoleButton)
                                .Label(app_.tr("Open") + " " + dir)
                                .FillWidth()
                                .MinHeight(32)
                                .Padding(5, 8)
                                .AlignItems(ui::AlignCenter);
          if (static_cast<int>(i) == recents_.sel) row.Background(pal.Active).ScrollIntoView();
          if (row.Clicked()) chosen = static_cast<int>(i);
          row.Children(
              [&] { ui::Text(c, recents_.names[rows[i]]).SingleLine().Grow(1).Shrink(1).MinWidth(0); });
        }
      });
    });
    ui::Row(c).Gap(8).Children([&] {
      textButton(c, pal, app_.tr("Clear recent folder history"), {}, [this] { clearRecent(); });
      textButton(c, pal, app_.tr("Close recent folders"), {}, [this] { closeRecentPicker(); });
    });
  });
  // Escape wins over a row chosen in the same frame.
  if (close) return closeRecentPicker();
  if (chosen >= 0) openRecentRow(chosen);
}

// The palette opens through its command ("go.commands"), whose stroke the window's key dispatch
// routes, so a user binding can take Ctrl+Shift+P away.
void Commands::overlayViews(ui::Context& c) {
  commandView(c);
  recentPickerView(c);
}

}  // namespace pelko
