// The list constructors of view functions: List with a row function, or List
// followed by ListKey, ListSelection and ListRows; the selected look of any
// element.
#include "navo/ui/frame/engine.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {

namespace {

// The retained value of a list element made without a row function.
struct ListSpec {
  ListState* state = nullptr;
  int count = 0;
  // Set by ListRows and cleared by the two-step List, so a second ListRows on the same element in
  // one pass can be caught.
  bool built = false;
  // Frame and pass together stamp the call that filled the spec. The value outlives the pass, so
  // specOf compares both and ignores a leftover one.
  uint64_t frame = 0;
  int pass = -1;
};

// Makes the list element: a vertical scroller tracking the hover, with the
// list's name and role; the state is the caller's or the element's own.
std::pair<Element, ListState*> makeList(Context& c, ListState* s) {
  Element el = Box(c);
  Node* n = el.resolve();
  if (n == nullptr) return {el, nullptr};
  n->flags |= flagScrollY | flagHover;
  n->rareMut().widget = "List";
  n->Role(RoleList);
  // Without per-element storage the state stays null, which callers must test before building
  // rows.
  if (s == nullptr && n->st != nullptr)
    s = &coreLocal<ListState>(n, std::string_view("list"), [] { return ListState{}; });
  return {el, s};
}

}  // namespace

Element List(Context& c, ListState* s, int n, std::function<void(int)> row) {
  BuildContext* bc = c.build();
  if (bc == nullptr) return {};
  Engine* rt = bc->rt;
  rt->passInputs.beginBuild();
  auto [el, st] = makeList(c, s);
  if (st != nullptr) buildList(c, el, st, n, std::move(row), false);
  // Runs even when no rows were built, so that it pairs with beginBuild on every path past the
  // null check.
  rt->passInputs.endBuild();
  return el;
}

Element List(Context& c, ListState* s, int n) {
  BuildContext* bc = c.build();
  if (bc == nullptr) return {};
  auto [el, st] = makeList(c, s);
  Node* e = el.resolve();
  // No spec is stored here, so ListKey, ListSelection and ListRows then find none and hand the
  // list back unchanged.
  if (e == nullptr || e->st == nullptr) return el;
  ListSpec& spec = coreLocal<ListSpec>(e, std::string_view("listSpec"), [] { return ListSpec{}; });
  spec.state = st;
  spec.count = n;
  spec.built = false;
  spec.frame = bc->rt->frame;
  spec.pass = bc->rt->pass;
  return el;
}

namespace {

// Finds the spec by type among the element's retained values; null for an invalid element, one
// made by the one-step List, or a stamp from another pass.
ListSpec* specOf(Element list) {
  Node* e = list.Valid() ? list.resolve() : nullptr;
  if (e == nullptr || e->st == nullptr) return nullptr;
  for (TypedValue& v : e->st->locals) {
    if (v.type == typeid(ListSpec)) {
      auto* sp = static_cast<ListSpec*>(v.value.get());
      Engine* rt = e->c->rt;
      if (sp->frame == rt->frame && sp->pass == rt->pass) return sp;
    }
  }
  return nullptr;
}

}  // namespace

Element ListRows(Element list, const std::function<void(const ListRow&)>& row) {
  ListSpec* spec = specOf(list);
  if (spec == nullptr || spec->state == nullptr) return list;
  if (spec->built) Fatal("ui: List.Rows called twice in one pass");
  spec->built = true;
  Node* e = list.resolve();
  Engine* rt = e->c->rt;
  Context& c = *rt->publicContext;
  ListState* s = spec->state;
  rt->passInputs.beginBuild();
  buildList(
      c, list, s, spec->count,
      [&c, row, list, s](int i) {
        // The closure holds its own copy of row, because ListPass keeps the row function until the
        // end of the frame and can build rows during layout, after the caller's function may be
        // gone.
        if (!row) return;
        ListRow r;
        r.Ctx = &c;
        r.Index = i;
        r.owner = list;
        // Headers never count as selected, nor does any row while the state has no cursor.
        r.selected = s->selected(i) && !s->isHeader(i) && s->cursor() != nullptr;
        row(r);
      },
      false);
  rt->passInputs.endBuild();
  return list;
}

Element ListKey(Element list, std::function<RowKey(int)> key) {
  if (ListSpec* spec = specOf(list); spec != nullptr && spec->state != nullptr)
    spec->state->Key = std::move(key);
  return list;
}

Element ListSelection(Element list, Selector* sel) {
  if (ListSpec* spec = specOf(list); spec != nullptr && spec->state != nullptr) spec->state->Selection = sel;
  return list;
}

bool ListRow::ListFocused() const { return owner.Valid() && owner.FocusWithin(); }

Element MarkSelected(Element e, bool on) {
  Node* n = e.Valid() ? e.resolve() : nullptr;
  if (n == nullptr) return e;
  // Written for false too, whereas the colours below are set only for true; passing false does not
  // undo colours set earlier.
  n->Checked(on);
  if (on) {
    if (Theme* th = n->c->theme) {
      n->Background(th->Accent);
      n->TextColor(th->AccentText);
    }
  }
  return e;
}

}  // namespace navo::ui
