// The value inputs and input actions one build pass registers: each runs once the builder call
// that registered it has returned (its construction depth then has ended), in registration order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace navo::ui {

struct Node;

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
};

}  // namespace navo::ui
