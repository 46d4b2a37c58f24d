/*
 * Maps SDL key codes, key positions and modifier bits to the platform layer's numbers. A key's
 * meaning is found by arithmetic on contiguous runs first and then in a table, while its position
 * is turned into a PC scan code that the platform's own lookup resolves. The numbers written here
 * have to agree with the platform's key numbering. The functions keep no state.
 */
#include "navo/internal/sdl/keys.h"

#include <SDL2/SDL_keycode.h>

#include "navo/internal/platform/scancode.h"

namespace navo::sdl {

namespace {

// Several codes may share one target, as Return and keypad Enter do.
struct Pair {
  SDL_Keycode from;
  platform::Key to;
};

// Keys outside the digit and letter runs; keypad keys give the key they stand for.
constexpr Pair kNamed[] = {
    {SDLK_RETURN, 1},        {SDLK_KP_ENTER, 1},      {SDLK_ESCAPE, 2},     {SDLK_BACKSPACE, 3},
    {SDLK_TAB, 4},           {SDLK_SPACE, 5},         {SDLK_DELETE, 6},     {SDLK_INSERT, 7},
    {SDLK_HOME, 8},          {SDLK_END, 9},           {SDLK_PAGEUP, 10},    {SDLK_PAGEDOWN, 11},
    {SDLK_LEFT, 12},         {SDLK_RIGHT, 13},        {SDLK_UP, 14},        {SDLK_DOWN, 15},
    {SDLK_MINUS, 28},        {SDLK_KP_MINUS, 28},     {SDLK_EQUALS, 29},    {SDLK_COMMA, 30},
    {SDLK_PERIOD, 31},       {SDLK_KP_PERIOD, 31},    {SDLK_SLASH, 32},     {SDLK_KP_DIVIDE, 32},
    {SDLK_SEMICOLON, 33},    {SDLK_QUOTE, 34},        {SDLK_LEFTBRACKET, 35}, {SDLK_RIGHTBRACKET, 36},
    {SDLK_BACKSLASH, 37},    {SDLK_BACKQUOTE, 38},    {SDLK_APPLICATION, 39}, {SDLK_AC_BACK, 76},
    {SDLK_AC_FORWARD, 77},
};

// USB usage of a position → its PC set-1 scan code (0 when not in the table's rows).
uint32_t SetOne(SDL_Scancode s) {
  // Letters a..z in USB order (SDL_SCANCODE_A = 4 .. SDL_SCANCODE_Z = 29).
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The Q position is 20, so index 16 gives 0x10.
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return kLetters[s - SDL_SCANCODE_A];
  // 1..9 then 0 (SDL_SCANCODE_1 = 30 .. SDL_SCANCODE_0 = 39) are 0x02..0x0B.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return 0x02 + (s - SDL_SCANCODE_1);
  switch (s) {
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    // Positions such as Space, the function keys and the keypad end here.
    default: return 0;
  }
}

}  // namespace

platform::Key KeyForKeycode(SDL_Keycode k) {
  // SDL letter codes are the lower-case characters whether or not Shift is held, so one run is
  // enough: c gives 52.
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<platform::Key>(50 + (k - SDLK_a));
  // 0 to 9 become 40 to 49, directly below the letters.
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<platform::Key>(40 + (k - SDLK_0));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<platform::Key>(41 + (k - SDLK_KP_1));
  // SDL places keypad 0 after keypad 9, so it cannot join the run above, which starts at 41 for
  // keypad 1.
  if (k == SDLK_KP_0) return 40;
  // F1 to F12 fill 16 to 27, the gap between Down (15) and Minus (28) in the table.
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<platform::Key>(16 + (k - SDLK_F1));
  for (const Pair& p : kNamed) {
    if (p.from == k) return p.to;
  }
  return 0;
}

platform::Key PhysicalKeyForScancode(SDL_Scancode s) { return platform::KeyForScancode(SetOne(s)); }

// Each SDL mask covers the left and right key, so the side is lost. Lock states such as Caps Lock
// are left out.
platform::Modifiers ModifiersOf(Uint16 mod) {
  platform::Modifiers m = 0;
  if (mod & KMOD_SHIFT) m |= platform::kModShift;
  if (mod & KMOD_CTRL) m |= platform::kModCtrl;
  if (mod & KMOD_ALT) m |= platform::kModAlt;
  if (mod & KMOD_GUI) m |= platform::kModSuper;
  return m;
}

// SDLK_MODE counts as a modifier key although ModifiersOf has no bit for it, so its events report
// the other modifiers held.
bool IsModifierKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace navo::sdl
