// Out-of-flow children: insets against the padding box, attachment to the parent, and
// attachment to another element with flipping and clamping inside the window.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"

namespace navo::ui {

namespace {

// An anchor's column and row become fractions of a box's width and height: anchor 5 is column 2,
// row 1, so fx gives 1 and fy 0.5.
float fx(uint8_t p) { return static_cast<float>(p % 3) * 0.5f; }
float fy(uint8_t p) { return static_cast<float>(p / 3) * 0.5f; }

// attach packs two anchors into one nonzero number, the point on the parent or target first, the
// element's own point second: 17 gives {1, 1}.
std::pair<uint8_t, uint8_t> anchors(uint8_t attach) {
  return {static_cast<uint8_t>((attach - 1) / 15), static_cast<uint8_t>((attach - 1) % 15)};
}

std::pair<float, float> attachedSize(Node* ch, float W, float H) {
  float w, h, v;
  w = ch->width.resolve(W, v) ? clampW(ch, v, W) : fitWidth(ch, W, W);
  // An automatic height is measured at the final width, so the width has to be settled first.
  h = ch->height.resolve(H, v) ? clampH(ch, v, H) : heightAt(ch, w, H);
  return {w, h};
}

// The element's start along one axis next to a target, flipped to the other side or clamped
// when it would leave the window (edge margin 4).
float alongTarget(float S, float Z, float t, float s, float L, float m, float V) {
  auto overflow = [&](float q) { return std::max(4 - q, 0.0f) + std::max(q + L - (V - 4), 0.0f); };
  float pos = S + t * Z - s * L + m;
  if (overflow(pos) > 0) {
    // The mirror swaps both anchor fractions and negates the margin, and is taken only if it
    // overflows less. With S 200, Z 50, t 1, s 0, L 80, m 4 and V 300, pos 254 overflows by 38 and
    // the mirror 116 by 0, so 116 wins.
    float mirror = S + (1 - t) * Z - (1 - s) * L - m;
    if (overflow(mirror) < overflow(pos)) pos = mirror;
  }
  // An element wholly beside the target is not clamped, since sliding it back could cover the
  // target; it may stay past the edge.
  if ((t == 1 && s == 0) || (t == 0 && s == 1)) return pos;
  // The outer max lets the start edge win when the element is too long for the window.
  if (overflow(pos) > 0) pos = std::max(std::min(pos, V - 4 - L), 4.0f);
  return pos;
}

void attachParent(Node* ch, Node* parent, float W, float H) {
  auto [w, h] = attachedSize(ch, W, H);
  auto [a, o] = anchors(ch->attach);
  uint8_t p = physicalAnchor(a, ch->rtl()), e = physicalAnchor(o, ch->rtl());
  auto [dx, dy] = relative(ch, W, H);
  ch->x = fx(p) * W + parent->border[sideLeft] - fx(e) * w + dx;
  ch->y = fy(p) * H + parent->border[sideTop] - fy(e) * h + dy;
  layoutBox(ch, w, h);
}

void attachTarget(Node* ch, Node* parent, float W, float H) {
  auto [w, h] = attachedSize(ch, W, H);
  Rect t = laidOutBox(ch->popover);
  auto [a, o] = anchors(ch->attach);
  uint8_t p = physicalAnchor(a, ch->rtl()), e = physicalAnchor(o, ch->rtl());
  BuildContext* c = ch->c;
  float x = alongTarget(t.X, t.W, fx(p), fx(e), w, m0(ch->sizing().margin[sideLeft]) - m0(ch->sizing().margin[sideRight]), c->w);
  float y = alongTarget(t.Y, t.H, fy(p), fy(e), h, m0(ch->sizing().margin[sideTop]) - m0(ch->sizing().margin[sideBottom]), c->h);
  auto [dx, dy] = relative(ch, W, H);
  auto [px0, py0] = laidOutOrigin(parent);
  // The target's box is in window coordinates, so the parent's origin is taken off. The relative
  // offset joins after flipping and clamping, so it can still push the element past the edge
  // margin.
  ch->x = x + dx - px0;
  ch->y = y + dy - py0;
  layoutBox(ch, w, h);
}

}  // namespace

uint8_t physicalAnchor(uint8_t a, bool rtl) {
  if (a > 14) a = 14;
  if (a < 9) return a;
  // Anchors 9 to 11 lie in the start column and 12 to 14 in the end column, top to bottom: 10
  // becomes 3 left-to-right and 5 right-to-left.
  int column = ((!rtl && a < 12) || (rtl && a >= 12)) ? 0 : 2;
  return static_cast<uint8_t>(3 * ((a - 9) % 3) + column);
}

void layoutAbsolute(Node* n) {
  const float W0 = std::max(n->w - n->border[sideLeft] - n->border[sideRight], 0.0f);
  const float H0 = std::max(n->h - n->border[sideTop] - n->border[sideBottom], 0.0f);
  for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
    if (!(ch->flags & flagOutOfFlow) || ch->leaving != 0) continue;
    if (ch->attach != 0) {
      if (ch->popoverOn() != nullptr) {
        attachTarget(ch, n, W0, H0);
      } else {
        attachParent(ch, n, W0, H0);
      }
      continue;
    }
    float W = W0, H = H0;
    float ox = n->border[sideLeft], oy = n->border[sideTop];
    // The box of this other element replaces the padding box; its x and y are used unconverted, so
    // they must be in n's coordinates.
    if (Node* on = ch->placedOn(); on != nullptr) {
      W = on->w;
      H = on->h;
      ox = on->x;
      oy = on->y;
    }
    float top = 0, right = 0, bottom = 0, left = 0;
    bool hasT = ch->inset[sideTop].resolve(H, top);
    bool hasB = ch->inset[sideBottom].resolve(H, bottom);
    bool hasL = ch->inset[sideLeft].resolve(W, left);
    bool hasR = ch->inset[sideRight].resolve(W, right);
    float v, w, h;
    if (ch->width.resolve(W, v)) {
      w = clampW(ch, v, W);
    } else if (hasL && hasR) {
      // Two insets stretch an automatic width: W 400, left 10, right 30 and no margins ask for 360
      // before clamping.
      w = clampW(ch, W - left - right - marginX(ch), W);
    } else {
      w = fitWidth(ch, W - marginX(ch), W);
    }
    if (ch->height.resolve(H, v)) {
      h = clampH(ch, v, H);
    } else if (hasT && hasB) {
      h = clampH(ch, H - top - bottom - marginY(ch), H);
    } else {
      h = heightAt(ch, w, H);
    }
    const float ml = ch->sizing().margin[sideLeft], mr = ch->sizing().margin[sideRight];
    float x;
    if (hasL || (!hasR && !ch->rtl())) {
      if (!hasL) left = 0;
      x = m0(ml) + left;
      if (hasR) {
        float I = W - left - right - w - marginX(ch);
        if (isAuto(ml) && isAuto(mr)) {
          x += std::max(I, 0.0f) / 2;
        } else if (isAuto(ml)) {
          x += std::max(I, 0.0f);
        } else if (!isAuto(mr) && ch->rtl()) {
          x += I;
        }
      }
    } else {
      if (!hasR) right = 0;
      x = W - right - w - m0(mr);
    }
    const float mt = ch->sizing().margin[sideTop], mb = ch->sizing().margin[sideBottom];
    float y;
    // The bottom inset positions the box only without a top one; with both, it matters just for
    // the size and an auto top margin.
    if (!hasT && hasB) {
      y = H - bottom - h - m0(mb);
    } else {
      if (!hasT) top = 0;
      y = m0(mt) + top;
      if (hasB && isAuto(mt)) {
        float J = H - top - bottom - h - marginY(ch);
        y += isAuto(mb) ? std::max(J, 0.0f) / 2 : std::max(J, 0.0f);
      }
    }
    ch->x = x + ox;
    ch->y = y + oy;
    layoutBox(ch, w, h);
  }
}

std::pair<float, float> laidOutOrigin(const Node* n) {
  float x = n->x, y = n->y;
  const Node* child = n;
  for (const Node* p = n->parent; p != nullptr; p = p->parent) {
    // Scrolling moves a parent's in-flow children only, so an out-of-flow child skips that
    // parent's offsets, unless its leaving is 1.
    bool flow = !(child->flags & flagOutOfFlow) || child->leaving == 1;
    if (flow) {
      if (const Node* f = p->followed(); f != nullptr && f->st != nullptr) {
        auto off = static_cast<float>(f->st->scrollX);
        x += f->rtl() ? off : -off;
      }
      if ((p->flags & (flagScrollX | flagScrollY)) && p->st != nullptr) {
        x -= static_cast<float>(effectiveScrollX(p));
        y -= static_cast<float>(p->st->scrollY - p->scrollBase);
      }
    }
    x += p->x;
    y += p->y;
    child = p;
  }
  return {x, y};
}

Rect laidOutBox(const Node* n) {
  // An element seen in the current frame gets its box from this layout's positions; any other
  // falls back to Bounds.
  if (n->st != nullptr && n->c != nullptr && n->st->seen == n->c->rt->frame && n->parent != nullptr) {
    auto [x, y] = laidOutOrigin(n);
    return {x, y, n->w, n->h};
  }
  return n->Bounds();
}

}  // namespace navo::ui
