// Keyboard accelerators as menu items and global hot keys name them ("CmdOrCtrl+Shift+X"):
// modifier names and one key name joined by plus signs, in any letter case. Parsing has no
// state besides a constant table of key names; every failure is an error value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace navo::accelerator {

// Modifier bits. This order differs from the toolkit's own modifier bits.
using Modifiers = uint8_t;
inline constexpr Modifiers kCmd = 1;    // Command, Windows or Super
inline constexpr Modifiers kCtrl = 2;   // Control
inline constexpr Modifiers kAlt = 4;    // Alt, Option, AltGr
inline constexpr Modifiers kShift = 8;  // Shift

struct Accelerator {
  Modifiers Mods = 0;
  std::string Key;  // the canonical key name: "x", "+", "F12", "Num7", "PageDown", ...

  // Whether any bit of m is set in Mods.
  bool Has(Modifiers m) const { return (Mods & m) != 0; }
  bool operator==(const Accelerator&) const = default;
};

// Parses an accelerator. platform names the operating system ("windows", "darwin", ...); it
// decides whether CmdOrCtrl means Command (darwin) or Control (every other platform).
base::Result<Accelerator> Parse(std::string_view accel, std::string_view platform);

}  // namespace navo::accelerator
