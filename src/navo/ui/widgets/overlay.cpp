// Focus scopes after the commit walk (popover content follows its anchor, focus stays inside the
// open modal), the two queries of overlay widgets (a key claimed by the overlay built last, and a
// press outside an element and everything attached to it), and the overlay layer's builders:
// Overlay, popover, the floating panel look and the chevron.
//
// Sections: focus scopes; overlay queries; element wrappers; the overlay layer.
#include "navo/ui/widgets/overlay.h"

#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"
#include "navo/ui/theme/theme.h"

namespace navo::ui {

uint64_t Overlays::scopeOf(uint64_t id) {
  State* st = rt.states.find(id);
  return st != nullptr ? st->scope.modal : 0;
}

void Overlays::arrange() {
  bool anchored = std::any_of(rt.focus.scopes.begin(), rt.focus.scopes.end(),
                              [](const FocusScope& s) { return s.anchor != 0; });
  if (anchored) placePopovers(rt.focus.order, rt.focus.scopes);
  if (rt.focusState.modal == 0 || scopeOf(rt.focusState.focused) == rt.focusState.modal) return;
  for (size_t i = 0; i < rt.focus.order.size(); i++) {
    if (rt.focus.scopes[i].modal == rt.focusState.modal) {
      // Neither the focus ring nor the caret blink changes with this move.
      rt.focusState.focused = rt.focus.order[i];
      return;
    }
  }
}

void Overlays::placePopovers(const std::vector<uint64_t>& order, const std::vector<FocusScope>& scopes) {
  size_t n = order.size();
  auto position = [&](uint64_t id) -> size_t {
    auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? n : static_cast<size_t>(it - order.begin());
  };
  // Children of each position: the positions whose anchor is the element at that position.
  std::vector<std::vector<size_t>> children(n);
  std::vector<bool> rooted(n, true);
  bool any = false;
  for (size_t i = 0; i < n; i++) {
    if (scopes[i].anchor == 0) continue;
    size_t a = position(scopes[i].anchor);
    if (a == n) continue;
    children[a].push_back(i);
    rooted[i] = false;
    any = true;
  }
  if (!any) return;
  std::vector<uint64_t> newOrder;
  std::vector<FocusScope> newScopes;
  newOrder.reserve(n);
  newScopes.reserve(n);
  std::vector<bool> visited(n, false);
  // Depth first with an explicit stack, so deep chains of popovers cannot exhaust the stack.
  std::vector<size_t> stack;
  auto visit = [&](size_t p) {
    stack.push_back(p);
    while (!stack.empty()) {
      size_t q = stack.back();
      stack.pop_back();
      if (visited[q]) continue;
      visited[q] = true;
      newOrder.push_back(order[q]);
      newScopes.push_back(scopes[q]);
      for (auto it = children[q].rbegin(); it != children[q].rend(); ++it) stack.push_back(*it);
    }
  };
  for (size_t p = 0; p < n; p++)
    if (rooted[p]) visit(p);
  // Entries whose anchors form a cycle keep their commit order.
  for (size_t p = 0; p < n; p++) visit(p);
  rt.focus.order = std::move(newOrder);
  rt.focus.scopes = std::move(newScopes);
}

bool Overlays::shortcut(Node* n, Modifiers mods, Key key) {
  if (n == nullptr || n->c == nullptr || n->c->rt != &rt || n->st == nullptr || rt.closed || n->c->inert)
    return false;
  if (!rt.shortcuts.take(ShortcutReg{n->id, mods, key, true, n->serial})) return false;
  rt.consumed = true;
  return true;
}

bool Overlays::pressedOutside(Node* n) {
  if (n == nullptr || n->c == nullptr || n->c->rt != &rt || n->st == nullptr || rt.closed) return false;
  if (rt.pointer.downs.empty()) return false;
  uint64_t attachedTo = n->popover != nullptr ? n->popover->id : n->st->anchor;
  State* st = rt.states.find(rt.pointer.downs.back());
  for (int steps = 0; st != nullptr && steps < 1000; steps++) {
    if (st->id == n->id || (attachedTo != 0 && st->id == attachedTo)) return false;
    st = rt.states.find(st->anchor != 0 ? st->anchor : st->parent);
  }
  rt.consumed = true;
  return true;
}

void Overlays::stepFocus(bool backward) {
  // The entries a step may land on: those of the open modal, or all without one.
  std::vector<size_t> candidates;
  for (size_t i = 0; i < rt.focus.order.size(); i++)
    if (rt.focusState.modal == 0 || rt.focus.scopes[i].modal == rt.focusState.modal) candidates.push_back(i);
  if (candidates.empty()) return;
  size_t at = candidates.size();
  for (size_t k = 0; k < candidates.size(); k++)
    if (rt.focus.order[candidates[k]] == rt.focusState.focused) at = k;
  size_t next;
  if (at == candidates.size())
    next = backward ? candidates.size() - 1 : 0;
  else
    next = backward ? (at + candidates.size() - 1) % candidates.size() : (at + 1) % candidates.size();
  rt.focusState.focused = rt.focus.order[candidates[next]];
  if (State* st = rt.states.find(rt.focusState.focused); st != nullptr && st->web != nullptr)
    rt.host->tabIntoWebView(st->web, backward);
}

}  // namespace navo::ui

namespace navo::ui {

Node* Node::Modal() {
  flags |= flagModal;
  return this;
}

Element Element::Modal() const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->Modal();
  return *this;
}

bool Element::OverlayShortcut(Modifiers mods, ui::Key key) const {
  Node* n = resolve();
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return false;
  n->c->rt->passInputs.finalize(false);
  return n->c->rt->overlays.shortcut(n, mods, key);
}

bool Element::PressedOutside() const {
  Node* n = resolve();
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return false;
  return n->c->rt->overlays.pressedOutside(n);
}

}  // namespace navo::ui

// ---- the overlay layer ----

namespace navo::ui {

const Theme& themeOf(Context& c) {
  if (ui::Theme* t = c.Theme()) return *t;
  static const Theme light = LightTheme();
  return light;
}

void coreOverlay(Context& c, const std::function<void()>& fn) {
  BuildContext* b = c.build();
  if (b == nullptr || b->parent == nullptr) return;
  Engine* rt = b->rt;
  Node* root = b->overlayRoot();
  Node* parent = b->parent;
  const uint8_t dir = root->dir;
  // The caller's direction, not marked explicit; written without passing it on to the children
  // earlier calls built, which keep the direction they were made with.
  root->dir = static_cast<uint8_t>((root->dir & ~1u) | (parent->dir & 1u));
  Node* before = nullptr;
  for (Node* k = root->first; k != nullptr; k = k->next) before = k;
  // The element focused before the children were built: one of them may take the focus at once.
  const uint64_t focused = rt->focusState.focused;
  b->parent = root;
  fn();
  root->dir = dir;
  b->parent = parent;
  if (b->inert) return;
  // A child first built in this frame remembers the element that had the focus as its opener.
  for (Node* k = before != nullptr ? before->next : root->first; k != nullptr; k = k->next) {
    if (k->st == nullptr || k->st->born != rt->frame || focused == 0) continue;
    bool known = std::any_of(rt->focusState.openers.begin(), rt->focusState.openers.end(),
                             [&](const auto& e) { return e.first == k->id; });
    if (!known) rt->focusState.openers.push_back({k->id, focused});
  }
}

void Overlay(Context& c, const std::function<void()>& fn) { coreOverlay(c, fn); }

Element popover(Context& c, Element anchor, bool* open, bool backdrop,
                const std::function<void(Element)>& fn) {
  if (open == nullptr || !*open || c.build() == nullptr) return {};
  Element popup;
  coreOverlay(c, [&] {
    bool closed = false;
    if (backdrop) {
      Element bd = Box(c).Absolute().Top(0).Right(0).Bottom(0).Left(0);
      if (Node* n = bd.resolve(); n != nullptr) {
        if (Node* a = anchor.nodeFor(n->c->rt)) {
          n->extras |= extrasLinks;
          n->popover = a;
        }
      }
      if (bd.Clicked()) {
        *open = false;
        closed = true;
      }
    }
    popup = Box(c).Role(RolePopup).AttachTo(anchor, AnchorBottomStart, AnchorTopStart);
    Node* p = popup.resolve();
    if (p == nullptr) return;
    p->flags |= flagPress;
    popup.Children([&] { fn(popup); });
    if (popup.OverlayShortcut(Modifiers::kNone, Key::kEscape) || (!backdrop && popup.PressedOutside())) {
      *open = false;
      closed = true;
    }
    if (closed) p->MarkDismissed();
  });
  return popup;
}

void stylePanel(Context& c, Element e) {
  const Theme& t = themeOf(c);
  float r = t.Radius + 2;
  e.Margin(t.Space(1), 0, 0, 0)
      .Padding(t.Space(1))
      .Radius(r, r, r, r)
      .Background(t.Background)
      .Border(1, t.Border)
      .Shadow(0, 6, 20, 0, Color{0, 0, 0, 46, {}});
}

Element chevron(Context& c) {
  const Theme& t = themeOf(c);
  float s = t.Space(2.5f);
  Element e = Box(c).Size(s, s).Shrink(0);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Color color = t.TextMuted;
  n->rareMut().paintFn = [color](Painter& p, Rect r) {
    Path path;
    path.MoveTo(r.X + 0.1f * r.W, r.Y + 0.3f * r.H);
    path.LineTo(r.X + 0.5f * r.W, r.Y + 0.7f * r.H);
    path.LineTo(r.X + 0.9f * r.W, r.Y + 0.3f * r.H);
    p.StrokePath(path, 1.5f, color);
  };
  return e;
}

}  // namespace navo::ui
