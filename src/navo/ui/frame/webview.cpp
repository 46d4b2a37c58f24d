// Placement of native web views: the commit notes each element hosting one, the host receives
// after every full frame where each view lies, what part of it is visible and where toolkit
// content on top keeps the pointer; presses inside a view and tabbing out of one come back here.
#include <algorithm>
#include <cmath>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

namespace {

Rect intersectRects(Rect a, Rect b) {
  float l = std::max(a.X, b.X), t = std::max(a.Y, b.Y);
  float r = std::min(a.X + a.W, b.X + b.W), btm = std::min(a.Y + a.H, b.Y + b.H);
  if (r <= l || btm <= t) return Rect{l, t, 0, 0};
  return Rect{l, t, r - l, btm - t};
}

platform::RectF wide(Rect r) { return platform::RectF{r.X, r.Y, r.W, r.H}; }

// Whether outer holds inner entirely.
bool holds(const platform::RectF& outer, const platform::RectF& inner) {
  return inner.X >= outer.X && inner.Y >= outer.Y && inner.X + inner.W <= outer.X + outer.W &&
         inner.Y + inner.H <= outer.Y + outer.H;
}

}  // namespace

void WebViews::note(Node* n, bool inert, Rect clip, float scale, size_t hit) {
  if (n == nullptr || n->st == nullptr) return;
  if (n->rare().web != nullptr) n->st->web = n->rare().web;
  if (n->st->web == nullptr) return;
  if ((n->flags & flagInvisible) != 0) return;
  Rect content{n->x + n->pad[sideLeft] + n->border[sideLeft], n->y + n->pad[sideTop] + n->border[sideTop],
               n->w - n->pad[sideLeft] - n->border[sideLeft] - n->pad[sideRight] - n->border[sideRight],
               n->h - n->pad[sideTop] - n->border[sideTop] - n->pad[sideBottom] - n->border[sideBottom]};
  Rect f = transformRect(n->world(), content);
  if (scale > 0) {
    // std::round rounds halves away from zero.
    float l = std::round(f.X * scale) / scale, t = std::round(f.Y * scale) / scale;
    float r = std::round((f.X + f.W) * scale) / scale, b = std::round((f.Y + f.H) * scale) / scale;
    f = Rect{l, t, r - l, b - t};
  }
  Rect c = intersectRects(f, clip);
  if (f.W <= 0 || f.H <= 0 || c.W <= 0 || c.H <= 0) return;
  places.push_back(WebPlace{n->st->web, f, c, hit, inert});
}

std::vector<platform::RectF> WebViews::covers(const WebPlace& p, const HitList& hitList) const {
  if (p.inert) return {wide(p.clip)};
  std::vector<platform::RectF> out;
  size_t i = p.hit;
  if (i < hitList.hits.size() && hitList.hits[i].st != nullptr && hitList.hits[i].st->web == p.v) i++;
  for (; i < hitList.hits.size(); i++) {
    const Hit& h = hitList.hits[i];
    // A hit rectangle is in layout coordinates; covers are in the window's.
    Rect r = h.st != nullptr ? transformRect(h.st->world, h.r) : h.r;
    Rect c = intersectRects(r, p.clip);
    if (c.W <= 0 || c.H <= 0) continue;
    platform::RectF w = wide(c);
    if (std::any_of(out.begin(), out.end(), [&](const platform::RectF& o) { return holds(o, w); })) continue;
    out.push_back(w);
  }
  return out;
}

const std::vector<PlacedWebView>& WebViews::placements(const HitList& hitList) {
  out.clear();
  for (size_t i = 0; i < places.size(); i++) {
    const WebPlace& p = places[i];
    const WebPlace* first = nullptr;
    for (size_t j = 0; j < i; j++) {
      if (places[j].v == p.v) {
        first = &places[j];
        break;
      }
    }
    if (first != nullptr) {
      if (p.inert || !first->inert) continue;
      // A live noting after an inert first one replaces every earlier entry of the view.
      std::erase_if(out, [&](const PlacedWebView& o) { return o.v == p.v; });
    }
    out.push_back(PlacedWebView{p.v, platform::RectF{p.frame.X, p.frame.Y, p.frame.W, p.frame.H},
                                wide(p.clip), covers(p, hitList)});
  }
  return out;
}

void WebViews::send() {
  if (!due()) return;
  rt.host->placeWebViews(placements(rt.hitList));
}

void WebViews::press(int button, float x, float y) {
  std::vector<uint64_t> chain;
  rt.hitList.appendChain(chain, x, y);
  rt.pointer.x = x;
  rt.pointer.y = y;
  rt.pointer.hover = chain;
  rt.pointer.downs.push_back(chain.empty() ? 0 : chain.front());
  if (button == 0 && rt.focusState.focused != 0) {
    // The web view now has the keyboard.
    rt.focusState.focused = 0;
    rt.focusState.visible = false;
  }
  rt.requestFrame();
}

void WebViews::tabOut(const std::shared_ptr<platform::WebView>& v, bool backward) {
  for (uint64_t id : rt.focus.order) {
    State* st = rt.states.find(id);
    if (st != nullptr && st->web != nullptr && st->web == v) {
      rt.focusState.focused = id;
      break;
    }
  }
  rt.overlays.stepFocus(backward);
  rt.requestFrame();
}

Element Element::WebView(std::shared_ptr<platform::WebView> view) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->webView = view != nullptr;
  n->rareMut().web = view;
  if (n->st != nullptr) n->st->web = std::move(view);
  return *this;
}

bool WebViews::over() {
  if (rt.pointer.pressed != nullptr || rt.pointer.hover.empty()) return false;
  State* st = rt.states.find(rt.pointer.hover.front());
  return st != nullptr && st->web != nullptr;
}

}  // namespace navo::ui
