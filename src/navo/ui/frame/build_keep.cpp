// Subtrees kept whole (Element::KeepWhole). A view that declares what an element's children depend
// on lets the engine keep them from the last frame while those inputs are unchanged: the builder is
// not called, the element stands in as a leaf of the box it had (no layout below it), its commit
// links the kept elements under it and writes their hit entries and focus order again, and its
// paint appends the stretch it recorded (frame/commit.cpp and paint/row_paint.cpp do this for list
// rows kept whole; a kept subtree takes the same paths, marked by extrasKept). A window whose list
// scrolls keeps its menu bar, side bar and status bar this way: nothing they show changes.
//
// The inputs: the caller's key of what the children show (labels, states, sizes), beside what
// the engine folds on its own (the theme, the scale, the text system's generation, the window's
// size, whether the element is disabled and the text style it resolves). Kept only while no input
// that a build takes waits inside (the rule shared with list rows, keptElementsQuiet), and only
// where the last build registered nothing that must be registered again in every frame: no
// overlay or window shortcut, handle, timer, animation frame, announcement or reveal, no popup or
// attachment, no scroller, hosted view or list rows of its own (KeepWatch tells what the builder
// asked for).
#include "navo/ui/frame/build_keep.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/paint_inputs.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

// Whether an element of these flags follows the pointer: its look may change with the hover chain.
bool tracksPointer(uint32_t flags) { return (flags & (flagHover | flagPointerPos)) != 0; }

uint64_t colorInputs(uint64_t h, const Color& c) {
  h = mixIn(h, uint64_t{c.R} | uint64_t{c.G} << 8 | uint64_t{c.B} << 16 | uint64_t{c.A} << 24 |
                   uint64_t{static_cast<uint16_t>(c.wide.r)} << 32 |
                   uint64_t{static_cast<uint16_t>(c.wide.g)} << 48);
  return mixIn(h, static_cast<uint16_t>(c.wide.b));
}

// Folds the text styles n and the elements above it give, from which its texts' layout and paint
// resolve theirs: each own style as the painter's fold takes it (a change of one that is overridden
// below builds the subtree too, which costs a build and no stale look).
uint64_t resolvedInputs(uint64_t h, const Node* n) {
  for (const Node* e = n; e != nullptr; e = e->parent) {
    if ((e->owns & ownsStyle) != 0 && e->ts.set != 0) h = styleInputs(e->ts, mixIn(h, e->depth));
  }
  return h;
}

// The earliest wake-up asked for so far in the frame, taken out of the scheduler (zero: none).
Scheduler::Time takeWake(Scheduler& s) { return s.takeWake(); }
void putWake(Scheduler& s, Scheduler::Time t) {
  if (t != Scheduler::Time{}) s.wakeBy(t);
}

}  // namespace

// ---- the rule shared with list rows kept whole ----

uint64_t themeInputs(uint64_t h, const Theme& t) {
  for (const Color* c :
       {&t.Background, &t.Surface, &t.SurfaceHover, &t.SurfacePressed, &t.Border, &t.Text, &t.TextMuted,
        &t.Accent, &t.AccentHover, &t.AccentPressed, &t.AccentText, &t.Danger, &t.Warning, &t.Success,
        &t.Selection, &t.Focus, &t.Inverse, &t.InverseText, &t.Scrollbar}) {
    h = colorInputs(h, *c);
  }
  h = mixIn(h, floatsOf(t.ScrollbarWidth, t.Radius));
  h = mixIn(h, floatsOf(t.Spacing, t.FontSize));
  h = mixIn(h, std::hash<std::string>{}(t.Font));
  return mixIn(h, uint64_t{t.Dark});
}

bool keptElementsQuiet(const Engine& rt, const State* root, uint64_t focusedAt,
                       const std::vector<State*>& states) {
  // Input that only a build takes, waiting at an element (a click, a menu asked for, pressed or
  // picked), builds it.
  // Pending results skipped: a click or press is given to a state only along with its listing in
  // the store's results (StateStore::queueResult), so with none listed no state holds one, and the
  // walk reads only each state's first line (its id), which marking it seen writes next, not the
  // line of its results as well.
  const Menus& menus = rt.menus;
  const bool results = !rt.states.resultStates.empty();
  auto waits = [&](const State* k) {
    return (results && (k->clicks != 0 || k->rightClicks != 0 || k->doubleClicks != 0 || k->pressPending)) ||
           k->id == menus.asked || k->id == menus.pressed || k->id == menus.chosen;
  };
  // Only the focused element paints its focus ring: neither the focus now nor the focus the kept
  // paint was recorded under lies among them. Nor does an element that follows the pointer lie on
  // the hover chain, which a build would read (its last commit's flags: those its last build
  // gave). One walk over the states tests all three.
  const uint64_t focused = rt.focusState.focused;
  if (root->id == focused || root->id == focusedAt) return false;
  // The hover chain holds an element with its ancestors (by their states' parents): none of the
  // kept elements lies on it unless their root does.
  const std::vector<uint64_t>& hover = rt.pointer.hover;
  const bool hovered = std::find(hover.begin(), hover.end(), root->id) != hover.end();
  for (const State* k : states) {
    if (waits(k) || k->id == focused || k->id == focusedAt) return false;
    if (hovered && tracksPointer(k->flags) && std::find(hover.begin(), hover.end(), k->id) != hover.end())
      return false;
  }
  return true;
}

void markKeptSeen(Engine& rt, const std::vector<State*>& states) {
  const uint64_t frame = rt.frame;
  const int pass = rt.pass;
  for (State* k : states) {
    if (k->seen != frame || k->pass != pass) {
      k->markSeen(frame, pass);
      rt.states.seenInPass++;
    }
  }
}

bool collectBuiltStates(const Engine& rt, const Node* root, std::vector<State*>& states) {
  // Built holding the focus, or with an element that follows the pointer on the hover chain, its
  // elements may show a focus or hover look that no input holds: it is built again until it is
  // built without.
  const std::vector<uint64_t>& hover = rt.pointer.hover;
  const uint64_t focused = rt.focusState.focused;
  auto shows = [&](uint64_t id, uint32_t flags) {
    return id == focused ||
           (tracksPointer(flags) && std::find(hover.begin(), hover.end(), id) != hover.end());
  };
  bool quiet = root->st == nullptr || !shows(root->st->id, root->flags);
  std::vector<const Node*> stack;
  for (const Node* k = root->first; k != nullptr; k = k->next) stack.push_back(k);
  while (!stack.empty()) {
    const Node* k = stack.back();
    stack.pop_back();
    if (k->st != nullptr) {
      states.push_back(k->st);
      if (quiet && shows(k->st->id, k->flags)) quiet = false;
    }
    for (const Node* d = k->first; d != nullptr; d = d->next) stack.push_back(d);
  }
  return quiet;
}

// ---- subtrees kept whole ----

namespace {

// Whether the elements below root can stand in for a build: none scrolls (the wheel moves what
// it holds without a build), hosts a web view (placed by its commit), is a list row or another
// kept subtree (kept on their own records).
bool keepableBelow(const Node* root) {
  for (const Node* k = root->first; k != nullptr; k = k->next) {
    if ((k->flags & (flagScrollX | flagScrollY | flagListRow)) != 0 || (k->extras & extrasKept) != 0 ||
        k->webView || (k->st != nullptr && k->st->web != nullptr) || !keepableBelow(k)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool keepWhole(Node* n, uint64_t inputs, KeepWatch& w) {
  w = KeepWatch{};
  State* st = n->st;
  if (st == nullptr || n->c == nullptr || n->c->rt == nullptr || n->first != nullptr) return false;
  BuildContext& bc = *n->c;
  Engine& rt = *bc.rt;
  // Its record is a kept subtree's (RowPaint::subtree): built, it is painted as the chrome's other
  // subtrees are, its fold tried after a growing wait where it holds what a fold does not (an
  // icon); kept, its recorded stretch is appended, or its kept elements painted on their digests.
  if (st->rowPaint == nullptr) {
    st->rowPaint.reset(rt.states.takeRowPaint());
    st->rowPaint->subtree = true;
  }
  RowPaint& rp = *st->rowPaint.get();
  // Marked for the commit, which takes the paths of a list row kept whole for it.
  n->extras |= extrasKept;
  KeptWholes& kw = rt.commitCache.wholes;
  uint64_t h = kw.themeKey(bc.theme, rt.frame, rt.pass);
  h = mixIn(h, floatsOf(rt.schedule.painted.scale, 0));
  h = mixIn(h, rt.schedule.textGen);
  h = mixIn(h, floatsOf(bc.w, bc.h));
  h = mixIn(h, uint64_t{n->disabled()});
  h = resolvedInputs(h, n);
  w.inputs = inputs == 0 ? 1 : inputs;
  w.engine = h == 0 ? 1 : h;
  const uint64_t frame = rt.frame;
  // Built or kept in the last frame (or kept in an earlier pass of this one), under the same
  // inputs, with its elements copied by that frame's commit.
  const bool recent = rp.topFrame + 1 == frame || (rp.topFrame == frame && rp.standInFrame == frame);
  const bool pressedInside = rt.pointer.pressed != nullptr &&
                             (rt.pointer.pressed == st || std::find(rp.states.begin(), rp.states.end(),
                                                                    rt.pointer.pressed) != rp.states.end());
  if (!kw.refused && rt.painting.keepRows && recent && rp.version == w.inputs && rp.inputs == w.engine &&
      rp.quiet && rp.nodesOK && rp.nodes != nullptr && !pressedInside &&
      keptElementsQuiet(rt, st, rp.focusedAt, rp.states)) {
    // Its recorded paint stands only where the last frame's paint found it to be that of these
    // elements; otherwise the paint walks the kept elements and records them.
    if (!(rp.rec.kept && rp.okFrame != 0 && rp.okFrame + 1 == frame)) rp.rec.clear();
    markKeptSeen(rt, rp.states);
    // A leaf of the box it had: the layout gives it that box while what its parent offers holds
    // (KeptWholes::misfit tells otherwise).
    n->Width(rp.w);
    n->Height(rp.h);
    rp.noteBuild(frame, rt.pass, 0);
    rp.standInFrame = frame;
    kw.kept.push_back(n);
    kw.roots.push_back(n);
    // Its commit writes the entries its last commit kept (RowPaint::hits); where it commits its
    // kept elements anew instead, it makes room for them itself.
    kw.entries += rp.hits.size();
    kw.keeps++;
    return true;
  }
  // Built: what the builder registers is watched (keepWholeBuilt).
  w.building = true;
  w.actions = rt.actions.queue.size();
  w.shortcuts = rt.shortcuts.nextRegs.size();
  w.announcements = rt.accessibility.announcements.size();
  w.reveal = bc.reveal.size();
  w.binds = handleBinds();
  w.overlay = bc.overlay;
  w.attached = bc.attached;
  w.animating = rt.schedule.animating;
  rt.schedule.animating = false;
  w.wake = takeWake(rt.schedule).time_since_epoch().count();
  return false;
}

void keepWholeBuilt(Node* n, const KeepWatch& w) {
  if (!w.building) return;
  State* st = n->st;
  Engine& rt = *n->c->rt;
  BuildContext& bc = *n->c;
  Scheduler& sch = rt.schedule;
  // What the builder asked of the frame and of the registrations.
  const bool animated = sch.animating;
  sch.animating = sch.animating || w.animating;
  const Scheduler::Time woken = takeWake(sch);
  putWake(sch, Scheduler::Time(Scheduler::Time::duration(w.wake)));
  putWake(sch, woken);
  bool registered = animated || woken != Scheduler::Time{} ||
                    rt.accessibility.announcements.size() != w.announcements ||
                    bc.reveal.size() != w.reveal || handleBinds() != w.binds || bc.overlay != w.overlay ||
                    bc.attached != w.attached;
  // A key an element registers is routed to it only while the focus lies on it or inside it, which
  // builds it: only an overlay's or the window's keys must be registered in every frame.
  const std::vector<ShortcutReg>& regs = rt.shortcuts.nextRegs;
  for (size_t i = w.shortcuts; i < regs.size() && !registered; i++)
    registered = regs[i].overlay || regs[i].id == 0;
  // Clicks, changes and submits wait at their elements, which builds them: only those may be left
  // unregistered while kept.
  for (size_t i = w.actions; i < rt.actions.queue.size() && !registered; i++) {
    const ActionKind k = rt.actions.queue[i].kind;
    registered = k != actClick && k != actChange && k != actSubmit;
  }
  RowPaint& rp = *st->rowPaint.get();
  const uint64_t frame = rt.frame;
  rp.version = w.inputs;
  rp.inputs = w.engine;
  rp.selected = false;
  rp.noteBuild(frame, rt.pass, 0);
  // Its paint in this frame tells whether the stretch is that of these elements.
  rp.okFrame = 0;
  rp.standInFrame = 0;
  rp.nodesOK = false;
  rp.states.clear();
  const bool quiet = collectBuiltStates(rt, n, rp.states);
  rp.quiet = quiet && !registered && keepableBelow(n);
  rt.commitCache.wholes.builds++;
  rt.commitCache.wholes.roots.push_back(n);
}

namespace {

// The sizes the layout gave the parent of a subtree kept whole and its children, folded: the
// parent's flex or grid resolution gives the subtree the box it had while they hold.
uint64_t fitOf(const Node* n) {
  const Node* p = n->parent;
  if (p == nullptr) return mixIn(1, floatsOf(n->w, n->h));
  uint64_t h = mixIn(2, floatsOf(p->w, p->h));
  for (const Node* k = p->first; k != nullptr; k = k->next) h = mixIn(h, floatsOf(k->w, k->h));
  return h;
}

}  // namespace

uint64_t KeptWholes::lastFit(uint64_t id, size_t at) const {
  // The view makes its subtrees in the same order in every frame: the last frame's record is at
  // the same place, and a search of the few others finds it otherwise.
  if (at < fits.size() && fits[at].id == id) return fits[at].sizes;
  for (const Fit& f : fits) {
    if (f.id == id) return f.sizes;
  }
  return 0;
}

void KeptWholes::noteFits() {
  fits.clear();
  for (const Node* n : roots) fits.push_back({n->id, fitOf(n)});
}

const Node* keptChildren(const Node* n) {
  if (n == nullptr || n->first != nullptr || (n->extras & extrasKept) == 0 || n->st == nullptr ||
      n->c == nullptr || n->c->rt == nullptr)
    return nullptr;
  const RowPaint* rp = n->st->rowPaint.get();
  if (rp == nullptr || rp->standInFrame != n->c->rt->frame || rp->nodes == nullptr || rp->nodes->empty())
    return nullptr;
  return rp->nodes->data();
}

void keptDigests(Engine& rt, RowPaint& rp, bool moved) {
  // Unmoved, the kept elements paint what their digests of the last frame say: those stand for
  // this frame's, which the commit of a kept subtree takes no walk to make again.
  if (moved) return;
  const uint64_t frame = rt.frame;
  for (State* k : rp.states) {
    RowPaint* kr = k->rowPaint.get();
    if (kr != nullptr && kr->subtree && kr->digestFrame + 1 == frame) kr->digestFrame = frame;
  }
}

uint64_t KeptWholes::themeKey(const Theme* theme, uint64_t frame, int pass) {
  // Folded once a pass: every subtree of the pass reads the same theme but where a view set
  // another one.
  if (theme != themeAt || frame != themeFrame || pass != themePass) {
    themeAt = theme;
    themeFrame = frame;
    themePass = pass;
    themeFold = themeInputs(0x6A09E667F3BCC908ull, theme != nullptr ? *theme : Theme{});
  }
  return themeFold;
}

bool KeptWholes::misfit() {
  bool any = false;
  for (size_t i = 0; i < kept.size(); i++) {
    Node* n = kept[i];
    RowPaint* rp = n->st != nullptr ? n->st->rowPaint.get() : nullptr;
    if (rp == nullptr) continue;
    if (n->w != rp->w || n->h != rp->h || lastFit(n->id, i) != fitOf(n)) {
      rp->nodesOK = false;
      rp->version = 0;
      any = true;
    }
  }
  return any;
}

}  // namespace navo::ui
