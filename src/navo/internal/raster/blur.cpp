// Blurred copies of blurred image operations: a box down-sampling, then a separable Gaussian
// whose passes are split over short-lived threads when the work is large.
#include <algorithm>
#include <cmath>
#include <thread>

#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

constexpr int64_t kWorkPerPart = 65536;

void BlurLine(float* dst, const float* src, const float* w, int64_t radius, float inv_total,
              int64_t step, int64_t start, int64_t len) {
  for (int64_t i = 0; i < len; i++) {
    const float* c = src + start + i * step;
    float s0 = w[0] * c[0], s1 = w[0] * c[1], s2 = w[0] * c[2], s3 = w[0] * c[3];
    int64_t lo = std::min(radius, i), hi = std::min(radius, len - 1 - i);
    int64_t both = std::min(lo, hi);
    int64_t k = 1;
    for (; k <= both; k++) {
      const float* a = c - k * step;
      const float* b = c + k * step;
      s0 += w[k] * (a[0] + b[0]);
      s1 += w[k] * (a[1] + b[1]);
      s2 += w[k] * (a[2] + b[2]);
      s3 += w[k] * (a[3] + b[3]);
    }
    for (int64_t j = k; j <= lo; j++) {
      const float* a = c - j * step;
      s0 += w[j] * a[0], s1 += w[j] * a[1], s2 += w[j] * a[2], s3 += w[j] * a[3];
    }
    for (int64_t j = k; j <= hi; j++) {
      const float* b = c + j * step;
      s0 += w[j] * b[0], s1 += w[j] * b[1], s2 += w[j] * b[2], s3 += w[j] * b[3];
    }
    float* d = dst + start + i * step;
    d[0] = Round8(s0 * inv_total);
    d[1] = Round8(s1 * inv_total);
    d[2] = Round8(s2 * inv_total);
    d[3] = Round8(s3 * inv_total);
  }
}

}  // namespace

void BlurLines(float* dst, const float* src, const std::vector<float>& weights, float total,
               int64_t step, int64_t next, int64_t len, int64_t count) {
  int64_t radius = static_cast<int64_t>(weights.size()) - 1;
  float inv = 1 / total;
  int64_t work = len * count * (2 * static_cast<int64_t>(weights.size()) - 1);
  int64_t parts = std::min({work / kWorkPerPart, Drawer::Processors(), int64_t{8}});
  auto lines = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; i++) {
      BlurLine(dst, src, weights.data(), radius, inv, step, i * next, len);
    }
  };
  if (parts <= 1) {
    lines(0, count);
    return;
  }
  int64_t chunk = (count + parts - 1) / parts;
  std::vector<std::jthread> tasks;
  tasks.reserve(static_cast<size_t>(parts));
  for (int64_t from = 0; from < count; from += chunk) {
    tasks.emplace_back([&lines, from, to = std::min(count, from + chunk)] { lines(from, to); });
  }
}

std::shared_ptr<BlurredImage> BlurImage(const scene::Image& img, const scene::Rect& src,
                                        float blur) {
  auto out = std::make_shared<BlurredImage>();
  out->img = std::make_shared<scene::Image>();
  scene::IRect a = scene::ImageArea(img.W, img.H, src);
  scene::Backdrop bk = scene::ImageBlur(img.W, img.H, src, blur);
  int64_t d = bk.Down;
  float fd = static_cast<float>(d);
  out->src = scene::Rect{(src.X - static_cast<float>(a.x0)) / fd,
                         (src.Y - static_cast<float>(a.y0)) / fd, src.W / fd, src.H / fd};
  int64_t aw = a.x1 - a.x0, ah = a.y1 - a.y0;
  int64_t w = (aw + d - 1) / d, h = (ah + d - 1) / d;
  if (w < 1 || h < 1 || img.W <= 0 || img.H <= 0 ||
      static_cast<int64_t>(img.Pix.size()) / 4 / img.W < img.H) {
    return out;
  }
  // Box down-sampling; partial blocks at the right and bottom still divide by d * d.
  std::vector<float> buf(static_cast<size_t>(w * h * 4));
  float norm = 1.0f / (255.0f * static_cast<float>(d * d));
  for (int64_t i = 0; i < h; i++) {
    int64_t sy0 = a.y0 + d * i, sy1 = std::min(sy0 + d, a.y1);
    for (int64_t j = 0; j < w; j++) {
      int64_t sx0 = a.x0 + d * j, sx1 = std::min(sx0 + d, a.x1);
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int64_t y = sy0; y < sy1; y++) {
        const uint8_t* p = img.Pix.data() + (y * img.W + sx0) * 4;
        for (int64_t x = sx0; x < sx1; x++, p += 4) {
          sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
        }
      }
      float* o = buf.data() + (i * w + j) * 4;
      for (int c = 0; c < 4; c++) o[c] = Round8(static_cast<float>(sum[c]) * norm);
    }
  }
  int64_t radius = std::min(bk.Radius, kMaxBlurRadius);
  if (radius > 0) {
    std::vector<float> weights(static_cast<size_t>(radius + 1));
    float side = 0;
    for (int64_t k = 0; k <= radius; k++) {
      weights[static_cast<size_t>(k)] = scene::BlurWeight(k, bk.Sigma);
      if (k > 0) side += weights[static_cast<size_t>(k)];
    }
    float total = weights[0] + 2 * side;
    std::vector<float> tmp(buf.size());
    BlurLines(tmp.data(), buf.data(), weights, total, 4, 4 * w, w, h);
    BlurLines(buf.data(), tmp.data(), weights, total, 4 * w, 4, h, w);
  }
  out->img->W = w;
  out->img->H = h;
  out->img->Pix.resize(buf.size());
  for (size_t i = 0; i < buf.size(); i++) out->img->Pix[i] = To8(buf[i]);
  return out;
}

}  // namespace navo::raster
