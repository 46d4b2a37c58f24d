#include "navo/internal/scene/atlas.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace navo::scene {

Atlas::Atlas(int64_t w, int64_t h, int64_t bpp)
    : BPP(bpp), W(w), H(h), Pix(static_cast<size_t>(w * h * bpp), 0), top_(h) {}

bool Atlas::AllocIn(std::vector<Shelf>& shelves, bool transient, int64_t w, int64_t h,
                    int64_t* x, int64_t* y) {
  *x = 0, *y = 0;
  if (W < w + 1 || H < h + 1) return false;
  Shelf* best = nullptr;
  for (Shelf& s : shelves) {
    if (s.h < h + 1 || s.h > h + (h + 1) / 4 + 3 || W - s.x < w + 1) continue;
    if (best == nullptr || s.h < best->h) best = &s;
  }
  if (best == nullptr) {
    if (top_ < bottom_ + h + 1) return false;
    int64_t step = (h + 1) / 8;
    if (step < 5) step = 4;
    int64_t height = step * ((h + step) / step);
    height = std::min(height, top_ - bottom_);
    Shelf s;
    if (transient) {
      top_ -= height;
      s.y = top_;
    } else {
      s.y = bottom_;
      bottom_ += height;
    }
    s.h = height;
    shelves.push_back(s);
    best = &shelves.back();
  }
  *x = best->x, *y = best->y;
  best->x += w + 1;
  return true;
}

bool Atlas::Alloc(int64_t w, int64_t h, int64_t* x, int64_t* y) {
  return AllocIn(shelves_, false, w, h, x, y);
}

bool Atlas::AllocTransient(int64_t w, int64_t h, int64_t* x, int64_t* y) {
  return AllocIn(transient_, true, w, h, x, y);
}

void Atlas::ResetTransient() {
  transient_.clear();
  top_ = H;
}

void Atlas::Put(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* src, int64_t stride) {
  size_t row = static_cast<size_t>(W * BPP);
  for (int64_t i = 0; i < h; i++) {
    uint8_t* d = Pix.data() + (y + i) * row + x * BPP;
    std::memcpy(d, src + i * stride, static_cast<size_t>(w * BPP));
    if (x + w < W) std::memset(d + w * BPP, 0, static_cast<size_t>(BPP));
  }
  int64_t gx = std::min(x + w + 1, W);
  if (y + h < H) {
    std::memset(Pix.data() + (y + h) * row + x * BPP, 0, static_cast<size_t>((gx - x) * BPP));
  }
  version_++;
  log_.push_back(Change{version_, IRect{x, y, gx, std::min(y + h + 1, H)}});
  if (log_.size() > kLogLimit) log_.erase(log_.begin(), log_.end() - kLogKeep);
}

Atlas::ChangeSet Atlas::Changes(uint64_t gen, uint64_t version) const {
  ChangeSet out;
  if (gen != gen_) {
    out.all = true;
    return out;
  }
  if (version == version_) return out;
  if (log_.empty() || log_.front().version > version + 1) {
    out.all = true;
    return out;
  }
  IRect u;
  bool any = false;
  for (const Change& c : log_) {
    if (c.version <= version) continue;
    out.rects.push_back(c.r);
    if (!any) {
      u = c.r, any = true;
    } else {
      u = IRect{std::min(u.x0, c.r.x0), std::min(u.y0, c.r.y0), std::max(u.x1, c.r.x1),
                std::max(u.y1, c.r.y1)};
    }
  }
  if (out.rects.size() > kMaxRects) out.rects.assign(1, u);
  return out;
}

void Atlas::ChangedAll() {
  gen_++;
  version_++;
  log_.clear();
}

bool Atlas::Grow() {
  if (W >= kMaxSize && H >= kMaxSize) return false;
  int64_t nw = std::min(2 * W, kMaxSize), nh = std::min(2 * H, kMaxSize);
  std::vector<uint8_t> pix(static_cast<size_t>(nw * nh * BPP), 0);
  for (int64_t r = 0; r < bottom_; r++) {
    std::memcpy(pix.data() + r * nw * BPP, Pix.data() + r * W * BPP, static_cast<size_t>(W * BPP));
  }
  W = nw, H = nh;
  Pix = std::move(pix);
  transient_.clear();
  top_ = H;
  ChangedAll();
  return true;
}

bool Atlas::Repack(const std::vector<IRect>& rects, std::vector<IPoint>* points) {
  std::vector<size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  auto hgt = [&](size_t i) { return rects[i].y1 - rects[i].y0; };
  auto wid = [&](size_t i) { return rects[i].x1 - rects[i].x0; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (hgt(a) != hgt(b)) return hgt(a) > hgt(b);
    return wid(a) > wid(b);
  });
  // Pack into a scratch copy of an empty persistent area.
  Atlas scratch(0, 0, BPP);
  scratch.W = W, scratch.H = H, scratch.top_ = H;
  std::vector<IPoint> placed(rects.size());
  for (size_t i : order) {
    int64_t x, y;
    if (!scratch.Alloc(wid(i), hgt(i), &x, &y)) return false;
    placed[i] = IPoint{x, y};
  }
  std::vector<std::vector<uint8_t>> saved(rects.size());
  for (size_t i = 0; i < rects.size(); i++) {
    int64_t rw = wid(i) * BPP;
    saved[i].resize(static_cast<size_t>(rw * hgt(i)));
    for (int64_t r = 0; r < hgt(i); r++) {
      std::memcpy(saved[i].data() + r * rw, Pix.data() + ((rects[i].y0 + r) * W + rects[i].x0) * BPP,
                  static_cast<size_t>(rw));
    }
  }
  std::fill(Pix.begin(), Pix.end(), 0);
  for (size_t i = 0; i < rects.size(); i++) {
    int64_t rw = wid(i) * BPP;
    for (int64_t r = 0; r < hgt(i); r++) {
      std::memcpy(Pix.data() + ((placed[i].y + r) * W + placed[i].x) * BPP,
                  saved[i].data() + r * rw, static_cast<size_t>(rw));
    }
  }
  shelves_ = std::move(scratch.shelves_);
  bottom_ = scratch.bottom_;
  transient_.clear();
  top_ = H;
  ChangedAll();
  *points = std::move(placed);
  return true;
}

void Atlas::Reset() {
  std::fill(Pix.begin(), Pix.end(), 0);
  shelves_.clear();
  transient_.clear();
  bottom_ = 0;
  top_ = H;
  ChangedAll();
}

}  // namespace navo::scene
