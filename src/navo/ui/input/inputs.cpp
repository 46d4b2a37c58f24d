// Value inputs: what the user did between frames is written into the application's values inside
// a build pass, as soon as the construction of the control has ended; and the change and submit
// notices that the queries and actions of the pass read.
#include <algorithm>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

// ---- notices ----

void State::notice() {
  if (rt == nullptr || noticeQueued) return;
  rt->passInputs.notices.push_back(this);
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
  if (!rare().valueInput) c->rt->passInputs.values.push_back({this, c->rt->passInputs.building});
  rareMut().valueInput = std::move(fn);
  return this;
}

Node* Node::AfterInput(std::function<void()> fn) {
  if (c == nullptr || c->rt == nullptr || !fn) return this;
  c->rt->passInputs.actions.push_back({this, std::move(fn), c->rt->passInputs.building});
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

void PassInputs::finalize(bool final) {
  PassInputs& in = *this;
  if (in.applying) return;
  in.applying = true;
  // An entry is ready once the builder call that registered it has returned.
  auto ready = [&](int b) { return final || b == 0 || building < b; };
  auto runAction = [&](size_t i) {
    Node* n = in.actions[i].n;
    if (n->hasState() && !n->disabled()) {
      auto fn = in.actions[i].fn;
      fn();
    }
  };

  // Indexes, not iterators: applying may register more entries.
  size_t kept = 0;
  for (size_t k = 0; k < in.waitingValues.size(); k++) {
    size_t i = in.waitingValues[k];
    if (ready(in.values[i].building)) {
      applyValueInput(in.values[i].n);
    } else {
      in.waitingValues[kept++] = i;
    }
  }
  in.waitingValues.resize(kept);
  for (; in.valueAt < in.values.size(); in.valueAt++) {
    if (ready(in.values[in.valueAt].building)) {
      applyValueInput(in.values[in.valueAt].n);
    } else {
      in.waitingValues.push_back(in.valueAt);
    }
  }

  kept = 0;
  for (size_t k = 0; k < in.waitingActions.size(); k++) {
    size_t i = in.waitingActions[k];
    if (ready(in.actions[i].building)) {
      runAction(i);
    } else {
      in.waitingActions[kept++] = i;
    }
  }
  in.waitingActions.resize(kept);
  for (; in.actionAt < in.actions.size(); in.actionAt++) {
    if (ready(in.actions[in.actionAt].building)) {
      runAction(in.actionAt);
    } else {
      in.waitingActions.push_back(in.actionAt);
    }
  }

  if (!notices.empty()) rt.consumed = true;
  in.applying = false;
}

// ---- queries ----

bool Node::Changed() {
  if (!hasState()) return false;
  c->rt->passInputs.apply();
  if (!st->changed) return false;
  c->rt->consumed = true;
  return true;
}

bool Node::Submitted() {
  if (!hasState()) return false;
  c->rt->passInputs.apply();
  return st->submitted;
}

}  // namespace navo::ui
