// Surface events and the pointer: the engine's single entry point for events, the hit and hover
// chains, presses with capture, click counting per target, movement tracking with release
// velocities, raw input delivery, the window blur, and the pointer queries of a build pass.
//
// Sections: event dispatch · hover · pointer move · pointer down · pointer up · blur and
// modifiers · drag track · queries.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui {

namespace {

// Flags of an element that takes a press.
constexpr uint32_t kPressTargetFlags =
    flagPress | flagFocusable | flagEditable | flagDragWindow | flagPointerPos | flagDrags | flagSelectable;
// Flags of a pressed element that follows every move itself.
constexpr uint32_t kTracksMoves = flagSelectable | flagDrags | flagPointerPos | flagEditable;

// Whether window point (x, y) lies on the element's own box.
bool onBox(Engine& e, const State* st, float x, float y) {
  return e.hitList.contains(st, Rect{st->x, st->y, st->w, st->h}, x, y);
}

InputEvent pointerEvent(InputKind kind, int button, Modifiers mods, int clicks) {
  InputEvent ev;
  ev.Kind = kind;
  ev.Button = button;
  ev.Mods = mods;
  ev.Clicks = clicks;
  return ev;
}

}  // namespace

// ---- event dispatch ----

bool Engine::focusWaiting() const {
  for (const auto& b : refs) {
    if (b->requested && !b->closed) return true;
  }
  return false;
}

void Engine::releaseHeldInput() {
  if (closed || closing) return;
  // A view of this frame that keeps the input held also holds what arrives next.
  const bool kept = std::exchange(held.kept, false);
  held.armed = kept;
  if (held.events.empty()) {
    held.frames = 0;
    return;
  }
  if (now() - held.since < HeldInput::kLimit) {
    // Kept by a view: the frame that no longer keeps it (or the limit's wake-up) delivers it.
    if (kept) return;
    // A focus asked for by the action and not given yet (its element is built in a later frame)
    // keeps the input a few frames; past that it goes where the focus is.
    if (++held.frames < HeldInput::kFocusFrames && focusWaiting()) {
      requestFrame();
      return;
    }
  }
  held.armed = false;
  std::vector<platform::SurfaceEvent> events;
  events.swap(held.events);
  held.frames = 0;
  for (size_t i = 0; i < events.size(); i++) {
    if (held.armed) {
      // A delivered key started another action: the rest wait for it.
      held.events.assign(events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
      requestFrame();
      return;
    }
    event(events[i]);
  }
}

bool Engine::event(const platform::SurfaceEvent& ev) {
  using K = platform::SurfaceEventKind;
  // Type-ahead: keyboard input behind an action that has not run yet waits for it, in order.
  if (HeldInput::holds(ev.Kind) && (held.armed || !held.events.empty())) {
    if (held.events.empty()) held.since = now();
    held.events.push_back(ev);
    requestFrame();
    return ev.Kind == K::KeyDown;
  }
  // Anything but the frame event may change what a view shows.
  if (ev.Kind != K::Paint) schedule.redraw = false;
  if (ev.Kind == K::PointerDown || ev.Kind == K::WebViewPointerDown) {
    pointer.lastPress.prev = pointer.lastPress.id;
    pointer.lastPress.id = 0;
  }
  auto x = static_cast<float>(ev.X), y = static_cast<float>(ev.Y);
  auto m = static_cast<Modifiers>(ev.Mods);
  if (ev.Kind == K::PointerMove || ev.Kind == K::PointerDown || ev.Kind == K::PointerUp ||
      ev.Kind == K::Scroll) {
    mods = m;
  }
  bool answer = false;
  // The inspector's picking takes the pointer before the application sees it.
  if ((ev.Kind == K::PointerMove || ev.Kind == K::PointerDown || ev.Kind == K::PointerUp) &&
      insp.pointer(ev.Kind, x, y)) {
    return true;
  }
  switch (ev.Kind) {
    case K::Paint:
      surfaceFrame();
      break;
    case K::Resized:
      requestFrame();
      break;
    case K::PointerMove:
      pointer.move(x, y);
      break;
    case K::PointerDown:
      pointer.move(x, y);
      pointer.down(ev.Button, m, ev.Clicks, x, y);
      break;
    case K::PointerUp:
      pointer.move(x, y);
      pointer.up(ev.Button, ev.Clicks);
      break;
    case K::PointerLeave:
      pointer.in = false;
      if (pointer.pressed == nullptr) {
        pointer.spareHover.clear();
        pointer.setHover(pointer.spareHover);
      } else {
        requestFrame();
      }
      break;
    case K::Scroll:
      pointer.move(x, y);
      scrolling.wheel(m, ev.Precise, static_cast<float>(ev.DX), static_cast<float>(ev.DY));
      break;
    case K::KeyDown: {
      pointer.modsChanged(m);
      // A key that asked for the focus holds the keys after it until the focus moved.
      const bool waiting = focusWaiting();
      answer = keyboard.keyDown(ev);
      if (!waiting && focusWaiting()) holdInput();
      break;
    }
    case K::KeyUp:
      pointer.modsChanged(m);
      keyboard.keyUp(ev);
      break;
    case K::ModifiersChanged:
      pointer.modsChanged(m);
      break;
    case K::Text:
    case K::Composition:
    case K::EditCommand:
      editing.textEvent(ev);
      break;
    case K::FocusIn:
      focusState.windowFocused = true;
      if (focusState.read) requestFrame();
      break;
    case K::FocusOut:
      pointer.windowBlurred();
      break;
    case K::FileDragOver:
      answer = drops.fileDrag(x, y);
      break;
    case K::FileDragLeave:
      drops.fileDrag(-1, -1);
      break;
    case K::FileDrop:
      answer = drops.fileDrop(ev.Files, x, y);
      break;
    case K::AccessQuery:
    case K::AccessAction:
      accessibility.event(ev);
      break;
    case K::Visible:
      if (schedule.held) {
        schedule.held = false;
        requestFrame();
      }
      break;
    case K::DataDragOver:
      answer = drops.dragOver(ev.Drag, x, y);
      break;
    case K::DataDragLeave:
      drops.clearOver();
      break;
    case K::DataDrop:
      answer = drops.drop(ev.Drag, x, y);
      break;
    case K::WebViewPointerDown:
      webViews.press(ev.Button, x, y);
      break;
    case K::WebViewTabOut:
      webViews.tabOut(ev.WebView, (ev.Mods & platform::kModShift) != 0);
      break;
    default:
      break;
  }
  if (ev.Kind != K::Paint) editing.update();
  return answer;
}

// ---- hover ----

bool PointerState::setHover(std::vector<uint64_t>& next) {
  if (next == hover) return false;
  auto tracks = [&](const std::vector<uint64_t>& ids) {
    for (uint64_t id : ids) {
      const State* st = rt.states.find(id);
      if (st != nullptr && (st->flags & (flagHover | flagPointerPos)) != 0) return true;
    }
    return false;
  };
  if (tracks(hover) || tracks(next)) rt.requestFrame();
  hover.swap(next);
  updateCursor();
  return true;
}

State* PointerState::handler(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    State* st = rt.states.find(id);
    if (st != nullptr && st->input && (st->flags & flagDisabled) == 0) return st;
  }
  return nullptr;
}

// ---- pointer move ----

void PointerState::move(float x, float y) {
  if (scrollDrag.st != nullptr) {
    rt.scrolling.thumbDrag(x, y);
    return;
  }
  float ox = this->x, oy = this->y;
  if (pressed != nullptr && in) {
    State* p = pressed;
    float dwx = x - ox, dwy = y - oy;
    auto [lx, ly] = localVector(p, ox, oy, dwx, dwy);
    p->dragX += lx;
    p->dragY += ly;
    rt.states.queueResult(p);
    p->drag.move(rt.now(), lx, ly, dwx, dwy);
    if ((p->flags & kTracksMoves) == 0) {
      pressMove(ox, oy, x, y);
    } else {
      rt.requestFrame();
    }
    rt.drags.move(x, y);
  }
  bool moved = x != ox || y != oy;
  this->x = x;
  this->y = y;
  in = true;
  if (pressed != nullptr && rt.selection.selecting()) rt.selection.move();
  if (pressed == nullptr) {
    spareHover.clear();
    rt.hitList.appendChain(spareHover, x, y);
    setHover(spareHover);
  }
  if (!moved) return;
  if (pressed != nullptr) {
    if (pressed->input) {
      InputEvent e = pointerEvent(InputKind::kPointerMove, pressButton, rt.mods, 0);
      rt.actions.deliver(pressed, &e);
    }
  } else if (State* h = handler(hover)) {
    InputEvent e = pointerEvent(InputKind::kPointerMove, -1, rt.mods, 0);
    rt.actions.deliver(h, &e);
  }
  for (uint64_t id : hover) {
    const State* st = rt.states.find(id);
    if (st != nullptr && (st->flags & flagPointerPos) != 0) {
      rt.requestFrame();
      break;
    }
  }
}

void PointerState::pressMove(float ox, float oy, float nx, float ny) {
  for (uint64_t id : hover) {
    State* st = rt.states.find(id);
    if (st == nullptr || st == pressed || (st->flags & flagHover) == 0) continue;
    if (onBox(rt, st, ox, oy) != onBox(rt, st, nx, ny)) {
      rt.requestFrame();
      return;
    }
  }
}

// ---- pointer down ----

void PointerState::startPress(State* st, float x, float y) {
  st->pressPending = true;
  rt.states.queueResult(st);
  auto [lx, ly] = localPoint(st, x, y);
  st->pressX = lx;
  st->pressY = ly;
  st->drag.reset(x, y);
  st->drag.add(rt.now());
}

void PointerState::releasePress() {
  if (pressed == nullptr) return;
  pressed->pressed = false;
  pressed = nullptr;
}

void PointerState::down(int button, Modifiers m, int clicks, float x, float y) {
  spareHover.clear();
  rt.hitList.appendChain(spareHover, x, y);
  setHover(spareHover);
  // The chain of this press, kept apart from hover: callbacks below may move the hover.
  pressChain.assign(hover.begin(), hover.end());
  const std::vector<uint64_t>& ids = pressChain;
  pressDragger = 0;
  downs.push_back(ids.empty() ? 0 : ids.front());
  if (button == 0 && rt.scrolling.barPress(ids, x, y)) return;

  State* target = nullptr;
  State* focusTarget = nullptr;
  bool keep = false;
  for (uint64_t id : ids) {
    State* st = rt.states.find(id);
    if (st == nullptr) continue;
    if (target == nullptr && (st->flags & kPressTargetFlags) != 0) target = st;
    if (focusTarget == nullptr && (st->flags & (flagFocusable | flagEditable | flagSelectable)) != 0 &&
        (st->flags & flagDisabled) == 0) {
      focusTarget = st;
    }
    if ((st->flags & flagKeepFocus) != 0) keep = true;
  }
  State* h = handler(ids);

  // The primary button moves the focus to the pressed place; a place that takes none clears it.
  if (button == 0 && !keep) {
    uint64_t next = focusTarget != nullptr ? focusTarget->id : 0;
    if (next != rt.focusState.focused) {
      rt.focusState.focused = next;
      rt.focusState.visible = false;
    }
  }

  // Count per target: the platform's count restarts at 1 when the press lands on another target.
  uint64_t tid = 0;
  for (uint64_t id : ids) {
    if ((target != nullptr && id == target->id) || (h != nullptr && id == h->id)) {
      tid = id;
      break;
    }
  }
  int c = std::max(clicks, 1);
  if (tid != lastPress.prev || lastPress.base >= c) lastPress.base = c - 1;
  lastPress.id = tid;
  c -= lastPress.base;

  // A new capture replaces an older one (a second button pressed elsewhere): the old holder is
  // released first so that it never stays pressed.
  auto capture = [&](State* st) {
    if (pressed != nullptr && pressed != st) releasePress();
    pressed = st;
    pressButton = button;
    pressClicks = c;
    st->pressed = true;
  };

  if (h != nullptr) {
    InputEvent e = pointerEvent(InputKind::kPointerDown, button, m, c);
    if (rt.actions.deliver(h, &e)) {
      capture(h);
      startPress(h, x, y);
      return;
    }
  }
  // A secondary press on selectable text keeps or collapses its selection before the edit menu.
  uint64_t menuText = button == 1 ? textSelectionSecondaryPress(rt, ids, x, y) : 0;
  if (button == 1 && rt.menus.press(ids, x, y, menuText)) return;
  rt.requestFrame();
  if (target == nullptr) return;
  if (button == 0) {
    if ((target->flags & flagMenuButton) != 0 && (target->flags & flagDisabled) == 0) {
      rt.menus.openButton(target);
      return;
    }
    constexpr uint32_t kOtherInput =
        flagSelectable | flagPointerPos | flagDrags | flagEditable | flagFocusable | flagPress;
    if ((target->flags & flagDragWindow) != 0 && (target->flags & kOtherInput) == 0) {
      if (c == 2) {
        rt.host->titleBarDoubleClicked();
      } else {
        rt.host->startDrag();
      }
      return;
    }
  }
  capture(target);
  pressDragger = rt.drags.draggerFor(ids, target);
  target->pressMods = m;
  startPress(target, x, y);
  if (button == 0 && rt.selection.press(target, c, x, y)) return;
  if (target->editFacts) rt.editing.editorPress(target, m, c, button);
  if (button == 0 && c == 2) {
    target->doubleClicks++;
    rt.states.queueResult(target);
  }
}

// ---- pointer up ----

void PointerState::up(int button, int clicks) {
  int c = clicks;
  if (button == pressButton) c = pressClicks;
  if (scrollDrag.st != nullptr) {
    scrollDrag.st = nullptr;
    rt.requestFrame();
    return;
  }
  if (pressed != nullptr && button == pressButton && rt.drags.end()) {
    releasePress();
    spareHover.clear();
    rt.hitList.appendChain(spareHover, x, y);
    setHover(spareHover);
    return;
  }
  if (pressed != nullptr && pressed->input) {
    InputEvent e = pointerEvent(InputKind::kPointerUp, button, rt.mods, std::max(c, 1));
    rt.actions.deliver(pressed, &e);
  }
  if (button == 1 && rt.menus.release()) return;
  if (pressed == nullptr || button != pressButton) return;
  if (rt.selection.selecting()) {
    rt.selection.move();
    rt.selection.stop();
  }
  State* p = pressed;
  releasePress();
  p->released = p->drag.n > 1;
  rt.states.queueResult(p);
  DragTrack::Velocities v = p->drag.velocities(rt.now());
  p->releaseVX = v.vx;
  p->releaseVY = v.vy;
  p->releaseWX = v.wx;
  p->releaseWY = v.wy;
  if (p->editFacts) rt.editing.editorDragEnd(p);
  if (in && onBox(rt, p, x, y) && (p->flags & flagDisabled) == 0) {
    if (button == 0) {
      // A press that turned into an element drag is no click.
      if (!(rt.drags.dragged(p) && p->drag.far)) {
        p->clicks++;
        rt.states.queueResult(p);
        p->clickMods = p->pressMods;
      }
    } else if (button == 1) {
      p->rightClicks++;
      rt.states.queueResult(p);
    }
  }
  spareHover.clear();
  rt.hitList.appendChain(spareHover, x, y);
  setHover(spareHover);
  rt.requestFrame();
}

// ---- blur and modifiers ----

void PointerState::modsChanged(Modifiers m) {
  if (m == rt.mods) return;
  rt.mods = m;
  rt.requestFrame();
}

void PointerState::windowBlurred() {
  rt.focusState.windowFocused = false;
  rt.selection.stop();
  modsChanged(Modifiers::kNone);
  rt.shortcuts.forgetPositions();
  rt.drags.blur();
  if (pressed != nullptr) {
    // The press ends without a click; a callback that captured it hears a pointer-up.
    State* p = pressed;
    if (p->input) {
      InputEvent e = pointerEvent(InputKind::kPointerUp, pressButton, rt.mods, pressClicks);
      rt.actions.deliver(p, &e);
    }
    releasePress();
    rt.requestFrame();
  }
  if (rt.focusState.read) rt.requestFrame();
}

// ---- drag track ----

void DragTrack::reset(float originX, float originY) {
  *this = DragTrack{};
  ox = originX;
  oy = originY;
}

void DragTrack::add(Time t) {
  last = (last + 1) % 8;
  samples[static_cast<size_t>(last)] = DragSample{t, x, y, wx, wy};
  n = std::min(n + 1, 8);
}

void DragTrack::move(Time t, float dx, float dy, float dwx, float dwy) {
  if (dwx == 0 && dwy == 0) return;
  x += dx;
  y += dy;
  wx += dwx;
  wy += dwy;
  far = far || wx * wx + wy * wy >= 16;
  add(t);
}

DragTrack::Velocities DragTrack::velocities(Time now) const {
  using std::chrono::milliseconds;
  if (n < 2) return {};
  const DragSample& newest = samples[static_cast<size_t>(last)];
  if (now - newest.at > milliseconds(50)) return {};
  const DragSample* oldest = &newest;
  for (int i = 1; i < n; i++) {
    const DragSample& s = samples[static_cast<size_t>((last - i + 8) % 8)];
    if (newest.at - s.at > milliseconds(100)) break;
    oldest = &s;
  }
  double dt = std::chrono::duration<double>(newest.at - oldest->at).count();
  if (dt <= 0) return {};
  return {static_cast<float>((newest.x - oldest->x) / dt), static_cast<float>((newest.y - oldest->y) / dt),
          static_cast<float>((newest.wx - oldest->wx) / dt),
          static_cast<float>((newest.wy - oldest->wy) / dt)};
}

// ---- queries ----

namespace {

bool hasLiveState(const Node* n) { return n->hasState(); }

// Whether the element of a node on the hover chain is hovered: out of line, as most elements
// asked are off the chain.
[[gnu::noinline]] bool hoveredOnChain(const Node* n) {
  if (n->IsDisabled()) return false;
  Engine* rt = n->c->rt;
  if (rt->pointer.pressed == nullptr || rt->pointer.pressed == n->st) return true;
  // Another element holds the pointer: hovered only while the pointer is really over this one.
  return rt->pointer.in && onBox(*rt, n->st, rt->pointer.x, rt->pointer.y);
}

}  // namespace

int Node::Clicks() {
  flags |= flagPress;
  if (disabled()) return 0;
  if (st->clicks > 0) c->rt->consumed = true;
  return st->clicks;
}

Modifiers Node::ClickModifiers() const { return hasLiveState(this) ? st->clickMods : Modifiers::kNone; }

bool Node::DoubleClicked() {
  flags |= flagPress;
  if (disabled() || st->doubleClicks == 0) return false;
  c->rt->consumed = true;
  return true;
}

bool Node::RightClicked() {
  flags |= flagPress;
  if (disabled() || st->rightClicks == 0) return false;
  c->rt->consumed = true;
  return true;
}

bool Node::Hovered() {
  flags |= flagHover;
  if (!hasLiveState(this)) return false;
  // Most elements are off the hover chain: that short list is read, in a plain loop, before the
  // ancestors are.
  for (const uint64_t on : c->rt->pointer.hover) {
    if (on == id) return hoveredOnChain(this);
  }
  return false;
}

bool Node::Pressed() {
  flags |= flagPress | flagHover;
  // Most elements asked are not the pressed one: that is known before the walk up the tree for a
  // disabled ancestor.
  if (!hasState()) return false;
  Engine* rt = c->rt;
  if (rt->pointer.pressed != st || disabled()) return false;
  if (st->pressPending) rt->consumed = true;
  return rt->pointer.in && onBox(*rt, st, rt->pointer.x, rt->pointer.y);
}

Node* Node::Highlighted(bool b) {
  highlighted = b;
  owns |= ownsTail;
  return this;
}
bool Node::Highlighted() const { return highlighted; }
Node* Node::MarkDismissed() {
  dismissed = true;
  owns |= ownsTail;
  return this;
}
bool Node::Dismissed() const { return dismissed; }

PointerAt Node::PointerPosition() {
  flags |= flagPointerPos;
  if (!hasLiveState(this)) return {};
  Engine* rt = c->rt;
  auto [lx, ly] = localPoint(st, rt->pointer.x, rt->pointer.y);
  return {lx, ly, rt->pointer.in && onBox(*rt, st, rt->pointer.x, rt->pointer.y)};
}

DragDelta Node::Dragged() {
  flags |= flagDrags;
  if (!hasLiveState(this)) return {};
  // Moves that arrived in the same batch as the release are still this pass's result: they are
  // reported once more as held, so a drag let go between two frames ends where the pointer was
  // released instead of where the last frame saw it (on a busy machine that was most of a drag).
  bool lastMoves = st->released && (st->dragX != 0 || st->dragY != 0);
  if (c->rt->pointer.pressed != st && !lastMoves) return {};
  if (st->dragX != 0 || st->dragY != 0) c->rt->consumed = true;
  return {st->dragX, st->dragY, true};
}

Velocity Node::DragVelocity() {
  flags |= flagDrags;
  if (!hasLiveState(this) || c->rt->pointer.pressed != st) return {};
  DragTrack::Velocities v = st->drag.velocities(c->rt->now());
  return {v.vx, v.vy};
}

DragRelease Node::DragEnded() {
  flags |= flagDrags;
  if (!hasLiveState(this) || !st->released) return {};
  c->rt->consumed = true;
  return {st->releaseVX, st->releaseVY, true};
}

bool Node::InView() const {
  if (!hasLiveState(this)) return false;
  return st->seen + 1 >= c->rt->frame && st->vw > 0 && st->vh > 0;
}

Point Node::LocalToWindowPoint(float x, float y) const {
  auto [wx, wy] = LocalToWindow(x, y);
  return {wx, wy};
}

LocalPoint Node::WindowToLocalPoint(float x, float y) const {
  auto [lx, ly, ok] = WindowToLocal(x, y);
  return {lx, ly, ok};
}

}  // namespace navo::ui
