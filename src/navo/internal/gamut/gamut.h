// Colour spaces (sRGB, linear light, Oklab, Oklch, Display P3) and CSS Color 4 gamut mapping.
#pragma once

#include <array>

namespace navo::gamut {

using Vec3 = std::array<double, 3>;

// Target gamuts of Map; any other value behaves as sRGB.
inline constexpr int kSRGB = 0;
inline constexpr int kDisplayP3 = 1;

// sRGB transfer function, sign-preserving so that extended values work.
double Decode(double x);
double Encode(double x);

Vec3 Oklab(double r, double g, double b);       // linear sRGB -> Oklab
Vec3 LinearSRGB(double L, double a, double b);  // Oklab -> linear sRGB
Vec3 Oklch(double L, double a, double b);       // hue in degrees, 0 <= h < 360
Vec3 FromOklch(double L, double C, double h);
Vec3 LinearSRGBToP3(double r, double g, double b);
Vec3 LinearP3ToSRGB(double r, double g, double b);

// Maps an Oklch colour into the target gamut by reducing chroma at constant lightness and hue
// until the clipped colour is within a just-noticeable difference. Returns linear components of
// the target space, each in 0..1.
Vec3 Map(int space, double L, double C, double h);

}  // namespace navo::gamut
