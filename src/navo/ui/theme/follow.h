// Following the system's appearance: its dark mode picks the light or dark palette, and its
// accent colour, high-contrast setting and text scale adjust it. The host is asked once per
// system theme change, not per frame; every build pass gets a fresh copy of the derived theme.
#pragma once

#include "navo/internal/platform/platform.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// The system preferences as the toolkit sees them.
struct Preferences {
  Color Accent;  // alpha 0 when the system gives none; never a wide part
  bool ReduceMotion = false;
  bool HighContrast = false;
  float TextScale = 0;  // 1 when the system gives zero or less (0 only in the all-zero record)
  bool operator==(const Preferences&) const = default;
};

// The toolkit's record of the platform's preferences: the accent's four bytes, the two flags,
// and the text scale narrowed, with zero or below stored as 1 (NaN stays NaN).
Preferences toPreferences(const platform::Preferences& p);

// Adjusts a palette to the preferences in place: accent colours from the system accent (used
// as opaque), then high contrast, then the text scale.
void follow(Theme& t, const Preferences& p);

// Where a window's theme state asks the system (the window host).
class ThemeHost {
 public:
  virtual ~ThemeHost() = default;
  virtual bool isDark() = 0;
  virtual platform::Preferences preferences() = 0;
};

// The cached dark-mode answer, preferences and derived theme of one window, and the copy handed
// to the current build pass. UI thread only.
struct ThemeState {
  bool dark = false;
  bool darkKnown = false;
  Preferences prefs;
  bool prefsKnown = false;
  Theme theme;
  bool themeOK = false;
  Theme passTheme;

  // The window's theme: derived again when the dark answer or the preferences are not current.
  const Theme& current(ThemeHost& host);
  // The cached preferences; asks the host when they are not current.
  Preferences preferences(ThemeHost& host);
  // The theme of a new build pass: derives the window's theme when the dark answer or the
  // preferences are not current, then copies it into passTheme. Changes a view makes to the
  // returned theme last only until the next pass.
  Theme* defaultTheme(ThemeHost& host);
  // The system reported a theme change: the next pass asks the host again.
  void forget() {
    darkKnown = false;
    prefsKnown = false;
  }
};

}  // namespace navo::ui
