// Private types of the SVG engine, shared by its stages and its tests:
//   geometry (Point, Box, Matrix, Path, Polys, Scanner), the element tree and the cascade (Elem,
//   Decl, Rule), computed styles (Style, PaintSpec, Aspect), the render tree (Node, Shape, Paint,
//   Gradient, ClipDef, MaskDef), the stroker and the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "navo/internal/svg/svg.h"
#include "navo/internal/vec/path.h"
#include "navo/internal/vec/stroke.h"

namespace navo::svg {

// Clamps to [0, 1]; NaN becomes 0, so no float-to-integer conversion after it sees one.
inline double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// ---- limits -------------------------------------------------------------------------------------
inline constexpr int kMaxDepth = 256;               // open elements while reading
inline constexpr int kMaxElements = 0x40000;        // kept elements
inline constexpr size_t kMaxRules = 4096;           // style-sheet rules
inline constexpr int64_t kMaxMatchWork = 1 << 22;   // rule candidates tested plus declarations met
inline constexpr int kCompileBudget = 131072;       // compiled elements
inline constexpr int64_t kPointBudget = 1 << 22;    // path points over all compiled shapes
inline constexpr int kMaxRefNesting = 32;           // use, viewport, clip and mask nesting
inline constexpr int kMaxTreeDepth = 512;           // render-tree depth
inline constexpr int kMaxLiveLayers = 32;           // layers held at once by one draw
inline constexpr int64_t kMaxLiveLayerBytes = int64_t(512) << 20;
inline constexpr int64_t kDrawBudget = int64_t(1) << 28;  // pixels and points one draw may touch

// ---- geometry -----------------------------------------------------------------------------------
// Points, boxes, matrices, paths, their flattening and polygon lists are those of the vector
// package; the helpers below keep the function-call spelling the engine's stages use.
using Point = vec::Point;
using Box = vec::Box;
using Matrix = vec::Matrix;
using Path = vec::Path;
using Polys = vec::Polys;

using vec::Bezier;
using vec::Steps;

inline constexpr Matrix kIdentity{};

inline Matrix Mul(const Matrix& m, const Matrix& n) { return m.Mul(n); }  // n first, then m
inline std::pair<Matrix, bool> Invert(const Matrix& m) {
  Matrix inv;
  bool ok = m.Invert(&inv);
  return {inv, ok};
}
inline double Stretch(const Matrix& m) { return m.Stretch(); }
inline Point Apply(const Matrix& m, double x, double y) { return m.Apply(x, y); }
inline Matrix Translate(double x, double y) { return Matrix::Translate(x, y); }
inline Box Union(const Box& p, const Box& q) { return p.Union(q); }
inline Box TransformBox(const Box& bx, const Matrix& m) { return bx.Transform(m); }
// The tight bounds of the drawn segments; false when the path draws nothing.
inline std::pair<bool, Box> Bounds(const Path& p) {
  Box b;
  bool ok = p.Bounds(&b);
  return {ok, b};
}
// Appends the path's polygons to out (mapped through m when transform is true).
inline void Flatten(const Path& p, bool transform, Polys* out, const Matrix& m) { p.Flatten(transform, *out, m); }

struct Scanner {
  std::string_view s;
  size_t pos = 0;
  void SkipSep();
  void SkipSpace();
  bool AtEnd() const { return pos >= s.size(); }
  bool Number(double* v);
};

bool IsSpace(char c);
std::string_view Trim(std::string_view s);
Matrix ParseTransform(std::string_view text);
std::vector<double> Numbers(std::string_view text);
Path ParsePath(std::string_view text);

// ---- element tree and cascade -------------------------------------------------------------------
struct Decl {
  std::string name, value;
};

struct Elem {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Elem>> kids;
  Elem* parent = nullptr;
  std::string text;
  // Declarations in application order: presentation attributes, then the matched rules' lists
  // (shared with the rules, not copied), then the style attribute.
  std::vector<Decl> presentation;
  std::vector<const std::vector<Decl>*> rules;
  std::vector<Decl> inline_style;

  std::string_view Attr(std::string_view name) const;
  bool Has(std::string_view name) const;
  void SetAttr(std::string_view name, std::string_view value);
  template <typename F>
  void ForEachDecl(F&& f) const {
    for (const auto& d : presentation) f(d);
    for (const auto* list : rules)
      for (const auto& d : *list) f(d);
    for (const auto& d : inline_style) f(d);
  }
};

struct Selector {
  std::string tag, id;
  std::vector<std::string> classes;
  int spec = 0;
  bool Match(const Elem& e) const;
  bool Match(const Elem& e, const std::vector<std::string_view>& sortedClasses) const;
};

struct Rule {
  Selector sel;
  std::shared_ptr<const std::vector<Decl>> decls;
};

// The parsed document with its style sheets; owns the declaration lists that elements refer to.
struct Dom {
  std::unique_ptr<Elem> root;
  std::vector<Rule> rules;
};

bool IsPropertyName(std::string_view name);
base::Result<std::unique_ptr<Elem>> ReadXML(std::string_view bytes);
base::Result<Dom> ParseDOM(std::string_view bytes);
std::vector<Rule> ParseCSS(std::string_view text);
std::string StripComments(std::string_view text);
std::pair<Selector, bool> ParseSelector(std::string_view text);
std::vector<Decl> ParseDecls(std::string_view text);
base::Status Cascade(Dom* dom);

// ---- computed style -----------------------------------------------------------------------------
struct RGBA {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RGBA&) const = default;
};

struct PaintSpec {
  uint8_t kind = 0;  // 0 none, 1 colour, 2 current colour, 3 reference
  RGBA color;
  std::string id;
  uint8_t fallback = 0;
};

struct Aspect {
  bool none = false;
  double ax = 0.5, ay = 0.5;
  bool slice = false;
};

struct Style {
  PaintSpec fill{1, {0, 0, 0, 1}, {}, 0};
  PaintSpec stroke;
  double fillOpacity = 1, strokeOpacity = 1;
  bool fillEvenOdd = false, clipEvenOdd = false;
  double strokeWidth = 1, miterLimit = 4;
  uint8_t cap = 0, join = 0;
  std::shared_ptr<const std::vector<double>> dashes;
  double dashOffset = 0;
  RGBA color;
  bool colorSet = false;
  bool visible = true;
  bool strokeFirst = false;
  double opacity = 1;
  bool display = true;
  std::string clipPath, mask;
  bool maskAlpha = false;
  PaintSpec stopColor{1, {0, 0, 0, 1}, {}, 0};
  double stopOpacity = 1;

  void Inherit(std::string_view name, const Style& parent);
};

Style ComputeStyle(const Elem& e, const Style& parent, double vw, double vh);
std::pair<PaintSpec, bool> ParsePaint(std::string_view text);
std::string URLID(std::string_view text);
std::pair<RGBA, bool> ParseColor(std::string_view text);
std::pair<double, bool> ParseNumber(std::string_view text);
double ParseOpacity(std::string_view text, double fallback);
std::pair<double, bool> ParseLength(std::string_view text, double ref);
std::vector<double> ParseDashes(std::string_view text, double ref);
Aspect ParseAspect(std::string_view text);
std::pair<Box, bool> ParseViewBox(std::string_view text);
Matrix ViewBoxTransform(const Aspect& a, const Box& vb, double w, double h);
// The named-colour table: count and lookup (for tests).
size_t NamedColorCount();

// ---- render tree --------------------------------------------------------------------------------
struct Gradient;
struct ClipDef;
struct MaskDef;

struct Paint {
  uint8_t kind = 0;  // 0 none, 1 colour, 2 current colour, 3 gradient
  RGBA color;
  std::shared_ptr<const Gradient> grad;
};

struct Shape {
  std::shared_ptr<const Path> path;  // shared between every node that shows the same element
  Paint fill, stroke;
  double fillOpacity = 1, strokeOpacity = 1;
  bool evenOdd = false;
  double width = 1, miter = 4;
  uint8_t cap = 0, join = 0;
  std::shared_ptr<const std::vector<double>> dashes;
  double dashOffset = 0;
  bool strokeFirst = false;
};

struct Node {
  Matrix m;
  double opacity = 1;
  std::shared_ptr<const ClipDef> clip;
  std::shared_ptr<const MaskDef> mask;
  std::unique_ptr<Shape> shape;
  std::vector<std::unique_ptr<Node>> kids;
  Box bbox;
  bool hasBox = false;
  bool single = false;
  bool flat = false;
  // Where the node may paint, in its own coordinates: the box grown by the stroke's reach.
  Box ink;
  bool hasInk = false;
};

struct Stop {
  double offset = 0;
  RGBA color;
  bool current = false;
  double opacity = 1;
};

struct Gradient {
  bool radial = false, bbox = true;
  Matrix m;
  uint8_t spread = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double cx = 0, cy = 0, r = 0, fx = 0, fy = 0, fr = 0;
  std::vector<Stop> stops;
  std::pair<bool, double> At(double x, double y) const;
};

struct ClipDef {
  bool bbox = false;
  Matrix m;
  std::vector<std::unique_ptr<Node>> kids;
  std::shared_ptr<const ClipDef> clip;
};

struct MaskDef {
  bool units = true, content = false;
  Box region;
  bool alpha = false;
  std::vector<std::unique_ptr<Node>> kids;
};

struct DocData {
  std::unique_ptr<Node> root;
  Box view;
  Aspect par;
  double w = 0, h = 0;
  bool current = false;
};

DocData Compile(const Elem& root);

// ---- stroker ------------------------------------------------------------------------------------
// The stroker and the dasher are those of the vector package.
using Stroker = vec::Stroker;
inline constexpr size_t kMaxOutlinePoints = size_t(vec::Stroker::kMaxPoints);
inline void Dash(const Polys& in, const std::vector<double>& dashes, Polys* out, int64_t limit, double offset) {
  if (!dashes.empty()) vec::Dash(in, dashes, *out, limit, offset);
}

// ---- renderer -----------------------------------------------------------------------------------
inline int Div255(int v) { return (v + ((v + 128) >> 8) + 128) >> 8; }
void Over(uint8_t* d, int r, int g, int b, int a);
void Premul(const RGBA& c, double opacity, int out[4]);

struct IRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};
IRect UnionRect(const IRect& p, const IRect& q);

struct Layer {
  std::vector<uint8_t> pix;
  IRect dirty;
};

class Renderer;
// A renderer from the process-wide pool; it goes back when the handle is dropped.
struct PooledRenderer {
  std::unique_ptr<Renderer> r;
  PooledRenderer();
  ~PooledRenderer();
  Renderer* operator->() { return r.get(); }
};

// Draws the document with the matrix (user units to target pixels) into the target.
void DrawDoc(const DocData& d, const Target& dst, Color8 current, const Matrix& m);

}  // namespace navo::svg
