// Keyboard translation from SDL to the toolkit: keys by their meaning from SDL key codes,
// physical keys from scan codes (the US-keyboard position), and modifier bits.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include "navo/internal/platform/platform.h"

namespace navo::sdl {

// The toolkit key of an SDL key code (the key's meaning in the current layout); 0 when the
// toolkit has no such key.
platform::Key KeyForKeycode(SDL_Keycode k);
// The toolkit key at the position of an SDL (USB) scan code on a US keyboard, through the PC
// set-1 code of that position; 0 outside the digit and letter rows.
platform::Key PhysicalKeyForScancode(SDL_Scancode s);
// Shift 1, Ctrl 2, Alt 4, Super 8.
platform::Modifiers ModifiersOf(Uint16 mod);
// Whether the key is a modifier key (Shift, Ctrl, Alt, Super, AltGr), which gives a
// modifier-change event rather than a key event.
bool IsModifierKey(SDL_Keycode k);

}  // namespace navo::sdl
