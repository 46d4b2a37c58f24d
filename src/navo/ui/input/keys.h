// Key codes and modifier bits of the toolkit. The platform's physical key codes use the same
// numbers, so a code can travel from a surface event to a shortcut table unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace navo::ui {

// A key by its meaning (16 bits). 0 is no key.
enum class Key : uint16_t {
  kNone = 0,
  kEnter = 1,
  kEscape = 2,
  kBackspace = 3,
  kTab = 4,
  kSpace = 5,
  kDelete = 6,
  kInsert = 7,
  kHome = 8,
  kEnd = 9,
  kPageUp = 10,
  kPageDown = 11,
  kLeft = 12,
  kRight = 13,
  kUp = 14,
  kDown = 15,
  kF1 = 16,
  kF2 = 17,
  kF3 = 18,
  kF4 = 19,
  kF5 = 20,
  kF6 = 21,
  kF7 = 22,
  kF8 = 23,
  kF9 = 24,
  kF10 = 25,
  kF11 = 26,
  kF12 = 27,
  kMinus = 28,
  kEqual = 29,
  kComma = 30,
  kPeriod = 31,
  kSlash = 32,
  kSemicolon = 33,
  kApostrophe = 34,
  kLeftBracket = 35,
  kRightBracket = 36,
  kBackslash = 37,
  kGrave = 38,
  kContextMenu = 39,
  k0 = 40,
  k1 = 41,
  k2 = 42,
  k3 = 43,
  k4 = 44,
  k5 = 45,
  k6 = 46,
  k7 = 47,
  k8 = 48,
  k9 = 49,
  kA = 50,
  kB = 51,
  kC = 52,
  kD = 53,
  kE = 54,
  kF = 55,
  kG = 56,
  kH = 57,
  kI = 58,
  kJ = 59,
  kK = 60,
  kL = 61,
  kM = 62,
  kN = 63,
  kO = 64,
  kP = 65,
  kQ = 66,
  kR = 67,
  kS = 68,
  kT = 69,
  kU = 70,
  kV = 71,
  kW = 72,
  kX = 73,
  kY = 74,
  kZ = 75,
  kBrowserBack = 76,
  kBrowserForward = 77,
};

// The highest key code in use.
inline constexpr uint16_t kMaxKey = 77;

// Function key n (1 ... 12), digit d (0 ... 9) and letter c ('a' ... 'z') as key codes.
constexpr Key FunctionKey(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }
constexpr Key DigitKey(int d) { return static_cast<Key>(static_cast<int>(Key::k0) + d); }
constexpr Key LetterKey(char c) { return static_cast<Key>(static_cast<int>(Key::kA) + (c - 'a')); }

// Modifier keys held with a key, a bit set (8 bits).
enum class Modifiers : uint8_t {
  kNone = 0,
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
  kSuper = 8,
};

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) { return a = a | b; }
// Whether every bit of `bits` is held in `mods`.
constexpr bool Has(Modifiers mods, Modifiers bits) { return (mods & bits) == bits; }

// The platform's primary modifier: Ctrl.
inline constexpr Modifiers kPrimaryModifier = Modifiers::kCtrl;

// The display name of a key for menu accelerators; empty for keys without one (0, the
// context-menu key, the browser keys and codes out of range).
constexpr std::string_view KeyName(Key k) {
  constexpr std::string_view kNames[] = {
      "",       "Enter", "Escape", "Backspace", "Tab",  "Space", "Delete", "Insert",
      "Home",   "End",   "PageUp", "PageDown",  "Left", "Right", "Up",     "Down",
      "F1",     "F2",    "F3",     "F4",        "F5",   "F6",    "F7",     "F8",
      "F9",     "F10",   "F11",    "F12",       "-",    "=",     ",",      ".",
      "/",      ";",     "'",      "[",         "]",    "\\",    "`",      "",
      "0",      "1",     "2",      "3",         "4",    "5",     "6",      "7",
      "8",      "9",     "a",      "b",         "c",    "d",     "e",      "f",
      "g",      "h",     "i",      "j",         "k",    "l",     "m",      "n",
      "o",      "p",     "q",      "r",         "s",    "t",     "u",      "v",
      "w",      "x",     "y",      "z",         "",     "",
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == kMaxKey + 1);
  auto i = static_cast<uint16_t>(k);
  return i <= kMaxKey ? kNames[i] : std::string_view();
}

}  // namespace navo::ui
