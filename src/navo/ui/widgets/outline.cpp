// The non-generic part of the outline: the element, the row prefix with its
// disclosure chevron, toggling branches and the tree keys.
#include "navo/ui/widgets/outline.h"
#include "navo/ui/widgets/widgets.h"

#include <cmath>
#include <numbers>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"

namespace navo::ui {

std::function<std::pair<float, float>(float, float)> rotate(float cx, float cy, float deg) {
  const double a = deg * std::numbers::pi / 180.0;
  const auto cs = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
  return [=](float x, float y) {
    return std::pair<float, float>{cx + x * cs - y * sn, cy + x * sn + y * cs};
  };
}

namespace {

// Moves the cursor onto a closing branch r when the cursor lies inside it.
void closed(ListState* list, const OutlineCore& core, int r) {
  int* cur = list->cursor();
  if (cur == nullptr || !(r < *cur) || *cur >= core.n) return;
  for (int p = *cur; p >= 0; p = core.parent(p)) {
    if (p == r) {
      list->frame.choose(r);
      return;
    }
  }
}

// Opens or closes branch i (and the branches below it when recursive).
void toggleTo(ListState* list, const OutlineCore& core, int i, bool open, bool recursive) {
  const bool wasOpen = core.open(i);
  core.setOpen(i, open, recursive);
  if (wasOpen && !open) closed(list, core, i);
}

}  // namespace

namespace {

// What the outline element keeps between frames: the core of the last build,
// the disclosure boxes of the branch rows built and the list state. The input
// actions read it through one pointer, so their functions need no heap.
struct OutlineKept {
  OutlineCore core;
  std::vector<std::pair<Node*, int>> boxes;
  ListState* list = nullptr;
};

}  // namespace

Element coreOutline(Context& c, ListState* list, OutlineCore core) {
  BuildContext* bc = c.build();
  if (bc == nullptr) return {};
  Engine* rt = bc->rt;
  rt->passInputs.beginBuild();
  Element el = Box(c);
  Node* e = el.resolve();
  e->flags |= flagScrollY | flagHover;
  e->rareMut().widget = "Outline";
  e->Role(RoleTree);
  if (e->st == nullptr) {
    rt->passInputs.endBuild();
    return el;
  }
  Theme* th = c.Theme();
  const float unit = th != nullptr ? th->Space(1) : 4;
  const float indent = core.indent > 0 ? core.indent : 4 * unit;
  OutlineKept* kept = &coreLocal<OutlineKept>(e, std::string_view("outline"), [] { return OutlineKept{}; });
  kept->core = std::move(core);
  kept->boxes.clear();
  kept->list = list;
  const OutlineCore& oc = kept->core;
  auto buildRow = [&](int i) {
    const bool open = oc.open(i);
    Element row = Row(c).AlignItems(AlignCenter).Gap(unit).Padding(unit, 2 * unit, unit, 2 * unit);
    row.resolve()->Role(RoleNone);
    row.Children([&] {
      // The enclosing list row takes the tree semantics.
      if (Node* lr = row.resolve()->parent) {
        lr->Level(oc.depth(i) + 1);
        if (oc.branch(i)) lr->Expanded(open);
      }
      if (oc.depth(i) > 0) Box(c).Width(indent * static_cast<float>(oc.depth(i))).Shrink(0);
      Element box = Box(c).Size(4 * unit, 4 * unit).Shrink(0);
      Node* bn = box.resolve();
      bn->Role(RoleNone);
      if (oc.branch(i)) {
        bn->flags |= flagPress;
        const float angle = box.AnimateTo(std::string_view("open"), open ? 90.0f : 0.0f,
                                          Animation{std::chrono::milliseconds(150), nullptr, {}, {}});
        const bool checked = list->selected(i);
        Color col = th != nullptr ? (checked ? th->AccentText : th->TextMuted) : Color{};
        const bool rtl = bn->rtl();
        bn->rareMut().paintFn = [angle, col, rtl](Painter& p, Rect b) {
          // The shared disclosure chevron: pointing to the end side, turned by the angle. One path
          // per painting thread is refilled, so painting the rows' chevrons allocates nothing.
          thread_local Path chevron;
          p.StrokePath(disclosurePath(chevron, rtl, b.X, b.Y, b.W, b.H, angle), 1.5f, col);
        };
        kept->boxes.emplace_back(bn, i);
      }
      oc.row(i);
    });
  };
  // The list calls the row function only while it builds: a reference suffices.
  buildList(
      c, el, list, oc.n, [&buildRow](int i) { buildRow(i); }, true);
  // Toggling from the disclosure boxes and assistive technology, after the
  // inputs.
  for (size_t j = 0; j < kept->boxes.size(); j++) {
    Node* bn = kept->boxes[j].first;
    bn->AfterInput([kept, j] {
      if (j >= kept->boxes.size()) return;
      auto [bn, rowIndex] = kept->boxes[j];
      const OutlineCore& oc = kept->core;
      if (rowIndex >= oc.n) return;
      Node* lr = bn->parent != nullptr ? bn->parent->parent : nullptr;
      bool toggle = false, recursive = false;
      if (bn->st != nullptr && bn->st->clicks > 0 && bn->Clicked()) {
        toggle = true;
        recursive = Has(bn->ClickModifiers(), Modifiers::kAlt);
      }
      if (lr != nullptr && lr->st != nullptr && lr->st->expand != 0) {
        const bool want = lr->st->expand > 0;
        lr->st->expand = 0;
        lr->c->rt->consumed = true;
        if (want != oc.open(rowIndex)) toggle = true;
      }
      if (toggle) toggleTo(kept->list, oc, rowIndex, !oc.open(rowIndex), recursive);
    });
  }
  // The tree keys.
  e->AfterInput([kept, e] {
    const OutlineCore& oc = kept->core;
    ListState* list = kept->list;
    if (list->cursor() == nullptr) return;
    const ui::Key fwd = e->rtl() ? ui::Key::kLeft : ui::Key::kRight;
    const ui::Key back = e->rtl() ? ui::Key::kRight : ui::Key::kLeft;
    const bool f = e->Shortcut(Modifiers::kNone, fwd);
    const bool b = e->Shortcut(Modifiers::kNone, back);
    const bool sf = e->Shortcut(Modifiers::kShift, fwd);
    const bool sb = e->Shortcut(Modifiers::kShift, back);
    const int c0 = *list->cursor();
    if (c0 < 0 || c0 >= oc.n) return;
    if ((f || sf) && oc.branch(c0) && (!oc.open(c0) || sf)) {
      toggleTo(list, oc, c0, true, sf);
    } else if (f && oc.open(c0) && c0 + 1 < oc.n && oc.parent(c0 + 1) == c0) {
      list->frame.choose(c0 + 1);
    } else if ((b || sb) && oc.open(c0)) {
      toggleTo(list, oc, c0, false, sb);
    } else if ((b || sb) && oc.parent(c0) >= 0) {
      list->frame.choose(oc.parent(c0));
    }
  });
  rt->passInputs.endBuild();
  return el;
}

}  // namespace navo::ui
