// The accumulation rasterizer: signed area and cover per cell, resolved by a running sum per row.
#include "navo/internal/vec/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace navo::vec {

namespace {

// A segment count from a second-difference length: ceil(√(f·len)), 1 to 100, 1 for non-finite
// lengths (compared as a double before any integer conversion).
int segmentsFor(double f, double len) {
  if (!std::isfinite(len)) return 1;
  double n = std::ceil(std::sqrt(f * len));
  if (!(n >= 1)) return 1;
  if (n >= 100) return 100;
  return int(n);
}

bool finite(float a, float b, float c, float d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Adds v to column c of a row of w cells: columns left of the area collect in column 0, columns
// at or past w are dropped. c is a whole number held as a float, possibly huge.
inline void addCell(float* row, int w, float c, float v) {
  if (c >= float(w)) return;
  row[c < 0 ? 0 : int(c)] += v;
}

}  // namespace

int QuadSegments(float x0, float y0, float x1, float y1, float x2, float y2) {
  double dx = double(x0) - 2 * double(x1) + double(x2), dy = double(y0) - 2 * double(y1) + double(y2);
  return segmentsFor(2, std::sqrt(dx * dx + dy * dy));
}

int CubeSegments(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  double ax = double(x0) - 2 * double(x1) + double(x2), ay = double(y0) - 2 * double(y1) + double(y2);
  double bx = double(x1) - 2 * double(x2) + double(x3), by = double(y1) - 2 * double(y2) + double(y3);
  double l = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
  return segmentsFor(3, l);
}

void Rasterizer::Reset(int w, int h) {
  if (w <= 0 || h <= 0) w = h = 0;
  w_ = w;
  h_ = h;
  acc_.assign(size_t(w) * size_t(h), 0.0f);
  open_ = false;
}

void Rasterizer::MoveTo(float x, float y) {
  if (open_) line(penX_, penY_, firstX_, firstY_);
  firstX_ = penX_ = x;
  firstY_ = penY_ = y;
  open_ = true;
}

void Rasterizer::LineTo(float x, float y) {
  line(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

void Rasterizer::QuadTo(float cx, float cy, float x, float y) {
  float x0 = penX_, y0 = penY_;
  int n = QuadSegments(x0, y0, cx, cy, x, y);
  for (int i = 1; i < n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    LineTo(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
  }
  LineTo(x, y);
}

void Rasterizer::CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  float x0 = penX_, y0 = penY_;
  int n = CubeSegments(x0, y0, c1x, c1y, c2x, c2y, x, y);
  for (int i = 1; i < n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    LineTo(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
  LineTo(x, y);
}

void Rasterizer::ClosePath() {
  if (!open_) return;
  LineTo(firstX_, firstY_);
  open_ = false;
}

void Rasterizer::AddPolys(const Polys& p, const Matrix& m) {
  bool id = m.IsIdentity();
  for (int64_t i = 0; i < p.Len(); i++) {
    Polys::Poly poly = p.At(i);
    for (size_t j = 0; j < poly.pts.size(); j++) {
      Point q = id ? poly.pts[j] : m.Apply(poly.pts[j]);
      if (j == 0)
        MoveTo(float(q.x), float(q.y));
      else
        LineTo(float(q.x), float(q.y));
    }
    ClosePath();
  }
}

void Rasterizer::AddPath(const Path& p, const Matrix& m) {
  size_t pi = 0;
  for (PathOp op : p.ops) {
    switch (op) {
      case PathOp::kMove: {
        Point q = m.Apply(p.pts[pi++]);
        MoveTo(float(q.x), float(q.y));
        break;
      }
      case PathOp::kLine: {
        Point q = m.Apply(p.pts[pi++]);
        LineTo(float(q.x), float(q.y));
        break;
      }
      case PathOp::kCubic: {
        Point a = m.Apply(p.pts[pi]), b = m.Apply(p.pts[pi + 1]), c = m.Apply(p.pts[pi + 2]);
        pi += 3;
        CubeTo(float(a.x), float(a.y), float(b.x), float(b.y), float(c.x), float(c.y));
        break;
      }
      case PathOp::kClose:
        ClosePath();
        break;
    }
  }
  ClosePath();
}

void Rasterizer::line(float ax, float ay, float bx, float by) {
  if (!finite(ax, ay, bx, by)) return;
  float d = 1, xt = ax, yt = ay, xb = bx, yb = by;
  if (ay > by) {
    d = -1;
    xt = bx, yt = by, xb = ax, yb = ay;
  }
  if (yb - yt <= 0 || yb <= 0 || yt >= float(h_)) return;
  float dxdy = (xb - xt) / (yb - yt);
  float x = xt;
  int y0;
  if (std::floor(yt) < 0) {
    x = xt + (0 - yt) * dxdy;
    yt = 0;
    y0 = 0;
  } else {
    y0 = int(std::floor(yt));  // 0 <= yt < h here
  }
  int y1 = int(std::min(float(h_), std::ceil(yb))) - 1;  // yb > 0, and the min comes before the cast
  const int w = w_;
  const float fw = float(w);
  for (int y = y0; y <= y1; y++) {
    float fy = float(y);
    float dy = std::min(fy + 1, yb) - std::max(fy, yt);
    float xn = x + dy * dxdy;
    float s = dy * d;
    float* row = acc_.data() + size_t(y) * size_t(w);
    float x0 = std::min(x, xn), x1 = std::max(x, xn);
    float fx0i = std::floor(x0), fx1i = std::ceil(x1);
    if (fx1i <= 0) {
      // Wholly left of the area: all of it lands in column 0.
      if (w > 0) row[0] += s;
    } else if (fx0i >= fw) {
      // Wholly right of the area.
    } else if (fx1i <= fx0i + 1) {
      float m = 0.5f * (x + xn) - fx0i;
      if (fx0i >= 0 && fx0i + 1 < fw) {
        int c = int(fx0i);
        row[c] += s - s * m;
        row[c + 1] += s * m;
      } else {
        addCell(row, w, fx0i, s - s * m);
        addCell(row, w, fx0i + 1, s * m);
      }
    } else {
      float k = 1 / (x1 - x0);
      float f0 = x0 - fx0i;
      float a0 = 0.5f * k * (1 - f0) * (1 - f0);
      float g = x1 - fx1i + 1;
      float am = 0.5f * k * g * g;
      if (fx0i >= 0 && fx1i < fw) {
        int c0 = int(fx0i), c1 = int(fx1i);
        row[c0] += s * a0;
        if (c1 == c0 + 2) {
          row[c0 + 1] += s * (1 - a0 - am);
        } else {
          float a1 = k * (1.5f - f0);
          row[c0 + 1] += s * (a1 - a0);
          float sk = s * k;
          for (int c = c0 + 2; c <= c1 - 2; c++) row[c] += sk;
          float a2 = a1 + k * float(c1 - c0 - 3);
          row[c1 - 1] += s * (1 - a2 - am);
        }
        row[c1] += s * am;
      } else {
        addCell(row, w, fx0i, s * a0);
        if (fx1i == fx0i + 2) {
          addCell(row, w, fx0i + 1, s * (1 - a0 - am));
        } else {
          float a1 = k * (1.5f - f0);
          addCell(row, w, fx0i + 1, s * (a1 - a0));
          float sk = s * k;
          float m0 = fx0i + 2, m1 = fx1i - 2;
          if (m0 < 0) {
            // The middle columns left of the area all collect in column 0.
            float left = std::min(m1, -1.0f) - m0 + 1;
            if (left > 0) row[0] += sk * left;
          }
          int c0 = m0 < 0 ? 0 : int(m0);
          int c1 = int(std::min(m1, fw - 1));
          for (int c = c0; c <= c1; c++) row[c] += sk;
          float a2 = a1 + k * (fx1i - fx0i - 3);
          addCell(row, w, fx1i - 1, s * (1 - a2 - am));
        }
        addCell(row, w, fx1i, s * am);
      }
    }
    x = xn;
  }
}

void Rasterizer::Mask(uint8_t* dst, int64_t stride) {
  ClosePath();
  for (int y = 0; y < h_; y++) {
    const float* row = acc_.data() + size_t(y) * size_t(w_);
    uint8_t* out = dst + y * stride;
    float a = 0;
    for (int x = 0; x < w_; x++) {
      a += row[x];
      float v = std::abs(a);
      v = v < 1 ? v : 1;  // also 1 for a NaN sum, so the conversion below is always defined
      out[x] = uint8_t(v * 255 + 0.5f);
    }
  }
}

void Rasterizer::MaskEvenOdd(uint8_t* dst, int64_t stride) {
  ClosePath();
  for (int y = 0; y < h_; y++) {
    const float* row = acc_.data() + size_t(y) * size_t(w_);
    uint8_t* out = dst + y * stride;
    float a = 0;
    for (int x = 0; x < w_; x++) {
      a += row[x];
      float m = std::abs(a);
      float v = m - 2 * std::trunc(m / 2);
      float c = v > 1 ? 2 - v : v;
      if (!(c >= 0 && c <= 1)) c = 0;  // a non-finite sum
      out[x] = uint8_t(c * 255 + 0.5f);
    }
  }
}

}  // namespace navo::vec
