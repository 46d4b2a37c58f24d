// The theme module: the program's theme source, handed to the back end once the application
// runs, and the system's appearance preferences, cached until the platform reports a change.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/window/color.h"
#include "navo/modules/modules.h"
#include "navo/core/queue.h"
#include "navo/window/window.h"

namespace navo {

ThemeModule Theme;

void ThemeModule::SetSource(std::string_view source) {
  {
    std::lock_guard lock(mu_);
    // Storing "system" for an empty argument leaves an empty source_ to mean "never set", which is
    // what apply() tests.
    source_ = source.empty() ? "system" : std::string(source);
  }
  // Before the back end is initialised only the source is kept: App.Run applies it.
  if (!App.initialized()) return;
  // The lock is released by now, as apply() takes it again through Source(). Reading the stored
  // source there, and not capturing the argument, makes overlapping calls apply the latest value.
  // The back end gets the source before the windows are told of the change.
  onMain([this] {
    apply();
    windowsThemeChanged();
  });
}

std::string ThemeModule::Source() const {
  std::lock_guard lock(mu_);
  return source_;
}

bool ThemeModule::IsDark() {
  return onMainValue<bool>([] { return CurrentBackend().Theme().IsDark(); });
}

ThemePreferences ThemeModule::Preferences() {
  return onMainValue<ThemePreferences>([this] { return preferences(); });
}

void ThemeModule::apply() {
  std::string source = Source();
  if (!source.empty()) CurrentBackend().Theme().SetSource(source);
}

ThemePreferences ThemeModule::preferences() {
  // The cache has no lock: it is touched on the main thread only, and Preferences() gets there
  // through onMainValue.
  if (!prefsOK_) {
    platform::Preferences p = CurrentBackend().Theme().Preferences();
    prefs_.Accent = p.Accent;
    prefs_.ReduceMotion = p.ReduceMotion;
    prefs_.ReduceTransparency = p.ReduceTransparency;
    prefs_.HighContrast = p.HighContrast;
    // A scale of 0 or below, or one that is not a number, counts as the normal size.
    prefs_.TextScale = p.TextScale > 0 ? p.TextScale : 1;
    prefsOK_ = true;
  }
  return prefs_;
}

void ThemeModule::systemChanged() {
  // The cache is emptied before the listeners fire, so a listener that calls Preferences() reads
  // the new values.
  prefs_ = {};
  prefsOK_ = false;
  onUpdated_.Fire();
}

// ---- the JSON form ----

base::Result<std::string> ThemePreferences::MarshalJSON() const {
  // The ordered type writes the members in the order they are set below; the plain json type would
  // sort them by name.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Alpha decides the form. With R 255, G 128 and B 0, alpha 255 gives "#ff8000", alpha 128 gives
  // "#ff800080", and alpha 0 gives null, which drops the colour values.
  if (Accent.A == 0) {
    j["accent"] = nullptr;
  } else if (Accent.A == 255) {
    j["accent"] = fmt::format("#{:02x}{:02x}{:02x}", Accent.R, Accent.G, Accent.B);
  } else {
    j["accent"] = fmt::format("#{:02x}{:02x}{:02x}{:02x}", Accent.R, Accent.G, Accent.B, Accent.A);
  }
  j["reduceMotion"] = ReduceMotion;
  j["reduceTransparency"] = ReduceTransparency;
  j["highContrast"] = HighContrast;
  j["textScale"] = TextScale;
  return j.dump();
}

base::Status ThemePreferences::UnmarshalJSON(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which the next line turns
  // into an error.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return base::Fail("navo: invalid theme preferences");
  // Everything is read into v and assigned at the end, so a failure on any member leaves this
  // object unchanged.
  ThemePreferences v;
  // A fresh value has scale 1, but a missing or null textScale must read as 0.
  v.TextScale = 0;
  auto flag = [&](const char* name, bool& out) -> base::Status {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return base::Ok();
    if (!it->is_boolean()) return base::Failf("navo: invalid theme preferences: {} is not a boolean", name);
    out = it->get<bool>();
    return base::Ok();
  };
  TRY(flag("reduceMotion", v.ReduceMotion));
  TRY(flag("reduceTransparency", v.ReduceTransparency));
  TRY(flag("highContrast", v.HighContrast));
  if (auto it = j.find("textScale"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) return base::Fail("navo: invalid theme preferences: textScale is not a number");
    v.TextScale = it->get<double>();
  }
  if (auto it = j.find("accent"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return base::Fail("navo: invalid theme preferences: accent is not a text");
    v.Accent = TRY(parseColor(it->get<std::string>()));
  }
  *this = v;
  return base::Ok();
}

}  // namespace navo
