#include "navo/plugins/terminal/theme.h"

#include <algorithm>

#include "base/strings.h"
#include "navo/ui/paint/painter.h"

namespace navo::plugins::terminal {

namespace {

vt::RGB ToRGB(ui::Color c) { return {c.R, c.G, c.B}; }

Theme Make(ui::Color fg, ui::Color bg, const std::array<const char*, 16>& palette) {
  Theme t;
  t.Foreground = fg;
  t.Background = bg;
  for (size_t i = 0; i < 16; ++i) t.Palette[i] = ui::Hex(palette[i]);
  return t;
}

}  // namespace

Theme DarkTheme() {
  return Make(ui::Hex("#f4f4f5"), ui::Hex("#18181b"),
              {"#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
               "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"});
}

Theme LightTheme() {
  return Make(ui::Hex("#18181b"), ui::Hex("#ffffff"),
              {"#000000", "#cd3131", "#00bc00", "#949800", "#0451a5", "#bc05bc", "#0598bc", "#555555",
               "#666666", "#cd3131", "#14ce14", "#b5ba00", "#0451a5", "#bc05bc", "#0598bc", "#a5a5a5"});
}

std::array<vt::RGB, 256> Theme::palette() const {
  std::array<vt::RGB, 256> p{};
  for (size_t i = 0; i < 16; ++i) p[i] = ToRGB(Palette[i]);
  static constexpr uint8_t kLevels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  for (int i = 0; i < 216; ++i) {
    p[16 + i] = {kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]};
  }
  for (int k = 0; k < 24; ++k) {
    auto g = static_cast<uint8_t>(8 + 10 * k);
    p[232 + k] = {g, g, g};
  }
  return p;
}

bool Theme::dark() const { return 299 * Background.R + 587 * Background.G + 114 * Background.B < 128000; }

fontKey Font::key(float scale) const {
  fontKey k;
  std::string_view family = base::TrimSpace(Family);
  k.family = family.empty() ? "monospace" : ui::MonospaceFamily(Family);
  k.size = Size > 0 ? Size : 13;
  k.weight = Weight < 1 ? 400 : std::clamp(Weight, 100, 900);
  k.features = featureList(Features);
  k.lineHeight = LineHeight > 0 ? LineHeight : 1;
  k.thicken = Thicken;
  k.scale = scale;
  return k;
}

std::string featureList(const std::vector<std::string>& features) {
  std::vector<std::string> out;
  for (const std::string& f : features) {
    std::string_view s = base::TrimSpace(f);
    std::string item;
    if (!s.empty() && s[0] == '-') {
      std::string_view rest = base::TrimSpace(s.substr(1));
      if (!rest.empty()) item = std::string(rest) + "=0";
    } else if (!s.empty() && s[0] == '+') {
      item = std::string(base::TrimSpace(s.substr(1)));
    } else {
      item = std::string(s);
    }
    if (!item.empty()) out.push_back(std::move(item));
  }
  return base::Join(out, ",");
}

}  // namespace navo::plugins::terminal
