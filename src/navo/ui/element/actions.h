// The callbacks one build pass queues (click, change, submit and shortcut actions), run after the
// pass in queue order, and the hand-off of raw input events to an element's input callback
// (element/actions.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "navo/ui/input/keys.h"

namespace navo::ui {

class Context;
struct Engine;
struct ElementOwner;
struct InputEvent;
struct Node;
struct RefState;
struct State;

// One queued callback of a build pass.
enum ActionKind : uint8_t {
  actClick = 0,
  actChange = 1,
  actSubmit = 2,
  actShortcut = 3,
  actWindowShortcut = 4
};

struct ElementRef {
  ElementOwner* owner = nullptr;
  uint32_t slot = 0, gen = 0;
};

struct Action {
  ElementRef element;
  std::shared_ptr<RefState> handle;  // shortcuts registered through a Handle
  Context* window = nullptr;
  ActionKind kind = actClick;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  std::function<void()> fn;
  bool ready = false;
};

struct Actions {
  explicit Actions(Engine& engine) : rt(engine) {}
  Engine& rt;

  std::vector<Action> queue;  // the pass's actions, in registration order

  // Runs the change notices of the pass, then its ready actions; each one run asks for another
  // pass.
  void runNotices();
  void run();
  // The node of the action's element in this pass; null when it was not built.
  Node* node(const Action& a);
  // Hands ev to st's input callback in st's local coordinates; true when it took the event.
  bool deliver(State* st, InputEvent* ev);
};

}  // namespace navo::ui
