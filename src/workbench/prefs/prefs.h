// The preferences of a logical window: the values every view reads while it builds (language,
// theme, appearance, sidebar side). The settings file that feeds them is wired in later; until
// then the window runs on the defaults and on what the program sets through adopt.
#pragma once

#include "base/error.h"
#include "oskel/settings/records.h"

namespace pelko {

class Prefs {
 public:
  // The preferences in force.
  const oskel::settings::Prefs& current() const { return prefs_; }
  // Replaces the preferences in force (the settings wiring and tests hand them here).
  void adopt(oskel::settings::Prefs prefs) { prefs_ = std::move(prefs); }

  // Loads the window's settings object when it is not loaded yet.
  // least form: there is no settings file yet; the defaults stay in force.
  base::Status ensureSettings();

 private:
  oskel::settings::Prefs prefs_;
};

}  // namespace pelko
