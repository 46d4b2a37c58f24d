// The appearance preferences and UI font the Linux back end reads from the desktop's published
// settings: the rules on their own, and the back end's theme with a settings manager running on
// the display.
#include <cstdlib>

#include "fixture.h"
#include "navo/internal/sdl/backend.h"
#include "navo/internal/sdl/desktop_theme.h"
#include "xsettings_builder.h"
#include "xsettings_peer.h"

namespace navo::sdl::test {
namespace {

// A parse failure is recorded, but the caller carries on with an empty map, so the remaining rows
// of a table still run.
std::map<std::string, XSetting> Settings(const std::string& data) {
  auto s = ParseXSettings(data);
  EXPECT_TRUE(s.has_value());
  return s.value_or(std::map<std::string, XSetting>{});
}

TEST(DesktopThemeTest, PreferencesFromTheSettings) {
  struct Case {
    const char* name;
    std::string settings;
    // Stands for the GTK_THEME variable; nullopt means it is not set.
    std::optional<std::string_view> gtkTheme;
    bool reduceMotion, highContrast;
    double textScale;
  };
  // Xft/DPI counts in 1024ths of a dot per inch and 96 dpi is scale 1, so 120 * 1024 gives 120 /
  // 96 = 1.25. A scale of 0 means that no usable one was published. Values of the wrong type count
  // as absent: the text "0" for animations does not reduce motion.
  const std::vector<Case> cases = {
      {"nothing published", Builder(false).Build(), std::nullopt, false, false, 0},
      {"animations off", Builder(false).Int("Gtk/EnableAnimations", 0).Build(), std::nullopt, true, false, 0},
      {"animations on", Builder(true).Int("Gtk/EnableAnimations", 1).Build(), std::nullopt, false, false, 0},
      {"high-contrast theme", Builder(false).Text("Net/ThemeName", "HighContrast").Build(), std::nullopt, false, true, 0},
      {"inverse high contrast", Builder(false).Text("Net/ThemeName", "HighContrastInverse").Build(), std::nullopt, false,
       true, 0},
      {"MATE's high contrast", Builder(false).Text("Net/ThemeName", "ContrastHigh").Build(), std::nullopt, false, true, 0},
      {"an ordinary theme", Builder(false).Text("Net/ThemeName", "Adwaita-dark").Build(), std::nullopt, false, false, 0},
      {"GTK_THEME decides over the settings", Builder(false).Text("Net/ThemeName", "HighContrast").Build(),
       "Adwaita:dark", false, false, 0},
      {"GTK_THEME asks for high contrast", Builder(false).Build(), "HighContrast:dark", false, true, 0},
      {"96 dpi is the normal size", Builder(false).Int("Xft/DPI", 96 * 1024).Build(), std::nullopt, false, false, 1},
      {"text scaled by 1.25", Builder(false).Int("Xft/DPI", 120 * 1024).Build(), std::nullopt, false, false, 1.25},
      {"a negative dpi is not a scale", Builder(false).Int("Xft/DPI", -1).Build(), std::nullopt, false, false, 0},
      {"a text where a number belongs", Builder(false).Text("Xft/DPI", "96").Text("Gtk/EnableAnimations", "0").Build(),
       std::nullopt, false, false, 0},
  };
  for (const Case& c : cases) {
    platform::Preferences p = XSettingsPreferences(Settings(c.settings), c.gtkTheme);
    EXPECT_EQ(p.ReduceMotion, c.reduceMotion) << c.name;
    EXPECT_EQ(p.HighContrast, c.highContrast) << c.name;
    EXPECT_DOUBLE_EQ(p.TextScale, c.textScale) << c.name;
    // No row publishes an accent or a transparency choice, so both must keep their defaults
    // whatever else is set.
    EXPECT_EQ(p.Accent, platform::Color{}) << c.name;
    EXPECT_FALSE(p.ReduceTransparency) << c.name;
  }
}

TEST(DesktopThemeTest, FamilyOfAFontDescription) {
  // Size and style words come off the end: "DejaVu Sans Condensed Semi-Bold 9.5" loses 9.5,
  // Semi-Bold and Condensed. A comma ends the family, so only the first of several is kept, and a
  // size alone leaves an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cantarell 11", "Cantarell"},
      {"Noto Sans 10", "Noto Sans"},
      {"Noto Sans, 10", "Noto Sans"},
      {"Ubuntu Bold Italic 11", "Ubuntu"},
      {"DejaVu Sans Condensed Semi-Bold 9.5", "DejaVu Sans"},
      {"Source Han Sans 12px", "Source Han Sans"},
      {"Sans", "Sans"},
      {"  Liberation Sans   12 ", "Liberation Sans"},
      {"Fira Sans,Noto Sans 11", "Fira Sans"},
      {"Bold", "Bold"},  // the family keeps its last word
      {"11", ""},
      {"", ""},
  };
  for (const auto& [description, family] : cases) EXPECT_EQ(FontDescriptionFamily(description), family) << description;
}

TEST(DesktopThemeTest, TheBackEndFollowsTheSettingsManager) {
  const char* gtk = std::getenv("GTK_THEME");
  // Copied because the pointer from getenv may no longer be valid once the variable is unset;
  // afterwards `gtk` only tells whether there was a value to restore.
  std::string saved = gtk ? gtk : "";
  // A GTK_THEME from the environment would decide over the published theme name, and the high
  // contrast expected further down would depend on who runs the test.
  unsetenv("GTK_THEME");
  auto backend = NewBackend();
  platform::Theme& theme = backend->Theme();
  // No settings manager: the toolkit's default font and no preferences.
  EXPECT_EQ(theme.UIFont(), "");
  EXPECT_EQ(theme.Preferences().TextScale, 0);
  {
    // The inner scope sets the manager's lifetime: its end takes the peer away while the back end
    // lives on. The DPI of 144 * 1024 makes the scale 144 / 96 = 1.5.
    XSettingsPeer peer(Builder(false)
                           .Text("Gtk/FontName", "Liberation Sans Bold 13")
                           .Int("Xft/DPI", 144 * 1024)
                           .Int("Gtk/EnableAnimations", 0)
                           .Build());
    ASSERT_TRUE(peer.Ready());
    EXPECT_EQ(theme.UIFont(), "Liberation Sans");
    platform::Preferences p = theme.Preferences();
    EXPECT_DOUBLE_EQ(p.TextScale, 1.5);
    EXPECT_TRUE(p.ReduceMotion);
    EXPECT_FALSE(p.HighContrast);
    // The new settings replace the old set whole. DPI and animations are missing from it, so the
    // scale falls back to 0 and motion is no longer reduced. No loop step comes between, so the
    // theme must show the change on its next read.
    peer.Publish(Builder(false).Text("Gtk/FontName", "DejaVu Serif 10").Text("Net/ThemeName", "HighContrast").Build());
    EXPECT_EQ(theme.UIFont(), "DejaVu Serif");
    p = theme.Preferences();
    EXPECT_TRUE(p.HighContrast);
    EXPECT_FALSE(p.ReduceMotion);
    EXPECT_EQ(p.TextScale, 0);
  }
  // The manager's going reaches the server shortly after its connection closes.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!theme.UIFont().empty() && std::chrono::steady_clock::now() < end) SDL_Delay(10);
  // The wait above ends on success or after ten seconds alike; this check decides which it was.
  EXPECT_EQ(theme.UIFont(), "");
  if (gtk) setenv("GTK_THEME", saved.c_str(), 1);
}

}  // namespace
}  // namespace navo::sdl::test
