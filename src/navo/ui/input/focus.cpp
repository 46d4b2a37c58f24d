// The keyboard focus: Tab traversal (inside the open modal scope), tab stops, focus groups with
// arrow-key movement, the element focus queries, focus for assistive technology, and focus
// bindings that tie the focus to a variable of the program's model.
//
// Sections: lookups; Tab traversal; focus groups; element operations; focus bindings.
#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

// ---- lookups ----

namespace {

// Linear search that gives 0 for a missing key, so 0 can't be told apart from a stored 0; the
// callers read 0 as no group or no member.
uint64_t lookup(const std::vector<std::pair<uint64_t, uint64_t>>& m, uint64_t key) {
  for (const auto& [k, v] : m)
    if (k == key) return v;
  return 0;
}

// Overwrites the entry of an existing key and appends only for a new one, so each key stored
// through here has a single entry and lookup's first match is the current one.
void store(std::vector<std::pair<uint64_t, uint64_t>>& m, uint64_t key, uint64_t value) {
  for (auto& [k, v] : m) {
    if (k == key) {
      v = value;
      return;
    }
  }
  m.emplace_back(key, value);
}

}  // namespace

// Reads the table noteGroups built, so the answer is as old as the last call of that method.
uint64_t FocusState::groupOf(uint64_t id) const { return id != 0 ? lookup(rt.focus.memberOf, id) : 0; }

// Tries three candidates in turn: the member focused last, the checked member, then the first
// member in focus order.
uint64_t FocusState::groupEntry(uint64_t g) {
  uint64_t last = lookup(rt.focus.groupLast, g);
  // groupLast outlives frames, so the remembered element may have left the group since; the
  // membership test turns such an entry down.
  if (last != 0 && groupOf(last) == g) return last;
  if (GroupInfo* info = rt.focus.group(g);
      info != nullptr && info->checked != 0 && groupOf(info->checked) == g) {
    return info->checked;
  }
  for (size_t i = 0; i < rt.focus.order.size(); i++)
    if (rt.focus.scopes[i].group == g) return rt.focus.order[i];
  return 0;
}

// ---- Tab traversal ----

bool FocusState::tabStop(uint64_t id) {
  State* st = rt.states.find(id);
  // An id without a state passes this test and is judged by its group alone.
  if (st != nullptr && (st->flags & flagNoTabStop) != 0) return false;
  uint64_t g = groupOf(id);
  // In a group only the entry member is a stop, which makes Tab treat the whole group as one stop.
  return g == 0 || groupEntry(g) == id;
}

void FocusState::moveFocus(bool backward) {
  std::vector<uint64_t> candidates;
  for (size_t i = 0; i < rt.focus.order.size(); i++)
    if (modal == 0 || rt.focus.scopes[i].modal == modal) candidates.push_back(rt.focus.order[i]);
  if (candidates.empty()) return;
  long n = static_cast<long>(candidates.size());
  // Stays -1 when nothing is focused or the focus lies outside the open modal; the search then
  // starts at the first or last candidate.
  long j = -1;
  for (long i = 0; i < n; i++)
    if (candidates[static_cast<size_t>(i)] == focused) j = i;
  uint64_t g = j >= 0 ? groupOf(focused) : 0;
  uint64_t next = 0;
  for (long step = 1; step <= n; step++) {
    // With 4 candidates and the focus at 1, backward steps visit 0, 3, 2, 1. Adding 2 * n keeps
    // the left operand of % from going negative.
    long at;
    if (j >= 0)
      at = backward ? (j - step + 2 * n) % n : (j + step) % n;
    else
      at = backward ? n - step : step - 1;
    uint64_t id = candidates[static_cast<size_t>(at)];
    // The other members of the current group are passed over, so Tab leaves the group even when
    // its entry is not the focused member.
    if (tabStop(id) && (g == 0 || groupOf(id) != g)) {
      next = id;
      break;
    }
  }
  if (next == 0) return;
  focused = next;
  visible = true;
  blinkStart = rt.now();
  State* st = rt.states.find(next);
  // Entering an editor by Tab selects its whole text.
  if (st != nullptr && st->editor != nullptr) st->editor->setSelection(0, st->editor->length());
  rt.layout.reveal(next);
  if (st != nullptr && st->web != nullptr) rt.host->tabIntoWebView(st->web, backward);
}

// ---- focus groups ----

void FocusState::noteGroups() {
  // The membership table must be rebuilt first, because the groupOf call below reads it.
  rt.focus.memberOf.clear();
  for (size_t i = 0; i < rt.focus.order.size(); i++)
    if (rt.focus.scopes[i].group != 0)
      rt.focus.memberOf.emplace_back(rt.focus.order[i], rt.focus.scopes[i].group);
  // Forgets the last member of a group that this commit no longer has.
  std::erase_if(rt.focus.groupLast, [this](const auto& e) { return rt.focus.group(e.first) == nullptr; });
  if (uint64_t g = groupOf(focused); g != 0) store(rt.focus.groupLast, g, focused);
}

bool FocusState::groupKey(Modifiers m, Key k) {
  if (m != Modifiers::kNone) return false;
  uint64_t g = groupOf(focused);
  GroupInfo* info = g != 0 ? rt.focus.group(g) : nullptr;
  if (info == nullptr) return false;
  std::vector<uint64_t> members;
  for (size_t i = 0; i < rt.focus.order.size(); i++)
    if (rt.focus.scopes[i].group == g) members.push_back(rt.focus.order[i]);
  size_t n = members.size();
  size_t a = std::find(members.begin(), members.end(), focused) - members.begin();
  if (n == 0 || a == n) return false;
  // An arrow along an axis the group lacks matches no branch below and returns false, leaving the
  // key unused.
  bool across = (info->orient & Horizontal) != 0, down = (info->orient & Vertical) != 0;
  Key forward = info->rtl ? Key::kLeft : Key::kRight, back = info->rtl ? Key::kRight : Key::kLeft;
  // Movement wraps: with 3 members, forward from 2 gives 0 and back from 0 gives (0 + 3 - 1) % 3 =
  // 2. Adding n before subtracting keeps the unsigned index from underflowing.
  size_t to;
  if ((across && k == forward) || (down && k == Key::kDown))
    to = (a + 1) % n;
  else if ((across && k == back) || (down && k == Key::kUp))
    to = (a + n - 1) % n;
  else if (k == Key::kHome)
    to = 0;
  else if (k == Key::kEnd)
    to = n - 1;
  else
    return false;
  uint64_t id = members[to];
  focused = id;
  visible = true;
  blinkStart = rt.now();
  // Recorded at once, so groupEntry gives the new member without waiting for the next noteGroups.
  store(rt.focus.groupLast, g, id);
  State* st = rt.states.find(id);
  // In a selecting group, moving onto a pressable member also counts as a click on it, without
  // modifiers.
  if (info->selects && st != nullptr && (st->flags & flagPress) != 0) {
    st->clicks++;
    rt.states.queueResult(st);
    st->clickMods = Modifiers::kNone;
  }
  rt.layout.reveal(id);
  rt.requestFrame();
  return true;
}

// ---- element operations ----

void FocusState::focusOn(State* st) {
  if (st == nullptr || (st->flags & (flagFocusable | flagEditable)) == 0) return;
  // Focusing the element that already has the focus leaves the caret's blink cycle alone, but
  // still shows the ring and reveals it.
  if (focused != st->id) {
    focused = st->id;
    blinkStart = rt.now();
  }
  visible = true;
  rt.layout.reveal(st->id);
}

Node* Node::AutoFocus() {
  // Acts only in the frame the element's state was born, so later frames don't pull the focus
  // back.
  if (hasState() && st->born == c->rt->frame) Focus();
  return this;
}

bool Node::Focused() {
  if (!hasState()) return false;
  Engine* rt = c->rt;
  // Set even when the answer is false, since a paint that asked depends on the focus either way.
  rt->focusState.read = true;
  return rt->focusState.windowFocused && rt->focusState.focused == id;
}

bool Node::FocusVisible() { return Focused() && c->rt->focusState.visible; }

bool Node::FocusWithin() {
  if (!hasState()) return false;
  std::vector<uint64_t> chain;
  c->rt->focusChain(chain);
  return std::find(chain.begin(), chain.end(), id) != chain.end();
}

Node* Node::FocusGroup(Orientation o) {
  // Bits outside the two axes are masked off; if none remain, the element is no group.
  orient = static_cast<Orientation>(o & BothAxes);
  group = orient != OrientNone;
  return this;
}

// ---- focus bindings ----

namespace {

// The bound value of the focused element or of its nearest ancestor among the members.
const FocusMember* focusedMember(Engine* rt, const std::vector<FocusMember>& members) {
  if (members.empty()) return nullptr;
  std::vector<uint64_t> chain;
  rt->focusChain(chain);
  // The chain is the outer loop, so the nearest bound ancestor wins whatever the order of the
  // members.
  for (uint64_t id : chain)
    for (const FocusMember& m : members)
      if (m.id == id) return &m;
  return nullptr;
}

// Gives each pass its own number: frame 10, pass 2 is 42 and frame 11, pass 0 is 44. This holds
// only while pass stays below 4.
uint64_t passStamp(const Engine* rt, int pass) { return rt->frame * 4 + static_cast<uint64_t>(pass); }

}  // namespace

Node* Node::focusBind(void* field, std::type_index fieldType, bool comparable, std::type_index valueType,
                      std::shared_ptr<void> value, const FocusOps& ops) {
  if (field == nullptr || !comparable) Fatal("ui: FocusBind needs a non-nil pointer to a comparable value");
  if (valueType != fieldType) Fatal("ui: FocusBind value must match the field type");
  if (!hasState() || c->inert) return this;
  Engine* rt = c->rt;
  // A binding is identified by address and type together, since a struct and its first member can
  // share an address.
  FocusField* f = nullptr;
  for (auto& ff : rt->focusState.fields)
    if (ff->field == field && ff->type == fieldType) f = ff.get();
  if (f == nullptr) {
    auto made = std::make_unique<FocusField>();
    made->field = field;
    made->type = fieldType;
    made->ops = ops;
    made->zero = ops.zero();
    made->last = made->wanted = ops.read();
    // A variable that is already non-zero at its first binding counts as a focus request.
    made->pending = !made->isZero(made->last);
    f = made.get();
    rt->focusState.fields.push_back(std::move(made));
  }
  uint64_t stamp = passStamp(rt, rt->pass);
  // The first bind of a pass drops the members of the earlier pass; later binds in the same pass
  // add to the list.
  if (f->stamp != stamp) {
    f->members.clear();
    f->stamp = stamp;
  }
  // Two elements with equal values would leave it open which one the variable means.
  for (const FocusMember& m : f->members)
    if (f->same(m.value, value)) Fatal("ui: FocusBind value bound twice in one window");
  flags |= flagFocusable;
  f->members.push_back(FocusMember{std::move(value), id, this});
  return this;
}

void FocusState::applyBindings() {
  uint64_t stamp = passStamp(&rt, rt.pass);
  for (auto& fp : fields) {
    FocusField& f = *fp;
    // No element bound this field in the current pass, so its old members, with their node
    // pointers, must go before they are used below.
    if (f.stamp != stamp) {
      f.members.clear();
      f.stamp = stamp;
    }
    std::shared_ptr<void> now = f.ops.read();
    // last holds the value seen or written here before, so a difference can only come from outside
    // this method.
    if (!f.same(now, f.last)) {
      // The program changed the variable.
      f.wanted = f.last = now;
      f.pending = !f.isZero(now);
      if (!f.pending) {
        // A variable set to zero clears the focus only if it sits in an element committed for this
        // field with a non-zero value; focus elsewhere is left alone.
        const FocusMember* owner = focusedMember(&rt, f.committed);
        if (owner != nullptr && !f.isZero(owner->value)) {
          focused = 0;
          rt.consumed = true;
        }
      }
    }
    if (f.pending) {
      for (const FocusMember& m : f.members) {
        if (!f.same(m.value, f.wanted)) continue;
        Node* n = m.node;
        // A member that is disabled or not of this epoch leaves the request pending for a later
        // pass.
        if (n != nullptr && n->hasState() && n->epoch == rt.epoch && !n->IsDisabled()) {
          uint64_t before = focused;
          n->Focus();
          if (focused != before) rt.consumed = true;
          f.pending = false;
        }
        break;
      }
      // Skips the write-back below, which would otherwise overwrite the requested value while its
      // element is still awaited.
      continue;
    }
    const FocusMember* owner = focusedMember(&rt, f.members);
    std::shared_ptr<void> v = owner != nullptr ? owner->value : f.zero;
    // If the variable holds 2 and the element bound to 2 is not built in this pass, the variable
    // keeps 2 and the request waits for that element to return.
    if (f.isZero(v) && !f.isZero(f.wanted)) {
      bool present = std::any_of(f.members.begin(), f.members.end(),
                                 [&](const FocusMember& m) { return f.same(m.value, f.wanted); });
      if (!present) {
        f.pending = true;
        continue;
      }
    }
    if (!f.same(v, f.last)) {
      f.ops.write(v.get());
      // Updating last with the write keeps the next pass from taking it for a change by the
      // program.
      f.last = f.wanted = v;
      rt.consumed = true;
    }
  }
}

void FocusState::syncBindings() {
  // Only members bound in the frame's last pass are committed; a field not bound there ends up
  // with none.
  uint64_t stamp = passStamp(&rt, rt.lastPass);
  for (auto& f : fields) {
    if (f->stamp == stamp)
      f->committed = f->members;
    else
      f->committed.clear();
    // Node pointers do not outlive their pass; the committed members keep only value and id.
    for (FocusMember& m : f->committed) m.node = nullptr;
  }
}

// ---- public wrappers ----

Element Element::focusBindWith(void* field, std::type_index fieldType, bool comparable,
                               std::type_index valueType, std::shared_ptr<void> value,
                               const FocusOps& ops) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->focusBind(field, fieldType, comparable, valueType, std::move(value), ops);
  return *this;
}

}  // namespace navo::ui
