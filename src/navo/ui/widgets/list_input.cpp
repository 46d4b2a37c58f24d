// What a list does with the pointer and the keyboard: choosing, toggling and
// extending the selection, moving through the rows, type-ahead, submitting, and
// reordering rows by dragging.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/input/drops.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {

namespace {

// Unicode simple case folding of the ASCII letters; other bytes compare as they
// are.
char fold(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Folds both sides byte by byte, so "RE" matches "report". An empty prefix matches any label;
// typed() returns before it gets here with an empty buffer.
bool startsWithFolded(const std::string& label, const std::string& prefix) {
  if (label.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    if (fold(label[i]) != fold(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// Called once a selection or a bound cursor really differs. The element's state may be missing,
// but the pass is marked consumed either way.
void ListPass::markChange() {
  if (e->st != nullptr) e->st->markChanged();
  e->c->rt->consumed = true;
}

void ListPass::click(int r, Modifiers m) {
  // Shift is tested first, so Shift with the primary modifier extends additively instead of
  // toggling. A single-selection list ignores both modifiers and simply chooses the row.
  if (s->multi() && Has(m, Modifiers::kShift)) {
    extend(r, Has(m, kPrimaryModifier));
  } else if (s->multi() && Has(m, kPrimaryModifier)) {
    toggle(r);
  } else {
    choose(r);
  }
}

void ListPass::choose(int r) {
  if (s->multi()) {
    RowKey k = s->keyOf(r);
    // A selection that already holds exactly this row is left alone, so choosing it again reports
    // no change. The lead below still runs, to reset the pivot and scroll.
    if (!(s->Selection->size() == 1 && s->Selection->has(k))) {
      s->Selection->clear();
      s->Selection->set(k, true);
      markChange();
    }
  }
  lead(r, true);
}

void ListPass::toggle(int r) {
  RowKey k = s->keyOf(r);
  s->Selection->set(k, !s->Selection->has(k));
  markChange();
  lead(r, true);
}

// Selects the rows between the pivot and r, in either direction, skipping headers. Without a
// usable pivot (out of range, or now a header) it falls back to choose(), which sets one.
void ListPass::extend(int r, bool additive) {
  const int p = s->pivot;
  if (p < 0 || p >= n || s->isHeader(p)) {
    choose(r);
    return;
  }
  const int lo = std::min(r, p), hi = std::max(r, p);
  bool changed = false;
  if (!additive) {
    // Clearing is needed only if something outside the range is selected. With pivot 2, r 4 and
    // rows 2, 3 and 9 selected, inRange is 2 against a size of 3, so the selection is cleared and
    // 2 to 4 are set. With only 2 and 3 selected nothing is cleared, and row 4 alone makes the
    // change.
    int inRange = 0;
    for (int i = lo; i <= hi; i++) {
      if (!s->isHeader(i) && s->Selection->has(s->keyOf(i))) inRange++;
    }
    if (inRange < s->Selection->size()) changed = s->Selection->clear();
  }
  for (int i = lo; i <= hi; i++) {
    if (!s->isHeader(i) && s->Selection->set(s->keyOf(i), true)) changed = true;
  }
  if (changed) markChange();
  // The pivot stays put, so the next extension measures from the same row and can shrink the range
  // or flip it to the other side.
  lead(r, false);
}

// Moves the cursor to r and asks for it to be scrolled into view, even when it was already there.
// With resetPivot false the pivot of a running extension survives.
void ListPass::lead(int r, bool resetPivot) {
  int* cur = s->cursor();
  if (cur != nullptr && *cur != r) {
    *cur = r;
    // When the cursor is the application's own Selected value, moving it is a selection change;
    // otherwise only the pass is consumed.
    if (cur == s->Selected) {
      markChange();
    } else {
      e->c->rt->consumed = true;
    }
  }
  if (resetPivot) s->pivot = r;
  s->ScrollIntoView(r);
}

// Returns the nearest row that is not a header, starting beside from in direction d, or -1. from
// may lie just outside the rows: step(-1, +1) finds the first one and step(n, -1) the last.
int ListPass::step(int from, int d) {
  for (int i = from + d; i >= 0 && i < n; i += d) {
    if (!s->isHeader(i)) return i;
  }
  return -1;
}

// The first press goes to the edge of the visible rows; once the cursor is at that edge, it goes
// to the row one view height away. Without a valid cursor or a finished layout the result is the
// first selectable row.
int ListPass::page(int d) {
  int* cur = s->cursor();
  const int c0 = cur != nullptr ? *cur : -1;
  const double h = s->viewH;
  if (c0 >= 0 && c0 < n && s->laidOut && (h > 0 || std::isnan(h))) {
    const int e0 = s->heights.rowAt(std::max(s->heights.top(c0, s->gap) + d * h, 0.0), s->gap);
    int t;
    if (d > 0) {
      t = s->first <= c0 && c0 < s->last ? s->last : e0;
    } else {
      t = s->first < c0 && c0 <= s->last ? s->first : e0;
    }
    t = std::clamp(t, 0, n - 1);
    // A header cannot take the cursor: search onward in the paging direction, then back if only
    // headers remain there.
    if (s->isHeader(t)) {
      int u = step(t, d);
      t = u >= 0 ? u : step(t, -d);
    }
    return t;
  }
  return step(-1, +1);
}

// Reads the keys first and applies them afterwards. If several movement keys fire in one pass, the
// last one in kKeys order wins, and within a key the later form wins.
void ListPass::navigate() {
  if (s->Label) e->flags |= flagTypeAhead;
  if (n == 0) return;
  static constexpr ui::Key kKeys[] = {ui::Key::kDown, ui::Key::kUp,       ui::Key::kHome,
                                      ui::Key::kEnd,  ui::Key::kPageDown, ui::Key::kPageUp};
  int fired = -1;
  int form = 0;  // 0 none, 1 Shift, 2 Ctrl
  for (int k = 0; k < 6; k++) {
    if (e->Shortcut(Modifiers::kNone, kKeys[k])) {
      fired = k;
      form = 0;
    }
    if (s->multi()) {
      if (e->Shortcut(Modifiers::kShift, kKeys[k])) {
        fired = k;
        form = 1;
      }
      if (e->Shortcut(Modifiers::kCtrl, kKeys[k])) {
        fired = k;
        form = 2;
      }
    }
  }
  bool all = false, space = false;
  if (s->multi()) {
    all = e->Shortcut(kPrimaryModifier, ui::Key::kA);
    space = e->Shortcut(Modifiers::kCtrl, ui::Key::kSpace);
  }
  const bool enter = e->Shortcut(Modifiers::kNone, ui::Key::kEnter);
  int* cur = s->cursor();
  const int c0 = *cur;
  // Submitting tests the cursor as it was before any movement in this pass.
  if (enter && c0 >= 0 && c0 < n && e->st != nullptr) e->st->markSubmitted();
  if (fired >= 0) {
    int t = -1;
    switch (kKeys[fired]) {
      case ui::Key::kDown:
        t = step(std::max(c0, -1), +1);
        break;
      case ui::Key::kUp:
        // With no valid cursor, Up starts at the first selectable row, just as Down does from -1.
        t = c0 >= 0 && c0 < n ? step(c0, -1) : step(-1, +1);
        break;
      case ui::Key::kHome:
        t = step(-1, +1);
        break;
      case ui::Key::kEnd:
        t = step(n, -1);
        break;
      case ui::Key::kPageDown:
        t = page(+1);
        break;
      default:
        t = page(-1);
        break;
    }
    if (t >= 0) {
      if (form == 0) {
        choose(t);
      } else if (form == 1) {
        extend(t, false);
      } else {
        // The Ctrl form moves the cursor without touching selection or pivot, so Ctrl+Space can
        // then toggle distant rows.
        lead(t, false);
      }
    } else if (c0 >= 0 && c0 < n) {
      // There is nowhere to go, for example Down on the last row; the current row is still brought
      // back into view.
      s->ScrollIntoView(c0);
    }
  }
  if (all) {
    bool added = false;
    for (int i = 0; i < n; i++) {
      if (!s->isHeader(i) && s->Selection->set(s->keyOf(i), true)) added = true;
    }
    if (added) markChange();
  }
  // Reads the cursor again, because a movement key above may have changed it.
  if (space && *cur >= 0 && *cur < n && !s->isHeader(*cur)) toggle(*cur);
  if (s->Label && e->st != nullptr && e->st->typing) {
    // Each typed character is taken once: the flag is cleared after the pass.
    e->st->typing = false;
    int r = typed(e->st->typed);
    if (r >= 0) choose(r);
  }
}

int ListPass::typed(const std::string& buf) {
  if (buf.empty() || n == 0) return -1;
  // A buffer of one repeated character cycles through rows: "aa" is searched as "a" from the row
  // after the cursor. Mixed characters search from the cursor row itself, so a row that still
  // matches the longer prefix keeps the cursor.
  const bool same = std::all_of(buf.begin(), buf.end(), [&](char ch) { return ch == buf[0]; });
  const int c0 = *s->cursor();
  int start;
  std::string cmp;
  if (same) {
    start = c0 < 0 ? 0 : c0 + 1;
    cmp = buf.substr(0, 1);
  } else {
    start = c0 < 0 ? 0 : c0;
    cmp = buf;
  }
  for (int k = 0; k < n; k++) {
    // Wraps past the end: with 5 rows and the cursor on 4, start is 5 and the first row tried is
    // 0. The 64-bit sum cannot overflow.
    const int r = static_cast<int>((static_cast<int64_t>(start) + k) % n);
    if (!s->isHeader(r) && startsWithFolded(s->Label(r), cmp)) return r;
  }
  return -1;
}

// Dragging a selected row takes the whole selection in ascending order; dragging an unselected one
// takes that row alone.
std::vector<int> ListPass::dragged(int r) {
  if (!s->multi() || !s->selected(r)) return {r};
  std::vector<int> out;
  for (int i = 0; i < n; i++) {
    if (!s->isHeader(i) && s->selected(i)) out.push_back(i);
  }
  return out;
}

// Returns the index to insert before, using the rows recorded by the last layout. With rows 3 to 5
// at tops 0, 20 and 40, each 20 high, y 25 is above the middle of row 4 (30) and gives 4, while y
// 55 is past all middles and gives 6.
int ListPass::dropAt(double y) {
  Engine* rt = e->c->rt;
  int best = -1, largest = -1;
  for (const auto& [id, rid] : s->rows) {
    State* st = rt->states.find(id);
    if (st == nullptr || s->isHeader(rid.row)) continue;
    largest = std::max(largest, rid.row);
    if (st->y + st->h / 2 > y && (best < 0 || rid.row < best)) best = rid.row;
  }
  if (best >= 0) return best;
  if (largest < 0) return 0;
  return std::min(largest + 1, n);
}

void ListPass::reorder() {
  ListState* self = s;
  DeclareDropTarget(e, [self](const std::any& v) {
    // Accepts only rows dragged from this same list; a value of another type makes the cast yield
    // null.
    const RowDrag* d = std::any_cast<RowDrag>(&v);
    return d != nullptr && d->s == self;
  });
  Engine* rt = e->c->rt;
  State* st = e->st;
  if (st == nullptr) return;
  auto toY = [&](float wx, float wy) {
    auto [lx, ly, ok] = e->WindowToLocal(wx, wy);
    (void)lx;
    (void)ok;
    return static_cast<double>(ly) + st->y;
  };
  if (st->hasDropped) {
    const RowDrag* d = std::any_cast<RowDrag>(&st->droppedValue);
    if (d != nullptr && d->s == s) {
      std::vector<int> rowsDragged = d->rows;
      const int a = dropAt(toY(st->dropX, st->dropY));
      st->hasDropped = false;
      rt->consumed = true;
      // Dropping row 3 before 3 or before 4 leaves the order as it is, so Reorder is not called.
      if (rowsDragged.size() == 1 && (a == rowsDragged[0] || a == rowsDragged[0] + 1)) return;
      s->Reorder(rowsDragged, a);
    }
    return;
  }
  if (rt->drag.live() && rt->drag->over == e->id) {
    const RowDrag* d = rt->drag.valueOver<RowDrag>(e->id);
    if (d == nullptr || d->s != s) return;
    const int a = dropAt(toY(rt->pointer.x, rt->pointer.y));
    ListState* ls = s;
    Node* list = e;
    Color accent = theme != nullptr ? theme->Accent : Color{};
    e->rareMut().paintAfterFn = [ls, list, a, accent](Painter& p, Rect b) {
      double y;
      auto find = [&](int r, double& top, double& h) {
        for (const auto& [id, rid] : ls->rows) {
          if (rid.row != r) continue;
          if (State* rs = list->c->rt->states.find(id)) {
            top = rs->y - list->st->y;
            h = rs->h;
            return true;
          }
        }
        return false;
      };
      double top = 0, h = 0;
      // The line sits in the middle of the gap: half a gap above row a or, when a is not among the
      // recorded rows, half a gap below row a - 1.
      const double g = std::max(ls->gap, 0.0) / 2;
      if (find(a, top, h)) {
        y = top - g;
      } else if (find(a - 1, top, h)) {
        y = top + h + g;
      } else {
        return;
      }
      const float left = b.X + list->border[sideLeft] + list->pad[sideLeft];
      const float right = b.X + b.W - list->border[sideRight] - list->pad[sideRight];
      const auto yy = static_cast<float>(b.Y + y);
      p.Fill(Rect{left + 4, yy - 1, right - left - 4, 2}, accent, 1);
      p.Fill(Rect{left, yy - 4, 8, 8}, accent, 4);
    };
  }
}

// ---- focus forms ----

namespace {

// The recorded node is usable only in the pass that built it, so context, frame and pass must all
// match. Outside that pass the focus and shortcut calls below return false.
Node* currentList(ListState* s, Context& c) {
  Engine* rt = c.runtime();
  if (rt == nullptr || !rt->inFrame) return nullptr;
  const ListPass& f = s->frame;
  if (f.e == nullptr || f.c != &c || f.frame != rt->frame || f.pass != rt->pass) return nullptr;
  return f.e;
}

}  // namespace

bool ListState::Focus(Context& c) {
  Node* e = currentList(this, c);
  if (e == nullptr) return false;
  e->Focus();
  return true;
}

bool ListState::Focused(Context& c) {
  Node* e = currentList(this, c);
  return e != nullptr && Element::wrap(e).Focused();
}

bool ListState::FocusWithin(Context& c) {
  Node* e = currentList(this, c);
  return e != nullptr && Element::wrap(e).FocusWithin();
}

bool ListState::Shortcut(Context& c, Modifiers mods, ui::Key key) {
  Node* e = currentList(this, c);
  return e != nullptr && Element::wrap(e).Shortcut(mods, key);
}

}  // namespace navo::ui
