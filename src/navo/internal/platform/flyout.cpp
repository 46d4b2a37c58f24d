#include "navo/internal/platform/flyout.h"

#include <algorithm>

namespace navo::platform {

FlyoutGravities Flyout::Gravities() const {
  int a = static_cast<int>(Align) - 1;
  switch (Side) {
    case Side::Above:
      return {{a, -1}, {a, +1}, 0, -Gap};
    case Side::Right:
      return {{+1, a}, {-1, a}, Gap, 0};
    case Side::Left:
      return {{-1, a}, {+1, a}, -Gap, 0};
    case Side::Below:
    default:  // unknown sides open below
      return {{a, +1}, {a, -1}, 0, Gap};
  }
}

AxisPlacement FlipPosition(int s, int l, int p, int n, int w, int ga, int gf, int g) {
  // Integer arithmetic; divisions by 2 truncate towards zero as the placement rules expect.
  int pos = p + (n * (ga + 1)) / 2 + g - (w * (gf + 1)) / 2;
  if (s <= pos && pos + w <= s + l) return {pos, false};
  int alt = p + (n * (1 - ga)) / 2 - g - ((1 - gf) * w) / 2;
  if (s <= alt && alt + w <= s + l) return {alt, true};
  return {pos, false};
}

Placement Flyout::Place(platform::Rect anchor, Size size, platform::Rect work) const {
  FlyoutGravities gr = Gravities();
  AxisPlacement x = FlipPosition(work.X, work.Width, anchor.X, anchor.Width, size.Width, gr.Anchor.X,
                                 gr.Flyout.X, gr.OffsetX);
  AxisPlacement y = FlipPosition(work.Y, work.Height, anchor.Y, anchor.Height, size.Height, gr.Anchor.Y,
                                 gr.Flyout.Y, gr.OffsetY);
  // Slide into the work area, then shrink to what is left of it.
  int right = work.X + work.Width, bottom = work.Y + work.Height;
  int px = x.Pos, py = y.Pos;
  if (px + size.Width > right) px = right - size.Width;
  if (px < work.X) px = work.X;
  if (py + size.Height > bottom) py = bottom - size.Height;
  if (py < work.Y) py = work.Y;
  int w = std::min(size.Width, right - px);
  int h = std::min(size.Height, bottom - py);
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  return {{px, py, w, h}, x.Flipped, y.Flipped};
}

}  // namespace navo::platform
