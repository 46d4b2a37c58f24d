// Element drags: the press hand-over from a plain child to its drag source, the 4-unit threshold,
// in-window value drags with their drop, Escape, the window blur, and the auto-scroll of a
// vertical scroller near its edges.
#include "navo/ui/input/drags.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"
#include "navo/ui/input/draggable.h"
#include "navo/ui/input/drops.h"

namespace navo::ui {

namespace {

// The squared distance the pointer must travel from the press point before a drag starts.
constexpr float kThreshold2 = 16;
// The band along a scroller's top and bottom edges in which a drag scrolls it, and the speed
// factor: the step is half the depth into the band, per frame.
constexpr float kScrollBand = 32;
constexpr float kScrollFactor = 0.5f;

struct DragCounts {
  std::mutex mu;
  std::unordered_map<std::type_index, std::function<int(const std::any&)>> fns;
};
DragCounts& dragCounts() {
  static DragCounts* c = new DragCounts();
  return *c;
}

// Elements that keep their own presses: a press on them is never handed to a drag source.
constexpr uint32_t kOwnPresses = flagEditable | flagPointerPos | flagDrags | flagSelectable;

}  // namespace

void RegisterDragCount(std::type_index type, std::function<int(const std::any&)> count) {
  DragCounts& c = dragCounts();
  std::lock_guard lock(c.mu);
  c.fns[type] = std::move(count);
}

int DragCountOf(const std::any& value) {
  if (!value.has_value()) return 1;
  DragCounts& c = dragCounts();
  std::function<int(const std::any&)> fn;
  {
    std::lock_guard lock(c.mu);
    auto it = c.fns.find(value.type());
    if (it == c.fns.end()) return 1;
    fn = it->second;
  }
  return fn(value);
}

// ---- element operations ----

Node* Node::Drag(std::any value) {
  if (st == nullptr || c == nullptr || c->rt == nullptr) return this;
  flags |= flagDrags | flagHover;
  st->dragValue = value;
  st->dragDeclared = true;
  Engine* rt = c->rt;
  if (ValueDrag* d = rt->drag.from(id)) {
    d->elem = this;
    if (!d->native) d->value = std::move(value);
  }
  return this;
}

Node* Node::dragFrom(std::function<std::any()> fn) {
  if (st == nullptr || c == nullptr || c->rt == nullptr) return this;
  flags |= flagDrags | flagHover;
  st->dragFn = std::move(fn);
  st->dragDeclared = true;
  Engine* rt = c->rt;
  if (ValueDrag* d = rt->drag.from(id)) d->elem = this;
  return this;
}

std::optional<bool> Node::DragOutcome() {
  if (st == nullptr || c == nullptr || c->rt == nullptr || st->dragEnded == 0) return std::nullopt;
  return st->dragEnded == 1;
}

bool Node::Dragging() {
  if (st == nullptr || c == nullptr || c->rt == nullptr || c->rt->closed) return false;
  Engine* rt = c->rt;
  if (rt->drag.live() && rt->drag.from(id) != nullptr) return true;
  // A draggable element is dragging while its primary press has travelled the threshold.
  const DragRec* r = st->dragRec.get();
  return r != nullptr && r->frame + 1 >= rt->frame && st->pressed && rt->pointer.pressed == st &&
         rt->pointer.pressButton == 0 && (st->flags & flagDisabled) == 0 && st->drag.far;
}

// ---- engine steps ----

std::pair<float, float> ElementDrags::pressPoint(const State* st) const {
  auto p = st->world.Point(st->x + st->pressX, st->y + st->pressY);
  return {p[0], p[1]};
}

uint64_t ElementDrags::draggerFor(const std::vector<uint64_t>& ids, State* target) {
  rt.pointer.pressDragger = 0;
  if (target == nullptr || target->dragSource() || (target->flags & kOwnPresses) != 0) return 0;
  bool passed = false;
  for (uint64_t id : ids) {
    if (!passed) {
      passed = id == target->id;
      continue;
    }
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    if (st->dragSource()) {
      rt.pointer.pressDragger = id;
      return id;
    }
  }
  return 0;
}

State* ElementDrags::handPress(float x, float y) {
  State* d = rt.pointer.pressDragger != 0 ? rt.states.find(rt.pointer.pressDragger) : nullptr;
  if (d == nullptr || rt.drag || !d->dragSource() || rt.pointer.pressed == nullptr) return nullptr;
  auto [px, py] = pressPoint(rt.pointer.pressed);
  float dx = x - px, dy = y - py;
  if (dx * dx + dy * dy < kThreshold2) return nullptr;
  // The dragger takes the press over at the first press point; the old element lets go silently.
  State* old = rt.pointer.pressed;
  old->pressed = false;
  old->pressPending = false;
  rt.pointer.pressDragger = 0;
  d->pressed = true;
  d->pressMods = old->pressMods;
  d->pressPending = true;
  rt.states.queueResult(d);
  auto [lx, ly] = localPoint(d, px, py);
  d->pressX = lx;
  d->pressY = ly;
  d->drag.reset(px, py);
  d->drag.add(rt.now());
  rt.pointer.pressed = d;
  return d;
}

void ElementDrags::move(float x, float y) {
  if (rt.pointer.pressed == nullptr || rt.pointer.pressButton != 0) return;
  State* src = rt.pointer.pressed;
  if (!src->dragSource()) {
    src = handPress(x, y);
    if (src == nullptr) return;
  }
  if (!rt.drag) {
    auto [px, py] = pressPoint(src);
    float dx = x - px, dy = y - py;
    if (dx * dx + dy * dy < kThreshold2) return;
    std::any value = src->dragValue;
    if (src->dragFn) value = src->dragFn();
    if (!value.has_value() && src->dataSource == nullptr) return;
    rt.drag.start(src->id, std::move(value), src->pressX, src->pressY);
    if (src->dataSource != nullptr) {
      // The platform drag starts where the pointer is now.
      rt.pointer.x = x;
      rt.pointer.y = y;
      startNative(src);
      return;
    }
  }
  if (rt.drag->native || rt.drag->canceled) return;
  if (!rt.drag->stayIn && outside(x, y) && handOut(x, y)) return;
  rt.drag->over = valueTarget(rt.drag->value, x, y);
  rt.requestFrame();
}

bool ElementDrags::outside(float x, float y) {
  HostSize sz = rt.host->size();
  return sz.w > 0 && sz.h > 0 && (x < 0 || y < 0 || x >= sz.w || y >= sz.h);
}

bool ElementDrags::handOut(float x, float y) {
  const uint64_t src = rt.drag->src;
  transfer::DragOptions opts;
  opts.Operations = transfer::kCopy;
  // The end comes once, from the platform, when the pointer is released or the drag cancelled.
  auto ended = std::make_shared<bool>(false);
  opts.Done = [this, src, ended](const transfer::Result& r) {
    if (*ended) return;
    *ended = true;
    dataDone(r, nullptr);
    markEnded(src, r.Operation != 0 && !r.Canceled && !r.Err);
  };
  rt.drag->native = true;
  rt.drag->over = 0;
  if (base::Status started = rt.host->startDataDrag(transfer::Data(), rt.drag->value, opts, x, y); started) {
    rt.requestFrame();
    return true;
  }
  // The platform cannot carry the value out: the drag stays in the window, as before the move.
  *ended = true;
  if (ValueDrag* d = rt.drag.from(src)) {
    d->native = false;
    d->stayIn = true;
  }
  return false;
}

void ElementDrags::markEnded(uint64_t src, bool dropped) {
  State* st = rt.states.find(src);
  if (st == nullptr) return;
  st->dragEnded = dropped ? 1 : 2;
  rt.states.holdDrop(st);
  if (!rt.closed && !rt.inFrame) rt.requestFrame();
}

uint64_t ElementDrags::valueTarget(const std::any& value, float x, float y) {
  rt.drops.dragChain.clear();
  rt.hitList.appendChain(rt.drops.dragChain, x, y);
  return DropTargetIn(rt, rt.drops.dragChain, value);
}

bool ElementDrags::end() {
  if (!rt.drag) return false;
  if (rt.drag->native) return true;  // the platform's drag loop owns the release
  ValueDrag d = rt.drag.take();
  bool dropped = false;
  if (!d.canceled) {
    if (uint64_t target = valueTarget(d.value, rt.pointer.x, rt.pointer.y); target != 0) {
      DeliverDrop(rt, target, std::move(d.value));
      dropped = true;
      if (State* st = rt.states.find(target)) {
        st->dropX = rt.pointer.x;
        st->dropY = rt.pointer.y;
      }
    }
  }
  markEnded(d.src, dropped);
  rt.requestFrame();
  return true;
}

bool ElementDrags::cancel() {
  if (!rt.drag.live()) return false;
  if (rt.drag->native) {
    rt.host->cancelDataDrag();
    return true;
  }
  rt.drag.cancel();
  rt.requestFrame();
  return true;
}

bool ElementDrags::dragged(State* st) {
  if (st == nullptr) return false;
  if (rt.drag.from(st->id) != nullptr) return true;
  return st->dragRec != nullptr && st->dragRec->frame + 1 >= rt.frame;
}

void ElementDrags::blur() {
  rt.pointer.pressDragger = 0;
  // An in-window drag ends without a drop: the press it belonged to is gone, so the next click
  // must be an ordinary one. A native drag ends through its own loop.
  if (rt.drag && !rt.drag->native) {
    uint64_t src = rt.drag->src;
    rt.drag.reset();
    markEnded(src, false);
    rt.requestFrame();
  }
}

void ElementDrags::scrollEdge() {
  if (rt.drag) rt.drag->elem = nullptr;
  if (!rt.drag.liveInWindow()) return;
  rt.drops.dragChain.clear();
  rt.hitList.appendChain(rt.drops.dragChain, rt.pointer.x, rt.pointer.y);
  State* sc = nullptr;
  for (uint64_t id : rt.drops.dragChain) {
    State* st = rt.states.find(id);
    if (st != nullptr && (st->flags & flagScrollY) != 0) {
      sc = st;
      break;
    }
  }
  if (sc == nullptr) return;
  float y = localPoint(sc, rt.pointer.x, rt.pointer.y).second, h = sc->h;
  float step = 0;
  if (y < kScrollBand) {
    step = -(kScrollBand - y) * kScrollFactor;
  } else if (h - y < kScrollBand) {
    step = (kScrollBand - (h - y)) * kScrollFactor;
  }
  if (step == 0) return;
  double range = std::max(sc->contentH - static_cast<double>(h), 0.0);
  double to = std::clamp(sc->scrollY + step, 0.0, range);
  if (to == sc->scrollY) return;
  sc->beginMove();
  sc->scrollY = to;
  if (sc->track != nullptr) sc->track->Y = static_cast<float>(to);
  rt.schedule.animating = true;
  rt.drag->over = valueTarget(rt.drag->value, rt.pointer.x, rt.pointer.y);
}

}  // namespace navo::ui
