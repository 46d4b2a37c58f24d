// The paint pass: the element walk, pixel snapping, visibility, clips, the opaque-backdrop rule
// and the debug outline.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/rects.h"
#include "navo/ui/motion/layout_transition.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/theme/theme.h"

namespace navo::ui {

namespace {

constexpr uint32_t kClips = flagClipX | flagClipY | flagScrollX | flagScrollY;

// Rounds half away from zero exactly as std::round does, without the library call or branches
// for the magnitudes that occur: below 2^52, adding the largest double below one half (with v's
// sign) and truncating gives std::round's answer, a fraction of exactly one half included, since
// the sum rounds up to the next integer only when v's fraction is at least one half.
[[gnu::always_inline]] inline float roundAway(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return static_cast<float>(std::round(v));
  double t = static_cast<double>(static_cast<int64_t>(v + std::copysign(0.49999999999999994, v)));
  return static_cast<float>(std::copysign(t, v));
}

// Whether two operations draw alike but for their glyph ranges: every field other than Start and
// End is the same (compared field by field, their padding being no part of them).
bool sameBesidesRange(const scene::Op& a, const scene::Op& b) {
  return a.Kind == b.Kind && a.Rect == b.Rect && a.Transform == b.Transform && a.Radii == b.Radii &&
         a.Continuous == b.Continuous && a.Color == b.Color && a.Paint == b.Paint && a.Color2 == b.Color2 &&
         a.Wide == b.Wide && a.Gradient == b.Gradient && a.Border == b.Border &&
         a.BorderColor == b.BorderColor && a.Dashed == b.Dashed && a.BorderPaint == b.BorderPaint &&
         a.Inset == b.Inset && a.Blur == b.Blur && a.Cast == b.Cast && a.CastRadii == b.CastRadii &&
         a.Stops == b.Stops && a.Image == b.Image && a.Src == b.Src && a.Grayscale == b.Grayscale &&
         a.Pixelated == b.Pixelated && a.Opacity == b.Opacity;
}

}  // namespace

// ---- frame services ----

std::chrono::system_clock::time_point Painter::Now() const { return rt->build.now; }

bool Painter::Accelerated() const { return rt->painting.accelerated && rt->painting.accelerated(); }

void Painter::AnimationFrame() { rt->schedule.repainting = true; }

void Painter::After(std::chrono::nanoseconds d) { rt->schedule.repaintBy(rt->build.now + d); }

// ---- geometry ----

scene::Rect Painter::snap(float x, float y, float w, float h) const {
  double s = scale;
  float x0 = roundAway(x * s), y0 = roundAway(y * s);
  float x1 = roundAway((static_cast<double>(x) + w) * s), y1 = roundAway((static_cast<double>(y) + h) * s);
  return scene::Rect{x0, y0, x1 - x0, y1 - y0};
}

bool Painter::visible(float x, float y, float w, float h, float margin) const {
  Rect r = transform.Set ? transformRect(transform, Rect{x, y, w, h}) : Rect{x, y, w, h};
  const bool across = r.Y - margin < clip.Y + clip.H && r.Y + r.H + margin > clip.Y;
  noteReach(r.Y - margin, r.Y + r.H + margin, across);
  return across && r.X - margin < clip.X + clip.W && r.X + r.W + margin > clip.X;
}

bool Painter::covered(float x, float y, float w, float h) const {
  if (w <= 0 || h <= 0) return true;
  for (size_t i = under.size(); i-- > 0;) {
    const OpaqueBox& b = under[i];
    if (x >= b.r.X && y >= b.r.Y && b.r.X + b.r.W >= x + w && b.r.Y + b.r.H >= y + h) {
      for (size_t k = static_cast<size_t>(b.holes); k < holes.size(); k++) {
        Rect o = intersect(holes[k], Rect{x, y, w, h});
        if (o.W > 0 && o.H > 0) return false;
      }
      return true;
    }
  }
  return false;
}

void Painter::add(scene::Op&& op) {
  // An operation drawn at no opacity would be read as fully opaque: leave it out.
  switch (op.Kind) {
    case scene::Kind::kFill:
    case scene::Kind::kShadow:
    case scene::Kind::kImage:
    case scene::Kind::kEffect:
    case scene::Kind::kHole:
    case scene::Kind::kGlyphs:
      if (!shows()) return;
      break;
    default:
      break;
  }
  if (transform.Set) op.Transform = transform.Pixels(scale).Mul(op.Transform);
  if (op.Kind == scene::Kind::kGlyphs && joinFrom != 0 && s->Ops.size() >= joinFrom) {
    scene::Op& last = s->Ops.back();
    if (last.Kind == scene::Kind::kGlyphs && last.End == op.Start && sameBesidesRange(last, op)) {
      last.End = op.End;
      return;
    }
  }
  s->Ops.push_back(std::move(op));
}

void Painter::pushClip(Rect r, Radii4 radii) {
  clipsAbove.push_back(clip);
  clip = intersect(clip, transformRect(transform, r));
  scene::Op op;
  op.Kind = scene::Kind::kPushClip;
  op.Rect = snap(r.X, r.Y, r.W, r.H);
  for (int i = 0; i < 4; i++) op.Radii[i] = radii[i] * scale;
  add(std::move(op));
}

void Painter::popClip() {
  if (!clipsAbove.empty()) {
    clip = clipsAbove.back();
    clipsAbove.pop_back();
  }
  scene::Op op;
  op.Kind = scene::Kind::kPopClip;
  add(std::move(op));
}

std::pair<Rect, Radii4> clipRect(const Node* n) {
  const auto& b = n->border;
  Rect r{n->x + b[sideLeft], n->y + b[sideTop], n->w - b[sideRight] - b[sideLeft],
         n->h - b[sideTop] - b[sideBottom]};
  bool clipX = (n->flags & flagClipX) != 0, clipY = (n->flags & flagClipY) != 0;
  if (!scrolls(n) && !(clipX && clipY)) {
    if (!clipX) r.X = -1000000, r.W = 2000000;
    if (!clipY) r.Y = -1000000, r.H = 2000000;
    return {r, Radii4{}};
  }
  const auto& rad = n->radius;
  Radii4 in{
      std::max(rad[0] - std::max(b[sideTop], b[sideLeft]), 0.0f),
      std::max(rad[1] - std::max(b[sideTop], b[sideRight]), 0.0f),
      std::max(rad[2] - std::max(b[sideBottom], b[sideRight]), 0.0f),
      std::max(rad[3] - std::max(b[sideBottom], b[sideLeft]), 0.0f),
  };
  return {r, in};
}

Rect contentBox(const Node* n) {
  const auto& b = n->border;
  const auto& p = n->pad;
  return Rect{n->x + b[sideLeft] + p[sideLeft], n->y + b[sideTop] + p[sideTop],
              n->w - b[sideLeft] - b[sideRight] - p[sideLeft] - p[sideRight],
              n->h - b[sideTop] - b[sideBottom] - p[sideTop] - p[sideBottom]};
}

// ---- inline elements of a text ----

namespace {

bool anyTransformed(const Node* n) {
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (c->transform.set() || anyTransformed(c)) return true;
  }
  return false;
}

}  // namespace

bool Painter::inlineTransforms() const { return inline_ != nullptr && anyTransformed(inline_); }

scene::Affine Painter::inlineTransform(int64_t i) const {
  if (inline_ == nullptr) return {};
  const Node* e = inline_;
  int64_t base = 0;
  for (bool found = true; found;) {
    found = false;
    for (const Node* c = e->first; c != nullptr; c = c->next) {
      if (i >= base + c->runes[0] && i < base + c->runes[1]) {
        base += c->runes[0];
        e = c;
        found = true;
        break;
      }
    }
  }
  if (e == inline_) return {};
  scene::Affine inv;
  if (!inline_->world().Inverse(&inv)) return collapsed();
  return inv.Mul(e->world());
}

bool Painter::inlineVisible(Node* n) const {
  for (Node* c = n->first; c != nullptr; c = c->next) {
    for (const Rect& f : c->frags) {
      Rect o = intersect(transformRect(c->world(), f), clip);
      if (o.W > 0 && o.H > 0) return true;
    }
    if (inlineVisible(c)) return true;
  }
  return false;
}

// ---- debug outline ----

namespace {

void outline(Painter& p, Node* n) {
  if (n->flags & flagInvisible) return;
  scene::Affine saved = p.transform;
  p.transform = n->world();
  auto m = [](float v) { return isAuto(v) ? 0.0f : v; };
  float ml = m(n->margin[sideLeft]), mr = m(n->margin[sideRight]), mt = m(n->margin[sideTop]),
        mb = m(n->margin[sideBottom]);
  if (ml + mr > 0 || mt + mb > 0) {
    p.fill(n->x - ml, n->y - mt, n->w + ml + mr, n->h + mt + mb, 1, {}, Color{},
           Color{249, 115, 22, 204, {}});
  }
  const auto& b = n->border;
  const auto& pd = n->pad;
  if (b[sideLeft] + b[sideRight] + pd[sideLeft] + pd[sideRight] > 0 ||
      b[sideTop] + b[sideBottom] + pd[sideTop] + pd[sideBottom] > 0) {
    Rect c = contentBox(n);
    p.fill(c.X, c.Y, c.W, c.H, 1, {}, Color{}, Color{34, 197, 94, 204, {}});
  }
  p.fill(n->x, n->y, n->w, n->h, 1, {}, Color{}, Color{59, 130, 246, 230, {}});
  p.transform = saved;
  for (Node* c = n->first; c != nullptr; c = c->next) outline(p, c);
}

}  // namespace

void Painter::debug(Node* n) {
  float saved = opacity;
  opacity = 1;
  outline(*this, n);
  opacity = saved;
}

// ---- the element walk ----

namespace {

// The element's text content: its layout from the text system, painted in its style.
void paintText(Painter& p, Node* n);

}  // namespace

namespace {

// Whether walking the element adds nothing to the scene and changes nothing else: a box without
// children, fill, visible border, shadows, seldom set properties (custom painting, restyling,
// effects), clips, scroll bars, focus ring, debug outline, colour transition or hosted view.
[[gnu::always_inline]] inline bool paintsNothing(const Node* n) {
  if (n->first != nullptr || n->kind != kindBox || n->fill != FillKind::Background || n->bg.A != 0)
    return false;
  if ((n->flags & (kClips | flagFocusable | flagDebug)) != 0 || n->webView || n->blur() > 0) return false;
  if (n->rareSet() != nullptr || n->shadowed()) return false;
  if (n->st != nullptr && (n->st->trec != nullptr || n->st->web != nullptr)) return false;
  bool anyBorder = n->border[0] > 0 || n->border[1] > 0 || n->border[2] > 0 || n->border[3] > 0;
  return !anyBorder || (n->borderC.A == 0 && (n->grads == nullptr || n->grads->border == 0));
}

// Painting an element outside the painter's clip adds nothing to the scene and changes nothing else
// when it neither clips (a clip is pushed and popped even when unseen), draws dividers or a debug
// outline, is transformed or posed (its transform is the painter's), animates (colour transitions
// and exit ghosts run while unseen), restyles itself or paints through an effect layer, and holds
// no inline elements.
[[gnu::always_inline]] inline bool unseenPaintsNothing(const Node* n) {
  if ((n->flags & (kClips | flagDebug | flagDividers)) != 0 || n->world().Set || n->poseSet ||
      n->leaving != 0 || n->ghosts || n->blur() > 0) {
    return false;
  }
  if (n->kind == kindText && n->first != nullptr) return false;
  if (n->st != nullptr && n->st->trec != nullptr) return false;
  const NodeRare* r = n->rareSet();
  return r == nullptr || (!r->styleFn && r->effect == nullptr);
}

// Whether walking the subtree of n, which is not transformed, would add nothing to the scene: every
// element in it paints nothing unseen and lies outside the clip by the painter's own test
// (visible, with its margin of 4 and the reach of its outer shadows).
bool unseenSubtree(const Node* n, const Rect& clip) {
  // The box first, with the least margin: most elements tested lie in view.
  auto reaches = [&](float margin) {
    return n->x - margin < clip.X + clip.W && n->y - margin < clip.Y + clip.H &&
           n->x + n->w + margin > clip.X && n->y + n->h + margin > clip.Y;
  };
  if (reaches(4)) return false;
  if (!n->shadows.empty()) {
    float reach = 0;
    for (const ui::BoxShadow& sh : n->shadows) {
      if (!sh.inset) reach = std::max(reach, std::fabs(sh.x) + std::fabs(sh.y) + sh.blur + sh.spread);
    }
    if (reaches(4 + reach)) return false;
  }
  if (!unseenPaintsNothing(n)) return false;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (!unseenSubtree(c, clip)) return false;
  }
  return true;
}

}  // namespace

// A leaf is walked at no greater cost than it is tested.
bool Painter::unseen(const Node* n) const {
  const bool passed = culling && n->first != nullptr && unseenSubtree(n, clip);
  if (passed) noteReach(0, 0, false);
  return passed;
}

void Painter::element(Node* n) {
  if (n->st != nullptr) {
    const RowPaint* rp = n->st->rowPaint.get();
    // A row its list kept whole appends what it painted at its new place; where that stretch no
    // longer holds, its kept elements are painted as a row built anew is.
    if (rp != nullptr && rp->standInFrame == rt->frame && keptStandIn(n)) return;
  }
  if (paintsNothing(n)) return;
  // A list row, or another element with children, that paints what it painted last appends that
  // again (row_paint.cpp). So does a text: its glyphs cost far more to paint than to fold.
  if (n->st != nullptr) {
    const RowPaint* rp = n->st->rowPaint.get();
    if (rp != nullptr && !rp->subtree) {
      const uint64_t replays = rp->rec.replays;
      const bool done = keptRow(n);
      if (rp->rec.replays == replays) {
        const Rect shown = intersect(Rect{n->x, n->y, n->w, n->h}, clip);
        if (shown.W > 0 && shown.H > 0) rt->painting.rowsPainted++;
      }
      if (done) return;
    } else if ((n->first != nullptr || n->kind == kindText) && recording == 0 && keptSubtree(n)) {
      return;
    }
  }
  paintElement(n);
}

void Painter::paintElement(Node* n) {
  scene::Affine savedTransform = transform;
  Node* savedInline = inline_;
  transform = n->world();
  inline_ = nullptr;
  walk(n);
  transform = savedTransform;
  inline_ = savedInline;
}

void Painter::walk(Node* n) {
  if (n->st != nullptr && n->st->trec != nullptr) rt->motion.animateColors(n, n->st->trec);
  if (n->st != nullptr && n->st->trec != nullptr) rt->motion.noteMatchColors(n, n->st->trec);
  if (n->rare().styleFn) n->rare().styleFn(n);
  if (n->flags & flagInvisible) return;
  if (n->backface && n->transform.facesAway()) return;
  // Inline elements of a text are painted with their text; focus rings go round their pieces.
  if (n->parent != nullptr && n->parent->kind == kindText) {
    paintInline(*this, n);
    return;
  }
  if ((n->rare().effect != nullptr || n->blur() > 0) && paintEffect(n)) return;

  float savedOpacity = opacity;
  if (n->flags & flagDisabled) opacity *= 0.5f;
  if (n->opacitySet) opacity *= n->opacity;
  if (n->poseFade() > 0) opacity *= 1 - n->poseFade();
  if (opacity <= 0.001f) {
    opacity = savedOpacity;
    return;
  }

  bool savedOpaque = opaque;
  size_t underLen = under.size();
  if (n->fill == FillKind::Background && n->bg.A == 255 && opacity >= 1) {
    under.push_back(OpaqueBox{Rect{n->x, n->y, n->w, n->h}, static_cast<int>(holes.size())});
  }
  // Whether the area lies over an opaque backdrop is read only by text painting (subpixel
  // antialiasing): a plain box, which paints no text itself, leaves it to its children.
  if (n->kind != kindBox || n->rareSet() != nullptr) {
    Rect area = intersect(Rect{n->x, n->y, n->w, n->h}, clip);
    opaque = !n->world().Set && covered(area.X, area.Y, area.W, area.H);
  }

  float reach = 0;
  for (const ui::BoxShadow& sh : n->shadows) {
    if (!sh.inset) reach = std::max(reach, std::fabs(sh.x) + std::fabs(sh.y) + sh.blur + sh.spread);
  }
  bool clips = (n->flags & kClips) != 0;
  bool anyBorder = n->border[0] > 0 || n->border[1] > 0 || n->border[2] > 0 || n->border[3] > 0;
  bool borderShows = anyBorder && (n->borderC.A > 0 || (n->grads != nullptr && n->grads->border != 0));
  bool borderOnTop = clips && n->first != nullptr && borderShows;
  float x = n->x, y = n->y, w = n->w, h = n->h;
  bool vis = visible(x, y, w, h, 4 + reach);
  if (!vis && n->kind == kindText && n->first != nullptr) vis = inlineVisible(n);

  if (vis) {
    for (const ui::BoxShadow& sh : n->shadows) {
      if (!sh.inset) shadow(x, y, w, h, n->radius, sh);
    }
    background(n, !borderOnTop, x, y, w, h);
    if (n->webView || (n->st != nullptr && n->st->web != nullptr)) hole(n, Rect{x, y, w, h});
    for (const ui::BoxShadow& sh : n->shadows) {
      if (sh.inset) insetShadow(x, y, w, h, n->radius, n->border, sh);
    }
    if (n->rare().paintFn) n->rare().paintFn(*this, Rect{x, y, w, h});
    switch (n->kind) {
      case kindText:
        paintText(*this, n);
        break;
      case kindTextInput:
        paintInputElement(*this, n, x, y, w, h);
        break;
      case kindImage:
        if (!n->rare().contentSet || !contentImage(n)) image(n);
        break;
      case kindIcon: {
        Color c = resolvedText(n).color;
        if (n->gray) {
          auto l =
              static_cast<uint8_t>(std::min(255.0f, 0.2126f * c.R + 0.7152f * c.G + 0.0722f * c.B + 0.5f));
          c = Color{l, l, l, c.A, {}};
        }
        Rect box = contentBox(n);
        if (!n->rare().contentSet || !contentIcon(n, box.X, box.Y, box.W, box.H, c))
          drawIcon(n, box, n->rotate, c);
        break;
      }
      default:
        break;
    }
  }

  Rect savedClip = clip;
  if (clips) {
    auto [r, radii] = clipRect(n);
    pushClip(r, radii);
    // Its children are painted only while its clip holds some of the clip above it.
    if (recording != 0) noteReach(r.Y, r.Y + r.H, clip.W > 0 && clip.H > 0);
  }
  if (!clips || (clip.W > 0 && clip.H > 0)) {
    if (n->ghosts) {
      for (Node* c = n->first; c != nullptr; c = c->next) {
        if (c->leaving != 0) element(c);
      }
    }
    // A child that paints nothing is passed over here, without the call.
    // So is a child whose whole subtree lies outside the clip.
    bool outOfFlow = false;
    for (Node* c = n->first; c != nullptr; c = c->next) {
      if (c->flags & flagOutOfFlow) {
        outOfFlow = true;
      } else if (c->leaving == 0 && !paintsNothing(c) && !unseen(c)) {
        element(c);
      }
    }
    if ((n->flags & flagDividers) && !n->grid) dividers(n);
    if (outOfFlow) {
      for (Node* c = n->first; c != nullptr; c = c->next) {
        if ((c->flags & flagOutOfFlow) && c->leaving == 0 && !paintsNothing(c) && !unseen(c)) element(c);
      }
    }
  }
  if (clips) {
    popClip();
    clip = savedClip;
  }
  if (scrolls(n) && vis) scrollbars(n);
  if (vis && borderOnTop) border(n, x, y, w, h);
  if (vis && n->rare().paintAfterFn) n->rare().paintAfterFn(*this, Rect{x, y, w, h});
  if ((n->flags & flagDebug) && (n->parent == nullptr || !(n->parent->flags & flagDebug))) debug(n);
  if (vis && n->kind != kindTextInput && (n->flags & flagFocusable) && !(n->flags & flagNoFocusRing) &&
      n->st != nullptr && rt->focusState.focused == n->st->id && rt->focusState.visible) {
    rt->focusState.read = true;
    if (rt->focusState.windowFocused) FocusRing(Rect{x, y, w, h}, n->radius);
  }

  opacity = savedOpacity;
  under.resize(underLen);
  opaque = savedOpaque;
}

void Painter::hole(Node* n, Rect box) {
  if (!shows()) return;
  // The content box: the border box less border widths and padding.
  std::array<float, 4> inset{};
  for (int i = 0; i < 4; i++) inset[i] = n->border[i] + n->pad[i];
  Rect content{box.X + inset[sideLeft], box.Y + inset[sideTop], box.W - inset[sideLeft] - inset[sideRight],
               box.H - inset[sideTop] - inset[sideBottom]};
  if (content.W <= 0 || content.H <= 0) return;
  // Corner radii fitted to the snapped border box, then reduced by the side insets in device
  // pixels, so the hole's corners follow the inside of the border.
  scene::Rect outer = snap(box.X, box.Y, box.W, box.H);
  scene::Radii radii{};
  for (int i = 0; i < 4; i++) radii[i] = std::max(0.f, n->radius[i]) * scale;
  radii = scene::FitRadii(outer, radii);
  for (float& v : inset) v *= scale;
  scene::Inner inner = scene::InnerRadii(outer, radii, inset);
  scene::Op op;
  op.Kind = scene::Kind::kHole;
  op.Rect = snap(content.X, content.Y, content.W, content.H);
  op.Radii = inner.Radii;
  op.Opacity = opacity;
  add(std::move(op));
  Rect seen = transformRect(transform, content);
  float l = std::max(seen.X, clip.X), t = std::max(seen.Y, clip.Y);
  float r = std::min(seen.X + seen.W, clip.X + clip.W), b = std::min(seen.Y + seen.H, clip.Y + clip.H);
  if (r > l && b > t) holes.push_back(Rect{l, t, r - l, b - t});
}

namespace {

void paintText(Painter& p, Node* n) {
  TextStyleRef ts = resolvedText(n);
  p.inline_ = n;
  Rect c = contentBox(n);
  std::shared_ptr<const text::Layout> l = keptTextLayout(n, c.W);
  bool done = false;
  if (n->rare().contentSet) {
    p.shownLayout = l;
    done = p.contentText(n, nullptr, c.X, c.Y, ts);
    p.shownLayout = nullptr;
  }
  if (l != nullptr && !done) {
    // Pieces with colours, decorations or backgrounds of their own paint them.
    const NodeRare* r = n->rareSet();
    if (r != nullptr && r->spans != nullptr && r->spans->cache.paints) {
      SpanPaint sp;
      sp.spans = r->spans->pieces;
      sp.styles = r->spans->cache.styles;
      p.textLayout(l.get(), &sp, c.X, c.Y, ts.color, ts);
    } else {
      p.textLayout(l.get(), nullptr, c.X, c.Y, ts.color, ts);
    }
  }
  p.inline_ = nullptr;
}

}  // namespace

// ---- the pass ----

text::System& Engine::textSystem() {
  return painting.text != nullptr ? *painting.text : text::System::Shared();
}

namespace {

uint64_t colorOf(Color c) {
  return static_cast<uint64_t>(c.R) | static_cast<uint64_t>(c.G) << 8 | static_cast<uint64_t>(c.B) << 16 |
         static_cast<uint64_t>(c.A) << 24 | static_cast<uint64_t>(static_cast<uint16_t>(c.wide.r)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(c.wide.g)) << 48;
}

uint64_t atlasOf(uint64_t h, const scene::Atlas* a) {
  h = mixIn(h, reinterpret_cast<uintptr_t>(a));
  if (a == nullptr) return h;
  h = mixIn(h, a->Generation());
  return mixIn(h, a->Version());
}

// The text system's generation and the versions of its atlases: what a walk changes when it lays
// out or draws what the text system had not kept.
uint64_t textStamp(text::System& ts) {
  uint64_t h = mixIn(0, ts.Generation());
  h = atlasOf(h, ts.MaskAtlas.get());
  return atlasOf(h, ts.ColorAtlas.get());
}

}  // namespace

uint64_t PaintState::paintKey(float width, float height, float scale) {
  // Custom stroking and the drag image paint what no key holds.
  if (!rt.paintReuse.on || rt.paintReuse.unkeyed || strokePath || rt.drag) return 0;
  // Layout and colour transitions and exit ghosts animate while painted.
  if (rt.motion.transitions != nullptr && !rt.motion.transitions->trans.empty()) return 0;
  uint64_t h = mixIn(rt.paintReuse.fold, floatsOf(width, height));
  h = mixIn(h, floatsOf(scale, cullUnseen ? 1.0f : 0.0f));
  h = mixIn(h, paintGlobals());
  // The glyphs the text system's atlases hold, where they hold them.
  text::System& ts = rt.textSystem();
  h = mixIn(h, reinterpret_cast<uintptr_t>(&ts));
  h = mixIn(h, textStamp(ts));
  return h == 0 ? 1 : h;
}

uint64_t PaintState::paintGlobals() {
  // The focus ring and selections.
  uint64_t h = mixIn(0x6A09E667F3BCC908ull, rt.focusState.focused);
  h = mixIn(h, static_cast<uint64_t>(rt.focusState.visible) |
                   static_cast<uint64_t>(rt.focusState.windowFocused) << 1);
  // What the painter takes from the theme: the focus ring's, the selection's and the scroll bars'.
  h = mixIn(h, colorOf(rt.themeState.theme.Focus));
  h = mixIn(h, colorOf(rt.themeState.theme.Selection));
  h = mixIn(h, colorOf(rt.themeState.theme.Scrollbar));
  h = mixIn(h, static_cast<uint64_t>(static_cast<uint16_t>(rt.themeState.theme.Focus.wide.b)) |
                   static_cast<uint64_t>(static_cast<uint16_t>(rt.themeState.theme.Selection.wide.b)) << 16 |
                   static_cast<uint64_t>(static_cast<uint16_t>(rt.themeState.theme.Scrollbar.wide.b)) << 32);
  h = mixIn(h, floatsOf(rt.themeState.theme.ScrollbarWidth, rt.themeState.theme.FontSize));
  // An input's placeholder and caret colours.
  h = mixIn(h, colorOf(rt.themeState.theme.TextMuted));
  h = mixIn(h, colorOf(rt.themeState.theme.Accent));
  // The caret's blink: its start and the phase it is in (each phase shows or hides it). Only a
  // focused element shows a caret: with none, the phase, which turns with the clock, is left out.
  if (rt.focusState.focused != 0) {
    const auto blink = rt.build.now - rt.focusState.blinkStart;
    h = mixIn(h, static_cast<uint64_t>(rt.focusState.blinkStart.time_since_epoch().count()));
    h = mixIn(h, static_cast<uint64_t>(blink < blink.zero() ? 0 : blink / kCaretPhase));
  }
  h = mixIn(h, std::hash<std::string_view>{}(rt.themeState.theme.Font));
  // How the text system draws glyphs.
  scene::TextParams tp = rt.textSystem().TextParams();
  h = mixIn(h, floatsOf(tp.GammaRatios[0], tp.GammaRatios[1]));
  h = mixIn(h, floatsOf(tp.GammaRatios[2], tp.GammaRatios[3]));
  h = mixIn(h, floatsOf(tp.Contrast, tp.SubpixelContrast));
  return h;
}

void PaintState::paint(Node* root, float width, float height, float scale, uint64_t key) {
  // The scene holds this frame's list already: what the last walk asked of the frame is asked
  // again.
  if (rt.paintReuse.keep(key, rt.build.now)) {
    if (rt.paintReuse.paintedFocusRead) rt.focusState.read = true;
    // The wake-up the walk asked for is asked again: what it changes is still to be painted.
    if (rt.paintReuse.paintedWake != Time{}) rt.schedule.repaintBy(rt.paintReuse.paintedWake);
    return;
  }
  // A walk that asks for repaints, or adds to or moves glyphs in the atlases, leaves a list that
  // the next frame does not keep: its painting depends on time, or a walk over the same tree
  // would find the glyphs elsewhere.
  bool wasFocusRead = rt.focusState.read, wasRepainting = rt.schedule.repainting,
       wasAnimating = rt.schedule.animating;
  Time wasRepaintAt = rt.schedule.repaintAt;
  rt.focusState.read = rt.schedule.repainting = rt.schedule.animating = false;
  rt.schedule.repaintAt = Time{};
  text::System& ts = rt.textSystem();
  uint64_t before = key != 0 ? textStamp(ts) : 0;
  walk(root, width, height, scale);
  // A walk that asked only for a wake-up painted what holds until then (a painter asking for one
  // changes its painting at it, as the caret's blink does): its list is kept until that time.
  bool timed = rt.schedule.repainting || rt.schedule.animating;
  rt.paintReuse.paintedFocusRead = rt.focusState.read;
  rt.paintReuse.paintedKey = !timed && key != 0 && textStamp(ts) == before ? key : 0;
  rt.paintReuse.paintedWake = rt.schedule.repaintAt;
  rt.focusState.read = rt.focusState.read || wasFocusRead;
  rt.schedule.repainting = rt.schedule.repainting || wasRepainting;
  rt.schedule.animating = rt.schedule.animating || wasAnimating;
  if (wasRepaintAt != Time{} && (rt.schedule.repaintAt == Time{} || wasRepaintAt < rt.schedule.repaintAt)) {
    rt.schedule.repaintAt = wasRepaintAt;
  }
}

void PaintState::walk(Node* root, float width, float height, float scale) {
  paints++;
  scene.Reset(static_cast<int64_t>(std::ceil(static_cast<double>(scale) * width)),
              static_cast<int64_t>(std::ceil(static_cast<double>(scale) * height)), scene::Color{});
  scene.Scale = scale;
  text::System& ts = rt.textSystem();
  scene.MaskAtlas = ts.MaskAtlas;
  scene.ColorAtlas = ts.ColorAtlas;
  scene.Text = ts.TextParams();

  Painter& p = painter;
  p.rt = &rt;
  p.s = &scene;
  p.scale = scale;
  p.opacity = 1;
  p.clip = Rect{0, 0, width, height};
  p.clipsAbove.clear();
  p.transform = {};
  p.inline_ = nullptr;
  p.culling = cullUnseen;
  p.recording = 0;
  p.under = std::move(under);
  p.under.clear();
  p.holes = std::move(holes);
  p.holes.clear();
  bool rootOpaque = root != nullptr && root->bg.A == 255 && root->fill == FillKind::Background &&
                    (!root->opacitySet || root->opacity >= 1);
  if (rootOpaque) p.under.push_back(OpaqueBox{Rect{0, 0, width, height}, 0});
  p.opaque = rootOpaque;
  rowSeed = keepRows ? paintGlobals() : 0;
  seedParent = nullptr;
  if (root != nullptr) p.element(root);
  // The drag image paints elements moved from where the commit placed them.
  p.culling = false;
  rt.drags.paint(p, width, height);
  under = std::move(p.under);
  under.clear();
  holes = std::move(p.holes);
  holes.clear();
}

}  // namespace navo::ui
