// The raw input event handed to an element's input callback.
#pragma once

#include <chrono>
#include <cstdint>

#include "navo/ui/input/keys.h"

namespace navo::ui {

// The kinds of raw input event; kind 9 is a scroll.
enum class InputKind : uint8_t {
  kPointerDown = 0,
  kPointerUp = 1,
  kPointerMove = 2,
  kPointerEnter = 3,
  kPointerLeave = 4,
  kKeyDown = 5,
  kKeyUp = 6,
  kText = 7,
  kFocus = 8,
  kScroll = 9,
};

struct InputEvent {
  InputKind Kind = InputKind::kPointerDown;
  float X = 0, Y = 0;    // pointer position in the element's local coordinates
  float DX = 0, DY = 0;  // scroll vector in the element's local direction (kind 9)
  int Button = 0;
  Key KeyCode = Key::kNone;
  Modifiers Mods = Modifiers::kNone;
  std::chrono::system_clock::time_point Time;
};

}  // namespace navo::ui
