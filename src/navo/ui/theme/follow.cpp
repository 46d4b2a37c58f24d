#include "navo/ui/theme/follow.h"

#include "navo/ui/theme/theme.h"

namespace navo::ui {

Preferences toPreferences(const platform::Preferences& p) {
  Preferences out;
  out.Accent = Color{p.Accent.R, p.Accent.G, p.Accent.B, p.Accent.A, {}};
  out.ReduceMotion = p.ReduceMotion;
  out.HighContrast = p.HighContrast;
  out.TextScale = static_cast<float>(p.TextScale);
  if (out.TextScale <= 0) out.TextScale = 1;
  return out;
}

void follow(Theme& t, const Preferences& p) {
  const Color white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  if (p.Accent.A != 0) {
    Color a = p.Accent;
    a.A = 255;
    a.wide = {};
    t.Accent = a;
    if (t.Dark) {
      t.AccentHover = a.Mix(white, 0.2f);
      t.AccentPressed = a.Mix(black, 0.15f);
      t.Selection = a.Alpha(0.4f);
      t.Focus = a.Mix(white, 0.2f).Alpha(0.6f);
    } else {
      t.AccentHover = a.Mix(black, 0.12f);
      t.AccentPressed = a.Mix(black, 0.25f);
      t.Selection = a.Alpha(0.25f);
      t.Focus = a.Alpha(0.55f);
    }
    t.AccentText = white;
    int luminance = static_cast<int>(0.2126 * a.R + 0.7152 * a.G + 0.0722 * a.B + 0.5);
    if (luminance > 165) t.AccentText = RGB(0x18, 0x18, 0x1b);
  }
  if (p.HighContrast) {
    t.Border = t.Border.Mix(t.Text, 0.45f);
    t.TextMuted = t.TextMuted.Mix(t.Text, 0.4f);
    t.Focus.A = 255;
    t.Scrollbar = t.Scrollbar.Alpha(1.6f);
  }
  if (p.TextScale > 0 && p.TextScale != 1) t.FontSize *= p.TextScale;
}

Preferences ThemeState::preferences(ThemeHost& host) {
  if (!prefsKnown) {
    prefs = toPreferences(host.preferences());
    prefsKnown = true;
    themeOK = false;  // the theme follows the preferences just read
  }
  return prefs;
}

const Theme& ThemeState::current(ThemeHost& host) {
  if (!darkKnown) {
    dark = host.isDark();
    darkKnown = true;
    themeOK = false;
  }
  if (!prefsKnown) themeOK = false;
  if (!themeOK) {
    Theme t = dark ? DarkTheme() : LightTheme();
    follow(t, preferences(host));
    theme = std::move(t);
    themeOK = true;
  }
  return theme;
}

Theme* ThemeState::defaultTheme(ThemeHost& host) {
  passTheme = current(host);
  return &passTheme;
}

}  // namespace navo::ui
