/*
 * Draws a picture in a pane and turns pointer and scroll input into changes of scale and pan. A
 * zoom_ of 0 means fit, so scaleIn derives the scale from the pane size on each call; another
 * value is the scale itself. Pans are offsets from the centred position. Input changes them
 * without limits, and place clamps them when Render or the draw callback next lays the picture
 * out. Input, zoom steps and Percent work from the pane size that Render last recorded.
 */
#include "oskel/imageview/view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "navo/internal/scene/scene.h"
#include "navo/ui/paint/painter.h"

namespace oskel::imageview {

namespace ui = navo::ui;

void View::SetSource(const ui::ImageSource& src, float w, float h) {
  if (w != w_ || h != h_) {
    zoom_ = 0;
    panX_ = panY_ = 0;
  }
  src_ = src;
  w_ = w;
  h_ = h;
}

float View::maxScale() const {
  // An SVG may grow until its longer side is 2048, but its limit is never below 1: 512 x 256
  // allows a scale of 4.
  if (src_.svg != nullptr) return std::max(1.0f, 2048.0f / std::max(w_, h_));
  return kZoomSteps.back();
}

float View::fitScale(float pw, float ph) const {
  // Without a usable picture or pane size the scale is 1, which also keeps the divisions below
  // from meeting zero.
  if (w_ <= 0 || h_ <= 0 || pw <= 0 || ph <= 0) return 1;
  float uw = pw, uh = ph;
  // A pane over 192 both ways keeps a margin of 24 on each side: a 1904 x 1000 picture in a 1000 x
  // 600 pane gets min(1, 952/1904, 552/1000) = 0.5.
  if (pw > 192 && ph > 192) {
    uw = pw - 48;
    uh = ph - 48;
  }
  return std::min({1.0f, uw / w_, uh / h_});
}

Placed View::place(float pw, float ph) {
  float s = scaleIn(pw, ph);
  float dw = w_ * s, dh = h_ * s;
  // The pan limit is half the overflow, and 0 for a side that fits, which stays centred. A width
  // of 800 in a pane of 500 allows pans of -150 to 150, so x runs from -300 to 0.
  float lx = std::max(0.0f, (dw - pw) / 2), ly = std::max(0.0f, (dh - ph) / 2);
  panX_ = std::clamp(panX_, -lx, lx);
  panY_ = std::clamp(panY_, -ly, ly);
  return Placed{(pw - dw) / 2 + panX_, (ph - dh) / 2 + panY_, dw, dh};
}

void View::zoomAt(float z, float px, float py, float pw, float ph) {
  float cur = scaleIn(pw, ph);
  float nz = std::min(std::max(z, kZoomSteps.front()), maxScale());
  // Measured from the pane's centre, the picture point under the pointer keeps its place: with cx
  // = 100, pan 0 and the scale going from 1 to 2, the pan becomes -100. A later clamp in place may
  // still shift it.
  float cx = px - pw / 2, cy = py - ph / 2;
  panX_ = cx - (cx - panX_) * nz / cur;
  panY_ = cy - (cy - panY_) * nz / cur;
  zoom_ = nz;
}

void View::zoomBy(int n) {
  if (n == 0 || !hasSource()) {
    zoom_ = 0;
    panX_ = panY_ = 0;
    return;
  }
  // The current scale may lie between steps, as a fitted one often does: from 0.4, in gives 0.5
  // and out gives 1/3. The 0.1% tolerance keeps rounding from choosing the step already shown.
  float cur = scaleIn(paneW_, paneH_);
  float target = cur;
  if (n > 0) {
    for (float s : kZoomSteps) {
      if (s > 1.001f * cur) {
        target = s;
        break;
      }
    }
  } else {
    for (float s : kZoomSteps) {
      // The steps ascend, so the last match is the nearest one below; there must be no break here.
      if (s < 0.999f * cur) target = s;
    }
  }
  zoomAt(target, paneW_ / 2, paneH_ / 2, paneW_, paneH_);
}

bool View::input(ui::InputEvent& e) {
  if (!hasSource()) return false;
  switch (e.Kind) {
    case ui::InputKind::kPointerDown:
      pane_.Focus();
      if (e.Button != 0) return false;
      if (e.Clicks == 2) {
        // A double click on a picture shrunk to fit shows it at full size about the pointer; in
        // other cases it returns to fit.
        if (zoom_ == 0 && fitScale(paneW_, paneH_) < 1) {
          zoomAt(1, e.X, e.Y, paneW_, paneH_);
        } else {
          zoom_ = 0;
          panX_ = panY_ = 0;
        }
        return true;
      }
      grab_ = true;
      grabX_ = e.X;
      grabY_ = e.Y;
      return true;
    case ui::InputKind::kPointerUp:
      if (!grab_) return false;
      grab_ = false;
      return true;
    case ui::InputKind::kPointerMove:
      if (!grab_ || e.Button != 0) return false;
      panX_ += e.X - grabX_;
      panY_ += e.Y - grabY_;
      grabX_ = e.X;
      grabY_ = e.Y;
      return true;
    case ui::InputKind::kScroll:
      if ((e.Mods & ui::Modifiers::kCtrl) != ui::Modifiers::kNone ||
          (e.Mods & ui::kPrimaryModifier) != ui::Modifiers::kNone) {
        // The exponential makes equal scrolls in opposite directions cancel out, within the zoom
        // limits. A coarse DY of 1 becomes 8 and scales by exp(-0.04), about 0.96.
        float d = e.Precise ? e.DY : 8 * e.DY;
        zoomAt(scaleIn(paneW_, paneH_) * std::exp(-d / 200), e.X, e.Y, paneW_, paneH_);
        return true;
      }
      panX_ -= e.DX;
      panY_ -= e.DY;
      return true;
    default:
      return false;
  }
}

std::string View::Percent() const {
  double pct = std::round(static_cast<double>(scaleIn(paneW_, paneH_)) * 100);
  return fmt::format("{}%", static_cast<long long>(pct));
}

const ui::BitmapRef& checkTileOf(bool dark) {
  static const std::array<ui::BitmapRef, 2> tiles = [] {
    auto make = [](uint8_t a, uint8_t b) {
      navo::scene::Picture pic = ui::rgbaPicture(256, 256);
      for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
          uint8_t v = ((y / 8 + x / 8) % 2 == 0) ? a : b;
          uint8_t* px = pic.Pix.data() + static_cast<size_t>(y) * pic.Stride + static_cast<size_t>(x) * 4;
          px[0] = px[1] = px[2] = v;
          px[3] = 255;
        }
      }
      return ui::NewBitmap(std::move(pic));
    };
    return std::array<ui::BitmapRef, 2>{make(255, 232), make(46, 38)};
  }();
  return tiles[dark ? 1 : 0];
}

ui::Element View::Render(ui::Context& c, const theme::Palette& pal, std::string_view label) {
  ui::Rect b = pane_.Bounds(c);
  paneW_ = b.W;
  paneH_ = b.H;
  ui::Cursor cursor = ui::CursorDefault;
  if (grab_) {
    cursor = ui::CursorGrabbing;
  } else if (hasSource()) {
    Placed p = place(paneW_, paneH_);
    // The half-pixel slack keeps float rounding from offering a grab on a picture that just fits.
    if (p.w > paneW_ + 0.5f || p.h > paneH_ + 0.5f) cursor = ui::CursorGrab;
  }
  bool dark = pal.Dark;
  ui::Color border = pal.Border;
  // Both callbacks capture this, so the View must outlive the element and stay at its address.
  return ui::Box(c)
      .Bind(&pane_)
      .Fill()
      .Background(pal.Editor)
      .Clip()
      .Focusable()
      .FocusRing(false)
      .Label(label)
      .Cursor(cursor)
      .HandleInput([this](ui::InputEvent& e) { return input(e); })
      .Draw([this, dark, border](ui::Painter& p, ui::Rect r) {
        if (!hasSource()) return;
        Placed pl = place(r.W, r.H);
        ui::Rect pic{r.X + pl.x, r.Y + pl.y, pl.w, pl.h};
        float vx0 = std::max(pic.X, r.X), vy0 = std::max(pic.Y, r.Y);
        float vx1 = std::min(pic.X + pic.W, r.X + r.W), vy1 = std::min(pic.Y + pic.H, r.Y + r.H);
        if (vx1 <= vx0 || vy1 <= vy0) return;
        ui::Rect vis{vx0, vy0, vx1 - vx0, vy1 - vy0};
        p.Clip(vis, 0, [&] {
          // The grid is anchored at the picture's corner so it moves with the picture.
          const ui::BitmapRef& tile = checkTileOf(dark);
          // Tiling starts at the last grid line at or before the visible edge, so hidden tiles are
          // skipped: pic.X = -300 with vx0 = 0 gives -44.
          float gx = pic.X + std::floor((vx0 - pic.X) / 256) * 256;
          float gy = pic.Y + std::floor((vy0 - pic.Y) / 256) * 256;
          for (float y = gy; y < vy1; y += 256) {
            for (float x = gx; x < vx1; x += 256)
              p.ImageRegion(tile, ui::Rect{}, ui::Rect{x, y, 256, 256}, {});
          }
          p.Image(src_, pic, ui::FitFill);
        });
        // The outline lies one pixel outside the picture, so it is drawn after the clip ends, and
        // only when the pane has room both ways.
        if (r.W > pl.w && r.H > pl.h)
          p.Stroke(ui::Rect{pic.X - 1, pic.Y - 1, pl.w + 2, pl.h + 2}, border, 0, 1);
      });
}

}  // namespace oskel::imageview
