// Key strokes, chords and accelerators.
#include <array>
#include <string>

#include "base/strings.h"
#include "oskel/keymap/keymap.h"

namespace oskel::keymap {
namespace {

using navo::ui::Key;
using navo::ui::Modifiers;

// The key names of keybindings files are the toolkit's key names in lower case.
std::string FileKeyName(Key key) { return base::ToLowerASCII(navo::ui::KeyName(key)); }

Key KeyByName(std::string_view name) {
  if (name.empty()) return Key::kNone;
  // The lower-case names are made once: a keybindings file asks for one per stroke.
  static const std::array<std::string, navo::ui::kMaxKey + 1> names = [] {
    std::array<std::string, navo::ui::kMaxKey + 1> out;
    for (uint16_t i = 1; i <= navo::ui::kMaxKey; ++i) out[i] = FileKeyName(static_cast<Key>(i));
    return out;
  }();
  for (uint16_t i = 1; i <= navo::ui::kMaxKey; ++i)
    if (names[i] == name) return static_cast<Key>(i);
  return Key::kNone;
}

bool ModifierByName(std::string_view name, Modifiers& out) {
  if (name == "shift") {
    out = Modifiers::kShift;
  } else if (name == "ctrl") {
    out = Modifiers::kCtrl;
  } else if (name == "alt" || name == "option") {
    out = Modifiers::kAlt;
  } else if (name == "cmd" || name == "win" || name == "meta" || name == "super") {
    out = Modifiers::kSuper;
  } else if (name == "cmdorctrl" || name == "commandorcontrol") {
    out = navo::ui::kPrimaryModifier;
  } else {
    return false;
  }
  return true;
}

std::string DisplayName(Key key) {
  auto code = static_cast<uint16_t>(key);
  if (code > navo::ui::kMaxKey || navo::ui::KeyName(key).empty()) return "?";
  if (key == Key::kEscape) return "Escape";
  if (key == Key::kSpace) return "Space";
  std::string out = FileKeyName(key);
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::string Stroke::Accel() const {
  std::string out;
  auto add = [&](std::string_view word) {
    if (!out.empty()) out += '+';
    out += word;
  };
  if (navo::ui::Has(Mods, Modifiers::kCtrl)) add("Ctrl");
  if (navo::ui::Has(Mods, Modifiers::kAlt)) add("Alt");
  if (navo::ui::Has(Mods, Modifiers::kShift)) add("Shift");
  if (navo::ui::Has(Mods, Modifiers::kSuper)) add("Cmd");
  add(DisplayName(Key));
  return out;
}

base::Result<Stroke> ParseStroke(std::string_view text) {
  std::string lower = base::ToLowerASCII(text);
  std::vector<std::string> parts = base::Split(lower, "+");
  // "ctrl++": the last two (empty) parts name the key "+", which no key has.
  if (lower.size() >= 2 && lower.ends_with("++")) {
    parts.pop_back();
    parts.back().assign(1, '+');
  }
  Stroke stroke;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Modifiers m;
    if (!ModifierByName(parts[i], m)) return base::Failf("unknown modifier {}", base::Quote(parts[i]));
    stroke.Mods |= m;
  }
  const std::string& last = parts.back();
  stroke.Key = KeyByName(last);
  if (stroke.Key == Key::kNone) return base::Failf("unknown key {}", base::Quote(last));
  return stroke;
}

base::Result<std::vector<Stroke>> ParseKeys(std::string_view text) {
  std::vector<std::string> parts = base::Fields(base::ToLowerASCII(text));
  if (parts.empty()) return base::Fail("no key");
  std::vector<Stroke> strokes;
  strokes.reserve(parts.size());
  for (const std::string& p : parts) strokes.push_back(TRY(ParseStroke(p)));
  return strokes;
}

std::optional<Stroke> ParseAccel(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string s = base::ToLowerASCII(text);
  s = base::ReplaceAll(s, "command", "cmd");
  s = base::ReplaceAll(s, "control", "ctrl");
  auto stroke = ParseStroke(s);
  if (!stroke) return std::nullopt;
  return *stroke;
}

}  // namespace oskel::keymap
