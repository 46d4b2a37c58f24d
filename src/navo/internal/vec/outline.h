// Single-precision flattened paths in device pixels, their trimming to a fraction of their length,
// and the round-joined, round-capped offset outline that strokes them through a Rasterizer.
// This is the form the toolkit's painter rasterizes its paths in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "navo/internal/vec/rasterizer.h"

namespace navo::vec {

struct PointF {
  float x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// Polygons one after another in pts; polygon i runs from starts[i] to the next start (the last to
// the end of pts); every polygon has at least two points.
struct FlatPath {
  std::vector<PointF> pts;
  std::vector<int32_t> starts;
  std::vector<uint8_t> closed;
  bool trimmed = false;
  float kept = 0;  // the length of the trimmed result (0 when not trimmed)
  // A second set of lists that trimming writes into and swaps with the first; they only keep
  // their storage for the next trim.
  std::vector<PointF> keptPts;
  std::vector<int32_t> keptStarts;
  std::vector<uint8_t> keptClosed;

  struct Poly {
    std::span<const PointF> pts;
    bool closed = false;
  };

  // Empties the lists (keeping their storage) and clears the trim.
  void Clear();
  int Polys() const { return int(starts.size()); }
  Poly At(int i) const;
  // Ends the polygon that began at index from: kept (with its closed flag) when it has two or more
  // points, else its points are removed again.
  void EndPoly(int32_t from, bool closed);
  // Keeps only the part between the fractions from and to (clamped to 0..1 by the caller) of the
  // flattened length; every polygon meeting the range becomes one open polygon.
  void Trim(float from, float to);
  // The fade of a trimmed stroke of the given width: kept / width when trimmed and shorter than
  // the width, else 1.
  float CapFade(float width) const;
};

// Segments of a curve with control polygon p0..p3 (device pixels): 2·√L truncated, 2 to 64.
int CurveSteps(PointF p0, PointF p1, PointF p2, PointF p3);

// Adds every polygon as a closed contour, minus (x0, y0).
void FillInto(Rasterizer& r, const FlatPath& f, float x0, float y0);
// Adds the stroke of every polygon (half width hw, round joins and caps), minus (x0, y0): a piece
// per segment, a round piece on the outer side of every turn and a half disc at each end of an
// open line, all turning the same way so that their non-zero fill is exactly the stroke, however
// short the segments. The pieces tile the stroke as vec::Stroker's do (see JoinCut), and where the
// path crosses or comes back over itself, or two polygons cross, they are cut to tile it too
// (UnitePieces): their summed coverage is the stroke's at its edges too. Round pieces stay
// within 0.02 pixel of the circle. loop is scratch storage kept by the caller (the per-segment
// directions and cuts are kept per thread).
void StrokeInto(Rasterizer& r, std::vector<PointF>& loop, const FlatPath& f, float hw, float x0, float y0);
// A full circle as four cubics.
void Disc(Rasterizer& r, float cx, float cy, float radius);
// The number of straight pieces of a round join turning by sweep radians at radius hw.
int JoinSegments(double sweep, double hw);

}  // namespace navo::vec
