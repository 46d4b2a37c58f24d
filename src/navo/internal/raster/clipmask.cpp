// Point-in-rounded-rectangle hit testing, and the clip masks the GPU renderer uploads for clip
// stacks it cannot express with scissor rectangles.
#include <algorithm>
#include <cmath>
#include <limits>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"

namespace navo::raster {

bool Contains(const scene::Rect& r, const scene::Radii& radii, bool continuous, float x, float y) {
  if (!(x >= r.X && y >= r.Y && x < r.X + r.W && y < r.Y + r.H)) return false;
  scene::Radii fitted = scene::FitRadii(r, radii);
  if (continuous) {
    for (float& v : fitted) v = -v;
  }
  Shape s = NewShape(r, fitted);
  if (s.continuous) return s.ContDist(x, y).first <= 0;
  return scene::SDRoundRect(r, x, y, s.radii) <= 0;
}

namespace {

constexpr int64_t kMaskPixelsPerWorker = 131072;

struct MaskClip {
  Shape shape;
  scene::Affine transform, inverse;
  bool valid = false;
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct ClipMasker {
  scene::Image* dst = nullptr;
  PixRect area;
  std::vector<MaskClip> clips;
  bool transformed = false;

  void Row(int64_t y) const {
    int64_t w = area.x1 - area.x0;
    uint8_t* row = dst->Pix.data() + 4 * w * y;
    int64_t py = area.y0 + y;
    int64_t sx0 = area.x0, sx1 = area.x1, lo = area.x0, hi = area.x1;
    for (const MaskClip& c : clips) {
      if (!c.valid || py < c.y0 || py >= c.y1) {
        std::fill(row, row + 4 * w, uint8_t{0});
        return;
      }
      sx0 = std::max(sx0, c.x0);
      sx1 = std::min(sx1, c.x1);
      if (!c.transform.Set) {
        auto [l, r] = SolidSpan(c.shape, static_cast<float>(py), static_cast<float>(py + 1));
        lo = std::max(lo, l);
        hi = std::min(hi, r);
      }
    }
    if (sx1 <= sx0) {
      std::fill(row, row + 4 * w, uint8_t{0});
      return;
    }
    std::fill(row, row + 4 * (sx0 - area.x0), uint8_t{0});
    std::fill(row + 4 * (sx1 - area.x0), row + 4 * w, uint8_t{0});
    float cy = static_cast<float>(py) + 0.5f;
    for (int64_t x = sx0; x < sx1; x++) {
      uint8_t* p = row + 4 * (x - area.x0);
      bool solid = x >= lo && x < hi;
      if (solid && !transformed) {
        for (int64_t k = x; k < hi; k++, p += 4) p[0] = p[1] = p[2] = 0, p[3] = 255;
        x = hi - 1;
        continue;
      }
      float cov = 1;
      float cx = static_cast<float>(x) + 0.5f;
      for (const MaskClip& c : clips) {
        if (!c.transform.Set && solid) continue;
        cov *= TransformedCoverage(c.shape, c.transform, c.inverse, cx, cy);
        if (cov == 0) break;
      }
      p[0] = p[1] = p[2] = 0;
      p[3] = To8(cov);
    }
  }
};

}  // namespace

std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> dst,
                                       const std::vector<scene::ClipShape>& clips, PixRect area) {
  int64_t w = std::max<int64_t>(area.x1 - area.x0, 0), h = std::max<int64_t>(area.y1 - area.y0, 0);
  if (!dst) {
    dst = scene::NewImageRGBA(w, h);
  } else if (dst->W != w || dst->H != h ||
             dst->Pix.size() != static_cast<size_t>(w * h * 4)) {
    dst->Resize(w, h);
  }
  ClipMasker m;
  m.dst = dst.get();
  m.area = area;
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
  for (const scene::ClipShape& cs : clips) {
    MaskClip c;
    scene::Radii radii = scene::FitRadii(cs.Rect, cs.Radii);
    if (cs.Continuous) {
      for (float& v : radii) v = -v;
    }
    c.shape = NewShape(cs.Rect, radii);
    c.transform = cs.Transform;
    c.valid = cs.Transform.Inverse(&c.inverse);
    scene::Rect b = cs.Transform.Set ? cs.Transform.Bounds(cs.Rect) : cs.Rect;
    c.x0 = FloorInt(static_cast<double>(b.X)) - 3;
    c.x1 = CeilInt(static_cast<double>(b.X + b.W)) + 3;
    c.y0 = FloorInt(static_cast<double>(b.Y)) - 3;
    c.y1 = CeilInt(static_cast<double>(b.Y + b.H)) + 3;
    if (cs.Transform.Perspective()) c.x0 = c.y0 = kLow, c.x1 = c.y1 = kHigh;
    m.transformed = m.transformed || cs.Transform.Set;
    m.clips.push_back(c);
  }
  int64_t n = std::min({(w * h) / kMaskPixelsPerWorker, Drawer::Processors(), int64_t{8}});
  if (n <= 1) {
    for (int64_t y = 0; y < h; y++) m.Row(y);
  } else {
    Team team;
    team.SetWork([&m](int64_t, int64_t y) { m.Row(y); });
    team.Run(n, h);
  }
  dst->Changed();
  return dst;
}

}  // namespace navo::raster
