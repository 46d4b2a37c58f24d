// The value inputs and input actions one build pass registers: each runs once the builder call
// that registered it has returned (its construction depth then has ended), in registration order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace navo::ui {

struct Engine;
struct Node;
struct State;

// A value input (OnValueInput) or an input action (AfterInput) with the construction depth at
// its registration.
struct ValueInputEntry {
  Node* n = nullptr;
  int building = 0;
};
struct InputAction {
  Node* n = nullptr;
  std::function<void()> fn;
  int building = 0;
};

struct PassInputs {
  explicit PassInputs(Engine& engine) : rt(engine) {}
  Engine& rt;

  int building = 0;                 // the construction depth: builder calls not yet returned
  std::vector<State*> notices;      // states with a change notice queued in this pass
  std::vector<State*> typedInputs;  // states a key marked typing since the last pass
  std::vector<ValueInputEntry> values;
  size_t valueAt = 0;                 // the first value input not yet looked at
  std::vector<size_t> waitingValues;  // value inputs looked at whose construction had not ended
  std::vector<InputAction> actions;
  size_t actionAt = 0;
  std::vector<size_t> waitingActions;
  bool applying = false;  // an application runs (the callbacks may register more)

  // Whether an entry waits to be applied. Read as every element's construction ends.
  bool pending() const {
    return valueAt < values.size() || !waitingValues.empty() || actionAt < actions.size() ||
           !waitingActions.empty();
  }
  // A new pass: the entries of the last one are dropped.
  void startPass() {
    valueAt = actionAt = 0;
    waitingValues.clear();
    waitingActions.clear();
    values.clear();
    actions.clear();
  }

  // Constructor bracket: raises the construction depth; lowers it and applies the inputs that
  // waited for it. Inline: every element ends a construction; almost always no input waits.
  void beginBuild() { building++; }
  void endBuild() {
    building = std::max(building - 1, 0);
    if (pending()) finalize(false);
  }
  // Applies the value inputs and input actions whose construction has ended (all when final).
  void finalize(bool final);
  // Inline: an element's queries apply them, and almost always none waits and no notice is queued,
  // when finalize would do nothing.
  void apply() {
    if (pending() || !notices.empty()) finalize(false);
  }
};

}  // namespace navo::ui
