// The appearance preferences and the UI font a Linux desktop publishes through its settings
// manager (XSETTINGS), as the back end's theme answers them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "navo/internal/platform/platform.h"
#include "navo/internal/sdl/xsettings.h"

namespace navo::sdl {

// The preferences the settings give, each item on its own:
// - ReduceMotion: Gtk/EnableAnimations is 0;
// - HighContrast: the GTK theme (themeOverride, the GTK_THEME variable, when set, else
//   Net/ThemeName) is a high-contrast one (HighContrast..., ContrastHigh...);
// - TextScale: Xft/DPI (1024ths of a dot per inch, the desktop's text scaling included) over 96,
//   and 0 when it is not published (the framework reads 0 as the normal size);
// - Accent and ReduceTransparency: X desktops publish neither, so no accent and false.
platform::Preferences XSettingsPreferences(const std::map<std::string, XSetting>& settings,
                                           std::optional<std::string_view> themeOverride);

// The family of the desktop's interface font (Gtk/FontName, a font description such as
// "Cantarell Bold 11" or "Noto Sans, 10"), empty when none is published.
std::string XSettingsUIFont(const std::map<std::string, XSetting>& settings);

// The family of a font description: the size and the style words after the family removed.
std::string FontDescriptionFamily(std::string_view description);

}  // namespace navo::sdl
