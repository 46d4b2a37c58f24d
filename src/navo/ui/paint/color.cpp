#include "navo/ui/paint/color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/strings.h"
#include "navo/internal/gamut/gamut.h"
#include "navo/ui/element/fatal.h"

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

}  // namespace

Color Color::Mix(Color other, float t) const {
  float w = std::clamp(t, 0.0f, 1.0f);
  if (std::isnan(t)) w = 0;
  if (HasWide() || other.HasWide()) {
    Color out = mixWide(w, *this, other);
    out.A = mixByte(A, other.A, w);
    return out;
  }
  Color out;
  out.A = mixByte(A, other.A, w);
  out.R = mixByte(R, other.R, w);
  out.G = mixByte(G, other.G, w);
  out.B = mixByte(B, other.B, w);
  return out;
}

std::array<float, 3> Color::extended() const {
  if (HasWide()) {
    return {static_cast<float>(wide.r) / 8192.0f, static_cast<float>(wide.g) / 8192.0f,
            static_cast<float>(wide.b) / 8192.0f};
  }
  return {static_cast<float>(R) / 255.0f, static_cast<float>(G) / 255.0f, static_cast<float>(B) / 255.0f};
}

namespace {

uint8_t channelByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

Color fromWide(float r, float g, float b) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return Color{0, 0, 0, 255, {}};
  // Quantise to the stored fixed point first, so that the colour and its wide part agree.
  float in[3] = {r, g, b};
  int16_t q[3];
  double v[3];
  bool inside = true;
  for (int i = 0; i < 3; i++) {
    float x = std::clamp(std::round(in[i] * 8192.0f), -32767.0f, 32767.0f);
    q[i] = static_cast<int16_t>(x);
    v[i] = static_cast<double>(q[i]) / 8192.0;
    if (v[i] < -1.0 / 512 || v[i] > 1.0 + 1.0 / 512) inside = false;
  }
  if (inside) return Color{channelByte(v[0]), channelByte(v[1]), channelByte(v[2]), 255, {}};
  // Outside sRGB: the 8-bit channels are a gamut-mapped fallback.
  gamut::Vec3 lab = gamut::Oklab(gamut::Decode(v[0]), gamut::Decode(v[1]), gamut::Decode(v[2]));
  gamut::Vec3 lch = gamut::Oklch(lab[0], lab[1], lab[2]);
  gamut::Vec3 lin = gamut::Map(gamut::kSRGB, lch[0], lch[1], lch[2]);
  Color c{channelByte(gamut::Encode(lin[0])), channelByte(gamut::Encode(lin[1])),
          channelByte(gamut::Encode(lin[2])), 255, {q[0], q[1], q[2]}};
  return c;
}

Color mixWide(float t, Color a, Color b) {
  auto x = a.extended(), y = b.extended();
  return fromWide(x[0] * (1 - t) + y[0] * t, x[1] * (1 - t) + y[1] * t, x[2] * (1 - t) + y[2] * t);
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

}  // namespace

base::Result<Color> ParseHex(std::string_view in) {
  auto fail = [&] { return base::Fail(fmt::format("ui: invalid color {}", base::Quote(in))); };
  std::string_view s = in;
  while (!s.empty() && base::IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && base::IsSpace(s.back())) s.remove_suffix(1);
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
