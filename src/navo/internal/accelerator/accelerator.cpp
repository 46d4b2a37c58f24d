#include "navo/internal/accelerator/accelerator.h"

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/unicode.h"

namespace navo::accelerator {
namespace {

// Lower-case alias → canonical key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kKeyNames{{
    {"plus", "+"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"ins", "Insert"},
    {"return", "Enter"},
    {"enter", "Enter"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"volumeup", "VolumeUp"},
    {"volumedown", "VolumeDown"},
    {"volumemute", "VolumeMute"},
    {"medianexttrack", "MediaNextTrack"},
    {"mediaprevioustrack", "MediaPreviousTrack"},
    {"mediastop", "MediaStop"},
    {"mediaplaypause", "MediaPlayPause"},
    {"printscreen", "PrintScreen"},
    {"numdec", "NumDec"},
    {"numadd", "NumAdd"},
    {"numsub", "NumSub"},
    {"nummult", "NumMult"},
    {"numdiv", "NumDiv"},
}};

// Splits at every '+'; a string ending in "++" (or the string "+") names the plus key last.
std::vector<std::string> splitParts(std::string_view s) {
  if (s == "+") return {"+"};
  std::vector<std::string> parts = base::Split(s, "+");
  if (s.size() >= 2 && s.ends_with("++")) {
    parts.pop_back();
    parts.pop_back();
    parts.push_back("+");
  }
  return parts;
}

// The bits of a modifier name, or nullopt when the piece names none.
std::optional<Modifiers> modifier(std::string_view piece, std::string_view platform) {
  std::string p = base::unicode::ToLower(piece);
  if (p == "cmd" || p == "command" || p == "win" || p == "meta" || p == "super") return kCmd;
  if (p == "ctrl" || p == "control") return kCtrl;
  if (p == "alt" || p == "altgr" || p == "option") return kAlt;
  if (p == "shift") return kShift;
  if (p == "cmdorctrl" || p == "commandorcontrol") return platform == "darwin" ? kCmd : kCtrl;
  return std::nullopt;
}

base::Result<std::string> parseKey(std::string_view piece) {
  base::Decoded d = base::DecodeRune(piece);
  if (!piece.empty() && static_cast<size_t>(d.size) == piece.size()) {
    return base::EncodeRune(base::unicode::ToLower(d.rune));
  }
  std::string lower = base::unicode::ToLower(piece);
  for (const auto& [alias, key] : kKeyNames) {
    if (alias == lower) return std::string(key);
  }
  if (lower.size() > 1 && lower[0] == 'f') {
    std::string_view rest = std::string_view(lower).substr(1);
    int64_t n = 0;
    if (base::ParseInt(rest, n) && n >= 1 && n <= 24 && fmt::format("{}", n) == rest) {
      return fmt::format("F{}", n);
    }
  }
  if (lower.size() == 4 && lower.starts_with("num") && lower[3] >= '0' && lower[3] <= '9') {
    return std::string("Num") + lower[3];
  }
  return base::Failf("unknown key {}", base::Quote(piece));
}

}  // namespace

base::Result<Accelerator> Parse(std::string_view accel, std::string_view platform) {
  if (base::TrimSpace(accel).empty()) return base::Fail("accelerator: empty accelerator");
  std::vector<std::string> parts = splitParts(accel);
  Accelerator out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view piece = base::TrimSpace(parts[i]);
    if (piece.empty()) return base::Failf("accelerator: invalid accelerator {}", base::Quote(accel));
    if (i + 1 < parts.size()) {
      std::optional<Modifiers> m = modifier(piece, platform);
      if (!m) {
        return base::Failf("accelerator: unknown modifier {} in {}", base::Quote(piece), base::Quote(accel));
      }
      out.Mods |= *m;
      continue;
    }
    base::Result<std::string> key = parseKey(piece);
    if (!key) {
      return base::Failw(key.error(), "accelerator: {} in {}", key.error().Message(), base::Quote(accel));
    }
    out.Key = std::move(*key);
  }
  return out;
}

}  // namespace navo::accelerator
