/*
 * Pins the colours that For returns, the rules its palettes share, and what Apply writes into a
 * window's theme. Palettes are handled by address throughout, so the tests rely on For returning
 * references to long-lived shared objects. The palette tests read those objects directly, while
 * the Apply tests go through applyIn, which seeds a theme, draws one frame on a Harness and hands
 * back copies that outlive it. Expected colours are written as hex text, so a failure prints
 * something readable.
 */
#include "oskel/theme/theme.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "harness.h"
#include "navo/ui/theme/theme.h"

namespace oskel::theme {
namespace {

using navo::ui::Hex;
using navo::ui::testing::Harness;

// The alpha byte is written only when it is not 255, so a six-digit expectation also asserts an
// opaque colour. The dark Cursor "#8b7cf680" has alpha 0x80, that is 128, while "#18181d" stands
// for alpha 255.
std::string hex(const Color& c) {
  return c.A == 255 ? fmt::format("#{:02x}{:02x}{:02x}", c.R, c.G, c.B)
                    : fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.R, c.G, c.B, c.A);
}

struct Named {
  const char* name;
  // Points at the object For returned; nothing here owns it.
  const Palette* p;
};

// The matrix palette is listed once because For gives the same object for both values of the flag.
// SharedInvariants recognises it by the exact name "matrix", so renaming that entry would break
// its Mono check.
std::vector<Named> all() {
  return {{"dark", &For("", true)},
          {"light", &For("", false)},
          {"matrix", &For("matrix", true)},
          {"claude dark", &For("claude", true)},
          {"claude light", &For("claude", false)},
          {"qoder dark", &For("qoder", true)},
          {"qoder light", &For("qoder", false)}};
}

TEST(Palettes, TableValuesAndMixes) {
  struct Case {
    const Palette* p;
    const char* field;
    const Color& got;
    const char* want;
  };
  const Palette& d = For("", true);
  const Palette& l = For("", false);
  // Asked for with dark false on purpose: the flag makes no difference for this id.
  const Palette& m = For("matrix", false);
  const Palette& cl = For("claude", false);
  const Palette& qd = For("qoder", true);
  const Palette& ql = For("qoder", false);
  Case cases[] = {
      {&d, "dark Editor", d.Editor, "#18181d"},
      {&d, "dark FillHover", d.FillHover, "#8070e6"},
      {&d, "dark FillPressed", d.FillPressed, "#6152c1"},
      {&d, "dark DangerHover", d.DangerHover, "#c24764"},
      {&d, "dark DangerPressed", d.DangerPressed, "#9f2b47"},
      {&d, "dark Selected", d.Selected, "#3b365f"},
      {&d, "dark SelectedDim", d.SelectedDim, "#2a273e"},
      {&d, "dark Cursor", d.Cursor, "#8b7cf680"},
      {&l, "light FillHover", l.FillHover, "#6252bb"},
      {&l, "light FillPressed", l.FillPressed, "#5547a2"},
      {&l, "light DangerHover", l.DangerHover, "#bb3151"},
      {&l, "light DangerPressed", l.DangerPressed, "#a22a46"},
      {&l, "light Selected", l.Selected, "#dfdcf4"},
      {&l, "light SelectedDim", l.SelectedDim, "#edecf8"},
      {&l, "light Cursor", l.Cursor, "#6d5bd080"},
      {&cl, "claude light Selection", cl.Selection, "#d9775738"},
      {&cl, "claude light Accent", cl.Accent, "#c96442"},
      {&m, "matrix Syntax 15", m.Syntax[15], "#e0505e"},
      {&m, "matrix Syntax 16", m.Syntax[16], "#00d43a"},
      {&m, "matrix Ansi 2", m.Ansi[2], "#00ff41"},
      {&qd, "qoder dark FillHover literal", qd.FillHover, "#62ad78"},
      {&ql, "qoder light FillPressed literal", ql.FillPressed, "#3a5747"},
      {&ql, "qoder light Syntax 13", ql.Syntax[13], "#141414"},
      {&ql, "qoder light Ansi 15", ql.Ansi[15], "#d5dbd8"},
      {&d, "dark Hover", d.Hover, "#ffffff0b"},
      {&d, "dark Shadow", d.Shadow, "#00000059"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.got), c.want) << c.field;
}

// The opacity check lies in the six-digit strings: a translucent Surface would come out of hex
// with eight digits and fail to match.
TEST(Palettes, SurfaceIsOpaqueAndOneStepBelowHover) {
  struct Case {
    const char* name;
    const Palette& p;
    const char* want;
  } cases[] = {
      {"dark", For("", true), "#202028"},
      {"light", For("", false), "#fafafc"},
      {"matrix", For("matrix", true), "#08140b"},
      {"claude dark", For("claude", true), "#262423"},
      {"claude light", For("claude", false), "#fefdf9"},
      {"qoder dark", For("qoder", true), "#242925"},
      {"qoder light", For("qoder", false), "#fdfdfd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.p.Surface), c.want);
    EXPECT_NE(c.p.Surface, c.p.SurfaceHover);
  }
}

TEST(Palettes, SharedInvariants) {
  for (const Named& n : all()) {
    SCOPED_TRACE(n.name);
    const Palette& p = *n.p;
    EXPECT_EQ(p.Syntax[0], p.Text);
    EXPECT_EQ(p.Chrome, p.Status);
    EXPECT_EQ(p.Selected.A, 255);
    EXPECT_EQ(p.SelectedDim.A, 255);
    // The std::string makes this a comparison of characters; two const char pointers would be
    // compared by address.
    EXPECT_EQ(p.Mono, std::string(n.name) == "matrix");
    // Light palettes leave both inverse colours at the zero value, whereas dark ones must supply
    // an opaque Inverse.
    if (!p.Dark) {
      EXPECT_EQ(p.Inverse, Color{});
      EXPECT_EQ(p.InverseText, Color{});
    } else {
      EXPECT_EQ(p.Inverse.A, 255);
    }
    // Syntax colours may be translucent but not fully transparent; the terminal colours below must
    // be opaque.
    for (const Color& c : p.Syntax) EXPECT_NE(c.A, 0);
    for (const Color& c : p.Ansi) EXPECT_EQ(c.A, 255);
  }
}

// Ids match by exact case. An unknown one such as "solarized", or a miscased one such as "QODER",
// falls back to the default palette for the requested flag.
TEST(Palettes, LookupIsExactAndShared) {
  struct Case {
    const char* id;
    bool dark;
    const Palette& want;
  } cases[] = {
      {"matrix", false, For("matrix", true)}, {"claude", true, For("claude", true)},
      {"Matrix", true, For("", true)},        {"Claude", false, For("", false)},
      {"QODER", true, For("", true)},         {"solarized", false, For("", false)},
      {"qoder", false, For("qoder", false)},
  };
  // Compares addresses, not colours, so a For that built an equal copy on each call would fail.
  for (const Case& c : cases) EXPECT_EQ(&For(c.id, c.dark), &c.want) << c.id;
  EXPECT_TRUE(For("matrix", false).Dark);
  EXPECT_NE(&For("claude", true), &For("claude", false));
  // Both sides of the address checks come from For, so these literal colours tie each id and flag
  // to a particular palette.
  EXPECT_EQ(hex(For("claude", true).Editor), "#1f1e1d");
  EXPECT_EQ(hex(For("claude", false).Editor), "#faf9f5");
  EXPECT_EQ(hex(For("", false).Editor), "#fcfcfd");
  EXPECT_EQ(hex(For("", true).Editor), "#18181d");
}

// Only the exact id "matrix" forces "dark". For other ids the appearance passes through unchanged,
// including the empty one.
TEST(Palettes, Source) {
  EXPECT_EQ(Source("matrix", ""), "dark");
  EXPECT_EQ(Source("matrix", "light"), "dark");
  EXPECT_EQ(Source("claude", "light"), "light");
  EXPECT_EQ(Source("", ""), "");
  EXPECT_EQ(Source("Matrix", "light"), "light");
}

TEST(Palettes, TerminalColours) {
  for (const Named& n : all()) {
    SCOPED_TRACE(n.name);
    auto t = n.p->Terminal();
    EXPECT_EQ(t.Foreground, n.p->Text);
    EXPECT_EQ(t.Background, n.p->Panel);
    EXPECT_EQ(t.Cursor, n.p->Accent);
    EXPECT_EQ(t.Selection, n.p->Selection);
    // The text colours under the cursor and the selection stay at the zero Color; the palette does
    // not supply them.
    EXPECT_EQ(t.CursorText, Color{});
    EXPECT_EQ(t.SelectionText, Color{});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.Palette[i], n.p->Ansi[i]) << i;
  }
}

// Runs Apply in a build pass of a head-less window whose current theme is dark or light and
// records the theme the pass ends with.
struct Applied {
  // Stays null until the view has run.
  const Palette* palette = nullptr;
  navo::ui::Theme theme;
};

Applied applyIn(bool currentDark, const char* id, const char* appearance, const char* font,
                const char* currentFont = "Inter") {
  Harness h;
  h.e.themeState.theme = currentDark ? navo::ui::DarkTheme() : navo::ui::LightTheme();
  // These starting values differ from the ones InstallsColoursAndMetrics expects (radius 2 against
  // 6, spacing 4 against 3.5, font size 15 against 13, scrollbar 11 against 8), so a metric that
  // Apply left alone would show up.
  h.e.themeState.theme.Font = currentFont;
  h.e.themeState.theme.Radius = 2;
  h.e.themeState.theme.Spacing = 4;
  h.e.themeState.theme.FontSize = 15;
  h.e.themeState.theme.ScrollbarWidth = 11;
  Applied out;
  h.view = [&](navo::ui::Context& c) {
    out.palette = &Apply(c, id, appearance, font);
    // Read after Apply and copied, because the harness that holds the theme is destroyed when this
    // function returns.
    out.theme = *c.Theme();
  };
  // The view runs here, not where it is assigned, so out is filled only after this call.
  h.frame();
  return out;
}

// The current theme decides only when the appearance is empty. Otherwise "dark" picks dark and
// other words pick light: "sepia" over a dark theme gives claude light. The matrix id overrides
// both.
TEST(Apply, PicksThePaletteByAppearanceAndCurrentTheme) {
  struct Case {
    bool currentDark;
    const char* id;
    const char* appearance;
    const Palette& want;
  } cases[] = {
      {true, "", "", For("", true)},
      {false, "", "", For("", false)},
      {true, "", "light", For("", false)},
      {false, "", "dark", For("", true)},
      {true, "", "Dark", For("", false)},  // only the exact word is dark
      {true, "claude", "sepia", For("claude", false)},
      {false, "matrix", "light", For("matrix", true)},
      {false, "matrix", "", For("matrix", true)},
      {true, "Qoder", "", For("", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} '{}'", c.currentDark, c.id, c.appearance));
    Applied a = applyIn(c.currentDark, c.id, c.appearance, "Fira Code");
    EXPECT_EQ(a.palette, &c.want);
    EXPECT_EQ(a.theme.Dark, c.want.Dark);
    EXPECT_EQ(a.theme.Background, c.want.Editor);
  }
}

TEST(Apply, InstallsColoursAndMetrics) {
  for (const char* id : {"", "claude", "qoder", "matrix"}) {
    for (const char* appearance : {"light", "dark"}) {
      SCOPED_TRACE(fmt::format("{} {}", id, appearance));
      Applied a = applyIn(true, id, appearance, "Fira Code");
      const Palette& p = *a.palette;
      const navo::ui::Theme& t = a.theme;
      EXPECT_EQ(t.Surface, p.Surface);
      EXPECT_EQ(t.SurfaceHover, p.SurfaceHover);
      EXPECT_EQ(t.SurfacePressed, p.SurfacePressed);
      EXPECT_EQ(t.Border, p.Border);
      EXPECT_EQ(t.Text, p.Text);
      EXPECT_EQ(t.TextMuted, p.Muted);
      // The theme's accent comes from the palette's Fill group, not from its Accent; AccentDim
      // goes to Focus.
      EXPECT_EQ(t.Accent, p.Fill);
      EXPECT_EQ(t.AccentHover, p.FillHover);
      EXPECT_EQ(t.AccentPressed, p.FillPressed);
      EXPECT_EQ(t.AccentText, p.FillText);
      EXPECT_EQ(t.Danger, p.Danger);
      EXPECT_EQ(t.Warning, p.Modified);
      EXPECT_EQ(t.Success, p.Added);
      EXPECT_EQ(t.Selection, p.Selection);
      EXPECT_EQ(t.Focus, p.AccentDim);
      EXPECT_EQ(t.Inverse, p.Inverse);
      EXPECT_EQ(t.InverseText, p.InverseText);
      EXPECT_EQ(t.Scrollbar, p.Scrollbar);
      EXPECT_EQ(t.ScrollbarWidth, 8);
      EXPECT_EQ(t.Radius, 6);
      EXPECT_EQ(t.Spacing, 3.5f);
      EXPECT_EQ(t.FontSize, 13);
      // Only matrix takes the font passed in; the other ids keep the font the theme already had.
      EXPECT_EQ(t.Font, std::string(id) == "matrix" ? "Fira Code" : "Inter");
    }
  }
}

// An empty font is installed as given, with no fallback to the current one.
TEST(Apply, MatrixSetsEvenAnEmptyFont) {
  Applied a = applyIn(false, "matrix", "", "");
  EXPECT_EQ(a.theme.Font, "");
  Applied b = applyIn(false, "claude", "", "");
  EXPECT_EQ(b.theme.Font, "Inter");
}

// No frame is drawn, so Apply runs without a pass and must still return a palette. The first call
// leaves the appearance empty and expects the light default; the second names dark outright.
TEST(Apply, OutsideABuildPassPicksWithoutInstalling) {
  Harness h;
  EXPECT_EQ(&Apply(h.ctx(), "", "", "x"), &For("", false));
  EXPECT_EQ(&Apply(h.ctx(), "claude", "dark", "x"), &For("claude", true));
}

}  // namespace
}  // namespace oskel::theme
