#include "navo/ui/theme/theme.h"

namespace navo::ui {
namespace {

Color withAlpha(Color c, uint8_t a) {
  c.A = a;
  return c;
}

}  // namespace

Theme LightTheme() {
  Theme t;
  t.Dark = false;
  t.Background = Hex("#ffffff");
  t.Surface = Hex("#f4f4f5");
  t.SurfaceHover = Hex("#e9e9ec");
  t.SurfacePressed = Hex("#dddde1");
  t.Border = Hex("#d9d9de");
  t.Text = Hex("#18181b");
  t.TextMuted = Hex("#71717a");
  t.Accent = Hex("#2563eb");
  t.AccentHover = Hex("#1d4ed8");
  t.AccentPressed = Hex("#1e40af");
  t.AccentText = Hex("#ffffff");
  t.Danger = Hex("#dc2626");
  t.Warning = Hex("#d97706");
  t.Success = Hex("#16a34a");
  t.Selection = withAlpha(Hex("#2563eb"), 0x40);
  t.Focus = withAlpha(Hex("#2563eb"), 0x8c);
  t.Scrollbar = withAlpha(Hex("#000000"), 0x52);
  t.Radius = 6;
  t.Spacing = 4;
  t.FontSize = 14;
  return t;
}

Theme DarkTheme() {
  Theme t;
  t.Dark = true;
  t.Background = Hex("#18181b");
  t.Surface = Hex("#27272a");
  t.SurfaceHover = Hex("#323236");
  t.SurfacePressed = Hex("#3c3c41");
  t.Border = Hex("#3f3f46");
  t.Text = Hex("#f4f4f5");
  t.TextMuted = Hex("#a1a1aa");
  t.Accent = Hex("#3b82f6");
  t.AccentHover = Hex("#60a5fa");
  t.AccentPressed = Hex("#2563eb");
  t.AccentText = Hex("#ffffff");
  t.Danger = Hex("#ef4444");
  t.Warning = Hex("#f59e0b");
  t.Success = Hex("#22c55e");
  t.Selection = withAlpha(Hex("#3b82f6"), 0x66);
  t.Focus = withAlpha(Hex("#60a5fa"), 0x99);
  t.Scrollbar = withAlpha(Hex("#ffffff"), 0x59);
  t.Radius = 6;
  t.Spacing = 4;
  t.FontSize = 14;
  return t;
}

float Rem(const Theme& t, float n) { return n * (t.FontSize > 0 ? t.FontSize : 14); }

float scrollbarWidth(const Theme& t) { return t.ScrollbarWidth > 0 ? t.ScrollbarWidth : 6; }

std::pair<Color, Color> inverse(const Theme& t) {
  Color zero;
  return {t.Inverse == zero ? t.Text : t.Inverse, t.InverseText == zero ? t.Background : t.InverseText};
}

}  // namespace navo::ui
