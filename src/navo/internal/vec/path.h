// Paths of lines and cubic Bézier curves (quadratics, elliptical arcs, ellipses and rounded
// rectangles are stored as cubics), their tight bounds, and their flattening into polygon lists.
// Nothing here keeps state between calls; flattening only appends to lists whose capacity the
// caller keeps, so steady-state drawing allocates nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "navo/internal/vec/geom.h"

namespace navo::vec {

enum class PathOp : uint8_t {
  kMove = 0,   // one point: starts a sub-path
  kLine = 1,   // one point: the end point
  kCubic = 2,  // three points: control 1, control 2, end point
  kClose = 3,  // no point: back to the sub-path's start
};

// Polygons sharing one point list. Polygon i runs from starts[i] up to starts[i + 1] (the last one
// to the end of pts); every finished polygon has at least two points.
class Polys {
 public:
  std::vector<Point> pts;
  std::vector<int64_t> starts;
  std::vector<uint8_t> closed;  // one per polygon: 1 when it came from a closed sub-path
  int64_t begin = 0;            // first point of the polygon being built
  bool building = false;

  struct Poly {
    std::span<const Point> pts;
    bool closed = false;
  };

  // Empties the lists, keeping their capacity, and stops building.
  void Reset();
  // The number of finished polygons.
  int64_t Len() const { return int64_t(starts.size()); }
  // Starts a polygon (ending an unfinished one as open).
  void Start();
  void Add(Point p) { pts.push_back(p); }
  void Add(double x, double y) { pts.push_back({x, y}); }
  // Ends the polygon being built: kept when it has two or more points, else dropped.
  void End(bool closed);
  // Polygon i's points and closed flag.
  Poly At(int64_t i) const;
  // Maps every point through m in place.
  void Transform(const Matrix& m);
};

// A path: moves, lines, cubics and closes with their points.
class Path {
 public:
  std::vector<PathOp> ops;
  std::vector<Point> pts;
  Point start;  // first point of the current sub-path
  Point cur;    // the current point
  bool open = false;

  // Empties the path, keeping its capacity.
  void Clear();
  bool Empty() const { return ops.empty(); }

  // Appends a move to cur when no sub-path is open (drawing after a close starts a new sub-path
  // at the closed sub-path's start).
  void Begin();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CubicTo(double x1, double y1, double x2, double y2, double x, double y);
  // A quadratic, elevated to a cubic.
  void QuadTo(double cx, double cy, double x, double y);
  // The SVG elliptical arc from cur to (x, y), as at most one cubic per quarter turn.
  void ArcTo(bool large, bool sweep, double rx, double ry, double degrees, double x, double y);
  void Close();
  // A closed ellipse of four cubics, starting at (cx + rx, cy) and turning towards +y first.
  void Ellipse(double cx, double cy, double rx, double ry);
  // A closed rectangle, rounded when rx > 0 and ry > 0 (radii are not clamped).
  void Rect(double x, double y, double w, double h, double rx, double ry);
  // Appends another path's commands through m.
  void Append(const Path& p, const Matrix& m);

  // The tight bounding box of all drawn segments (curve extrema included, control points not);
  // false when the path has no line or curve.
  bool Bounds(Box* out) const;

  // Appends the sub-paths to out as polygons. The points are mapped through m when transform is
  // true, else left in the path's own coordinates; m sets the chord counts in both cases so that
  // no chord strays more than 0.1 device pixel from its curve. Does not reset out.
  void Flatten(bool transform, Polys& out, const Matrix& m) const;
};

// Parameters in (0, 1) where one coordinate of a cubic has a zero derivative; returns how many
// were written to out.
int Extrema(double p0, double p1, double p2, double p3, double out[2]);
// The cubic Bézier point at t.
Point Bezier(Point p0, Point p1, Point p2, Point p3, double t);
// Chords for a cubic in device coordinates so that none strays more than 0.1 pixel: 1 to 1000,
// and 1 for non-finite input.
int Steps(Point p0, Point p1, Point p2, Point p3);

// The polygon list flattening stops subdividing curves at (one chord per curve beyond it).
inline constexpr int64_t kFlattenPointBudget = 1 << 20;

}  // namespace navo::vec
