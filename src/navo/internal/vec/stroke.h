// Stroke outlines of flattened polygons, with miter, round or bevel joins, butt, round or square
// caps, and dashes. The outline is a list of small closed polygons (a piece per segment, per join
// and per cap) that all have the same orientation, so that filling them together with the
// non-zero rule paints their union. The pieces tile the stroke without overlapping where they
// can: at a join the two segments meet along the bisector on the inner side of the turn (cut at
// the point where their inner edges cross) and the join piece fills the outer side between their
// square ends, all sharing exact corner points. An area-summing rasterizer then gives the union's
// coverage at the edges too, where overlapping pieces would add up to too much ink. Where a
// turn's inner cut would reach past a neighbouring segment or another cut (short segments under a
// wide stroke, reversals) the outgoing segment's piece leaves out the incoming one's. Where a
// path crosses itself or comes back over segments further away, each piece leaves out the earlier
// pieces it overlaps (UnitePieces).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "navo/internal/vec/path.h"

namespace navo::vec {

// How two segments of a stroke meet at a vertex, from their unit directions u (in) and w (out),
// their lengths and the half width hw: whether they turn (a join piece fills the outer side), and
// whether their pieces are cut along the bisector, meeting at pin (relative to the vertex) where
// their inner edges cross, depth before the vertex on the incoming segment and as far after it on
// the outgoing one. Without a cut both pieces end square at the vertex and overlap on the inner
// side: when the crossing lies beyond either segment (a sharp turn of short segments, a reversal).
struct JoinCut {
  bool turns = false, cut = false, innerLeft = false;
  double depth = 0;
  Point pin;
};
JoinCut CutAt(Point u, double lenIn, Point w, double lenOut, double hw);
// A segment cut on the same side at both ends must keep its inner edge: where the two cuts would
// pass each other on a segment of length len, the deeper one goes (its neighbours overlap there).
void KeepInnerEdge(JoinCut& start, JoinCut& end, double len);
// The corners of the piece of the segment p0-p1 with left normal n (length hw), in order: square
// ends, or at a cut end the cut point, the vertex and the outer square corner, which the join
// piece shares. Returns how many (4 to 6) it wrote to q.
int SegmentPiece(Point p0, Point p1, Point n, const JoinCut& start, const JoinCut& end, Point q[6]);
// Which segment pieces leave out the piece before them (see ConvexDifference): those starting at
// a turn without a cut whose predecessor is drawn whole, so that what is left out is drawn; the
// first of a ring is decided first. cuts holds the vertices' cuts; segs is the number of segments.
void LeavesOut(std::span<const JoinCut> cuts, size_t segs, bool ring, std::vector<uint8_t>& out);
// Where two segments meet without a cut (a reversal, a sharp turn of short segments) the second
// segment's piece is drawn without the first's: the parts of the convex polygon a outside the
// convex polygon b, as convex polygons that tile a minus b and meet b along its own edge lines
// (a is cut by each edge line of b in turn; the outer side is a part when it has area, the inner
// side is cut further). Either may turn either way and hold any number of points. Calls
// part(ctx, points, count) for each part and returns how many there were.
int ConvexDifference(std::span<const Point> a, std::span<const Point> b,
                     void (*part)(void*, const Point*, int), void* ctx);
// Whether the convex polygons a and b share area: no edge line of either has the other on its
// outer side. Polygons that only share an edge or a corner (to within 1e-9 of their coordinates'
// size) do not overlap.
bool ConvexOverlap(std::span<const Point> a, std::span<const Point> b);
// Makes the closed convex polygons of out from polygon `from` on tile their union: each is
// replaced by its parts outside the earlier ones it overlaps (see ConvexOverlap), in the same
// order; polygons that overlap nothing earlier stay as they are. Filled together, pieces of a path
// that crosses itself, loops or comes back over itself then count once where they overlap, at
// their edges too, not once per piece. The work is bounded: pieces piled on more than about 16
// others each, or cutting past `budget` (points compared), are left as they are from there on.
void UnitePieces(Polys& out, int64_t from, int64_t budget);

// Tells from a stroke's polylines whether UnitePieces has anything to do, at the cost of a pass
// over their points: it has not when every polyline's pieces overlap none but their neighbours,
// which they tile, and the polylines lie apart. Every turn must be cut (see JoinCut). A part of a
// polyline whose directions spread by less than 90 degrees cannot come back near itself (its
// turns, cut, keep it at least the half width from its centre of turning); the turning is
// bounded from above by twice the cut depths over the half width. An open polyline qualifies
// when its directions stay within 45 degrees of its first one, or, with at most kPairPoints
// points, when any two segments that are not neighbours, and either end and a segment not its
// own, lie further apart than twice the reach or turn by less than 90 degrees between them. A
// closed one qualifies when its turns go the same way and go round once (a convex ring whose
// inner edge keeps every segment). Up to kChains polylines are compared by their boxes, grown by
// the reach.
class OverlapCheck {
 public:
  static constexpr int kChains = 16;
  static constexpr size_t kPairPoints = 64;
  // Starts a stroke of half width hw whose pieces reach at most `reach` from their polyline.
  void Reset(double hw, double reach);
  // Starts a polyline (ending the one before).
  void Chain(bool ring);
  void Add(Point p);
  // Each segment's unit direction, in order (ok false for a segment without a direction), and
  // the cut at point `at` between two segments, whether the later one leaves the earlier out.
  void Direction(Point u, bool ok);
  void Turn(size_t at, const JoinCut& c, bool leavesOut);
  // Whether pieces may overlap other than where neighbours meet.
  bool Needed();

 private:
  void end();
  struct Box {
    double x0, y0, x1, y1;
  };
  double reach_ = 0;
  bool open_ = false, ring_ = false, simple_ = true, cone_ = true, needed_ = false;
  std::vector<Point> pts_;    // the open polyline's points, up to kPairPoints + 1
  std::vector<double> turn_;  // per point: the turning bound summed up to it
  double hw_ = 0;
  bool haveFirst_ = false, havePrev_ = false;
  Point first_, prev_;
  int sign_ = 0, crossings_ = 0;
  Box box_{};
  bool haveBox_ = false;
  Box boxes_[kChains];
  int chains_ = 0;
};

enum class Join : uint8_t { kMiter = 0, kRound = 1, kBevel = 2 };
enum class Cap : uint8_t { kButt = 0, kRound = 1, kSquare = 2 };

// What one stroke looks like, in the units of the polygons it strokes.
struct StrokeStyle {
  double width = 1;
  Join join = Join::kMiter;
  Cap cap = Cap::kButt;
  double miter = 4;  // largest ratio of miter length to stroke width (at least 1)
  double tol = 0.1;  // flattening tolerance of round pieces
};

class Stroker {
 public:
  // The outline stops growing at this many points; further pieces are dropped.
  static constexpr int64_t kMaxPoints = int64_t(1) << 21;
  // The work UnitePieces may spend on a stroke beyond 32 per point of its pieces.
  static constexpr int64_t kUniteWork = int64_t(1) << 16;

  double hw = 0.5;  // half the stroke width
  Join join = Join::kMiter;
  Cap cap = Cap::kButt;
  double miter = 4;
  double tol = 0.1;
  Polys* out = nullptr;  // where outline polygons are appended

  // Sets hw, join, cap, miter and tol from a style and the output list.
  void Setup(const StrokeStyle& s, Polys* out);
  // Appends the outline pieces of every polygon of in to out, cut so that they tile the stroke
  // (pieces of different polygons of in too: UnitePieces).
  void Stroke(const Polys& in);

  // The pieces, each appending closed polygons to out: a segment's whole rectangle, the join of
  // the segments a-v and v-b, the cap at end e of the segment f-e, a lone point's dot.
  void Segment(double x0, double y0, double x1, double y1);
  void JoinAt(Point a, Point v, Point b);
  void CapAt(Point e, Point f);
  void Dot(double x, double y);
  // A fan from (cx, cy) starting at the offset (sx, sy) and turning by sweep; it ends at end
  // when given (the exact corner a neighbouring piece shares), else on the circle.
  void Wedge(double cx, double cy, double sx, double sy, double sweep, const Point* end = nullptr);
  void Polygon(std::span<const Point> points);
  bool Full() const;

 private:
  // One segment's direction: unit vector u, left normal n of length hw, length len.
  struct Frame {
    Point u, n;
    double len = 0;
    bool ok = false;  // a finite segment of positive length
  };
  static Frame frameOf(Point a, Point b, double hw);
  void joinPiece(Point v, const Frame& in, const Frame& out);
  void capPiece(Point e, Point u, Point n);
  void finish();
  void strokeEach(const Polys& in);
  std::vector<Point> pts_;
  std::vector<Frame> frames_;
  std::vector<JoinCut> cuts_;
  std::vector<uint8_t> leaves_;
  OverlapCheck check_;
};

// Appends the dashes of every polygon of in to out as open polygons; the pattern restarts at
// every polygon and is shifted by offset. dashes must be non-empty, even in length, with entries
// at least 0 and a positive sum. At most limit dashes are made per call.
void Dash(const Polys& in, std::span<const double> dashes, Polys& out, int64_t limit, double offset);

// The dash limit the drawing code passes.
inline constexpr int64_t kDashLimit = 65536;

}  // namespace navo::vec
