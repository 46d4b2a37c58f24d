// The public entry points: Parse, Size, UsesCurrentColor, Draw and DrawRotated.
#include <cmath>

#include "navo/internal/svg/internal.h"

namespace navo::svg {

base::Result<Doc> Parse(std::string_view bytes) {
  Dom dom = TRY(ParseDOM(bytes));
  auto d = std::make_shared<DocData>(Compile(*dom.root));
  return Doc(std::move(d));
}

std::pair<double, double> Doc::Size() const {
  if (!d_) return {0, 0};
  return {d_->w, d_->h};
}

bool Doc::UsesCurrentColor() const { return d_ && d_->current; }

void Doc::Draw(const Target& dst, Color8 current, bool stretch) const {
  if (!d_) return;
  double W = double(dst.maxX) - dst.minX, H = double(dst.maxY) - dst.minY;
  Aspect a = d_->par;
  if (stretch) {
    a.none = true;
    a.slice = false;
    a.ax = a.ay = 0;
  }
  DrawDoc(*d_, dst, current, ViewBoxTransform(a, d_->view, W, H));
}

void Doc::DrawRotated(const Target& dst, Color8 current, double bw, double bh, double deg) const {
  if (!d_) return;
  double W = double(dst.maxX) - dst.minX, H = double(dst.maxY) - dst.minY;
  double th = 3.141592653589793 * deg / 180;
  Matrix rot{std::cos(th), std::sin(th), -std::sin(th), std::cos(th), 0, 0};
  Matrix m = Mul(Mul(Mul(Translate(W / 2, H / 2), rot), Translate(-bw / 2, -bh / 2)),
                 ViewBoxTransform(d_->par, d_->view, bw, bh));
  DrawDoc(*d_, dst, current, m);
}

}  // namespace navo::svg
