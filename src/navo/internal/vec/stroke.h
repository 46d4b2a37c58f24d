// Stroke outlines of flattened polygons, with miter, round or bevel joins, butt, round or square
// caps, and dashes. The outline is a list of small closed polygons (a rectangle per segment, a
// piece per join and per cap) that all have the same orientation, so that filling them together
// with the non-zero rule paints exactly their union.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "navo/internal/vec/path.h"

namespace navo::vec {

enum class Join : uint8_t { kMiter = 0, kRound = 1, kBevel = 2 };
enum class Cap : uint8_t { kButt = 0, kRound = 1, kSquare = 2 };

// What one stroke looks like, in the units of the polygons it strokes.
struct StrokeStyle {
  double width = 1;
  Join join = Join::kMiter;
  Cap cap = Cap::kButt;
  double miter = 4;   // largest ratio of miter length to stroke width (at least 1)
  double tol = 0.1;   // flattening tolerance of round pieces
};

class Stroker {
 public:
  // The outline stops growing at this many points; further pieces are dropped.
  static constexpr int64_t kMaxPoints = int64_t(1) << 21;

  double hw = 0.5;   // half the stroke width
  Join join = Join::kMiter;
  Cap cap = Cap::kButt;
  double miter = 4;
  double tol = 0.1;
  Polys* out = nullptr;  // where outline polygons are appended

  // Sets hw, join, cap, miter and tol from a style and the output list.
  void Setup(const StrokeStyle& s, Polys* out);
  // Appends the outline pieces of every polygon of in to out.
  void Stroke(const Polys& in);

  // The pieces, each appending closed polygons to out.
  void Segment(double x0, double y0, double x1, double y1);
  void JoinAt(Point a, Point v, Point b);
  void CapAt(Point e, Point f);
  void Dot(double x, double y);
  void Wedge(double cx, double cy, double sx, double sy, double sweep);
  void Polygon(std::span<const Point> points);
  bool Full() const;

 private:
  void finish();
  std::vector<Point> pts_;
};

// Appends the dashes of every polygon of in to out as open polygons; the pattern restarts at
// every polygon and is shifted by offset. dashes must be non-empty, even in length, with entries
// at least 0 and a positive sum. At most limit dashes are made per call.
void Dash(const Polys& in, std::span<const double> dashes, Polys& out, int64_t limit, double offset);

// The dash limit the drawing code passes.
inline constexpr int64_t kDashLimit = 65536;

}  // namespace navo::vec
