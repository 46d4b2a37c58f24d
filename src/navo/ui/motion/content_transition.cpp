// Content transitions: an element with a ContentTransition animates changes of its own content
// while it is painted. Text cross-fades, or with Numeric rolls only the characters that changed;
// icons cross-fade with a slight scale; images cross-fade. The painter keeps the content it
// painted last in the element's retained state, notices a change by comparing it with the
// element's current content, and keeps the transition going with repaint-only frames.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "navo/internal/text/text.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/content_rec.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

Node* Node::ContentTransition(const ui::ContentTransition& ct) {
  NodeRare& r = rareMut();
  r.content = ct;
  r.contentSet = true;
  return this;
}

namespace {

using namespace std::chrono_literals;

// A critically damped spring of 350 ms, the transition when the element names none.
const Animation& defaultAnimation() {
  static const Animation a{.Spring = SpringOptions{.Duration = 350ms, .Bounce = 0}};
  return a;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of characters in the first n bytes of UTF-8 text.
int64_t characters(std::string_view s, size_t n) {
  int64_t k = 0;
  for (size_t i = 0; i < n && i < s.size(); i++) k += continuation(s[i]) ? 0 : 1;
  return k;
}

// Restores the painter's opacity when it goes out of scope.
struct KeepOpacity {
  Painter& p;
  float o;
  explicit KeepOpacity(Painter& painter) : p(painter), o(painter.opacity) {}
  ~KeepOpacity() { p.opacity = o; }
};

}  // namespace

Painter::ContentStep Painter::contentStep(Node* n, float x, float y, Color c) {
  State* st = n->st;
  if (st == nullptr || rt == nullptr) return {};
  uint64_t paint = rt->painting.paints;
  Time now = Now();
  bool isText = n->kind == kindText;
  if (!st->crec || st->crec->frame + 1 < paint) {
    // Content seen for the first time (or again after a paint pass without it) never animates.
    if (!st->crec) st->crec = std::make_shared<ContentRec>();
    ContentRec& r = *st->crec;
    r.frame = paint;
    r.text.assign(n->text);
    r.tl = isText ? shownLayout : nullptr;
    r.svg = n->svg;
    r.image = n->bitmap;
    r.oldText.clear();
    r.oldTL = nullptr;
    r.oldSVG = nullptr;
    r.oldImg = nullptr;
    r.k = Channel::atRest(1, now);
    r.still = false;
    return {&r, false, 1};
  }
  ContentRec& r = *st->crec;
  if (r.frame != paint) {
    r.frame = paint;
    bool changed = false;
    if (isText) {
      changed = n->text != r.text;
    } else if (n->kind == kindImage || n->kind == kindIcon) {
      changed = n->bitmap != r.image || n->svg != r.svg;
    }
    if (changed) {
      bool instant = rt->motion.instantFrame != 0 && rt->motion.instantFrame == rt->frame;
      if (instant) {
        r.k = Channel::atRest(1, now);
      } else {
        // The content shown last becomes the old content, held by reference.
        r.oldText.swap(r.text);
        r.oldTL = std::move(r.tl);
        r.oldSVG = std::move(r.svg);
        r.oldImg = std::move(r.image);
        r.oldX = x;
        r.oldY = y;
        r.oldColor = c;
        r.still = rt->themeState.prefs.ReduceMotion;
        r.k = Channel::atRest(0, now);
        headFor(r.k, n->rare().content.Animation ? *n->rare().content.Animation : defaultAnimation(), now, 1);
      }
    }
    r.text.assign(n->text);
    r.tl = isText ? shownLayout : nullptr;
    r.svg = n->svg;
    r.image = n->bitmap;
    r.k.advance(now);
  }
  if (r.k.moving || r.k.pending) {
    AnimationFrame();
    return {&r, true, static_cast<float>(std::clamp(r.k.value, 0.0, 1.0))};
  }
  r.oldTL = nullptr;
  r.oldSVG = nullptr;
  r.oldImg = nullptr;
  return {&r, false, 1};
}

bool Painter::contentText(Node* n, const SpanPaint* spans, float x, float y, const TextStyleRef& style) {
  if (n->first != nullptr || spans != nullptr) return false;
  auto [rec, animating, p] = contentStep(n, x, y, style.color);
  if (!animating || rec->oldTL == nullptr || shownLayout == nullptr) return false;
  const ContentRec& r = *rec;
  const text::Layout* oldL = r.oldTL.get();
  const text::Layout* newL = shownLayout.get();
  KeepOpacity keep(*this);
  const float o = keep.o;

  // Each piece is left out at no opacity: a zero opacity would read as opaque further on.
  auto draw = [&](float alpha, const text::Layout* l, float lx, float ly, Color c) {
    opacity = alpha;
    if (shows()) textLayout(l, nullptr, lx, ly, c, style);
  };
  // Draws inside the vertical band [a, b) only.
  auto banded = [&](float a, float b, auto&& fn) {
    if (!(a < b)) return;
    Rect saved = clip;
    pushClip(Rect{a, y - 100000, b - a, 200000}, Radii4{});
    fn();
    popClip();
    clip = saved;
  };

  bool roll = n->rare().content.Numeric && !r.still && oldL->Lines.size() == 1 && newL->Lines.size() == 1;
  if (roll) {
    const std::string& before = r.oldText;
    const std::string& after = n->text;
    size_t i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i]) i++;
    while (i > 0 && i < after.size() && continuation(after[i])) i--;
    size_t j = 0;
    size_t room = std::min(before.size() - i, after.size() - i);
    while (j < room && before[before.size() - 1 - j] == after[after.size() - 1 - j]) j++;
    while (j > 0 && continuation(after[after.size() - j])) j--;
    float oldStart = oldL->Caret(characters(before, i)).x;
    float oldEnd = oldL->Caret(characters(before, before.size() - j)).x;
    float newStart = newL->Caret(characters(after, i)).x;
    float newEnd = newL->Caret(characters(after, after.size() - j)).x;
    float H = newL->Lines[0].Height;
    float dir = n->rare().content.Down ? -1.0f : 1.0f;
    constexpr float far = 100000;
    if (i > 0) banded(x - far, x + newStart, [&] { draw(o, newL, x, y, style.color); });
    float s = 0;
    if (j > 0) {
      s = (oldEnd - newEnd) * (1 - p);
      banded(x + newEnd + s, x + far, [&] { draw(o, newL, x + s, y, style.color); });
    }
    banded(x + oldStart, x + oldEnd, [&] { draw((1 - p) * o, oldL, x, y - dir * H * 0.6f * p, r.oldColor); });
    banded(x + newStart, x + newEnd + s,
           [&] { draw(p * o, newL, x, y + dir * H * 0.6f * (1 - p), style.color); });
    return true;
  }
  // Cross-fade: the old text stays where it was when the change happened.
  draw((1 - p) * o, oldL, r.oldX, r.oldY, r.oldColor);
  draw(p * o, newL, x, y, style.color);
  return true;
}

bool Painter::contentIcon(Node* n, float x, float y, float w, float h, Color c) {
  auto [rec, animating, p] = contentStep(n, x, y, c);
  if (!animating) return false;
  const ContentRec& r = *rec;
  KeepOpacity keep(*this);
  const float o = keep.o;
  const scene::Affine T = transform;
  Rect box{x, y, w, h};
  // One piece at alpha, scaled by s about the box centre (the scaling applied first).
  auto piece = [&](float alpha, float s, auto&& fn) {
    opacity = alpha;
    if (!shows()) return;
    transform = T;
    if (!r.still && s != 1) {
      float cx = x + w / 2, cy = y + h / 2;
      scene::Affine about =
          scene::Translation(cx, cy).Mul(scene::Scaling(s, s)).Mul(scene::Translation(-cx, -cy));
      transform = T.Mul(about);
    }
    fn();
    transform = T;
  };
  if (r.oldSVG != nullptr) {
    piece((1 - p) * o, 1 - 0.5f * p, [&] { drawSVGIcon(*r.oldSVG, box, n->rotate, r.oldColor); });
  }
  piece(p * o, 0.5f * p + 0.5f, [&] { drawIcon(n, box, n->rotate, c); });
  return true;
}

bool Painter::contentImage(Node* n) {
  Rect box = contentBox(n);
  Color c = resolvedText(n).color;
  auto [rec, animating, p] = contentStep(n, box.X, box.Y, c);
  if (!animating) return false;
  const ContentRec& r = *rec;
  KeepOpacity keep(*this);
  const float o = keep.o;
  opacity = (1 - p) * o;
  if (shows()) {
    if (r.oldSVG != nullptr) {
      drawSVG(r.oldSVG, n->fit, n->gray, box, n->radius, r.oldColor);
    } else if (r.oldImg != nullptr && r.oldImg->w > 0 && r.oldImg->h > 0) {
      drawBitmap(r.oldImg.get(), n->fit, n->gray, box.X, box.Y, box.W, box.H, n->radius);
    }
  }
  opacity = p * o;
  if (shows()) image(n);
  return true;
}

}  // namespace navo::ui
