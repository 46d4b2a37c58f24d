// The raw input event handed to an element's input callback (HandleInput, and HandleKeyFirst
// for key-down events). The engine fills X, Y and Time when it delivers the event and turns the
// scroll amounts into the element's local direction.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "navo/ui/input/keys.h"

namespace navo::ui {

// The kinds of raw input event, with the fields the engine fills for each.
enum class InputKind : uint8_t {
  kNone = 0,
  kKeyDown = 1,      // Key, PhysicalKey, Mods, Repeat
  kKeyUp = 2,        // Key, PhysicalKey, Mods
  kText = 3,         // Text, Caret
  kComposition = 4,  // Text, Caret (input-method composition)
  kEditCommand = 5,  // Text = the command name
  kPointerDown = 6,  // Button, Mods, Clicks
  kPointerUp = 7,    // Button, Mods, Clicks; also a cancelled press
  kPointerMove = 8,  // Button (the pressed one, or -1 while nothing is pressed), Mods
  kScroll = 9,       // DX, DY, Mods, Precise
  kSelectRange = 10, // Start, End, Time (assistive technology)
};

struct InputEvent {
  InputKind Kind = InputKind::kNone;
  ui::Key Key = ui::Key::kNone;
  ui::Key PhysicalKey = ui::Key::kNone;  // the key by its position on the keyboard
  Modifiers Mods = Modifiers::kNone;
  bool Repeat = false;  // an automatic key repeat
  std::string Text;
  int Caret = 0;
  float X = 0, Y = 0;  // the pointer in the element's local coordinates
  int Button = 0;      // 0 primary, 1 secondary, 2 middle, -1 none
  int Clicks = 0;      // the click count of a press
  float DX = 0, DY = 0;  // scroll amounts in the element's local direction
  bool Precise = false;  // the amounts come from a precise device such as a touchpad
  int Start = 0, End = 0;
  std::chrono::system_clock::time_point Time;
};

}  // namespace navo::ui
