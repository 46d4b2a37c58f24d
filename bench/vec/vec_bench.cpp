// vec::Rasterizer beside FreeType's outline rasterizer (FT_Outline_Get_Bitmap, the smooth "gray"
// rasterizer) on the same outlines: the glyphs of a real font at three sizes, and large shapes.
// Both produce an 8-bit non-zero coverage mask of the same size from a cleared start.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "navo/internal/vec/rasterizer.h"

namespace {

using navo::vec::Rasterizer;

// One outline in both forms, placed in a w × h mask.
struct Shape {
  FT_Outline ft{};  // pixels in 26.6 fixed point, y up, translated into the mask
  struct Cmd {
    char op;  // m, l, q, c, z
    float p[6];
  };
  std::vector<Cmd> cmds;  // pixels, y down
  int w = 0, h = 0;
};

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

struct Decomposer {
  Shape* s;
  int h;
  bool open = false;
  float x(const FT_Vector* v) const { return float(v->x) / 64; }
  float y(const FT_Vector* v) const { return float(h) - float(v->y) / 64; }
};

int moveTo(const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  if (d->open) d->s->cmds.push_back({'z', {}});
  d->s->cmds.push_back({'m', {d->x(to), d->y(to)}});
  d->open = true;
  return 0;
}
int lineTo(const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->s->cmds.push_back({'l', {d->x(to), d->y(to)}});
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->s->cmds.push_back({'q', {d->x(c), d->y(c), d->x(to), d->y(to)}});
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->s->cmds.push_back({'c', {d->x(c1), d->y(c1), d->x(c2), d->y(c2), d->x(to), d->y(to)}});
  return 0;
}

// Fills the command list from the FreeType outline (already placed in the mask).
void decompose(Shape& s) {
  FT_Outline_Funcs f{};
  f.move_to = moveTo;
  f.line_to = lineTo;
  f.conic_to = conicTo;
  f.cubic_to = cubicTo;
  Decomposer d{&s, s.h};
  FT_Outline_Decompose(&s.ft, &f, &d);
  if (d.open) s.cmds.push_back({'z', {}});
}

std::string fontPath() {
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
    if (FILE* f = std::fopen(p, "rb")) {
      std::fclose(f);
      return p;
    }
  }
  return "";
}

// The glyphs of the printable ASCII range at a pixel size.
std::vector<Shape> glyphs(int px) {
  std::vector<Shape> out;
  FT_Face face = nullptr;
  if (FT_New_Face(library(), fontPath().c_str(), 0, &face) != 0) return out;
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  for (char32_t ch = 33; ch < 127; ch++) {
    if (FT_Load_Char(face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    FT_Outline& o = face->glyph->outline;
    if (o.n_points == 0) continue;
    FT_BBox b;
    FT_Outline_Get_CBox(&o, &b);
    Shape s;
    FT_Outline_New(library(), FT_UInt(o.n_points), o.n_contours, &s.ft);
    FT_Outline_Copy(&o, &s.ft);
    // One pixel of margin around the whole-pixel box.
    FT_Pos x0 = (b.xMin & ~63) - 64, y0 = (b.yMin & ~63) - 64;
    FT_Outline_Translate(&s.ft, -x0, -y0);
    s.w = int(((b.xMax + 63) & ~63) - x0) / 64 + 1;
    s.h = int(((b.yMax + 63) & ~63) - y0) / 64 + 1;
    decompose(s);
    out.push_back(std::move(s));
  }
  FT_Done_Face(face);
  return out;
}

// A large shape made of lines: a star of n points, and a circle of cubics (through FreeType's
// cubic tags), each in a side × side mask.
Shape bigShape(bool circle, int side) {
  Shape s;
  s.w = s.h = side;
  std::vector<FT_Vector> pts;
  std::vector<char> tags;
  double c = side / 2.0, r = side * 0.45;
  if (circle) {
    const double k = 0.5522847498 * r;
    double q[13][2] = {{c + r, c},     {c + r, c + k}, {c + k, c + r}, {c, c + r},     {c - k, c + r},
                       {c - r, c + k}, {c - r, c},     {c - r, c - k}, {c - k, c - r}, {c, c - r},
                       {c + k, c - r}, {c + r, c - k}, {c + r, c}};
    for (int i = 0; i < 12; i++) {
      pts.push_back({FT_Pos(q[i][0] * 64), FT_Pos(q[i][1] * 64)});
      tags.push_back(i % 3 == 0 ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CUBIC);
    }
  } else {
    for (int i = 0; i < 40; i++) {
      double a = i * 3.14159265358979 * 2 / 40, rr = i % 2 ? r * 0.4 : r;
      pts.push_back({FT_Pos((c + rr * std::cos(a)) * 64), FT_Pos((c + rr * std::sin(a)) * 64)});
      tags.push_back(FT_CURVE_TAG_ON);
    }
  }
  FT_Outline_New(library(), FT_UInt(pts.size()), 1, &s.ft);
  std::memcpy(s.ft.points, pts.data(), pts.size() * sizeof(FT_Vector));
  std::memcpy(s.ft.tags, tags.data(), tags.size());
  s.ft.contours[0] = short(pts.size() - 1);
  decompose(s);
  return s;
}

void drawVec(Rasterizer& r, const Shape& s, uint8_t* pix) {
  r.Reset(s.w, s.h);
  for (const Shape::Cmd& c : s.cmds) {
    switch (c.op) {
      case 'm': r.MoveTo(c.p[0], c.p[1]); break;
      case 'l': r.LineTo(c.p[0], c.p[1]); break;
      case 'q': r.QuadTo(c.p[0], c.p[1], c.p[2], c.p[3]); break;
      case 'c': r.CubeTo(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]); break;
      default: r.ClosePath(); break;
    }
  }
  r.Mask(pix, s.w);
}

void drawFreeType(const Shape& s, uint8_t* pix) {
  FT_Bitmap bm{};
  bm.rows = unsigned(s.h);
  bm.width = unsigned(s.w);
  bm.pitch = s.w;  // the first row in memory is the top one, as in the y-down mask
  bm.buffer = pix;
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  std::memset(pix, 0, size_t(s.w) * size_t(s.h));
  FT_Outline_Get_Bitmap(library(), const_cast<FT_Outline*>(&s.ft), &bm);
}

size_t largest(const std::vector<Shape>& v) {
  size_t n = 0;
  for (const Shape& s : v) n = std::max(n, size_t(s.w) * size_t(s.h));
  return n;
}

// The largest byte difference between the two masks over the set, as a sanity figure.
int difference(const std::vector<Shape>& v) {
  Rasterizer r;
  std::vector<uint8_t> a(largest(v)), b(largest(v));
  int worst = 0;
  for (const Shape& s : v) {
    drawVec(r, s, a.data());
    drawFreeType(s, b.data());
    for (size_t i = 0; i < size_t(s.w) * size_t(s.h); i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return worst;
}

void report(benchmark::State& state, const std::vector<Shape>& v) {
  int64_t pixels = 0;
  for (const Shape& s : v) pixels += int64_t(s.w) * s.h;
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
  state.counters["shapes"] = double(v.size());
  state.counters["pixels"] = double(pixels);
  state.counters["maxdiff"] = difference(v);
}

void BM_VecGlyphs(benchmark::State& state) {
  std::vector<Shape> v = glyphs(int(state.range(0)));
  Rasterizer r;
  std::vector<uint8_t> pix(largest(v));
  for (const Shape& s : v) drawVec(r, s, pix.data());  // the buffers grow once, outside the timing
  for (auto _ : state)
    for (const Shape& s : v) {
      drawVec(r, s, pix.data());
      benchmark::DoNotOptimize(pix.data());
    }
  report(state, v);
}

void BM_FreeTypeGlyphs(benchmark::State& state) {
  std::vector<Shape> v = glyphs(int(state.range(0)));
  std::vector<uint8_t> pix(largest(v));
  for (auto _ : state)
    for (const Shape& s : v) {
      drawFreeType(s, pix.data());
      benchmark::DoNotOptimize(pix.data());
    }
  report(state, v);
}

void BM_VecShape(benchmark::State& state) {
  std::vector<Shape> v;
  v.push_back(bigShape(state.range(0) == 1, int(state.range(1))));
  Rasterizer r;
  std::vector<uint8_t> pix(largest(v));
  drawVec(r, v[0], pix.data());  // the buffers grow once, outside the timing
  for (auto _ : state) {
    drawVec(r, v[0], pix.data());
    benchmark::DoNotOptimize(pix.data());
  }
  report(state, v);
}

void BM_FreeTypeShape(benchmark::State& state) {
  std::vector<Shape> v;
  v.push_back(bigShape(state.range(0) == 1, int(state.range(1))));
  std::vector<uint8_t> pix(largest(v));
  for (auto _ : state) {
    drawFreeType(v[0], pix.data());
    benchmark::DoNotOptimize(pix.data());
  }
  report(state, v);
}

BENCHMARK(BM_VecGlyphs)->Arg(16)->Arg(48)->Arg(200);
BENCHMARK(BM_FreeTypeGlyphs)->Arg(16)->Arg(48)->Arg(200);
// range(0): 0 a star of 40 lines, 1 a circle of four cubics; range(1): the mask's side.
BENCHMARK(BM_VecShape)->Args({0, 256})->Args({0, 1024})->Args({1, 256})->Args({1, 1024});
BENCHMARK(BM_FreeTypeShape)->Args({0, 256})->Args({0, 1024})->Args({1, 256})->Args({1, 1024});

}  // namespace

BENCHMARK_MAIN();
