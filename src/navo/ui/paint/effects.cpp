// Element effects (an element painted through an offscreen layer, then blurred or handed to its
// Effect) and the shader effect calls of custom effects.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

Node* Node::Effect(std::shared_ptr<ui::Effect> e) {
  rareMut().effect = std::move(e);
  return this;
}

bool nearIdentity(const scene::Affine& m) {
  if (!m.Set) return true;
  auto near = [](float v, float want) { return std::abs(v - want) < 0.0001f; };
  return near(m.A, 1) && near(m.D, 1) && near(m.B, 0) && near(m.C, 0) && near(m.X, 0) && near(m.Y, 0) &&
         near(m.G, 0) && near(m.H, 0);
}

namespace {

template <typename F>
void eachNode(Node* n, const F& fn) {
  fn(n);
  for (Node* c = n->first; c != nullptr; c = c->next) eachNode(c, fn);
}

scene::Affine translate(float dx, float dy) {
  if (dx == 0 && dy == 0) return {};
  return scene::Translation(dx, dy);
}

}  // namespace

void unworld(Node* n, const scene::Affine& w, float dx, float dy) {
  scene::Affine inv;
  if (!w.Inverse(&inv)) return;
  scene::Affine m = translate(dx, dy).Mul(inv), t = translate(-dx, -dy);
  eachNode(n, [&](Node* d) {
    if (!d->world().Set) return;
    scene::Affine r = m.Mul(d->world()).Mul(t);
    d->setWorld(nearIdentity(r) ? scene::Affine{} : r);
  });
}

bool Painter::paintEffect(Node* n) {
  if ((n->rare().effect == nullptr && !(n->blur() > 0)) || n->effecting) return false;
  float s = scale;
  float mx = 0, my = 0;
  if (n->rare().effect != nullptr) {
    Point m = n->rare().effect->EffectMargin();
    mx = m.X, my = m.Y;
  } else {
    mx = my = 3 * n->blur();
  }
  mx = std::max(mx, 0.0f), my = std::max(my, 0.0f);
  if (!(n->w > 0) || !(n->h > 0) || !shows()) return true;
  if (!visible(n->x, n->y, n->w, n->h, std::max(mx, my) + 4)) return true;
  double x0 = std::floor((double{n->x} - mx) * s), y0 = std::floor((double{n->y} - my) * s);
  double x1 = std::ceil((double{n->x} + n->w + mx) * s), y1 = std::ceil((double{n->y} + n->h + my) * s);
  double dw = x1 - x0, dh = y1 - y0;
  if (!(dw >= 1 && dh >= 1 && dw <= 8192 && dh <= 8192)) return false;
  int W = static_cast<int>(dw), H = static_cast<int>(dh);
  if (n->st == nullptr) return false;
  auto& layer = n->st->effectLayer;
  if (layer == nullptr || layer->Size() != std::make_pair(W, H))
    layer = std::make_shared<Canvas>(NewCanvas(W, H));

  float ldx = static_cast<float>(-x0 / s), ldy = static_cast<float>(-y0 / s);
  scene::Affine world = n->world();
  // The subtree paints into the layer moved to its origin and, when transformed, with the
  // element's own transform taken out; both are undone afterwards.
  std::vector<scene::Affine> saved;
  layer->draw(
      *this,
      [&](Painter& q) {
        n->effecting = true;
        eachNode(n, [&](Node* d) {
          d->x += ldx, d->y += ldy;
          for (Rect& f : d->frags) f.X += ldx, f.Y += ldy;
        });
        if (world.Set) {
          eachNode(n, [&](Node* d) { saved.push_back(d->world()); });
          unworld(n, world, ldx, ldy);
        }
        q.element(n);
        if (world.Set) {
          size_t i = 0;
          eachNode(n, [&](Node* d) { d->setWorld(saved[i++]); });
        }
        eachNode(n, [&](Node* d) {
          d->x -= ldx, d->y -= ldy;
          for (Rect& f : d->frags) f.X -= ldx, f.Y -= ldy;
        });
        n->effecting = false;
      },
      s);

  if (n->rare().effect != nullptr) {
    n->rare().effect->PaintEffect(*this, {n->x, n->y, n->w, n->h}, layer->Bitmap(),
                                  {static_cast<float>(s * n->x - x0), static_cast<float>(s * n->y - y0)});
    return true;
  }
  scene::Op op;
  op.Kind = scene::Kind::kImage;
  op.Rect = transform.Set ? scene::Rect{static_cast<float>(x0), static_cast<float>(y0),
                                        static_cast<float>(dw), static_cast<float>(dh)}
                          : snap(static_cast<float>(x0 / s), static_cast<float>(y0 / s),
                                 static_cast<float>(dw / s), static_cast<float>(dh / s));
  op.Image = this->s->Keep(layer->img);
  op.Src = {0, 0, static_cast<float>(dw), static_cast<float>(dh)};
  op.Opacity = opacity;
  op.Blur = s * n->blur();
  add(std::move(op));
  return true;
}

// ---- shader effects ----------------------------------------------------------------------------

std::array<std::array<float, 4>, 2> Painter::EffectColor(Color c) {
  float a = static_cast<float>(c.A) / 255.0f;
  std::array<float, 4> plain{static_cast<float>(c.R) / 255.0f, static_cast<float>(c.G) / 255.0f,
                             static_cast<float>(c.B) / 255.0f, a};
  if (!c.HasWide() || c.A == 0) return {plain, plain};
  auto e = c.extended();
  std::array<float, 4> w{e[0], e[1], e[2], a};
  scene::WideColors entry;
  entry.Color = w;
  entry.Set = scene::kWideColor;
  if (s != nullptr) addWide(entry);
  return {plain, w};
}

namespace {

std::array<std::shared_ptr<scene::Image>, 4> imagesOf(const ShaderInput& in) {
  std::array<std::shared_ptr<scene::Image>, 4> out;
  for (int i = 0; i < 4; i++) {
    if (in.Images[i] != nullptr) out[i] = in.Images[i]->img;
  }
  return out;
}

scene::EffectOp shaderRecord(std::shared_ptr<const scene::Effect> e, const ShaderInput& in) {
  scene::EffectOp rec;
  rec.Effect = std::move(e);
  rec.Uniforms = in.Uniforms;
  rec.WideUniforms = in.WideUniforms;
  rec.Blur = in.Blur;
  rec.Images = imagesOf(in);
  return rec;
}

}  // namespace

void Painter::Effect(std::shared_ptr<const scene::Effect> e, Rect r, Radii4 radii, float blur,
                     const std::array<std::array<float, 4>, 5>& params) {
  if (e == nullptr || !(r.W > 0) || !(r.H > 0) || !shows()) return;
  scene::Op op;
  op.Kind = scene::Kind::kEffect;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  for (int i = 0; i < 4; i++) op.Radii[i] = radii[i] * scale;
  op.Start = static_cast<int32_t>(s->Effects.size());
  op.Opacity = opacity;
  add(std::move(op));
  scene::EffectOp rec;
  rec.Effect = std::move(e);
  rec.Blur = blur;
  rec.Params = params;
  s->Effects.push_back(std::move(rec));
}

void Painter::ShaderEffect(std::shared_ptr<const scene::Effect> e, Rect r, float radius,
                           const ShaderInput& in) {
  if (e == nullptr || !(r.W > 0) || !(r.H > 0) || !shows()) return;
  scene::Op op;
  op.Kind = scene::Kind::kEffect;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  op.Radii = {radius * scale, radius * scale, radius * scale, radius * scale};
  op.Start = static_cast<int32_t>(s->Effects.size());
  op.Opacity = opacity;
  add(std::move(op));
  s->Effects.push_back(shaderRecord(std::move(e), in));
}

void Painter::ShaderFill(std::shared_ptr<const scene::Effect> e, Rect r, const ShaderInput& in,
                         const std::function<void()>& fn) {
  if (e == nullptr || !fn || !shows()) return;
  size_t n = s->Ops.size();
  stopJoining();  // the operations from n on are the shader's
  bool wasOpaque = opaque;
  opaque = false;  // glyphs under a shader are rasterised without subpixel antialiasing
  fn();
  opaque = wasOpaque;
  scene::Rect corner = snap(r.X, r.Y, r.W, r.H);
  float cx = corner.X, cy = corner.Y;
  scene::Affine T = transform.Set ? transform.Pixels(scale) : scene::Affine{};
  std::vector<scene::Op> drawn(std::make_move_iterator(s->Ops.begin() + static_cast<ptrdiff_t>(n)),
                               std::make_move_iterator(s->Ops.end()));
  s->Ops.resize(n);
  for (scene::Op& op : drawn) {
    bool glyphs = op.Kind == scene::Kind::kGlyphs && op.Start >= 0 && op.Start < op.End &&
                  static_cast<size_t>(op.End) <= s->Glyphs.size();
    if (!glyphs) {
      s->Ops.push_back(std::move(op));
      continue;
    }
    auto g0 = static_cast<int32_t>(s->Glyphs.size());
    float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    int colored = 0;
    for (int32_t i = op.Start; i < op.End; i++) {
      scene::Glyph g = s->Glyphs[static_cast<size_t>(i)];
      if (g.Colored) {
        colored++;
        continue;
      }
      float x0 = std::floor(g.X), y0 = std::floor(g.Y), x1 = x0 + g.W + 1, y1 = y0 + g.H + 1;
      if (static_cast<int32_t>(s->Glyphs.size()) == g0) {
        bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
      } else {
        bx0 = std::min(bx0, x0), by0 = std::min(by0, y0), bx1 = std::max(bx1, x1), by1 = std::max(by1, y1);
      }
      s->Glyphs.push_back(g);
    }
    auto g1 = static_cast<int32_t>(s->Glyphs.size());
    if (g1 == g0) {
      s->Ops.push_back(std::move(op));
      continue;
    }
    // The shader's origin in the glyph operation's own coordinates.
    std::array<float, 2> origin{cx, cy};
    scene::Affine inv;
    if (!(op.Transform == T) && op.Transform.Inverse(&inv)) {
      auto p = T.Set ? T.Point(cx, cy) : std::array<float, 2>{cx, cy};
      origin = inv.Set ? inv.Point(p[0], p[1]) : p;
    }
    scene::Op fx;
    fx.Kind = scene::Kind::kEffect;
    fx.Rect = {bx0, by0, bx1 - bx0, by1 - by0};
    fx.Transform = op.Transform;
    fx.Start = static_cast<int32_t>(s->Effects.size());
    fx.Opacity = opacity;
    s->Ops.push_back(fx);
    scene::EffectOp rec = shaderRecord(e, in);
    rec.Glyphs = {g0, g1};
    rec.Origin = origin;
    s->Effects.push_back(std::move(rec));
    if (colored > 0) {
      // Colour glyphs (emoji) keep their own colours in a glyph operation of their own.
      auto c0 = static_cast<int32_t>(s->Glyphs.size());
      for (int32_t i = op.Start; i < op.End; i++) {
        scene::Glyph g = s->Glyphs[static_cast<size_t>(i)];
        if (g.Colored) s->Glyphs.push_back(g);
      }
      op.Start = c0;
      op.End = static_cast<int32_t>(s->Glyphs.size());
      s->Ops.push_back(std::move(op));
    }
  }
}

ui::EffectBackdrop Painter::EffectBackdrop(Rect r, float blur, Point offset) {
  scene::Rect sn = snap(r.X, r.Y, r.W, r.H);
  scene::Affine P = transform.Set ? transform.Pixels(scale) : scene::Affine{};
  scene::Rect bounds = P.Set ? P.Bounds(sn) : sn;
  scene::Backdrop b = scene::BackdropOf(s->Width, s->Height, bounds, blur);
  auto d = static_cast<double>(std::max<int64_t>(b.Down, 1));
  ui::EffectBackdrop out;
  out.W = static_cast<int>(std::ceil(static_cast<double>(b.Area.x1 - b.Area.x0) / d));
  out.H = static_cast<int>(std::ceil(static_cast<double>(b.Area.y1 - b.Area.y0) / d));
  float A = 1, B = 0, C = 0, D = 1, X = 0, Y = 0;
  if (P.Set) A = P.A, B = P.B, C = P.C, D = P.D, X = P.X, Y = P.Y;
  float px = sn.X + offset.X, py = sn.Y + offset.Y;
  out.ToFrame = {{{A * scale, C * scale, X + A * px + C * py}, {B * scale, D * scale, Y + B * px + D * py}}};
  out.Origin = {static_cast<float>(b.Area.x0), static_cast<float>(b.Area.y0)};
  out.Down = static_cast<float>(d);
  return out;
}

std::span<uint32_t> Painter::EffectWords(int n) {
  if (n < 0) Fatal("ui: EffectWords needs a count of at least 0");
  size_t at = s->Words.size();
  s->Words.resize(at + static_cast<size_t>(n), 0);
  return {s->Words.data() + at, static_cast<size_t>(n)};
}

}  // namespace navo::ui
