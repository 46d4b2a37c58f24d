#include "navo/ui/color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/strings.h"
#include "navo/ui/fatal.h"

namespace navo::ui {

uint8_t AlphaByte(float x) {
  if (x <= 0) return 0;
  if (x >= 1) return 255;
  return static_cast<uint8_t>(255.0f * x + 0.5f);
}

Color Color::Alpha(float f) const {
  if (f == 1) return *this;
  Color c = *this;
  c.A = AlphaByte(static_cast<float>(A) / 255.0f * f);
  return c;
}

namespace {

uint8_t mixByte(uint8_t a, uint8_t b, float w) {
  return static_cast<uint8_t>(static_cast<float>(a) * (1 - w) + static_cast<float>(b) * w + 0.5f);
}

float wideChannel(int16_t wide, uint8_t byte, bool has) {
  return has ? static_cast<float>(wide) / 8192.0f : static_cast<float>(byte) / 255.0f;
}

int16_t toFixed(float v) {
  float x = std::round(v * 8192.0f);
  x = std::clamp(x, -32768.0f, 32767.0f);
  return static_cast<int16_t>(x);
}

uint8_t inGamut(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

Color Color::Mix(Color other, float t) const {
  float w = std::clamp(t, 0.0f, 1.0f);
  if (std::isnan(t)) w = 0;
  Color out;
  out.A = mixByte(A, other.A, w);
  if (!HasWide() && !other.HasWide()) {
    out.R = mixByte(R, other.R, w);
    out.G = mixByte(G, other.G, w);
    out.B = mixByte(B, other.B, w);
    return out;
  }
  // Wide mixing: both colours in extended-range sRGB encoding, mixed linearly in that encoding.
  bool ha = HasWide(), hb = other.HasWide();
  float r = wideChannel(wide.r, R, ha) * (1 - w) + wideChannel(other.wide.r, other.R, hb) * w;
  float g = wideChannel(wide.g, G, ha) * (1 - w) + wideChannel(other.wide.g, other.G, hb) * w;
  float b = wideChannel(wide.b, B, ha) * (1 - w) + wideChannel(other.wide.b, other.B, hb) * w;
  out.wide = {toFixed(r), toFixed(g), toFixed(b)};
  out.R = inGamut(r);
  out.G = inGamut(g);
  out.B = inGamut(b);
  return out;
}

Color Color::Over(Color below) const {
  Color c = Mix(below, 1 - static_cast<float>(A) / 255.0f);
  c.A = below.A;
  return c;
}

Color Color::Gray() const {
  auto l = static_cast<uint8_t>(0.2126f * static_cast<float>(R) + 0.7152f * static_cast<float>(G) +
                                0.0722f * static_cast<float>(B) + 0.5f);
  return Color{l, l, l, A, {}};
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

base::Result<Color> ParseHex(std::string_view in) {
  auto fail = [&] { return base::Fail(fmt::format("ui: invalid color {}", base::Quote(in))); };
  std::string_view s = in;
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  int d[8];
  size_t n = s.size();
  for (size_t i = 0; i < n && i < 8; i++) {
    d[i] = hexDigit(s[i]);
    if (d[i] < 0) return fail();
  }
  Color c;
  switch (n) {
    case 3:
    case 4:
      c.R = static_cast<uint8_t>(d[0] * 17);
      c.G = static_cast<uint8_t>(d[1] * 17);
      c.B = static_cast<uint8_t>(d[2] * 17);
      c.A = n == 4 ? static_cast<uint8_t>(d[3] * 17) : 255;
      return c;
    case 6:
    case 8:
      c.R = static_cast<uint8_t>(d[0] * 16 + d[1]);
      c.G = static_cast<uint8_t>(d[2] * 16 + d[3]);
      c.B = static_cast<uint8_t>(d[4] * 16 + d[5]);
      c.A = n == 8 ? static_cast<uint8_t>(d[6] * 16 + d[7]) : 255;
      return c;
    default:
      return fail();
  }
}

Color Hex(std::string_view s) {
  auto c = ParseHex(s);
  if (!c) Fatal(c.error().Message());
  return *c;
}

}  // namespace navo::ui
