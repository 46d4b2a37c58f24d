// Value inputs: what the user did between frames is written into the application's values inside
// a build pass, as soon as the construction of the control has ended; and the change and submit
// notices that the queries and actions of the pass read.
#include <algorithm>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

// ---- notices ----

void State::notice() {
  if (rt == nullptr || noticeQueued) return;
  rt->notices.push_back(this);
  noticeQueued = true;
}

void State::markChanged() {
  changed = true;
  changeDelivered = false;
  notice();
}

void State::markSubmitted() {
  if (rt == nullptr || rt->inFrame) {
    submitted = true;
    submitDelivered = false;
    notice();
    return;
  }
  pendingSubmit = true;
}

// ---- registration ----

Node* Node::SetChanged() {
  if (hasState()) st->markChanged();
  return this;
}

Node* Node::OnValueInput(std::function<void(Node*)> fn) {
  if (c == nullptr || c->rt == nullptr) return this;
  if (!rare().valueInput) c->rt->inputs.push_back({this, c->rt->building});
  rareMut().valueInput = std::move(fn);
  return this;
}

Node* Node::AfterInput(std::function<void()> fn) {
  if (c == nullptr || c->rt == nullptr || !fn) return this;
  c->rt->afterInputs.push_back({this, std::move(fn), c->rt->building});
  return this;
}

// ---- application ----

namespace {

void applyValueInput(Node* n) {
  if (!n->rare().valueInput) return;
  if (n->c != nullptr) n->c->touch(n);
  State* st = n->st;
  if (st != nullptr && st->pendingSubmit) {
    st->pendingSubmit = false;
    if (!n->disabled()) st->markSubmitted();
  }
  // The function may register further inputs: call a copy.
  auto fn = n->rare().valueInput;
  fn(n);
}

}  // namespace

void Engine::finalizeInputs(bool final) {
  if (applyingInputs) return;
  applyingInputs = true;
  // An entry is ready once the builder call that registered it has returned.
  auto ready = [&](int b) { return final || b == 0 || building < b; };
  auto runAction = [&](size_t i) {
    Node* n = afterInputs[i].n;
    if (n->hasState() && !n->disabled()) {
      auto fn = afterInputs[i].fn;
      fn();
    }
  };

  // Indexes, not iterators: applying may register more entries.
  size_t kept = 0;
  for (size_t k = 0; k < waitingInputs.size(); k++) {
    size_t i = waitingInputs[k];
    if (ready(inputs[i].building)) {
      applyValueInput(inputs[i].n);
    } else {
      waitingInputs[kept++] = i;
    }
  }
  waitingInputs.resize(kept);
  for (; inputAt < inputs.size(); inputAt++) {
    if (ready(inputs[inputAt].building)) {
      applyValueInput(inputs[inputAt].n);
    } else {
      waitingInputs.push_back(inputAt);
    }
  }

  kept = 0;
  for (size_t k = 0; k < waitingActions.size(); k++) {
    size_t i = waitingActions[k];
    if (ready(afterInputs[i].building)) {
      runAction(i);
    } else {
      waitingActions[kept++] = i;
    }
  }
  waitingActions.resize(kept);
  for (; afterInputAt < afterInputs.size(); afterInputAt++) {
    if (ready(afterInputs[afterInputAt].building)) {
      runAction(afterInputAt);
    } else {
      waitingActions.push_back(afterInputAt);
    }
  }

  if (!notices.empty()) consumed = true;
  applyingInputs = false;
}

// ---- queries ----

bool Node::Changed() {
  if (!hasState()) return false;
  c->rt->finalizeInputs(false);
  if (!st->changed) return false;
  c->rt->consumed = true;
  return true;
}

bool Node::Submitted() {
  if (!hasState()) return false;
  c->rt->finalizeInputs(false);
  return st->submitted;
}

}  // namespace navo::ui
