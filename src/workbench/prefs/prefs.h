// The preferences of a logical window: the settings object shared by the window group (read
// from settings.json in the state folder, or held in memory when the window has no state folder),
// the watch that follows outside edits of the file, the pushing of each preference to the places
// that keep a copy of it, the draft that the settings panel edits, the legacy editor.json backup
// of the Vim switch, and the creation of a preference file that the user opens as a document.
//
// Threads: everything runs on the UI thread of the window, except the file watch (its callback
// copies the preferences and posts them to the UI thread) and the seed of a preference file
// (it runs on a job's thread over a private copy).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "navo/plugins/terminal/theme.h"
#include "navo/ui/element/element.h"
#include "oskel/settings/records.h"
#include "oskel/settings/settings.h"
#include "oskel/theme/theme.h"
#include "workbench/prefs/settings_panel.h"

namespace pelko {

class Application;

// The preferences in force when settings.json is missing or cannot be used: font "Consolas" 13,
// weight 400, line height 1.55, blame on, dark appearance, project tabs on, terminal copy on
// select and auto save off, and the given Vim switch; everything else zero.
oskel::settings::Prefs workbenchDefaults(bool vim);

// The terminal font of the preferences: the terminal family, or the editor's when that is empty
// or white space; the terminal size, or the larger of the editor size less 0.5 and 9 when it is 0;
// the editor weight and features; the terminal's own line height.
navo::plugins::terminal::Font terminalFont(const oskel::settings::Prefs& prefs);

// The terminal colour themes of a theme name: "matrix" for both; "claude" and "qoder" in their
// light and dark palettes; anything else the default light and dark palettes.
struct TerminalThemes {
  navo::plugins::terminal::Theme light, dark;
};
TerminalThemes terminalThemes(std::string_view theme);

// editor.json: the Vim switch in the state folder. A missing file gives false; a file that cannot
// be read or is not a JSON object with a boolean "Vim" gives an error.
base::Result<bool> loadEditorPreferences(const std::string& storeRoot);
// Writes editor.json ("{\n  \"Vim\": true\n}", mode 0600) through a flushed temporary file and a
// rename, so a crash leaves the old file or the new one.
base::Status writeEditorPreferences(const std::string& storeRoot, bool vim);

// The bytes a preference file starts with, made off the UI thread from a private copy.
using PreferenceSeed = std::function<base::Result<std::string>()>;
// Creates the file at path with the seed's bytes (mode 0600) when nothing exists there; a file,
// link or anything else already there is left as it is and is not an error. The path must be an
// absolute local path of a regular file outside any ".git" folder.
base::Status seedPreferenceJSON(const std::string& path, const PreferenceSeed& seed);
// The settings seed: the preferences as settings.json holds them (two-space indentation, keys in
// field order, optional keys left out at zero, no final newline).
PreferenceSeed settingsSeed(oskel::settings::Prefs prefs);

class Prefs {
 public:
  explicit Prefs(Application& app, base::Clock& clock = base::RealClock());
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // The state folder whose settings.json this window reads; empty keeps the settings in memory.
  // Takes effect at the first ensureSettings.
  void setStoreRoot(std::string root) { root_ = std::move(root); }
  const std::string& storeRoot() const { return root_; }
  // The settings.json path; empty without a state folder.
  std::string settingsPath() const;

  // The preferences in force (the workbench defaults until the settings are read).
  const oskel::settings::Prefs& current() const;
  // Replaces the preferences in force without saving them (as an outside edit does).
  void adopt(const oskel::settings::Prefs& prefs);
  // The shared settings object; null before ensureSettings.
  oskel::settings::Settings* settings() { return settings_.get(); }
  // Hands the settings object of the group's first window to a window joining the group.
  std::shared_ptr<oskel::settings::Settings> sharedSettings() const { return settings_; }
  void shareSettings(std::shared_ptr<oskel::settings::Settings> settings) { settings_ = std::move(settings); }

  // Reads the settings once: settings.json when it parses, else the workbench defaults, with the
  // outcome on the status line ("Settings: …", "Settings: invalid JSON; defaults remain active",
  // "Project state: …"). Writes no file.
  void ensureSettings();
  // Follows outside edits of settings.json until stopSettingsWatch; a failure to start shows
  // "Settings watch: " and the error and counts one failure.
  void startSettingsWatch();
  void stopSettingsWatch();
  bool watching() const { return static_cast<bool>(stop_); }

  // Applies the preferences in force to every window of the group (this window for now), then
  // the menu language.
  void applyPreferences();
  // Applies them to this window: the Vim switch, the OS theme source, the terminal themes and
  // font, and the review layout once per change.
  void applyWindowPreferences();

  // The settings panel's draft; saveSettings persists it ("Settings saved", or "Settings not
  // saved: " and the error with one failure; the draft then stays as it is).
  oskel::settings::Prefs& settingsDraft() { return draft_; }
  void saveSettings();

  // ---- the settings panel ----
  // Opens the panel on a fresh copy of the stored preferences; edits never applied are dropped.
  void openSettings();
  // Closes the panel; the draft is discarded.
  void closeSettings();
  bool settingsOpen() const { return settingsOpen_; }
  // Builds the panel for one build pass.
  void settingsView(navo::ui::Context& c);
  // What the panel's controls hold between frames.
  SettingsPanelState& settingsPanel() { return panel_; }

  // Installs the palette of the preferences into the build pass's theme; once per frame.
  const oskel::theme::Palette& applyPalette(navo::ui::Context& c);

  // The window's Vim switch.
  bool vimEnabled() const { return vimEnabled_; }
  void setVimEnabled(bool on) { vimEnabled_ = on; }
  // Start-up: takes the Vim switch from editor.json ("Editor settings: " and the error, one
  // failure, when it cannot be read).
  void loadLegacyEditorPreferences();
  // After the Vim switch was flipped: saves it in settings.json, applies it, and rewrites
  // editor.json as a backup.
  void saveEditorPreferences();

  // What applyWindowPreferences gave the window's terminals.
  const TerminalThemes& terminalThemesInForce() const { return themes_; }
  const navo::plugins::terminal::Font& terminalFontInForce() const { return font_; }
  // The OS theme source last handed to the window ("dark", "light" or empty for the system's).
  const std::string& themeSource() const { return themeSource_; }
  // How many times a changed review layout was pushed to the window's review views.
  uint64_t reviewLayoutPushes() const { return reviewPushes_; }

  // Opens settings.json as a document, creating it first from the preferences in force when it
  // does not exist.
  void openSettingsJSON();
  // Creates the preference file with the seed when it is missing (as a job, "Opening <label>…"),
  // then opens it in the window's file column.
  void openPreferenceJSON(const std::string& path, std::string_view label, PreferenceSeed seed);

 private:
  Application& app_;
  base::Clock& clock_;
  std::string root_;
  std::shared_ptr<oskel::settings::Settings> settings_;
  oskel::settings::Prefs fallback_;  // in force until ensureSettings
  oskel::settings::Prefs draft_;
  bool settingsOpen_ = false;
  SettingsPanelState panel_;
  bool vimEnabled_ = false;
  oskel::settings::StopFunc stop_;
  TerminalThemes themes_;
  navo::plugins::terminal::Font font_;
  std::string themeSource_;
  bool layoutApplied_ = false;
  std::string lastDiffLayout_;
  uint64_t reviewPushes_ = 0;
};

}  // namespace pelko
