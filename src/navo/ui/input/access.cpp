// The accessibility snapshot: a flat tree made from the last frame's elements (roles, names,
// states, actions; only the modal layer while one is open) sent to the surface after every frame
// once assistive technology has shown itself, and the actions it asks for.
//
// Sections: element setters; roles; the tree; inline runs; details; actions.
#include <algorithm>

#include "navo/ui/element/inner_text.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/rects.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

namespace {

// States bits of an access node.
enum : uint32_t {
  stFocusable = 0x1,
  stDisabled = 0x2,
  stChecked = 0x4,
  stMixed = 0x8,
  stExpanded = 0x20,
  stMultiLine = 0x40,
  stPassword = 0x80,
  stReadOnly = 0x100,
  stChoosesItems = 0x200,
  stOffScreen = 0x400,
  stMultiple = 0x800,
  stSegment = 0x1000,
  stSearch = 0x2000,
  stInvalid = 0x4000,
  stSortUp = 0x8000,
  stSortDown = 0x10000,
  stExpandable = 0x20000,
  stVertical = 0x40000,
};
// Actions bits of an access node.
enum : uint8_t {
  acPress = 0x1,
  acFocus = 0x2,
  acIncrement = 0x4,
  acDecrement = 0x8,
  acSetValue = 0x10,
  acScrollIntoView = 0x20,
  acExpand = 0x40,
};
// Access roles (declared role minus 2) whose element's children are visited.
constexpr uint8_t kContainers[] = {0, 11, 12, 13, 14, 17, 20, 21, 22, 23, 25, 27, 29, 30, 37, 38, 39};
constexpr uint64_t kWebViewMark = 0x9e3779b97f4a7c15ull;

bool container(uint8_t role) {
  return std::find(std::begin(kContainers), std::end(kContainers), role) != std::end(kContainers);
}

}  // namespace

// ---- element setters ----

Node* Node::Role(ui::Role r) {
  role = r;
  return this;
}
Node* Node::Checked(bool b) {
  checked = b ? 2 : 1;
  return this;
}
Node* Node::Selected(bool b) { return Checked(b); }
Node* Node::Mixed() {
  checked = 3;
  return this;
}
Node* Node::Expanded(bool b) {
  rareMut().acc.expanded = b;
  return this;
}
Node* Node::Expandable(bool b) {
  rareMut().acc.expandable = b;
  return this;
}
Node* Node::Value(std::string_view v) {
  rareMut().acc.value.assign(v);
  return this;
}
Node* Node::Range(double min, double max, double now) {
  rareMut().acc.hasRange = true;
  rareMut().acc.min = min;
  rareMut().acc.max = max;
  rareMut().acc.now = now;
  return this;
}
Node* Node::Step(double s) {
  if (s > 0) rareMut().acc.step = s;
  return this;
}
Node* Node::Level(int l) {
  rareMut().acc.level = std::max(0, l);
  return this;
}
Node* Node::ActiveDescendant(Node* d) {
  rareMut().acc.activeDescendant = d;
  return this;
}
Node* Node::NameFrom(Node* other, bool join) {
  rareMut().acc.nameFrom = other;
  rareMut().acc.nameJoin = join;
  return this;
}
Node* Node::Access(std::function<void(platform::AccessNode&)> fn) {
  rareMut().acc.fill = std::move(fn);
  return this;
}

Node* Node::ListRows(std::shared_ptr<ListFrame> list) {
  rareMut().acc.rowsOf = std::move(list);
  return this;
}
Node* Node::ListRow(std::shared_ptr<ListFrame> list, int index) {
  flags |= flagListRow;
  // A row with a state keeps its list and index there alone (rowOf reads them): a list row then
  // takes no rare record, whose reset when the node's slot is next made would read its cold lines
  // for every row in view in every frame. The list is replaced only when it is another one.
  if (st != nullptr) {
    if (st->rowList != list) st->rowList = std::move(list);
    st->rowIndex = index;
    return this;
  }
  NodeRare& r = rareMut();
  r.acc.rowIndex = index;
  r.acc.rowList = std::move(list);
  return this;
}

namespace {

// The list and index of a list row (flagListRow): its state's, or its rare record's without one.
std::pair<const ListFrame*, int> rowOf(const Node* n) {
  if (n->st != nullptr) return {n->st->rowList.get(), n->st->rowIndex};
  const AccessProps& a = n->rare().acc;
  return {a.rowList.get(), a.rowIndex};
}

}  // namespace

// ---- roles ----

namespace {

// The access role of an element and whether it appears in the tree.
std::pair<uint8_t, bool> accessRole(const Node* n) {
  if (n->role != RoleAuto) {
    if (n->role == RoleNone) return {0, false};
    return {static_cast<uint8_t>(n->role - 2), true};
  }
  if ((n->flags & flagEditable) != 0) return {9, true};
  if (n->kind == kindText) return {1, !n->text.empty()};
  if (n->kind == kindImage || n->kind == kindIcon) return {10, !n->label().empty()};
  if ((n->flags & (flagPress | flagFocusable)) == (flagPress | flagFocusable)) return {2, true};
  if ((n->flags & (flagScrollX | flagScrollY)) != 0) return {12, true};
  if (!n->label().empty() || (n->flags & flagFocusable) != 0) return {0, true};
  return {0, false};
}

bool disabledUp(const Node* n) {
  for (; n != nullptr; n = n->parent)
    if ((n->flags & flagDisabled) != 0) return true;
  return false;
}

struct Visit {
  platform::AccessTree& tree;
  Engine* rt;
  const Node* focusedNode = nullptr;
};

void details(Engine* rt, const Node* n, platform::AccessNode& a);
void inlineRuns(Visit& v, const Node* n, int parent);

void visit(Visit& v, const Node* n, int parent, bool inScroller) {
  if ((n->flags & (flagInvisible | flagInert)) != 0) return;
  if (n->st != nullptr && n->id == v.rt->focusState.focused) v.focusedNode = n;
  auto [role, exposed] = accessRole(n);
  if (exposed) {
    platform::AccessNode a;
    a.ID = n->id;
    a.Parent = parent;
    a.Role = role;
    a.Label = n->label();
    a.Bounds = toRectF(transformRect(n->world(), Rect{n->x, n->y, n->w, n->h}));
    if (inScroller) a.Actions |= acScrollIntoView;
    details(v.rt, n, a);
    v.tree.Nodes.push_back(std::move(a));
    parent = static_cast<int>(v.tree.Nodes.size()) - 1;
    if (n->kind == kindText) {
      inlineRuns(v, n, parent);
      return;
    }
    if (!container(role)) return;
  }
  if (n->rare().web != nullptr) {
    platform::AccessNode w;
    w.ID = n->id ^ kWebViewMark;
    w.Parent = parent;
    w.WebView = n->rare().web;
    float cx = n->x + n->pad[sideLeft] + n->border[sideLeft],
          cy = n->y + n->pad[sideTop] + n->border[sideTop];
    float cw = std::max(
        0.f, n->w - n->pad[sideLeft] - n->border[sideLeft] - n->pad[sideRight] - n->border[sideRight]);
    float ch = std::max(
        0.f, n->h - n->pad[sideTop] - n->border[sideTop] - n->pad[sideBottom] - n->border[sideBottom]);
    w.Bounds = toRectF(transformRect(n->world(), Rect{cx, cy, cw, ch}));
    v.tree.Nodes.push_back(std::move(w));
  }
  bool inside = inScroller || (n->flags & (flagScrollX | flagScrollY)) != 0;
  for (const Node* c = n->first; c != nullptr; c = c->next)
    if ((c->flags & flagOutOfFlow) == 0) visit(v, c, parent, inside);
  for (const Node* c = n->first; c != nullptr; c = c->next)
    if ((c->flags & flagOutOfFlow) != 0) visit(v, c, parent, inside);
}

// ---- inline runs ----

// The elements inside a text element (links, emphasised runs) under the text's node, each with
// the box around its text fragments. Only a run with a role of its own other than plain text, or
// one that is clickable or focusable, is a node (its text is part of the paragraph's); any other
// passes its own runs up.
void inlineRuns(Visit& v, const Node* n, int parent) {
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if ((c->flags & (flagInvisible | flagInert)) != 0) continue;
    if (c->st != nullptr && c->id == v.rt->focusState.focused) v.focusedNode = c;
    auto [role, exposed] = accessRole(c);
    constexpr uint8_t kPlainText = RoleText - 2;
    exposed = exposed && (role != kPlainText || (c->flags & (flagPress | flagFocusable)) != 0);
    int at = parent;
    if (exposed) {
      platform::AccessNode a;
      a.ID = c->id;
      a.Parent = parent;
      a.Role = role;
      a.Label = c->label();
      Rect box{c->x, c->y, c->w, c->h};
      bool first = true;
      for (const Rect& f : c->frags) {
        Rect r = transformRect(c->world(), f);
        if (first) {
          box = r;
          first = false;
          continue;
        }
        float x0 = std::min(box.X, r.X), y0 = std::min(box.Y, r.Y);
        float x1 = std::max(box.X + box.W, r.X + r.W), y1 = std::max(box.Y + box.H, r.Y + r.H);
        box = {x0, y0, x1 - x0, y1 - y0};
      }
      if (first) box = transformRect(c->world(), box);
      a.Bounds = toRectF(box);
      details(v.rt, c, a);
      v.tree.Nodes.push_back(std::move(a));
      // Its own runs are part of it.
      continue;
    }
    inlineRuns(v, c, at);
  }
}

// The row element of the list's current row inside the element holding its rows, or null.
const Node* currentRow(const Node* n, const ListFrame* list) {
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if ((c->flags & flagListRow) != 0) {
      const auto [rows, index] = rowOf(c);
      if (rows == list && index == list->current) return c;
    }
    if (const Node* r = currentRow(c, list)) return r;
  }
  return nullptr;
}

// ---- details ----

void details(Engine* rt, const Node* n, platform::AccessNode& a) {
  const AccessProps& p = n->rare().acc;
  bool disabled = disabledUp(n);
  if (disabled) a.States |= stDisabled;
  if (p.segment) a.States |= stSegment;
  if (p.vertical) a.States |= stVertical;
  if (p.search) a.States |= stSearch;
  if (p.invalid) a.States |= stInvalid;
  if (p.sort == 1) a.States |= stSortUp;
  if (p.sort == 2) a.States |= stSortDown;
  a.Description = n->description();
  if (p.nameFrom != nullptr) {
    const Node* o = p.nameFrom;
    std::string name = !o->label().empty() ? o->label() : (o->kind == kindText ? o->text : std::string());
    if (a.Label.empty())
      a.Label = name;
    else if (p.nameJoin && !name.empty())
      a.Label = name + " " + a.Label;
  }
  if (p.setSize > 0) {
    a.PosInSet = p.setPos;
    a.SetSize = p.setSize;
  }
  if (p.choosesItems) a.States |= stChoosesItems;
  if (p.chooseMany) a.States |= stMultiple;
  if (a.Label.empty() && (!container(a.Role) || a.Role == 20 || a.Role == 22 || a.Role == 27))
    a.Label = innerText(n);
  if (n->checked == 2) a.States |= stChecked;
  if (n->checked == 3) a.States |= stMixed;
  if (p.expanded) a.States |= stExpanded;
  if (p.expandable) a.States |= stExpandable;
  a.Level = p.level;
  a.Value = p.value;
  if (p.hasRange) {
    a.Min = p.min;
    a.Max = p.max;
    a.Now = p.now;
    a.Step = p.step;
  }
  if ((n->flags & flagListRow) != 0) {
    if (const auto [rows, index] = rowOf(n); rows != nullptr) {
      a.PosInSet = index + 1;
      a.SetSize = rows->rows;
    }
  }
  if (p.rowsOf != nullptr) {
    a.SetSize = p.rowsOf->rows;
    if (p.rowsOf->selectsOne || p.rowsOf->selectsMany) a.States |= stChoosesItems;
    if (p.rowsOf->selectsMany) a.States |= stMultiple;
  }
  if ((n->flags & flagListRow) != 0) a.States |= stChoosesItems;
  const State* st = n->st;
  if (st != nullptr && n->w > 0 && n->h > 0 && (st->vw <= 0 || st->vh <= 0)) a.States |= stOffScreen;
  if (disabled) return;
  if ((n->flags & (flagFocusable | flagEditable | flagListRow)) != 0) {
    a.States |= stFocusable;
    a.Actions |= acFocus;
  }
  if ((n->flags & flagPress) != 0) a.Actions |= acPress;
  if (a.Role == 7 || a.Role == 35) a.Actions |= acIncrement | acDecrement;
  if (p.expandable) a.Actions |= acExpand;
  if (st != nullptr && st->editor != nullptr && (n->flags & flagEditable) != 0) {
    TextEditor& ed = *st->editor;
    if (ed.readOnly())
      a.States |= stReadOnly;
    else
      a.Actions |= acSetValue;
    if (ed.multiline()) a.States |= stMultiLine;
    a.Placeholder = ed.placeholder();
    if (ed.password()) {
      a.States |= stPassword;
    } else {
      a.Value = ed.text();
      auto [anchor, caret] = ed.anchorCaret();
      std::vector<std::pair<int, int>> rs = ed.ranges();
      if (!rs.empty()) {
        a.SelStart = rs.front().first;
        a.SelEnd = rs.back().second;
      } else {
        a.SelStart = std::min(anchor, caret);
        a.SelEnd = std::max(anchor, caret);
      }
    }
  }
  (void)rt;
  if (p.fill) p.fill(a);
}

}  // namespace

// ---- the tree ----

platform::AccessTree Accessibility::tree() {
  platform::AccessTree tree;
  Visit v{tree, &rt};
  Node* overlay = rt.build.overlay;
  if (rt.focusState.modal != 0 && rt.focus.modalLayer != 0 && overlay != nullptr &&
      overlay->parent != nullptr) {
    // Only the modal layer and the layers above it; everything behind the modal stays out.
    bool from = false;
    for (Node* c = overlay->first; c != nullptr; c = c->next) {
      if (c->id == rt.focus.modalLayer) from = true;
      if (from) visit(v, c, -1, false);
    }
  } else if (rt.build.root != nullptr) {
    visit(v, rt.build.root, -1, false);
  }
  rt.focusState.read = true;
  if (rt.focusState.windowFocused && rt.focusState.focused != 0) {
    uint64_t candidate = rt.focusState.focused;
    const Node* f = v.focusedNode;
    if (f != nullptr && f->rare().acc.rowsOf != nullptr && f->rare().acc.rowsOf->current >= 0) {
      if (const Node* row = currentRow(f, f->rare().acc.rowsOf.get())) candidate = row->id;
    }
    if (f != nullptr && f->rare().acc.activeDescendant != nullptr)
      candidate = f->rare().acc.activeDescendant->id;
    auto present = [&](uint64_t id) {
      return std::any_of(tree.Nodes.begin(), tree.Nodes.end(),
                         [id](const platform::AccessNode& a) { return a.ID == id; });
    };
    if (present(candidate))
      tree.Focus = candidate;
    else if (present(rt.focusState.focused))
      tree.Focus = rt.focusState.focused;
  }
  tree.Announcements = announcements;
  return tree;
}

void Accessibility::send() {
  platform::AccessTree t = tree();
  rt.host->updateAccessibility(&t);
}

void Accessibility::start() {
  if (!on) {
    on = true;
    if (rt.build.root == nullptr) rt.requestFrame();
  }
  send();
}

// ---- actions ----

namespace {

// One click without click modifiers, as a pointer click would give.
void click(Engine& rt, State* st) {
  st->clicks++;
  rt.states.queueResult(st);
  st->clickMods = Modifiers::kNone;
}

}  // namespace

void Accessibility::action(const platform::SurfaceEvent& ev) {
  State* st = rt.states.find(ev.ID);
  if (st == nullptr || (st->flags & flagDisabled) != 0) return;
  std::shared_ptr<TextEditor> ed = (st->flags & flagEditable) != 0 ? st->editor : nullptr;
  switch (ev.Action) {
    case 0:  // press
      if ((st->flags & flagMenuButton) != 0)
        rt.menus.openButton(st);
      else if ((st->flags & flagPress) != 0)
        click(rt, st);
      else
        rt.focusState.focusOn(st);
      break;
    case 1:  // focus
      if ((st->flags & flagListRow) != 0)
        click(rt, st);
      else
        rt.focusState.focusOn(st);
      break;
    case 2:    // increment
    case 3: {  // decrement
      rt.focusState.focusOn(st);
      bool upDown = st->role == RoleStepper || st->rtl;
      bool inc = ev.Action == 2;
      Key k = upDown ? (inc ? Key::kUp : Key::kDown) : (inc ? Key::kRight : Key::kLeft);
      rt.shortcuts.keys.push_back({Modifiers::kNone, k});
      break;
    }
    case 4:  // set value: replace the whole text
      if (ed != nullptr && !ed->readOnly()) {
        rt.focusState.focusOn(st);
        EditEvent all;
        all.kind = editCommand;
        all.text = "selectAll";
        ed->queue(std::move(all));
        EditEvent put;
        put.kind = editInsert;
        put.text = ev.Text;
        ed->queue(std::move(put));
      }
      break;
    case 5: {  // scroll into view: lists bring the rows on the way near, then the element
      State* up = st;
      for (int i = 0; up != nullptr && i < 1000; i++) {
        if ((up->flags & flagListRow) != 0 && up->rowList != nullptr && up->rowList->bringNear) {
          up->rowList->bringNear(up->rowIndex);
        }
        up = up->parent != 0 ? rt.states.find(up->parent) : nullptr;
      }
      rt.layout.reveal(st->id);
      break;
    }
    case 6:
      st->expand = 1;
      break;
    case 7:
      st->expand = -1;
      break;
    case 8:  // set text selection
      if (ed != nullptr) {
        int len = ed->length();
        ed->setSelection(std::clamp(ev.From, 0, len), std::clamp(ev.To, 0, len));
      } else if (st->input) {
        InputEvent ie;
        ie.Kind = InputKind::kSelectRange;
        ie.Start = ev.From;
        ie.End = ev.To;
        ie.Time = rt.now();
        InputFn fn = st->input;
        fn(ie);
      }
      break;
    default:
      return;
  }
  rt.requestFrame();
}

}  // namespace navo::ui
