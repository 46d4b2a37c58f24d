// The stateful front end: damage tracking between frames, canvases, the raster image.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/hash.h"
#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"

namespace navo::raster {

Image NewImage(int64_t w, int64_t h) {
  Image img;
  img.Resize(w, h);
  return img;
}

void Image::Resize(int64_t w, int64_t h) {
  W = w, H = h, Stride = 4 * w;
  size_t n = static_cast<size_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0) * 4);
  if (Pix.capacity() < n) {
    Pix = std::vector<uint8_t>(n, 0);
  } else {
    Pix.resize(n);
  }
}

std::vector<uint8_t> Image::RGBA() const {
  std::vector<uint8_t> out(static_cast<size_t>(W * H * 4));
  for (int64_t y = 0; y < H; y++) {
    const uint8_t* s = Pix.data() + y * Stride;
    uint8_t* d = out.data() + y * W * 4;
    for (int64_t x = 0; x < W; x++) {
      d[x * 4 + 0] = s[x * 4 + 2];
      d[x * 4 + 1] = s[x * 4 + 1];
      d[x * 4 + 2] = s[x * 4 + 0];
      d[x * 4 + 3] = s[x * 4 + 3];
    }
  }
  return out;
}

void DrawCanvases(const scene::Scene& s) {
  s.EachCanvas([](const std::shared_ptr<scene::Image>& c) {
    size_t n = static_cast<size_t>(std::max<int64_t>(c->W, 0) * std::max<int64_t>(c->H, 0) * 4);
    if (c->PixVersion == c->Version() && c->Pix.size() == n) return;
    scene::Scene& nested = *c->Scene;
    nested.Width = c->W;
    nested.Height = c->H;
    Image t = NewImage(std::max<int64_t>(c->W, 0), std::max<int64_t>(c->H, 0));
    std::vector<PixRect> bounds, clips;
    OpBounds(nested, &bounds, &clips);
    Drawer d;
    d.Draw(&t, nested, PixRect{0, 0, t.W, t.H}, bounds);
    if (c->Pix.size() != n) c->Pix.assign(n, 0);
    for (size_t i = 0; i < n; i += 4) {
      c->Pix[i + 0] = t.Pix[i + 2];
      c->Pix[i + 1] = t.Pix[i + 1];
      c->Pix[i + 2] = t.Pix[i + 0];
      c->Pix[i + 3] = t.Pix[i + 3];
    }
    c->PixVersion = c->Version();
  });
}

void Render(Image* dst, const scene::Scene& s) {
  DrawCanvases(s);
  std::vector<PixRect> bounds, clips;
  OpBounds(s, &bounds, &clips);
  Drawer d;
  d.Draw(dst, s, PixRect{0, 0, dst->W, dst->H}, bounds);
}

// The parts of the remembered frame (Remembered below, which the renderer's header names, so these
// are not in an unnamed namespace).
struct AtlasMark {
  std::shared_ptr<scene::Atlas> atlas;
  uint64_t gen = 0, version = 0;
};

// One open clip of a frame: the push operation that opened it and the clip around it. An
// operation's clip context is the innermost clip open where it stands (-1 for none).
struct ClipNode {
  int32_t parent = -1;
  int32_t op = 0;
  uint64_t hash = 0;
};

namespace {

uint64_t FloatBits(float f) {
  if (f == 0) f = 0;  // -0 and +0 compare equal, so they hash alike
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

uint64_t ClipHash(const scene::Op& op) {
  uint64_t h = 0;
  for (float f : {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H}) h = base::HashMix(h, FloatBits(f));
  for (float f : op.Radii) h = base::HashMix(h, FloatBits(f));
  const scene::Affine& t = op.Transform;
  for (float f : {t.A, t.B, t.C, t.D, t.X, t.Y, t.G, t.H}) h = base::HashMix(h, FloatBits(f));
  return base::HashMix(base::HashMix(h, t.Set), op.Continuous);
}

bool SameClip(const scene::Op& a, const scene::Op& b) {
  return a.Rect == b.Rect && a.Radii == b.Radii && a.Continuous == b.Continuous && a.Transform == b.Transform;
}

void ClipContexts(const scene::Scene& s, std::vector<int32_t>* ctx, std::vector<ClipNode>* nodes) {
  ctx->clear();
  nodes->clear();
  int32_t cur = -1;
  for (size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    ctx->push_back(cur);
    if (op.Kind == scene::Kind::kPushClip) {
      uint64_t parent_hash = cur >= 0 ? (*nodes)[static_cast<size_t>(cur)].hash : 0;
      nodes->push_back(ClipNode{cur, static_cast<int32_t>(i), base::HashMix(parent_hash, ClipHash(op))});
      cur = static_cast<int32_t>(nodes->size() - 1);
    } else if (op.Kind == scene::Kind::kPopClip && cur >= 0) {
      cur = (*nodes)[static_cast<size_t>(cur)].parent;
    }
  }
}

// Whether glyphs a and b (whose own transforms are ta and tb) draw the same.
bool SameGlyph(const scene::Glyph& a, const scene::Affine& ta, const scene::Glyph& b,
               const scene::Affine& tb) {
  return ta == tb && a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H && a.U == b.U && a.V == b.V &&
         a.UW == b.UW && a.VH == b.VH && a.Color == b.Color && a.Colored == b.Colored &&
         a.Subpixel == b.Subpixel && a.Thin == b.Thin;
}

// Every field that decides an operation's pixels, apart from its list ranges and wide colours.
bool SameFields(const scene::Op& a, const scene::Op& b) {
  return a.Kind == b.Kind && a.Rect == b.Rect && a.Transform == b.Transform && a.Radii == b.Radii &&
         a.Continuous == b.Continuous && a.Color == b.Color && a.Paint == b.Paint && a.Color2 == b.Color2 &&
         a.Gradient == b.Gradient && a.Border == b.Border && a.BorderColor == b.BorderColor &&
         a.Dashed == b.Dashed && a.BorderPaint == b.BorderPaint && a.Inset == b.Inset && a.Blur == b.Blur &&
         a.Cast == b.Cast && a.CastRadii == b.CastRadii && a.Image == b.Image && a.Src == b.Src &&
         a.Grayscale == b.Grayscale && a.Pixelated == b.Pixelated && a.Opacity == b.Opacity;
}

bool SameStops(const std::vector<scene::Stop>& x, const std::vector<scene::Stop>& y,
               std::array<int32_t, 2> rx, std::array<int32_t, 2> ry) {
  if (int64_t{rx[1]} - rx[0] != int64_t{ry[1]} - ry[0]) return false;
  if (rx[0] >= rx[1]) return true;
  if (rx[1] > static_cast<int64_t>(x.size()) || ry[1] > static_cast<int64_t>(y.size()) || rx[0] < 0 ||
      ry[0] < 0) {
    return false;
  }
  for (int32_t k = 0; k < rx[1] - rx[0]; k++) {
    const scene::Stop& a = x[static_cast<size_t>(rx[0] + k)];
    const scene::Stop& b = y[static_cast<size_t>(ry[0] + k)];
    if (!(a.Color == b.Color) || a.At != b.At) return false;
  }
  return true;
}

bool RectsOverlap(const PixRect& a, const std::vector<PixRect>& list) {
  for (const PixRect& r : list) {
    if (Overlaps(a, r)) return true;
  }
  return false;
}

}  // namespace

struct Remembered {
  bool valid = false;
  int64_t w = 0, h = 0;
  scene::Color clear;
  std::vector<scene::Op> ops;
  // The pictures the remembered operations point at, held so that no new one takes an address
  // a remembered operation still names.
  std::vector<std::shared_ptr<scene::Image>> images;
  std::vector<scene::Glyph> glyphs;
  std::vector<scene::Affine> glyphTransforms;
  std::vector<scene::Stop> stops;
  std::vector<scene::EffectOp> effects;
  std::vector<PixRect> bounds, next;
  std::vector<uint64_t> versions;
  AtlasMark mask, color;
  std::vector<PixRect> clips;
  std::vector<int32_t> ctx, next_ctx;
  std::vector<ClipNode> nodes, next_nodes;
  // Atlas changes of the current frame, valid while diffing.
  std::vector<PixRect> mask_changes, color_changes;
  // The frame's unchanged head and tail operations that are not equal byte for byte to the
  // remembered ones (they are copied when the frame is remembered; the others already are).
  std::vector<size_t> unequal;

  // Whether remembered op i (and the clip it stands in) draws what new op j does; *bytes (when
  // given) tells whether the two operations are equal byte for byte.
  bool Same(const scene::Scene& s, size_t i, size_t j, bool* bytes = nullptr) const;
  // For a glyph run that differs from the remembered one only in some of its glyphs (the same
  // fields, clips and number of glyphs): adds the bounds of those glyphs, old and new, to the
  // damage and returns true. A terminal row where one character changed damages that cell alone.
  bool GlyphDamage(const scene::Scene& s, size_t i, size_t j, std::vector<PixRect>* damage) const;
  bool SameContext(const scene::Scene& s, size_t i, size_t j) const;
  // The last pair of clip contexts compared and the answer: neighbouring operations mostly
  // stand in the same clips. Forgotten at the start of every frame.
  mutable int32_t lastCtx = -2, lastNextCtx = -2;
  mutable bool lastSame = false;
};

bool Remembered::SameContext(const scene::Scene& s, size_t i, size_t j) const {
  int32_t a = ctx[i], b = next_ctx[j];
  if (a == lastCtx && b == lastNextCtx) return lastSame;
  lastCtx = a, lastNextCtx = b;
  lastSame = false;
  while (a >= 0 && b >= 0) {
    const ClipNode& na = nodes[static_cast<size_t>(a)];
    const ClipNode& nb = next_nodes[static_cast<size_t>(b)];
    if (na.hash != nb.hash) return false;
    if (!SameClip(ops[static_cast<size_t>(na.op)], s.Ops[static_cast<size_t>(nb.op)])) return false;
    a = na.parent, b = nb.parent;
  }
  lastSame = a < 0 && b < 0;
  return lastSame;
}

bool Remembered::Same(const scene::Scene& s, size_t i, size_t j, bool* bytes) const {
  const scene::Op& a = ops[i];
  const scene::Op& b = s.Ops[j];
  // Operations equal byte for byte (appended from one record) have equal fields.
  bool equal = std::memcmp(&a, &b, sizeof a) == 0;
  if (bytes != nullptr) *bytes = equal;
  if (!equal && !SameFields(a, b)) return false;
  if (!SameStops(stops, s.Stops, a.Stops, b.Stops)) return false;
  // Glyph lists compared: the glyph runs, or the masks of two effect runs.
  std::array<int64_t, 2> ga{0, 0}, gb{0, 0};
  bool effects_in_range = a.Kind == scene::Kind::kEffect && a.Start >= 0 &&
                          static_cast<size_t>(a.Start) < effects.size() && b.Start >= 0 &&
                          static_cast<size_t>(b.Start) < s.Effects.size();
  if (a.Kind == scene::Kind::kGlyphs) {
    ga = {a.Start, a.End}, gb = {b.Start, b.End};
  } else if (effects_in_range) {
    const auto& ea = effects[static_cast<size_t>(a.Start)].Glyphs;
    const auto& eb = s.Effects[static_cast<size_t>(b.Start)].Glyphs;
    ga = {ea[0], ea[1]}, gb = {eb[0], eb[1]};
  }
  auto valid = [](std::array<int64_t, 2> r, size_t n) {
    return r[0] >= 0 && r[0] <= r[1] && r[1] <= static_cast<int64_t>(n);
  };
  if (!valid(ga, glyphs.size()) || !valid(gb, s.Glyphs.size())) {
    // A range outside its list cannot be compared: treat the operation as changed.
    if (ga[0] < ga[1] || gb[0] < gb[1]) return false;
  } else {
    if (ga[1] - ga[0] != gb[1] - gb[0]) return false;
    // Lists equal byte for byte (a stretch the painter appended again, or drawn alike) are the same
    // glyphs; only the atlas changes under them are left to look at.
    bool bytes = ga[1] > ga[0] &&
                 std::memcmp(&glyphs[static_cast<size_t>(ga[0])], &s.Glyphs[static_cast<size_t>(gb[0])],
                             static_cast<size_t>(ga[1] - ga[0]) * sizeof(scene::Glyph)) == 0;
    // Equal bytes name the same transforms only when neither frame has any.
    if (bytes && mask_changes.empty() && color_changes.empty() && glyphTransforms.empty() &&
        s.GlyphTransforms.empty())
      ga[1] = ga[0];
    for (int64_t k = 0; k < ga[1] - ga[0]; k++) {
      const scene::Glyph& x = glyphs[static_cast<size_t>(ga[0] + k)];
      const scene::Glyph& y = s.Glyphs[static_cast<size_t>(gb[0] + k)];
      if (!SameGlyph(x, scene::GlyphTransformIn(glyphTransforms, x.TransformAt), y, s.GlyphTransform(y)))
        return false;
      PixRect tex{y.U, y.V, int64_t{y.U} + y.UW, int64_t{y.V} + y.VH};
      if (RectsOverlap(tex, (y.Colored || y.Subpixel) ? color_changes : mask_changes)) return false;
    }
  }
  if (!SameContext(s, i, j)) return false;
  if (b.Kind == scene::Kind::kImage) return !b.Image || versions[i] == b.Image->Version();
  if (b.Kind == scene::Kind::kEffect) {
    return effects_in_range &&
           effects[static_cast<size_t>(a.Start)].Same(s.Effects[static_cast<size_t>(b.Start)]);
  }
  return true;
}

namespace {

// Adds a damage rectangle: merged into the first one it comes within 8 pixels of; more than 8
// rectangles collapse into their union.
void AddRect(std::vector<PixRect>* list, const PixRect& r);

}  // namespace

bool Remembered::GlyphDamage(const scene::Scene& s, size_t i, size_t j, std::vector<PixRect>* damage) const {
  const scene::Op& a = ops[i];
  const scene::Op& b = s.Ops[j];
  if (a.Kind != scene::Kind::kGlyphs || b.Kind != scene::Kind::kGlyphs || a.Wide != 0 || b.Wide != 0) {
    return false;
  }
  if (!SameFields(a, b) || !SameStops(stops, s.Stops, a.Stops, b.Stops)) return false;
  if (!GlyphRangeOK(s, b.Start, b.End) || a.Start < 0 || a.Start > a.End ||
      static_cast<size_t>(a.End) > glyphs.size() || a.End - a.Start != b.End - b.Start) {
    return false;
  }
  if (!SameContext(s, i, j)) return false;
  for (int32_t k = 0; k < b.End - b.Start; k++) {
    const scene::Glyph& x = glyphs[static_cast<size_t>(a.Start + k)];
    const scene::Glyph& y = s.Glyphs[static_cast<size_t>(b.Start + k)];
    PixRect tex{y.U, y.V, int64_t{y.U} + y.UW, int64_t{y.V} + y.VH};
    const scene::Affine& tx = scene::GlyphTransformIn(glyphTransforms, x.TransformAt);
    const scene::Affine& ty = s.GlyphTransform(y);
    if (SameGlyph(x, tx, y, ty) &&
        !RectsOverlap(tex, (y.Colored || y.Subpixel) ? color_changes : mask_changes)) {
      continue;
    }
    // A glyph's bounds within its run's (which are clipped to the run's clips and the image).
    AddRect(damage, Intersect(GlyphBounds(a, x, tx), bounds[i]));
    AddRect(damage, Intersect(GlyphBounds(b, y, ty), next[j]));
  }
  return true;
}

namespace {

void AddRect(std::vector<PixRect>* list, const PixRect& r) {
  if (Empty(r)) return;
  for (PixRect& d : *list) {
    if (Overlaps(Grown(d, 8), r)) {
      d = Union(d, r);
      return;
    }
  }
  list->push_back(r);
  if (list->size() > 8) {
    PixRect u;
    for (const PixRect& d : *list) u = Union(u, d);
    list->assign(1, u);
  }
}

// Changes of an atlas since the remembered mark; false when they cannot be used.
bool AtlasChanges(const AtlasMark& m, const std::shared_ptr<scene::Atlas>& a, std::vector<PixRect>* out) {
  out->clear();
  if (!a || !m.atlas) return !a && !m.atlas;
  if (a != m.atlas) return false;
  scene::Atlas::ChangeSet c = a->Changes(m.gen, m.version);
  if (c.all) return false;
  *out = std::move(c.rects);
  return true;
}

void AddBackdrops(const scene::Scene& s, const std::vector<PixRect>& next, std::vector<PixRect>* damage) {
  if (damage->empty() || s.Effects.empty()) return;
  bool any = false;
  for (const scene::Op& op : s.Ops) any = any || op.Kind == scene::Kind::kEffect;
  if (!any) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < s.Ops.size(); i++) {
      const scene::Op& op = s.Ops[i];
      if (op.Kind != scene::Kind::kEffect || op.Start < 0 ||
          static_cast<size_t>(op.Start) >= s.Effects.size() || Empty(next[i])) {
        continue;
      }
      const scene::EffectOp& e = s.Effects[static_cast<size_t>(op.Start)];
      if (!e.Effect || !e.Effect->Backdrop) continue;
      PixRect u =
          Union(next[i], scene::BackdropOf(s.Width, s.Height, op.Transform.Bounds(op.Rect), e.Blur).Area);
      for (const PixRect& d : *damage) {
        if (Overlaps(d, u) && !Inside(u, d)) {
          AddRect(damage, u);
          changed = true;
          break;
        }
      }
    }
    for (size_t i = 0; i < damage->size(); i++) {
      for (size_t j = i + 1; j < damage->size();) {
        if (Overlaps((*damage)[i], (*damage)[j])) {
          (*damage)[i] = Union((*damage)[i], (*damage)[j]);
          damage->erase(damage->begin() + static_cast<std::ptrdiff_t>(j));
          changed = true;
          j = i + 1;
        } else {
          j++;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Marks the atlases as seen up to their current version.
void RememberAtlases(Remembered& m, const scene::Scene& s) {
  m.mask = AtlasMark{s.MaskAtlas, s.MaskAtlas ? s.MaskAtlas->Generation() : 0,
                     s.MaskAtlas ? s.MaskAtlas->Version() : 0};
  m.color = AtlasMark{s.ColorAtlas, s.ColorAtlas ? s.ColorAtlas->Generation() : 0,
                      s.ColorAtlas ? s.ColorAtlas->Version() : 0};
}

}  // namespace

Renderer::Renderer() : d_(std::make_unique<Drawer>()), m_(std::make_unique<Remembered>()) {}
Renderer::~Renderer() = default;

void Renderer::Release() {
  Image = raster::Image{};
  d_ = std::make_unique<Drawer>();
  m_ = std::make_unique<Remembered>();
  damage_ = {};
}

void Renderer::Invalidate() { m_->valid = false; }

const std::vector<PixRect>& Renderer::Render(const scene::Scene& s) {
  DrawCanvases(s);
  Remembered& m = *m_;
  damage_.clear();
  if (s.Width <= 0 || s.Height <= 0) {
    // Nothing to draw or present: no damage at all, and the next real frame redraws whole.
    Image.Resize(std::max<int64_t>(s.Width, 0), std::max<int64_t>(s.Height, 0));
    m.valid = false;
    return damage_;
  }
  ClipContexts(s, &m.next_ctx, &m.next_nodes);
  m.lastCtx = m.lastNextCtx = -2;
  bool whole = !m.valid || s.Width != m.w || s.Height != m.h || !(s.Clear == m.clear);
  bool bounded = false;
  // With as many operations as remembered: the range of them that changed, the others being the
  // remembered ones or listed in m.unequal. Else every operation is new.
  std::optional<std::pair<size_t, size_t>> changed;
  if (!whole) {
    bool ok = AtlasChanges(m.mask, s.MaskAtlas, &m.mask_changes) &&
              AtlasChanges(m.color, s.ColorAtlas, &m.color_changes);
    if (ok) {
      size_t lo = m.ops.size(), ln = s.Ops.size();
      size_t p = 0;
      bool bytes = true;
      m.unequal.clear();
      for (; p < lo && p < ln && m.Same(s, p, p, &bytes); p++) {
        if (!bytes) m.unequal.push_back(p);
      }
      if (p == lo && p == ln && Image.W == s.Width && Image.H == s.Height) {
        // Every operation draws what the remembered one drew: no damage, and what is remembered
        // (operations, side tables, bounds, clip contexts) already describes this frame.
        RememberAtlases(m, s);
        return damage_;
      }
      size_t sfx = 0;
      for (; sfx < lo - p && sfx < ln - p && m.Same(s, lo - 1 - sfx, ln - 1 - sfx, &bytes); sfx++) {
        if (!bytes) m.unequal.push_back(ln - 1 - sfx);
      }
      if (lo == ln) changed = {p, ln - sfx};
      // An operation that draws what the remembered one drew, in the same clips, has its bounds.
      m.next.clear();
      OpBoundsKnown(s, m.bounds, p, sfx, &m.next, &m.clips);
      bounded = true;
      if (lo == ln) {
        for (size_t i = p; i < lo - sfx; i++) {
          if (!m.Same(s, i, i) && !m.GlyphDamage(s, i, i, &damage_)) {
            AddRect(&damage_, m.bounds[i]);
            AddRect(&damage_, m.next[i]);
          }
        }
      } else {
        for (size_t i = p; i < lo - sfx; i++) AddRect(&damage_, m.bounds[i]);
        for (size_t j = p; j < ln - sfx; j++) AddRect(&damage_, m.next[j]);
      }
      AddBackdrops(s, m.next, &damage_);
      int64_t sum = 0;
      for (const PixRect& r : damage_) sum += Area(r);
      ok = 2 * sum < s.Width * s.Height;
    }
    whole = !ok;
  }
  if (!bounded) {
    m.next.clear();
    OpBounds(s, &m.next, &m.clips);
  }
  if (whole || Image.W != s.Width || Image.H != s.Height) {
    size_t n = static_cast<size_t>(4 * s.Width * s.Height);
    if (Image.Pix.capacity() < n) {
      Image.Pix = std::vector<uint8_t>(n, 0);
    } else {
      Image.Pix.resize(n);
    }
    Image.W = s.Width, Image.H = s.Height, Image.Stride = 4 * s.Width;
    damage_.assign(1, PixRect{0, 0, s.Width, s.Height});
  }
  for (const PixRect& r : damage_) d_->Draw(&Image, s, r, m.next);
  // Remember this frame.
  m.valid = true;
  m.w = s.Width, m.h = s.Height, m.clear = s.Clear;
  // An operation that is the same as the remembered one and equal byte for byte needs no copy,
  // nor a new picture version (Same compared them).
  auto remember = [&](size_t i) {
    m.ops[i] = s.Ops[i];
    m.versions[i] = s.Ops[i].Image ? s.Ops[i].Image->Version() : 0;
  };
  if (changed && m.ops.size() == s.Ops.size() && m.versions.size() == s.Ops.size()) {
    for (size_t i = changed->first; i < changed->second; i++) remember(i);
    for (size_t i : m.unequal) remember(i);
  } else {
    m.ops = s.Ops;
    m.versions.resize(s.Ops.size());
    for (size_t i = 0; i < s.Ops.size(); i++) {
      m.versions[i] = s.Ops[i].Image ? s.Ops[i].Image->Version() : 0;
    }
  }
  m.images = s.Images;
  m.glyphs = s.Glyphs;
  m.glyphTransforms = s.GlyphTransforms;
  m.stops = s.Stops;
  m.effects = s.Effects;
  std::swap(m.bounds, m.next);
  std::swap(m.ctx, m.next_ctx);
  std::swap(m.nodes, m.next_nodes);
  RememberAtlases(m, s);
  return damage_;
}

}  // namespace navo::raster
