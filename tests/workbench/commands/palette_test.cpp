// The command palette: its list, filter, recent commands, selection and choosing, and the overlay
// driven with real key and text events through the head-less window.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/workbench/window.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;

// The ids of a list, in order.
std::vector<std::string> ids(Commands& cmds, const std::vector<PaletteEntry>& list) {
  std::vector<std::string> out;
  // An entry holds an index into the command table of its own window, so the list and the Commands
  // object passed in have to belong together.
  for (const auto& e : list) out.push_back(cmds.commands()[e.command].id);
  return out;
}

// Gives the position in the list, as choosePaletteRow expects it, and not the index in the command
// table. It returns -1 when the command has been filtered out or is never listed.
int rowOf(Commands& cmds, const std::vector<PaletteEntry>& list, std::string_view id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (cmds.commands()[list[i].command].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Starts each test from a known font size and language with the palette already open. The
// preferences are adopted directly, without a store folder, and before the palette opens, so its
// titles are built in the chosen language.
struct PaletteWindow {
  Application app;
  explicit PaletteWindow(std::string language = "") {
    settings::Prefs p;
    p.Language = std::move(language);
    p.FontSize = 13;
    app.prefs().adopt(p);
    app.commands().openCommands();
  }
  Commands& cmds() { return app.commands(); }
};

TEST(CommandPalette, ListsEveryCommandButItselfInByteOrderOfTitles) {
  PaletteWindow w;
  EXPECT_TRUE(w.cmds().quickOpen());
  EXPECT_EQ(w.cmds().quickQuery(), ">");
  auto list = w.cmds().paletteEntries();
  // The 142 commands of the table less go.commands, the one that opens the palette.
  ASSERT_EQ(list.size(), 141u);
  EXPECT_EQ(rowOf(w.cmds(), list, "go.commands"), -1);
  // The strings compare byte by byte, not by the rules of a language. "View: 日本語" therefore sorts
  // after the View titles that go on with a Latin letter, because its next byte in UTF-8 is larger
  // than any ASCII one.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].title, list[i].title) << i;
  const Command& matrix = *w.cmds().find("view.theme.matrix");
  EXPECT_EQ(w.cmds().localizedCommandTitle(matrix), "Theme: Matrix");
  EXPECT_EQ(w.cmds().localizedCommandTitle(*w.cmds().find("view.appearance.light")), "Theme: Light");
  EXPECT_EQ(w.cmds().localizedCommandTitle(*w.cmds().find("view.language.ja")), "View: 日本語");
  // The search text is the localized title, the English title and the id in a row. In English the
  // first two are equal. Keeping the English title there is what lets English words find a command
  // under another language.
  EXPECT_EQ(list[static_cast<size_t>(rowOf(w.cmds(), list, "go.line"))].search,
            "Go: Go to Line… Go: Go to Line… go.line");
}

TEST(CommandPalette, FindsByWordsWithBlanksByIdAndByEnglishInJapanese) {
  for (std::string lang : {"", "ja"}) {
    PaletteWindow w(lang);
    // The leading ">" is not part of the words to match, extra blanks do not matter, and a query
    // without the sign finds the same command here.
    for (std::string q : {">  go   line ", ">go.line", "go line"}) {
      w.cmds().setQuickQuery(q);
      auto list = w.cmds().paletteEntries();
      EXPECT_GE(rowOf(w.cmds(), list, "go.line"), 0) << lang << " " << q;
      // Makes sure the query really narrows the list; an ignored filter would also contain go.line
      // and pass the check above.
      EXPECT_LT(list.size(), 141u) << q;
    }
  }
  PaletteWindow ja("ja");
  std::string title = ja.cmds().localizedCommandTitle(*ja.cmds().find("view.zoomIn"));
  // Without a real translation the search below would repeat the English case and prove nothing
  // about Japanese titles.
  EXPECT_NE(title, "View: Zoom In");  // translated
  ja.cmds().setQuickQuery(">" + title);
  EXPECT_EQ(ids(ja.cmds(), ja.cmds().paletteEntries()).front(), "view.zoomIn");
}

TEST(CommandPalette, RecentCommandsComeFirstEightAtMost) {
  PaletteWindow w;
  // Nine choices of eight different commands. view.wordWrap is used twice, and its second use
  // moves it to the front without adding another entry, so the expected order is that of the last
  // use, newest first.
  const char* used[] = {"view.zoomIn",       "view.zoomOut",  "view.zoomReset",
                        "view.wordWrap",     "view.vim",      "view.projectIcons",
                        "view.sidebarRight", "view.sessions", "view.wordWrap"};
  for (const char* id : used) {
    // Choosing a command closes the palette, so it is opened again for each one. The list is
    // fetched anew as well, because the previous choice has changed its order and with it the row
    // numbers.
    w.cmds().openCommands();
    auto list = w.cmds().paletteEntries();
    w.cmds().choosePaletteRow(list, rowOf(w.cmds(), list, id));
    EXPECT_FALSE(w.cmds().quickOpen()) << id;
  }
  std::vector<std::string> want = {"view.wordWrap",     "view.sessions", "view.sidebarRight",
                                   "view.projectIcons", "view.vim",      "view.zoomReset",
                                   "view.zoomOut",      "view.zoomIn"};
  EXPECT_EQ(w.cmds().commandUsed(), want);
  w.cmds().openCommands();
  auto list = ids(w.cmds(), w.cmds().paletteEntries());
  // The recent commands are moved to the top and not added to it, so the total stays at 141.
  ASSERT_EQ(list.size(), 141u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), list.begin()));
  // Each command is listed once.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  // The chosen commands ran, after the palette closed (zoom in, out, reset: back at 13).
  EXPECT_EQ(w.app.prefs().current().FontSize, 13);
  EXPECT_TRUE(w.app.sessionsVisible());
}

TEST(CommandPalette, SelectionClampsAndADisabledRowOrEmptyListKeepsThePaletteOpen) {
  PaletteWindow w;
  auto list = w.cmds().paletteEntries();
  // 146 steps on a list of 141 stop at position 140 and do not wrap to the top. paletteNext is
  // given the length because the list is built by the caller.
  for (size_t i = 0; i < list.size() + 5; ++i) w.cmds().paletteNext(list.size());
  EXPECT_EQ(w.cmds().quickSelection(), static_cast<int>(list.size()) - 1);
  w.cmds().palettePrevious();
  EXPECT_EQ(w.cmds().quickSelection(), static_cast<int>(list.size()) - 2);
  w.cmds().setQuickQuery(">zoom");
  // A new query returns the selection to the first row, since an old position could lie beyond the
  // shorter list.
  EXPECT_EQ(w.cmds().quickSelection(), 0);
  for (int i = 0; i < 3; ++i) w.cmds().palettePrevious();
  EXPECT_EQ(w.cmds().quickSelection(), 0);

  w.cmds().setQuickQuery(">");
  list = w.cmds().paletteEntries();
  // An unavailable command stays in the list, but choosing it neither closes the palette nor
  // enters it among the used commands.
  w.cmds().choosePaletteRow(list, rowOf(w.cmds(), list, "file.reopenClosed"));  // unavailable
  EXPECT_TRUE(w.cmds().quickOpen());
  EXPECT_TRUE(w.cmds().commandUsed().empty());
  w.cmds().setQuickQuery(">qqqqqqqqzzzzzzz");
  list = w.cmds().paletteEntries();
  EXPECT_TRUE(list.empty());
  // Row 0 does not exist in an empty list, so the call has to check the row before it reads the
  // entry.
  w.cmds().choosePaletteRow(list, 0);
  EXPECT_TRUE(w.cmds().quickOpen());
}

TEST(CommandPalette, KeyCapsComeFromTheShortcutLabel) {
  PaletteWindow w;
  using V = std::vector<std::vector<std::string>>;
  EXPECT_EQ(w.cmds().commandCaps(*w.cmds().find("view.zoomIn")), (V{{"Ctrl", "="}}));
  EXPECT_EQ(w.cmds().commandCaps(*w.cmds().find("file.saveAs")), (V{{"Ctrl", "Shift", "S"}}));
  EXPECT_EQ(w.cmds().commandCaps(*w.cmds().find("view.vim")), V{});
}

// ---- the overlay in a head-less window ----

// Typed text and a pressed key, as the platform's text input and key handling deliver them.
void type(support::workbench::Window& w, std::string_view text) {
  // Sends the text as one insertion to whatever has the keyboard focus, then draws, so the query
  // and the visible list are up to date when it returns.
  navo::ui::EditEvent e;
  e.kind = navo::ui::editInsert;
  e.text = std::string(text);
  w.h.e.editing.edit(e);
  w.frames(800, 600);
}

// Only the key going down is sent, without modifiers. The frames that follow let the overlay react
// before the caller checks anything.
void press(support::workbench::Window& w, navo::ui::Key key) {
  w.h.e.keyboard.keyDown(navo::ui::Modifiers::kNone, key, key, false);
  w.frames(800, 600);
}

TEST(CommandPaletteView, TypingZoomInAndEnterRunsTheCommand) {
  support::workbench::Window w;
  w.app.commands().changePreference([](settings::Prefs& p) { p.FontSize = 13; });
  w.app.commands().openCommands();
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Command Palette"));
  EXPECT_TRUE(w.shows("View: Zoom In"));
  EXPECT_TRUE(w.shows("Ctrl ="));  // its key caps
  EXPECT_TRUE(w.shows("Ctrl Shift S"));
  EXPECT_TRUE(w.shows("↑ ↓ select · Enter run · Esc close"));
  type(w, "zoom in");
  // The palette opens with ">" already in its field and the typed text goes after it. If the sign
  // were replaced, the palette would leave command mode.
  EXPECT_EQ(w.app.commands().quickQuery(), ">zoom in");
  press(w, navo::ui::Key::kEnter);
  EXPECT_FALSE(w.app.commands().quickOpen());
  EXPECT_EQ(w.app.prefs().current().FontSize, 14);
  EXPECT_EQ(w.app.commands().commandUsed(), std::vector<std::string>{"view.zoomIn"});
  EXPECT_FALSE(w.shows("Command Palette"));
}

TEST(CommandPaletteView, CtrlShiftPOpensIt) {
  support::workbench::Window w;
  EXPECT_FALSE(w.shows("Command Palette"));
  // The keys match the "Shift+CmdOrCtrl+P" accelerator of go.commands, so this goes through the
  // shortcut handling and does not call openCommands directly.
  w.h.e.keyboard.keyDown(navo::ui::Modifiers::kCtrl | navo::ui::Modifiers::kShift, navo::ui::Key::kP,
                         navo::ui::Key::kP, false);
  w.frames(800, 600);
  EXPECT_TRUE(w.app.commands().quickOpen());
  EXPECT_TRUE(w.app.commands().commandMode());
  EXPECT_TRUE(w.shows("Command Palette"));
}

TEST(CommandPaletteView, NoMatchesShowsTheNoticeAndEscapeCloses) {
  support::workbench::Window w;
  w.app.commands().openCommands();
  w.frames(800, 600);
  type(w, "qqqqzzzzxxxx");
  EXPECT_TRUE(w.shows("No matching commands"));
  // Enter with no match must not close the palette; only the Escape below does.
  press(w, navo::ui::Key::kEnter);
  EXPECT_TRUE(w.app.commands().quickOpen());
  press(w, navo::ui::Key::kEscape);
  EXPECT_FALSE(w.app.commands().quickOpen());
  EXPECT_FALSE(w.shows("No matching commands"));
}

TEST(CommandPaletteView, DownMovesTheSelectionAndEnterRunsIt) {
  support::workbench::Window w;
  w.app.commands().changePreference([](settings::Prefs& p) { p.FontSize = 13; });
  w.app.commands().openCommands();
  w.frames(800, 600);
  type(w, "view zoom");
  // Taken before the Down key, so its second entry is the one Enter must run. The size check
  // protects the index below; the zoom in, zoom out and reset commands all match the query.
  auto list = w.app.commands().paletteEntries();
  ASSERT_GE(list.size(), 3u);
  press(w, navo::ui::Key::kDown);
  EXPECT_EQ(w.app.commands().quickSelection(), 1);
  std::string second = w.app.commands().commands()[list[1].command].id;
  press(w, navo::ui::Key::kEnter);
  EXPECT_EQ(w.app.commands().commandUsed(), std::vector<std::string>{second});
}

}  // namespace
}  // namespace pelko
