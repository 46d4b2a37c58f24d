// Coordinate mapping between the window and an element's own coordinates through the world
// transform of the last commit, and hit testing against the commit's hit list.
#include <algorithm>
#include <cmath>

#include "navo/internal/scene/effect.h"
#include "navo/internal/scene/scene.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui {

bool roundedContains(Rect r, const std::array<float, 4>& radii, float x, float y) {
  // The rectangle is tested first because the distance test below counts the whole outline as
  // inside, including the right and bottom edges that the half-open rectangle leaves out.
  if (!r.Contains(x, y)) return false;
  scene::Rect sr{r.X, r.Y, r.W, r.H};
  return scene::SDRoundRect(sr, x, y, scene::FitRadii(sr, radii)) <= 0;
}

std::pair<float, float> localPoint(const State* st, float wx, float wy) {
  scene::Affine inv;
  if (!st->world.Inverse(&inv)) return {0, 0};
  auto p = inv.Point(wx, wy);
  // The inverse leads back to the space in which x and y place the element, so they come off last:
  // a point mapped to (110, 45) in an element at (100, 40) is local (10, 5).
  return {p[0] - st->x, p[1] - st->y};
}

std::pair<float, float> localVector(const State* st, float wx, float wy, float dx, float dy) {
  scene::Affine inv;
  if (!st->world.Inverse(&inv)) return {0, 0};
  auto v = inv.VectorAt(wx, wy, dx, dy);
  return {v[0], v[1]};
}

// r is given in the space of st's own transform, before x and y are taken off. Each clipping
// ancestor then maps the window point through its own inverse, and one that clips but cannot be
// inverted hides the point.
bool HitList::onElement(const State* st, Rect r, float wx, float wy) {
  scene::Affine inv;
  if (!st->world.Inverse(&inv)) return false;
  auto p = inv.Point(wx, wy);
  if (!r.Contains(p[0], p[1])) return false;
  for (const State* a = st->parent != 0 ? rt.states.find(st->parent) : nullptr; a != nullptr;
       a = a->parent != 0 ? rt.states.find(a->parent) : nullptr) {
    if (!a->clips) continue;
    scene::Affine ai;
    if (!a->world.Inverse(&ai)) return false;
    auto c = ai.Point(wx, wy);
    if (!roundedContains(a->clipRect, a->clipRadii, c[0], c[1])) return false;
  }
  return true;
}

bool HitList::inWindow(float wx, float wy) {
  HostSize size = rt.host->size();
  if (size.w <= 0 && size.h <= 0) size = rt.schedule.painted;  // a head-less engine: the last frame's size
  // Half-open like the rectangles: in a window 800 wide, x = 799.5 is inside and x = 800 is not.
  return 0 <= wx && wx < size.w && 0 <= wy && wy < size.h;
}

bool HitList::contains(const State* st, Rect r, float wx, float wy) {
  return onElement(st, r, wx, wy) && inWindow(wx, wy);
}

// Appends ids from the topmost hit element upwards until a state has no parent or its parent is
// not found. When nothing is hit, chain stays as it was.
void HitList::appendChain(std::vector<uint64_t>& chain, float x, float y) {
  // The window's bounds once for the whole list.
  if (!inWindow(x, y)) return;
  const Hit* h = topmost(x, y, [&](const Hit& hit) { return onElement(hit.st, hit.r, x, y); });
  if (h == nullptr) return;
  for (const State* s = h->st; s != nullptr; s = s->parent != 0 ? rt.states.find(s->parent) : nullptr) {
    chain.push_back(s->id);
  }
}

std::pair<float, float> Node::LocalToWindow(float lx, float ly) const {
  if (c == nullptr || c->rt == nullptr || c->rt->closed || st == nullptr) return {0, 0};
  auto p = st->world.Point(st->x + lx, st->y + ly);
  return {p[0], p[1]};
}

// The flag tells a failed mapping from a point that really lands on (0, 0), which localPoint
// cannot do.
std::tuple<float, float, bool> Node::WindowToLocal(float wx, float wy) const {
  if (c == nullptr || c->rt == nullptr || c->rt->closed || st == nullptr) return {0, 0, false};
  scene::Affine inv;
  if (!st->world.Inverse(&inv)) return {0, 0, false};
  auto p = inv.Point(wx, wy);
  return {p[0] - st->x, p[1] - st->y, true};
}

}  // namespace navo::ui
