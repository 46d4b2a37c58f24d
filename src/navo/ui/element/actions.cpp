// Actions (callbacks run after a build pass) and the raw input hand-off.
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui {

Element Element::on(uint8_t kind, Modifiers mods, ui::Key key, std::function<void()> fn) const {
  Node* n = resolve();
  if (n == nullptr || !fn) return n ? wrap(n) : Element{};
  if (kind == actClick) n->flags |= flagPress;
  Action a;
  a.element = {owner, slot, gen};
  a.kind = static_cast<ActionKind>(kind);
  a.mods = mods;
  a.key = key;
  a.fn = std::move(fn);
  n->c->rt->actions.queue.push_back(std::move(a));
  return wrap(n);
}

Element Element::OnClick(std::function<void()> fn) const { return on(actClick, {}, {}, std::move(fn)); }
Element Element::OnChange(std::function<void()> fn) const { return on(actChange, {}, {}, std::move(fn)); }
Element Element::OnSubmit(std::function<void()> fn) const { return on(actSubmit, {}, {}, std::move(fn)); }
Element Element::OnShortcut(Modifiers mods, ui::Key key, std::function<void()> fn) const {
  return on(actShortcut, mods, key, std::move(fn));
}

void Context::OnShortcut(ui::Modifiers mods, ui::Key key, std::function<void()> fn) {
  BuildContext* c = build();
  if (c == nullptr || !fn) return;
  if (c->parent == c->root) {
    Action a;
    a.window = this;
    a.kind = actWindowShortcut;
    a.mods = mods;
    a.key = key;
    a.fn = std::move(fn);
    c->rt->actions.queue.push_back(std::move(a));
    return;
  }
  Element::wrap(c->parent).OnShortcut(mods, key, std::move(fn));
}

Node* Actions::node(const Action& a) {
  if (a.handle != nullptr) {
    // A shortcut given through a Handle acts on the handle's element of this pass.
    const RefState& b = *a.handle;
    if (b.closed || b.element.owner != rt.arena) return nullptr;
    return lookupRef(b.element);
  }
  if (a.element.owner == nullptr || a.element.owner != rt.arena) return nullptr;
  return resolveRef(a.element);
}

bool isDisabledAction(Node* n) {
  if (n->IsDisabled()) return true;
  return n->st != nullptr && (n->st->flags & flagDisabled) != 0;
}

namespace {

bool usable(Node* n) {
  return n != nullptr && n->c != nullptr && n->c->rt != nullptr && n->st != nullptr && !n->c->rt->closed;
}

}  // namespace

void Actions::runNotices() {
  for (auto& a : queue) {
    a.ready = false;
    if (rt.closing) return;
    if (a.kind != actChange && a.kind != actSubmit) continue;
    Node* n = node(a);
    if (!usable(n)) continue;
    if (isDisabledAction(n)) continue;
    State* st = n->st;
    a.ready =
        a.kind == actChange ? (st->changed && !st->changeDelivered) : (st->submitted && !st->submitDelivered);
  }
  for (auto& a : queue) {
    if (!a.ready) continue;
    State* st = node(a)->st;
    if (a.kind == actChange) {
      st->changeDelivered = true;
    } else {
      st->submitDelivered = true;
    }
  }
  // Callbacks may register nothing new (actions is not grown while a pass is over), but index
  // access keeps this safe if one does.
  for (size_t i = 0; i < queue.size(); i++) {
    if (!queue[i].ready) continue;
    if (rt.closing) return;
    rt.consumed = true;
    auto fn = queue[i].fn;
    fn();
  }
}

void Actions::run() {
  for (size_t i = 0; i < queue.size(); i++) {
    if (rt.closing) return;
    Action& a = queue[i];
    if (a.kind == actChange || a.kind == actSubmit) continue;
    bool fired = false;
    if (a.kind == actWindowShortcut) {
      fired = rt.build.Shortcut(a.mods, a.key);
    } else {
      Node* n = node(a);
      if (usable(n) && !isDisabledAction(n)) {
        fired = a.kind == actClick ? n->Clicked() : n->Shortcut(a.mods, a.key);
      }
    }
    if (fired) {
      rt.consumed = true;
      auto fn = queue[i].fn;
      fn();
    }
  }
}

bool Actions::deliver(State* st, InputEvent* ev) {
  if (st == nullptr || !st->input) return false;
  InputEvent e = *ev;
  auto [lx, ly] = localPoint(st, rt.pointer.x, rt.pointer.y);
  e.X = lx;
  e.Y = ly;
  e.Time = rt.now();
  if (e.Kind == InputKind::kScroll) {
    // Scroll amounts in the element's own direction (through its transforms).
    auto [dx, dy] = localVector(st, rt.pointer.x, rt.pointer.y, e.DX, e.DY);
    e.DX = dx;
    e.DY = dy;
  }
  bool took = st->input(e);
  if (took && !rt.inFrame) rt.requestFrame();
  *ev = e;
  return took;
}

// ---- node input and state queries ----

bool Node::IsDisabled() const {
  for (const Node* n = this; n != nullptr; n = n->parent) {
    if (n->flags & flagDisabled) return true;
  }
  return false;
}

bool Node::disabled() const { return !hasState() || IsDisabled() || (st->flags & flagDisabled) != 0; }

Rect Node::Bounds() const {
  if (!hasState()) return {};
  return {st->x, st->y, st->w, st->h};
}

bool Node::Clicked() {
  if (c != nullptr) c->touch(this);
  flags |= flagPress;
  // Most elements asked were not clicked: that is known before the walk up the tree for a
  // disabled ancestor.
  if (!hasState() || st->clicks == 0 || disabled()) return false;
  c->rt->consumed = true;
  return true;
}

bool Node::Shortcut(Modifiers mods, Key key) {
  if (disabled()) return false;
  Engine* rt = c->rt;
  if (!rt->shortcuts.take({id, mods, key})) return false;
  rt->consumed = true;
  return true;
}

void Element::Shortcuts(size_t count, const std::function<std::pair<Modifiers, ui::Key>(size_t)>& key,
                        const std::function<void(size_t)>& pressed) const {
  // Resolved once for all the keys: a window's accelerators are some fifty registrations on its
  // root in every frame, each of which would resolve the root's handle anew.
  Node* n = resolve();
  if (n == nullptr || !n->hasState()) return;
  PassInputs& inputs = n->c->rt->passInputs;
  for (size_t i = 0; i < count; i++) {
    // Applied before each, as Shortcut does: what a pressed key ran may have queued inputs.
    inputs.apply();
    const auto [mods, k] = key(i);
    if (n->Shortcut(mods, k)) pressed(i);
  }
}

Node* Node::HandleInput(InputFn fn) {
  rareMut().inputFn = std::move(fn);
  return this;
}

Node* Node::HandleKeyFirst(InputFn fn) {
  rareMut().keyFirstFn = std::move(fn);
  return this;
}

Node* Node::TextCaret(float x0, float y0, float w0, float h0) {
  NodeRare& r = rareMut();
  r.caret = {x0, y0, w0, h0};
  r.takesText = true;
  return this;
}

Node* Node::InputMethod(bool on) {
  rareMut().noIME = !on;
  return this;
}

}  // namespace navo::ui
