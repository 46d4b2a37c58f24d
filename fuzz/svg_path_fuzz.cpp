// libFuzzer target: the SVG value parsers on their own: path data (with bounds, flattening and
// stroking of the result), transform lists, numbers, colours, paints, lengths, dash lists, view
// boxes and style sheets.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "navo/internal/svg/internal.h"

using namespace navo::svg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Path p = ParsePath(text);
  size_t need = 0;
  using navo::vec::PathOp;
  for (PathOp op : p.ops) need += op == PathOp::kMove || op == PathOp::kLine ? 1 : (op == PathOp::kCubic ? 3 : 0);
  if (need != p.pts.size()) abort();
  if (!p.ops.empty() && p.ops[0] != PathOp::kMove) abort();
  (void)Bounds(p);
  Polys flat, out;
  Flatten(p, true, &flat, Matrix{2, 0.5, -0.5, 2, 3, 4});
  for (int64_t i = 0; i < flat.Len(); i++) {
    if (flat.At(i).pts.size() < 2) abort();
  }
  Stroker s;
  s.hw = 1.5;
  s.cap = navo::vec::Cap(size % 3);
  s.join = navo::vec::Join((size / 3) % 3);
  s.tol = 0.05;
  s.out = &out;
  s.Stroke(flat);
  Polys dashed;
  Dash(flat, {3, 1.5}, &dashed, 1000, 0.7);

  Matrix m = ParseTransform(text);
  (void)Invert(m);
  (void)Numbers(text);
  (void)ParseNumber(text);
  (void)ParseColor(text);
  (void)ParsePaint(text);
  (void)ParseLength(text, 100);
  (void)ParseOpacity(text, 0.5);
  auto d = ParseDashes(text, 100);
  if (d.size() % 2 != 0) abort();
  (void)ParseAspect(text);
  if (auto [vb, ok] = ParseViewBox(text); ok && !(vb.w > 0 && vb.h > 0)) abort();
  for (const Rule& r : ParseCSS(text)) {
    if (r.sel.tag.empty() && r.sel.id.empty() && r.sel.classes.empty() && r.sel.spec != 0) abort();
  }
  (void)ParseDecls(text);
  (void)StripComments(text);
  return 0;
}
