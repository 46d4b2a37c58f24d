// The in-window drag image: a translucent copy of the dragged element painted last, with the
// grabbed point kept under the pointer, and a count badge for multi-item drags.
#include <algorithm>
#include <string>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/input/drags.h"
#include "navo/ui/theme/theme.h"

namespace navo::ui {

namespace {

// The opacity of the drag image, whatever opacity the source shows.
constexpr float kImageOpacity = 0.75f;

bool anyWorld(const Node* n) {
  if (n->world().Set) return true;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (anyWorld(c)) return true;
  }
  return false;
}

// Moves the subtree's world transforms by (dx, dy) in window coordinates.
void shiftWorld(Node* n, float dx, float dy) {
  n->setWorld(scene::Translation(dx, dy).Mul(n->world()));
  for (Node* c = n->first; c != nullptr; c = c->next) shiftWorld(c, dx, dy);
}

// Gives the subtree its committed world transforms back.
void restoreWorld(Node* n) {
  if (n->st != nullptr) n->setWorld(n->st->world);
  for (Node* c = n->first; c != nullptr; c = c->next) restoreWorld(c);
}

// Moves the subtree's layout positions and text fragments by (dx, dy).
void shiftLayout(Node* n, float dx, float dy) {
  n->x += dx;
  n->y += dy;
  for (Rect& f : n->frags) {
    f.X += dx;
    f.Y += dy;
  }
  for (Node* c = n->first; c != nullptr; c = c->next) shiftLayout(c, dx, dy);
}

}  // namespace

void ElementDrags::paint(Painter& p, float w, float h) {
  if (!rt.drag.liveInWindow() || rt.drag->elem == nullptr) return;
  Node* n = rt.drag->elem;
  if (n->st == nullptr) return;
  auto grab = n->world().Point(n->x + rt.drag->offX, n->y + rt.drag->offY);
  float dx = rt.pointer.x - grab[0], dy = rt.pointer.y - grab[1];
  bool transformed = anyWorld(n);
  if (transformed) {
    shiftWorld(n, dx, dy);
  } else {
    shiftLayout(n, dx, dy);
  }
  float savedOpacity = p.opacity;
  Rect savedClip = p.clip;
  bool savedSet = n->opacitySet;
  p.opacity = kImageOpacity;
  p.clip = Rect{0, 0, w, h};
  n->opacitySet = false;
  p.element(n);
  p.opacity = 1;
  if (int count = DragCountOf(rt.drag->value); count > 1) {
    const ui::Theme& th = rt.build.theme != nullptr ? *rt.build.theme : rt.themeState.theme;
    text::Params q;
    q.Text = std::to_string(count);
    q.Style.Size = th.FontSize - 2;
    q.Style.Weight = 600;
    q.Style.Family = th.Font;
    std::shared_ptr<const text::Layout> l = rt.textSystem().Layout(q);
    if (l != nullptr) {
      float tw = l->Width, tht = l->Height;
      float bh = tht + 4, bw = std::max(tw + 10, bh);
      float bx = rt.pointer.x + 10, by = rt.pointer.y - tht - 14;
      p.transform = {};
      p.Fill(Rect{bx, by, bw, bh}, th.Accent, bh / 2);
      TextStyleRef style;
      style.set = tsSize | tsWeight;
      style.size = q.Style.Size;
      style.weight = 600;
      p.textLayout(l.get(), nullptr, bx + (bw - tw) / 2, by + 2, th.AccentText, style);
    }
  }
  p.opacity = savedOpacity;
  p.clip = savedClip;
  n->opacitySet = savedSet;
  if (transformed) {
    restoreWorld(n);
  } else {
    shiftLayout(n, -dx, -dy);
  }
}

}  // namespace navo::ui
