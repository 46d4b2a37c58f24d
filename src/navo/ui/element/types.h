// Small value types of the toolkit's public interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navo/ui/motion/channel.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

class Context;
struct Engine;
struct HandleState;
struct RefState;
struct ScrollGlide;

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

// How a grid track is sized: by its content, fixed (v layout units) or a fraction (v) of the
// leftover space.
enum class TrackKind : uint8_t { Auto = 0, Fixed = 1, Fraction = 2 };

// One grid track size.
struct Track {
  TrackKind kind = TrackKind::Auto;
  float v = 0;
  bool operator==(const Track&) const = default;
};
inline Track AutoTrack() { return Track{}; }
inline Track Fixed(float v) { return Track{TrackKind::Fixed, v}; }
inline Track Fr(float v) { return Track{TrackKind::Fraction, v > 0 ? v : 0}; }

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

// The pointer in an element's coordinates, and whether it is inside the window and the element.
struct PointerAt {
  float X = 0, Y = 0;
  bool Inside = false;
  bool operator==(const PointerAt&) const = default;
};
// The movement of a held press since the last build pass, in the element's coordinates.
struct DragDelta {
  float DX = 0, DY = 0;
  bool Held = false;
  bool operator==(const DragDelta&) const = default;
};
// A window point in an element's coordinates; OK false when its transform cannot be inverted.
struct LocalPoint {
  float X = 0, Y = 0;
  bool OK = false;
  bool operator==(const LocalPoint&) const = default;
};
// A velocity in units per second.
struct Velocity {
  float VX = 0, VY = 0;
  bool operator==(const Velocity&) const = default;
};
// The velocity at which a press was released, in the pass that sees the release.
struct DragRelease {
  float VX = 0, VY = 0;
  bool Ended = false;
  bool operator==(const DragRelease&) const = default;
};

// One colour stop of a gradient, at a fraction of the gradient line.
struct GradientStop {
  ui::Color Color;
  float At = 0;
  bool operator==(const GradientStop&) const = default;
};

// A linear gradient from From to To, or through Stops when there are any. Angle in degrees
// (0 points up, 90 to the right); Start and End are fractions of the gradient line; Oklab
// interpolates in the Oklab colour space.
struct LinearGradient {
  ui::Color From, To;
  float Angle = 0, Start = 0, End = 0;
  bool Oklab = false;
  std::vector<GradientStop> Stops;
  bool operator==(const LinearGradient&) const = default;
};

// A conic gradient around Center (fractions of the box; the zero point means the middle).
struct ConicGradient {
  std::vector<GradientStop> Stops;
  Point Center;
  float Angle = 0;
  bool Oklab = false;
  bool operator==(const ConicGradient&) const = default;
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

// The cursor an element asks for, as elements and states keep it: none, or a cursor (stored as
// its value plus one, so that a zeroed record asks for none).
enum class CursorChoice : uint8_t { None = 0 };
constexpr CursorChoice Choose(Cursor c) { return static_cast<CursorChoice>(c + 1); }
// The cursor of a choice other than None.
constexpr Cursor ChosenCursor(CursorChoice c) { return static_cast<Cursor>(static_cast<uint8_t>(c) - 1); }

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

// A stable reference to an element across passes, frames and windows. Bind it to the element
// each time the element is built (Element::Bind); it keeps one binding per window, which
// remembers the element's id between frames. Copies made after the first use share the
// bindings. UI thread only.
class Handle {
 public:
  // Asks for the focus on the bound element; applied in the next build pass that builds it.
  // Without a Context the handle must be bound in at most one open window; when it is bound in
  // none yet, the first binding made later takes the request.
  void Focus();
  void Focus(Context& c);
  void RequestFocus() { Focus(); }
  void RequestFocus(Context& c) { Focus(c); }
  // Drops a waiting focus request (in every window without a Context).
  void CancelFocus();
  void CancelFocus(Context& c);
  // Whether the bound element holds the focus while the window has the system focus.
  bool Focused(Context& c) const;
  // Whether the focus lies on the bound element or below it.
  bool FocusWithin(Context& c) const;
  // The bound element's box as placed by the last layout, in window coordinates.
  Rect Bounds(Context& c) const;
  // Runs fn after the pass when the shortcut fires while the focus is inside the bound element.
  void OnShortcut(Context& c, Modifiers mods, Key key, std::function<void()> fn);

  // Internal: the binding in the engine's window, made (with the handle's shared state) when
  // create is set; null otherwise when there is none.
  RefState* binding(Engine* rt, bool create);
  RefState* binding(Engine* rt) const;

  std::shared_ptr<HandleState> hs;
};

// The application's handle on a scrolling element: the element's Handle, offsets (read and
// written by the application, adopted by the next layout) and the scrollable range published by
// every layout.
struct ScrollState : Handle {
  float X = 0, Y = 0;
  float MaxX = 0, MaxY = 0;

  // Glides to (x, y), clamped to the range of the next layout, with anim (the default spring
  // when zero); reduced motion and instant frames jump there. Wheel or keyboard scrolling ends it.
  void ScrollTo(float x, float y, Animation anim = {});
  // A glide is running.
  bool Scrolling() const { return glide != nullptr; }

  // Internal: the running glide (motion/scroll_glide.cpp).
  std::shared_ptr<ScrollGlide> glide;
};

}  // namespace navo::ui
