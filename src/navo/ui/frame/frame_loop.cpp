// The frame loop: full frames (build passes, layout, commit, paint, present, pruning),
// repaint-only frames, the decision between the two, the cursor and closing.
//
// Sections: full frame; repaint-only frame; end of a pass; pruning; cursor; close; steps
// filled in by other parts of the toolkit. Frame requests and timers are in scheduler.cpp.
#include <algorithm>
#include <chrono>

#include "navo/internal/text/system.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/theme/theme.h"

namespace navo::ui {

namespace {

// Runs fn when the scope ends, whatever way it ends.
template <typename F>
struct OnExit {
  F fn;
  ~OnExit() { fn(); }
};
template <typename F>
OnExit(F) -> OnExit<F>;

HostSize hostSize(Host* host) {
  HostSize s = host->size();
  if (!(s.scale > 0)) s.scale = 1;
  return s;
}

}  // namespace

bool Engine::repaintOnly(HostSize size) {
  return schedule.redraw && !inFrame && build.root != nullptr && size == schedule.painted &&
         textSystem().Generation() == schedule.textGen;
}

void Engine::surfaceFrame() {
  if (closed) return;
  HostSize size = hostSize(host);
  if (repaintOnly(size)) {
    repaintFrame(size.w, size.h, size.scale);
  } else {
    runFrame(size.w, size.h, size.scale);
  }
}

// ---- full frame ----

void Engine::runFrame() {
  HostSize size = hostSize(host);
  runFrame(size.w, size.h, size.scale);
}

void Engine::runFrame(float width, float height, float scale) {
  if (inFrame || closed) return;
  inFrame = true;
  // Declared before `done`, so it runs once the frame is over: what the delivered input asks
  // for is served by the next frame.
  OnExit release{[this] { releaseHeldInput(); }};
  OnExit done{[this] { endFrame(); }};
  frame++;
  focusState.read = false;
  if (stats) stats->begin(*this);
  Time t = now();
  // An open inspector's panel takes its share of the width from the application.
  float appW = insp.contentWidth(width);
  insp.lap(-1);
  build.titleBar = host->titleBar();
  build.vibrancy = host->vibrancy();
  text::System& ts = textSystem();
  ts.BeginFrame();
  schedule.textGen = ts.Generation();
  schedule.painted = {width, height, scale};
  schedule.animating = false;
  schedule.repainting = false;
  schedule.repaintAt = Time{};

  keyboard.route();
  drags.scrollEdge();
  selection.scroll();

  // The previous frame's exit ghosts still refer to its nodes: build into the other arena.
  if (motion.exitsBuilt) {
    std::swap(build.chunks, build.spare);
    std::swap(build.dirty, build.spareDirty);
  }
  motion.exitsBuilt = false;

  // A subtree kept whole stands in at the box it had (frame/build_keep.cpp). Where the layout may
  // have offered it another one, what its parent offers changed beside its inputs: the view is
  // built once more and laid out, every subtree built (a second round, as rare as such a change).
  // Its passes follow those of the first round (a state is seen once in a pass), at most one more
  // than a frame of three.
  commitCache.wholes.refused = false;
  int firstPass = 0;
  for (int round = 0;; round++) {
    const int finalPass = round == 0 ? 2 : 3;
    for (pass = firstPass; pass <= finalPass; pass++) {
      consumed = false;
      commitCache.wholes.clear();
      // Only the last pass's registrations and kept pages count.
      shortcuts.beginPass();
      states.kept.clear();
      build.reset(t, appW, height);
      if (view) view(*publicContext);
      if (closing) {
        lastPass = pass;
        build.parent = nullptr;
        return;
      }
      build.parent = build.root;
      buildToasts();
      if (build.overlay != nullptr && build.overlay->parent == nullptr) build.root->add(build.overlay);
      if (build.overlay != nullptr) build.overlay->depth = build.root->depth + 1;
      insp.build();
      passInputs.finalize(true);
      for (State* st : passInputs.typedInputs) st->typing = false;
      passInputs.typedInputs.clear();
      actions.runNotices();
      focusState.applyRequests();
      actions.run();
      selection.prepare();
      overlays.endPass();
      endPass();
      build.parent = nullptr;
      if (closing || !consumed || pass == finalPass) break;
    }
    lastPass = pass;
    schedule.passesRun = pass + 1;
    build.parent = nullptr;
    if (closing) return;
    if (stats) {
      stats->passes = schedule.passesRun;
      stats->lap(0);
    }
    insp.lap(0);

    layout.run(build.root, appW, height);
    if (round == 0 && pass < 3 && commitCache.wholes.misfit()) {
      commitCache.wholes.refused = true;
      firstPass = pass + 1;
      continue;
    }
    commitCache.wholes.noteFits();
    break;
  }
  commit(build.root, width, height);
  commitCache.wholes.clear();
  focusState.syncBindings();
  selection.sync();
  if (stats) stats->lap(1);
  insp.lap(1);
  if (insp.open) insp.snapshot();

  // A full glyph atlas is emptied and the frame painted again, at most twice. When nothing the
  // painter reads changed since the last frame, the scene keeps its list.
  painting.paint(build.root, width, height, scale, painting.paintKey(width, height, scale));
  for (int again = 0; again < 2 && ts.Full(); again++) {
    ts.MakeRoom();
    painting.paint(build.root, width, height, scale);
  }
  if (stats) stats->lap(2);
  insp.lap(2);
  host->present(&painting.scene);
  webViews.send();
  // Pictures not drawn for more than 30 frames up to the one just presented are dropped.
  if (painting.svgs) svgsEvict(*painting.svgs, frame);
  if (stats) stats->lap(3);

  prune();
  drops.syncFormats();
  ts.EndFrame();
  keyboard.settle();
  shortcuts.endFrame();

  editing.update();
  pointer.updateCursor();
  if (accessibility.on) accessibility.send();
  accessibility.announcements.clear();

  schedule.next();
  if (!shortcuts.retried.empty()) {
    schedule.dropRepaint();
    host->requestFrame();
  }
  schedule.armTimer();
  menus.popPending();
  build.finish();
  elementIndex.clear();
  if (stats) stats->end(*this);
}

// ---- repaint-only frame ----

void Engine::repaintFrame(float width, float height, float scale) {
  if (inFrame || closed) return;
  inFrame = true;
  OnExit done{[this] { endFrame(); }};
  if (stats) stats->begin(*this);
  base::Clock::Instant started = insp.stamp();
  build.now = now();
  text::System& ts = textSystem();
  ts.BeginFrame();
  schedule.repainting = false;
  schedule.repaintAt = Time{};
  // A moving pose writes world transforms into the states below it: the next commit writes every
  // state again instead of taking the last commit's.
  if (!commitCache.posed.empty()) commitCache.invalidate();
  motion.repose();
  painting.paint(build.root, width, height, scale);
  for (int again = 0; again < 2 && ts.Full(); again++) {
    ts.MakeRoom();
    painting.paint(build.root, width, height, scale);
  }
  if (stats) stats->lap(2);
  if (insp.open) insp.repainted(std::chrono::duration_cast<std::chrono::nanoseconds>(insp.stamp() - started));
  host->present(&painting.scene);
  if (stats) stats->lap(3);
  ts.EndFrame();
  schedule.next();
  if (stats) stats->end(*this);
}

void Engine::endFrame() {
  inFrame = false;
  // No row is built after the frame's layout: a list's row function (which may hold the list's
  // owner) is not kept until the list is built again, which for a list no longer shown is never.
  frameLists->release();
  // Handles of the frame no longer resolve: the newest element's one neither.
  arena->newest = ElementOwner::kNoNewest;
  if (closing) close();
}

// ---- end of a pass ----

void Engine::endPass() {
  // The states seen in this pass are those of its nodes: an interaction is seen by one pass.
  states.clearPassResults();
  // Clicks held back for the next pass arrive now, after this pass's were cleared.
  for (uint64_t id : pointer.clickLater) {
    if (State* st = states.find(id)) {
      st->clicks++;
      st->clickMods = Modifiers::kNone;
      states.queueResult(st);
    }
  }
  pointer.clickLater.clear();
  // A routed key press nobody took in this pass is not offered again in a later pass.
  shortcuts.endPass();
  for (Node* n : build.reveal) {
    if (std::find(layout.revealIDs.begin(), layout.revealIDs.end(), n->id) == layout.revealIDs.end())
      layout.revealIDs.push_back(n->id);
  }
}

// ---- pruning ----

void Engine::prune() {
  // Collect first: discarding changes the map.
  // A platform drag whose source element was not built in this frame ends: that includes a
  // source kept alive unbuilt by a router page.
  if (drag.liveNative()) {
    State* src = states.find(drag->src);
    if (src == nullptr || src->seen != frame || src->pass != lastPass) {
      drag->canceled = true;
      host->cancelDataDrag();
    }
  }
  std::vector<State*>& dead = states.pruneScratch;
  dead.clear();
  // When every state was looked up in the last pass, none is dead and the map is not walked.
  if (states.seenInPass != states.size() || pass != lastPass) {
    states.forEach([&](State* st) {
      if (st->seen != frame || st->pass != lastPass) dead.push_back(st);
    });
  }
  bool rehover = false;
  uint64_t hadFocus = focusState.focused;  // discarding the focused state clears focused
  for (State* st : dead) {
    if (st == pointer.pressed) {
      pointer.releasePress();
      rehover = true;
    }
    if (st == pointer.scrollDrag.st) pointer.scrollDrag.st = nullptr;
    if (states.keptAlive(st)) {
      // A kept page's element survives, but an unbuilt element cannot hold the focus.
      if (focusState.focused == st->id) focusState.focused = 0;
      continue;
    }
    states.discard(st);
  }
  if (rehover) {
    pointer.hover.clear();
    if (pointer.x >= 0 && pointer.y >= 0 && pointer.x < schedule.painted.w &&
        pointer.y < schedule.painted.h) {
      hitList.appendChain(pointer.hover, pointer.x, pointer.y);
    }
  }
  // A popup that went away while it held the focus hands it back to its opener.
  for (size_t i = 0; i < focusState.openers.size();) {
    auto [id, opener] = focusState.openers[i];
    if (states.find(id) != nullptr) {
      i++;
      continue;
    }
    focusState.openers.erase(focusState.openers.begin() + static_cast<std::ptrdiff_t>(i));
    uint64_t f = focusState.focused != 0 ? focusState.focused : hadFocus;
    if (f != 0 && states.find(f) == nullptr && states.find(opener) != nullptr) focusState.focused = opener;
  }
  if (focusState.focused != 0 && states.find(focusState.focused) == nullptr) focusState.focused = 0;
}

// ---- cursor ----

void PointerState::updateCursor() {
  Cursor c = CursorDefault;
  State* inner = hover.empty() ? nullptr : rt.states.find(hover.front());
  if (pressed == nullptr && inner != nullptr && (inner->webView || inner->web != nullptr)) {
    // The web view under the pointer sets its own cursor.
    webViewCursor = true;
    return;
  }
  if (pressed != nullptr && pressed->cursor != CursorChoice::None) {
    c = ChosenCursor(pressed->cursor);
  } else {
    for (uint64_t id : hover) {
      State* st = rt.states.find(id);
      if (st == nullptr) continue;
      if (st->cursor != CursorChoice::None) {
        c = ChosenCursor(st->cursor);
        break;
      }
      if ((st->flags & flagPress) != 0) break;
    }
  }
  if (webViewCursor || c != cursor) {
    webViewCursor = false;
    cursor = c;
    rt.host->setCursor(c);
  }
}

// ---- close ----

void Engine::close() {
  if (inFrame) {
    closing = true;
    return;
  }
  bool wasClosed = closed;
  closed = true;
  closing = false;
  // Handle bindings of this window are dead for good; their focus requests are dropped.
  for (const auto& b : refs) {
    b->closed = true;
    b->requested = false;
  }
  refs.clear();
  // The focus-bound variables of the application are no longer read or written.
  focusState.fields.clear();
  passInputs.typedInputs.clear();
  passInputs.notices.clear();
  passInputs.startPass();
  actions.queue.clear();
  if (wasClosed) return;
  // Element values and the public context of this window no longer reach the engine.
  if (arena != nullptr) arena->rt = nullptr;
  drops.cancelAll();
  // A composition still running in one of the window's text inputs ends.
  states.forEach([](State* st) {
    if (st->textAdapter) st->textAdapter->release();
  });
  host->afterTimer(Time{});
  host->repaintTimer(Time{});
}

// ---- lookups ----

ElementIndex::Map& ElementIndex::fill(Node* root) {
  byID_.clear();
  // Depth-first, parents before children, children in order.
  std::vector<Node*>& stack = stack_;
  stack.clear();
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    byID_[n->id] = n;
    size_t at = stack.size();
    for (Node* k = n->first; k != nullptr; k = k->next) stack.push_back(k);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
  return byID_;
}

// ---- steps filled in by other parts of the toolkit ----
// The frame loop calls these at their places in the frame; they do nothing until the key
// routing, selection, toast, inspector, menu, web-view, drag-and-drop and accessibility code
// that owns them arrives.

void Inspector::build() {}
void Inspector::snapshot() {}

}  // namespace navo::ui
