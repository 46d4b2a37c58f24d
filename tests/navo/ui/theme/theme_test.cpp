#include "navo/ui/theme/theme.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace navo::ui {
namespace {

// "#rrggbbaa", with " wide" appended when the colour has a wide part.
std::string hex(const Color& c) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}{}", c.R, c.G, c.B, c.A, c.HasWide() ? " wide" : "");
}

TEST(Theme, BuiltInPalettesByteExact) {
  Theme l = LightTheme(), d = DarkTheme();
  struct Row {
    const char* field;
    const Color& light;
    const Color& dark;
    const char* wantLight;
    const char* wantDark;
  } rows[] = {
      {"Background", l.Background, d.Background, "#ffffffff", "#18181bff"},
      {"Surface", l.Surface, d.Surface, "#f4f4f5ff", "#27272aff"},
      {"SurfaceHover", l.SurfaceHover, d.SurfaceHover, "#e9e9ecff", "#323236ff"},
      {"SurfacePressed", l.SurfacePressed, d.SurfacePressed, "#dddde1ff", "#3c3c41ff"},
      {"Border", l.Border, d.Border, "#d9d9deff", "#3f3f46ff"},
      {"Text", l.Text, d.Text, "#18181bff", "#f4f4f5ff"},
      {"TextMuted", l.TextMuted, d.TextMuted, "#71717aff", "#a1a1aaff"},
      {"Accent", l.Accent, d.Accent, "#2563ebff", "#3b82f6ff"},
      {"AccentHover", l.AccentHover, d.AccentHover, "#1d4ed8ff", "#60a5faff"},
      {"AccentPressed", l.AccentPressed, d.AccentPressed, "#1e40afff", "#2563ebff"},
      {"AccentText", l.AccentText, d.AccentText, "#ffffffff", "#ffffffff"},
      {"Danger", l.Danger, d.Danger, "#dc2626ff", "#ef4444ff"},
      {"Warning", l.Warning, d.Warning, "#d97706ff", "#f59e0bff"},
      {"Success", l.Success, d.Success, "#16a34aff", "#22c55eff"},
      {"Selection", l.Selection, d.Selection, "#2563eb40", "#3b82f666"},
      {"Focus", l.Focus, d.Focus, "#2563eb8c", "#60a5fa99"},
      {"Inverse", l.Inverse, d.Inverse, "#00000000", "#00000000"},
      {"InverseText", l.InverseText, d.InverseText, "#00000000", "#00000000"},
      {"Scrollbar", l.Scrollbar, d.Scrollbar, "#00000052", "#ffffff59"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(hex(r.light), r.wantLight) << "light " << r.field;
    EXPECT_EQ(hex(r.dark), r.wantDark) << "dark " << r.field;
  }
  EXPECT_FALSE(l.Dark);
  EXPECT_TRUE(d.Dark);
  for (const Theme* t : {&l, &d}) {
    EXPECT_EQ(t->ScrollbarWidth, 0);
    EXPECT_EQ(t->Radius, 6);
    EXPECT_EQ(t->Spacing, 4);
    EXPECT_EQ(t->FontSize, 14);
    EXPECT_EQ(t->Font, "");
    EXPECT_EQ(scrollbarWidth(*t), 6);
  }
}

TEST(Theme, SpaceRemAndScrollbarFallbacks) {
  Theme t = LightTheme();
  struct SpaceCase {
    float spacing, n, want;
  } spaces[] = {{0, 2, 8}, {-3, 2, 8}, {5, 2, 10}, {4, 0, 0}, {4, 1.5f, 6}};
  for (const SpaceCase& c : spaces) {
    t.Spacing = c.spacing;
    EXPECT_EQ(t.Space(c.n), c.want) << c.spacing << " " << c.n;
  }
  struct RemCase {
    float fontSize, n, want;
  } rems[] = {{0, 1.5f, 21}, {-1, 1, 14}, {16, 1.5f, 24}, {14, 0, 0}};
  for (const RemCase& c : rems) {
    t.FontSize = c.fontSize;
    EXPECT_EQ(Rem(t, c.n), c.want) << c.fontSize << " " << c.n;
  }
  struct BarCase {
    float width, want;
  } bars[] = {{0, 6}, {-2, 6}, {10, 10}, {0.5f, 0.5f}};
  for (const BarCase& c : bars) {
    t.ScrollbarWidth = c.width;
    EXPECT_EQ(scrollbarWidth(t), c.want) << c.width;
  }
}

TEST(Theme, InverseFallsBackToTextAndBackground) {
  Theme t = LightTheme();
  auto [bg, fg] = inverse(t);
  EXPECT_EQ(bg, t.Text);
  EXPECT_EQ(fg, t.Background);

  t.Inverse = Hex("#112233");
  std::tie(bg, fg) = inverse(t);
  EXPECT_EQ(bg, Hex("#112233"));
  EXPECT_EQ(fg, t.Background);

  t.InverseText = Hex("#445566");
  std::tie(bg, fg) = inverse(t);
  EXPECT_EQ(fg, Hex("#445566"));

  // A colour with only a wide part is not all zero.
  t.Inverse = Color{0, 0, 0, 0, {1, 0, 0}};
  std::tie(bg, fg) = inverse(t);
  EXPECT_EQ(bg, t.Inverse);
  // Transparent black with nothing else is all zero.
  t.Inverse = Color{};
  std::tie(bg, fg) = inverse(t);
  EXPECT_EQ(bg, t.Text);
}

TEST(Theme, EveryCallIsANewRecord) {
  Theme a = LightTheme();
  a.Accent = Hex("#ff0000");
  a.FontSize = 30;
  Theme b = LightTheme();
  EXPECT_EQ(b.Accent, Hex("#2563eb"));
  EXPECT_EQ(b.FontSize, 14);
  Theme c = DarkTheme();
  c.Text = Hex("#000000");
  EXPECT_EQ(DarkTheme().Text, Hex("#f4f4f5"));
}

}  // namespace
}  // namespace navo::ui
