// Placement of flyout windows next to an anchor rectangle: the flyout opens on one side of the
// anchor, flips to the opposite side when only that side fits the work area, and otherwise
// slides (and at worst shrinks) into the work area.
#pragma once

#include <cstdint>
#include <memory>

#include "navo/internal/platform/platform.h"

namespace navo::platform {

class Tray;  // a notification-area icon (application contracts)

// The side of the anchor a flyout opens on.
enum class Side : uint8_t { Below = 0, Above = 1, Right = 2, Left = 3 };
// Where along that side: start (left or top edges aligned), centre, end.
enum class Align : uint8_t { Start = 0, Center = 1, End = 2 };

// A point of a rectangle along each axis: -1 start, 0 centre, +1 end.
struct Gravity {
  int X = 0, Y = 0;
  bool operator==(const Gravity&) const = default;
};

struct Placement {
  platform::Rect Rect;
  bool FlippedX = false, FlippedY = false;
  bool operator==(const Placement&) const = default;
};

struct FlyoutGravities {
  Gravity Anchor, Flyout;
  int OffsetX = 0, OffsetY = 0;
  bool operator==(const FlyoutGravities&) const = default;
};

// A flyout window's placement request.
struct Flyout {
  platform::Rect Anchor;         // in the coordinates the caller places in
  std::shared_ptr<platform::Tray> Tray;  // anchor to this tray icon instead, when set
  platform::Side Side = platform::Side::Below;
  platform::Align Align = platform::Align::Start;
  int Gap = 0;                // distance between anchor and flyout
  bool Focusable = false;     // the flyout takes the keyboard focus
  bool Popover = false;       // the flyout behaves as a popover of its parent

  // The anchor's point and the flyout's point that meet, and the offset between them.
  FlyoutGravities Gravities() const;
  // The flyout's rectangle of the given size next to `anchor` inside `work`, and whether it was
  // flipped along each axis. Always at least 1 x 1.
  Placement Place(platform::Rect anchor, Size size, platform::Rect work) const;
};

// One axis of Place: the flyout's start, and whether it flipped to the other side.
struct AxisPlacement {
  int Pos = 0;
  bool Flipped = false;
  bool operator==(const AxisPlacement&) const = default;
};
// Work area from s of length l; anchor from p of length n; flyout length w; anchor and flyout
// gravities ga, gf; gap g.
AxisPlacement FlipPosition(int s, int l, int p, int n, int w, int ga, int gf, int g);

}  // namespace navo::platform
