// Icons and SVG pictures: parsing documents, icon masks in the text system's mask atlas (one mask
// for every colour of an icon), and the per-window picture cache.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/svg.h"

namespace navo::ui {

namespace {
// An opacity as a byte, rounded half up (as glyph colours are).
uint8_t opacityByte(float a) {
  if (!(a > 0)) return 0;
  if (a >= 1) return 255;
  return static_cast<uint8_t>(static_cast<int>(a * 255 + 0.5f));
}
}  // namespace

base::Result<std::shared_ptr<SVG>> ParseSVG(std::string_view bytes) {
  static std::atomic<uint64_t> next{0};
  svg::Doc d = TRY(svg::Parse(bytes));
  auto s = std::make_shared<SVG>();
  auto [w, h] = d.Size();
  s->doc = std::move(d);
  s->id = ++next;
  s->w = float(w);
  s->h = float(h);
  return s;
}

std::shared_ptr<SVG> MustParseSVG(std::string_view bytes) {
  auto s = ParseSVG(bytes);
  if (!s) {
    std::fprintf(stderr, "ui: %s\n", s.error().Message().c_str());
    std::abort();
  }
  return *s;
}

float iconRotation(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  double r = std::fmod(double(degrees), 360.0);
  if (r < 0) r += 360;
  r = std::round(r * 16) / 16;  // halves away from zero
  if (r >= 360) r = 0;
  return float(r);
}

std::pair<int, int> iconCanvas(int w, int h, float rotation) {
  if (rotation == 0) return {w, h};
  double a = double(rotation) * 3.141592653589793 / 180;
  double s = std::fabs(std::sin(a)), k = std::fabs(std::cos(a));
  int cw = int(std::ceil(h * s + w * k)), ch = int(std::ceil(w * s + h * k));
  if ((cw - w) % 2 != 0) cw++;
  if ((ch - h) % 2 != 0) ch++;
  return {cw + 2, ch + 2};
}

uint64_t iconMaskKey(uint64_t svgID, int w, int h, float rotation) {
  static const uint64_t seed = [] {
    std::random_device rd;
    uint64_t v = (uint64_t(rd()) << 32) ^ rd();
    return v == 0 ? 1 : v;
  }();
  uint8_t b[21] = {0x73};
  for (int i = 0; i < 8; i++) b[1 + i] = uint8_t(svgID >> (8 * i));
  b[9] = uint8_t(w), b[10] = uint8_t(w >> 8);
  b[13] = uint8_t(h), b[14] = uint8_t(h >> 8);
  uint32_t bits;
  std::memcpy(&bits, &rotation, 4);
  for (int i = 0; i < 4; i++) b[17 + i] = uint8_t(bits >> (8 * i));
  // FNV-1a over the seed and the bytes, finished with a 64-bit mix.
  uint64_t x = 0xcbf29ce484222325ull ^ seed;
  for (uint8_t c : b) x = (x ^ c) * 0x100000001b3ull;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

text::MaskPicture SvgScratch::rasterizeIcon(const SVG& s, int w, int h, int cw, int ch, float rotation) {
  size_t n = size_t(cw) * size_t(ch);
  canvas.assign(n * 4, 0);
  svg::Target t{canvas.data(), int64_t(cw) * 4, 0, 0, cw, ch};
  if (rotation != 0)
    s.doc.DrawRotated(t, {0, 0, 0, 255}, w, h, rotation);
  else
    s.doc.Draw(t, {0, 0, 0, 255}, false);
  text::MaskPicture m;
  m.W = cw;
  m.H = ch;
  m.Pix.resize(n);
  for (size_t i = 0; i < n; i++) m.Pix[i] = canvas[i * 4 + 3];
  return m;
}

std::shared_ptr<scene::Image> SvgScratch::Picture(const std::shared_ptr<const SVG>& s, const PictureKey& k,
                                                  uint64_t frame) {
  if (auto it = pictures.find(k); it != pictures.end()) {
    it->second.used = frame;
    return it->second.img;
  }
  std::shared_ptr<scene::Image> img;
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    const PictureKey& o = it->first;
    if (o.s == k.s && o.w == k.w && o.h == k.h && o.stretch == k.stretch && it->second.used != frame) {
      img = std::move(it->second.img);
      pictures.erase(it);
      std::fill(img->Pix.begin(), img->Pix.end(), 0);
      break;
    }
  }
  if (!img) img = scene::NewImageRGBA(k.w, k.h);
  svg::Target t{img->Pix.data(), int64_t(k.w) * 4, 0, 0, k.w, k.h};
  svg::Color8 c{uint8_t(k.color >> 24), uint8_t(k.color >> 16), uint8_t(k.color >> 8), uint8_t(k.color)};
  s->doc.Draw(t, c, k.stretch);
  img->Changed();
  pictures[k] = CachedPicture{img, s, frame};
  return img;
}

void SvgScratch::Evict(uint64_t frame) {
  for (auto it = pictures.begin(); it != pictures.end();) {
    if (frame - it->second.used > 30)
      it = pictures.erase(it);
    else
      ++it;
  }
}

// ---- painter ------------------------------------------------------------------------------------

SvgScratch& svgsOf(Engine* rt) {
  if (!rt->painting.svgs) rt->painting.svgs = std::make_shared<SvgScratch>();
  return *rt->painting.svgs;
}

void svgsEvict(SvgScratch& s, uint64_t frame) { s.Evict(frame); }

void Painter::drawIcon(Node* n, Rect box, float degrees, Color c) {
  if (n == nullptr || n->svg == nullptr || rt == nullptr) return;
  drawSVGIcon(*n->svg, box, degrees, c);
}

void Painter::Icon(const std::shared_ptr<SVG>& s, Rect r, Color c) {
  if (s != nullptr && rt != nullptr) drawSVGIcon(*s, r, 0, c);
}

void Painter::drawSVGIcon(const SVG& s, Rect r, float degrees, Color c) {
  if (c.A == 0 || !shows()) return;
  if (!visible(r.X, r.Y, r.W, r.H, r.W + r.H)) return;
  scene::Rect d = snap(r.X, r.Y, r.W, r.H);
  if (!(d.W >= 1 && d.W <= 4096 && d.H >= 1 && d.H <= 4096)) return;
  int w = int(d.W), h = int(d.H);
  float rot = iconRotation(degrees);
  auto [cw, ch] = iconCanvas(w, h, rot);
  SvgScratch& sc = svgsOf(rt);
  // The drawing callable reaches its arguments through one pointer, which std::function keeps
  // inline: a cached icon is looked up every frame without allocating.
  struct Args {
    SvgScratch* sc;
    const SVG* s;
    int w, h, cw, ch;
    float rot;
  } args{&sc, &s, w, h, cw, ch, rot};
  text::GlyphImage g = rt->textSystem().Mask(iconMaskKey(s.id, w, h, rot), [a = &args] {
    return a->sc->rasterizeIcon(*a->s, a->w, a->h, a->cw, a->ch, a->rot);
  });
  if (!g.OK) return;
  size_t start = this->s->Glyphs.size();
  scene::Glyph sg;
  sg.X = d.X - float((cw - w) / 2);
  sg.Y = d.Y - float((ch - h) / 2);
  sg.W = g.W;
  sg.H = g.H;
  sg.U = g.X;
  sg.V = g.Y;
  sg.UW = g.W;
  sg.VH = g.H;
  sg.Color = sceneColor(c);
  sg.Color.A = opacityByte(c.A / 255.0f * opacity);
  sg.Wide = glyphWide(c);
  this->s->Glyphs.push_back(sg);
  scene::Op op;
  op.Kind = scene::Kind::kGlyphs;
  op.Start = int32_t(start);
  op.End = int32_t(this->s->Glyphs.size());
  add(std::move(op));
}

void Painter::drawSVG(const std::shared_ptr<SVG>& s, uint8_t mode, bool gray, Rect r, Radii4 radii,
                      Color tint) {
  if (s == nullptr || !(s->w > 0) || !(s->h > 0) || rt == nullptr || !shows()) return;
  if (!visible(r.X, r.Y, r.W, r.H, 0)) return;
  // The whole picture placed in r (it may overflow r; the overflow is cropped below).
  Rect f = r;
  if (mode != FitFill) {
    double contain = std::min(double(r.W) / s->w, double(r.H) / s->h);
    double k = mode == FitContain     ? contain
               : mode == FitCover     ? std::max(double(r.W) / s->w, double(r.H) / s->h)
               : mode == FitScaleDown ? std::min(contain, 1.0)
                                      : 1.0;
    float pw = float(s->w * k), ph = float(s->h * k);
    f = Rect{r.X + (r.W - pw) / 2, r.Y + (r.H - ph) / 2, pw, ph};
  }
  scene::Rect d = snap(f.X, f.Y, f.W, f.H);
  if (!(d.W >= 1 && d.W <= 4096 && d.H >= 1 && d.H <= 4096)) return;
  SvgScratch::PictureKey k;
  k.s = s.get();
  k.w = int(d.W);
  k.h = int(d.H);
  if (s->doc.UsesCurrentColor())
    k.color = uint32_t(tint.R) << 24 | uint32_t(tint.G) << 16 | uint32_t(tint.B) << 8 | tint.A;
  k.stretch = mode == FitFill;
  std::shared_ptr<scene::Image> img = svgsOf(rt).Picture(s, k, rt->frame);
  scene::Op op;
  op.Kind = scene::Kind::kImage;
  op.Rect = d;
  for (int i = 0; i < 4; i++) op.Radii[i] = radii[i] * scale;
  op.Image = this->s->Keep(std::move(img));
  op.Src = {0, 0, d.W, d.H};
  op.Opacity = opacity;
  op.Grayscale = gray;
  if (mode == FitCover || mode == FitNone) {
    scene::Rect b = snap(r.X, r.Y, r.W, r.H);
    float x0 = std::max(d.X, b.X), y0 = std::max(d.Y, b.Y);
    float x1 = std::min(d.X + d.W, b.X + b.W), y1 = std::min(d.Y + d.H, b.Y + b.H);
    op.Rect = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    op.Src = {x0 - d.X, y0 - d.Y, op.Rect.W, op.Rect.H};
  }
  add(std::move(op));
}

}  // namespace navo::ui
