/*
 * Reads the preferences and the interface font family out of a map of published desktop settings.
 * Lookups go through two typed getters that give null both for a missing name and for a value of
 * another type, so a wrongly typed setting counts as not published. The font text is then reduced
 * to its family by dropping words from its right end. Nothing is kept between calls.
 */
#include "navo/internal/sdl/desktop_theme.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace navo::sdl {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The pointer refers into the map, so it is good only while that entry stays unchanged.
const std::string* TextOf(const std::map<std::string, XSetting>& s, const std::string& name) {
  auto it = s.find(name);
  return it == s.end() ? nullptr : std::get_if<std::string>(&it->second);
}

const int32_t* IntOf(const std::map<std::string, XSetting>& s, const std::string& name) {
  auto it = s.find(name);
  return it == s.end() ? nullptr : std::get_if<int32_t>(&it->second);
}

// Commas go with the spaces, so "Noto Sans," left after its size is removed becomes "Noto Sans".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == ',')) s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ',')) s.remove_suffix(1);
  return s;
}

// The words a font description may carry after the family (style, variant, weight, stretch and
// gravity words).
bool StyleWord(std::string_view w) {
  static const std::array<std::string_view, 36> kWords = {
      "normal",     "roman",          "oblique",       "italic",        "small-caps",  "all-small-caps",
      "petite-caps", "all-petite-caps", "unicase",      "title-caps",    "thin",        "ultra-light",
      "ultralight", "extra-light",    "extralight",    "light",         "semi-light",  "semilight",
      "demi-light", "book",           "regular",       "medium",        "semi-bold",   "semibold",
      "demi-bold",  "demibold",       "bold",          "ultra-bold",    "ultrabold",   "extra-bold",
      "extrabold",  "heavy",          "black",         "ultra-heavy",   "condensed",   "expanded"};
  std::string l = Lower(w);
  return std::find(kWords.begin(), kWords.end(), l) != kWords.end();
}

bool SizeWord(std::string_view w) {
  // "11", "10.5" and "12px" pass as sizes; a bare "px" is empty after this and does not.
  if (w.ends_with("px")) w.remove_suffix(2);
  if (w.empty()) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

}  // namespace

std::string FontDescriptionFamily(std::string_view description) {
  std::string_view d = Trim(description);
  // Remove trailing words while they are a size or a style word; the family keeps at least one.
  for (;;) {
    // "Cantarell Bold 11" loses "11", then "Bold", and stops at "Cantarell" because no space is
    // left. Stopping there keeps a family whose single word is also a style word.
    size_t sp = d.find_last_of(" \t");
    if (sp == std::string_view::npos) break;
    std::string_view last = d.substr(sp + 1);
    if (!SizeWord(last) && !StyleWord(last)) break;
    d = Trim(d.substr(0, sp));
  }
  // A comma-separated list of families: the first one.
  if (size_t c = d.find(','); c != std::string_view::npos) d = Trim(d.substr(0, c));
  // A description that is nothing but a size names no family.
  if (SizeWord(d)) return {};
  return std::string(d);
}

platform::Preferences XSettingsPreferences(const std::map<std::string, XSetting>& s,
                                           std::optional<std::string_view> themeOverride) {
  platform::Preferences p;
  // An absent setting leaves the record's default.
  if (const int32_t* anim = IntOf(s, "Gtk/EnableAnimations")) p.ReduceMotion = *anim == 0;
  std::string theme;
  if (themeOverride) {
    // The part after a colon names a variant and is cut off; without a colon, find gives npos and
    // the whole text stays. An override that is set but empty still hides the published theme
    // name.
    theme = std::string(themeOverride->substr(0, themeOverride->find(':')));
  } else if (const std::string* name = TextOf(s, "Net/ThemeName")) {
    theme = *name;
  }
  std::string lower = Lower(theme);
  p.HighContrast = lower.starts_with("highcontrast") || lower.starts_with("contrasthigh");
  p.TextScale = 0;
  // 147456 / 1024 is 144 dpi, and 144 / 96 gives 1.5. Zero or negative values keep the 0 set
  // above.
  if (const int32_t* dpi = IntOf(s, "Xft/DPI"); dpi && *dpi > 0) p.TextScale = *dpi / 1024.0 / 96.0;
  return p;
}

std::string XSettingsUIFont(const std::map<std::string, XSetting>& s) {
  const std::string* name = TextOf(s, "Gtk/FontName");
  return name ? FontDescriptionFamily(*name) : std::string();
}

}  // namespace navo::sdl
