// Drop targets and the end of platform drags started from the window.
#include "navo/ui/input/drops.h"

namespace navo::ui {

void DeclareDropTarget(Node* n, std::function<bool(const std::any&)> accepts) {
  n->flags |= flagValueDrop;
  n->st->accepts = std::move(accepts);
}

uint64_t DropTargetIn(Engine& rt, const std::vector<uint64_t>& chain, const std::any& value) {
  for (uint64_t id : chain) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    if ((st->flags & flagValueDrop) != 0 && st->accepts && st->accepts(value)) return id;
  }
  return 0;
}

void DeliverDrop(Engine& rt, uint64_t target, std::any value) {
  State* st = rt.states.find(target);
  if (st == nullptr) return;
  st->droppedValue = std::move(value);
  st->hasDropped = true;
  rt.requestFrame();
}

void Engine::dataDragDone(const transfer::Result& result, const std::function<void(const transfer::Result&)>& done) {
  drag.reset();
  releasePress();
  dataOver = 0;  // the target highlight of the drag
  if (!closed && !inFrame) requestFrame();
  if (done) done(result);
}

void Engine::startDataDrag(uint64_t src, std::any value, const transfer::Data& data, const transfer::DragOptions& opts) {
  drag = ValueDrag{};
  drag->src = src;
  drag->value = value;
  drag->native = true;
  std::function<void(const transfer::Result&)> done = opts.Done;
  // The completion runs once: from the host when the drag ends, or here when it cannot start.
  auto ended = std::make_shared<bool>(false);
  auto finish = [this, done, ended](const transfer::Result& r) {
    if (*ended) return;
    *ended = true;
    dataDragDone(r, done);
  };
  base::Status started = host->startDataDrag(data, std::move(value), opts, finish);
  if (!started) finish(transfer::Result{0, false, started.error()});
}

void Engine::endOverlayPass() {
  settleMenus();
  downs.clear();
  for (int i = 0; i < build.used; i++) {
    State* st = build.nodeAt(i)->st;
    if (st != nullptr && st->hasDropped) {
      st->hasDropped = false;
      st->droppedValue.reset();
    }
  }
}

}  // namespace navo::ui
