// Indicators: the progress bar (determinate or sliding), the spinner of twelve fading spokes,
// and the disclosure chevron path the outline turns.
#include <chrono>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

namespace {

int64_t epochMillis(Time t) {
  // Callers take this count modulo their cycle length, so the animations follow the clock and
  // store no progress of their own.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// (px, py) turned clockwise by degrees about (cx, cy).
Point turn(float px, float py, float cx, float cy, float degrees) {
  double a = degrees * M_PI / 180.0;
  double dx = px - cx, dy = py - cy;
  return {static_cast<float>(cx + dx * std::cos(a) - dy * std::sin(a)),
          static_cast<float>(cy + dx * std::sin(a) + dy * std::cos(a))};
}

}  // namespace

// Caps the value at 1 so the fill can't pass the track, but sets no lower bound: the caller must
// rule out negative values first. A value of 0.25 on a track at x 10, 200 wide, gives width 50,
// starting at 10, or at 160 from the right.
std::pair<float, float> progressFill(double value, float x, float w, bool fromRight) {
  float f = static_cast<float>(std::min(value, 1.0));
  float fw = f * w;
  return {fromRight ? x + w - fw : x, fw};
}

// Returns the leading spoke, 0 to 11, and the milliseconds until the next one leads. The second
// modulo keeps t in 0 to 899 even for negative times. For ms 1000, t is 100, the spoke is 1 and
// the wait is 150 - 100 = 50.
std::pair<int, int64_t> spinnerStep(int64_t ms) {
  int64_t t = ((ms % 900) + 900) % 900;
  int a = static_cast<int>(t * 12 / 900);
  return {a, (a * 900 + 900) / 12 - t};
}

Element Progress(Context& c, double value) {
  Element e = Box(c);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Theme* th = c.Theme();
  Theme t = th != nullptr ? *th : Theme{};
  float r = t.Space(0.75f);
  float radii[4] = {r, r, r, r};
  n->Height(t.Space(1.5f))->Radius(radii, 4)->Background(t.Border)->Clip()->Role(RoleProgress);
  n->Range(0, 1, value);
  // The direction is read at paint time, after the caller's setters.
  auto fromRightAt = std::make_shared<bool>(false);
  // Both closures share ownership of the flag because they run after Progress has returned.
  // Right-to-left layout and a reversed element cancel each other out.
  n->rareMut().styleFn = [fromRightAt](Node* m) { *fromRightAt = m->rtl() != m->reverse; };
  Color accent = t.Accent;
  n->rareMut().paintFn = [value, fromRightAt, accent, r](Painter& p, Rect box) {
    bool fromRight = *fromRightAt;
    // A negative value selects the sliding bar, and so does NaN, since the comparison fails for
    // it.
    if (value >= 0) {
      auto [x, w] = progressFill(value, box.X, box.W, fromRight);
      p.Fill(Rect{x, box.Y, w, box.H}, accent, r);
      return;
    }
    // Sliding: the segment crosses the track once every 1.4 s.
    p.AnimationFrame();
    double phase = static_cast<double>(epochMillis(p.Now()) % 1400) / 1400.0;
    // The offset runs over the track plus the segment, so the segment starts wholly outside one
    // edge and leaves past the other. On a track 100 wide, s is 30; at phase 0.5 the offset is 65
    // and the segment starts 35 in, whichever way it moves.
    float s = 0.3f * box.W;
    float o = static_cast<float>((box.W + s) * phase);
    float x = fromRight ? box.X + box.W - o : box.X - s + o;
    p.pushClip(box, {r, r, r, r});
    p.Fill(Rect{x, box.Y, s, box.H}, accent, r);
    p.popClip();
  };
  return e;
}

Element Spinner(Context& c) {
  Element e = Box(c);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Theme* th = c.Theme();
  Theme t = th != nullptr ? *th : Theme{};
  float fs = t.FontSize > 0 ? t.FontSize : 14;
  n->Size(1.25f * fs, 1.25f * fs)->Shrink(0)->Role(RoleProgress)->TextColor(t.TextMuted)->Range(0, 1, -1);
  n->rareMut().widget = "Spinner";
  Color color = t.TextMuted;
  n->rareMut().paintFn = [color](Painter& p, Rect box) {
    auto [a, wait] = spinnerStep(epochMillis(p.Now()));
    p.After(std::chrono::milliseconds(wait));
    float cx = box.X + box.W / 2, cy = box.Y + box.H / 2;
    for (int i = 0; i < 12; i++) {
      // The leading spoke keeps full strength and each one behind it loses 0.85 / 12; adding 12
      // keeps the remainder from going negative. With a = 2 and i = 5, the spoke is 9 steps behind
      // and fades to about 0.36.
      double fade = 1 - static_cast<double>((a - i + 12) % 12) / 12 * 0.85;
      Color k = color;
      k.A = static_cast<uint8_t>(std::clamp(std::lround(255 * fade * color.A / 255.0), 0L, 255L));
      Point from = turn(cx, cy - 0.22f * box.W, cx, cy, static_cast<float>(i * 30));
      Point to = turn(cx, cy - 0.46f * box.W, cx, cy, static_cast<float>(i * 30));
      Point pts[2] = {from, to};
      p.strokePolyline(pts, 0.09f * box.W, k);
    }
  };
  return e;
}

// Replaces whatever out held. At 0 degrees the chevron points right, or left when rtl; the angle
// is mirrored too, so 90 degrees points down in both directions.
Path& disclosurePath(Path& out, bool rtl, float x, float y, float w, float h, float degrees) {
  float cx = x + w / 2, cy = y + h / 2, q = w / 8, g = rtl ? -1.0f : 1.0f;
  float deg = rtl ? -degrees : degrees;
  Point a = turn(cx - g * q, cy - 2 * q, cx, cy, deg);
  Point b = turn(cx + g * q, cy, cx, cy, deg);
  Point d = turn(cx - g * q, cy + 2 * q, cx, cy, deg);
  return out.Reset().MoveTo(a.X, a.Y).LineTo(b.X, b.Y).LineTo(d.X, d.Y);
}

}  // namespace navo::ui
