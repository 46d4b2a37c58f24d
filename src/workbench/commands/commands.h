// The commands of a logical window: the command table, what each command runs and when it is
// available, runCommand, the command palette, go to line and reveal, the Open Recent picker and
// the shared command operations (preference edits, zoom, cycling through tabs and projects).
//
// Threads: UI thread only. The palette and the shortcuts queue the command they choose through
// the window's post, so no command runs while the element tree is built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/ui/element/element.h"
#include "oskel/settings/records.h"
#include "workbench/commands/command_table.h"

namespace pelko {

class Application;

// What availability reads of a window at the moment it is asked. Commands::windowState fills it
// from the window; the fields of topics that have not landed yet keep their zero values.
struct WindowState {
  bool busy = false;           // a background job runs
  std::string project;         // the current project; empty when none
  bool hasProjects = false;    // the window lists at least one project
  bool fileWorkspace = false;  // a folder workspace exists for the file root
  std::string fileRoot;        // session folder, project or loose-files key
  bool projectRemote = false;  // the current project is a location on a host
  bool document = false;       // an active text document
  bool documentReadOnly = false;
  std::string documentPath;   // empty for an untitled document
  std::string activeTabPath;  // the active image's path, else the active document's
  bool scmReviewVisible = false;
  bool settingsOpen = false;     // the settings panel
  bool keybindingsOpen = false;  // the keyboard shortcuts panel
  bool fullTerminal = false;     // the terminal fills the editor area
  bool sessionSelected = false;
  bool showFiles = false;
  bool activeImage = false;
  bool activeTerminalTab = false;
  bool activeDiffTab = false;
  int columns = 0;  // columns of the folder workspace
  int activeColumn = 0;
  bool closedTabs = false;   // the closed-tab stack is not empty
  bool reopening = false;    // a reopen is in progress
  bool nativeFrame = false;  // shown as a project tab of one OS window
  bool nativeClosed = false, nativeClosing = false, frameClosing = false;
  bool scopeClose = false;  // a close of a scope is in progress
  bool sessionStore = false;
  bool sessionRunning = false;  // the selected session runs
  bool sessionBackup = false;   // the selected session has a backup
  bool currentTerminal = false;
  bool terminalKnown = false;
  int64_t terminalAttention = 0;
  std::string theme;
  int reviewComments = 0;            // comments in the file root's review state
  bool commentReviewView = false;    // a review view takes comments
  bool selectedReviewRange = false;  // ... and has a valid selected row range
  bool wrapReviewTarget = false;     // a review view is the wrap target
  // The source-control topic's own predicates.
  bool openChangesAllowed = false, changeNavigationAllowed = false, caretChangeAllowed = false;
  bool caretRevertAllowed = false, caretStageAllowed = false, repositoryWriteAllowed = false;
  bool sourceOperationAllowed = false, sourceIndexAllowed = false, indexFileCommandAllowed = false;
};

// The three shared predicates.
bool documentCommandAllowed(const WindowState& s);
bool tabCommandAllowed(const WindowState& s);
bool columnCommandAllowed(const WindowState& s);
// Whether a row has no availability test at all (runs in any state, busy included).
bool commandAlwaysAvailable(std::string_view id);
// The row's availability test against a state; true for the always-available rows and false
// for an unknown id.
bool commandCondition(std::string_view id, const WindowState& s);
// A row's availability test found once by its id: commandCondition looks the row and its test up
// by id on every call, so a caller asking about the same rows in every frame keeps the check and
// only runs the test (check(s) answers what commandCondition(id, s) does).
struct CommandCheck {
  enum class Kind : uint8_t { kNever, kAlways, kEditor, kTest };
  Kind kind = Kind::kNever;
  const std::function<bool(const WindowState&)>* test = nullptr;  // the row's test for kTest
  bool operator()(const WindowState& s) const;
};
CommandCheck commandCheck(std::string_view id);
// Whether the operation a row runs is built in this program; a row whose operation is still a
// least form of its topic is unavailable in every state.
bool commandOperationReady(std::string_view id);

// The palette's list for one frame: indices into the window's table.
struct PaletteEntry {
  size_t command = 0;  // index into Commands::commands()
  std::string id;
  std::string title;   // translated title
  std::string search;  // title, English title and id
};

// The palette's entries in list order: sorted by title byte by byte (equal titles keep their
// order), with views of their search texts for the matcher. Built once for a locale, not on every
// key: a keystroke only matches and ranks.
struct PaletteIndex {
  std::vector<PaletteEntry> entries;
  std::vector<std::string_view> texts;  // entries[i].search
};
PaletteIndex makePaletteIndex(std::vector<PaletteEntry> entries);

// The palette's list as positions into the index: for a query (the overlay's text without blanks
// around it and one leading ">") the fuzzy matches of the search texts, best first; for none, the
// recently used ids first and then every other entry.
std::vector<uint32_t> filterPalette(const PaletteIndex& index, std::string_view overlayText,
                                    const std::vector<std::string>& used);

// The key caps of a row as shown: the caps of a stroke joined by blanks, the strokes of a chord
// by ", " ("Ctrl K, Ctrl S"); empty caps are left out.
std::string capsText(const std::vector<std::vector<std::string>>& strokes);

// What "file.close" closes, in its order of preference: with columns, the active column's tab
// (its image, else its diff when active, else its terminal when active, else its document);
// without columns the active diff tab, else terminal tab, else image tab, else document.
enum class CloseTarget {
  kNone,
  kColumnImage,
  kColumnDiff,
  kColumnTerminal,
  kColumnDocument,
  kDiffTab,
  kTerminalTab,
  kImageTab,
  kDocument
};
struct CloseFacts {
  int columns = 0;
  // The active column's tabs (with columns).
  bool columnImage = false, columnDiffActive = false, columnTerminalActive = false, columnDocument = false;
  // The window's active tabs (without columns).
  bool diffTab = false, terminalTab = false, imageTab = false, document = false;
};
CloseTarget fileCloseTarget(const CloseFacts& f);

// The Open Recent picker (`recentPicker`).
struct RecentPicker {
  bool open = false;
  std::string query;
  int sel = 0;
  std::vector<std::string> dirs;   // most recent first
  std::vector<std::string> names;  // display names
};

// `gotoLine`: ":line" or ":line:column" → (line, column, ok).
struct GotoTarget {
  int64_t line = 0;
  int64_t column = 0;
  bool ok = false;
  bool operator==(const GotoTarget&) const = default;
};
GotoTarget gotoLine(std::string_view text);

// The wrap of a cycle: (pos + step + n) modulo n, for n > 0 and |step| <= n.
int cycleIndex(int pos, int step, int n);
// The new position of cycleFile over tabs in display order, the current one at `current` (-1 when
// it is not among them, counted as 0).
int cycleTabPosition(int current, int step, int n);
// The new position of cycleProject over a native frame's tabs: -1 (nothing) with fewer than two.
int cycleFrameTab(int active, int step, int n);

// The saved folder sessions clearRecent keeps: those holding review notes and those of a folder
// open in any live window of the group. Empties the recent list.
void clearRecentState(oskel::settings::State& state, const std::vector<std::string>& openFolders);

// The "file.saveAll" test of one document: its text version differs from the saved one, or its
// line-ending style differs from the file on disk.
bool needsSave(uint64_t version, uint64_t savedVersion, bool crlf, bool diskCRLF);

class Commands {
 public:
  explicit Commands(Application& app) : app_(app) {}
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // ---- the table ----
  // The window's 142 commands, built on the first call and kept for the window's life.
  const std::vector<Command>& commands();
  // The command with the id, or null.
  const Command* find(std::string_view id);
  // Runs the command with the id at once after loading settings. Unknown: "unknown command: id";
  // unavailable: "command unavailable: id"; neither changes anything.
  base::Status runCommand(std::string_view id);
  // Whether the command with the id exists and can run now.
  bool commandAvailable(std::string_view id);
  // Whether the command with the id exists and can run in the state, which the caller read from
  // this window with windowState() and has not let an event or a command run since: a pass over
  // many commands reads the window once instead of once for each.
  bool commandAvailable(std::string_view id, const WindowState& s);
  // What availability reads of the window now.
  WindowState windowState();
  // The same read into a record the commands keep, whose strings keep their storage: a pass over
  // many commands each frame reads it without allocating. Valid until the next call.
  const WindowState& keptWindowState();
  // The same read into s, written over.
  void windowStateInto(WindowState& s);

  // ---- shared operations ----
  // Edits a copy of the preferences, saves settings.json and applies the result; a failed save
  // shows "Settings: " and the error, counts one failure and keeps the preferences.
  void changePreference(const std::function<void(oskel::settings::Prefs&)>& edit);
  // +1, -1 or 0 (back to 13); the settings keep the size within 9 … 28.
  void zoomFont(float step);
  // The menu language preference: a tag or "system".
  void setMenuLanguage(std::string tag);
  void cycleFile(int step);
  void cycleProject(int step);

  // ---- go to line and reveal ----
  bool revealActiveAllowed();
  void revealActiveFile();

  // ---- the command palette ----
  bool quickOpen() const { return quickOpen_; }
  bool commandMode() const { return commandMode_; }
  const std::string& quickQuery() const { return quickQuery_; }
  void setQuickQuery(std::string q);
  int quickSelection() const { return quickSelection_; }
  const std::vector<std::string>& commandUsed() const { return commandUsed_; }
  // Opens the overlay as the palette with the query ">".
  void openCommands();
  // Closes the overlay (cancelling a running macro) and focuses the active document.
  void closeQuick();
  // The files topic's Quick Open shares the overlay's state: shown as a file picker with an
  // empty query and the first row selected; hidden without ending a macro; the bound query; the
  // highlighted row.
  void openQuickPicker();
  void hideQuickPicker() { quickOpen_ = false; }
  std::string* quickQueryText() { return &quickQuery_; }
  void setQuickSelection(int i) { quickSelection_ = i; }
  // The translated title: category and label in the menu language.
  std::string localizedCommandTitle(const Command& cmd);
  // The list for the current query and language.
  std::vector<PaletteEntry> paletteEntries();
  // Down and Up over a list of n rows.
  void paletteNext(size_t n);
  void palettePrevious();
  // Chooses row i of the list: an unavailable row keeps the palette open; otherwise the id goes
  // to the front of commandUsed, the overlay closes and runCommand is queued through post.
  void choosePaletteRow(const std::vector<PaletteEntry>& list, int i);
  // The key caps of a command's current shortcut, one list per stroke.
  std::vector<std::vector<std::string>> commandCaps(const Command& cmd);
  // The shortcut text of a command (the keys helper's shortcutLabel when present).
  std::function<std::string(std::string_view id)> shortcutLabel;
  // Draws the palette while the overlay is open in command mode.
  void commandView(navo::ui::Context& c);

  // ---- Open Recent ----
  const RecentPicker& recents() const { return recents_; }
  void openRecentPicker();
  void clearRecent();
  // Rows shown for the query: indices into recents().dirs.
  std::vector<size_t> recentRows();
  void setRecentQuery(std::string q);
  void recentNext();
  void recentPrevious();
  // Opens row i of the shown rows (nothing out of range or while busy).
  void openRecentRow(int i);
  void closeRecentPicker();
  void recentPickerView(navo::ui::Context& c);

  // The overlays this topic draws, after the main content.
  void overlayViews(navo::ui::Context& c);

 private:
  Application& app_;
  WindowState kept_;  // keptWindowState's record
  std::optional<std::vector<Command>> commandCache_;

  bool quickOpen_ = false;
  bool commandMode_ = false;
  std::string quickQuery_;
  int quickSelection_ = 0;
  std::vector<std::string> commandUsed_;
  // The palette's sorted entries and the menu locale they were made for.
  PaletteIndex paletteIndex_;
  std::string paletteIndexLocale_;

  RecentPicker recents_;
};

}  // namespace pelko
