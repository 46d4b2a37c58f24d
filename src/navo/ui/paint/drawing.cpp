// The public drawing methods of the painter for custom painting, and canvases.
#include <algorithm>
#include <cmath>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

Radii4 all(float r) { return {r, r, r, r}; }

}  // namespace

void Painter::Fill(Rect r, Color c, float radius) {
  if (shows()) fill(r.X, r.Y, r.W, r.H, 0, all(radius), c, Color{});
}

void Painter::FillBars(float x0, float x1, float y0, float h0, float every, float len, Color c) {
  if (!shows() || !(every > 0)) return;
  auto each = [&](auto&& fn) {
    for (float a = x0; a < x1;) {
      fn(a, std::min(len, x1 - a));
      float next = a + every;
      if (!(next > a)) break;  // a step lost in a's rounding would never end
      a = next;
    }
  };
  // The bars as Fill would snap them, the empty ones (which draw nothing) left out; under a
  // transform the pixels of the bars are each bar's own coverage, so each is filled alone.
  bool one = !transform.Set;
  float start = 0, period = 0, width = 0, end = 0, y = 0, h = 0;
  int n = 0;
  if (one) {
    each([&](float a, float w) {
      if (!one) return;
      scene::Rect b = snap(a, y0, w, h0);
      if (!(b.W > 0 && b.H > 0)) return;
      if (n == 0) {
        start = b.X, width = b.W, y = b.Y, h = b.H;
      } else if (n == 1) {
        period = b.X - start;
      }
      // Every bar but the last is as wide as the first; the last may be cut short.
      bool fits = n == 0 || (period > 0 && period >= width && b.X == start + static_cast<float>(n) * period &&
                             b.W <= width && end == b.X - period + width && b.Y == y && b.H == h);
      one = fits;
      end = b.X + b.W;
      ++n;
    });
  }
  if (!one || n < 2) {
    each([&](float a, float w) { Fill({a, y0, w, h0}, c, 0); });
    return;
  }
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = scene::Rect{start, y, end - start, h};
  op.Paint = scene::Paint::kBars;
  op.Gradient = {start, period, width, 0};
  op.Color = sceneColor(c);
  op.Opacity = opacity;
  op.Wide = wide(&c, nullptr, nullptr);
  add(std::move(op));
}

void Painter::FillGradient(Rect r, const LinearGradient& g, float radius) {
  if (!shows()) return;
  scene::Op op;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  op.Radii = all(radius * scale);
  op.Opacity = opacity;
  gradient(op, g);
  op.Wide = wide(&g.From, &g.To, nullptr);
  add(std::move(op));
}

void Painter::FillConicGradient(Rect r, const ConicGradient& g, float radius) {
  if (!shows()) return;
  scene::Op op;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  op.Radii = all(radius * scale);
  op.Opacity = opacity;
  conic(op, g.Stops, g.Oklab, g.Center.X, g.Center.Y, g.Angle);
  add(std::move(op));
}

void Painter::Stroke(Rect r, Color c, float radius, float width) {
  if (shows()) fill(r.X, r.Y, r.W, r.H, width, all(radius), Color{}, c);
}

void Painter::StrokeDashed(Rect r, Color c, float radius, float width) {
  if (!shows()) return;
  scene::Op op;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  op.Radii = all(radius * scale);
  op.Border = borders(all(width));
  op.BorderColor = sceneColor(c);
  op.Dashed = true;
  op.Opacity = opacity;
  op.Wide = wide(nullptr, nullptr, &c);
  add(std::move(op));
}

void Painter::Shadow(Rect r, float radius, float dx, float dy, float blur, float spread, Color c) {
  ui::BoxShadow sh;
  sh.x = dx, sh.y = dy, sh.blur = blur, sh.spread = spread, sh.color = c;
  if (shows()) shadow(r.X, r.Y, r.W, r.H, all(radius), sh);
}

void Painter::Line(float x0, float y0, float x1, float y1, float width, Color c) {
  float dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  float mx = std::min(x0, x1), my = std::min(y0, y1);
  if (dx >= dy) {
    Fill({mx, my - width / 2, dx, width}, c, 0);
  } else {
    Fill({mx - width / 2, my, width, dy}, c, 0);
  }
}

void Painter::Text(float x, float y, std::string_view str, float size, Color c) {
  if (!shows() || str.empty()) return;
  // Only the text and the size: the default family, weight and style, no width limit.
  text::Params q;
  q.Text = std::string(str);
  q.Style.Size = size;
  text::System& sys = rt != nullptr ? rt->textSystem() : text::System::Shared();
  std::shared_ptr<const text::Layout> l = sys.Layout(q);
  if (l == nullptr) return;
  TextStyleRef style;
  style.set = tsSize;
  style.size = size;
  textLayout(l.get(), nullptr, x, y, c, style);
}

void Painter::Image(const ImageSource& src, Rect r, uint8_t fit) {
  if (src.bitmap != nullptr) {
    if (src.bitmap->w > 0 && src.bitmap->h > 0)
      drawBitmap(src.bitmap.get(), fit, false, r.X, r.Y, r.W, r.H, {});
    return;
  }
  drawSVG(src.svg, fit, false, r, {}, Color{});
}

void Painter::ImageRegion(const std::shared_ptr<Bitmap>& b, Rect src, Rect dst, ImageOptions o) {
  if (b == nullptr || b->w <= 0 || b->h <= 0 || !shows()) return;
  if (!(dst.W != 0) || !(dst.H != 0) || !visible(dst.X, dst.Y, dst.W, dst.H, 1)) return;
  if (src.W == 0 || src.H == 0) src = {0, 0, static_cast<float>(b->w), static_cast<float>(b->h)};
  float ratio = std::min(src.W / (dst.W * scale), src.H / (dst.H * scale));
  std::shared_ptr<scene::Image> img = b->smaller(ratio);
  float fx = static_cast<float>(img->W) / static_cast<float>(b->w);
  float fy = static_cast<float>(img->H) / static_cast<float>(b->h);
  scene::Op op;
  op.Kind = scene::Kind::kImage;
  op.Src = {src.X * fx, src.Y * fy, src.W * fx, src.H * fy};
  // A negative source size stands for a mirrored region.
  if (o.FlipX) op.Src.X = (src.X + src.W) * fx, op.Src.W = -op.Src.W;
  if (o.FlipY) op.Src.Y = (src.Y + src.H) * fy, op.Src.H = -op.Src.H;
  op.Rect = transform.Set ? scene::Rect{dst.X * scale, dst.Y * scale, dst.W * scale, dst.H * scale}
                          : snap(dst.X, dst.Y, dst.W, dst.H);
  op.Image = s->Keep(std::move(img));
  op.Opacity = opacity;
  op.Color = sceneColor(o.Tint);
  op.Pixelated = b->pixelated && ratio <= 1;
  add(std::move(op));
}

void Painter::FocusRing(Rect r, Radii4 radii) {
  if (!shows()) return;
  for (float& v : radii) v += 3;
  fill(r.X - 3, r.Y - 3, r.W + 6, r.H + 6, 2, radii, Color{}, Theme().Focus);
}

void Painter::Clip(Rect r, float radius, const std::function<void()>& fn) {
  Rect saved = clip;
  pushClip(r, all(radius));
  if (fn) fn();
  popClip();
  clip = saved;
}

void Painter::Transform(const ui::Transform& t, float ox, float oy, const std::function<void()>& fn) {
  if (!t.set()) {
    if (fn) fn();
    return;
  }
  // Translation stops the program on a non-finite origin.
  scene::Affine m = Translation(-ox, -oy).Then(t).Then(Translation(ox, oy)).flat();
  scene::Affine saved = transform;
  transform = transform.Mul(m);
  if (fn) fn();
  transform = saved;
}

// ---- canvases ----------------------------------------------------------------------------------

Canvas NewCanvas(int w, int h) {
  Canvas c;
  c.img = scene::NewCanvas(w, h);
  c.bm = std::make_shared<ui::Bitmap>();
  c.bm->img = c.img;
  c.bm->w = w;
  c.bm->h = h;
  return c;
}

std::pair<int, int> Canvas::Size() const {
  if (img == nullptr) return {0, 0};
  return {static_cast<int>(img->W), static_cast<int>(img->H)};
}

void Canvas::Draw(Painter& p, const std::function<void(Painter&)>& fn) { draw(p, fn, 1); }

void Canvas::draw(Painter& p, const std::function<void(Painter&)>& fn, float scale) {
  if (img == nullptr || img->Scene == nullptr) return;
  scene::Scene& ns = *img->Scene;
  ns.Reset(img->W, img->H, scene::Color{});
  ns.Scale = scale;
  // The canvas shares the window's glyph atlases and text parameters.
  if (p.s != nullptr) {
    ns.MaskAtlas = p.s->MaskAtlas;
    ns.ColorAtlas = p.s->ColorAtlas;
    ns.Text = p.s->Text;
  }
  Painter q;
  q.rt = p.rt;
  q.s = &ns;
  q.scale = scale;
  q.opacity = 1;
  q.clip = {0, 0, static_cast<float>(img->W) / scale, static_cast<float>(img->H) / scale};
  q.opaque = false;
  if (fn) fn(q);
  img->Changed();
  // The renderer renders the nested scene into the image for this frame.
  scene::Scene* window = p.rt != nullptr ? &p.rt->painting.scene : p.s;
  if (window != nullptr) window->Canvases.push_back(img);
}

}  // namespace navo::ui

// ---- recorded stretches ------------------------------------------------------------------------

namespace navo::ui {

RecordState Painter::recordState() {
  RecordState st;
  st.scale = scale;
  st.opacity = opacity;
  st.transform = transform;
  st.clip = clip;
  st.opaque = opaque;
  text::System& ts = rt->textSystem();
  st.text = &ts;
  st.textGen = ts.Generation();
  st.mask = s->MaskAtlas.get();
  st.color = s->ColorAtlas.get();
  st.maskGen = st.mask != nullptr ? st.mask->Generation() : 0;
  st.colorGen = st.color != nullptr ? st.color->Generation() : 0;
  return st;
}

Painter::RecordMark Painter::recordMark() const {
  return RecordMark{s->Ops.size(),   s->Glyphs.size(), s->Stops.size(),    s->Effects.size(),
                    s->Words.size(), s->Wide.size(),   s->Canvases.size(), clipsAbove.size()};
}

bool Painter::replay(PaintRecord& rec, uint64_t key, const RecordState& state, float dx, float dy) {
  if (!rec.kept || rec.key != key || !(rec.state == state)) return false;
  auto base = static_cast<int32_t>(s->Glyphs.size());
  s->Glyphs.insert(s->Glyphs.end(), rec.glyphs.begin(), rec.glyphs.end());
  const bool moved = dx != 0 || dy != 0;
  if (moved) {
    for (size_t i = static_cast<size_t>(base); i < s->Glyphs.size(); i++) {
      s->Glyphs[i].X += dx;
      s->Glyphs[i].Y += dy;
    }
  }
  size_t first = s->Ops.size();
  s->Ops.insert(s->Ops.end(), rec.ops.begin(), rec.ops.end());
  for (size_t i = first; i < s->Ops.size(); i++) {
    scene::Op& op = s->Ops[i];
    if (op.Kind == scene::Kind::kGlyphs) {
      op.Start += base;
      op.End += base;
    } else if (moved) {
      // A kept stretch holds solid fills and clips only, each drawn where its box says.
      op.Rect.X += dx;
      op.Rect.Y += dy;
    }
  }
  rec.replays++;
  return true;
}

void Painter::record(PaintRecord& rec, uint64_t key, const RecordState& state, const RecordMark& mark) {
  rec.clear();
  rec.key = key;
  rec.state = state;
  // Side tables and pictures belong to the frame: a stretch that used them is drawn anew each time.
  if (s->Stops.size() != mark.stops || s->Effects.size() != mark.effects || s->Words.size() != mark.words ||
      s->Wide.size() != mark.wide || s->Canvases.size() != mark.canvases || clipsAbove.size() != mark.clips ||
      s->Ops.size() < mark.ops || s->Glyphs.size() < mark.glyphs) {
    return;
  }
  int64_t maskRows = state.mask != nullptr ? state.mask->PersistentRows() : 0;
  int64_t colorRows = state.color != nullptr ? state.color->PersistentRows() : 0;
  for (size_t i = mark.glyphs; i < s->Glyphs.size(); i++) {
    const scene::Glyph& g = s->Glyphs[i];
    // A glyph in the transient area is gone next frame.
    int64_t rows = g.Colored || g.Subpixel ? colorRows : maskRows;
    if (g.Wide != 0 || g.TransformAt != 0 || int64_t{g.V} + g.VH > rows) return;
  }
  auto base = static_cast<int32_t>(mark.glyphs), end = static_cast<int32_t>(s->Glyphs.size());
  for (size_t i = mark.ops; i < s->Ops.size(); i++) {
    const scene::Op& op = s->Ops[i];
    switch (op.Kind) {
      case scene::Kind::kFill:
      case scene::Kind::kPushClip:
      case scene::Kind::kPopClip:
        break;
      case scene::Kind::kGlyphs:
        if (op.Start < base || op.End > end || op.Start > op.End) return;
        break;
      default:
        return;
    }
    // Solid paint and bars read nothing beyond the operation itself.
    bool plain = op.Paint == scene::Paint::kSolid || op.Paint == scene::Paint::kBars;
    if (op.Wide != 0 || op.Image != nullptr || !plain) return;
  }
  rec.ops.assign(s->Ops.begin() + static_cast<std::ptrdiff_t>(mark.ops), s->Ops.end());
  for (scene::Op& op : rec.ops) {
    if (op.Kind == scene::Kind::kGlyphs) {
      op.Start -= base;
      op.End -= base;
    }
  }
  rec.glyphs.assign(s->Glyphs.begin() + static_cast<std::ptrdiff_t>(mark.glyphs), s->Glyphs.end());
  rec.kept = true;
}

}  // namespace navo::ui
