// Image elements, icons and scroll bars.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

Fitted fitIn(uint8_t mode, float x, float y, float w, float h, float iw, float ih) {
  float sx = w / iw, sy = h / ih;
  if (mode == FitFill) return {{x, y, w, h}, {0, 0, 1, 1}};
  float f = 1;
  switch (mode) {
    case FitContain:
      f = std::min(sx, sy);
      break;
    case FitCover:
      f = std::max(sx, sy);
      break;
    case FitScaleDown:
      f = std::min(std::min(sx, sy), 1.0f);
      break;
    default:
      break;
  }
  float dw = iw * f, dh = ih * f;
  float dx = x + (w - dw) / 2, dy = y + (h - dh) / 2;
  float left = std::max(dx, x), right = std::min(dx + dw, x + w);
  float top = std::max(dy, y), bottom = std::min(dy + dh, y + h);
  // The negated test also catches NaN from an empty image or box.
  if (!(left < right) || !(top < bottom)) return {};
  return {{left, top, right - left, bottom - top},
          {(left - dx) / dw, (top - dy) / dh, (right - left) / dw, (bottom - top) / dh}};
}

void Painter::drawBitmap(Bitmap* b, uint8_t fit, bool gray, float x, float y, float w, float h,
                         Radii4 radii) {
  if (b == nullptr || b->w <= 0 || b->h <= 0 || !shows()) return;
  auto iw = static_cast<float>(b->w), ih = static_cast<float>(b->h);
  Fitted f = fitIn(fit, x, y, w, h, iw, ih);
  if (f.dst.W <= 0 || f.dst.H <= 0) return;
  float ratio = std::min(iw * f.src.W / (scale * f.dst.W), ih * f.src.H / (scale * f.dst.H));
  std::shared_ptr<scene::Image> img = b->smaller(ratio);
  auto lw = static_cast<float>(img->W), lh = static_cast<float>(img->H);
  scene::Op op;
  op.Kind = scene::Kind::kImage;
  op.Rect = snap(f.dst.X, f.dst.Y, f.dst.W, f.dst.H);
  for (int i = 0; i < 4; i++) op.Radii[i] = radii[i] * scale;
  op.Image = s->Keep(std::move(img));
  op.Src = {f.src.X * lw, f.src.Y * lh, f.src.W * lw, f.src.H * lh};
  op.Opacity = opacity;
  op.Grayscale = gray;
  op.Pixelated = b->pixelated && ratio <= 1;
  add(std::move(op));
}

void Painter::image(Node* n) {
  Rect box = contentBox(n);
  if (n->svg != nullptr) {
    drawSVG(n->svg, n->fit, n->gray, box, n->radius, resolvedText(n).color);
    return;
  }
  Bitmap* b = n->bitmap.get();
  if (b != nullptr && b->w > 0 && b->h > 0)
    drawBitmap(b, n->fit, n->gray, box.X, box.Y, box.W, box.H, n->radius);
}

// ---- scroll bars -------------------------------------------------------------------------------

namespace {

struct Thumb {
  float length = 0, position = 0;
};

Thumb thumbOf(float track, float view, float content, float offset) {
  float avail = track - 4;
  Thumb t;
  t.length = std::min(std::max(view * avail / content, 24.0f), avail);
  float free = avail - t.length;
  t.position = content > view ? std::max(std::min(offset * free / (content - view), free), 0.0f) : 0;
  return t;
}

}  // namespace

ScrollBarGeometry scrollBars(bool scrollX, bool scrollY, bool rtl, float x, float y, float w, float h,
                             float contentW, float contentH, float sx, float sy, float W,
                             std::array<float, 4> in) {
  float top = in[0], right = in[1], bottom = in[2], left = in[3];
  ScrollBarGeometry g;
  g.vertical = scrollY && contentH > h + 0.5f;
  g.horizontal = scrollX && contentW > w + 0.5f;
  float corner = g.vertical && g.horizontal ? 3 + W : 0;
  if (g.vertical) {
    float T = std::max(h - top - bottom - corner, 0.0f);
    Thumb t = thumbOf(T, h, contentH, sy);
    float bx = x + w - right - W;
    g.vHit = {bx - 6, y + top, 6 + W, T};
    g.vThumb = {bx - 3, y + top + 2 + t.position, W, t.length};
    if (rtl) {
      g.vHit.X = x + left;
      g.vThumb.X = x + left + 3;
    }
  }
  if (g.horizontal) {
    float T = std::max(w - left - right - corner, 0.0f);
    Thumb t = thumbOf(T, w, contentW, sx);
    float by = y + h - bottom - W;
    g.hHit = {x + left, by - 6, T, 6 + W};
    g.hThumb = {x + left + 2 + t.position, by - 3, t.length, W};
    if (rtl) {
      g.hHit.X = x + left + corner;
      g.hThumb.X = g.hHit.X + T - 2 - t.position - t.length;
    }
  }
  return g;
}

void Painter::scrollbars(Node* n) {
  if (rt == nullptr || !shows()) return;
  bool hovered =
      std::find(rt->pointer.hover.begin(), rt->pointer.hover.end(), n->id) != rt->pointer.hover.end();
  bool dragged = n->st != nullptr && rt->pointer.scrollDrag.st == n->st;
  if (!hovered && !dragged) return;
  double cw = n->contentW, ch = n->contentH;
  double sx = n->st != nullptr ? n->st->scrollX : 0, sy = n->st != nullptr ? n->st->scrollY : 0;
  if (dragged) {
    // The bar keeps the content size of the drag's start; the offsets are carried over in
    // proportion so that the thumb stays under the pointer.
    auto carry = [](double s, double c, double c0, double v) {
      return c - v <= 0 ? 0.0 : s / (c - v) * (c0 - v);
    };
    sx = carry(sx, cw, rt->pointer.scrollDrag.contentW, n->w);
    sy = carry(sy, ch, rt->pointer.scrollDrag.contentH, n->h);
    cw = rt->pointer.scrollDrag.contentW;
    ch = rt->pointer.scrollDrag.contentH;
  }
  const ui::Theme& th = rt->themeState.theme;
  float W = th.ScrollbarWidth > 0 ? th.ScrollbarWidth : 6;
  ScrollBarGeometry g = scrollBars((n->flags & flagScrollX) != 0, (n->flags & flagScrollY) != 0, n->rtl(),
                                   n->x, n->y, n->w, n->h, static_cast<float>(cw), static_cast<float>(ch),
                                   static_cast<float>(sx), static_cast<float>(sy), W, n->barInset);
  if (g.vertical) {
    Rect r = g.vThumb;
    if (dragged && !rt->pointer.scrollDrag.horizontal) r.X -= 2, r.W += 2;
    float rad = r.W / 2;
    fill(r.X, r.Y, r.W, r.H, 0, {rad, rad, rad, rad}, th.Scrollbar, Color{});
  }
  if (g.horizontal) {
    Rect r = g.hThumb;
    if (dragged && rt->pointer.scrollDrag.horizontal) r.Y -= 2, r.H += 2;
    float rad = r.H / 2;
    fill(r.X, r.Y, r.W, r.H, 0, {rad, rad, rad, rad}, th.Scrollbar, Color{});
  }
}

}  // namespace navo::ui
