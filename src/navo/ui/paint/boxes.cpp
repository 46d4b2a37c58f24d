// Box painting: backgrounds, borders, linear and conic gradients, stripes, outer and inset
// shadows, and the dividers between a container's children.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

Radii4 scaled(const Radii4& r, float s) { return {r[0] * s, r[1] * s, r[2] * s, r[3] * s}; }

bool anyAlpha(const std::vector<GradientStop>& stops) {
  return std::any_of(stops.begin(), stops.end(), [](const GradientStop& s) { return s.Color.A > 0; });
}

}  // namespace

Radii4 Painter::borders(Radii4 widths) const {
  Radii4 out = widths;
  for (float& w : out) {
    if (w > 0) w = std::max(static_cast<float>(std::round(static_cast<double>(w) * scale)), 1.0f);
  }
  return out;
}

void Painter::fill(float x, float y, float w, float h, float width, Radii4 radii, Color fillC, Color borderC) {
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = snap(x, y, w, h);
  op.Radii = scaled(radii, scale);
  op.Color = sceneColor(fillC);
  op.BorderColor = sceneColor(borderC);
  op.Opacity = opacity;
  if (width > 0) op.Border = borders({width, width, width, width});
  op.Wide = wide(&fillC, nullptr, width > 0 ? &borderC : nullptr);
  add(std::move(op));
}

void Painter::background(Node* n, bool withBorder, float x, float y, float w, float h) {
  bool anyWidth = n->border[0] > 0 || n->border[1] > 0 || n->border[2] > 0 || n->border[3] > 0;
  bool borderGrad = n->grads != nullptr && n->grads->border != 0;
  bool includeBorder = withBorder && anyWidth && (n->borderC.A > 0 || borderGrad);
  if (n->fill == FillKind::Material) {
    paintMaterial(n, x, y, w, h, n->radius);
    if (includeBorder) border(n, x, y, w, h);
    return;
  }
  if (includeBorder && borderGrad) {
    background(n, false, x, y, w, h);
    border(n, x, y, w, h);
    return;
  }
  bool fillShows = false;
  switch (n->fill) {
    case FillKind::Background: fillShows = n->bg.A > 0; break;
    case FillKind::Gradient: fillShows = n->rare().grad.From.A > 0 || n->rare().grad.To.A > 0 || anyAlpha(n->rare().grad.Stops); break;
    case FillKind::Stripes: fillShows = n->bg.A > 0 || n->rare().stripe.color.A > 0; break;
    case FillKind::Conic: fillShows = n->grads != nullptr && anyAlpha(n->grads->conic.Stops); break;
    default: break;
  }
  if (!fillShows && !includeBorder) return;
  // The operation is made in place; one drawn at no opacity is left out again (see add).
  scene::Op& op = s->Ops.emplace_back();
  op.Kind = scene::Kind::kFill;
  op.Rect = snap(x, y, w, h);
  op.Radii = scaled(n->radius, scale);
  op.Color = sceneColor(n->bg);
  op.Opacity = opacity;
  if (includeBorder) {
    op.Border = borders(n->border);
    op.BorderColor = sceneColor(n->borderC);
    op.Dashed = n->borderStyle == 1;
  }
  const Color* c1 = nullptr;
  const Color* c2 = nullptr;
  switch (n->fill) {
    case FillKind::Gradient:
      gradient(op, n->rare().grad);
      c1 = n->rare().grad.Stops.empty() ? &n->rare().grad.From : nullptr;
      c2 = &n->rare().grad.To;
      break;
    case FillKind::Stripes: {
      op.Paint = scene::Paint::kStripes;
      op.Color = sceneColor(n->rare().stripe.color);
      op.Color2 = sceneColor(n->bg);
      double a = static_cast<double>(n->rare().stripe.angle) * std::numbers::pi / 180.0;
      float sw = std::max(n->rare().stripe.width * scale, 0.5f), g = std::max(n->rare().stripe.gap * scale, 0.0f);
      op.Gradient = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), sw, sw + g};
      c1 = &n->rare().stripe.color;
      c2 = &n->bg;
      break;
    }
    case FillKind::Conic: {
      const ConicGradient& cg = n->grads->conic;
      conic(op, cg.Stops, cg.Oklab, cg.Center.X, cg.Center.Y, cg.Angle);
      break;
    }
    default: c1 = &n->bg; break;
  }
  op.Wide = wide(c1, c2, includeBorder ? &n->borderC : nullptr);
  if (!shows()) {
    s->Ops.pop_back();
    return;
  }
  if (transform.Set) op.Transform = transform.Pixels(scale).Mul(op.Transform);
}

void Painter::border(Node* n, float x, float y, float w, float h) {
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = snap(x, y, w, h);
  op.Radii = scaled(n->radius, scale);
  op.Opacity = opacity;
  op.Border = borders(n->border);
  op.BorderColor = sceneColor(n->borderC);
  op.Dashed = n->borderStyle == 1;
  if (n->grads == nullptr || n->grads->border == 0) {
    op.Wide = wide(nullptr, nullptr, &n->borderC);
    add(std::move(op));
    return;
  }
  op.BorderPaint = true;
  op.BorderColor = scene::Color{255, 255, 255, 255};
  op.Wide = 0;
  if (n->grads->border == 1) {
    LinearGradient g = n->grads->borderLinear;
    if (g.Stops.empty()) {
      if (g.Start == 0 && g.End == 0) g.End = 1;
      g.Stops = {GradientStop{g.From, g.Start}, GradientStop{g.To, g.End}};
    }
    gradient(op, g);
  } else {
    const ConicGradient& cg = n->grads->borderConic;
    conic(op, cg.Stops, cg.Oklab, cg.Center.X, cg.Center.Y, cg.Angle);
  }
  add(std::move(op));
}

void Painter::gradient(scene::Op& op, const LinearGradient& g) {
  const scene::Rect& r = op.Rect;
  double a = static_cast<double>(g.Angle) * std::numbers::pi / 180.0;
  double dx = std::sin(a), dy = -std::cos(a);
  double h = (std::fabs(r.W * std::sin(a)) + std::fabs(r.H * std::cos(a))) / 2;
  double cx = r.X + r.W / 2.0, cy = r.Y + r.H / 2.0;
  double p0x = cx - h * dx, p0y = cy - h * dy, p1x = cx + h * dx, p1y = cy + h * dy;
  if (!g.Stops.empty()) {
    op.Paint = g.Oklab ? scene::Paint::kLinearStopsOklab : scene::Paint::kLinearStops;
    double ex = p1x, ey = p1y;
    if (h < 0.25) ex = p0x + 0.5 * dx, ey = p0y + 0.5 * dy;
    op.Gradient = {static_cast<float>(p0x), static_cast<float>(p0y), static_cast<float>(ex), static_cast<float>(ey)};
    op.Stops = stops(g.Stops);
    return;
  }
  double start = g.Start, end = g.End;
  if (start == 0 && end == 0) end = 1;
  op.Paint = g.Oklab ? scene::Paint::kLinearOklab : scene::Paint::kLinear;
  op.Color = sceneColor(g.From);
  op.Color2 = sceneColor(g.To);
  double ax = p0x + (p1x - p0x) * start, ay = p0y + (p1y - p0y) * start;
  double bx = p0x + (p1x - p0x) * end, by = p0y + (p1y - p0y) * end;
  if (end - start < 0.5 / std::max(2 * h, 1.0)) bx = ax + 0.5 * dx, by = ay + 0.5 * dy;
  op.Gradient = {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx), static_cast<float>(by)};
}

void Painter::conic(scene::Op& op, const std::vector<GradientStop>& list, bool oklab, float cx, float cy,
                    float angle) {
  if (cx == 0 && cy == 0) cx = 0.5f, cy = 0.5f;
  const scene::Rect& r = op.Rect;
  op.Paint = oklab ? scene::Paint::kConicStopsOklab : scene::Paint::kConicStops;
  op.Gradient = {r.X + cx * r.W, r.Y + cy * r.H, std::numbers::pi_v<float> * angle / 180.0f, 0};
  op.Stops = stops(list);
}

std::array<int32_t, 2> Painter::stops(const std::vector<GradientStop>& list) {
  auto start = static_cast<int32_t>(s->Stops.size());
  float at = -std::numeric_limits<float>::infinity();
  size_t n = std::min<size_t>(list.size(), 32);
  for (size_t i = 0; i < n; i++) {
    at = std::max(at, list[i].At);
    s->Stops.push_back(scene::Stop{sceneColor(list[i].Color), at});
  }
  return {start, static_cast<int32_t>(s->Stops.size())};
}

void Painter::shadow(float x, float y, float w, float h, Radii4 radii, const ui::BoxShadow& sh) {
  scene::Op op;
  op.Kind = scene::Kind::kShadow;
  op.Rect = snap(x + sh.x - sh.spread, y + sh.y - sh.spread, w + 2 * sh.spread, h + 2 * sh.spread);
  for (int i = 0; i < 4; i++) {
    float r = radii[i] > 0 ? std::max(radii[i] + sh.spread, 0.0f) : radii[i];
    op.Radii[i] = r * scale;
  }
  op.Cast = snap(x, y, w, h);
  op.CastRadii = scaled(radii, scale);
  op.Color = sceneColor(sh.color);
  op.Wide = wide(&sh.color, nullptr, nullptr);
  op.Blur = sh.blur * scale;
  op.Opacity = opacity;
  add(std::move(op));
}

void Painter::insetShadow(float x, float y, float w, float h, Radii4 radii, Radii4 widths, const ui::BoxShadow& sh) {
  scene::Rect r = snap(x, y, w, h);
  scene::Radii rr = scene::FitRadii(r, scaled(radii, scale));
  if (widths[0] > 0 || widths[1] > 0 || widths[2] > 0 || widths[3] > 0) {
    scene::Inner in = scene::InnerRadii(r, rr, borders(widths));
    r = in.R;
    rr = in.Radii;
  }
  if (r.W <= 0 || r.H <= 0) return;
  float dx = static_cast<float>(std::round(static_cast<double>(sh.x) * scale));
  float dy = static_cast<float>(std::round(static_cast<double>(sh.y) * scale));
  float p = sh.spread * scale;
  scene::Op op;
  op.Kind = scene::Kind::kShadow;
  op.Inset = true;
  op.Rect = scene::Rect{r.X + dx + p, r.Y + dy + p, std::max(r.W - 2 * p, 0.0f), std::max(r.H - 2 * p, 0.0f)};
  for (int i = 0; i < 4; i++) op.Radii[i] = rr[i] > 0 ? std::max(rr[i] - p, 0.0f) : rr[i];
  op.Cast = r;
  op.CastRadii = rr;
  op.Color = sceneColor(sh.color);
  op.Wide = wide(&sh.color, nullptr, nullptr);
  op.Blur = sh.blur * scale;
  op.Opacity = opacity;
  add(std::move(op));
}

void Painter::dividers(Node* n) {
  const BuildContext::Divider* rec = nullptr;
  for (const BuildContext::Divider& d : rt->build.dividers) {
    if (d.e == n) {
      rec = &d;
      break;
    }
  }
  if (rec == nullptr) return;
  bool row = n->row;
  const auto& b = n->border;
  float cs = row ? n->y + b[sideTop] : n->x + b[sideLeft];
  float ce = row ? n->y + n->h - b[sideBottom] : n->x + n->w - b[sideRight];
  auto mainStart = [&](const Node* c) { return row ? c->x : c->y; };
  auto mainEnd = [&](const Node* c) { return row ? c->x + c->w : c->y + c->h; };
  auto crossStart = [&](const Node* c) { return row ? c->y : c->x; };
  auto crossEnd = [&](const Node* c) { return row ? c->y + c->h : c->x + c->w; };
  const Node* prev = nullptr;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (c->flags & flagOutOfFlow) continue;
    if (prev != nullptr) {
      bool oneLine = crossEnd(c) > crossStart(prev) && crossEnd(prev) > crossStart(c);
      if (!n->wrap || oneLine) {
        float pos = (mainEnd(prev) + mainStart(c)) / 2;
        if (mainStart(prev) > mainStart(c)) pos = (mainStart(prev) + mainEnd(c)) / 2;
        float from = std::min({cs, crossStart(prev), crossStart(c)});
        float to = std::max({ce, crossEnd(prev), crossEnd(c)});
        divider(row, pos, from, to, rec->width, rec->color);
      }
    }
    prev = c;
  }
}

void Painter::divider(bool row, float position, float from, float to, float width, Color c) {
  float t = std::max(static_cast<float>(std::round(static_cast<double>(width) * scale)), 1.0f);
  float p = static_cast<float>(std::round(static_cast<double>(position) * scale - t / 2));
  float f0 = static_cast<float>(std::round(static_cast<double>(from) * scale));
  float f1 = static_cast<float>(std::round(static_cast<double>(to) * scale));
  scene::Rect r;
  bool vis;
  if (row) {
    r = scene::Rect{p, f0, t, f1 - f0};
    vis = visible(p / scale, from, t / scale, to - from, 0);
  } else {
    r = scene::Rect{f0, p, f1 - f0, t};
    vis = visible(from, p / scale, to - from, t / scale, 0);
  }
  if (!vis) return;
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = r;
  op.Color = sceneColor(c);
  op.Wide = wide(&c, nullptr, nullptr);
  op.Opacity = opacity;
  add(std::move(op));
}

}  // namespace navo::ui
