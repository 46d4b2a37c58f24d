// Building a list: reconciling the state with what changed since the last frame
// (keys found again, the row count, user scrolling), choosing the rows the
// layout will need, and building each row element with its key, selection look
// and drag source, or keeping a row whole that only moves (rows kept whole).
#include "navo/ui/widgets/list.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/build_keep.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

constexpr int kFindReach = 1000;  // how far a key is looked for, each way

}  // namespace

// ---- selection model ----

int* ListState::cursor() {
  if (Selected != nullptr) return Selected;
  if (Selection != nullptr) return &leadRow;
  return nullptr;
}

bool ListState::selected(int r) {
  if (Selection != nullptr) return Selection->has(keyOf(r));
  return Selected != nullptr && *Selected == r;
}

// ---- reconciliation ----

std::pair<int, bool> ListState::find(const RowKey& k, int p, int n) const {
  for (int d = 0; d <= kFindReach; d++) {
    if (p - d < 0 && p + d >= n) break;
    if (p - d >= 0 && p - d < n && keyOf(p - d) == k) return {p - d, true};
    if (d > 0 && p + d >= 0 && p + d < n && keyOf(p + d) == k) return {p + d, true};
  }
  return {0, false};
}

void ListState::sync(Node* e, int n) {
  if (!started) {
    started = true;
    following = FollowEnd;
    selRow = leadRow = pivot = -1;
    header.row = -1;
  }
  Theme* th = frame.theme;
  heights.setDefault(8.0 * (th != nullptr && th->Spacing > 0 ? th->Spacing : 4));
  if (Key && n > 0) {
    if (anchorKey.index() != 0) {
      auto [r, ok] = find(anchorKey, anchor, n);
      if (ok && r != anchor) {
        heights.resize(std::max(n, heights.count()));
        heights.shift(r - anchor);
        anchor = r;
        header.ok = false;
      }
    }
    if (int* cur = cursor(); cur != nullptr && *cur == selRow && selKey.index() != 0) {
      auto [r, ok] = find(selKey, selRow, n);
      *cur = selRow = ok ? r : -1;
    }
    if (pivotKey.index() != 0) {
      auto [r, ok] = find(pivotKey, pivot, n);
      pivot = ok ? r : -1;
    }
  }
  if (n != heights.count()) {
    heights.resize(n);
    header.ok = false;
  }
  anchor = n > 0 ? std::clamp(anchor, 0, n - 1) : 0;
  reconcile(e);
  if (e->st != nullptr) wroteY = e->st->scrollY;
}

std::pair<int, double> ListState::anchorAt(double y) {
  int r = heights.rowAt(std::max(y + border - padTop, 0.0), gap);
  return {r, heights.top(r, gap) + padTop - y};
}

ListState::Plan ListState::plan(Node* e, int n) {
  if (n <= 0) return {0, 0, 0};
  double H =
      viewH > 0 ? viewH : (frame.c != nullptr && frame.c->build() != nullptr ? frame.c->build()->h : 0);
  (void)e;
  int s = 0;
  double y = 0, L = 0;
  const ListRequest& q = req;
  auto atEndStart = [&] {
    s = n - 1;
    y = H - heights.height(n - 1);
    L = 0;
  };
  if (q.set && q.position) {
    s = std::clamp(q.row, 0, n - 1);
    y = padTop - q.y;
    L = -H;
  } else if (q.set && q.offset) {
    std::tie(s, y) = anchorAt(q.y);
    if (q.hint) {
      s = std::clamp(q.row, 0, n - 1);
      y = heights.top(s, gap) + padTop - q.y;
    }
    L = 0;
  } else if (q.set && q.end) {
    atEndStart();
  } else if (q.set) {
    s = std::clamp(q.row, 0, n - 1);
    y = 0;
    L = -H;
  } else if (following) {
    atEndStart();
  } else {
    s = anchor;
    y = padTop - inset;
  }
  int i = s, taken = 0;
  double t = y;
  while (i < n && t < H && taken < kMaxListRows) {
    t += heights.height(i) + gap;
    i++;
    taken++;
  }
  int m = s;
  double top = y;
  taken = 0;
  while (m > 0 && top > L && taken < kMaxListRows) {
    m--;
    top -= heights.height(m) + gap;
    taken++;
  }
  return {s, std::max(m - 2, 0), std::min(i + 2, n)};
}

std::pair<int, bool> ListState::focusedRow(Node* e, int n) {
  Engine* rt = e->c->rt;
  if (rows.empty() || rt->focusState.focused == 0) return {0, false};
  State* st = rt->states.find(rt->focusState.focused);
  for (int guard = 0; st != nullptr && guard < 10000; guard++) {
    if (st->id == e->id) return {0, false};
    if (st->parent == e->id) {
      auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& p) { return p.first == st->id; });
      if (it == rows.end()) return {0, false};
      int r = it->second.row;
      if (Key && (r >= n || keyOf(r) != it->second.key)) {
        auto [f, ok] = find(it->second.key, r, n);
        if (!ok) return {0, false};
        r = f;
      }
      return {r, r < n};
    }
    st = st->parent != 0 ? rt->states.find(st->parent) : nullptr;
  }
  return {0, false};
}

// ---- rows ----

namespace {

// The position of row r among rows built in ascending order before any other, or -1: row r usually
// sits r - first places in.
template <class Row>
int rowIn(const std::vector<Row>& rows, int r, int Row::*index) {
  if (!rows.empty()) {
    const int64_t k = int64_t{r} - rows[0].*index;
    if (k >= 0 && k < static_cast<int64_t>(rows.size()) && rows[static_cast<size_t>(k)].*index == r)
      return static_cast<int>(k);
  }
  for (size_t k = 0; k < rows.size(); k++) {
    if (rows[k].*index == r) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

// The layout asks for every row of the window.
int ListPass::at(int r) const { return rowIn(rows, r, &PassRow::i); }

void ListPass::hintState(int r) {
  // Row-state slot hints: a row that scrolls takes another creation slot than in the last build, so
  // the state its slot holds is another row's, and each row would be looked up in the state map (a
  // cold probe and the state's line, for every row in view in every frame). The slot it took then
  // still holds its state wherever that slot lies ahead of the build (scrolling towards later
  // rows): it is filed in the slot the row takes now, where the element's creation finds it. A slot
  // already taken in this build holds this build's state, and one emptied since (a state deleted
  // empties them all) holds none: either is left alone, and the row is looked up as before.
  BuildContext& bc = e->c->rt->build;
  const int k = rowIn(lastSlots, r, &RowSlot::row);
  if (k < 0) return;
  const size_t from = lastSlots[static_cast<size_t>(k)].slot, to = static_cast<size_t>(bc.used);
  if (from <= to || from >= bc.slotStates.size() || to >= bc.slotStates.size()) return;
  if (State* st = bc.slotStates[from]; st != nullptr) {
    bc.slotStates[to] = st;
    s->slotHints++;
  }
}

Node* ListPass::build(int r) {
  RowKey key = s->keyOf(r);
  Context& ctx = *c;
  if (const int64_t* v = std::get_if<int64_t>(&key)) {
    ctx.Key(*v);
  } else if (const std::string* t = std::get_if<std::string>(&key)) {
    ctx.Key(*t);
  }
  hintState(r);
  Element el = Box(ctx);
  Node* rn = el.resolve();
  // Most rows stay in view from one frame to the next: their paint is kept and moved.
  keepRowPaint(rn->st);
  rn->Shrink(0);
  rn->ListRow(s->access, r);
  if (s->Label) rn->Label(s->Label(r));
  rn->Role(tree ? RoleTreeItem : RoleListItem);
  const bool header = s->isHeader(r);
  Theme* th = theme;
  if (s->cursor() != nullptr && !header) {
    rn->flags |= flagPress | flagHover;
    const bool chosen = s->selected(r);
    rn->Checked(chosen);
    if (chosen && th != nullptr) {
      rn->Background(th->Accent);
      rn->TextColor(th->AccentText);
    }
    float rad = th != nullptr ? th->Radius : 0;
    std::array<float, 4> radii{rad, rad, rad, rad};
    if (s->multi() && chosen && s->gap == 0) {
      if (r > 0 && !s->isHeader(r - 1) && s->selected(r - 1)) radii[0] = radii[1] = 0;
      if (r + 1 < n && !s->isHeader(r + 1) && s->selected(r + 1)) radii[2] = radii[3] = 0;
    }
    rn->Radius(radii.data(), 4);
    if (!chosen && th != nullptr) {
      Color hover = th->SurfaceHover;
      rn->rareMut().styleFn = [hover](Node* x) {
        if (x->st != nullptr && x->Hovered()) x->bg = hover;
      };
    }
    if (s->multi() && s->leadRow == r && !chosen) {
      const Engine* rt = e->c->rt;
      const uint64_t owner = e->id;
      rn->rareMut().paintAfterFn = [rt, owner, radii](Painter& p, Rect b) {
        // Only while the list holds the keyboard focus in a focused window that shows focus.
        if (rt->focusState.focused != owner || !rt->focusState.windowFocused || !rt->focusState.visible)
          return;
        p.FocusRing(Rect{b.X + 3, b.Y + 3, b.W - 6, b.H - 6}, radii);
      };
    }
  }
  if (s->Reorder && !header) {
    ListState* st = s;
    rn->dragFrom([st, r]() -> std::any { return RowDrag{st, st->frame.dragged(r)}; });
    if (rn->Dragging()) rn->Opacity(0.4f);
  }
  rows.push_back({r, std::move(key), rn, 0});
  slots.push_back({r, static_cast<uint32_t>(rn->serial - 1)});
  if ((rn->flags & flagPress) != 0 && rn->st != nullptr) {
    valueBindingOf<ListRowInput>(rn->st) = ListRowInput{s, r};
    rn->OnValueInput(listRowValueInput);
  }
  if (row) {
    const uint64_t version = keeping ? s->Version(r) : 0;
    // Where the plan places the row, in the window, as its layout will.
    const double top = version != 0 ? box.Y + viewTop + rowTop(r) : 0;
    if (version != 0 && keep(rn, r, version, top)) return rn;
    el.Children([&] { row(r); });
    if (s->Version) built(rn, version, s->selected(r), top);
  }
  return rn;
}

// ---- rows kept whole ----

namespace {

// Whether an element of these flags follows the pointer: its look may change with the hover chain.
bool tracksPointer(uint32_t flags) { return (flags & (flagHover | flagPointerPos)) != 0; }

}  // namespace

void ListPass::beginKeeping(Node* list) {
  Engine* rt = list->c->rt;
  // Rows are kept only where their places can be told now: the list stays at its anchor (no
  // request, not following its end), nothing is pressed, and its paint appends kept stretches.
  keeping = s->Version && rt->painting.keepRows && rt->pointer.pressed == nullptr && !s->req.set &&
            !s->following && s->laidOut && list->st != nullptr;
  if (!keeping) return;
  uint64_t h = themeInputs(0x51ED270B27A1E3C5ull, theme != nullptr ? *theme : Theme{});
  // The list's width is known only once it is laid out, which builds rows kept at another (fill).
  h = mixIn(h, floatsOf(rt->schedule.painted.scale, 0));
  h = mixIn(h, rt->schedule.textGen);
  h = mixIn(h, uint64_t{list->disabled()});
  keepInputs = h == 0 ? 1 : h;
  box = Rect{list->st->x, list->st->y, list->st->w, list->st->h};
  // The view's top as the plan places the anchor row (ListState::plan).
  viewTop = s->padTop - s->inset - s->heights.top(s->anchor, s->gap);
  topRow = -1;
}

double ListPass::rowTop(int r) {
  // The window's rows are built in ascending order: each one's top follows the last one's.
  const double t = r == topRow ? topAt : s->heights.top(r, s->gap);
  topRow = r + 1;
  topAt = t + s->heights.height(r) + s->gap;
  return t;
}

bool ListPass::keep(Node* rn, int r, uint64_t version, double top) {
  State* st = rn->st;
  if (st == nullptr || st->rowPaint == nullptr) return false;
  RowPaint& rp = *st->rowPaint.get();
  Engine* rt = e->c->rt;
  // Built or kept in the last frame under what it reads now, with its elements kept. Where it lay
  // then does not matter: a row built beyond the view for the layout is the row that enters it, and
  // a row across the view's edge is the row that moves inside. Where its last commit or paint cannot
  // be written again moved, its kept elements are committed and painted anew (frame/commit.cpp,
  // paint/row_paint.cpp), which costs no build and no layout.
  if (rp.version != version || rp.inputs != keepInputs || rp.selected != s->selected(r) || !rp.quiet ||
      !rp.nodesOK || rp.topFrame + 1 != rt->frame)
    return false;
  // Moved by whole device pixels: moved by a fraction, a paint anew snaps its boxes and glyphs
  // elsewhere than the stretch moved would lie.
  const double moved = (top - rp.top) * rt->schedule.painted.scale;
  if (std::fabs(moved - std::round(moved)) > 1e-3) return false;
  // Only a row that moves is kept: one that stays is built, so that once the list comes to rest
  // its rows' elements are those of this build, registering their actions and inputs again. The
  // frame after one that kept rows is asked for, and builds them.
  if (std::fabs(moved) < 0.5) return false;
  // The pointer may lie over it: the hover chain a build reads was taken from the last commit, where
  // the row lay elsewhere, so a build would find none of its elements on it either (those that are,
  // a row under the pointer in both frames, are tested here). The next frame's chain holds them,
  // from the entries this commit writes, and builds the row if one of them follows the pointer.
  // Input that only a build takes, waiting at an element of it (a click, a menu asked for, pressed
  // or picked), builds it, as does the focus now or the focus its stretch was painted under lying
  // in it: the rule subtrees kept whole share (frame/build_keep.cpp), one pass over the row's
  // states.
  if (!keptElementsQuiet(*rt, st, rp.focusedAt, rp.states)) return false;
  // Its stretch is appended moved only when the last frame's paint found it to be that of these
  // elements. Wherever the row lies now, the painter tells whether it holds there: inside the
  // view, across its edge (where the view's clip still passes what the recorded paint passed) or
  // beyond it (paint/row_paint.cpp). Otherwise the stretch is let go, and the paint walks the kept
  // elements and records them.
  if (!(rp.rec.kept && rp.okFrame != 0 && rp.okFrame + 1 == rt->frame)) rp.rec.clear();
  // Kept: its states stay alive, and its box is the height it had.
  const uint64_t frame = rt->frame;
  const int pass = rt->pass;
  markKeptSeen(*rt, rp.states);
  rn->Height(rp.h);
  rt->schedule.animating = true;
  rp.noteBuild(frame, pass, top);
  rp.standInFrame = frame;
  s->keptWhole++;
  return true;
}

void ListPass::fill(PassRow& pr) {
  Node* rn = pr.n;
  RowPaint* rp = rn->st != nullptr ? rn->st->rowPaint.get() : nullptr;
  Engine* rt = e->c->rt;
  if (rp == nullptr || rp->standInFrame != rt->frame || rp->builtPass != rt->pass || rp->w == w) return;
  rp->standInFrame = 0;
  s->keptWhole--;  // built after all
  rn->height = Length{};
  const uint64_t version = rp->version;
  BuildContext& bc = rt->build;
  Node* prevParent = bc.parent;
  Theme* prevTheme = bc.theme;
  Context* prevContext = c;
  c = rt->publicContext.get();
  bc.parent = e;
  if (theme != nullptr) bc.theme = theme;
  Element::wrap(rn).Children([&] { row(pr.i); });
  bc.parent = prevParent;
  bc.theme = prevTheme;
  c = prevContext;
  built(rn, version, rp->selected, rp->top);
}

void ListPass::built(Node* rn, uint64_t version, bool chosen, double top) {
  State* st = rn->st;
  if (st == nullptr || st->rowPaint == nullptr) return;
  RowPaint& rp = *st->rowPaint.get();
  Engine* rt = e->c->rt;
  rp.version = version;
  rp.inputs = keeping ? keepInputs : 0;
  rp.selected = chosen;
  rp.noteBuild(rt->frame, rt->pass, top);
  // Its paint in this frame tells whether the stretch is that of these elements.
  rp.okFrame = 0;
  rp.standInFrame = 0;
  rp.nodesOK = false;
  rp.states.clear();
  if (version == 0) {
    rp.topFrame = 0;
    return;
  }
  // Built holding the focus, or with an element that follows the pointer on the hover chain, its
  // elements may show a focus or hover look that no version holds: it is built again until it is
  // built without. An element that does not follow the pointer (no flagHover or flagPointerPos,
  // as Hovered, Pressed, a tooltip's anchor or a button mark it) builds the same under the pointer
  // or away from it, as the pointer's own frame requests assume (PointerState::setHover).
  const std::vector<uint64_t>& hover = rt->pointer.hover;
  const uint64_t focused = rt->focusState.focused;
  auto shows = [&](uint64_t id, uint32_t flags) {
    return id == focused ||
           (tracksPointer(flags) && std::find(hover.begin(), hover.end(), id) != hover.end());
  };
  rp.quiet = !shows(st->id, rn->flags);
  std::vector<Node*>& stack = keepScratch;
  stack.clear();
  for (Node* k = rn->first; k != nullptr; k = k->next) stack.push_back(k);
  while (!stack.empty()) {
    Node* k = stack.back();
    stack.pop_back();
    if (k->st != nullptr) {
      rp.states.push_back(k->st);
      if (rp.quiet && shows(k->st->id, k->flags)) rp.quiet = false;
    }
    for (Node* d = k->first; d != nullptr; d = d->next) stack.push_back(d);
  }
}

Node* ListPass::buildLate(int r) {
  BuildContext& bc = e->c->rt->build;
  Node* prevParent = bc.parent;
  Theme* prevTheme = bc.theme;
  // The window's own context: the one the view was given may be gone by the layout.
  Context* prevContext = c;
  c = e->c->rt->publicContext.get();
  bc.parent = e;
  if (theme != nullptr) bc.theme = theme;
  // Its place comes from the heights the layout has measured by now, not from those the build's
  // walk down the window took (rowTop): a row built here at its true place is kept as it scrolls.
  if (keeping) {
    viewTop = s->padTop - s->inset - s->heights.top(s->anchor, s->gap);
    topRow = -1;
  }
  Node* rn = build(r);
  bc.parent = prevParent;
  bc.theme = prevTheme;
  c = prevContext;
  return rn;
}

// ---- the build ----

void buildList(Context& c, Element el, ListState* s, int n, std::function<void(int)> row, bool tree) {
  Node* e = el.resolve();
  if (e == nullptr || s == nullptr) return;
  Engine* rt = e->c->rt;
  if (s->frame.e != nullptr && s->frame.frame == rt->frame && s->frame.pass == rt->pass) {
    Fatal("ui: a ListState shown by two Lists");
  }
  if (s->access == nullptr) {
    s->access = std::make_shared<ListFrame>();
    ListState* sp = s;
    s->access->bringNear = [sp](int r) { sp->ScrollIntoView(r); };
  }
  n = std::max(n, 0);
  ListPass& f = s->frame;
  f.c = &c;
  f.e = e;
  f.s = s;
  f.n = n;
  f.row = std::move(row);
  f.listing.list(rt->frameLists, rt->frame, &f.row);
  f.frame = rt->frame;
  f.pass = rt->pass;
  f.tree = tree;
  f.theme = c.Theme();
  f.rows.clear();
  // The last build's rows tell where each row's state was filed (hintState).
  std::swap(f.lastSlots, f.slots);
  f.slots.clear();
  s->access->rows = n;
  s->access->selectsOne = s->Selected != nullptr && s->Selection == nullptr;
  s->access->selectsMany = s->Selection != nullptr;
  s->access->current = s->cursor() != nullptr ? *s->cursor() : -1;
  s->access->layout = &f;
  e->ListRows(s->access);
  el.Bind(s);
  s->sync(e, n);
  if (s->cursor() != nullptr) e->flags |= flagFocusable;
  ListState::Plan p = s->plan(e, n);
  f.beginKeeping(e);
  el.Children([&] {
    for (int i = p.from; i < p.to; i++) f.build(i);
    auto [fr, ok] = s->focusedRow(e, n);
    if (ok && (fr < p.from || fr >= p.to)) f.build(fr);
    if (s->Header && n > 0) {
      int h = s->headerAbove(p.anchor, n);
      if (h >= 0 && (h < p.from || h >= p.to) && !(ok && h == fr)) f.build(h);
    }
  });
  if (e->st != nullptr) {
    valueBindingOf<ListRowInput>(e->st) = ListRowInput{s, -1};
    e->OnValueInput(listInput);
  }
}

// ---- value inputs ----

namespace {

// The list whose pass built a list element in this pass, or null.
ListState* livePass(Node* list, ListState* s) {
  if (s == nullptr || list == nullptr || s->frame.e != list || list->c == nullptr) return nullptr;
  const Engine* rt = list->c->rt;
  if (rt == nullptr || s->frame.frame != rt->frame || s->frame.pass != rt->pass) return nullptr;
  return s;
}

}  // namespace

void listRowValueInput(Node* row) {
  if (row == nullptr || row->st == nullptr || row->disabled()) return;
  const ListRowInput b = valueBindingOf<ListRowInput>(row->st);
  ListState* s = b.s;
  if (s == nullptr) return;
  Node* owner = s->frame.e;
  if (livePass(owner, s) == nullptr || owner->disabled()) return;
  if (row->st->clicks > 0 && row->Clicked()) {
    s->frame.click(b.i, row->ClickModifiers());
    owner->Focus();
  }
  if (row->st->doubleClicks > 0 && row->DoubleClicked() && owner->st != nullptr) owner->st->markSubmitted();
}

void listInput(Node* list) {
  if (list == nullptr || list->disabled()) return;
  ListState* s = list->st != nullptr ? valueBindingOf<ListRowInput>(list->st).s : nullptr;
  if (livePass(list, s) == nullptr) return;
  if (s->cursor() != nullptr) s->frame.navigate();
  if (s->Reorder) s->frame.reorder();
}

}  // namespace navo::ui
