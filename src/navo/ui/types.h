// Small value types of the toolkit's public interface.
#pragma once

#include <cstdint>
#include <string>

#include "navo/ui/color.h"

namespace navo::ui {

// Alignment of flex and grid children, and of text.
enum Align : uint8_t {
  AlignStart = 0,
  AlignCenter = 1,
  AlignEnd = 2,
  AlignStretch = 3,
  AlignSpaceBetween = 4,
  AlignSpaceAround = 5,
  AlignSpaceEvenly = 6,
  AlignAuto = 7,  // not set
};

// A point of a box: 0..8 a 3 x 3 grid row by row; 9..14 follow the writing direction.
enum Anchor : uint8_t {
  AnchorTopLeft = 0,
  AnchorTop = 1,
  AnchorTopRight = 2,
  AnchorLeft = 3,
  AnchorCenter = 4,
  AnchorRight = 5,
  AnchorBottomLeft = 6,
  AnchorBottom = 7,
  AnchorBottomRight = 8,
  AnchorTopStart = 9,
  AnchorStart = 10,
  AnchorBottomStart = 11,
  AnchorTopEnd = 12,
  AnchorEnd = 13,
  AnchorBottomEnd = 14,
};

// The writing direction: 0 left to right, 1 right to left.
enum Direction : uint8_t { LeftToRight = 0, RightToLeft = 1 };
// "rtl" for 1, "ltr" for every other value.
inline std::string DirectionString(Direction d) { return d == RightToLeft ? "rtl" : "ltr"; }

// One grid track size: kind 0 auto, 1 fixed (v layout units), 2 fraction of the leftover.
struct Track {
  uint8_t kind = 0;
  float v = 0;
  bool operator==(const Track&) const = default;
};
inline Track AutoTrack() { return Track{}; }
inline Track Fixed(float v) { return Track{1, v}; }
inline Track Fr(float v) { return Track{2, v > 0 ? v : 0}; }

struct Rect {
  float X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const Rect&) const = default;
  // The right and bottom edges are outside.
  bool Contains(float x, float y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
};

struct Point {
  float X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// The band a window with a custom caption reserves at its top.
struct TitleBar {
  float Height = 0, Left = 0, Right = 0;
  bool operator==(const TitleBar&) const = default;
};

enum BorderStyle : uint8_t { BorderSolid = 0, BorderDashed = 1 };

// Pointer cursors; elements store the value plus one so that 0 means "not set".
enum Cursor : uint8_t {
  CursorDefault = 0,
  CursorPointer,
  CursorText,
  CursorMove,
  CursorGrab,
  CursorGrabbing,
  CursorNotAllowed,
  CursorResizeEW,
  CursorResizeNS,
  CursorResizeNESW,
  CursorResizeNWSE,
  CursorCrosshair,
  CursorWait,
  CursorProgress,
  CursorHelp,
  CursorNone,
};

// The toolkit's palette and metrics.
struct Theme {
  bool Dark = false;
  Color Background, Surface, SurfaceHover, SurfacePressed, Border, Text, TextMuted, Accent, AccentHover,
      AccentPressed, AccentText, Danger, Warning, Success, Selection, Focus, Inverse, InverseText, Scrollbar;
  float ScrollbarWidth = 0, Radius = 0, Spacing = 0, FontSize = 0;
  std::string Font;

  // n spacing units; 4 per unit when Spacing is not above zero.
  float Space(float n) const { return n * (Spacing > 0 ? Spacing : 4); }
};

// The application's handle on a scrolling element: offsets (read and written by the
// application, adopted by the next layout) and the scrollable range published by every layout.
struct ScrollState {
  float X = 0, Y = 0;
  float MaxX = 0, MaxY = 0;
};

}  // namespace navo::ui
