#include "navo/ui/theme/follow.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

#include "navo/ui/theme/theme.h"
#include "support/headless_surface.h"

namespace navo::ui {
namespace {

std::string hexRGBA(const Color& c) { return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.R, c.G, c.B, c.A); }

Preferences accent(const char* h) {
  Preferences p;
  p.Accent = Hex(h);
  p.TextScale = 1;
  return p;
}

TEST(Follow, WorkedAccentValues) {
  struct Case {
    const char* name;
    bool dark;
    const char* accent;
    const char* wantAccent;
    const char* wantHover;
    const char* wantPressed;
    const char* wantSelection;
    const char* wantFocus;
    const char* wantText;
  } cases[] = {
      {"dark #0078d4", true, "#0078d4", "#0078d4ff", "#3393ddff", "#0066b4ff", "#0078d466", "#3393dd99",
       "#ffffffff"},
      {"light #0078d4", false, "#0078d4", "#0078d4ff", "#006abbff", "#005a9fff", "#0078d440", "#0078d48c",
       "#ffffffff"},
      {"light #ffb900", false, "#ffb900", "#ffb900ff", "#e0a300ff", "#bf8b00ff", "#ffb90040", "#ffb9008c",
       "#18181bff"},
      // A partial alpha is used as opaque.
      {"light #0078d4 alpha 0x10", false, "#0078d410", "#0078d4ff", "#006abbff", "#005a9fff", "#0078d440",
       "#0078d48c", "#ffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Theme t = c.dark ? DarkTheme() : LightTheme();
    follow(t, accent(c.accent));
    EXPECT_EQ(hexRGBA(t.Accent), c.wantAccent);
    EXPECT_EQ(hexRGBA(t.AccentHover), c.wantHover);
    EXPECT_EQ(hexRGBA(t.AccentPressed), c.wantPressed);
    EXPECT_EQ(hexRGBA(t.Selection), c.wantSelection);
    EXPECT_EQ(hexRGBA(t.Focus), c.wantFocus);
    EXPECT_EQ(hexRGBA(t.AccentText), c.wantText);
    EXPECT_EQ(hexRGBA(t.Border), hexRGBA(c.dark ? DarkTheme().Border : LightTheme().Border));
  }
}

TEST(Follow, HighContrast) {
  struct Case {
    bool dark;
    const char* wantMuted;
    const char* wantScrollbar;
  } cases[] = {{false, "#4d4d54ff", "#00000083"}, {true, "#c2c2c8ff", "#ffffff8e"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark);
    Theme base = c.dark ? DarkTheme() : LightTheme();
    Theme t = base;
    Preferences p;
    p.HighContrast = true;
    p.TextScale = 1;
    follow(t, p);
    EXPECT_EQ(hexRGBA(t.TextMuted), c.wantMuted);
    EXPECT_EQ(hexRGBA(t.Scrollbar), c.wantScrollbar);
    EXPECT_EQ(t.Border, base.Border.Mix(base.Text, 0.45f));
    EXPECT_NE(t.Border, base.Border);
    // The focus colour stays and becomes opaque.
    Color focus = base.Focus;
    focus.A = 255;
    EXPECT_EQ(t.Focus, focus);
  }
  // With an accent, the accent-derived focus colour is the one made opaque.
  Theme t = DarkTheme();
  Preferences p = accent("#0078d4");
  p.HighContrast = true;
  follow(t, p);
  EXPECT_EQ(hexRGBA(t.Focus), "#3393ddff");
}

TEST(Follow, TextScale) {
  struct Case {
    double host;
    float want;
  } cases[] = {{1.25, 17.5f}, {2, 28}, {0, 14},
               {-1, 14},      {1, 14}, {std::numeric_limits<double>::quiet_NaN(), 14}};
  for (const Case& c : cases) {
    platform::Preferences hp;
    hp.TextScale = c.host;
    Preferences p = toPreferences(hp);
    if (std::isnan(c.host)) {
      EXPECT_TRUE(std::isnan(p.TextScale));
    } else {
      EXPECT_GT(p.TextScale, 0);
    }
    Theme t = LightTheme();
    follow(t, p);
    EXPECT_EQ(t.FontSize, c.want) << c.host;
  }
}

TEST(Follow, NeutralPreferencesKeepThePalette) {
  platform::Preferences hp;  // no accent, no high contrast, scale 1
  Preferences p = toPreferences(hp);
  for (bool dark : {false, true}) {
    Theme t = dark ? DarkTheme() : LightTheme();
    follow(t, p);
    Theme want = dark ? DarkTheme() : LightTheme();
    EXPECT_EQ(hexRGBA(t.Accent), hexRGBA(want.Accent));
    EXPECT_EQ(t.Accent, want.Accent);
    EXPECT_EQ(t.AccentHover, want.AccentHover);
    EXPECT_EQ(t.AccentPressed, want.AccentPressed);
    EXPECT_EQ(t.AccentText, want.AccentText);
    EXPECT_EQ(t.Selection, want.Selection);
    EXPECT_EQ(t.Focus, want.Focus);
    EXPECT_EQ(t.Border, want.Border);
    EXPECT_EQ(t.TextMuted, want.TextMuted);
    EXPECT_EQ(t.Scrollbar, want.Scrollbar);
    EXPECT_EQ(t.FontSize, want.FontSize);
  }
  // The platform accent's bytes arrive as they are, with no wide part.
  hp.Accent = {1, 2, 3, 4};
  hp.ReduceMotion = true;
  hp.ReduceTransparency = true;
  Preferences got = toPreferences(hp);
  EXPECT_EQ(got.Accent, (Color{1, 2, 3, 4, {}}));
  EXPECT_TRUE(got.ReduceMotion);
  EXPECT_FALSE(got.HighContrast);
  EXPECT_EQ(got.TextScale, 1);
}

// The window host's theme questions, answered through a head-less window's connection.
class ConnHost : public ThemeHost {
 public:
  explicit ConnHost(navo::surface::Conn& c) : c_(c) {}
  bool isDark() override { return c_.IsDark ? c_.IsDark() : false; }
  platform::Preferences preferences() override {
    return c_.Preferences ? c_.Preferences() : platform::Preferences{};
  }

 private:
  navo::surface::Conn& c_;
};

TEST(ThemeState, OneHostQueryPerThemeChange) {
  support::HeadlessWindow w;
  ConnHost host(w.Conn());
  ThemeState st;
  // The content's theme-changed callback: forget the answers and ask for a frame.
  w.Conn().ThemeChanged = [&] {
    st.forget();
    w.Conn().Invalidate();
  };

  for (int pass = 0; pass < 5; ++pass) {
    Theme* t = st.defaultTheme(host);
    EXPECT_EQ(t, &st.passTheme);
    EXPECT_FALSE(t->Dark);
    EXPECT_EQ(t->Accent, LightTheme().Accent);
    // A view's changes to its pass theme last only until the next pass.
    t->Accent = Hex("#ff0000");
    t->FontSize = 40;
  }
  EXPECT_EQ(w.isDarkQueries.load(), 1);
  EXPECT_EQ(w.preferencesQueries.load(), 1);
  EXPECT_EQ(st.defaultTheme(host)->FontSize, 14);

  // The system turns dark with an accent and a larger text scale while the window is idle.
  w.dark = true;
  w.preferences.Accent = {0x00, 0x78, 0xd4, 0xff};
  w.preferences.TextScale = 1.25;
  w.ChangeTheme();
  EXPECT_EQ(w.invalidations.load(), 1);
  EXPECT_EQ(w.isDarkQueries.load(), 1);  // nothing is asked before the next pass
  for (int pass = 0; pass < 3; ++pass) {
    Theme* t = st.defaultTheme(host);
    EXPECT_TRUE(t->Dark);
    EXPECT_EQ(hexRGBA(t->AccentHover), "#3393ddff");
    EXPECT_EQ(t->FontSize, 17.5f);
  }
  EXPECT_EQ(w.isDarkQueries.load(), 2);
  EXPECT_EQ(w.preferencesQueries.load(), 2);
  EXPECT_EQ(st.preferences(host).TextScale, 1.25f);
  EXPECT_EQ(w.preferencesQueries.load(), 2);

  // Only the preferences are forgotten: the theme is derived again from them.
  st.prefsKnown = false;
  w.preferences.HighContrast = true;
  EXPECT_EQ(st.defaultTheme(host)->Focus.A, 255);
  EXPECT_EQ(w.isDarkQueries.load(), 2);
  EXPECT_EQ(w.preferencesQueries.load(), 3);
}

// A view that asks for the preferences after a theme change (reduced motion, say) before the
// pass's theme is derived: the theme still follows the preferences it read.
TEST(ThemeState, PreferencesReadFirstStillReachTheTheme) {
  support::HeadlessWindow w;
  ConnHost host(w.Conn());
  ThemeState st;
  EXPECT_EQ(st.current(host).FontSize, 14);
  w.preferences.TextScale = 1.5;
  w.preferences.ReduceMotion = true;
  st.prefsKnown = false;  // only the preferences are forgotten
  EXPECT_TRUE(st.preferences(host).ReduceMotion);
  EXPECT_EQ(st.current(host).FontSize, 21);
  EXPECT_EQ(st.defaultTheme(host)->FontSize, 21);
  EXPECT_EQ(w.preferencesQueries.load(), 2);
}

TEST(ThemeState, HostWithoutAnswersGivesTheLightPalette) {
  navo::surface::Conn bare;
  ConnHost host(bare);
  ThemeState st;
  Theme* t = st.defaultTheme(host);
  EXPECT_FALSE(t->Dark);
  EXPECT_EQ(t->FontSize, 14);  // a zero host scale is stored as 1
  EXPECT_EQ(st.preferences(host).TextScale, 1);
}

}  // namespace
}  // namespace navo::ui
