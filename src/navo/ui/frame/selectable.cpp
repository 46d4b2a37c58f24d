// The frame and input steps of static-text selection (SelectableTexts): scopes and
// engines after each build pass (prepare), the frame's selectable texts and the
// copy of the selection into their engines after commit (sync), auto-scroll while
// dragging (scroll), presses and drags (press, move), and keys and commands
// through the key routing's text-editor interface.
#include "navo/ui/frame/selectable.h"

#include <algorithm>
#include <memory>
#include <string>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/menu.h"

namespace navo::ui {

WindowTexts& windowTexts(Engine& e) {
  if (e.selection.texts == nullptr) e.selection.texts = std::make_shared<WindowTexts>();
  return *e.selection.texts;
}

Editor* selectableEngine(Engine& e, uint64_t id) {
  if (e.selection.texts == nullptr) return nullptr;
  auto it = e.selection.texts->elements.find(id);
  return it == e.selection.texts->elements.end() ? nullptr : it->second.ed.get();
}

void CopyData(Node* n, std::function<transfer::Data(const std::vector<SelectedText>&)> fn) {
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return;
  windowTexts(*n->c->rt).copyData[n->id] = std::move(fn);
}

namespace {

constexpr uint32_t kSelInteractive = flagPress | flagFocusable | flagEditable | flagUnselectable;

bool selHasInput(const Node* n) {
  const NodeRare* r = n->rareSet();
  return r != nullptr && (r->inputFn != nullptr || r->takesText);
}

// Whether n takes input of its own: a text in it, or below it, has no scope of its own from above.
[[gnu::always_inline]] inline bool selInteractive(const Node* n) {
  return (n->flags & kSelInteractive) != 0 || selHasInput(n);
}

// The scope the elements below n inherit from n and those above it (given as above): a
// selectable box opens its own, an element taking input ends the one above. The selectable box
// that gives a text element t its scope is then selScopeBelow of its parent, unless t itself
// takes input: each element's scope is taken once on the way down instead of by a walk up from
// every text.
[[gnu::always_inline]] inline uint64_t selScopeBelow(const Node* n, uint64_t above) {
  if (n->kind == kindBox && (n->flags & flagSelectable) != 0) return n->id;
  return selInteractive(n) ? 0 : above;
}

// The key routing's view of a selectable text's engine: Shift keys and Ctrl
// with A or C go to the window's selection when the text has a scope, else to
// the engine itself.
class SelectableEditor final : public TextEditor {
 public:
  SelectableEditor(Engine* rt, uint64_t id, std::shared_ptr<Editor> ed)
      : rt_(rt), id_(id), ed_(std::move(ed)) {}
  bool wants(Modifiers mods, Key key) override { return ed_->wants(mods, key); }
  bool selectionKey(Modifiers mods, Key key) override { return textSelectionKey(*rt_, id_, mods, key); }
  bool selectionCommand(std::string_view command) override {
    return textSelectionCommand(*rt_, id_, command);
  }
  void queue(EditEvent e) override { ed_->queue.push_back(std::move(e)); }
  bool readOnly() override { return true; }
  bool multiline() override { return true; }
  std::string text() override { return ed_->String(); }
  int length() override { return static_cast<int>(ed_->length()); }
  std::pair<int, int> anchorCaret() override {
    return {static_cast<int>(ed_->anchor), static_cast<int>(ed_->caret)};
  }
  void setSelection(int anchor, int caret) override {
    ed_->anchor = std::clamp<int64_t>(anchor, 0, ed_->length());
    ed_->move(std::clamp<int64_t>(caret, 0, ed_->length()), true);
  }
  // A text without scope selects inside itself with its engine's own pointer
  // handling (a scoped text's presses go to the window's selection first).
  void press(Modifiers mods, int clicks, int button, float x, float y) override {
    ed_->pressMods = mods;
    ed_->press(clicks, button, x, y);
  }
  void release(float x, float y) override {
    if (ed_->dragging && ed_->laidOut()) ed_->drag(x, y);
    ed_->release();
  }

 private:
  Engine* rt_;
  uint64_t id_;
  std::shared_ptr<Editor> ed_;
};

uint64_t selScopeOfId(Engine& e, uint64_t id) {
  auto it = windowTexts(e).elements.find(id);
  return it == windowTexts(e).elements.end() ? 0 : it->second.scope;
}

// The runtime's edit menu of a selectable text is the read-only one: "copy"
// when the selection (the window's in a scope, else the engine's own) is not
// empty, "selectAll" when the text is not empty. A chosen command goes to the
// window's selection, else to the engine.
void selEditMenu(Engine& e, State* st) {
  if (st->editFacts) return;
  Engine* rt = &e;
  uint64_t id = st->id;
  st->editFacts = [rt, id] {
    EditFacts f;
    f.readOnly = true;
    Editor* ed = selectableEngine(*rt, id);
    if (ed == nullptr) return f;
    f.empty = ed->length() == 0;
    uint64_t scope = selScopeOfId(*rt, id);
    if (scope != 0) {
      StaticTextSelection& sel = windowTexts(*rt).selection;
      std::optional<StaticTextSelection::Bounds> b =
          sel.scope == scope ? sel.textSelectionBounds() : std::nullopt;
      f.selection = b.has_value() && b->nonEmpty;
    } else {
      auto [lo, hi] = ed->span();
      f.selection = lo != hi;
    }
    return f;
  };
  st->editCommand = [rt, id](const std::string& name) {
    if (textSelectionCommand(*rt, id, name)) return;
    if (Editor* ed = selectableEngine(*rt, id)) {
      EditEvent ev;
      ev.kind = editCommand;
      ev.text = name;
      ed->queue.push_back(std::move(ev));
    }
  };
}

}  // namespace

// ---- keys and commands ----

bool textSelectionCommand(Engine& e, uint64_t id, std::string_view name) {
  WindowTexts& w = windowTexts(e);
  uint64_t scope = selScopeOfId(e, id);
  if (scope == 0) return false;
  const SelectableText* t = w.selection.find(id);
  if (t != nullptr && t->disabled) return true;
  return w.selection.command(scope, name,
                             [&](const std::vector<SelectedText>& pieces, const std::string& joined) {
                               auto fn = w.copyData.find(scope);
                               if (fn != w.copyData.end() && fn->second) {
                                 (void)e.host->writeClipboardData(fn->second(pieces));
                               } else {
                                 (void)e.host->writeClipboard(joined);
                               }
                             });
}

bool textSelectionKey(Engine& e, uint64_t id, Modifiers mods, Key key) {
  WindowTexts& w = windowTexts(e);
  if (selScopeOfId(e, id) == 0) return false;
  bool done =
      w.selection.key(id, mods, key, [&](std::string_view name) { textSelectionCommand(e, id, name); });
  if (done) e.requestFrame();
  return done;
}

// ---- whether a selection shows ----

bool textSelectionVisible(Engine& e, const Node* n) {
  e.focusState.read = true;
  if (!e.focusState.windowFocused || n->disabled()) return false;
  WindowTexts& w = windowTexts(e);
  uint64_t scope = selScopeOfId(e, n->id);
  if (scope == 0) return e.focusState.focused == n->id;
  if (w.selection.scope != scope) return false;
  const SelectableText* f = w.selection.find(e.focusState.focused);
  return f != nullptr && f->scope == scope && !f->disabled;
}

// ---- the frame ----

void SelectableTexts::prepare() {
  if (rt.build.root == nullptr) return;
  WindowTexts& w = windowTexts(rt);
  Node* root = rt.build.root;
  if (root->kind == kindText) prepareText(w, root, 0);
  if (root->first == nullptr) return;
  // The walk's stack keeps its storage from frame to frame (taken out while in use, so a nested
  // engine on this thread gets its own), so that a steady frame allocates nothing here. It holds
  // the elements with children, each with the scope its parent gives the elements below it
  // (selScopeBelow); a leaf is seen from its parent's entry, never pushed.
  static thread_local std::vector<std::pair<Node*, uint64_t>> spare;
  std::vector<std::pair<Node*, uint64_t>> stack = std::move(spare);
  stack.clear();
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto [n, above] = stack.back();
    stack.pop_back();
    const uint64_t below = selScopeBelow(n, above);
    // A text's inline elements are part of its text, the selectable one.
    const bool inText = n->kind == kindText;
    for (Node* k = n->first; k != nullptr; k = k->next) {
      if (k->kind == kindText && !inText) prepareText(w, k, below);
      if (k->first != nullptr) stack.emplace_back(k, below);
    }
  }
  spare = std::move(stack);
}

void SelectableTexts::prepareText(WindowTexts& w, Node* n, uint64_t above) {
  uint64_t scope = selInteractive(n) ? 0 : above;
  // A text that neither selects nor had a record when it did (its state got a selection record
  // then) has none: it is passed over without a look-up.
  if (scope == 0 && (n->flags & flagSelectable) == 0 && n->st != nullptr && n->st->selection == nullptr)
    return;
  // One look-up of the element's record: found, or made only for a text that selects.
  lookups++;
  auto found = w.elements.find(n->id);
  if (found == w.elements.end()) {
    if (scope == 0 && (n->flags & flagSelectable) == 0) return;
    found = w.elements.try_emplace(n->id).first;
  }
  WindowTexts::Element& rec = found->second;
  rec.seen = rt.frame;
  if (rec.scope != 0 && rec.scope != scope) {
    if (w.selection.scope == rec.scope && w.selection.textSelectionIncludes(n->id)) w.selection.clear();
    if (rec.ed != nullptr) rec.ed->caret = rec.ed->anchor = 0;
  }
  rec.scope = scope;
  if (scope != 0) n->flags |= flagSelectable;
  if ((n->flags & flagSelectable) == 0) return;
  if (rec.ed == nullptr) {
    rec.ed = std::make_shared<Editor>();
    rec.ed->readOnly = true;
    rec.ed->multiline = true;
    rec.ed->sys = &rt.textSystem();
    rec.ed->now = [this] { return rt.now(); };
  }
  if (StaticTextSelection::mirrorText(*rec.ed, n->text, rec.loaded) ==
          StaticTextSelection::Mirror::kReplaced &&
      w.selection.scope == scope && w.selection.textSelectionIncludes(n->id)) {
    w.selection.clear();
  }
  if (rt.focusState.focused == n->id || !rec.ed->queue.empty()) rec.ed->process();
  if (n->st != nullptr) {
    // The view is made once per engine and compared by address a frame, not found by a
    // dynamic cast of the state's editor.
    if (rec.view == nullptr) rec.view = std::make_shared<SelectableEditor>(&rt, n->id, rec.ed);
    if (n->st->editor != rec.view) n->st->editor = rec.view;
    selEditMenu(rt, n->st);
    // The painter repaints a selectable text every frame while it has a
    // selection record.
    if (n->st->selection == nullptr) n->st->selection = std::make_shared<State::TextSelection>();
  }
}

void SelectableTexts::sync() {
  if (texts == nullptr) return;
  WindowTexts& w = *texts;
  StaticTextSelection& sel = w.selection;
  // Collect the frame's selectable texts in tree order, passing over invisible and leaving
  // subtrees. The list's slots are written over in place (no allocation, and an engine pointer
  // equal to the slot's is not copied again), then cut to the texts found.
  collected = 0;
  if (rt.build.root != nullptr) collect(w, rt.build.root);
  sel.texts.resize(collected);
  collectedStates.resize(collected);
  if (sel.dragging && rt.pointer.pressed != nullptr) move();
  sel.sync();
  // Mirror each engine's selection where the painter's selection record reads it (the states
  // were noted while collecting, so none is looked up again).
  for (size_t i = 0; i < collected; i++) {
    State* st = collectedStates[i];
    const SelectableText& t = sel.texts[i];
    if (st->selection != nullptr) {
      st->selection->anchor = t.ed->anchor;
      st->selection->caret = t.ed->caret;
    }
  }
  w.forgetBefore(rt.frame > 2 ? rt.frame - 2 : 0);
  std::erase_if(w.copyData, [&](const auto& kv) { return rt.states.find(kv.first) == nullptr; });
}

void SelectableTexts::collect(WindowTexts& w, Node* n) {
  // Children first visited in order by recursion: an explicit stack would push every child and
  // reverse them a node to keep tree order.
  if ((n->flags & flagInvisible) != 0 || n->leaving != 0) return;
  if (n->kind == kindText && n->parent == nullptr) note(w, n);
  collectBelow(w, n);
}

void SelectableTexts::collectBelow(WindowTexts& w, Node* n) {
  // Each child is seen here, in tree order, and only one with children of its own is recursed
  // into: most elements are leaves, and take no call. A nested text is part of its parent's,
  // which is the selectable one.
  const bool inText = n->kind == kindText;
  for (Node* k = n->first; k != nullptr; k = k->next) {
    if ((k->flags & flagInvisible) != 0 || k->leaving != 0) continue;
    if (k->kind == kindText && !inText) note(w, k);
    if (k->first != nullptr) collectBelow(w, k);
  }
}

void SelectableTexts::note(WindowTexts& w, Node* n) {
  if ((n->flags & flagSelectable) == 0 || n->st == nullptr || n->disabled()) return;
  auto it = w.elements.find(n->id);
  if (it == w.elements.end() || it->second.ed == nullptr) return;
  // A text of a row its list kept whole is linked into the tree by the commit, after prepare: it
  // is seen here, by the look-up this step makes anyway, so that its record (engine, scope and
  // the selection in it) outlives the frames the row is kept rather than being forgotten.
  it->second.seen = rt.frame;
  State* st = n->st;
  StaticTextSelection& sel = w.selection;
  if (collected == sel.texts.size()) {
    sel.texts.emplace_back();
    collectedStates.emplace_back();
  }
  SelectableText& t = sel.texts[collected];
  collectedStates[collected] = st;
  collected++;
  t.id = n->id;
  t.scope = it->second.scope;
  if (t.ed != it->second.ed) t.ed = it->second.ed;
  keepTextLayout(n, st->cw, t.ed->layout);
  // The engine's own pointer handling takes element-local points.
  t.ed->originX = st->cx - st->x;
  t.ed->originY = st->cy - st->y;
  auto p = st->world.Point(st->cx, st->cy);
  t.x = p[0];
  t.y = p[1];
  t.visible = Rect{st->vx, st->vy, st->vw, st->vh};
  t.disabled = false;
}

void SelectableTexts::scroll() {
  if (texts == nullptr || !texts->selection.dragging || rt.pointer.pressed == nullptr) return;
  State* scroller = rt.pointer.pressed;
  while (scroller != nullptr && (scroller->flags & flagScrollY) == 0) {
    scroller = scroller->parent != 0 ? rt.states.find(scroller->parent) : nullptr;
  }
  if (scroller == nullptr) return;
  float y = localPoint(scroller, rt.pointer.x, rt.pointer.y).second;
  float step = StaticTextSelection::autoScrollStep(y, scroller->h);
  if (step != 0 && scrollBy(scroller, 0, step)) rt.schedule.animating = true;
}

// ---- pointer ----

bool SelectableTexts::selecting() { return texts != nullptr && texts->selection.dragging; }

namespace {

// The first element of the hit chain at the point that is a text of the scope
// with an engine.
const SelectableText* selHitText(Engine& e, const std::vector<uint64_t>& chain, uint64_t scope) {
  for (uint64_t id : chain) {
    const SelectableText* t = windowTexts(e).selection.find(id);
    if (t != nullptr && t->scope == scope && t->ed != nullptr && !t->disabled) return t;
  }
  return nullptr;
}

}  // namespace

bool SelectableTexts::press(State* st, int clicks, float x, float y) {
  if (st == nullptr || (st->flags & flagDisabled) != 0) return false;
  WindowTexts& w = windowTexts(rt);
  uint64_t scope = selScopeOfId(rt, st->id);
  if (scope == 0 && (st->flags & flagSelectable) != 0 && w.elements.find(st->id) == w.elements.end())
    scope = st->id;
  if (scope == 0) return false;
  std::vector<uint64_t> at;
  rt.hitList.appendChain(at, x, y);
  for (uint64_t id : at) {
    if (id == scope) break;
    State* s = rt.states.find(id);
    if (s != nullptr && (s->flags & flagUnselectable) != 0) return false;
  }
  std::optional<TextPoint> p = w.selection.textSelectionAt(scope, x, y, selHitText(rt, at, scope));
  if (!p) return false;
  w.selection.press(scope, *p, Has(st->pressMods, Modifiers::kShift), clicks);
  State* t = rt.states.find(p->id);
  if (t == nullptr) return true;
  // The text element takes the press and the focus, without a ring.
  Modifiers m = st->pressMods;
  st->pressed = false;
  rt.pointer.pressed = t;
  t->pressed = true;
  t->pressMods = m;
  rt.focusState.focused = t->id;
  rt.focusState.visible = false;
  if (Editor* ed = selectableEngine(rt, t->id)) ed->dragging = false;
  rt.requestFrame();
  return true;
}

void SelectableTexts::move() {
  if (texts == nullptr) return;
  StaticTextSelection& sel = texts->selection;
  std::vector<uint64_t> at;
  rt.hitList.appendChain(at, rt.pointer.x, rt.pointer.y);
  std::optional<TextPoint> p =
      sel.textSelectionAt(sel.scope, rt.pointer.x, rt.pointer.y, selHitText(rt, at, sel.scope));
  if (p) sel.moveTo(*p);
  rt.requestFrame();
}

void SelectableTexts::stop() {
  if (texts != nullptr) texts->selection.dragging = false;
}

// ---- the secondary press ----

bool textSelectionMenu(Engine& e, uint64_t id, float x, float y) {
  WindowTexts& w = windowTexts(e);
  uint64_t scope = selScopeOfId(e, id);
  const SelectableText* t = w.selection.find(id);
  if (scope == 0 || t == nullptr) return false;
  TextPoint p = StaticTextSelection::textHit(*t, x, y);
  e.focusState.read = true;
  bool keep = false;
  if (State* st = e.states.find(id); st != nullptr && w.selection.scope == scope) {
    // Shows for the element: the window has focus and the focus is a text of this scope.
    const SelectableText* f = w.selection.find(e.focusState.focused);
    bool shows = e.focusState.windowFocused && (st->flags & flagDisabled) == 0 && f != nullptr &&
                 f->scope == scope && !f->disabled;
    std::optional<StaticTextSelection::Bounds> b = w.selection.textSelectionBounds();
    keep = shows && b.has_value() && b->nonEmpty && w.selection.compareTextPoints(b->start, p) <= 0 &&
           w.selection.compareTextPoints(p, b->end) <= 0;
  }
  if (!keep) {
    w.selection.press(scope, p, false, 1);
    w.selection.dragging = false;
  }
  e.focusState.focused = id;
  e.focusState.visible = false;
  e.requestFrame();
  return true;
}

uint64_t textSelectionSecondaryPress(Engine& e, const std::vector<uint64_t>& chain, float x, float y) {
  WindowTexts& w = windowTexts(e);
  for (uint64_t id : chain) {
    State* st = e.states.find(id);
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    if ((st->flags & flagUnselectable) != 0) return 0;
    if (st->editFacts && w.selection.find(id) == nullptr) return 0;  // a text field
    if (w.selection.find(id) != nullptr) return textSelectionMenu(e, id, x, y) ? id : 0;
    if ((st->flags & flagContextMenu) != 0 && (st->flags & flagSelectable) == 0) return 0;
    if ((st->flags & flagSelectable) != 0) {
      // A selectable box: the text of its scope under the point.
      std::optional<TextPoint> p = w.selection.textSelectionAt(id, x, y, selHitText(e, chain, id));
      return p.has_value() && textSelectionMenu(e, p->id, x, y) ? p->id : 0;
    }
  }
  return 0;
}

}  // namespace navo::ui
