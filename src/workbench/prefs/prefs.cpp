// The settings wiring: first reading, the outside-edit watch, applying to the windows, saving the
// panel's draft and the palette of each frame.
#include "workbench/prefs/prefs.h"

#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/modules/modules.h"
#include "workbench/app/application.h"

namespace pelko {

namespace settings = oskel::settings;

oskel::settings::Prefs workbenchDefaults(bool vim) {
  settings::Prefs p;
  p.FontSize = 13;
  p.FontFamily = "Consolas";
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  p.Blame = true;
  p.Appearance = "dark";
  p.ProjectTabs = true;
  p.TerminalCopyOnSelect = false;
  p.AutoSave = false;
  p.Vim = vim;
  return p;
}

navo::plugins::terminal::Font terminalFont(const oskel::settings::Prefs& prefs) {
  navo::plugins::terminal::Font f;
  f.Family = base::TrimSpace(prefs.TerminalFontFamily).empty() ? prefs.FontFamily : prefs.TerminalFontFamily;
  f.Size = prefs.TerminalFontSize != 0 ? prefs.TerminalFontSize : std::max(prefs.FontSize - 0.5f, 9.0f);
  f.Weight = static_cast<int>(prefs.FontWeight);
  f.Features = prefs.FontFeatures;
  f.LineHeight = 0;
  f.Thicken = false;
  return f;
}

TerminalThemes terminalThemes(std::string_view theme) {
  // For picks the right palette per appearance: "matrix" for both, the named themes in their
  // light and dark forms, the default theme for anything else.
  return {oskel::theme::For(theme, false).Terminal(), oskel::theme::For(theme, true).Terminal()};
}

Prefs::Prefs(Application& app, base::Clock& clock)
    : app_(app), clock_(clock), fallback_(workbenchDefaults(false)) {}

Prefs::~Prefs() { stopSettingsWatch(); }

std::string Prefs::settingsPath() const {
  return root_.empty() ? std::string() : base::filepath::Join(root_, "settings.json");
}

const oskel::settings::Prefs& Prefs::current() const { return settings_ ? settings_->prefs() : fallback_; }

void Prefs::adopt(const oskel::settings::Prefs& prefs) {
  ensureSettings();
  settings_->SetPrefs(prefs);
  vimEnabled_ = prefs.Vim;
}

// ---- first reading ----

void Prefs::ensureSettings() {
  if (settings_) return;
  settings::Prefs defaults = workbenchDefaults(vimEnabled_);
  if (root_.empty()) {
    // No state folder: the defaults live in memory, are never written and never watched.
    settings_ = settings::New("", defaults, clock_);
    vimEnabled_ = settings_->prefs().Vim;
    return;
  }
  std::string path = settingsPath();
  std::unique_ptr<settings::Settings> made = settings::New(path, defaults, clock_);
  if (auto text = base::ReadFile(path); !text) {
    if (base::Is(text.error(), base::kNotExist)) {
      // A fresh installation: the file's state part still loads (and migrates), the preferences
      // are the workbench's own.
      made = settings::Load(path, clock_);
      made->SetPrefs(defaults);
    } else {
      app_.reportError("Settings: " + text.error().Message());
    }
  } else {
    settings::Prefs probe;
    if (auto st = settings::DecodePrefs(*text, probe); !st) {
      // The file stays as it is: the settings object refuses to write over it.
      app_.setStatus("Settings: invalid JSON; defaults remain active");
    } else {
      made = settings::Load(path, clock_);
    }
  }
  if (auto st = made->ReadState(); !st) app_.reportError("Project state: " + st.error().Message());
  settings_ = std::move(made);
  vimEnabled_ = settings_->prefs().Vim;
}

// ---- the outside-edit watch ----

void Prefs::startSettingsWatch() {
  ensureSettings();
  if (stop_ || settings_->Path().empty()) return;
  auto stop = settings_->Watch([this](const settings::Prefs& edited) {
    // The watcher's thread: hand a private copy to the UI thread.
    app_.post([this, edited] {
      if (!settings_) return;
      settings_->SetPrefs(edited);
      applyPreferences();
    });
  });
  if (!stop) {
    app_.reportError("Settings watch: " + stop.error().Message());
    return;
  }
  stop_ = std::move(*stop);
}

void Prefs::stopSettingsWatch() {
  if (!stop_) return;
  auto stop = std::move(stop_);
  stop_ = nullptr;
  stop();
}

// ---- applying ----

void Prefs::applyPreferences() {
  ensureSettings();
  app_.applyMenuLanguage();
  // The window group holds one window until windows and projects arrive; each further window
  // would get this settings object and its own applyWindowPreferences here.
  applyWindowPreferences();
}

void Prefs::applyWindowPreferences() {
  const settings::Prefs& p = current();
  vimEnabled_ = p.Vim;
  themeSource_ = oskel::theme::Source(p.Theme, p.Appearance);
  // The source is the process's: a window of a group that already applied it changes nothing, and
  // setting it again would redraw every open window's theme (each reading the desktop's settings),
  // once per window a start-up makes.
  if (app_.hasNativeWindow() && navo::Theme.Source() != (themeSource_.empty() ? "system" : themeSource_))
    navo::Theme.SetSource(themeSource_);
  themes_ = terminalThemes(p.Theme);
  font_ = terminalFont(p);
  bool layoutChanged = !layoutApplied_ || lastDiffLayout_ != p.DiffLayout;
  if (layoutChanged) ++reviewPushes_;
  layoutApplied_ = true;
  lastDiffLayout_ = p.DiffLayout;
  if (!p.ProjectIcons) app_.frames().dropProjectLogos();
}

// ---- the panel's draft ----

void Prefs::saveSettings() {
  ensureSettings();
  if (auto st = settings_->PersistPrefs(draft_); !st) {
    app_.reportError("Settings not saved: " + st.error().Message());
    return;
  }
  applyPreferences();
  draft_ = settings_->prefs();
  app_.setStatus("Settings saved");
}

// ---- the palette of a frame ----

const oskel::theme::Palette& Prefs::applyPalette(navo::ui::Context& c) {
  ensureSettings();
  const settings::Prefs& p = current();
  return oskel::theme::Apply(c, p.Theme, p.Appearance, p.FontFamily);
}

}  // namespace pelko
