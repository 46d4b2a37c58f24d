#include "navo/internal/gamut/gamut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::gamut {

double Decode(double x) {
  double a = std::fabs(x);
  if (a <= 0.04045) return x / 12.92;
  return std::copysign(std::pow((a + 0.055) / 1.055, 2.4), x);
}

double Encode(double x) {
  double a = std::fabs(x);
  if (a <= 0.0031308) return 12.92 * x;
  return std::copysign(1.055 * std::pow(a, 0.4166666666666667) - 0.055, x);
}

Vec3 Oklab(double r, double g, double b) {
  double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
  return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
          1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
          0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

Vec3 LinearSRGB(double L, double a, double b) {
  double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Vec3 Oklch(double L, double a, double b) {
  double h = std::atan2(b, a) * 180 / std::numbers::pi;
  if (h < 0) h += 360;
  return {L, std::hypot(a, b), h};
}

Vec3 FromOklch(double L, double C, double h) {
  double rad = h * std::numbers::pi / 180;
  return {L, C * std::cos(rad), C * std::sin(rad)};
}

Vec3 LinearSRGBToP3(double r, double g, double b) {
  return {0.8224621 * r + 0.177538 * g, 0.0331941 * r + 0.9668058 * g,
          0.0170827 * r + 0.0723974 * g + 0.9105199 * b};
}

Vec3 LinearP3ToSRGB(double r, double g, double b) {
  return {1.2249401 * r - 0.2249404 * g, -0.0420569 * r + 1.0420571 * g,
          -0.0196376 * r - 0.0786361 * g + 1.0982735 * b};
}

namespace {

Vec3 ToSpace(int space, double L, double a, double b) {
  Vec3 c = LinearSRGB(L, a, b);
  if (space == kDisplayP3) c = LinearSRGBToP3(c[0], c[1], c[2]);
  return c;
}

Vec3 FromSpace(int space, const Vec3& c) {
  if (space == kDisplayP3) {
    Vec3 s = LinearP3ToSRGB(c[0], c[1], c[2]);
    return Oklab(s[0], s[1], s[2]);
  }
  return Oklab(c[0], c[1], c[2]);
}

double Clip(double x) { return std::clamp(x, 0.0, 1.0); }

bool Within(const Vec3& c) {
  for (double v : c) {
    if (!(v >= -0.00001 && v <= 1.00001)) return false;
  }
  return true;
}

Vec3 Clipped(const Vec3& c) { return {Clip(c[0]), Clip(c[1]), Clip(c[2])}; }

}  // namespace

Vec3 Map(int space, double L, double C, double h) {
  constexpr double kJND = 0.02, kEpsilon = 0.0001;
  if (L >= 1) return {1, 1, 1};
  if (!(L > 0)) return {0, 0, 0};  // also NaN
  C = std::isnan(C) ? 0 : std::clamp(C, 0.0, 1.0);
  if (!std::isfinite(h)) h = 0;
  auto at = [&](double c) {
    Vec3 lab = FromOklch(L, c, h);
    return ToSpace(space, lab[0], lab[1], lab[2]);
  };
  auto delta = [&](double c, const Vec3& clipped) {
    Vec3 lab = FromOklch(L, c, h);
    Vec3 got = FromSpace(space, clipped);
    return std::sqrt((lab[0] - got[0]) * (lab[0] - got[0]) + (lab[1] - got[1]) * (lab[1] - got[1]) +
                     (lab[2] - got[2]) * (lab[2] - got[2]));
  };
  Vec3 full = at(C);
  if (Within(full)) return Clipped(full);
  Vec3 candidate = Clipped(full);
  if (delta(C, candidate) < kJND) return candidate;
  double lo = 0, hi = C;
  bool in_gamut = true;
  while (hi - lo > kEpsilon) {
    double mid = (lo + hi) / 2;
    Vec3 c = at(mid);
    if (in_gamut && Within(c)) {
      lo = mid;
      continue;
    }
    candidate = Clipped(c);
    double e = delta(mid, candidate);
    if (e < kJND) {
      if (kJND - e < kEpsilon) return candidate;
      in_gamut = false;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return candidate;
}

}  // namespace navo::gamut
