// Box-drawing lines, block elements and powerline triangles (see box.h). All
// geometry is in device pixels and each cell's edges are rounded independently
// from the same grid positions, so neighbouring cells meet without gaps or
// overlaps.
#include "navo/plugins/terminal/box.h"

#include <algorithm>
#include <cmath>

namespace navo::plugins::terminal {

namespace {

// U+2500..U+257F, generated from the Unicode character names by
// tools/unicode/gen_box_arms.py.
constexpr std::string_view kArms[128] = {
#include "navo/plugins/terminal/box_arms.inc"
};

// Quadrants of U+2596..U+259F: top-left, top-right, bottom-left, bottom-right.
constexpr std::string_view kQuadrants[10] = {"0010", "0001", "1000", "1011", "1001",
                                             "1110", "1101", "0100", "0110", "0111"};

// Round half away from zero.
float rnd(float v) { return std::round(v); }

// Takes a rectangle as left, top, right and bottom edges in device pixels and passes position and
// size to the painter in units of s pixels. With s = 2, the edges 10, 20, 30, 24 become position
// 5, 10 and size 10 by 2. Empty or inverted rectangles are skipped, so callers need not check.
struct Filler {
  ui::Painter& p;
  float s;
  ui::Color c;
  void operator()(float a, float b, float cc, float d) const {
    if (a < cc && b < d) p.Fill({a / s, b / s, (cc - a) / s, (d - b) / s}, c, 0);
  }
};

// Draws each arm from its cell edge to the centre, where its end depends on what it meets. The
// digits of a stand for up, right, down and left: 0 is no arm, 1 light, 2 heavy and 3 double.
void drawArms(const Filler& fill, float x0, float y0, float x1, float y1, float cx, float cy, float t,
              std::string_view a) {
  int up = a[0] - '0', right = a[1] - '0', down = a[2] - '0', left = a[3] - '0';
  // Full width of a stroke: t for light, 2t for heavy, 3t for double (two lines and a gap of t
  // each). An absent arm also counts as t, so hw and vw are never below t.
  auto W = [t](int w) { return w == 2 ? 2 * t : w == 3 ? 3 * t : t; };
  float hw = std::max(W(left), W(right)), vw = std::max(W(up), W(down));
  bool vDouble = up == 3 || down == 3, hDouble = left == 3 || right == 3;
  // Light and heavy arms reach across the crossing stroke, or stop at the
  // nearer line of a double crossing line.
  if (up == 1 || up == 2) {
    // With t = 1 and cy = 10.5, an up arm meeting a light horizontal ends at 11, its far edge.
    // Over a double horizontal with no down arm it ends at 10, the lower edge of the upper line,
    // and leaves the gap open.
    float end = hDouble && down == 0 ? cy - t / 2 : cy + hw / 2;
    fill(cx - W(up) / 2, y0, cx + W(up) / 2, end);
  }
  if (down == 1 || down == 2) {
    float start = hDouble && up == 0 ? cy + t / 2 : cy - hw / 2;
    fill(cx - W(down) / 2, start, cx + W(down) / 2, y1);
  }
  if (left == 1 || left == 2) {
    float end = vDouble && right == 0 ? cx - t / 2 : cx + vw / 2;
    fill(x0, cy - W(left) / 2, end, cy + W(left) / 2);
  }
  if (right == 1 || right == 2) {
    float start = vDouble && left == 0 ? cx + t / 2 : cx - vw / 2;
    fill(start, cy - W(right) / 2, x1, cy + W(right) / 2);
  }
  // The two lines of a double stroke lie at -t and +t from the centre. For each, side is the arm
  // that leaves on that line's own side and so decides whether the line is interrupted.
  for (int sigma : {-1, 1}) {
    if (vDouble) {
      float lx = cx + static_cast<float>(sigma) * t;
      int side = sigma < 0 ? left : right;
      if (up == 3 && down == 3 && side != 3) {
        fill(lx - t / 2, y0, lx + t / 2, y1);
      } else {
        if (up == 3) {
          // A line with a double arm on its side stops at the nearer crossing line (inner corner);
          // otherwise it runs to the far edge of a double crossing (outer corner) or of a single
          // one.
          float end = side == 3 ? cy - t / 2 : hDouble ? cy + 1.5f * t : cy + t / 2;
          fill(lx - t / 2, y0, lx + t / 2, end);
        }
        if (down == 3) {
          // With right and down double, the left line starts at cy - 1.5t as the outer corner and
          // the right line at cy + t/2 as the inner one, so the gap stays clear round the bend.
          float start = side == 3 ? cy + t / 2 : hDouble ? cy - 1.5f * t : cy - t / 2;
          fill(lx - t / 2, start, lx + t / 2, y1);
        }
      }
    }
    if (hDouble) {
      float ly = cy + static_cast<float>(sigma) * t;
      // The same rules with the axes swapped: the upper line looks at the up arm, the lower line
      // at the down arm.
      int side = sigma < 0 ? up : down;
      if (left == 3 && right == 3 && side != 3) {
        fill(x0, ly - t / 2, x1, ly + t / 2);
      } else {
        if (left == 3) {
          float end = side == 3 ? cx - t / 2 : vDouble ? cx + 1.5f * t : cx + t / 2;
          fill(x0, ly - t / 2, end, ly + t / 2);
        }
        if (right == 3) {
          float start = side == 3 ? cx + t / 2 : vDouble ? cx - 1.5f * t : cx - t / 2;
          fill(start, ly - t / 2, x1, ly + t / 2);
        }
      }
    }
  }
}

void drawBlock(char32_t r, const Filler& fill, float x0, float y0, float W, float H) {
  float x1 = x0 + W, y1 = y0 + H;
  if (r == 0x2580) {
    fill(x0, y0, x1, y0 + rnd(H / 2));
  } else if (r >= 0x2581 && r <= 0x2588) {
    float k = static_cast<float>(r - 0x2580);
    // k eighths filled from the bottom: U+2583 has k = 3, so with H = 16 the top edge lies 10
    // pixels down and 6 are filled.
    fill(x0, y0 + rnd((1 - k / 8) * H), x1, y1);
  } else if (r >= 0x2589 && r <= 0x258F) {
    // Counts down as the code point rises: U+2589 is seven eighths wide, U+258F one eighth.
    float k = static_cast<float>(0x2590 - r);
    fill(x0, y0, x0 + rnd(W * k / 8), y1);
  } else if (r == 0x2590) {
    fill(x0 + rnd(W / 2), y0, x1, y1);
  } else if (r >= 0x2591 && r <= 0x2593) {
    float k = static_cast<float>(r - 0x2590);
    Filler shade = fill;
    // Shades are drawn as one quarter, half and three quarters of the colour's alpha: 255 becomes
    // 64, 128 and 191. The change is made on a copy of the filler.
    shade.c.A = static_cast<uint8_t>(std::clamp(rnd(255 * 0.25f * k * fill.c.A / 255), 0.0f, 255.0f));
    shade(x0, y0, x1, y1);
  } else if (r == 0x2594) {
    fill(x0, y0, x1, y0 + rnd(H / 8));
  } else if (r == 0x2595) {
    fill(x0 + rnd(0.875f * W), y0, x1, y1);
  } else if (r >= 0x2596 && r <= 0x259F) {
    std::string_view q = kQuadrants[r - 0x2596];
    // The middle is rounded as for the half blocks, so quadrants and halves in neighbouring cells
    // line up.
    float mx = x0 + rnd(W / 2), my = y0 + rnd(H / 2);
    if (q[0] == '1') fill(x0, y0, mx, my);
    if (q[1] == '1') fill(mx, y0, x1, my);
    if (q[2] == '1') fill(x0, my, mx, y1);
    if (q[3] == '1') fill(mx, my, x1, y1);
  }
}

}  // namespace

std::string_view arms(char32_t r) {
  if (r < 0x2500 || r > 0x257F) return {};
  return kArms[r - 0x2500];
}

bool drawn(char32_t r) {
  // The arcs and diagonals U+256D to U+2573 count as drawn whatever their table entry, since
  // drawBox strokes them as paths.
  if (r >= 0x2500 && r <= 0x257F) return !kArms[r - 0x2500].empty() || (r >= 0x256D && r <= 0x2573);
  return (r >= 0x2580 && r <= 0x259F) || (r >= 0xE0B0 && r <= 0xE0B3);
}

void drawBox(ui::Painter& p, char32_t r, float x, float y, float w, float h, float s, ui::Color c) {
  // The far edge is rounded from x + w, not from a rounded width. With w = 7 and s = 1.5, the
  // first cell covers pixels 0 to 11 and the next 11 to 21: the widths differ, but the edges meet.
  float x0 = rnd(x * s), y0 = rnd(y * s), x1 = rnd((x + w) * s), y1 = rnd((y + h) * s);
  float W = x1 - x0, H = y1 - y0;
  Filler fill{p, s, c};
  if (r >= 0x2580 && r <= 0x259F) {
    drawBlock(r, fill, x0, y0, W, H);
    return;
  }
  // Whole pixels and at least one, so lines do not vanish at small scales.
  float t = std::max(rnd(s), 1.0f);
  if (r >= 0xE0B0 && r <= 0xE0B3) {
    float mid = y0 + H / 2;
    bool right = r == 0xE0B0 || r == 0xE0B1;
    float tip = right ? x1 : x0, base = right ? x0 : x1;
    ui::Path path;
    path.MoveTo(base / s, y0 / s);
    path.LineTo(tip / s, mid / s);
    path.LineTo(base / s, y1 / s);
    if (r == 0xE0B0 || r == 0xE0B2) {
      // Only the filled triangles are closed; the outlined ones stay open at the base, so no
      // vertical line shows there.
      path.Close();
      p.FillPath(path, c);
    } else {
      p.StrokePath(path, t / s, c);
    }
    return;
  }
  // Places the centre so that a stroke of thickness t starts and ends on whole pixels: W = 9 or 10
  // with t = 1 both give x0 + 4.5, covering pixel 4.
  float cx = x0 + std::floor((W - t) / 2) + t / 2, cy = y0 + std::floor((H - t) / 2) + t / 2;
  if (r >= 0x256D && r <= 0x2573) {
    float rho = std::min(W, H) / 2;
    auto stroke = [&](const ui::Path& path) { p.StrokePath(path, t / s, c); };
    if (r <= 0x2570) {
      bool down = r == 0x256D || r == 0x256E;
      bool toRight = r == 0x256D || r == 0x2570;
      float ey = down ? y1 : y0, ry = down ? cy + rho : cy - rho;
      float rx = toRight ? cx + rho : cx - rho, ex = toRight ? x1 : x0;
      ui::Path path;
      path.MoveTo(cx / s, ey / s);
      path.LineTo(cx / s, ry / s);
      // The control point is the cell's centre, and the bend starts and ends rho away from it. The
      // straight pieces before and after reach the cell edges, where they meet the neighbours'
      // lines.
      path.QuadTo(cx / s, cy / s, rx / s, cy / s);
      path.LineTo(ex / s, cy / s);
      stroke(path);
      return;
    }
    // U+2573 satisfies this test and the next, so the cross is drawn as both diagonals.
    if (r == 0x2571 || r == 0x2573) {
      ui::Path path;
      path.MoveTo(x1 / s, y0 / s);
      path.LineTo(x0 / s, y1 / s);
      stroke(path);
    }
    if (r == 0x2572 || r == 0x2573) {
      ui::Path path;
      path.MoveTo(x0 / s, y0 / s);
      path.LineTo(x1 / s, y1 / s);
      stroke(path);
    }
    return;
  }
  std::string_view a = arms(r);
  // An empty table entry draws nothing, and the size check keeps drawArms from reading digits that
  // are not there.
  if (a.size() == 4) drawArms(fill, x0, y0, x1, y1, cx, cy, t, a);
}

}  // namespace navo::plugins::terminal
