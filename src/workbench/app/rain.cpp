/*
 * Paints the glyph rain from a clock-derived tick, so no cell survives between frames. drawRain
 * has advanceRain turn the paint time into a tick in rain_, then rainCells hashes each column
 * index into a speed, trail length, period and phase and returns the visible cells. The head gets
 * one colour, and trail cells fade with distance. While paused, rain_.step stays put, so repaints
 * show the same tick.
 */
#include "workbench/app/rain.h"

#include "navo/ui/paint/painter.h"
#include "workbench/app/application.h"

namespace pelko {

uint32_t mix(uint32_t x) {
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  x *= 0x297A2D39u;
  x ^= x >> 15;
  return x;
}

// The casts keep the low 32 bits, and the different multipliers make argument order matter: a
// column and a row of equal value do not cancel out.
uint32_t hash3(int64_t a, int64_t b, int64_t c) {
  return mix((static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u) ^
             (static_cast<uint32_t>(c) * 0xC2B2AE3Du));
}

const std::array<std::string_view, 66>& rainGlyphs() {
  // Built on the first call; the views point into static buffers, so they stay valid afterwards.
  static const std::array<std::string_view, 66> glyphs = [] {
    // UTF-8 of U+FF66..U+FF9D: EF BD A6..EF BD BF, then EF BE 80..EF BE 9D.
    static char bytes[56][4];
    std::array<std::string_view, 66> out{};
    for (int i = 0; i < 56; ++i) {
      uint32_t cp = 0xFF66 + i;
      bytes[i][0] = static_cast<char>(0xE0 | (cp >> 12));
      bytes[i][1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[i][2] = static_cast<char>(0x80 | (cp & 0x3F));
      out[i] = std::string_view(bytes[i], 3);
    }
    static const char digits[] = "0123456789";
    for (int d = 0; d < 10; ++d) out[56 + d] = std::string_view(digits + d, 1);
    return out;
  }();
  return glyphs;
}

bool advanceRain(RainState& state, bool paused, std::chrono::system_clock::time_point now) {
  state.moving = !paused;
  if (paused) return false;
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Ticks follow the clock, not the frame count, so a late frame skips ticks instead of slowing
  // the fall.
  state.step = ms / 70;
  return true;
}

std::vector<RainCell> rainCells(int64_t step, float left, float top, float width, float height) {
  std::vector<RainCell> out;
  // The extra column covers a partial one at the right edge: width 800 gives 51 columns, 16 apart.
  const int64_t columns = static_cast<int64_t>(width * 0.0625f) + 1;
  const int64_t rows = static_cast<int64_t>(height / 18);  // rows 0..rows are drawn
  const auto& glyphs = rainGlyphs();
  for (int64_t i = 0; i < columns; ++i) {
    const double speed = static_cast<double>(hash3(i, 1, 0) % 1000) / 1000 * 0.75 + 0.25;
    const uint32_t extra = hash3(i, 2, 0) % 18;
    const int n = static_cast<int>(extra) + 6;
    // Long enough for the tail to leave before the head wraps to the top: with rows 33 and extra
    // 10, n is 16 and the shortest period 50, so the last head row 49 puts the tail at 34, below
    // row 33.
    const int64_t period = rows + extra + hash3(i, 3, 0) % static_cast<uint32_t>(rows + 2) + 7;
    const uint32_t phase = hash3(i, 4, 0) % 997;
    const int64_t head = static_cast<int64_t>(static_cast<double>(step) * speed + phase) % period;
    for (int j = 0; j < n; ++j) {
      const int64_t r = head - j;
      if (r < 0 || r > rows) continue;
      const int64_t k = hash3(i, r, 5) % 12 + 4;
      // The head changes glyph every tick, a trail cell every k ticks: with k 4, steps 8 to 11
      // share t 2.
      const int64_t t = j == 0 ? step : step / k;
      out.push_back({left + 16.0f * static_cast<float>(i), top + 18.0f * static_cast<float>(r),
                     hash3(i, r, t) % static_cast<uint32_t>(glyphs.size()), j, n});
    }
  }
  return out;
}

uint8_t rainAlpha(uint8_t a, double f) {
  double v = a / 255.0 * f;
  if (v <= 0) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255 + 0.5);
}

navo::ui::Color rainHeadColor(navo::ui::Color text) {
  navo::ui::Color c = text.Mix(navo::ui::RGB(255, 255, 255), 0.55f);
  c.A = rainAlpha(c.A, 0.5);
  return c;
}

navo::ui::Color rainTrailColor(navo::ui::Color accent, int j, int n) {
  // j stops at n - 1, so the last cell stays faintly visible: an opaque accent with n 6 and j 5
  // gets alpha 11.
  accent.A = rainAlpha(accent.A, (1.0 - static_cast<double>(j) / n) * 0.26);
  return accent;
}

void Application::drawRain(navo::ui::Painter& p, bool paused, navo::ui::Rect r) {
  if (advanceRain(rain_, paused, p.Now())) p.After(std::chrono::milliseconds(70));
  const oskel::theme::Palette& pal = chrome_.palette();
  const navo::ui::Color head = rainHeadColor(pal.Text);
  const auto& glyphs = rainGlyphs();
  for (const RainCell& cell : rainCells(rain_.step, r.X, r.Y, r.W, r.H)) {
    p.Text(cell.x, cell.y, glyphs[cell.glyph], 13,
           cell.distance == 0 ? head : rainTrailColor(pal.Accent, cell.distance, cell.trail));
  }
}

}  // namespace pelko
